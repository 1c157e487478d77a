// The process status screen as the starting screens meet it: against a
// scripted machine (refused start, how each result ends, the stop button,
// the ok id only with new data, the parent's own stop button) and against
// the demo machine (a measuring run from the start to the ok id).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "machine/MachineFixture.h"
#include "resources/Sprites.h"
#include "screens/CalibrationController.h"
#include "screens/CertTables.h"
#include "screens/MachineController.h"
#include "screens/PieceController.h"
#include "screens/ScreenOpeners.h"
#include "service/ScreenHooks.h"
#include "service/SettingsListController.h"
#include "ui/FakeMachine.h"
#include "ui/LayoutCheck.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "ui/ViewHooks.h"

namespace {

// The replies a starting screen can get. The process screen receives both ids through
// startProcess, and StartingScreen counts them, so a test tells success from failure, and one
// reply from two, by which id arrived and how often.
constexpr int kOkId = 51;
constexpr int kFailId = 52;
// The id of the stop button that the starting screen itself owns. When it is passed to
// startProcess as the stop id, the process screen adds no elements of its own and uses that button
// instead.
constexpr int kParentStop = 77;
constexpr int kTick = Controller::kTick;
constexpr int kMachineSession = Controller::kMachineSession;
constexpr int kMachineEnded = Controller::kMachineEnded;

// A machine whose answers the test scripts.
class ScriptedMachine : public testing_ui::FakeMachine {
public:
    // What start returns. A refused start is still noted in started, so false changes the answer
    // but not the record of calls.
    bool startAnswer = true;
    std::vector<int> started;
    // Answers of cancel in turn; the last one repeats.
    std::vector<bool> cancelAnswers{true};
    // Counts the calls of cancel and is also the index into cancelAnswers. A test that replaces
    // the answers in the middle of a run therefore gets the entry at the current count, not
    // necessarily the first one.
    int cancels = 0;
    int phase = kPhaseMeasuring;
    int result = kResultDone;
    std::wstring errorText = L"Ошибка!\nНеисправность привода! (9950)";
    int errorCode = 9950;
    // A borrowed pointer: setPiece stores it and nothing here deletes it. It may be null, which
    // fillRevPoints checks before touching the extraction.
    WorkpieceBase* piece = nullptr;
    // The recorded block fillRevPoints hands out: `points` samples per
    // channel of a tone with `cycles` periods; 0 points: none.
    int points = 0;
    // Whole periods in one block. With the value 10 and 1000 points a period is 100 samples long,
    // which matches the frequency of 10 that the tare tests enter on the screen.
    double cycles = 10;
    double amplitude = 500;
    int channels = 3;

    // Hands out one synthetic block and returns its length per channel, or 0 without touching the
    // output when no block is scripted. A workpiece that was handed over has its extraction begun
    // anew and its channels reset on each block, before the samples are written.
    int fillRevPoints(std::vector<std::vector<float>>& out, unsigned) override {
        if (points == 0) return 0;
        if (piece) {
            piece->initExtraction();
            for (int c = 0; c < channels; ++c)
                piece->resetChannel(c, 1000, c);
        }
        // The resize keeps samples already held by existing channels, and the loop below appends.
        // A channel is exactly `points` long only if the caller passes it in empty.
        out.resize(std::size_t(channels));
        // Each channel gets the same cosine. With amplitude 500, 10 cycles and 1000 points, sample
        // 0 is 500, sample 50 is half a period later at -500, and sample 100 is 500 again.
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < points; ++k)
                out[std::size_t(c)].push_back(
                    float(amplitude * std::cos(2 * M_PI * cycles * k / points)));
        return points;
    }

    bool start(int process) override {
        started.push_back(process);
        return startAnswer;
    }
    bool cancel() override {
        // The index is capped at the last entry, which is what repeats it. With {false, false,
        // true} the calls 0, 1 and 2 give false, false and true, and call 3 gives true again. The
        // list must hold at least one answer, because the cap is its size minus one.
        const std::size_t i =
            std::min<std::size_t>(std::size_t(cancels++), cancelAnswers.size() - 1);
        return cancelAnswers[i];
    }
    int getPhase() override { return phase; }
    int getResult() override { return result; }
    std::wstring getErrorText(int* code) override {
        // The code is optional: callers that want the text alone may pass null.
        if (code) *code = errorCode;
        return errorText;
    }
    // The record copyRevRecord hands out: `recordPoints` points of
    // `recordChannels` channels of constant samples; 0 points: none.
    unsigned recordPoints = 0;
    unsigned recordChannels = 2;
    // Builds a fresh record that the caller owns. Without a scripted record it returns null and
    // leaves both output values as they were, so they may be read only after a non-null answer.
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind) override {
        if (recordPoints == 0) return nullptr;
        *points = recordPoints;
        *kind = 1;
        // Every point takes one integer more than there are channels. 64 points of 2 channels make
        // 64 * 3 = 192 integers, and a buffer sized by the channels alone would be too short for a
        // reader that steps by that width.
        const std::size_t size = std::size_t(recordPoints) * (recordChannels + 1);
        auto record = std::make_unique<int[]>(size);
        for (std::size_t i = 0; i < size; ++i)
            record[i] = 100;
        return record;
    }
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind,
                                         unsigned* width) override {
        // The width is written before the record is asked for, so it is set even when the answer
        // is null. It counts the channels without the extra integer per point.
        if (width) *width = recordChannels;
        return copyRevRecord(points, kind);
    }
    void setPiece(WorkpieceBase* p) override { piece = p; }
    WorkpieceBase* getPiece() override { return piece; }
};

// The starting screen: records every command; the ok and fail ids close what
// lies above it, as the real starting screens do.
class StartingScreen : public Controller {
public:
    // Every command in the order of arrival, including the ticks and machine notices that the
    // process screen passes down. Tests that compare the whole list therefore also check that
    // nothing unexpected came between.
    std::vector<int> commands;
    bool withStopButton = false;

    // Can be called again at any time: its own elements are removed first, so a second call does
    // not leave two stop buttons. The button covers x 40 to 240 and y 900 to 960, which is where
    // the click at (100, 930) lands.
    void show() override {
        _view->removeElements(*this);
        if (withStopButton)
            _view->addCommandElement(40, 900, 200, 60, kParentStop, L"Стоп", 0, 0, nullptr, true);
    }
    void onCommand(int id) override {
        // Recorded before anything is closed, so the list is complete by the time the screens
        // above go away.
        commands.push_back(id);
        if (id == kOkId || id == kFailId) closeAbove();
    }
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        canvas.fillRect(ui::Rect{0, 0, 1280, 1024}, ui::rgb(230, 230, 230));
        _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    }
    int count(int id) const { return int(std::count(commands.begin(), commands.end(), id)); }

private:
    // Does nothing when this screen is already the current one, as after a refused start whose
    // popup is gone. Otherwise the base class closes the screens above, and show() then puts this
    // screen's own elements back. The qualified call is needed, since the plain name would call
    // this method again.
    void closeAbove() {
        if (_view->controller() == this) return;
        Controller::closeAbove();
        show();
    }
};

// What a View fixture needs beside the machine: the window, the bitmap, the
// starting screen as root and the snapshots asked for.
struct ScreenRig {
    // The host and the bitmap are declared before the View, which gets plain pointers to both.
    // Members are destroyed in reverse order, so both outlive it.
    testing_ui::TestWindowHost host;
    std::unique_ptr<ui::Image> bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
    std::unique_ptr<View> view;
    // Set by the root hook when the View asks for its root controller, so it is null until init
    // has run. The rig hands the object to the View and does not delete it.
    StartingScreen* parent = nullptr;
    std::vector<int> snapshots;
    // Keeps the last rendered picture alive, because render returns a reference to it.
    std::unique_ptr<ui::Canvas> canvas;

    // Both hooks must be in place before the View is initialised: the root hook is what creates
    // the starting screen and fills in `parent`, on which the tests start their processes.
    void init(platform::Clock* clock, std::unique_ptr<MachineBase> machine) {
        viewHooks().makeRootController = [this](View& v, const wchar_t* title) {
            parent = new StartingScreen;
            parent->_view = &v;
            parent->_title = title;
            return parent;
        };
        // Notes the code instead of writing a picture and reports success, so a test can check
        // which snapshots were asked for and in what order.
        viewHooks().writeSnapshot = [this](View&, int code, std::wstring_view) {
            snapshots.push_back(code);
            return true;
        };
        view = std::make_unique<View>(clock);
        view->init(&host, bitmap.get(), nullptr, std::move(machine));
    }
    ~ScreenRig() {
        // The View goes first, while the hooks it may call still exist. Then the hooks are
        // emptied, because they are shared between tests and their lambdas hold a pointer to this
        // rig, which is about to disappear.
        view.reset();
        viewHooks() = ViewHooks{};
    }
    // Draws the current screens, runs the layout check under the given name and saves the picture
    // under the same name. The returned reference is valid until the next render, which replaces
    // the canvas.
    ui::Canvas& render(const std::string& name) {
        canvas = testing_ui::renderChecked(*view, *bitmap, name);
        testing_ui::saveScreen(*canvas, name);
        return *canvas;
    }
    // Runs the OK of the confirmation popup that is current.
    void confirm() {
        auto* popup = dynamic_cast<PopupConfirmController*>(view->controller());
        ASSERT_NE(popup, nullptr);
        // The handler is copied before it is called. It may close the popup, and with it destroy
        // the function object that is being executed.
        const std::function<void()> ok = popup->_onOk;
        ASSERT_TRUE(ok);
        ok();
    }
    void click(int x, int y) { testing_ui::tap(*view, x, y); }
    void tick() { view->onTimer(); }
};

// The scripted setup: a View over a ScriptedMachine, with the starting screen as root and a
// workpiece that has no new data until a test reports some. Time comes from a virtual clock, and
// nothing moves unless a test ticks, clicks or notifies.
class MachineControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        auto machine = std::make_unique<ScriptedMachine>();
        // The plain pointer is taken before the machine is moved into the View. It stays usable
        // for scripting as long as the View lives.
        _machine = machine.get();
        _rig.init(&_clock, std::move(machine));
        _piece = createPiece();
    }
    // Starts a process over the starting screen and returns its screen, or null when the machine
    // refuses. A stop id of 0 gives the process screen buttons of its own; a non-zero one names a
    // button of the parent.
    MachineController* start(int process = kProcessMeasure, WorkpieceBase* piece = nullptr,
                             int stopId = 0) {
        return MachineController::startProcess(process, _rig.parent, L"Измерение", kOkId, kFailId,
                                               piece, stopId, 0);
    }
    // The workpiece reports new data.
    void newData() { _piece->addSnapshot(0, true); }

    // Declared before the rig so that it outlives the View, which keeps using a pointer to it.
    platform::VirtualClock _clock;
    ScreenRig _rig;
    ScriptedMachine* _machine = nullptr;
    std::unique_ptr<WorkpieceBase> _piece;
};

TEST_F(MachineControllerTest, RefusedStartShowsTheMachineMessageAndFailsAfterTheSnapshot) {
    _machine->startAnswer = false;
    _machine->errorText = L"Ошибка!\nЗаданная частота выше предельной! (9913)";
    _machine->errorCode = 9913;
    // No process screen exists after a refusal. The message therefore hangs directly on the
    // starting screen, which is why the popup's parent is checked below.
    EXPECT_EQ(start(), nullptr);
    auto* popup = dynamic_cast<PopupConfirmController*>(_rig.view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title, _machine->errorText);
    EXPECT_EQ(popup->_parent, _rig.parent);
    _rig.render("process-refused");
    // The starting screen must hear nothing while the message is open. The fail id belongs to the
    // OK, after the snapshot.
    EXPECT_TRUE(_rig.parent->commands.empty());
    _rig.confirm();
    // The snapshot code is the error code plus 2: 9913 gives 9915. The tests of run errors below
    // rely on the same offset.
    EXPECT_EQ(_rig.snapshots, std::vector<int>{9915});
    EXPECT_EQ(_rig.parent->commands, std::vector<int>{kFailId});
    EXPECT_EQ(_rig.view->controller(), _rig.parent);
}

// Each result of the machine: its text, its code, and the snapshot that the
// OK takes before the fail id.
TEST_F(MachineControllerTest, EachResultEndsWithItsTextAndCode) {
    struct Case {
        int result;
        std::wstring text;
        int code;
    };
    const std::wstring machineText = L"Ошибка!\nНеисправность привода! (9950)";
    // The drive fault takes its text and code from the machine, while the other results have fixed
    // ones. The value 17 has no entry of its own and ends like a missing mark signal, so an
    // unknown result is still reported as an error.
    const Case cases[] = {
        {kResultNoMark, L"Ошибка!\nОтcутствует сигнал от отметчика оборотов! (9901)\n", 9901},
        {kResultVibrationTooHigh, L"Ошибка!\nПревышение уровня вибрации! (9902)\n", 9902},
        {kResultTooManyAdjustments,
         L"Ошибка!\nНевозможно выйти на заданную частоту вращения! (9903)\n", 9903},
        {kResultFault, machineText, 9950},
        {17, L"Ошибка!\nОтcутствует сигнал от отметчика оборотов! (9901)\n", 9901},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        _rig.parent->commands.clear();
        _rig.snapshots.clear();
        _machine->result = c.result;
        // Asked without a screen, straight from the machine's current result. The popup checked
        // further down must show the same text.
        const MachineController::MachineError error = MachineController::machineError(*_machine);
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(error.code, c.code);

        newData();  // an error fails whatever was measured
        ASSERT_NE(start(kProcessMeasure, _piece.get()), nullptr);
        // A notice that carries the number of the running process reports its end. Other notices,
        // such as 0 in the test of the parent's stop button, leave the process running.
        _rig.view->onMachineNotify(kProcessMeasure, 0);
        auto* popup = dynamic_cast<PopupConfirmController*>(_rig.view->controller());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->_title, c.text);
        EXPECT_EQ(popup->_parent, _rig.parent);
        if (c.result == kResultNoMark) _rig.render("process-error-9901");
        // Machine commands passed to the parent; nothing else yet.
        EXPECT_EQ(_rig.parent->commands, std::vector<int>{kMachineEnded});
        _rig.view->onMachineNotify(kProcessMeasure, 0);  // a late second end changes nothing
        _rig.confirm();
        // One snapshot in spite of the two end notices, and its code is again shifted by 2: an
        // error 9901 is filed as 9903.
        EXPECT_EQ(_rig.snapshots, std::vector<int>{c.code + 2});
        EXPECT_EQ(_rig.parent->count(kFailId), 1);
        EXPECT_EQ(_rig.parent->count(kOkId), 0);
        EXPECT_EQ(_rig.view->controller(), _rig.parent);
    }
    // A finished run is told from a failed one by the empty text.
    _machine->result = kResultDone;
    EXPECT_TRUE(MachineController::machineError(*_machine).text.empty());
}

TEST_F(MachineControllerTest, AFailureSeenWhileTheRunEndsIsOnePopup) {
    // The failure shows while the rotor brakes; the operator confirms it
    // before the end or not: either way one OK to press, one snapshot, one
    // fail id.
    for (const bool confirmedFirst : {true, false}) {
        SCOPED_TRACE(confirmedFirst);
        _rig.parent->commands.clear();
        _rig.snapshots.clear();
        // With fresh data present the run would otherwise end with the ok id, so the fail id below
        // can come from the fault alone.
        newData();
        // The machine already reports the fault but is still braking. The popup must therefore
        // come from the tick, before any end notice.
        _machine->phase = kPhaseBraking;
        _machine->result = kResultFault;
        ASSERT_NE(start(kProcessMeasure, _piece.get()), nullptr);
        _rig.tick();
        auto* popup = dynamic_cast<PopupConfirmController*>(_rig.view->controller());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->_title, _machine->errorText);
        if (confirmedFirst) {
            // The button is looked up by owner as well as caption, and then really clicked at its
            // centre. confirm() only calls the handler, whereas this path also has to close the
            // popup through the View.
            const auto ok = std::find_if(
                _rig.view->elements().begin(), _rig.view->elements().end(),
                [&](const Element& e) { return e.owner == popup && e.caption == L"OK"; });
            ASSERT_NE(ok, _rig.view->elements().end());
            _rig.click(ok->x + ok->width / 2, ok->y + ok->height / 2);
            EXPECT_EQ(dynamic_cast<PopupConfirmController*>(_rig.view->controller()), nullptr);
            _rig.tick();  // still braking: not shown again
            EXPECT_EQ(dynamic_cast<PopupConfirmController*>(_rig.view->controller()), nullptr);
        }
        // The phase changes before the notice, so the screen finds an idle machine when it handles
        // the end. If the popup was confirmed earlier, this notice alone must bring the fail id,
        // without asking the operator again.
        _machine->phase = kPhaseIdle;
        _rig.view->onMachineNotify(kProcessMeasure, 0);
        if (!confirmedFirst) {
            // The popup still open carries the end.
            popup = dynamic_cast<PopupConfirmController*>(_rig.view->controller());
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(popup->_title, _machine->errorText);
            _rig.confirm();
        }
        EXPECT_EQ(_rig.view->controller(), _rig.parent) << "a second popup";
        EXPECT_EQ(_rig.snapshots, std::vector<int>{9950 + 2});
        EXPECT_EQ(_rig.parent->count(kFailId), 1);
    }
    _machine->result = kResultDone;
}

TEST_F(MachineControllerTest, OkOnlyWithNewData) {
    struct Case {
        bool piece;
        bool fresh;
        int expected;
    };
    for (const Case& c :
         {Case{true, true, kOkId}, Case{true, false, kFailId}, Case{false, false, kFailId}}) {
        SCOPED_TRACE(c.expected);
        _rig.parent->commands.clear();
        // Clears what the previous pass left behind. Without it the second case would still see
        // the data reported in the first and would end with the ok id.
        _piece->initExtraction();  // no new data
        if (c.fresh) newData();
        ASSERT_NE(start(kProcessMeasure, c.piece ? _piece.get() : nullptr), nullptr);
        _rig.view->onMachineNotify(kProcessMeasure, 0);
        // The order counts: the machine's end reaches the parent first and the reply follows it.
        // No ticks appear in the list because the test never ticks.
        EXPECT_EQ(_rig.parent->commands, (std::vector<int>{kMachineEnded, c.expected}));
        EXPECT_EQ(_rig.view->controller(), _rig.parent);
    }
}

TEST_F(MachineControllerTest, StopPressedTwiceGivesOneResult) {
    // The click takes the first answer, the first tick the second and the second tick the third.
    // The stop thus needs two ticks to complete.
    _machine->cancelAnswers = {false, false, true};  // idle at the second tick
    newData();
    MachineController* screen = start(kProcessMeasure, _piece.get());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(_machine->started, std::vector<int>{kProcessMeasure});
    _rig.render("process-measuring");
    const int x = _rig.view->logicalWidth() / 2;
    _rig.click(x, 970);  // "СТОП": the cancel is asked
    auto stop = std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                             [](const Element& e) { return e.id == MachineController::kStop; });
    ASSERT_NE(stop, _rig.view->elements().end());
    EXPECT_FALSE(stop->enabled);
    _rig.render("process-stopping");
    _rig.click(x, 970);                           // disabled: nothing
    // The command is sent past the disabled button. If it asked the machine again, it would use up
    // the second answer, the first tick would already get true, and the check after that tick
    // would find a reply.
    screen->onCommand(MachineController::kStop);  // and even when it arrives
    EXPECT_TRUE(_rig.parent->commands.empty());
    _rig.tick();  // still stopping
    EXPECT_TRUE(_rig.parent->commands.empty());
    _rig.tick();  // the machine is idle now
    // The stop still ends with the ok id, because the workpiece had new data when it was pressed.
    // Stopping by itself is not a failure.
    EXPECT_EQ(_rig.parent->count(kOkId), 1);
    EXPECT_EQ(_rig.parent->count(kFailId), 0);
    EXPECT_EQ(_rig.view->controller(), _rig.parent);
    _rig.tick();
    // The process has already been answered, so neither a further tick nor the end notice may send
    // a second reply to a parent that has moved on.
    _rig.view->onMachineNotify(kProcessMeasure, 0);  // the machine's own end afterwards
    EXPECT_EQ(_rig.parent->count(kOkId) + _rig.parent->count(kFailId), 1);
}

TEST_F(MachineControllerTest, OperatorStartPhaseOffersStopAndStart) {
    _machine->phase = kPhaseOperatorStart;
    ASSERT_NE(start(kProcessMeasure, _piece.get()), nullptr);
    // The phase is picked up on the tick, which lays out the buttons for it. The two then stand on
    // either side of the centre instead of a single stop button in the middle.
    _rig.tick();
    const int x = _rig.view->logicalWidth() / 2;
    int stops = 0, starts = 0;
    for (const Element& e : _rig.view->elements()) {
        if (e.id == MachineController::kStop) {
            ++stops;
            EXPECT_EQ(e.x, x - 250);
        }
        if (e.caption == L"НАЧАТЬ") {
            ++starts;
            EXPECT_EQ(e.x, x + 50);
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    _rig.render("process-operator-start");
    EXPECT_EQ(MachineController::phaseText(kPhaseOperatorStart, true),
              L"Нажмите НАЧАТЬ для начала измерения!");
    // Phase 0 reads differently depending on the second argument: false gives the initialisation
    // notice, true gives an empty text.
    EXPECT_EQ(MachineController::phaseText(0, false), L"Внимание, идет инициализация!");
    EXPECT_EQ(MachineController::phaseText(0, true), L"");
}

TEST_F(MachineControllerTest, ParentStopButtonStopsTheProcessWithoutElementsOfItsOwn) {
    _rig.parent->withStopButton = true;
    _rig.parent->show();
    const int before = _rig.view->elementCount();
    _machine->cancelAnswers = {false, true};
    MachineController* screen = start(kProcessMeasure, _piece.get(), kParentStop);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(_rig.view->elementCount(), before);  // nothing of its own
    // A notice of 0 is not the end of the process. It is passed down as kMachineSession and the
    // run goes on.
    _rig.view->onMachineNotify(0, 0);
    EXPECT_EQ(_rig.parent->commands, std::vector<int>{kMachineSession});
    _rig.click(100, 930);  // the parent's stop button
    // The click reached the process screen, which asked the machine to cancel. The parent's list
    // below shows no kParentStop, so the parent does not also react to its own button.
    EXPECT_EQ(_machine->cancels, 1);
    _rig.tick();
    // The tick is passed down first, and in the same tick the second answer of cancel is true, so
    // the reply follows. It is the fail id because this test never reported new data.
    EXPECT_EQ(_rig.parent->commands, (std::vector<int>{kMachineSession, kTick, kFailId}));
    // The parent's button is its own again.
    ASSERT_EQ(_rig.view->elementCount(), 1);
    EXPECT_EQ(_rig.view->elements()[0].owner, _rig.parent);
}

// The tare mode against the scripted machine, in a working folder of its
// own (the certification files and the calibration log).
class TareModeTest : public MachineControllerTest {
protected:
    void SetUp() override {
        MachineControllerTest::SetUp();
        // A reference cast, so a workpiece of another type would throw here instead of giving a
        // null pointer to check.
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 3; ++plane)
            testing_workpiece::setPlane(store, plane, {1, 100.0 * plane, 0, 0, 10, 100, 0, 0, 1});
        // The fourth plane is switched off, which the channel prompt must notice. The other three
        // stay in use at 100, 200 and 300.
        testing_workpiece::setPlane(store, 4, {0});
        mainConfig().item(setting::serviceMode).setBool(true);
        _machine->cancelAnswers = {false};  // streams until the test ends
    }
    MachineController* tare() {
        // The check below is an EXPECT because ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        MachineController* screen = start(kProcessTare, _piece.get());
        EXPECT_NE(screen, nullptr);
        return screen;
    }
    PopupConfirmController* popup() {
        return dynamic_cast<PopupConfirmController*>(_rig.view->controller());
    }
    // The order of these two members matters: the working folder is set from the path of the
    // first, and on destruction it is restored before that folder object goes. Both exist before
    // SetUp runs.
    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

TEST_F(TareModeTest, PanelAndTheMeasuredRowsAtTheEnteredFrequency) {
    MachineController* screen = tare();
    // The fresh folder holds no certification file, so the screen falls back on the list in the
    // program.
    EXPECT_EQ(screen->certData().size(), 8u);  // the built-in list
    EXPECT_FALSE(mainConfig().item(setting::planeDataComplete).getBool());
    std::vector<std::wstring> captions;
    for (const Element& e : _rig.view->elements())
        captions.push_back(e.caption);
    for (const wchar_t* c : {L"Отмена", L"Тарировка ВКВ", L"Параметры", L"Ввести частоту измерения",
                             L"Калибровка", L"Логирование"})
        EXPECT_NE(std::find(captions.begin(), captions.end(), c), captions.end()) << c;
    _machine->points = 1000;
    _rig.tick();  // no frequency yet: nothing measured
    EXPECT_TRUE(screen->results().empty());
    screen->setFrequency(10);
    // Takes up to 5 ticks and stops at the first result, so the test does not depend on how many
    // blocks the screen needs before it shows a row.
    for (int i = 0; i < 5 && screen->results().empty(); ++i)
        _rig.tick();
    ASSERT_FALSE(screen->results().empty());
    EXPECT_EQ(screen->results().back().second[0], 10);
    EXPECT_GT(screen->results().back().value[0], 0);
    // The panel's buttons take the scheme's place: the rotor is not drawn
    // under and between them.
    const ui::Canvas& canvas = _rig.render("process-tare");
    EXPECT_FALSE(testing_ui::anyPixelOtherThan(canvas.image(), ui::Rect{380, 120, 520, 190},
                                               ui::rgb(255, 255, 255)));
}

TEST_F(TareModeTest, FrequencyAbovePointsPerRevolutionGivesAMessage) {
    MachineController* screen = tare();
    // A block of 100 points cannot carry a tone of 150 periods. The entry itself is accepted, and
    // the mismatch shows only when the tick gets a block.
    _machine->points = 100;
    screen->setFrequency(150);
    _rig.tick();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_title, L"Ошибка!\nЧастота измерения выше числа точек на оборот!\n");
    // Going back to 0 is the state with no frequency entered, in which a tick measures nothing, so
    // the message does not come back on every block.
    EXPECT_EQ(screen->frequency(), 0);
    EXPECT_TRUE(screen->results().empty());
}

// A frequency no block can hold is refused where it comes in: typed at the
// prompt (a message, the frequency stays) or read from "cert_data.txt" (the
// reading ends there).
TEST_F(TareModeTest, FrequencyOutsideTheTareRangeIsRefused) {
    // The expected value is the frequency after the entry, not the one typed. It carries over from
    // case to case: 40 is accepted, and the refused 20000 after it leaves 40 standing.
    struct Case {
        std::wstring typed;
        double expected;
    };
    const std::wstring message = L"Ошибка!\nЧастота измерения должна быть от 1 до 10000 Гц!\n";
    MachineController* screen = tare();
    for (const Case& c : {Case{L"3e9", 0}, Case{L"1e-7", 0}, Case{L"-5", 0}, Case{L"nan", 0},
                          Case{L"40", 40}, Case{L"20000", 40}}) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        // Looked up anew on each pass, because opening and closing popups changes the element list
        // and would leave an old iterator dangling.
        auto prompt =
            std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                         [](const Element& e) { return e.caption == L"Ввести частоту измерения"; });
        ASSERT_NE(prompt, _rig.view->elements().end());
        _rig.click(prompt->x + 10, prompt->y + 10);
        auto* input = dynamic_cast<PopupInputController*>(_rig.view->controller());
        ASSERT_NE(input, nullptr);
        input->_text = c.typed;
        const std::function<void()> ok = input->_onOk;
        ok();
        EXPECT_EQ(screen->frequency(), c.expected);
        if (c.typed != L"40") {
            ASSERT_NE(popup(), nullptr);
            EXPECT_EQ(popup()->_title, message);
            _rig.view->controller()->onCommand(MachineController::kClosePopup);
        }
        EXPECT_EQ(_rig.view->controller(), screen);
    }

    // The second row is out of range and ends the reading, so the valid third row is not taken
    // either and one row remains. The temporary stream closes the file at the end of the
    // statement, before it is read back.
    std::ofstream(kCertDataFile) << "10,1000\n3e9,5\n20,2000\n";
    EXPECT_EQ(readCertData().size(), 1u);
    // Here the very first row is refused. Nothing remains from the file, and the built-in list is
    // used as if there were none.
    std::ofstream(kCertDataFile) << "1e-7,5\n";
    EXPECT_EQ(readCertData().size(), builtInCertData().size());
}

// A channel calibration names a channel that is measured and converted: a
// number outside 1-4, a plane that is off and missing sensor settings are
// said at the prompt, and logging stays off.
TEST_F(TareModeTest, ChannelPromptRefusesWhatCannotBeCollected) {
    struct Case {
        std::wstring typed;
        std::wstring message;
    };
    // The settings count channels from 0 while the prompt counts from 1. Index 2, whose board
    // factor is set back to 0 afterwards, is the channel typed as 3.
    for (int i = 0; i < 3; ++i) {
        mainConfig().item(setting::sensorsMkm).setFloat(100, i);
        mainConfig().item(setting::sensorsK).setFloat(0.0003, i);
        mainConfig().item(setting::boardConvertK).setFloat(0.0001, i);
    }
    mainConfig().item(setting::boardConvertK).setFloat(0, 2);  // the factory value
    MachineController* screen = tare();
    const Case cases[] = {
        {L"0", L"Ошибка!\nНомер канала должен быть от 1 до 4!\n"},
        {L"5", L"Ошибка!\nНомер канала должен быть от 1 до 4!\n"},
        {L"4", L"Ошибка!\nКанал 4 не измеряется: его плоскость выключена!\n"},
        {L"3",
         L"Ошибка!\nНе заданы настройки датчика канала 3:\nчувствительность датчика, "
         L"коэффициенты \nпреобразования усилителя и платы!\n"},
        {L"2", L"Частота 3 Гц установлена?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        auto calibrate = std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                                      [](const Element& e) { return e.caption == L"Калибровка"; });
        ASSERT_NE(calibrate, _rig.view->elements().end());
        _rig.click(calibrate->x + 10, calibrate->y + 10);
        auto* channel = dynamic_cast<PopupInputController*>(_rig.view->controller());
        ASSERT_NE(channel, nullptr);
        channel->_text = c.typed;
        channel->onCommand(MachineController::kChannelEntered);
        ASSERT_NE(popup(), nullptr);
        EXPECT_EQ(popup()->_title, c.message);
        if (c.typed == L"3") _rig.render("process-tare-no-sensor-settings");
        // Step 0 means that the first frequency has been asked for, and -1 that no calibration is
        // running. Only the entry 2 passes every check and gets that far.
        EXPECT_EQ(screen->calibrationStep(), c.typed == L"2" ? 0 : -1);
        _rig.view->controller()->onCommand(MachineController::kClosePopup);
        EXPECT_FALSE(mainConfig().item(setting::signalLogging).getBool());
    }
}

// Bearing control with the strips: the amplitude the measurer filed for a
// record channel is shown under that channel's strip and checked against
// its stored reference; no reference, no alarm. Planes 1 and 3 in use: the
// record's channel 1 is plane 3's.
TEST_F(TareModeTest, BearingAlarmByRecordChannelAndOnlyAgainstAReference) {
    Storage& store = dynamic_cast<Piece&>(*_piece).storage();
    // With plane 2 off, the record has two channels: 0 for plane 1 and 1 for plane 3. An alarm
    // reported by plane number instead of record channel would set another bit.
    testing_workpiece::setPlane(store, 2, {0});
    // The allowed excess in per cent over the reference, so the limit is 150 % of the stored
    // value.
    mainConfig().item(setting::dftThreshold).setFloat(50);
    _machine->recordPoints = 64;
    _machine->recordChannels = 2;
    MachineController* screen = start(kProcessMeasure, _piece.get());
    ASSERT_NE(screen, nullptr);
    // These are the measured amplitudes, filed on the workpiece. The references are set further
    // down in its storage through a method of the same name, and the two must not be confused.
    _piece->setDftFreq(0, 50);
    _piece->setDftFreq(1, 80);
    _rig.render("process-bearing-no-reference");
    EXPECT_EQ(_piece->getBearingAlarms(), 0);

    store.setDftFreq(0, 100);  // 50 within 150 % of 100
    store.setDftFreq(1, 40);   // 80 above 150 % of 40
    _rig.render("process-bearing-plane3-alarm");
    // The mask has one bit per record channel. Channel 0 stays within its limit of 150, while
    // channel 1 with 80 is above 60, which leaves bit 1 alone.
    EXPECT_EQ(_piece->getBearingAlarms(), 1 << 1);
}

TEST_F(TareModeTest, CalibrationLogNeedsTheLogsFolder) {
    MachineController* screen = tare();
    EXPECT_FALSE(screen->setCalibrationLog(true));
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_title, L"Ошибка!\nНевозможно создать файл журнала калибровки!\n");
    _rig.view->controller()->onCommand(MachineController::kClosePopup);
    EXPECT_EQ(_rig.view->controller(), screen);
    // The screen does not create the folder itself. Once it exists, the same request succeeds, and
    // the logging command then works as a switch: on the first time, off the second.
    std::filesystem::create_directory("logs");
    screen->onCommand(MachineController::kLogging);  // "Логирование"
    EXPECT_TRUE(screen->calibrationLogOpen());
    _machine->points = 1000;
    screen->setFrequency(10);
    for (int i = 0; i < 5 && screen->results().empty(); ++i)
        _rig.tick();
    // Logging is switched off before the file is read, so that the log is closed and its rows are
    // on disk.
    screen->onCommand(MachineController::kLogging);
    EXPECT_FALSE(screen->calibrationLogOpen());
    const auto entry = std::filesystem::directory_iterator("logs")->path();
    EXPECT_EQ(entry.filename().string().rfind("clb_", 0), 0u);
    std::ifstream in(entry);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An ASSERT, because the lines at index 0 and 4 are read right after it.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("1 ploskost : chuvstv: ", 0), 0u) << lines[0];
    EXPECT_EQ(std::count(lines[4].begin(), lines[4].end(), ';'), 5) << lines[4];
    // The calibration-log switch is the screen's own, not a setting.
    EXPECT_FALSE(mainConfig().item(setting::planeDataComplete).getBool());
}

TEST_F(TareModeTest, ChannelCalibrationWritesTheFactorOrRefusesAZeroMean) {
    // Two rows make a calibration of two steps. The first step should succeed, and the second is
    // made to fail by clearing a setting.
    std::ofstream(kCertDataFile) << "10,1000\n20,2000\n";
    // The value comes first and the index second, so this sets channel 1 to the factor 1. All
    // three settings must be non-zero or the prompt would refuse the channel.
    mainConfig().item(setting::sensorsMkm).setFloat(1, 0);
    mainConfig().item(setting::sensorsK).setFloat(1, 0);
    mainConfig().item(setting::boardConvertK).setFloat(1, 0);
    MachineController* screen = tare();
    _machine->points = 1000;
    auto calibrate = std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                                  [](const Element& e) { return e.caption == L"Калибровка"; });
    ASSERT_NE(calibrate, _rig.view->elements().end());
    _rig.click(calibrate->x + 10, calibrate->y + 10);
    auto* channel = dynamic_cast<PopupInputController*>(_rig.view->controller());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->_title, L"Введите номер канала (1-4):");
    channel->_text = L"1";
    channel->onCommand(MachineController::kChannelEntered);  // its OK, through the popup
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_title, L"Частота 10 Гц установлена?");
    std::function<void()> ok = popup()->_onOk;
    ok();
    EXPECT_EQ(screen->frequency(), 10);
    // After the frequency is confirmed the screen lets the signal settle. 70 ticks must still fall
    // into that time, with signal logging off; the values are collected in the ticks that follow.
    for (int i = 0; i < 70; ++i)
        _rig.tick();
    EXPECT_FALSE(mainConfig().item(setting::signalLogging).getBool());  // settling
    for (int i = 0; i < 20 && popup() == nullptr; ++i)
        _rig.tick();
    // Two values collected: the factor of the first frequency, then the
    // question for the next one.
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_title, L"Частота 20 Гц установлена?");
    // The first row is complete as soon as the second question appears. Only the calibrated
    // channel has a factor, and the row is already on disk, so it survives the failure of the next
    // step.
    ASSERT_EQ(screen->certTable().size(), 1u);
    const CertRow row = screen->certTable()[0];
    EXPECT_EQ(row.frequency, 10);
    EXPECT_GT(row.factors[0], 0);
    EXPECT_EQ(row.factors[1], 0);
    EXPECT_EQ(readCertTable().size(), 1u);

    // A sensor setting cleared meanwhile makes every value 0: the missing
    // setting is named, nothing written.
    mainConfig().item(setting::sensorsMkm).setFloat(0, 0);
    ok = popup()->_onOk;
    ok();
    // The same allowance as before, 70 ticks of settling and 20 of collecting, now ending in the
    // error message instead of another question.
    for (int i = 0; i < 90 && popup() == nullptr; ++i)
        _rig.tick();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_title,
              L"Ошибка!\nНе заданы настройки датчика канала 1:\nчувствительность датчика, "
              L"коэффициенты \nпреобразования усилителя и платы!\n");
    EXPECT_EQ(screen->certTable().size(), 1u);
    EXPECT_EQ(readCertTable().size(), 1u);
    // The failed step ends the whole calibration, while the row of the first frequency stays in
    // the table and in the file.
    EXPECT_EQ(screen->calibrationStep(), -1);
}

TEST_F(TareModeTest, CancelAsksTheMachineOnceAndTheTickEndsTheProcess) {
    tare();
    // Set after the start and before any cancel, so the counter is still 0. The click and the
    // first tick get false, the second tick gets true, which makes the three calls checked at the
    // end.
    _machine->cancelAnswers = {false, false, true};
    _rig.click(_rig.view->logicalWidth() / 2, 970);  // "Отмена"
    EXPECT_EQ(_machine->cancels, 1);                 // no waiting loop on the window thread
    EXPECT_TRUE(_rig.parent->commands.empty());
    _rig.tick();
    _rig.tick();
    EXPECT_EQ(_rig.parent->count(kFailId), 1);  // no new data
    EXPECT_EQ(_machine->cancels, 3);
}

TEST_F(TareModeTest, TareStartEndsAsAStopAndOpensTheCalibrationOverTheParent) {
    // Collects what the opener was called with. The call count also shows that the calibration
    // screen opens once and not before the machine has stopped.
    struct Opened {
        Controller* parent = nullptr;
        WorkpieceBase* piece = nullptr;
        int replyId = 0;
        int calls = 0;
    } opened;
    // The lambda holds a reference to a local variable, so the shared opener is cleared again at
    // the end of the test.
    screenOpeners().builtInCalibration = [&](Controller* parent, WorkpieceBase* piece, int id) {
        opened = {parent, piece, id, opened.calls + 1};
    };
    // Switched on first, so that the check after the start shows that the calibration run turns it
    // off.
    mainConfig().item(setting::showBuiltInFactors).setBool(true);
    tare();
    _machine->cancelAnswers = {false, true};
    auto tareButton = std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                                   [](const Element& e) { return e.caption == L"Тарировка ВКВ"; });
    ASSERT_NE(tareButton, _rig.view->elements().end());
    _rig.click(tareButton->x + 10, tareButton->y + 10);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->_yesText, L"Начать");
    _rig.render("process-tare-confirm");
    const std::function<void()> begin = popup()->_onOk;
    begin();
    EXPECT_EQ(opened.calls, 0);  // the machine is still stopping
    _rig.tick();
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.parent, _rig.parent);
    EXPECT_EQ(opened.piece, _piece.get());
    // The calibration screen gets the fail id as its reply and the starting screen as its parent.
    // The process screen therefore sends no reply of its own, and the parent hears once, when the
    // calibration is over.
    EXPECT_EQ(opened.replyId, kFailId);
    EXPECT_FALSE(mainConfig().item(setting::showBuiltInFactors).getBool());
    EXPECT_TRUE(_rig.parent->commands.empty());  // the calibration screen replies later
    EXPECT_EQ(_rig.view->controller(), _rig.parent);
    screenOpeners().builtInCalibration = nullptr;
}

TEST_F(TareModeTest, ParameterEditorRepliesWithIdsOfItsOwn) {
    Controller* editor = nullptr;
    int backId = 0;
    screenOpeners().pieceGeometry = [&](Controller* parent, WorkpieceBase*, const wchar_t* title,
                                        int id) {
        EXPECT_EQ(std::wstring(title), L"Введите геометрические параметры изделия:");
        auto* screen = new StartingScreen;
        // The parent and title are set first, then the screen becomes the current one, and only
        // then does it add its elements.
        screen->init(parent, L"editor");
        _rig.view->setController(screen);
        screen->show();
        editor = screen;
        backId = id;
    };
    MachineController* screen = tare();
    auto button = std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                               [](const Element& e) { return e.caption == L"Параметры"; });
    ASSERT_NE(button, _rig.view->elements().end());
    _rig.click(button->x + 10, button->y + 10);
    ASSERT_NE(editor, nullptr);
    // The editor answers with backId or the id after it, and both arrive in the process screen's
    // own onCommand. If either matched one of these ids, leaving the editor would for example stop
    // the run.
    for (int own : {int(MachineController::kStop), int(MachineController::kClosePopup),
                    int(MachineController::kCancel), int(MachineController::kLogging),
                    int(MachineController::kChannelEntered)}) {
        EXPECT_NE(backId, own);
        EXPECT_NE(backId + 1, own);
    }
    screen->onCommand(backId + 1);  // the editor's return after a geometry entry
    EXPECT_EQ(_rig.view->controller(), screen);
    EXPECT_TRUE(_rig.parent->commands.empty());  // the process goes on
    EXPECT_EQ(_machine->cancels, 0);
    screenOpeners().pieceGeometry = nullptr;
}

TEST_F(MachineControllerTest, TestModeSelectorsAndSpeedPrompts) {
    mainConfig().item(setting::serviceMode).setBool(true);
    // The speed limits at index 0 and 1: a lower one of 300 and an upper one of 1500, against
    // which the prompts check.
    mainConfig().item(setting::revolution).setFloat(300, 0);
    mainConfig().item(setting::revolution).setFloat(1500, 1);
    MachineController* screen = start(kProcessTest, _piece.get());
    ASSERT_NE(screen, nullptr);
    // Searches the current elements on every call, because the commands and popups below rebuild
    // the list.
    auto find = [&](const std::wstring& caption) {
        return std::find_if(_rig.view->elements().begin(), _rig.view->elements().end(),
                            [&](const Element& e) { return e.caption == caption; });
    };
    ASSERT_NE(find(L"Отмена"), _rig.view->elements().end());
    ASSERT_NE(find(L"Усиление: Авто"), _rig.view->elements().end());
    // There are five gain levels in a ring. Four commands reach level 4 and the fifth returns to
    // 0, the automatic one.
    for (int i = 0; i < 5; ++i)
        screen->onCommand(MachineController::kGainSelector);
    EXPECT_EQ(screen->gainLevel(), 0);  // round 0 -> 4 -> 0
    screen->onCommand(MachineController::kDisplaySelector);
    EXPECT_NE(find(L"Отображение: АЧХ"), _rig.view->elements().end());
    _rig.render("process-test-mode");

    auto prompt = find(L"Ввести частоту вращения");
    ASSERT_NE(prompt, _rig.view->elements().end());
    _rig.click(prompt->x + 10, prompt->y + 10);
    auto* input = dynamic_cast<PopupInputController*>(_rig.view->controller());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->_title, L"Введите частоту вращения:");
    input->_text = L"2000";
    std::function<void()> ok = input->_onOk;
    ok();
    EXPECT_EQ(screen->enteredSpeed(), 1500);  // limited to the upper speed
    EXPECT_EQ(_rig.view->controller(), screen);
    EXPECT_NE(find(L"СТОП"), _rig.view->elements().end());  // a speed was entered

    auto hertz = find(L"Ввести частоту в Гц");
    ASSERT_NE(hertz, _rig.view->elements().end());
    _rig.click(hertz->x + 10, hertz->y + 10);
    input = dynamic_cast<PopupInputController*>(_rig.view->controller());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->_title, L"Введите частоту вращения (в Гц):");
    input->_text = L"25";
    ok = input->_onOk;
    ok();
    // The sign carries the unit: a speed in revolutions per minute is kept as a positive number,
    // an entry in hertz as a negative one. 25 Hz therefore becomes -25.
    EXPECT_EQ(screen->enteredSpeed(), -25);

    // With 60 min^-1 per Hz a set-point above 25 Hz leaves the upper speed
    // of 1500: refused at the prompt, as a negative one is.
    mainConfig().item(setting::nominalSpeed).setFloat(3000, 0);
    struct Case {
        const wchar_t* text;
        int entered;
    };
    // At 60 per hertz, 26 Hz would be 1560 and is refused, as are 327.67 and -5, and the earlier
    // -25 stays. 20 Hz is 1200 and is taken as -20. The entry 0 is accepted and clears the set
    // speed.
    for (const Case& c : {Case{L"327.67", -25}, Case{L"26", -25}, Case{L"-5", -25},
                          Case{L"20", -20}, Case{L"0", 0}}) {
        SCOPED_TRACE(platform::toUtf8(c.text));
        hertz = find(L"Ввести частоту в Гц");
        ASSERT_NE(hertz, _rig.view->elements().end());
        _rig.click(hertz->x + 10, hertz->y + 10);
        input = dynamic_cast<PopupInputController*>(_rig.view->controller());
        ASSERT_NE(input, nullptr);
        input->_text = c.text;
        ok = input->_onOk;
        ok();
        EXPECT_EQ(screen->enteredSpeed(), c.entered);
    }
}

// The demo machine: a measuring run from the start to the ok id.
class MachineControllerDemoTest : public testing_machine::ThreePlaneMachineTest {};

TEST_F(MachineControllerDemoTest, MeasuringRunEndsWithTheOkId) {
    // Without a board the machine falls back to its demo mode, which the check after connecting
    // confirms. It has to be set before connecting.
    _boardPresent = false;
    connected();
    ASSERT_TRUE(_machine->isDemo());
    ScreenRig rig;
    // Notes from connecting are dropped, so the loop below passes on only those that belong to the
    // run.
    _notes.clear();
    rig.init(&_clock, std::move(_machine));
    MachineController* screen = MachineController::startProcess(
        kProcessMeasure, rig.parent, L"Измерение", kOkId, kFailId, _piece.get(), 0, 0);
    ASSERT_NE(screen, nullptr);
    // The position up to which notes were passed on. The list keeps growing during the run, and
    // this index makes sure that each code reaches the View once and in order.
    std::size_t fed = 0;
    // A limit in real time, since the demo machine runs by itself while the test waits. It keeps a
    // run that never ends from hanging the whole suite.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool rendered = false;
    while (rig.parent->count(kOkId) + rig.parent->count(kFailId) == 0 &&
           std::chrono::steady_clock::now() < end) {
        const std::vector<int> codes = _notes.codes();
        for (; fed < codes.size(); ++fed)
            rig.view->onMachineNotify(codes[fed], 0);
        if (!rendered && !screen->results().empty() && rig.view->controller() == screen) {
            rig.render("process-demo-results");
            rendered = true;
        }
        // Ticks go on until the parent has heard something, and after that only while the process
        // screen is current. Once the run has ended and the parent is back on top, no more ticks
        // are sent.
        if (rig.parent->commands.empty() || rig.view->controller() == screen) rig.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(rig.parent->count(kOkId), 1);
    EXPECT_EQ(rig.parent->count(kFailId), 0);
    EXPECT_GE(rig.parent->count(kMachineSession), 1);
    // Session notices may come several times during a run, but its end is passed on exactly once.
    EXPECT_EQ(rig.parent->count(kMachineEnded), 1);
    EXPECT_EQ(rig.view->controller(), rig.parent);
    EXPECT_TRUE(rendered);
}

// The tare mode on the board simulator: the screen's reads of the machine's
// continuous record get its points, and the measured rows follow.
TEST_F(MachineControllerDemoTest, TareModeMeasuresTheRecordOfTheBoard) {
    // The simulated board adds noise to its signal. It is set before connecting, so the whole
    // record is made with it.
    _model.noise = SimBoard::kRealisticNoise;
    connected();
    ASSERT_FALSE(_machine->isDemo());
    mainConfig().item(setting::serviceMode).setBool(true);
    TempDir dir;
    ScopedWorkingDir cwd{dir.path()};
    ScreenRig rig;
    _notes.clear();
    // The machine is moved into the View on the next line, and the test still has to stop it at
    // the end.
    Machine* machine = _machine.get();
    rig.init(&_clock, std::move(_machine));
    MachineController* screen =
        MachineController::startProcess(kProcessTare, rig.parent, L"Внимание! Режим тарировки!",
                                        kOkId, kFailId, _piece.get(), 0, 0);
    ASSERT_NE(screen, nullptr);
    screen->setFrequency(10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen->results().empty() && std::chrono::steady_clock::now() < end) {
        rig.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The continuous run does not end by itself. It is cancelled on the machine directly, and the
    // test waits for the end note so that the run is over before the View and the machine are
    // destroyed.
    machine->cancel();
    ASSERT_TRUE(_notes.waitFor(kProcessTare));
    ASSERT_FALSE(screen->results().empty());
    EXPECT_EQ(screen->results().back().second[0], 10);
    EXPECT_GT(screen->results().back().value[0], 0);
}

// The tare run of the settings editor before any workpiece was opened, on
// the board simulator: the process screen measures on a workpiece the editor
// keeps, and its "Параметры" and "Тарировка ВКВ" open their screens on it.
TEST_F(MachineControllerDemoTest, TareRunFromTheSettingsWithoutAWorkpiece) {
    connected();
    ASSERT_FALSE(_machine->isDemo());
    mainConfig().item(setting::serviceMode).setBool(true);
    TempDir dir;
    ScopedWorkingDir cwd{dir.path()};
    std::filesystem::create_directory("db");
    ScreenRig rig;
    Machine* machine = _machine.get();
    // Takes the workpiece away, so the one found on the machine later can only have come from the
    // settings editor.
    machine->setPiece(nullptr);
    rig.init(&_clock, std::move(_machine));
    // The hooks connect the real screens with each other, so the test walks the whole path from
    // the settings editor to the calibration. The stop id 0 gives the process screen its own
    // buttons.
    service::screenHooks().startProcess = [](Controller* parent, int process, const wchar_t* title,
                                             int ok, int fail, WorkpieceBase* piece) {
        MachineController::startProcess(process, parent, title, ok, fail, piece, 0, 0);
    };
    screenOpeners().pieceGeometry = [](Controller* parent, WorkpieceBase* piece,
                                       const wchar_t* title, int backId) {
        // The editor returns with backId, or with backId + 1 after a geometry entry. Both are ids
        // that the process screen handles.
        Controller* editor = PieceController::create(
            parent, piece, title, false, backId, PieceController::kMaskGeometry, false, backId + 1);
        editor->_view->setController(editor);
        editor->show();
    };
    screenOpeners().builtInCalibration = [](Controller* parent, WorkpieceBase* piece, int id) {
        CalibrationController::create(parent, piece, id);
    };
    View& view = *rig.view;
    SettingsListController* editor =
        createSettingsEditor(rig.parent, L"Измените настройки:", 7, kPageShort);
    view.setController(editor);
    editor->openPage(kPageMeasuring, true);
    editor->moveSelection(editor->rowCount() - 1, true);
    // Presses a button of the current screen by its caption. The owner is compared too, because
    // other screens may have elements in the same list. A failed ASSERT leaves only this lambda,
    // not the test around it.
    auto pressCaption = [&](const std::wstring& caption) {
        auto e = std::find_if(
            view.elements().begin(), view.elements().end(),
            [&](const Element& e) { return e.owner == view.controller() && e.caption == caption; });
        ASSERT_NE(e, view.elements().end()) << std::string(caption.begin(), caption.end());
        ASSERT_TRUE(e->enabled);
        rig.click(e->x + 10, e->y + 10);
    };
    pressCaption(L"Тарировка");
    auto* screen = dynamic_cast<MachineController*>(view.controller());
    ASSERT_NE(screen, nullptr);
    // Kept for the comparison at the end: the calibration must run on this same workpiece and not
    // on a new one.
    WorkpieceBase* piece = machine->getPiece();
    ASSERT_NE(piece, nullptr);
    rig.render("process-tare-from-settings");

    pressCaption(L"Параметры");
    ASSERT_NE(dynamic_cast<PieceController*>(view.controller()), nullptr);
    rig.render("process-tare-parameters");
    // Plays the editor's return. The process screen must become current again, with its run still
    // going, before the next button can be pressed.
    screen->onCommand(MachineController::kParametersBack);
    ASSERT_EQ(view.controller(), screen);

    pressCaption(L"Тарировка ВКВ");
    ASSERT_NE(dynamic_cast<PopupConfirmController*>(view.controller()), nullptr);
    rig.confirm();
    // The calibration opens only after the machine has really stopped, which takes time on the
    // simulator. Each tick lets the process screen ask again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dynamic_cast<CalibrationController*>(view.controller()) &&
           std::chrono::steady_clock::now() < end) {
        rig.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(dynamic_cast<CalibrationController*>(view.controller()), nullptr);
    // The process screen is gone, and the calibration stands directly over the settings editor,
    // where its reply has to go.
    EXPECT_EQ(view.controller()->_parent, editor);
    EXPECT_EQ(machine->getPiece(), piece);
    rig.render("process-tare-calibration");
    // The rig clears only the View's hooks. These two sets are shared between tests as well and
    // are emptied here, so that later tests do not open real screens through them.
    service::screenHooks() = service::ScreenHooks{};
    screenOpeners() = ScreenOpeners{};
}

}  // namespace
