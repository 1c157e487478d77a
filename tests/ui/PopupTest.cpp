// Popups: the button rules of the confirmation, the message title rules, the
// single-choice list, the choice of runs, and popups opened and closed over
// screens (chain and element ownership).
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "ViewFixture.h"
#include "ui/PopupController.h"
#include "workpiece/Piece.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

// Opens popups over a root screen with one button and checks which buttons they show, what those
// send or run, how the texts are placed and how chains of popups share the view. A test creates a
// popup, calls init() with its parent, sets the ids, actions or rows and then calls open(), which
// lays out from those fields. own() picks the elements of the controller on top, and ids that
// reach the root are collected in _root->commands. A popup stays open after sending an id, until
// returnToParent() is called on it.
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);

class PopupTest : public ViewTest {
protected:
    // The single button at index 0 is what the later counts build on: the first popup's elements
    // start at 1, and one element is left when the popups are closed.
    void SetUp() override {
        ViewTest::SetUp();
        screen([](View& v) {
            v.addCommandElement(40, 40, 200, 60, 77, L"Экран", 0, 0, nullptr, true);
        });
    }
    // The elements of the current controller.
    std::vector<Element> own() const {
        // The result is a copy, so it goes stale after a click or a page move and has to be
        // fetched again. The root's button is left out because its owner is another controller.
        std::vector<Element> out;
        for (const auto& e : _view->elements())
            if (e.owner == _view->controller()) out.push_back(e);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Confirmation buttons

TEST_F(PopupTest, ConfirmationButtons) {
    // The expected button. When `action` is set, `id` is not compared, because the test then runs
    // the action instead.
    struct Button {
        std::wstring caption;
        int x, width;
        int id;       // sent, when no action
        char action;  // 'o' runs the OK action, 'c' the cancel action, 0 none
    };
    struct Case {
        const char* name;
        int okId, cancelId;
        bool onOk, onCancel;
        const wchar_t* deleteText;
        const wchar_t* third;
        std::vector<Button> want;
    };
    // With okId 0 and no OK action there is at most one button, a centred OK that takes over the
    // cancel id or the cancel action. A cancel id of -1 removes the second button, while 0 beside
    // an OK action still gives a "Нет" that sends 0. An action wins over an id, as the cancel
    // action does over id 8. The middle one of three buttons stays centred on 640: 550 + 180 / 2
    // and 590 + 100 / 2.
    const Case cases[] = {
        {"confirm-no-buttons", 0, 0, false, false, nullptr, nullptr, {}},
        {"confirm-ok-sends-cancel-id",
         0,
         19,
         false,
         false,
         nullptr,
         nullptr,
         {{L"OK", 540, 200, 19, 0}}},
        {"confirm-ok-runs-cancel",
         0,
         0,
         false,
         true,
         nullptr,
         nullptr,
         {{L"OK", 540, 200, 0, 'c'}}},
        {"confirm-ok-action-only",
         0,
         -1,
         true,
         false,
         nullptr,
         nullptr,
         {{L"OK", 540, 200, 0, 'o'}}},
        {"confirm-yes-no",
         7,
         8,
         false,
         false,
         nullptr,
         nullptr,
         {{L"Да", 234, 160, 7, 0}, {L"Нет", 886, 160, 8, 0}}},
        {"confirm-yes-only", 7, -1, false, false, nullptr, nullptr, {{L"Да", 234, 160, 7, 0}}},
        {"confirm-action-and-cancel-id",
         0,
         0,
         true,
         false,
         nullptr,
         nullptr,
         {{L"Да", 234, 160, 0, 'o'}, {L"Нет", 886, 160, 0, 0}}},
        {"confirm-delete",
         7,
         8,
         false,
         false,
         L"Ротор-12",
         nullptr,
         {{L"Удалить", 234, 160, 7, 0}, {L"Отмена", 886, 160, 8, 0}}},
        {"confirm-three-long",
         7,
         8,
         false,
         true,
         nullptr,
         L"Позже",
         {{L"Да", 234, 260, 7, 0}, {L"Нет", 550, 180, 0, 'c'}, {L"Позже", 786, 260, 9, 0}}},
        {"confirm-three-short",
         7,
         8,
         false,
         false,
         nullptr,
         L"Все",
         {{L"Да", 234, 260, 7, 0}, {L"Нет", 590, 100, 8, 0}, {L"Все", 786, 260, 9, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The actions hold a reference to this string, so the popup has to be closed before the
        // iteration ends.
        std::string ran;
        auto* popup = new PopupConfirmController;
        popup->init(_root, L"Удалить изделие?");
        popup->_okId = c.okId;
        popup->_cancelId = c.cancelId;
        if (c.onOk) popup->_onOk = [&] { ran += 'o'; };
        if (c.onCancel) popup->_onCancel = [&] { ran += 'c'; };
        if (c.deleteText) popup->_deleteItemText = c.deleteText;
        if (c.third) {
            popup->_thirdText = c.third;
            popup->_thirdId = 9;
        }
        // The fields are set before this call, because the choice of buttons depends on them.
        popup->open();
        const auto buttons = own();
        // Stops here on a wrong count, since the loop indexes the expected buttons by the same
        // number.
        ASSERT_EQ(buttons.size(), c.want.size());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const Element& e = buttons[i];
            const Button& w = c.want[i];
            EXPECT_EQ(e.caption, w.caption);
            EXPECT_EQ((std::vector<int>{e.x, e.y, e.width, e.height}),
                      (std::vector<int>{w.x, 689, w.width, 60}));
            EXPECT_EQ(bool(e.action), w.action != 0);
            if (e.action) {
                // Cleared so that the string holds what this one button ran; a wrong or second
                // action would show in the comparison.
                ran.clear();
                e.action();
                EXPECT_EQ(ran, std::string(1, w.action));
            } else {
                // The id counts just for a button without an action.
                EXPECT_EQ(e.id, w.id);
            }
        }
        saveScreen(render(), c.name);
        // Closes the popup so that the next case again opens over the root screen.
        popup->returnToParent();
    }
}

TEST_F(PopupTest, ButtonsSendTheirIdsToTheParent) {
    auto* popup = new PopupConfirmController;
    popup->init(_root, L"Сохранить изменения?");
    popup->_okId = 7;
    popup->_cancelId = 8;
    popup->open();
    // Inside "Да", which spans x from 234 to 394, and then inside "Нет", from 886 to 1046; both
    // lie at y from 689 to 749.
    click(300, 700);
    click(950, 700);
    // This point is on the root's button with id 77, which must not appear among the commands.
    click(100, 60);  // the screen below cannot be hit
    EXPECT_EQ(_root->commands, (std::vector<int>{7, 8}));
    EXPECT_EQ(_view->controller(), popup);  // the parent closes it
}

// ---------------------------------------------------------------------------
// Messages

TEST_F(PopupTest, MessageTitleRules) {
    const ui::Rect panel = ui::Rect::fromEdges(180, 248, 1100, 774);
    struct Case {
        const char* name;
        std::wstring text;
        bool multiLine;
        std::wstring title;  // empty: no title
        int palette;
        std::wstring body;
        int bodyTop;
    };
    const std::wstring seventeen = L"Семнадцать знаков";  // 17 characters
    // Guards the limit case: the text has to be one character too long for a title.
    ASSERT_EQ(seventeen.size(), 17u);
    // A title taken from the text leaves the break at the start of the body, while the warning
    // title leaves the whole text there. In the multi-line cases the body starts at 480 less 20
    // for each break: one break gives 460 and three give 420. Five would give 380 and are held at
    // 410.
    const Case cases[] = {
        {"title from the first line", L"Ошибка!\nОбрыв USB-соединения! (9999)", true, L"Ошибка!", 9,
         L"\nОбрыв USB-соединения! (9999)", 460},
        {"no break, multi-line: the warning title", L"Внимание!", true, L"Внимание!", 13,
         L"Внимание!", 480},
        {"first line of 17 is not a title", seventeen + L"\nдалее", true, L"Внимание!", 13,
         seventeen + L"\nдалее", 460},
        {"first line of 16 is", std::wstring(16, L'ж') + L"\na\nb\nc", true, std::wstring(16, L'ж'),
         9, L"\na\nb\nc", 420},
        {"many breaks", L"Т\n1\n2\n3\n4\n5", true, L"Т", 9, L"\n1\n2\n3\n4\n5", 410},
        {"leading break, multi-line", L"\nтекст", true, L"Внимание!", 13, L"\nтекст", 460},
        {"one line, no title", L"Идёт измерение", false, L"", 0, L"Идёт измерение", 408},
        {"leading break, no title", L"\nтекст", false, L"", 0, L"\nтекст", 408},
        {"only a trailing break", L"Готово\n", false, L"", 0, L"Готово\n", 258},
        {"one-line layout with a title", L"Ошибка!\nнет связи", false, L"Ошибка!", 9,
         L"\nнет связи", 408},
        {"one-line layout, long first line", seventeen + L"\nx", false, L"Внимание!", 13,
         seventeen + L"\nx", 468},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = PopupController::messageLayout(c.text, c.multiLine, panel);
        EXPECT_EQ(layout.titled, !c.title.empty());
        EXPECT_EQ(layout.title, c.title);
        // Without a title its palette and top have no expected value and are not compared.
        if (layout.titled) {
            EXPECT_EQ(layout.titlePalette, c.palette);
            // The title starts 40 below the panel's top edge at 248.
            EXPECT_EQ(layout.titleTop, 288);
        }
        EXPECT_EQ(layout.body, c.body);
        EXPECT_EQ(layout.bodyTop, c.bodyTop);
    }
}

TEST_F(PopupTest, MessagePanelOverTheScreen) {
    auto* popup = new PopupConfirmController;
    popup->init(_root, L"Ошибка!\nОбрыв USB-соединения! (9999)");
    popup->_cancelId = 19;
    popup->open();
    ui::Canvas& canvas = render();
    saveScreen(canvas, "popup-message-error");
    // The screen's button lies under the veil, the panel is white, the title
    // box red.
    const ui::Color face = ui::rgb(210, 211, 213);
    // The point lies on the root's button and left of the panel, which starts at 180. The bounds
    // ask for a colour darker than the bare button but far from black.
    const ui::Color veiled = canvas.pixel(100, 70);
    EXPECT_LT(veiled.r, face.r);
    EXPECT_GT(veiled.r, 100);
    EXPECT_TRUE(pixelIs(canvas, 200, 260, kWhite, "popup-message-error"));
    EXPECT_TRUE(pixelIs(canvas, 640, 275, View::paletteColor(9), "popup-message-error"));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{230, 500, 820, 40}, kWhite));
}

TEST_F(PopupTest, DeleteConfirmationShowsTheNameInTheBox) {
    auto* popup = new PopupConfirmController;
    popup->init(_root, L"Удалить изделие?");
    popup->_okId = 7;
    popup->_cancelId = 8;
    popup->_deleteItemText = L"Ротор-12";
    popup->open();
    ui::Canvas& canvas = render();
    saveScreen(canvas, "popup-delete");
    // The first point is on the black edge of the box, the area after it inside the box, where
    // something other than white shows that the name was drawn.
    EXPECT_TRUE(pixelIs(canvas, 232, 330, ui::rgb(0, 0, 0), "popup-delete"));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{252, 305, 300, 55}, kWhite));
}

// ---------------------------------------------------------------------------
// Single choice

TEST_F(PopupTest, SingleChoiceList) {
    auto* popup = new PopupListController;
    popup->init(_root, L"Выберите материал");
    popup->_okId = 30;
    popup->_cancelId = 0;
    for (const wchar_t* text : {L"Сталь", L"Алюминий", L"Чугун"})
        popup->addItem(text);
    popup->addItem(std::wstring(80, L'ж'));
    // Takes the long item out again, so the count must follow the rows that are left.
    popup->_rows.pop_back();
    EXPECT_EQ(popup->rowCount(), 3);
    popup->open();
    auto elements = own();
    // Two buttons come first, then the rows, so row 0 is element 2 here. The longer list in the
    // next test has three pager elements in between.
    ASSERT_EQ(elements.size(), 2u + 3u);  // no pager for 3 rows
    EXPECT_EQ((std::vector<int>{elements[2].x, elements[2].y, elements[2].width, elements[2].id}),
              (std::vector<int>{234, 394, 740, 200}));
    ui::Canvas& empty = render();
    saveScreen(empty, "popup-list-no-choice");
    // The box above the rows stays white until a row is chosen; the same area is probed again
    // after the click.
    EXPECT_FALSE(anyPixelOtherThan(empty.image(), ui::Rect{252, 306, 700, 52}, kWhite));
    // The rows are 66 apart, so y = 394 + 132 + 30 = 556 falls on row 2.
    click(500, 394 + 66 * 2 + 30);
    EXPECT_EQ(popup->selectedRow(), 2);
    // Fetched anew, because `elements` was copied before the click; row 2 is element 2 + 2.
    EXPECT_EQ(own()[4].flags, EF::ListRow | EF::Latched);
    ui::Canvas& chosen = render();
    saveScreen(chosen, "popup-list-chosen");
    EXPECT_TRUE(anyPixelOtherThan(chosen.image(), ui::Rect{252, 306, 700, 52}, kWhite));
    click(300, 700);  // "Готово"
    EXPECT_EQ(_root->commands, std::vector<int>{30});
}

TEST_F(PopupTest, SingleChoiceListPagesAndCutsTexts) {
    auto* popup = new PopupListController;
    popup->init(_root, L"Оператор");
    for (int i = 0; i < 9; ++i)
        popup->addItem(L"Оператор " + std::to_wstring(i));
    popup->addItem(std::wstring(80, L'ж'));
    // The item had 80 characters: this list cuts a text to 63 when it is added.
    EXPECT_EQ(popup->_rows.back().text.size(), 63u);
    popup->open();
    auto elements = own();
    // Two buttons, three pager elements and four of the ten rows.
    ASSERT_EQ(elements.size(), 2u + 3u + 4u);
    EXPECT_EQ((std::vector<int>{elements[2].x, elements[2].y, elements[3].y, elements[4].y}),
              (std::vector<int>{984, 374, 430, 632}));
    _view->onKey(Controller::kKeyEnd);
    EXPECT_EQ(popup->selectedRow(), 9);
    // The last page of four starts at 10 - 4 = 6, so row 9 is the bottom one.
    EXPECT_EQ(popup->_firstRow, 6);
    EXPECT_TRUE(_root->keys.empty());
    saveScreen(render(), "popup-list-paged");
}

TEST_F(PopupTest, OperatorsFillTheList) {
    // The cast is to a reference, so an item of another type throws std::bad_cast instead of
    // giving null. The records are replaced as a whole, which fixes the number of rows expected
    // below.
    auto& operators = dynamic_cast<ItemList<Operator>&>(mainConfig().item(setting::o));
    operators.records() = {Operator{L"Петров!", L"", L""}, Operator{L"Сидоров", L"", L""}};
    // Filling needs neither init() nor open(), so a popup on the stack is enough.
    PopupListController popup;
    popup.fillWithOperators();
    ASSERT_EQ(popup._rows.size(), 2u);
    // The closing exclamation mark of the record's name is not shown in the row.
    EXPECT_EQ(popup._rows[0].text, L"Петров");
    EXPECT_EQ(popup._rows[1].text, L"Сидоров");
}

// ---------------------------------------------------------------------------
// Choice of runs

// A workpiece with runs of its own: planes 1 and 4 corrected, plane 4 by
// drilling; every even run ticked.
class RunsPiece : public Piece {
public:
    int runs = 7;
    std::vector<std::pair<int, bool>> flags;
    // Returns the index of the last run, 6 for seven runs, and stores the count if it is asked
    // for.
    int getRunIndex(int* count) override {
        if (count) *count = runs;
        return runs - 1;
    }
    // The result points into _record, which the next call overwrites, so a caller has to use it
    // before asking for another run. A run out of range gives null.
    const RunRecord* getRun(int run) override {
        if (run < 0 || run >= runs) return nullptr;
        _record = RunRecord{};
        std::swprintf(_record.time, RunRecord::kTimeChars, L"10:%02d", run);
        _record.flag = run % 2 == 0;
        return &_record;
    }
    // Walks the planes 1 and 4: 0 starts the walk and a returned 0 ends it.
    int nextPlane(int plane, bool) override { return plane == 0 ? 1 : plane == 1 ? 4 : 0; }
    // Makes values that show where they came from: the angle carries the index and the run, the
    // mass the run. Run 3 at index 3 gives 273° and 40 g.
    double getRunResult(int run, int index, double* angle, bool, std::uint8_t* flag) override {
        if (angle) *angle = 90.0 * index + run;
        if (flag) *flag = run % 2 == 0;
        return 10.0 * (run + 1);
    }
    bool isDrilling(int plane) override { return plane == 4; }
    double calcDrillDepth(int, double mass) override { return mass / 10; }
    // Records the calls in order, so a test can see which ticks were stored.
    void setRunFlag(int run, bool flag) override { flags.emplace_back(run, flag); }

private:
    RunRecord _record;
};

TEST_F(PopupTest, ChoiceOfRunsToSum) {
    RunsPiece piece;
    auto* popup = new PopupMListController;
    popup->init(_root, L"Выберите измерения для суммирования");
    popup->_okId = 40;
    popup->_cancelId = 0;
    // Set before fillFromPiece(), which reads the runs from it. The popup keeps the pointer and
    // stores the ticks through it later, so the piece has to outlive that click.
    popup->_piece = &piece;
    popup->fillFromPiece();
    ASSERT_EQ(popup->_rows.size(), 7u);
    // Run 3 has a mass of 10 * 4 = 40. Plane 1 shows it in grams at 90 * 0 + 3 = 3°. Plane 4 is
    // drilled, so it shows the depth 40 / 10 = 4 mm, at 90 * 3 + 3 = 273°.
    EXPECT_EQ(popup->_rows[3].text, L"10:03   1: 40г/3°   4: 4мм/273°");
    EXPECT_TRUE(popup->_rows[2].ticked);
    EXPECT_FALSE(popup->_rows[3].ticked);
    popup->open();
    auto elements = own();
    // Two buttons, three pager elements and five of the seven runs; the rows start at index 5.
    ASSERT_EQ(elements.size(), 2u + 3u + 5u);
    EXPECT_EQ((std::vector<int>{elements[2].x, elements[2].y, elements[5].y}),
              (std::vector<int>{984, 300, 320}));
    // In this list the latch shows a tick and not a selection, so several rows can carry it.
    EXPECT_EQ(elements[5].flags, EF::ListRow | EF::Latched);  // run 0 ticked
    // The slider at the bottom: runs 2 to 6.
    for (auto& e : _view->elements())
        if (e.id == Controller::kPagerSlider) e.value = 100;
    // The handler reads the position from the slider element set above. At 100 the last page of
    // five starts at 7 - 5 = 2.
    popup->onCommand(Controller::kPagerSlider);
    EXPECT_EQ(popup->_firstRow, 2);
    elements = own();
    EXPECT_EQ(elements[5].caption.substr(0, 5), L"10:02");
    EXPECT_EQ(elements[9].caption.substr(0, 5), L"10:06");
    saveScreen(render(), "popup-runs");
    popup->onCommand(Controller::kPagerDown);  // already at the end
    EXPECT_EQ(popup->_firstRow, 2);
    // The second row on the page, so run 2 + 1 = 3; the press turns its tick on.
    click(500, 320 + 66 + 30);  // run 3
    EXPECT_TRUE(popup->_rows[3].ticked);
    // Five rows on the page take the ids 200 to 204, so 205 is the first one passed on.
    popup->onCommand(205);  // no such row on the page: the parent's
    EXPECT_EQ(_root->commands, std::vector<int>{205});
    click(300, 700);  // "Готово" stores the ticks and tells the parent
    EXPECT_EQ(_root->commands.back(), 40);
    // Every run is stored, ticked or not, so that a removed tick would reach the piece as well.
    ASSERT_EQ(piece.flags.size(), 7u);
    EXPECT_EQ(piece.flags[3], (std::pair<int, bool>{3, true}));
    EXPECT_EQ(piece.flags[1], (std::pair<int, bool>{1, false}));
    popup->onCommand(Controller::kPagerUp);
    // The pager arrow moves the page by one row, from 2 to 1.
    EXPECT_EQ(popup->_firstRow, 1);
    popup->returnToParent();
}

// ---------------------------------------------------------------------------
// Chains

TEST_F(PopupTest, AScreenRebuildingUnderPopupsKeepsThem) {
    auto* first = new PopupConfirmController;
    first->init(_root, L"Первый");
    first->_okId = 7;
    first->_cancelId = 8;
    first->open();
    auto* second = new PopupConfirmController;
    // The parent is the first popup and not the root, which makes a chain of three controllers.
    second->init(first, L"Второй");
    second->_cancelId = 9;
    second->open();
    // The elements lie in chain order: one of the root, two buttons of the first popup, then the
    // single OK of the second.
    EXPECT_EQ(first->firstOwnElement(), 1);
    EXPECT_EQ(second->firstOwnElement(), 3);
    // The screen at the bottom grows while the popups lie over it.
    _build = [](View& v) {
        for (int i = 0; i < 4; ++i)
            v.addCommandElement(40, 40 + 70 * i, 200, 60, 77 + i, L"Экран", 0, 0, nullptr, true);
    };
    // Rebuilding the bottom screen from one element to four has to move both popups' elements up
    // by three, or their first indices would point at foreign elements.
    _root->show();
    EXPECT_EQ(first->firstOwnElement(), 4);
    EXPECT_EQ(second->firstOwnElement(), 6);
    EXPECT_EQ(_view->elementCount(), 7);
    saveScreen(render(), "popups-stacked");
    click(600, 700);                                  // the top popup's OK
    EXPECT_EQ(_root->commands, std::vector<int>{9});  // forwarded down the chain
    click(300, 700);                                  // the first popup's "Да" is not reachable
    EXPECT_EQ(_root->commands.size(), 1u);
    second->returnToParent();
    EXPECT_EQ(_view->controller(), first);
    // Closing the top popup removes its one element and leaves 4 + 2.
    EXPECT_EQ(_view->elementCount(), 6);
    click(300, 700);
    EXPECT_EQ(_root->commands.back(), 7);
    first->returnToParent();
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_EQ(_view->elementCount(), 4);
}

TEST_F(PopupTest, APopupDeletedBeforeItsFirstShowLeavesTheScreen) {
    auto* popup = new PopupConfirmController;
    popup->init(_root, L"x");
    // This popup was never opened, so the test still has to delete it, after detaching it.
    popup->detach(nullptr);
    delete popup;
    EXPECT_EQ(_view->elementCount(), 1);
    EXPECT_EQ(_view->controller(), _root);
}

TEST_F(PopupTest, AnOkActionMayCloseItsPopup) {
    auto* popup = new PopupConfirmController;
    // The action closes the popup while the press of its own button is still being handled. The
    // lambda refers to the local `popup`, which is set before the click can run it.
    popup->setupWithOkNoCancel(_root, L"Готово", [&] { popup->returnToParent(); });
    popup->open();
    click(600, 700);
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_EQ(_view->elementCount(), 1);
}

TEST_F(PopupTest, SetUps) {
    PopupController a, b, c;
    a.setupWithOk(_root, L"a", 12, [] {});
    EXPECT_EQ(a._cancelId, 12);
    EXPECT_TRUE(a._onOk);
    b.setupWithOkCancel(
        _root, L"b", [] {}, [] {});
    EXPECT_TRUE(b._onOk && b._onCancel);
    c.setupWithOkNoCancel(_root, L"c", [] {});
    // The -1 is what keeps a cancel button away; with 0 an OK action would bring up "Нет" as well.
    EXPECT_EQ(c._cancelId, -1);
    // init() was not called by the test, so the set-up has to take the view over from the parent.
    EXPECT_EQ(c._view, _view.get());
    // These popups live on the stack and are detached before they go out of scope. The casts give
    // the braced list a single element type.
    for (Controller* p :
         {static_cast<Controller*>(&a), static_cast<Controller*>(&b), static_cast<Controller*>(&c)})
        p->detach(nullptr);
}

}  // namespace
