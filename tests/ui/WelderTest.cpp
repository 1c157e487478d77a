// The welding and wait overlay: the progress bar, blocked input, the tick,
// and taking exactly the laid overlay away whatever lies over it.
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "ViewFixture.h"
#include "ui/PopupController.h"
#include "ui/WelderController.h"

namespace {

using namespace testing_ui;

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);

// Puts one button with command 77 on the root screen, at x 300 to 500 and y 600 to 660. Clicks at
// (400, 630) hit it, which tells whether the overlay lets input through.
class WelderTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        screen([](View& v) {
            v.addCommandElement(300, 600, 200, 60, 77, L"Экран", 0, 0, nullptr, true);
        });
    }
};

TEST_F(WelderTest, ProgressBar) {
    struct Case {
        const char* name;
        int percent;
        int blackUntil;  // first white x inside the bar, 0: no bar
    };
    // Panel 920 wide: the bar from 272 to 1008, 732 inside its frame.
    const Case cases[] = {
        {"welder-progress-50", 50, 274 + 366},
        {"welder-progress-0", 0, 274},
        {"welder-progress-full", 150, 1006},
        {"welder-no-progress", -1, 0},
    };
    // The frame is 2 pixels thick, so the fill runs from 274 to 1005. At 50 percent it is 732 * 50
    // / 100 = 366 wide and the first white pixel is 274 + 366 = 640. 150 percent is capped at the
    // full width, and a negative value means no bar at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _machine->weldingProgress = c.percent;
        WelderController* overlay = WelderController::lay(*_view, L"Используется сварка...");
        ui::Canvas& canvas = render();
        saveScreen(canvas, c.name);
        EXPECT_TRUE(pixelIs(canvas, 640, 276, View::paletteColor(13), c.name));
        if (c.blackUntil == 0) {
            EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{200, 540, 880, 36}, kWhite));
        } else {
            EXPECT_TRUE(pixelIs(canvas, 272, 556, kBlack, c.name));
            EXPECT_TRUE(pixelIs(canvas, 1007, 556, kBlack, c.name));
            EXPECT_TRUE(pixelIs(canvas, 1008, 556, kWhite, c.name));
            EXPECT_TRUE(pixelIs(canvas, 640, 537, kBlack, c.name));
            EXPECT_TRUE(pixelIs(canvas, 640, 575, kBlack, c.name));
            // At 0 percent this is pixel 273, the frame itself, so the check holds for an empty
            // bar too.
            EXPECT_TRUE(pixelIs(canvas, c.blackUntil - 1, 556, kBlack, c.name));
            // A full bar runs straight into the right frame at 1006, so there is no white pixel to
            // look for.
            if (c.blackUntil < 1006) {
                EXPECT_TRUE(pixelIs(canvas, c.blackUntil, 556, kWhite, c.name));
            }
        }
        // Each round has to end on the root screen, or the next overlay would be laid over this
        // one.
        overlay->takeAway();
        EXPECT_EQ(_view->controller(), _root);
    }
}

TEST_F(WelderTest, APressDoesNothingAndTheTickOnlyRepaints) {
    WelderController* overlay =
        WelderController::lay(*_view, L"Подождите, идёт копирование файлов...");
    const int presents = _host.presents;
    EXPECT_GT(presents, 0);  // shown before the work starts
    EXPECT_EQ(overlay->_parent, _root);
    click(400, 630);
    // The press landed on the covered button, yet it caused neither a command nor a repaint.
    EXPECT_EQ(_host.presents, presents);
    _view->onTimer();
    EXPECT_EQ(_host.presents, presents + 1);
    _view->onMachineNotify(1, 0);
    _view->onKey(L'5');
    // The machine's notification still reaches the screen under the overlay, as command 3, while
    // the key is swallowed.
    EXPECT_EQ(_root->commands, std::vector<int>{3});
    EXPECT_TRUE(_root->keys.empty());
    const int shows = _root->shows;
    overlay->takeAway();
    // Taking the overlay away shows the screen again, which rebuilds its elements, so the button
    // answers once more.
    EXPECT_EQ(_root->shows, shows + 1);
    click(400, 630);
    EXPECT_EQ(_root->commands.back(), 77);
}

TEST_F(WelderTest, WeldingEndsUnderAPopupOpenedOverTheOverlay) {
    _machine->welder = true;
    _view->onTimer();
    auto* overlay = dynamic_cast<WelderController*>(_view->controller());
    ASSERT_NE(overlay, nullptr);
    // A screen opens a popup while the overlay is current.
    auto* popup = new PopupConfirmController;
    // The chain is now root, overlay, popup, so the overlay has to be taken out of the middle when
    // welding ends.
    popup->init(overlay, L"Вопрос");
    popup->_okId = 7;
    popup->_cancelId = 8;
    popup->open();
    _machine->welder = false;
    _view->onTimer();
    // The overlay went, the popup stays and now hangs from the screen.
    EXPECT_EQ(_view->controller(), popup);
    EXPECT_EQ(popup->_parent, _root);
    EXPECT_FALSE(_view->_welding);
    click(300, 700);
    // The popup's OK command goes to its parent, so arriving at the root proves that the new link
    // is really used.
    EXPECT_EQ(_root->commands.back(), 7);
    popup->returnToParent();
    EXPECT_EQ(_view->controller(), _root);
}

TEST_F(WelderTest, AnOverlayClosedByTheScreenIsNotTakenAwayTwice) {
    _machine->welder = true;
    _view->onTimer();
    Controller* overlay = _view->controller();
    ASSERT_NE(overlay, _root);
    // The machine still reports welding here, so the View's welding state outlasts the overlay it
    // laid.
    overlay->returnToParent();  // a screen closes what lies over it
    EXPECT_EQ(_view->controller(), _root);
    _machine->welder = false;
    // The end of welding now finds no overlay to remove: the root must stay current and the
    // welding state must still be cleared.
    _view->onTimer();
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_FALSE(_view->_welding);
}

}  // namespace
