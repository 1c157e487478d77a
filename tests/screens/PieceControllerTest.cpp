// The workpiece parameter editor as its callers meet it: every creation mode
// left by every exit it offers (reply, saving, handing back or deleting the
// workpiece), saving with the coefficients check, the name prompt and the
// overwrite question, the go-to-balancing question, editing fields through
// the keyboard and the lists, and the tolerance auto-calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PieceEditorFixture.h"
#include "platform/Files.h"
#include "ui/PopupController.h"

namespace {

using namespace testing_screens;

// The kinds of button that leave the editor. The caption depends on the mode: Done is "Готово", or
// "Продолжить" for a workpiece in history view.
enum class Exit { Cancel, Done, Save };

// One way of opening the editor. The fields go to open() as arguments, except historyView, which
// is set on the workpiece itself.
struct Mode {
    const char* name;
    const wchar_t* title;
    bool editable;
    // The command the parent controller receives when the editor is left with a reply.
    int backId;
    // With any mask other than 0 the workpiece stays the caller's, and the editor must not delete
    // it.
    int mask;
    // Here too the workpiece stays the caller's, although the mask is 0.
    bool altSet;
    bool historyView;
};

const Mode kNew{"new", L"Введите параметры балансировки изделия:", true, 0, 0, false, false};
const Mode kEditList{"edit-list", L"Введите параметры балансировки изделия:", true, 110, 0, false,
                     false};
const Mode kBalanceList{
    "balance-list", L"Проверьте параметры балансировки изделия:", false, 107, 0, false, false};
const Mode kHistory{"history", L"Параметры балансировки изделия:", false, 111, 0, false, true};
const Mode kGeometry{"geometry", L"Введите геометрические параметры изделия:", false, 18, 10, false,
                     false};
const Mode kArrangement{
    "arrangement", L"Измените расположение плоскостей коррекции изделия:", false, 18, 2, false,
    false};
const Mode kAltParams{"alt-params", L"Измените необходимые параметры изделия:", true, 21, 0, true,
                      false};
// Differs from kGeometry only in the back id, 301 instead of 18, so both must behave alike apart
// from the reply.
const Mode kProcessGeometry{
    "process-geometry", L"Введите геометрические параметры изделия:", false, 301, 10, false, false};

// What the caller sees after the exit.
struct Outcome {
    // When there is a reply it must be the only command sent, and the root must be current again.
    int reply;  // -1: no reply
    bool saved;
    bool deleted;         // the editor deleted the workpiece
    bool balanceOver;     // a balancing screen stands over the editor
    bool balanceInstead;  // a balancing screen replaced the editor
};

struct Case {
    // Points to one of the constants above, which outlive the table.
    const Mode* mode;
    Exit exit;
    Outcome want;
};

const char* exitName(Exit e) {
    return e == Exit::Cancel ? "cancel" : e == Exit::Done ? "done" : "save";
}

// Counts entries equal to the whole text, so the name and the ending of a "saved:" entry must
// match as well.
int count(const Events& events, const std::string& what) {
    return int(std::count(events.begin(), events.end(), what));
}
// Looks only at the beginning of each entry, so it finds a save under whatever name. rfind with
// position 0 can match nowhere but at the start.
bool anySaved(const Events& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const std::string& e) { return e.rfind("saved:", 0) == 0; });
}

TEST_F(PieceEditorTest, EveryModeLeftByEveryExit) {
    // Only the exits a mode offers are listed. For the alternative set that is leaving it
    // unchanged; the exits after a change have a test of their own below.
    const Case cases[] = {
        {&kNew, Exit::Cancel, {0, false, true, false, false}},
        {&kNew, Exit::Save, {0, true, true, false, false}},
        {&kEditList, Exit::Cancel, {110, false, true, false, false}},
        {&kEditList, Exit::Save, {110, true, true, false, false}},
        {&kBalanceList, Exit::Cancel, {107, false, true, false, false}},
        {&kBalanceList, Exit::Done, {-1, false, false, true, false}},
        {&kHistory, Exit::Cancel, {111, false, true, false, false}},
        {&kHistory, Exit::Done, {-1, false, false, false, true}},
        {&kGeometry, Exit::Cancel, {18, false, false, false, false}},
        {&kGeometry, Exit::Done, {18, true, false, false, false}},
        {&kArrangement, Exit::Cancel, {18, false, false, false, false}},
        {&kArrangement, Exit::Done, {18, true, false, false, false}},
        {&kAltParams, Exit::Cancel, {21, false, false, false, false}},
        {&kProcessGeometry, Exit::Cancel, {301, false, false, false, false}},
        {&kProcessGeometry, Exit::Done, {301, true, false, false, false}},
    };
    for (const Case& c : cases) {
        const Mode& m = *c.mode;
        SCOPED_TRACE(std::string(m.name) + " / " + exitName(c.exit));
        _events.clear();
        _root->commands.clear();
        Controller* balance = nullptr;
        WorkpieceBase* balancePiece = nullptr;
        // Set anew for each case because the lambda holds references to this round's locals. It is
        // taken out again at the end of the round, before they go out of scope.
        screenOpeners().balanceScreen = [&](Controller* parent, WorkpieceBase* piece) {
            auto* screen = new testing_ui::TestScreen;
            screen->init(parent, L"balance");
            balance = screen;
            balancePiece = piece;
            return screen;
        };

        RecordingPiece* piece = makePiece();
        // With a name already set, saving does not stop at the name prompt, and one press
        // completes the exit.
        piece->name_ = L"rotor";
        piece->historyView = m.historyView;
        // The balancing screen exchanges the distances before it opens the
        // arrangement.
        if (m.mask == PieceController::kMaskArrangement) piece->swapPlaneDistances();
        // Clears what making the workpiece and exchanging its distances may have logged, so that
        // only the editor's own doings are counted.
        _events.clear();
        PieceController* editor = open(piece, m.title, m.editable, m.backId, m.mask, m.altSet);
        // The editor owns the workpiece only without a mask and outside the alternative set. This
        // rule decides below who deletes it.
        EXPECT_EQ(editor->ownsPiece(), m.mask == 0 && !m.altSet);

        // Cancelling reads "Выход" in the alternative set as long as nothing was changed there,
        // and "Отмена" elsewhere.
        const wchar_t* button = c.exit == Exit::Save     ? L"Сохранить"
                                : c.exit == Exit::Cancel ? (m.altSet ? L"Выход" : L"Отмена")
                                : m.historyView          ? L"Продолжить"
                                                         : L"Готово";
        ASSERT_TRUE(press(button));

        const Outcome& w = c.want;
        if (w.reply >= 0) {
            // The whole list is compared, so a second reply fails the test as well as a wrong one.
            EXPECT_EQ(_root->commands, std::vector<int>{w.reply});
            EXPECT_EQ(_view->controller(), _root);
        } else {
            EXPECT_TRUE(_root->commands.empty());
        }
        // Back id + 1 is the caller's own command (the balancing screen's
        // geometry entry, the process screen's cancel): never a reply.
        for (int id : _root->commands)
            EXPECT_NE(id, m.backId + 1);
        EXPECT_EQ(anySaved(_events), w.saved);
        EXPECT_EQ(count(_events, "deleted"), w.deleted ? 1 : 0);
        if (w.deleted) {
            // The machine hears of it before the workpiece goes.
            const auto at = std::find(_events.begin(), _events.end(), "deleted");
            // Makes sure there is an entry before the deletion, as the next line steps back by
            // one.
            ASSERT_NE(at, _events.begin());
            EXPECT_EQ(*(at - 1), "setPiece(none)");
        } else {
            // As long as the workpiece lives on, the machine must not be told to let go of it.
            EXPECT_EQ(count(_events, "setPiece(none)"), 0);
        }
        if (m.mask == PieceController::kMaskArrangement) {
            // The exchange made before opening has to be undone by either exit. Reading the
            // workpiece is allowed here because this mode never deletes it.
            EXPECT_FALSE(piece->swapped) << "the distances are exchanged back";
            EXPECT_EQ(count(_events, "history"), c.exit == Exit::Done ? 1 : 0);
        }
        if (m.altSet) {
            // altChanges is left as makePiece gives it. The next test sets it and then expects the
            // copy.
            EXPECT_EQ(count(_events, "copyToAlt"), 0);
        }
        if (w.balanceOver) {
            ASSERT_NE(balance, nullptr);
            EXPECT_EQ(_view->controller(), balance);
            // The editor stays underneath as the parent, so the balancing screen can come back to
            // it, and the editor keeps its workpiece.
            EXPECT_EQ(balance->_parent, editor);
            EXPECT_EQ(balancePiece, piece);
        }
        if (w.balanceInstead) {
            ASSERT_NE(balance, nullptr);
            EXPECT_EQ(_view->controller(), balance);
            EXPECT_EQ(balance->_parent, _root) << "the balancing screen takes the editor's parent";
            EXPECT_EQ(balancePiece, piece);
        }

        // Back to the root; whatever the caller still owns goes with the case.
        // (an editor still under a balancing screen deletes its workpiece).
        _root->closeAbove();
        // Three ways of ownership meet here. A workpiece the editor deleted is gone. Under a
        // balancing screen the editor still owned it and closeAbove() has just deleted it. In the
        // other cases, including the one where the editor was replaced and handed the workpiece
        // on, it is left to the test.
        if (!w.deleted && !w.balanceOver) delete piece;
        screenOpeners() = ScreenOpeners{};
    }
}

TEST_F(PieceEditorTest, LeavingTheAlternativeSetResetsItOnlyWhileThePrimarySetIsShown) {
    for (const bool altOn : {false, true}) {
        SCOPED_TRACE(altOn ? "alternative set shown" : "primary set shown");
        _events.clear();
        mainConfig().item(setting::alternativeParams).setBool(altOn);
        // The editor does not own the workpiece in this mode, so the test has to free it.
        std::unique_ptr<RecordingPiece> piece(makePiece());
        // A change turns the exit's caption from "Выход" into "Установить" or "Сбросить",
        // depending on which set is shown.
        piece->altChanges = true;
        open(piece.get(), kAltParams.title, true, 21, 0, true);
        ASSERT_TRUE(press(altOn ? L"Установить" : L"Сбросить"));
        // The commands are not cleared between the two rounds, so only the latest one is looked
        // at.
        EXPECT_EQ(_root->commands.back(), 21);
        // Resetting copies to the alternative set once. While that set is the one shown, its
        // changes are kept and nothing is copied.
        EXPECT_EQ(count(_events, "copyToAlt"), altOn ? 0 : 1);
        EXPECT_EQ(count(_events, "deleted"), 0);
    }
}

TEST_F(PieceEditorTest, NewWorkpieceAsksForCoefficientsThenForTheName) {
    RecordingPiece* piece = makePiece();
    // Brings up the question about the coefficients. The workpiece also has no name yet, so the
    // name prompt follows the answer.
    piece->calibrated = false;
    open(piece, kNew.title, true, 0, 0, false);

    ASSERT_TRUE(press(L"Сохранить"));
    EXPECT_EQ(currentTitle(), L"Коэффициенты влияния не определены!\nСохранить всё равно?");
    saveScreen(render(), "piece-editor-no-factors-question");
    ASSERT_TRUE(press(L"Да"));
    EXPECT_EQ(currentTitle(), L"Введите название изделия");

    // An empty name saves nothing and leaves the editor open.
    ASSERT_TRUE(typeAndConfirm(L""));
    EXPECT_TRUE(dynamic_cast<PieceController*>(_view->controller()));
    EXPECT_FALSE(anySaved(_events));
    EXPECT_TRUE(_root->commands.empty());

    // The abandoned attempt left nothing behind, so the question and the prompt both come again.
    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(press(L"Да"));
    ASSERT_TRUE(typeAndConfirm(L"rotor"));
    EXPECT_EQ(count(_events, "saved:rotor+alt"), 1);
    // Neither determined nor built-in coefficients: straight back.
    EXPECT_EQ(_root->commands, std::vector<int>{0});
    // The editor owns a new workpiece and deletes it once it is saved and the reply is due.
    EXPECT_EQ(count(_events, "deleted"), 1);
}

TEST_F(PieceEditorTest, ANewNameOfAnExistingFileAsksBeforeOverwriting) {
    ASSERT_TRUE(platform::makeDirectories("db"));
    // Only the existence of the file matters for the question. Its content is no workpiece.
    ASSERT_TRUE(platform::replaceFile("db/rotor.dat", "x"));
    RecordingPiece* piece = makePiece();
    PieceController* editor = open(piece, kNew.title, true, 0, 0, false);

    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(typeAndConfirm(L"rotor"));
    EXPECT_EQ(currentTitle(), L"Перезаписать?");
    saveScreen(render(), "piece-editor-overwrite-question");
    ASSERT_TRUE(press(L"Нет"));
    EXPECT_EQ(_view->controller(), editor);
    EXPECT_FALSE(anySaved(_events));

    // The refused name was not kept, so the prompt comes up again instead of a save under "rotor".
    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(typeAndConfirm(L"rotor"));
    ASSERT_TRUE(press(L"Да"));
    EXPECT_EQ(count(_events, "saved:rotor+alt"), 1);
    EXPECT_EQ(_root->commands, std::vector<int>{0});

    // A name without a file is saved without the question.
    _events.clear();
    _root->commands.clear();
    // The pointer need not be kept: the editor owns this workpiece and deletes it on leaving.
    open(makePiece(), kNew.title, true, 0, 0, false);
    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(typeAndConfirm(L"shaft"));
    EXPECT_EQ(count(_events, "saved:shaft+alt"), 1);
}

// A name the store refuses is refused where it is typed, and a save that
// wrote nothing keeps the editor open with its workpiece: both say so.
TEST_F(PieceEditorTest, RefusedNamesAndFailedSavesKeepTheEditorOpen) {
    RecordingPiece* piece = makePiece();
    PieceController* editor = open(piece, kNew.title, true, 0, 0, false);
    // The second name is one letter too long. "Ж" takes two bytes in UTF-8, so 126 letters with
    // ".dat" make 256 bytes, while the 125 used further down make 254; the usual limit for a file
    // name on Linux is 255.
    for (const std::wstring& typed : {std::wstring(L"a..b"), std::wstring(126, L'Ж')}) {
        ASSERT_TRUE(press(L"Сохранить"));
        ASSERT_TRUE(typeAndConfirm(typed));
        EXPECT_EQ(currentTitle(), L"Ошибка!\nНедопустимое название изделия!");
        saveScreen(render(), "piece-editor-name-refused");
        ASSERT_TRUE(press(L"OK"));
        EXPECT_EQ(_view->controller(), editor);
    }
    EXPECT_FALSE(anySaved(_events));

    // The workpiece still logs the attempt, so the "saved:" entry below shows that the name was
    // accepted and that it was the writing that failed.
    piece->saveFails = true;
    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(typeAndConfirm(std::wstring(125, L'Ж')));
    EXPECT_EQ(count(_events, "saved:" + platform::toUtf8(std::wstring(125, L'Ж')) + "+alt"), 1);
    // Only the beginning is compared, up to the first letters of the very long name.
    EXPECT_TRUE(currentTitle().starts_with(L"Ошибка!\nНевозможно записать файл:\nЖЖЖ"));
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(_view->controller(), editor);
    EXPECT_TRUE(_root->commands.empty());
    // Deleting the workpiece after a failed save would lose the operator's entries.
    EXPECT_EQ(count(_events, "deleted"), 0);
    // A name under which nothing was written is asked for again.
    piece->saveFails = false;
    ASSERT_TRUE(press(L"Сохранить"));
    ASSERT_TRUE(typeAndConfirm(L"rotor"));
    EXPECT_EQ(count(_events, "saved:rotor+alt"), 1);
    EXPECT_EQ(_root->commands, std::vector<int>{0});
}

TEST_F(PieceEditorTest, BuiltInCoefficientsOfferBalancingAfterSaving) {
    Controller* balance = nullptr;
    screenOpeners().balanceScreen = [&](Controller* parent, WorkpieceBase*) {
        auto* screen = new testing_ui::TestScreen;
        screen->init(parent, L"balance");
        balance = screen;
        return screen;
    };
    RecordingPiece* piece = makePiece();
    // Built-in coefficients are what brings up the balancing question after the save. Without them
    // the editor replies at once.
    piece->builtIn = true;
    piece->name_ = L"rotor";
    PieceController* editor = open(piece, kEditList.title, true, 110, 0, false);
    const Element* factors = find(L"Определить КВ");
    ASSERT_NE(factors, nullptr);
    // The button for determining the coefficients stays on the screen but cannot be pressed when
    // they are built in.
    EXPECT_FALSE(factors->enabled);

    ASSERT_TRUE(press(L"Сохранить"));
    EXPECT_EQ(currentTitle(), L"Перейти к балансировке?");
    ASSERT_TRUE(press(L"Да"));
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(_view->controller(), balance);
    EXPECT_EQ(balance->_parent, editor);
    // Going on to balancing is not leaving: the editor stays underneath, and its caller hears
    // nothing yet.
    EXPECT_TRUE(_root->commands.empty());
}

TEST_F(PieceEditorTest, CheckingWithoutCoefficientsOffersTheirDetermination) {
    int factorsReply = -1;
    // The opener is given the command with which the coefficient screen has to report back to the
    // editor. It is kept for the check below.
    screenOpeners().factorsScreen = [&](Controller* parent, WorkpieceBase*, int reply) {
        auto* screen = new testing_ui::TestScreen;
        screen->init(parent, L"factors");
        factorsReply = reply;
        return screen;
    };
    RecordingPiece* piece = makePiece();
    // With coefficients the same button leads straight to balancing, as the table of exits shows.
    piece->calibrated = false;
    PieceController* editor = open(piece, kBalanceList.title, false, 107, 0, false);
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(currentTitle(), L"Коэффициенты влияния не определены!\nОпределить?");
    ASSERT_TRUE(press(L"Нет"));
    EXPECT_EQ(_view->controller(), editor);

    ASSERT_TRUE(press(L"Готово"));
    ASSERT_TRUE(press(L"Да"));
    EXPECT_EQ(factorsReply, PieceController::kFactorsForCheckDone);
    EXPECT_EQ(_view->controller()->_parent, editor);
    // The coefficient screen has finished with a changed workpiece: it is
    // saved and the editor is current again.
    piece->dirty = true;
    piece->name_ = L"rotor";
    // The test screen does nothing by itself, so the test sends the command the real one would
    // send when it has finished.
    editor->onCommand(PieceController::kFactorsForCheckDone);
    EXPECT_EQ(_view->controller(), editor);
    EXPECT_EQ(count(_events, "saved:rotor+alt"), 1);
}

// Fields are edited through the keyboard and the choice list.
TEST_F(PieceEditorTest, EditsNumericAndChoiceFields) {
    RecordingPiece* piece = makePiece();
    open(piece, kEditList.title, true, 110, 0, false);

    // The mass field of the general row.
    const Element* mass = nullptr;
    // The parameter index alone may fit more than one element, so the position on the screen is
    // compared too.
    for (const Element& e : _view->elements())
        if (e.id == PieceController::kNumericField && e.value == 2 && e.y == 71) mass = &e;
    ASSERT_NE(mass, nullptr);
    ASSERT_TRUE(press(mass));
    // The keyboard carries the parameter's own text as its title, fetched here with -2 in place of
    // a choice number.
    EXPECT_EQ(currentTitle(), piece->getParamText(2, -2));
    ASSERT_TRUE(typeAndConfirm(L"12.5"));
    EXPECT_DOUBLE_EQ(piece->getMass(), 12.5);
    EXPECT_NE(find(L"12.5"), nullptr) << "the field shows the new value";

    // The accuracy choice: the list holds the parameter's choices.
    const wchar_t* accuracy = piece->getParamText(4, -1);
    ASSERT_NE(accuracy, nullptr);
    ASSERT_TRUE(press(accuracy));
    auto* list = dynamic_cast<PopupListController*>(_view->controller());
    ASSERT_NE(list, nullptr);
    int choices = 0;
    // The text is null past the last choice, which ends the count.
    while (piece->getParamText(4, choices))
        ++choices;
    // With fewer than two choices, none could be picked that differs from the present one.
    ASSERT_GE(choices, 2);
    EXPECT_EQ(list->rowCount(), choices);
    // Without a selection the list stays.
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(_view->controller(), list);
    const int before = int(piece->getParamByIndex(4));
    // Picks a value other than the present one: from 0 it goes to 1, from anything else to 0.
    // Otherwise the last check would pass without a change.
    const int choice = before == 0 ? 1 : 0;
    list->_selected = choice;
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_TRUE(dynamic_cast<PieceController*>(_view->controller()));
    EXPECT_EQ(int(piece->getParamByIndex(4)), choice);
}

TEST_F(PieceEditorTest, ToleranceAutoCalculationAppliesTheChosenGrade) {
    RecordingPiece* piece = makePiece();
    // A second workpiece gets the same calculation directly, so the expected tolerances come from
    // applyQualityGrade and not from numbers written down here.
    Piece twin;
    usePlanes(twin, 2);
    open(piece, kEditList.title, true, 110, 0, false);

    // The index is counted from the first one of plane 1's row. The assertion after it stops the
    // test if the layout of the row changes.
    const int tolerance = piece->getRowIndex(1) + 4;
    ASSERT_TRUE(piece->isToleranceIndex(tolerance));
    const Element* field = nullptr;
    for (const Element& e : _view->elements())
        if (e.id == PieceController::kNumericField && e.value == tolerance) field = &e;
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(press(field));
    ASSERT_TRUE(press(L"Авторасчёт"));
    EXPECT_EQ(currentTitle(),
              L"Введите максимальную эксплуатационную частоту вращения изделия, минˉ¹:");
    ASSERT_TRUE(typeAndConfirm(L"3000"));
    auto* list = dynamic_cast<PopupListController*>(_view->controller());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 11);
    // A grade is already selected when the list opens, so it can be confirmed without choosing a
    // row.
    ASSERT_EQ(list->selectedRow(), 7);
    EXPECT_EQ(list->_rows[7].text, L"G 6.3");
    saveScreen(render(), "piece-editor-grade-list");
    ASSERT_TRUE(press(L"Готово"));

    // Uses the same speed as typed above and the same row as preselected in the list, 3000 and 7.
    twin.applyQualityGrade(3000, 7);
    EXPECT_TRUE(dynamic_cast<PieceController*>(_view->controller()));
    EXPECT_DOUBLE_EQ(piece->getTolerance(1), twin.getTolerance(1));
    EXPECT_DOUBLE_EQ(piece->getTolerance(2), twin.getTolerance(2));
    // Without this check the test would also pass if the calculation left both workpieces at 10.0.
    EXPECT_NE(piece->getTolerance(1), 10.0);
}

}  // namespace

// Closed from above (the main menu closing everything over itself): the
// editor deletes only a workpiece it owns, telling the machine first.
TEST_F(PieceEditorTest, ClosedFromAboveDeletesOnlyItsOwnWorkpiece) {
    // Hides the Case of the table above within this test, since only the mode and the deletion
    // matter here.
    struct Case {
        const Mode* mode;
        bool deleted;
    };
    for (const Case& c :
         {Case{&kNew, true}, Case{&kBalanceList, true}, Case{&kGeometry, false},
          Case{&kArrangement, false}, Case{&kAltParams, false}, Case{&kProcessGeometry, false}}) {
        const Mode& m = *c.mode;
        SCOPED_TRACE(m.name);
        // Cleared only before the workpiece is made, so making and opening it must log nothing
        // either for the comparisons below to hold.
        _events.clear();
        RecordingPiece* piece = makePiece();
        open(piece, m.title, m.editable, m.backId, m.mask, m.altSet);
        _root->closeAbove();
        if (c.deleted) {
            // The whole list is compared, which checks the order too: the machine lets go of the
            // workpiece before it is deleted.
            EXPECT_EQ(_events, (Events{"setPiece(none)", "deleted"}));
        } else {
            EXPECT_TRUE(_events.empty());
            // Comes after the check, as the list must still be empty there, and frees what the
            // editor rightly left alone.
            delete piece;
        }
    }
}
