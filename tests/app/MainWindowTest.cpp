// The real main window and loop on SDL's dummy driver, with the real machine
// object on the demo machine (no board is ever found).
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "SdlFixture.h"
#include "machine/Machine.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/TempDir.h"
#include "ui/FakeMachine.h"
#include "workpiece/ProtocolWriter.h"

namespace {

using namespace std::chrono_literals;

// The root screen: it records its commands and can end the loop itself.
class RecordingScreen : public Controller {
public:
    // Points to the fixture's list, so the record can still be read after the window has deleted
    // this screen.
    std::vector<int>* commands = nullptr;
    // Set when deleted: whether the machine's worker still ran then.
    std::atomic<int>* workerRanAtDelete = nullptr;
    // Negative means the screen never quits; 0 cannot serve for that because it is one of the exit
    // codes under test.
    int quitOnTick = -1;

    // Asks the View for its machine, so the View must still be able to give it while its screens
    // are deleted. With no machine, or one that is not a Machine, the fixture's value stays at -1,
    // which a test expecting 0 also rejects.
    ~RecordingScreen() override {
        auto* machine = dynamic_cast<Machine*>(_view->machine());
        if (workerRanAtDelete && machine) *workerRanAtDelete = machine->isThreadRunning() ? 1 : 0;
    }
    void show() override { _view->removeElements(*this); }
    void onCommand(int id) override {
        commands->push_back(id);
        if (id == View::kCommandTick && quitOnTick >= 0) _view->window()->quit(quitOnTick);
    }
    void draw(ui::Canvas& canvas, const ui::Image& bitmap, int count) override {
        _view->drawElements(canvas, bitmap, 0, count, 0);
    }
};

class ScriptedHidWatch : public app::HidWatch {
public:
    // Points to the fixture's queue, so a test can fill it after the window has made the watch.
    std::deque<std::vector<app::HidChange>>* script;
    // Each poll uses up one entry of the script. An empty entry is a poll that finds nothing, and
    // so is every poll after the script has run out.
    std::vector<app::HidChange> poll() override {
        if (script->empty()) return {};
        auto next = script->front();
        script->pop_front();
        return next;
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_app::useHeadlessSdl();
        std::filesystem::create_directories(dir.path() / "logs");
        buildSchema(mainConfig(), kStandardResetCode);
        // The screen copies quitOnTick when it is made, so a test has to set the value before it
        // calls create().
        viewHooks().makeRootController = [this](View&, const wchar_t*) -> Controller* {
            auto* screen = new RecordingScreen;
            screen->commands = &commands;
            screen->workerRanAtDelete = &workerRanAtDelete;
            screen->quitOnTick = quitOnTick;
            root = screen;
            return screen;
        };
        app::MainWindow::Parts parts;
        parts.makeMachine = [this](int delayMs, Notifier* notifier) {
            Machine::Options options;
            options.connectDelayMs = delayMs;
            options.notifier = notifier;
            // No port is ever opened, which leaves the machine to fall back to its demo form once
            // its attempts are used up.
            options.openPort = [] { return std::unique_ptr<platform::ReportPort>(); };
            options.lockFile = dir.path() / "machine.lock";
            return std::make_unique<Machine>(options);
        };
        parts.makeHidWatch = [this] {
            auto watch = std::make_unique<ScriptedHidWatch>();
            watch->script = &hidScript;
            return watch;
        };
        window = std::make_unique<app::MainWindow>(std::move(parts));
    }
    void TearDown() override {
        // The window goes while the hooks and the fixture's members are still there: the screen's
        // destructor writes into workerRanAtDelete.
        window.reset();
        viewHooks() = ViewHooks{};
    }

    // The window of the command line, the board tried every 1 ms.
    void create(const char* commandLine = "-d") {
        app::LaunchOptions options = app::launchOptions(commandLine);
        options.connectDelayMs = 1;
        ASSERT_TRUE(window->create(options));
    }
    // Runs the loop until `done` or the time is up.
    bool stepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the first step, so one that already holds runs no step.
        // The time limit is looked at only between steps and cannot cut short a step that hangs.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            window->step();
        }
        return true;
    }
    // Ticks fall between the other commands at moments that vary from run to run, so they are
    // taken out before an order is compared.
    std::vector<int> without(int id) const {
        std::vector<int> out;
        for (int c : commands)
            if (c != id) out.push_back(c);
        return out;
    }
    std::string mainLogText() const {
        std::ifstream in(dir.path() / "logs" / "tvk.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool connected() const { return mainConfig().item(setting::boardInfo).getStr() == L"Demo 0.0"; }

    TempDir dir;
    // Declared after the folder and so destroyed before it: the old working folder is restored
    // before the temporary one is removed. Both exist before SetUp() runs, so relative paths such
    // as logs and errors land in the test's folder.
    ScopedWorkingDir cwd{dir.path()};
    std::vector<int> commands;
    std::atomic<int> workerRanAtDelete{-1};
    int quitOnTick = -1;
    RecordingScreen* root = nullptr;
    std::deque<std::vector<app::HidChange>> hidScript;
    std::unique_ptr<app::MainWindow> window;
};

TEST_F(MainWindowTest, ConnectionEndRebuildsTheAboutTextAndOtherNotificationsArriveInOrder) {
    create();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(window->view()->controller(), root);
    EXPECT_NE(window->view()->aboutText().find(L"v4.367 от 17.12.2020"), std::wstring::npos);
    // The worker connects by itself (the demo machine after the attempts)
    // and its notification names the board in the settings.
    ASSERT_TRUE(stepUntil([this] { return connected(); }));
    EXPECT_TRUE(without(View::kCommandTick).empty()) << "the connection is no screen's news";

    // Notifications pushed from another thread, as the worker pushes them.
    const int codes[] = {0, 7, 0, 0, 8, 9, 0, 12, 7, 0};
    std::thread worker([&] {
        for (int code : codes) {
            window->notifier()->notify(code);
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(stepUntil([this] { return without(View::kCommandTick).size() >= 10; }));
    worker.join();
    // Code 0 reaches the screen as command 2 and the other codes used here as 3, so 0, 7, 0, 0
    // becomes 2, 3, 2, 2. The neighbouring equal codes would show up notifications that were
    // merged into one.
    EXPECT_EQ(without(View::kCommandTick), (std::vector<int>{2, 3, 2, 2, 3, 3, 2, 3, 3, 2}));
}

TEST_F(MainWindowTest, TheWindowRegistersTheProtocolWriterAndTheSnapshotHooks) {
    create();
    EXPECT_NE(protocolWriter(), nullptr);
    ASSERT_TRUE(viewHooks().takeSnapshot);
    ASSERT_TRUE(viewHooks().writeSnapshot);
    // The lost-link snapshot holds the machine's state and the recent
    // screens of the View's ring.
    window->view()->_snapshotRequest = true;
    window->view()->paint();
    // Counted after the paint above, so a higher number later can come only from what was shown
    // during the snapshot.
    const int presents = window->host()->presents();
    viewHooks().takeSnapshot(*window->view(), View::kLinkLostSnapshotCode);
    // The wait notice was shown during it and is gone again.
    EXPECT_GT(window->host()->presents(), presents);
    EXPECT_EQ(window->view()->controller(), root);
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "errors"))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    // A search backwards from position 0 can match only at the very start, which makes this a test
    // for the prefix "9999_"; the rest of the name is left open.
    EXPECT_EQ(folders[0].filename().string().rfind("9999_", 0), 0u) << folders[0];
    EXPECT_TRUE(std::filesystem::exists(folders[0] / "pic001.jpg"));
    window->teardown();
    EXPECT_FALSE(viewHooks().takeSnapshot);
    EXPECT_FALSE(viewHooks().writeSnapshot);
}

TEST_F(MainWindowTest, LostLinkPopupsOkTakesTheSnapshotAndReturnsToTheScreen) {
    testing_ui::FakeMachine* fake = nullptr;
    // Replaces the window from SetUp() before anything was created. The machine is made during
    // create(), so `fake` is null until then, and the window owns it afterwards. The second part
    // returns no watch at all, which the window has to accept.
    window = std::make_unique<app::MainWindow>(
        app::MainWindow::Parts{[&fake](int, Notifier*) {
                                   auto machine = std::make_unique<testing_ui::FakeMachine>();
                                   fake = machine.get();
                                   return machine;
                               },
                               [] { return std::unique_ptr<app::HidWatch>(); }});
    create();
    ASSERT_NE(fake, nullptr);
    fake->linkLost = true;
    ASSERT_TRUE(stepUntil([this] { return window->view()->controller() != root; }));
    const Element* ok = nullptr;
    for (const Element& e : window->view()->elements())
        if (e.caption == L"OK") ok = &e;
    ASSERT_NE(ok, nullptr);
    // The centre is worked out before the click because `ok` points into the View's element list,
    // which changes when the popup closes.
    const int x = ok->x + ok->width / 2, y = ok->y + ok->height / 2;
    window->view()->onMouseButton(x, y, false);
    window->view()->onMouseButton(x, y, true);
    EXPECT_EQ(window->view()->controller(), root);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "errors"));
    int snapshots = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "errors"))
        snapshots += entry.path().filename().string().rfind("9999_", 0) == 0;
    EXPECT_EQ(snapshots, 1);
}

TEST_F(MainWindowTest, TheTickComesAboutTenTimesASecond) {
    create();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil([&] { return std::chrono::steady_clock::now() - start >= 1200ms; }));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // The screen must have seen exactly as many ticks as the window counted. For 1200 ms the
    // bounds below allow 8 to 13 of them.
    const long ticks = long(std::count(commands.begin(), commands.end(), View::kCommandTick));
    EXPECT_EQ(ticks, window->ticks());
    // A late tick is never made up for: at most one a period, and a busy
    // machine may lose a few.
    EXPECT_LE(ticks, elapsed / 100 + 1);
    EXPECT_GE(ticks, elapsed / 100 - 4);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheLoopWith33) {
    create();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = window->host()->windowId();
    // The event is pushed from another thread because run() holds this one until the loop ends.
    // The wait of 300 ms leaves room for the tick expected below, and `close` stays alive until
    // the join.
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        SDL_PushEvent(&close);
    });
    EXPECT_EQ(window->run(), 33);
    closer.join();
    EXPECT_GE(window->ticks(), 1);
}

// A screen ends the loop itself on a tick: the main menu's exit with 33, the
// update installer with 0. Either way the worker ends before the screens go.
class ScreenExitTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScreenExitTest, EveryExitStopsTheWorkerBeforeTheScreensGo) {
    quitOnTick = GetParam();
    create();
    // The screen already asks to quit on the ticks that pass here, but step() works on regardless;
    // it is run() that has to return the code.
    ASSERT_TRUE(stepUntil([this] { return connected(); }));
    auto* machine = dynamic_cast<Machine*>(window->view()->machine());
    ASSERT_NE(machine, nullptr);
    // The worker must be seen running first, or a 0 at the end could also mean that it had never
    // started.
    ASSERT_TRUE(machine->isThreadRunning());
    EXPECT_EQ(window->run(), GetParam());
    window->teardown();
    // 0 means the screen's destructor found the worker stopped, 1 that it still ran, and -1 that
    // no such machine was found.
    EXPECT_EQ(workerRanAtDelete.load(), 0);
    EXPECT_EQ(window->view(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, ScreenExitTest, ::testing::Values(33, 0));

TEST(UdevHidWatchTest, WatchesWithoutReportingAnythingUnasked) {
    std::unique_ptr<app::HidWatch> watch = app::makeUdevHidWatch();
    if (!watch) GTEST_SKIP() << "no udev monitor here";
    // No device comes or goes during the test: nothing, and no wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(watch->poll().empty());
    // The window's loop polls the watch itself, so a poll that waited for a device would hold up
    // drawing and input.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(MainWindowTest, HidArrivalShowsTheCursorAndRemovalHidesIt) {
    create("-k");
    app::SdlWindowHost& host = *window->host();
    EXPECT_FALSE(host.cursorVisible());
    // One entry is used per step: the first shows the cursor, the second changes nothing and the
    // third hides it.
    hidScript = {{app::HidChange::Arrived}, {}, {app::HidChange::Removed}};
    window->step();
    EXPECT_TRUE(host.cursorVisible());
    window->step();
    window->step();
    EXPECT_FALSE(host.cursorVisible());
    // Both changes come from a single poll and must be applied in order; the other way round the
    // cursor would end up hidden.
    hidScript = {{app::HidChange::Removed, app::HidChange::Arrived}};
    window->step();
    EXPECT_TRUE(host.cursorVisible());
    const std::string log = mainLogText();
    EXPECT_NE(log.find("Notified dev interface"), std::string::npos);
    EXPECT_NE(log.find("HID device inserted"), std::string::npos);
    EXPECT_NE(log.find("HID device removed"), std::string::npos);
}

TEST_F(MainWindowTest, TheWindowKindsGiveTheirWindows) {
    struct Case {
        const char* line;
        Uint32 set, unset;
    };
    // Every flag in `set` must be present and none in `unset`, so each kind is also told apart
    // from its neighbours.
    const Case cases[] = {
        {"-k", SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR,
         SDL_WINDOW_RESIZABLE},
        {"-d", SDL_WINDOW_BORDERLESS, SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_RESIZABLE},
        {"", SDL_WINDOW_RESIZABLE, SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP},
    };
    // The fixture's window is not created in this test, so SDL is started here. Each host is
    // destroyed at the end of its pass, before SDL_Quit().
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    for (const Case& c : cases) {
        auto host = app::SdlWindowHost::create(app::launchOptions(c.line).window, 320, 256);
        ASSERT_TRUE(host) << c.line;
        const Uint32 flags = SDL_GetWindowFlags(host->window());
        EXPECT_EQ(flags & c.set, c.set) << c.line;
        EXPECT_EQ(flags & c.unset, 0u) << c.line;
    }
    SDL_Quit();
}

}  // namespace
