// The firmware update screen: the strip window, the blinking state text,
// the states driven by the update and by keys, and leaving the screen while
// the update still runs.
#include <atomic>
#include <chrono>
#include <thread>

#include "ScreenFixture.h"
#include "service/FirmwareController.h"
#include "tests/platform/ScriptedProcessRunner.h"
#include "tests/service/FirmwareFixture.h"
#include "tests/service/ZipBuilder.h"

namespace {

using Argv = std::vector<std::string>;

using testing_firmware::flashTime;
using testing_firmware::waitForNoThreads;
using testing_firmware::writeUpload;

class FirmwareScreenTest : public ServiceScreenTest {
protected:
    void TearDown() override {
        _runner.release();
        EXPECT_TRUE(waitForNoThreads());
        ServiceScreenTest::TearDown();
    }
    // The strip screen over the service menu, for fw-9.dfu of the drive.
    FirmwareController& openStrip() {
        openMenu();
        FirmwareEnvironment environment;
        environment.runner = &_runner;
        environment.clock = &_clock;
        environment.devicePresent = [this] { return _device.load(); };
        environment.localTime = flashTime;
        auto* screen =
            new FirmwareController(_menu, platform::wideFromPath(_dfu), L"fw-9.dfu", environment);
        _view->setController(screen);
        screen->show();
        _view->redraw(-1);
        return *screen;
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            _view->onTimer();
    }
    // The frame the window shows now.
    const ui::Image& shown() const { return *_host.lastFrame; }
    bool textShown() const {
        return testing_ui::anyPixelOtherThan(
            shown(), ui::Rect{0, 0, shown().width(), shown().height()}, View::paletteColor(0));
    }
    // Some pixel of the strip has the text's colour (as the text
    // rasteriser rounds it).
    bool textIn(ui::Color color) const {
        auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        for (int y = 0; y < shown().height(); ++y)
            for (int x = 0; x < shown().width(); ++x) {
                const ui::Color p = shown().pixel(x, y);
                if (near(p.r, color.r) && near(p.g, color.g) && near(p.b, color.b)) return true;
            }
        return false;
    }

    const fs::path _dfu = driveFolder() / "dfu";
    const bool _made = fs::create_directories(_dfu);
    ScriptedProcessRunner _runner;
    std::atomic<bool> _device{false};
};

}  // namespace

TEST_F(FirmwareScreenTest, StripBlinksWhileWaitingThenFlashesAndRestores) {
    _runner.thenHeld(ScriptedProcessRunner::exited(0), writeUpload)
        .then(ScriptedProcessRunner::exited(0));
    FirmwareController& strip = openStrip();
    EXPECT_EQ(_view->logicalHeight(), 100);
    EXPECT_TRUE(_host.topMost);
    EXPECT_EQ(_host.resizedTo.width, 1280);
    EXPECT_EQ(_host.resizedTo.height, 100);
    EXPECT_EQ(shown().height(), 100);

    // Half a second on, half a second off.
    tick();
    EXPECT_TRUE(textShown());
    EXPECT_TRUE(textIn(View::paletteColor(1)));
    EXPECT_FALSE(textIn(View::paletteColor(9)));
    testing_ui::saveScreen(shown(), "firmware-waiting");
    tick(4);
    EXPECT_TRUE(textShown());
    tick();
    EXPECT_FALSE(textShown());
    tick(4);
    EXPECT_FALSE(textShown());
    EXPECT_TRUE(_runner.argvs().empty());

    // The device appears: the backup runs, the text is red.
    _device = true;
    tick();
    EXPECT_EQ(strip.strip().update().state(), FirmwareState::Flashing);
    EXPECT_TRUE(textShown());
    EXPECT_TRUE(textIn(View::paletteColor(9)));
    testing_ui::saveScreen(shown(), "firmware-flashing");
    _runner.waitUntilHeld();
    _runner.release();
    strip.strip().update().waitUntilIdle();
    EXPECT_EQ(strip.strip().update().outcome(), FirmwareOutcome::Flashed);
    ASSERT_EQ(_runner.argvs().size(), 2u);
    EXPECT_EQ(_runner.argvs()[1].back(), (_dfu / "fw-9.dfu").string());

    // Finished: the window gets its height back, the text stays.
    tick();
    EXPECT_EQ(_view->logicalHeight(), 1024);
    EXPECT_EQ(_host.resizedTo.height, 1024);
    tick(5);
    EXPECT_EQ(shown().height(), 1024);
    EXPECT_TRUE(textShown());
    EXPECT_TRUE(textIn(View::paletteColor(1)));
    EXPECT_TRUE(testing_ui::pixelIs(shown(), 5, 1000, View::paletteColor(0), "firmware-finished"));
    testing_ui::saveScreen(shown(), "firmware-finished");

    // A key returns to the menu.
    _view->onKey('x');
    EXPECT_EQ(current(), _menu);
    EXPECT_EQ(_view->logicalHeight(), 1024);
}

TEST_F(FirmwareScreenTest, FailedBackupEndsInRedWithoutFlashing) {
    _runner.then(ScriptedProcessRunner::exited(74), writeUpload);
    FirmwareController& strip = openStrip();
    _device = true;
    tick();
    strip.strip().update().waitUntilIdle();
    EXPECT_EQ(strip.strip().update().outcome(), FirmwareOutcome::BackupFailed);
    EXPECT_EQ(_runner.argvs().size(), 1u);
    tick(5);
    EXPECT_EQ(_view->logicalHeight(), 1024);
    EXPECT_TRUE(textIn(View::paletteColor(9)));
    EXPECT_STREQ(strip.strip().text(),
                 L"Ошибка сохранения прошивки! Плата не перепрошита, выключите станок!");
    testing_ui::saveScreen(shown(), "firmware-backup-failed");
    // A touch screen leaves the failed screen too.
    ASSERT_TRUE(press(L"Выход"));
    EXPECT_EQ(current(), _menu);
}

TEST_F(FirmwareScreenTest, KeysForceTheStatesAndLeaveAtFullHeight) {
    FirmwareController& strip = openStrip();
    _view->onKey('x');
    EXPECT_EQ(strip.strip().update().state(), FirmwareState::Flashing);
    _view->onKey('x');
    EXPECT_EQ(strip.strip().update().state(), FirmwareState::Finished);
    EXPECT_EQ(current(), &strip);
    // Left before a tick restored the height: the menu is never drawn into
    // the strip.
    _view->onKey('x');
    EXPECT_EQ(current(), _menu);
    EXPECT_EQ(_view->logicalHeight(), 1024);
    EXPECT_EQ(shown().height(), 1024);
    EXPECT_TRUE(_runner.argvs().empty());
}

// Keys do nothing while the tool writes the board; the finished screen is
// left by its key or, on a touch screen, by "Выход".
TEST_F(FirmwareScreenTest, KeysWaitForTheToolAndTheEndIsLeftByTouch) {
    _runner.thenHeld(ScriptedProcessRunner::exited(0), writeUpload)
        .then(ScriptedProcessRunner::exited(0));
    FirmwareController& strip = openStrip();
    _device = true;
    tick();
    _runner.waitUntilHeld();
    for (int i = 0; i < 3; ++i)
        _view->onKey('x');
    EXPECT_EQ(current(), &strip);
    EXPECT_EQ(strip.strip().update().state(), FirmwareState::Flashing);
    EXPECT_EQ(find(L"Выход"), nullptr);
    _runner.release();
    EXPECT_TRUE(waitForNoThreads());
    EXPECT_EQ(_runner.argvs().size(), 2u);

    tick();
    EXPECT_EQ(_view->logicalHeight(), 1024);
    const Element* leave = find(L"Выход");
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->x, (1280 - leave->width) / 2);
    EXPECT_GT(leave->y, 512);
    testing_ui::saveScreen(shown(), "firmware-finished-exit");
    ASSERT_TRUE(press(L"Выход"));
    EXPECT_EQ(current(), _menu);
}
