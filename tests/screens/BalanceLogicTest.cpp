// The balancing screen's processing against a scripted workpiece and
// machine: which plane takes which averaged vector, the in-position window
// across 0/360, and what finishing, counting and a new balancing do.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "PrintReport.h"
#include "machine/FakeWorkpiece.h"
#include "screens/BalanceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/FakeMachine.h"
#include "ui/PopupController.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "ui/ViewHooks.h"
#include "workpiece/Extraction.h"

namespace {

// A workpiece whose planes, results and series operations are scripted and
// recorded.
class ScriptedPiece : public FakeWorkpiece {
public:
    // One setResult call as the screen made it. The calls are kept in order, so entry k can be
    // compared with averaged vector k; row is the run and plane counts from 0.
    struct Set {
        int row, plane;
        double amplitude, angle;
    };
    // The four vectors differ from each other, so a vector that lands on the wrong plane shows up
    // as a mismatch in the mapping test.
    workpiece::SignalSample averaged[4] = {
        {1, 0, 10, 0}, {2, 0, 20, 0}, {3, 0, 30, 0}, {4, 0, 40, 0}};
    std::vector<Set> sets;
    // Indexed by plane number 1 to 4, as is outOfTolerance; slot 0 is a filler. The arrays for
    // result angles, trial angles and constructive steps count planes from 0 instead, so plane 1
    // is used[1] but resultAngle[0].
    bool used[5] = {false, true, true, false, false};
    bool outOfTolerance[5] = {};
    bool valid = true;
    bool history = false;
    int runs = 0;
    double resultAngle[4] = {};
    int newSeriesCalls = 0, closeHistoryCalls = 0;
    bool testScheme = false;
    double tolerance = 0, radius = 0;
    double trialAngle[4] = {};
    int constrSteps[4] = {};  // "Следующий угол" steps left per plane
    bool noMandrel = true;
    MachineBase* machine = nullptr;
    // Points to a flag in the test, because the answer is needed after the piece itself is gone.
    // Null switches the check off.
    bool* machineToldFirst = nullptr;

    // Records whether the machine had already let go of the workpiece at the moment of deletion.
    // Without a machine the flag becomes false, so a forgotten setup cannot pass as the right
    // order.
    ~ScriptedPiece() override {
        if (machineToldFirst) *machineToldFirst = machine && machine->getPiece() == nullptr;
    }
    const workpiece::SignalSample* getAveraged() override { return averaged; }
    void setResult(int row, int plane, double amplitude, double angle) override {
        sets.push_back({row, plane, amplitude, angle});
    }
    bool isResultValid() override { return valid; }
    bool isPlaneUsed(int plane) override { return plane >= 1 && plane <= 4 && used[plane]; }
    bool isOutOfTolerance(int plane) override {
        return plane >= 1 && plane <= 4 && outOfTolerance[plane];
    }
    bool isHistoryView() override { return history; }
    // Gives the index of the last run and, through count, how many there are. Zero runs and one
    // run both return index 0, so a caller has to look at count to tell them apart.
    int getRunIndex(int* count) override {
        if (count) *count = runs;
        return runs > 0 ? runs - 1 : 0;
    }
    double getResultAngle(int index, bool) override { return resultAngle[index]; }
    // Drops the runs as well as counting the call, so that getRunIndex reports an empty series
    // right afterwards.
    void newSeries() override {
        ++newSeriesCalls;
        runs = 0;
    }
    void closeHistory() override { ++closeHistoryCalls; }
    bool isTestScheme() override { return testScheme; }
    double getTolerance(int) override { return tolerance; }
    double getParamByIndex(int) override { return radius; }
    double getTrialAngle(int index) override { return trialAngle[index]; }
    void setTrialAngle(int index, double degrees) override { trialAngle[index] = degrees; }
    // True while steps are left, and placeNextConstrMass takes one off. With 2 steps the plane
    // therefore answers true twice and is ready at the third confirmation.
    bool isConstrPlaced(int index) override { return constrSteps[index] > 0; }
    void placeNextConstrMass(int index, int) override { --constrSteps[index]; }
    bool hasNoMandrel() override { return noMandrel; }
    // No plane needs a constructive angle set.
    int buildConstrPositions() override { return 0xf; }
    int testRuns = 0;  // what countTestRuns answers
    int countTestRuns(int) override { return testRuns; }
    // The protocol: its result, and whether the wait notice lay over the
    // screen while it was printed.
    int protocolResult = 0;
    View* view = nullptr;
    int prints = 0;
    bool waitShown = false;
    // Calls that bring a path are not counted as prints. The notice has to be looked for inside
    // the call, since the test gets control back only when printing is over.
    int makeProtocol(bool, const std::wstring* path) override {
        if (!path) ++prints;
        waitShown = view && testing_screens::waitNoticeShown(*view);
        return protocolResult;
    }
};

// Keeps what the screen tells the machine and answers with what the test sets. The workpiece
// pointer is not owned; the destructor of ScriptedPiece reads it back through getPiece.
class RecordingMachine : public testing_ui::FakeMachine {
public:
    WorkpieceBase* piece = nullptr;
    double angle = 0;
    void setPiece(WorkpieceBase* p) override { piece = p; }
    WorkpieceBase* getPiece() override { return piece; }
    double getAngle() override { return angle; }
    std::vector<double> targets;
    // Notes the target angle and moves nothing, so an empty list means that no turn was prepared.
    void setTurnTarget(double target, double, int) override { targets.push_back(target); }
};

class BalanceLogicTest : public ::testing::Test, protected testing_ui::ViewBed {
protected:
    // The volatile store is global, so it is cleared before its counter is added, and each test
    // starts with one counter at 0. The root pointer is handed over before the view starts,
    // because open() builds its screens on that root.
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        volatileConfig().clear();
        volatileConfig().add(
            std::make_unique<ItemInt>(setting::itemsCount, "itemsCount", 0, 1, nullptr));
        makeRootsInto(_root);
        _machine = startView(std::make_unique<RecordingMachine>());
    }
    // The view goes first, while the hooks it was started with are still in place. The global
    // hooks and openers are then put back to empty, as one test installs an opener that refers to
    // its own local variable.
    void TearDown() override {
        _view.reset();
        viewHooks() = ViewHooks{};
        screenOpeners() = ScreenOpeners{};
    }
    // Swaps in the test clock after creation, so time locks follow _clock.advance and not real
    // time. The workpiece is passed by reference but the screen keeps using it, so it has to
    // outlive the screen unless it is a history piece, which the screen deletes.
    BalanceController* open(ScriptedPiece& piece) {
        piece.machine = _machine;
        BalanceController* screen = BalanceController::create(_root, &piece);
        screen->_clock = &_clock;
        return screen;
    }
    int counter() { return mainConfig().item(setting::itemsCount).getInt(); }

    // A plain pointer to the machine that was moved into startView; it must not be used once the
    // view is gone.
    RecordingMachine* _machine = nullptr;
    testing_ui::TestScreen* _root = nullptr;
};

// The two lists count differently: correction is indexed by plane number from 1, planes holds
// indices from 0. Planes 1 and 3 are therefore slots 1 and 3 in the first and {0, 2} in the
// second.
struct MappingCase {
    const char* name;
    bool correction[5];
    std::vector<int> planes;  // plane index taking vector 0, 1, ...
};

// The averaged vectors are packed without gaps while the correction planes may have gaps. With
// planes 2, 3 and 4, vector 0 goes to index 1, vector 1 to index 2 and vector 2 to index 3.
TEST_F(BalanceLogicTest, AveragedVectorsGoToTheCorrectionPlanesInOrder) {
    const MappingCase cases[] = {
        {"planes 1 and 2", {false, true, true, false, false}, {0, 1}},
        {"planes 1 and 3", {false, true, false, true, false}, {0, 2}},
        {"planes 2, 3 and 4", {false, false, true, true, true}, {1, 2, 3}},
        {"plane 4 alone", {false, false, false, false, true}, {3}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPiece piece;
        for (int p = 0; p < 5; ++p)
            piece.correctionPlane[p] = c.correction[p];
        BalanceController* screen = open(piece);
        screen->processResults(false);
        // Asserted and not just expected, because the loop below reads sets by the index of the
        // expected planes and would run past its end if calls were lacking.
        ASSERT_EQ(piece.sets.size(), c.planes.size());
        for (std::size_t k = 0; k < c.planes.size(); ++k) {
            EXPECT_EQ(piece.sets[k].row, 0);
            EXPECT_EQ(piece.sets[k].plane, c.planes[k]);
            EXPECT_EQ(piece.sets[k].amplitude, piece.averaged[k].amplitude);
            EXPECT_EQ(piece.sets[k].angle, piece.averaged[k].phaseDeg);
        }
        EXPECT_EQ(screen->_measureCount, 1);
        // A stored result takes no vector.
        piece.sets.clear();
        screen->processResults(true);
        EXPECT_TRUE(piece.sets.empty());
        // The view is turned back to the root before the screen is deleted, so it does not hold a
        // dead controller when the next case opens its own screen. The workpiece is a local of the
        // loop and outlives the screen.
        _root->_view->setController(_root);
        screen->_parent = nullptr;
        delete screen;
    }
}

// A failed calculation must leave the run count at 0, or the screen would show corrections from a
// run without a valid result. The reply kRunEnded is sent by hand here, in place of pressing the
// popup's button, and has to bring the screen back into view.
TEST_F(BalanceLogicTest, InvalidResultIsNotCountedAndReported) {
    ScriptedPiece piece;
    piece.valid = false;
    BalanceController* screen = open(piece);
    screen->processResults(false);
    EXPECT_EQ(screen->_measureCount, 0);
    auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title, L"Ошибка в расчете дисбалансов!");
    EXPECT_EQ(popup->_cancelId, BalanceController::kRunEnded);
    screen->onCommand(BalanceController::kRunEnded);
    EXPECT_EQ(_view->controller(), screen);
}

struct WindowCase {
    double target, rotor, window;
    bool within;
};

// The distance is taken the short way round and must be strictly less than the window. 358 and 2
// are 356 apart by subtraction but 4 on the circle, so a window of 6 holds them; 10 and 16 are
// exactly 6 apart and fall outside. By the same rule a window of 0 accepts nothing, not even equal
// angles.
TEST(BalanceAngles, InPositionWindowAcrossZero) {
    const WindowCase cases[] = {
        {358, 2, 6, true},   {2, 358, 6, true},   {358, 4, 6, false}, {10, 15, 6, true},
        {10, 16, 6, false},  {0, 359.5, 1, true}, {180, 0, 6, false}, {90, 96.5, 6, false},
        {350, 10, 21, true}, {0, 0, 0, false},
    };
    for (const WindowCase& c : cases)
        EXPECT_EQ(angleWithin(c.target, c.rotor, c.window), c.within)
            << c.target << " " << c.rotor << " " << c.window;
}

TEST(BalanceAngles, AnglesComeOutBelow360) {
    // The case -1e-14 guards the rounding: adding 360 to it gives exactly 360 in double precision,
    // as the spacing of doubles there is about 5.7e-14. A single addition would thus break the
    // upper limit that is checked below, so the result has to come out as 0.
    const double cases[][2] = {{0, 0},      {360, 0},       {720.5, 0.5}, {-90, 270},
                               {-1e-14, 0}, {359.9, 359.9}, {-360, 0}};
    for (const auto& c : cases) {
        const double a = wrapAngle(c[0]);
        EXPECT_NEAR(a, c[1], 1e-9) << c[0];
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 360);
    }
    // NaN fails every comparison and would slip through range checks, so it is pinned to a plain 0
    // separately from the table.
    EXPECT_EQ(wrapAngle(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Bit 0 of the mask stands for plane 1 and bit 1 for plane 2. With a window of 6, rotor angle 2 is
// 4 away from 358 and 355 is 3 away, both giving mask 1; 5 is 7 away and gives 0; 93 is 3 away
// from 90 and gives 2.
TEST_F(BalanceLogicTest, TickMarksThePlanesUnderTheCorrectionPosition) {
    ScriptedPiece piece;
    piece.resultAngle[0] = 358;
    piece.resultAngle[1] = 90;
    BalanceController* screen = open(piece);
    // The state after a run is set directly, with no plane confirmed, so the test depends on the
    // angles alone and not on a measurement.
    screen->_measureCount = 1;
    screen->_donePlanes = 0;
    mainConfig().item(setting::delta).setFloat(6);
    struct Case {
        double rotor;
        unsigned mask;
    };
    for (const Case& c : {Case{2, 1u}, Case{355, 1u}, Case{5, 0u}, Case{93, 2u}, Case{180, 0u}}) {
        _machine->angle = c.rotor;
        screen->onCommand(Controller::kTick);
        EXPECT_EQ(screen->_inPosition, c.mask) << c.rotor;
    }
    // A confirmed plane is no longer in position, nor any during a turn of
    // another plane.
    _machine->angle = 2;
    screen->_donePlanes = 1;
    screen->onCommand(Controller::kTick);
    EXPECT_EQ(screen->_inPosition, 0u);
    screen->_donePlanes = 0;
    // A plane number from 1, unlike the bit mask in _donePlanes. The rotor still stands at 2,
    // inside the window of plane 1, so the mask of 0 comes from the turn and not from the angle.
    screen->_turnPlane = 2;
    screen->onCommand(Controller::kTick);
    EXPECT_EQ(screen->_inPosition, 0u);
}

TEST_F(BalanceLogicTest, ModeButtonIsLockedForFiveSeconds) {
    ScriptedPiece piece;
    BalanceController* screen = open(piece);
    // Zero means that the button is free, so the lowest bit is set to keep the tick non-zero even
    // when the clock reads 0. This moves the start by at most 1 ms, well inside the 100 ms left on
    // either side of the five seconds by the checks at 4900 and 5100 ms.
    screen->_modeLockTick = std::uint32_t(_clock.nowMs()) | 1u;
    _clock.advance(std::chrono::milliseconds(4900));
    screen->onCommand(Controller::kTick);
    EXPECT_NE(screen->_modeLockTick, 0u);
    _clock.advance(std::chrono::milliseconds(200));
    screen->onCommand(Controller::kTick);
    EXPECT_EQ(screen->_modeLockTick, 0u);
}

// Two facts make up an ending: which controller the view shows afterwards, and whether the parent
// received command 0. StaysForParent has the command without the change of controller,
// ClosedQuietly the change without the command.
enum class Ending { Stays, ClosedWithNotice, ClosedQuietly, StaysForParent };

// What the screen is set to before "Завершить" and what must follow. The value measured is given
// both to the workpiece as its runs and to the screen as its count, so the two agree.
struct FinishCase {
    const char* name;
    int measured;
    bool outOfTolerance;
    bool history;
    bool mandrelStep;
    bool refining;
    int counted;    // counter change
    int newSeries;  // new series started
    Ending ending;
};

TEST_F(BalanceLogicTest, RefiningStandsOverTheCoefficientScreenAndKeepsTheSeries) {
    // Opened for a refinement, the screen works on the results the
    // coefficient screen measured: no new series, one measurement counted.
    ScriptedPiece piece;
    // createRefining is called directly and not through open(), so the machine has to be given to
    // the workpiece here.
    piece.machine = _machine;
    piece.runs = 0;
    BalanceController* screen = BalanceController::createRefining(_root, &piece);
    EXPECT_EQ(_view->controller(), screen);
    EXPECT_EQ(screen->_parent, _root);
    EXPECT_TRUE(screen->_refining);
    EXPECT_EQ(screen->_measureCount, 1);
    EXPECT_EQ(piece.newSeriesCalls, 0);
    ui::Canvas canvas(1280, 1024);
    canvas.clear(ui::rgb(255, 255, 255));
    screen->draw(canvas, *_bitmap, _view->elementCount());
    testing_ui::saveScreen(canvas, "balance-refining");
    screen->returnToParent();
    EXPECT_EQ(_view->controller(), _root);

    // A plain balancing screen over a workpiece without runs starts a series.
    ScriptedPiece plain;
    plain.runs = 0;
    BalanceController* balance = open(plain);
    EXPECT_FALSE(balance->_refining);
    EXPECT_EQ(plain.newSeriesCalls, 1);
}

// "Печать" while refining coefficients prints at once, behind the wait
// notice, and tells a print that failed (9909) or waits on a stopped printer.
TEST_F(BalanceLogicTest, PrintWhileRefiningTellsWhatCameOfIt) {
    mainConfig().item(setting::printer).setBool(true);
    // Each case opens a fresh screen on the root and leaves it again at the end, so a notice from
    // one case cannot be taken for that of the next.
    for (const testing_screens::PrintCase& c : testing_screens::kPrintCases) {
        SCOPED_TRACE(c.name);
        ScriptedPiece piece;
        piece.machine = _machine;
        piece.view = _view.get();
        piece.protocolResult = c.result;
        BalanceController* screen = BalanceController::createRefining(_root, &piece);
        const Element* print = nullptr;
        // The owner is compared as well as the caption, as the view's list can also hold elements
        // of other controllers. The pointer found is used up to the tap and not after it, when the
        // list may have been rebuilt.
        for (const Element& e : _view->elements())
            if (e.owner == screen && e.caption == L"Печать") print = &e;
        ASSERT_NE(print, nullptr);
        ASSERT_TRUE(print->enabled);
        testing_ui::tap(*_view, print->x + 5, print->y + 5);
        EXPECT_EQ(piece.prints, 1);
        EXPECT_TRUE(piece.waitShown);
        // The cast gives null when the view shows the balancing screen again, which is the
        // expected outcome of a print without a notice. Where a notice is due, closing it must
        // lead back to that same screen.
        auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
        if (c.notice) {
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->_title, c.notice);
            EXPECT_EQ(notice->_parent, screen);
            notice->returnToParent();
        } else {
            EXPECT_EQ(notice, nullptr);
        }
        EXPECT_EQ(_view->controller(), screen);
        screen->returnToParent();
    }
}

TEST_F(BalanceLogicTest, FinishCountsOnlyABalancedWorkpieceOnce) {
    const FinishCase cases[] = {
        {"balanced", 1, false, false, false, false, 1, 1, Ending::Stays},
        {"out of tolerance", 1, true, false, false, false, 0, 0, Ending::ClosedWithNotice},
        {"nothing measured", 0, false, false, false, false, 0, 0, Ending::ClosedQuietly},
        {"history view", 1, false, true, false, false, 0, 0, Ending::StaysForParent},
        {"mandrel step", 1, false, false, true, false, 0, 0, Ending::Stays},
        {"refining", 1, false, false, false, true, 0, 0, Ending::ClosedQuietly},
    };
    for (const FinishCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* piece = new ScriptedPiece;
        piece->history = c.history;
        piece->runs = c.measured;
        piece->outOfTolerance[1] = c.outOfTolerance;
        // A history workpiece belongs to the screen and is deleted with it, so it gets no owner
        // here; holding it twice would delete it twice. The others belong to the test, which lets
        // their call counts be read after the screen has closed.
        std::unique_ptr<ScriptedPiece> owned(c.history ? nullptr : piece);
        BalanceController* screen = open(*piece);
        // Cleared after opening, so that a command 0 found later can only come from what follows.
        _root->commands.clear();
        screen->_measureCount = c.measured;
        screen->_mandrelStep = c.mandrelStep;
        screen->_refining = c.refining;
        // Works out the balanced state anew from the values just set; "Завершить" acts on that
        // state.
        screen->show();
        const int before = counter();
        // Taken after opening, because a screen over a workpiece without runs already starts a
        // series by itself. In the case "nothing measured" that one would otherwise be counted as
        // an effect of finishing.
        const int series = piece->newSeriesCalls;
        screen->onCommand(BalanceController::kFinish);
        EXPECT_EQ(counter() - before, c.counted);
        // The counter is kept in two stores, and they have to agree in the cases that count
        // nothing as well.
        EXPECT_EQ(volatileConfig().item(setting::itemsCount).getInt(), counter());
        EXPECT_EQ(piece->newSeriesCalls - series, c.newSeries);
        const bool notified = !_root->commands.empty() && _root->commands.back() == 0;
        switch (c.ending) {
            case Ending::Stays:
                EXPECT_EQ(_view->controller(), screen);
                EXPECT_FALSE(notified);
                if (c.mandrelStep) {
                    EXPECT_FALSE(screen->_mandrelStep);
                }
                break;
            case Ending::ClosedWithNotice:
                EXPECT_EQ(_view->controller(), _root);
                EXPECT_TRUE(notified);
                EXPECT_EQ(piece->closeHistoryCalls, 1);
                break;
            case Ending::ClosedQuietly:
                EXPECT_EQ(_view->controller(), _root);
                EXPECT_FALSE(notified);
                break;
            case Ending::StaysForParent:
                EXPECT_EQ(_view->controller(), screen);
                EXPECT_TRUE(notified);
                break;
        }
        // The closed endings have already given the view back to the root; a screen that is still
        // shown has to be removed by the test.
        if (_view->controller() == screen) {
            // The history list would close it now: the workpiece goes only
            // after the machine was told that there is none.
            bool toldFirst = false;
            // Set for the history case alone. The other workpieces are deleted at the end of the
            // loop body, after toldFirst has gone out of scope, and their destructor must not
            // write to it.
            piece->machineToldFirst = c.history ? &toldFirst : nullptr;
            _view->setController(_root);
            screen->_parent = nullptr;
            delete screen;
            if (c.history) {
                EXPECT_TRUE(toldFirst);
            }
        }
    }
}

TEST_F(BalanceLogicTest, NewBalancingAfterPrintCountsOnceAndStartsANewSeries) {
    ScriptedPiece piece;
    piece.runs = 2;
    BalanceController* screen = open(piece);
    // Both the count and show() are needed: the balanced state follows from a measured workpiece
    // whose planes are all in tolerance, which is how the scripted one starts out.
    screen->_measureCount = 2;
    screen->show();
    ASSERT_TRUE(screen->_balanced);
    // The end of printing only asks; counting waits for the answer. The answer is then sent as a
    // command, and the popup's ids are checked to be the ones that lead there.
    screen->onCommand(BalanceController::kPrintDone);
    auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title, L"Начать новую балансировку?");
    EXPECT_EQ(popup->_okId, BalanceController::kNewBalancing);
    EXPECT_EQ(popup->_cancelId, BalanceController::kRunEnded);
    const int before = counter();
    const int series = piece.newSeriesCalls;
    screen->onCommand(BalanceController::kNewBalancing);
    EXPECT_EQ(counter(), before + 1);
    EXPECT_EQ(piece.newSeriesCalls, series + 1);
    // At least once, as the order to close the history may come from more than one step on the way
    // to the new series.
    EXPECT_GE(piece.closeHistoryCalls, 1);
    EXPECT_EQ(screen->_measureCount, 0);
    EXPECT_EQ(_view->controller(), screen);
    // "Завершить" afterwards finds nothing measured: no second count.
    screen->onCommand(BalanceController::kFinish);
    EXPECT_EQ(counter(), before + 1);
}

// "Завершить" turns into "Отмена" at the same place: the second tap of a
// double tap counts nothing more and never leaves the screen; a tap after a
// look at the screen does.
TEST_F(BalanceLogicTest, ADoubleTapOnFinishCountsOnceAndStays) {
    ScriptedPiece piece;
    piece.runs = 2;
    BalanceController* screen = open(piece);
    _view->setController(screen);
    screen->_measureCount = 2;
    screen->show();
    ASSERT_TRUE(screen->_balanced);
    const Element* finish = nullptr;
    for (const Element& e : _view->elements())
        if (e.owner == screen && e.caption == L"Завершить") finish = &e;
    ASSERT_NE(finish, nullptr);
    // The centre is worked out before the first tap and kept as numbers, since the tap changes the
    // buttons and the element pointer may no longer be valid.
    const int x = finish->x + finish->width / 2, y = finish->y + finish->height / 2;
    const int before = counter();
    // The clock is not advanced between the two taps, so the second one meets "Отмена" before the
    // operator could have read it.
    for (int tap = 0; tap < 2; ++tap) {
        _view->onMouseButton(x, y, false);
        _view->onMouseButton(x, y, true);
    }
    EXPECT_EQ(counter(), before + 1);
    EXPECT_EQ(_view->controller(), screen);
    testing_ui::tap(*_view, x, y);  // "Отмена", seen
    EXPECT_EQ(_view->controller(), _root);
}

TEST_F(BalanceLogicTest, SummingOkKeepsTheScreen) {
    ScriptedPiece piece;
    BalanceController* screen = open(piece);
    screen->_measureCount = 1;
    screen->toggleSumming();
    auto* popup = dynamic_cast<PopupMListController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    // If OK replied with the id of "Завершить", confirming the list would end the balancing.
    EXPECT_NE(popup->_okId, BalanceController::kFinish);
    ASSERT_TRUE(popup->_onOk);
    // Copied before the call, because running it takes the popup off the view and the function
    // would be destroyed while it is still executing.
    const auto ok = popup->_onOk;
    ok();
    EXPECT_EQ(_view->controller(), screen);
    EXPECT_TRUE(mainConfig().item(setting::summingOn).getBool());
}

TEST_F(BalanceLogicTest, TurningAndMillingAreRefusedWithTheWrongCutters) {
    ScriptedPiece piece;
    int opened = 0;
    // Replaces the process screen by a counter, so no process runs and the screen stays in the
    // state it had when it asked for one.
    screenOpeners().machineController = [&](Controller*, int, const wchar_t*, int, int,
                                            WorkpieceBase*, int, int) { ++opened; };
    BalanceController* screen = open(piece);
    screen->_measureCount = 1;
    struct Case {
        const char* name;
        bool cutter1, cutter2;
        bool milling;
        const wchar_t* notice;  // null: the process starts
    };
    const Case cases[] = {
        {"turn, cutters off", false, false, false, nullptr},
        {"turn, cutter 1 on", true, false, false, L"Фрезы должны быть выключены!"},
        {"turn, cutter 2 on", false, true, false, L"Фрезы должны быть выключены!"},
        {"milling, cutter off", false, false, true, L"Фреза должна быть включена!"},
        {"milling, cutter on", true, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cutters are set anew in each case, as the settings are global and keep the value of
        // the case before.
        mainConfig().item(setting::cutterOn).setBool(c.cutter1, 0);
        mainConfig().item(setting::cutterOn).setBool(c.cutter2, 1);
        opened = 0;
        _machine->targets.clear();
        if (c.milling)
            screen->startMilling(0);
        else
            screen->turnToAngle(0);
        // A refusal must come before anything is handed to the machine: no process, no turn target
        // and no plane marked as turning. A start leaves exactly one of each, with plane index 0
        // showing up as plane number 1, and _sweeping tells milling from a plain turn.
        if (c.notice) {
            auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(popup->_title, c.notice);
            EXPECT_EQ(popup->_cancelId, Controller::kBack);
            EXPECT_EQ(opened, 0);
            EXPECT_TRUE(_machine->targets.empty());
            EXPECT_EQ(screen->_turnPlane, 0);
        } else {
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(_machine->targets.size(), 1u);
            EXPECT_EQ(screen->_turnPlane, 1);
            EXPECT_EQ(screen->_sweeping, c.milling);
        }
        // The process screen or the notice ends with id 7 here.
        screen->onCommand(BalanceController::kRunEnded);
        EXPECT_EQ(screen->_turnPlane, 0);
        EXPECT_EQ(_view->controller(), screen);
    }
}

TEST_F(BalanceLogicTest, IsoTestMassesStayWithinTheirLimits) {
    ScriptedPiece piece;
    piece.testScheme = true;
    piece.tolerance = 20;  // Umar, g mm
    piece.radius = 50;     // mm
    BalanceController* screen = open(piece);
    // 7.5 x Umar / r at the start.
    EXPECT_DOUBLE_EQ(screen->_isoMass1, 3.0);
    struct Case {
        double typed, stored;
    };
    // A value outside the limits is moved to the nearer one and not refused: 0 and 1.9 become 2,
    // 40 and 4.1 become 4, while 3 is kept.
    for (const Case& c :
         {Case{0, 2.0}, Case{40, 4.0}, Case{3, 3}, Case{1.9, 2.0}, Case{4.1, 4.0}}) {
        screen->setIsoMass(1, c.typed);
        EXPECT_DOUBLE_EQ(screen->_isoMass2, c.stored) << c.typed;
    }
    // Without a radius nothing is divided by it.
    piece.radius = 0;
    // 5 lies above the earlier limit of 4 and is still kept, as there are no limits to compute
    // when the radius is 0. Index 0 belongs to _isoMass1 and index 1 to _isoMass2.
    screen->setIsoMass(0, 5);
    EXPECT_DOUBLE_EQ(screen->_isoMass1, 5);
}

TEST_F(BalanceLogicTest, ConfirmingAPlane) {
    ScriptedPiece piece;
    piece.constrSteps[1] = 2;
    BalanceController* screen = open(piece);
    screen->_measureCount = 1;
    // A constructive plane steps through its positions before it counts.
    screen->_donePlanes = 0;
    // The two steps of this plane go from 2 to 1 to 0 without setting its bit; the third call
    // finds none left and confirms it.
    screen->confirmPlane(1);
    screen->confirmPlane(1);
    EXPECT_EQ(screen->_donePlanes & 2u, 0u);
    screen->confirmPlane(1);
    EXPECT_EQ(screen->_donePlanes & 2u, 2u);
    // In the angle setting without a typed angle the rotor angle is taken.
    screen->_anglePlane = 1;
    // _anglePlane holds the plane number 1 while confirmPlane takes the index 0, and both mean the
    // same plane. The dial of the view supplies the rotor angle.
    screen->_angleEntered = false;
    _view->_dialValue = 123.5;
    screen->confirmPlane(0);
    EXPECT_DOUBLE_EQ(piece.trialAngle[0], 123.5);
    EXPECT_TRUE(screen->_anglesSet & 1u);
    // A typed angle is kept, folded below 360.
    screen->_anglePlane = 1;
    screen->enterAngle(360);
    EXPECT_DOUBLE_EQ(piece.trialAngle[0], 0);
    EXPECT_TRUE(screen->_angleEntered);
    // A dial value unlike the typed angle, so that the check would fail if confirming took the
    // rotor angle again.
    _view->_dialValue = 200;
    screen->confirmPlane(0);
    EXPECT_DOUBLE_EQ(piece.trialAngle[0], 0);
}

// Without stored mandrel values there is nothing to switch on, so the press must leave the setting
// as it was and offer the extra run that yields them.
TEST_F(BalanceLogicTest, MandrelButtonWithoutValuesExplainsTheStep) {
    ScriptedPiece piece;
    piece.noMandrel = true;
    BalanceController* screen = open(piece);
    screen->_measureCount = 1;
    const bool before = mainConfig().item(setting::mandrelCompensation).getBool();
    screen->compensateMandrel(0, false);
    auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_yesText, L"Готово");
    EXPECT_EQ(mainConfig().item(setting::mandrelCompensation).getBool(), before);
    // Copied first for the same reason as in the summing test: the popup that holds the function
    // goes away during the call.
    const auto ok = popup->_onOk;
    ok();
    EXPECT_TRUE(screen->_mandrelStep);
    EXPECT_EQ(_view->controller(), screen);
    EXPECT_EQ(screen->instruction(),
              L"Переверните изделие на 180° относительно оправок и запустите вращение:");
    // "Отмена" in the mandrel step only ends the step.
    screen->onCommand(BalanceController::kFinish);
    EXPECT_FALSE(screen->_mandrelStep);
    EXPECT_EQ(_view->controller(), screen);
    // With mandrel values a short press toggles.
    piece.noMandrel = false;
    mainConfig().item(setting::mandrelCompensation).setBool(false);
    screen->compensateMandrel(0, false);
    EXPECT_TRUE(mainConfig().item(setting::mandrelCompensation).getBool());
    EXPECT_EQ(_view->controller(), screen);
}

// Copies the captions of one controller in element order, so the list stays valid when the view is
// laid out again.
std::vector<std::wstring> captions(View& view, const Controller* owner) {
    std::vector<std::wstring> out;
    for (const Element& e : view.elements())
        if (e.owner == owner) out.push_back(e.caption);
    return out;
}

// Compares the text and not the pointers, since std::wstring is on one side of the comparison.
bool has(const std::vector<std::wstring>& list, const wchar_t* caption) {
    return std::find(list.begin(), list.end(), caption) != list.end();
}

TEST_F(BalanceLogicTest, LayoutByState) {
    struct Case {
        const char* name;
        int measured;
        bool history;
        bool outOfTolerance;
        std::vector<const wchar_t*> present, absent;
        const wchar_t* instruction;
    };
    const Case cases[] = {
        {"idle",
         0,
         false,
         false,
         {L"Номер/Заказчик", L"Параметры", L"Тест", L"Пуск", L"Отмена"},
         {L"Печать", L"Снимок!", L"Точно", L"X", L"Выход", L"Завершить", L"Готово"},
         L"Убедитесь в безопасности и запустите вращение изделия:"},
        {"measured",
         1,
         false,
         true,
         {L"Печать", L"Снимок!", L"Точно", L"Дисбалансы", L"X", L"Готово", L"Выход"},
         {L"Номер/Заказчик", L"Завершить"},
         L"Скорректируйте дисбалансы на изделии:"},
        {"balanced",
         1,
         false,
         false,
         {L"Завершить", L"Пуск"},
         {L"Выход", L"Готово"},
         L"Изделие сбалансировано!"},
        {"history",
         1,
         true,
         false,
         {L"Точно", L"Выход"},
         {L"Печать", L"Снимок!", L"X", L"Завершить", L"Пуск", L"Параметры"},
         L"Изделие сбалансировано!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* piece = new ScriptedPiece;
        piece->history = c.history;
        piece->runs = c.measured;
        piece->outOfTolerance[1] = c.outOfTolerance;
        std::unique_ptr<ScriptedPiece> owned(c.history ? nullptr : piece);
        // Opening lays the screen out for an unmeasured workpiece; the count is set afterwards,
        // and show() then builds the layout that is checked.
        BalanceController* screen = open(*piece);
        screen->_measureCount = c.measured;
        screen->show();
        const auto shown = captions(*_view, screen);
        for (const wchar_t* caption : c.present)
            EXPECT_TRUE(has(shown, caption)) << std::string(c.name);
        for (const wchar_t* caption : c.absent)
            EXPECT_FALSE(has(shown, caption)) << std::string(c.name);
        EXPECT_EQ(screen->instruction(), c.instruction);
        // The picture is saved for looking at and is not compared; this also runs the drawing code
        // once in each state.
        ui::Canvas canvas(1280, 1024);
        canvas.clear(ui::rgb(255, 255, 255));
        screen->draw(canvas, *_bitmap, _view->elementCount());
        testing_ui::saveScreen(canvas, std::string("balance-layout-") + c.name);
        _view->setController(_root);
        screen->_parent = nullptr;
        delete screen;
    }
}

// In the machine test the instruction follows the count of test runs, not the tolerance. A count
// of 3 appears in the text as №3, -1 stands for an accuracy not reached, and at 6 the turn step
// chooses between two texts.
TEST_F(BalanceLogicTest, MachineTestInstructionsByStep) {
    ScriptedPiece piece;
    piece.testScheme = true;
    piece.runs = 4;
    BalanceController* screen = open(piece);
    screen->_measureCount = 1;
    struct Case {
        int testRuns, isoTurn;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 0, L"Установите корректирующие массы в торцевых плоскостях ротора:"},
        {1, 0, L"Установите массы в плоскостях около контрольных плоскостей:"},
        {3, 0, L"Корректировка №3 дисбаланса контрольного ротора"},
        {6, 0, L"Выполните поворот системы координат:"},
        {6, 2, L"Выполните поворот системы координат на 90°:"},
        {12, 0, L"Перенесите контрольный груз в третьей плоскости:"},
        {31, 0, L"Установите стационарные и перемещаемые контрольные грузы:"},
        {30, 0, L"Снимите все контрольные грузы и добейтесть D < 5 × Umar:"},
        {-1, 0, L"Не достигнута необходимая точность!"},
        {40, 0, L"Испытания контрольного ротора завершены:"},
    };
    for (const Case& c : cases) {
        // No show() is needed between the cases, as instruction() works out its text from the
        // current values at each call.
        piece.testRuns = c.testRuns;
        screen->_isoTurn = c.isoTurn;
        EXPECT_EQ(screen->instruction(), c.text) << c.testRuns;
    }
    // The test rotor is never "balanced": the exit stays "Выход".
    piece.testRuns = 5;
    // The scripted planes are all in tolerance here, which would make an ordinary workpiece
    // balanced; the test scheme alone has to prevent it.
    screen->show();
    EXPECT_FALSE(screen->_balanced);
    const auto shown = captions(*_view, screen);
    EXPECT_TRUE(has(shown, L"Выход"));
    EXPECT_TRUE(has(shown, L"Таблица"));
    EXPECT_FALSE(has(shown, L"Влияние оправки"));
}

}  // namespace
