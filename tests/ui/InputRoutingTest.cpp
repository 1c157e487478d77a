// Input routing of the View: scaling, hit testing, the press state, sliders,
// long presses, keys, the machine's notifications and the tick, and the
// ownership of elements under popups.
#include <gtest/gtest.h>

#include <functional>

#include "ViewFixture.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/WelderController.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

using InputRouting = ViewTest;

// Each case resizes the client area, redraws so that the View takes the new scale, then clicks in
// client pixels and expects the logical point to be hit. The axes scale apart: the canvas is 1280
// by 1024, so a 2560 by 1024 window gives 0.5 and 1.0, and client point 400,200 lands on 200,200.
TEST_F(InputRouting, ClientPointsAreScaledToTheCanvas) {
    struct Case {
        ui::Size client;
        int x, y;    // client point
        int lx, ly;  // logical point it must hit
    };
    const Case cases[] = {
        {{1280, 1024}, 200, 200, 200, 200}, {{640, 512}, 100, 100, 200, 200},  // 2.0 each way
        {{2560, 1024}, 400, 200, 200, 200},  // 0.5 across, 1.0 down
        {{1000, 800}, 100, 100, 128, 128},   // 1.28, truncated
        {{1280, 512}, 200, 100, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.width << "x" << c.client.height);
        _host.client = c.client;
        _view->redraw(-1);
        int hits = 0;
        screen([&](View& v) {
            // An element of zero width and height covers the single point c.lx,c.ly, because both
            // edges count as inside. A scaled point one pixel out would leave hits at 0.
            v.addActionElement(c.lx, c.ly, 0, 0, L"", 0, 0, nullptr, true, [&] { ++hits; });
        });
        click(c.x, c.y);
        EXPECT_EQ(hits, 1);
    }
    // A window without a client area (minimised) keeps the last scale.
    _host.client = {640, 512};
    // The scale is first brought to 2.0 both ways (1280 / 640 and 1024 / 512). The last case above
    // left 1.0 across, so the checks below show a value kept from here through the empty client
    // area.
    _view->redraw(-1);
    _host.client = {0, 0};
    _view->redraw(-1);
    EXPECT_DOUBLE_EQ(_view->_scaleX, 2.0);
    EXPECT_DOUBLE_EQ(_view->_scaleY, 2.0);
}

TEST_F(InputRouting, HitTestIncludesBothEdgesAndPrefersTheLaterElement) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 50, 40, 11, L"a", 0, 0, nullptr, true);
        v.addCommandElement(140, 130, 50, 40, 12, L"b", 0, 0, nullptr, true);
    });
    struct Case {
        int x, y, index;
    };
    // The boxes span 100..150 by 100..140 and 140..190 by 130..170, edges included. Point 145,135
    // lies in both and yields 1, the element added last; 190,170 is a corner and still hits, while
    // 191,170 is one pixel past it and gives -1.
    const Case cases[] = {{100, 100, 0}, {99, 100, 0 - 1}, {139, 129, 0},  {150, 140, 1},
                          {145, 135, 1}, {190, 170, 1},    {191, 170, -1}, {120, 141, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(_view->hitTest(c.x, c.y), c.index) << c.x << "," << c.y;
}

// The last argument of onMouseButton is false for a press and true for a release. pressedLook
// follows the pointer, while the press itself is held until the release; that is why sliding back
// can revive it.
TEST_F(InputRouting, PressSlideOffAndBack) {
    screen(
        [](View& v) { v.addCommandElement(100, 100, 200, 60, 21, L"Пуск", 0, 0, nullptr, true); });
    // Slid off and released elsewhere: nothing fires.
    _view->onMouseButton(150, 120, false);
    EXPECT_TRUE(_view->pressedLook());
    _view->onMouseMove(400, 400);
    EXPECT_FALSE(_view->pressedLook());
    _view->onMouseButton(400, 400, true);
    EXPECT_TRUE(_root->commands.empty());
    EXPECT_EQ(_view->pressedIndex(), -1);
    // Slid off and back before the release: it fires and latches.
    _view->onMouseButton(150, 120, false);
    _view->onMouseMove(400, 400);
    _view->onMouseMove(160, 130);
    EXPECT_TRUE(_view->pressedLook());
    _view->onMouseButton(160, 130, true);
    EXPECT_EQ(_root->commands, std::vector<int>{21});
    EXPECT_TRUE(_view->elements()[0].flags & EF::Latched);
}

TEST_F(InputRouting, FlagsDecideWhetherPressOrReleaseFires) {
    struct Case {
        std::uint32_t flags;
        bool firesOnPress, firesOnRelease, latches;
    };
    // Each row is pressed and released at the same spot. A plain ListRow fires on the press and
    // does not latch; adding RowOnRelease moves the firing to the release and brings the latch
    // back. NoLatch changes the latch but not the moment of firing.
    const Case cases[] = {
        {0, false, true, true},
        {EF::NoLatch, false, true, false},
        {EF::ListRow, true, false, false},
        {EF::ListRow | EF::RowOnRelease, false, true, true},
        {EF::Label, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        screen([&](View& v) {
            v.addCommandElement(100, 100, 200, 60, 30, L"x", 0, c.flags, nullptr, true);
        });
        _root->commands.clear();
        _view->onMouseButton(120, 120, false);
        EXPECT_EQ(_root->commands.size(), std::size_t(c.firesOnPress ? 1 : 0));
        _view->onMouseButton(120, 120, true);
        // The list is not cleared between the two checks, so a row that fired on the press and
        // again on the release would count 2 here and fail.
        EXPECT_EQ(_root->commands.size(), std::size_t(c.firesOnPress || c.firesOnRelease ? 1 : 0));
        EXPECT_EQ(bool(_view->elements()[0].flags & EF::Latched), c.latches);
    }
}

TEST_F(InputRouting, DisabledLockedAndLabelElementsNeverFireNorRepaint) {
    // Kind 0 is built disabled, kind 1 is enabled but locked right after it is added, and kind 2
    // is an enabled label.
    for (int kind = 0; kind < 3; ++kind) {
        screen([&](View& v) {
            Element& e =
                v.addCommandElement(100, 100, 200, 60, 40, L"x", 0,
                                    kind == 2 ? std::uint32_t(EF::Label) : 0u, nullptr, kind != 0);
            if (kind == 1) e.locked = true;
        });
        // Taken after the screen is built, so that a difference below can come only from the
        // click.
        const int presents = _host.presents;
        click(150, 120);
        EXPECT_TRUE(_root->commands.empty()) << kind;
        EXPECT_EQ(_host.presents, presents) << kind;
    }
    // Pressing a label while a button is pressed ends that press.
    screen([](View& v) {
        v.addCommandElement(100, 100, 200, 60, 41, L"b", 0, 0, nullptr, true);
        v.addCommandElement(400, 100, 200, 60, 42, L"l", 0, EF::Label, nullptr, true);
    });
    _view->onMouseButton(150, 120, false);
    // The release lands on the label at 400..600, away from the button: the press is cleared, and
    // neither 41 nor 42 is sent.
    _view->onMouseButton(450, 120, true);
    EXPECT_EQ(_view->pressedIndex(), -1);
    EXPECT_TRUE(_root->commands.empty());
}

// The limit is exclusive: held for 3000 ms the release sends the ordinary id 50, at 3001 ms the
// timer sends 51 instead. Once the long press has fired, the release has to stay silent, or the
// list would hold 50 as well.
TEST_F(InputRouting, LongPressFiresAfterMoreThan3000ms) {
    struct Case {
        int heldMs;
        std::vector<int> commands;  // without the ticks
        bool longPress;
    };
    const Case cases[] = {
        {2900, {50}, false}, {3000, {50}, false}, {3001, {51}, true}, {5000, {51}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldMs);
        screen([](View& v) {
            v.addCommandElement(100, 100, 200, 60, 50, L"x", 0, EF::LongPress, nullptr, true);
        });
        _root->commands.clear();
        _view->onMouseButton(150, 120, false);
        _clock.advance(std::chrono::milliseconds(c.heldMs));
        // Two ticks after the advance: the first can fire the long press, the second must not
        // repeat it while the button is still down.
        _view->onTimer();
        _view->onTimer();
        _view->onMouseButton(150, 120, true);
        std::vector<int> seen;
        // onTimer also sends kCommandTick to the screen; the ticks are taken out so that the ids
        // can be compared exactly.
        for (int id : _root->commands)
            if (id != View::kCommandTick) seen.push_back(id);
        EXPECT_EQ(seen, c.commands);
        EXPECT_EQ(_view->_longPress, c.longPress);
    }
}

TEST_F(InputRouting, SliderValuesFollowThePointer) {
    struct Case {
        std::uint32_t flags;
        int x, y, width, height;
        int px, py;  // logical press
        int value;
    };
    // The horizontal value is the share of the width in whole percent, cut down: 150 of 300 gives
    // 50, and 3 of 7 is 42.86, stored as 42. The vertical one grows downward and has dead travel
    // at the top: 20 of 240 would be 8, yet 0 is expected, while the middle, 120 of 240, is 50.
    const Case cases[] = {
        {EF::VSlider, 100, 100, 60, 240, 130, 120, 0},    // 20 below the top
        {EF::VSlider, 100, 100, 60, 240, 130, 340, 100},  // the bottom, clamped
        {EF::VSlider, 100, 100, 60, 240, 130, 220, 50},
        {EF::HSlider, 100, 100, 300, 60, 250, 120, 50},
        {EF::HSlider, 100, 100, 300, 60, 400, 120, 100},
        {EF::HSlider, 100, 100, 7, 60, 103, 120, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        screen([&](View& v) {
            // The slider starts at 77, a value no case expects, so each press is a change and
            // sends id 60 at once, before the release.
            v.addCommandElement(c.x, c.y, c.width, c.height, 60, L"s", 77, c.flags, nullptr, true);
        });
        _root->commands.clear();
        _view->onMouseButton(c.px, c.py, false);
        EXPECT_EQ(_view->elements()[0].value, c.value);
        EXPECT_EQ(_root->commands, std::vector<int>{60});
        _view->onMouseButton(c.px, c.py, true);
        EXPECT_EQ(_view->pressedIndex(), -1);
    }
}

TEST_F(InputRouting, SliderDragSendsOnlyChangesAndHonoursARefusal) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 300, 60, 61, L"s", 0, EF::HSlider, nullptr, true);
    });
    _view->onMouseButton(100, 120, false);  // value 0: no change, no command
    EXPECT_TRUE(_root->commands.empty());
    // 150 of 300 pixels is 50, a change from 0, so id 61 goes out.
    _view->onMouseMove(250, 120);
    EXPECT_EQ(_view->elements()[0].value, 50);
    // The pointer is now far below the slider, yet the drag goes on. The value stays 50, and the
    // single 61 in the list shows that an unchanged value is not sent again.
    _view->onMouseMove(250, 300);  // same column: same value
    EXPECT_EQ(_root->commands, std::vector<int>{61});
    // Dragged left of the window: the signed point clamps to 0.
    _view->onMouseMove(-40, 120);
    EXPECT_EQ(_view->elements()[0].value, 0);
    // The screen puts the old value back: no repaint.
    _root->reaction = [this](int) { _view->elements()[0].value = 0; };
    const int presents = _host.presents;
    // x 200 would give 33 (100 of 300). The reaction runs inside the command and writes 0 back, so
    // the View has to look at the value again after sending to see that there is nothing to
    // repaint.
    _view->onMouseMove(200, 120);
    EXPECT_EQ(_view->elements()[0].value, 0);
    EXPECT_EQ(_host.presents, presents);
}

TEST_F(InputRouting, SlidersWithoutLengthStayPut) {
    screen([](View& v) {
        // The vertical slider is 60 wide but 40 high, and the horizontal one is 0 wide, where a
        // share of the width would divide by zero. Both must keep their 30 and send nothing. The
        // second can still be pressed at x 300, since edges count as inside.
        v.addCommandElement(100, 100, 60, 40, 62, L"v", 30, EF::VSlider, nullptr, true);
        v.addCommandElement(300, 100, 0, 40, 63, L"h", 30, EF::HSlider, nullptr, true);
    });
    _view->onMouseButton(120, 130, false);
    _view->onMouseMove(120, 500);
    _view->onMouseButton(120, 500, true);
    _view->onMouseButton(300, 120, false);
    EXPECT_EQ(_view->elements()[0].value, 30);
    EXPECT_EQ(_view->elements()[1].value, 30);
    EXPECT_TRUE(_root->commands.empty());
}

TEST_F(InputRouting, KeysGoToTheScreenThenToTheMachine) {
    _view->onKey('A');
    EXPECT_EQ(_root->commands, std::vector<int>{View::kCommandKey});
    EXPECT_EQ(_root->keys, std::vector<int>{65});
    EXPECT_EQ(_machine->keys, std::vector<int>{65});
    // A Cyrillic letter reaches the screen whole and the machine not at all:
    // cut to a byte it would read as the '-' shortcut.
    _view->onKey(L'Э');
    EXPECT_EQ(_root->keys.back(), 0x42D);
    EXPECT_EQ(_machine->keys.size(), 1u);
}

TEST_F(InputRouting, NoKeyReachesTheMachineWhileAPopupIsCurrent) {
    // Over a popup, an entry, or the welding overlay (which is no popup: the
    // demo's welding key must still end the welding it started).
    struct Case {
        const char* name;
        // Runs inside the loop, not while the table is built, so each layer is opened directly
        // over _root and is gone before the next one comes.
        std::function<Controller*()> open;
        bool machineHears;
    };
    const Case cases[] = {
        {"question",
         [this]() -> Controller* {
             auto* popup = new PopupConfirmController;
             popup->init(_root, L"Удалить?");
             popup->open();
             return popup;
         },
         false},
        {"name entry",
         [this]() -> Controller* {
             auto* popup =
                 PopupInputController::create(_root, L"Название", 60, 61, false, false, nullptr);
             popup->open();
             return popup;
         },
         false},
        {"welding overlay", [this]() -> Controller* { return WelderController::lay(*_view, L"…"); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _machine->keys.clear();
        Controller* layer = c.open();
        for (int code : {int('s'), int('u'), 13})
            _view->onKey(code);
        EXPECT_EQ(_machine->keys.size(), c.machineHears ? 3u : 0u);
        // The screen below hears no key in any of the three cases, even where the machine does.
        EXPECT_TRUE(_root->keys.empty());
        // The overlay is ended by takeAway, the popups by returnToParent. Either way _root must be
        // current again, or the next case would open on a leftover layer.
        if (auto* overlay = dynamic_cast<WelderController*>(layer))
            overlay->takeAway();
        else
            layer->returnToParent();
        EXPECT_EQ(_view->controller(), _root);
    }
}

TEST_F(InputRouting, ATapTooSoonWhereAnotherElementJustFiredIsDropped) {
    // Each tap of "next" rebuilds the screen with the next element at the
    // same place; "same" stays the same element; "beside" is elsewhere.
    int step = 0;
    std::vector<std::wstring> fired;
    std::function<void(View&)> build = [&](View& v) {
        const std::wstring caption = L"шаг " + std::to_wstring(step);
        // caption is captured by value because it is a local of this builder call and is gone when
        // the tap comes; step and fired belong to the test and outlive the taps. The action calls
        // show(), so it replaces the very element it was started from.
        v.addActionElement(100, 100, 200, 60, caption, 0, 0, nullptr, true, [&, caption] {
            fired.push_back(caption);
            ++step;
            _root->show();
        });
        v.addActionElement(100, 300, 200, 60, L"same", 0, 0, nullptr, true,
                           [&] { fired.push_back(L"same"); });
        v.addActionElement(400, 100, 200, 60, L"beside", 0, 0, nullptr, true,
                           [&] { fired.push_back(L"beside"); });
    };
    screen(build);
    struct Case {
        const char* name;
        std::int64_t pauseMs;  // before the tap
        int x, y;
        std::vector<std::wstring> fired;
    };
    // The rows run in order on one clock, and the wait counts from the tap that fired: 100 and
    // then kRetapMs - 101 make kRetapMs - 1, still dropped, and 1 ms more reaches kRetapMs and
    // fires. Dropped taps therefore do not restart the wait. The last two rows tap the same
    // unchanged element without a pause, and both fire.
    const Case cases[] = {
        {"first tap", 0, 150, 130, {L"шаг 0"}},
        {"the same finger again: dropped", 100, 150, 130, {}},
        {"still too soon", View::kRetapMs - 101, 150, 130, {}},
        {"looked at the new step", 1, 150, 130, {L"шаг 1"}},
        {"elsewhere at once", 0, 450, 130, {L"beside"}},
        {"the same element again and again", 0, 150, 330, {L"same"}},
        {"", 0, 150, 330, {L"same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        _clock.advance(std::chrono::milliseconds(c.pauseMs));
        _view->onMouseButton(c.x, c.y, false);
        _view->onMouseButton(c.x, c.y, true);
        EXPECT_EQ(fired, c.fired);
    }
}

// The first argument picks the command: 0 gives 2, while 1 and 7 both give 3.
TEST_F(InputRouting, MachineNotificationsBecomeCommands2And3) {
    _view->onMachineNotify(0, 0);
    _view->onMachineNotify(7, 0);
    _view->onMachineNotify(1, 0);
    EXPECT_EQ(_root->commands, (std::vector<int>{2, 3, 3}));
}

TEST_F(InputRouting, APopupIsModalAndSurvivesTheScreenRebuildingUnderIt) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 200, 60, 70, L"под", 0, 0, nullptr, true);
        v.addCommandElement(100, 200, 200, 60, 71, L"под", 0, 0, nullptr, true);
    });
    int oks = 0;
    TestPopup& popup = openPopup([&](View& v) {
        v.addActionElement(540, 660, 200, 60, L"OK", 0, 0, nullptr, true, [&] { ++oks; });
    });
    // The View keeps one list, the screen's elements first and the popup's after them. The popup
    // therefore starts at 2 here, and has to move to 1 once the screen comes back with one button.
    EXPECT_EQ(popup.firstOwnElement(), 2);
    click(150, 120);  // the screen's button under the popup
    EXPECT_TRUE(_root->commands.empty());
    EXPECT_TRUE(popup.commands.empty());
    // The screen rebuilds with one element fewer (a machine notification
    // passed down by the popup): the popup keeps its button and stays modal.
    _build = [](View& v) {
        v.addCommandElement(100, 100, 200, 60, 70, L"под", 0, 0, nullptr, true);
    };
    // The new _build takes effect at the screen's next show(), which this reaction calls from
    // inside the notification, while the popup is still current.
    _root->reaction = [this](int id) {
        if (id == View::kCommandMachineSession) _root->show();
    };
    const int shows = _root->shows;
    _view->onMachineNotify(0, 0);
    EXPECT_EQ(_root->shows, shows + 1);
    // Asserted, not just expected, because the lines below index element 1.
    ASSERT_EQ(_view->elementCount(), 2);
    EXPECT_EQ(_view->elements()[0].owner, _root);
    EXPECT_EQ(_view->elements()[1].owner, &popup);
    EXPECT_EQ(popup.firstOwnElement(), 1);
    click(150, 120);
    // The one entry is the notification passed down by the popup; the click on the covered button
    // added no 70.
    EXPECT_EQ(_root->commands, std::vector<int>{2});
    click(600, 680);
    EXPECT_EQ(oks, 1);
    saveScreen(render(), "view-popup-over-rebuilt-screen");
}

TEST_F(InputRouting, ARebuildClearsThePressUnlessTheSameElementReturns) {
    screen([](View& v) { v.addCommandElement(100, 100, 200, 60, 80, L"x", 0, 0, nullptr, true); });
    _view->onMouseButton(150, 120, false);
    EXPECT_EQ(_view->pressedIndex(), 0);
    // Rebuilt with another element in that place: the press is gone, and the
    // release fires nothing.
    _build = [](View& v) {
        v.addCommandElement(0, 0, 10, 10, 79, L"n", 0, 0, nullptr, true);
        v.addCommandElement(100, 100, 200, 60, 81, L"y", 0, 0, nullptr, true);
    };
    _root->reaction = [this](int id) {
        if (id == View::kCommandMachineSession) _root->show();
    };
    _view->onMachineNotify(0, 0);
    // Index 0 now holds id 79, and the pressed spot now holds id 81. A press remembered by index
    // or by place alone would point at a button the user never pressed.
    EXPECT_EQ(_view->pressedIndex(), -1);
    _view->onMouseButton(150, 120, true);
    EXPECT_EQ(_root->commands, std::vector<int>{2});
    // A slider whose screen rebuilds on every value keeps its drag, at the
    // slider's new index.
    _build = [this](View& v) {
        // The extra element comes and goes with the parity of shows, so the slider's index
        // alternates between 0 and 1 from one rebuild to the next. The drag has to follow the
        // element, not its index.
        if (_root->shows % 2) v.addCommandElement(0, 0, 10, 10, 79, L"n", 0, 0, nullptr, true);
        v.addCommandElement(100, 300, 300, 60, 82, L"s", _sliderValue, EF::HSlider, nullptr, true);
    };
    _root->show();
    _root->commands.clear();
    _root->reaction = [this](int id) {
        if (id != 82) return;
        // The value is copied out before show(), because the rebuild makes the slider anew from
        // _sliderValue and replaces the elements this loop walks over.
        for (const auto& e : _view->elements())
            if (e.id == 82) _sliderValue = e.value;
        _root->show();
    };
    // From x 100 over 300 pixels, the points 250, 325 and 400 give 50, 75 and 100: three changes,
    // hence three commands.
    _view->onMouseButton(250, 320, false);
    _view->onMouseMove(325, 320);
    _view->onMouseMove(400, 320);
    EXPECT_EQ(_root->commands, (std::vector<int>{82, 82, 82}));
    EXPECT_EQ(_sliderValue, 100);
    EXPECT_GE(_view->pressedIndex(), 0);
}

TEST_F(InputRouting, AnActionThatDeletesItsOwnPopupIsSafe) {
    screen([](View& v) { v.addCommandElement(100, 100, 200, 60, 90, L"x", 0, 0, nullptr, true); });
    TestPopup* popup = nullptr;
    std::string big(4096, 'x');  // a capture large enough to live on the heap
    popup = &openPopup([&, big](View& v) {
        // popup is captured by reference, since it is assigned only after openPopup returns. Going
        // back to the parent removes the element that holds this closure while it is still
        // running, so the View has to keep the callable alive until the call ends.
        v.addActionElement(540, 660, 200, 60, L"OK", 0, 0, nullptr, true, [&, big] {
            popup->returnToParent();
            EXPECT_EQ(big.size(), 4096u);  // the closure is still alive here
        });
    });
    click(600, 680);
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_EQ(_view->elementCount(), 1);
    click(150, 120);
    EXPECT_EQ(_root->commands, std::vector<int>{90});
}

TEST_F(InputRouting, TheTickSendsCommand1AndLaysTheWeldingOverlay) {
    screen([](View& v) { v.addCommandElement(100, 100, 200, 60, 95, L"x", 0, 0, nullptr, true); });
    _view->onTimer();
    EXPECT_EQ(_root->commands, std::vector<int>{1});
    _machine->welder = true;
    // This tick notices the welding, calls setBrake(false) and lays the overlay. The next tick,
    // still welding, must not call it again, which the brakes size of 1 further down checks.
    _view->onTimer();
    EXPECT_EQ(_machine->brakes, std::vector<bool>{false});
    EXPECT_TRUE(_view->_welding);
    auto* overlay = dynamic_cast<WelderController*>(_view->controller());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->_parent, _root);
    EXPECT_EQ(overlay->_title, L"Используется сварка...");
    click(150, 120);  // the overlay has no elements: nothing can be hit
    EXPECT_EQ(std::count(_root->commands.begin(), _root->commands.end(), 95), 0);
    _view->onTimer();
    EXPECT_EQ(_machine->brakes.size(), 1u);
    _machine->welder = false;
    _view->onTimer();
    EXPECT_FALSE(_view->_welding);
    EXPECT_EQ(_view->controller(), _root);
    click(150, 120);
    EXPECT_EQ(_root->commands.back(), 95);
}

TEST_F(InputRouting, WeldingOverAPopupReturnsToThePopup) {
    TestPopup& popup = openPopup(
        [](View& v) { v.addCommandElement(540, 660, 200, 60, 96, L"OK", 0, 0, nullptr, true); });
    _machine->welder = true;
    _view->onTimer();
    // The overlay takes the controller that was current as its parent, here the popup and not the
    // screen, so removing it leads back to the popup.
    EXPECT_EQ(_view->controller()->_parent, &popup);
    _machine->welder = false;
    _view->onTimer();
    EXPECT_EQ(_view->controller(), &popup);
    click(600, 680);
    EXPECT_EQ(popup.commands.back(), 96);
}

TEST_F(InputRouting, ALostLinkLaysThePopupWhoseOkTakesTheSnapshot) {
    screen([](View& v) { v.addCommandElement(100, 100, 200, 60, 97, L"x", 0, 0, nullptr, true); });
    _machine->linkLost = true;
    _view->onTimer();
    auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title, L"Ошибка!\nОбрыв USB-соединения! (9999)");
    EXPECT_EQ(_view->snapshots().index(), 1);  // the frame with the popup
    // Taken once the popup is up, so the one extra show expected below belongs to its closing.
    const int shows = _root->shows;
    click(600, 700);  // the one centred "OK"
    EXPECT_EQ(_snapshots, std::vector<int>{View::kLinkLostSnapshotCode});
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_EQ(_root->shows, shows + 1);
    EXPECT_EQ(_root->_parent, nullptr);
    // While welding the lost link waits.
    _machine->welder = true;
    _machine->linkLost = true;
    _view->onTimer();
    EXPECT_NE(dynamic_cast<WelderController*>(_view->controller()), nullptr);  // the overlay only
    // checkLinkLost clears the flag when it is read. A flag still set shows that the View did not
    // ask while welding, so the loss can still be reported afterwards.
    EXPECT_TRUE(_machine->linkLost);
}

TEST_F(InputRouting, CaptureLostDropsThePress) {
    screen([](View& v) { v.addCommandElement(100, 100, 200, 60, 98, L"x", 0, 0, nullptr, true); });
    _view->onMouseButton(150, 120, false);
    // Without this call the release at the same spot would complete the click and send 98.
    _view->onCaptureLost();
    _view->onMouseButton(150, 120, true);
    EXPECT_TRUE(_root->commands.empty());
}

TEST_F(InputRouting, EnabledByIdAndFeedSpeed) {
    screen([](View& v) {
        v.addCommandElement(0, 0, 10, 10, 24, L"", 5, EF::HSlider, nullptr, true);
        v.addCommandElement(20, 0, 10, 10, 24, L"", 5, 0, nullptr, true);
        v.addCommandElement(40, 0, 10, 10, 25, L"", 5, 0, nullptr, true);
    });
    // Ids need not be unique: both elements with id 24 must be disabled. The slider then takes 70
    // although it is disabled, while id 25 keeps its 5.
    _view->setEnabledById(24, false);
    _view->setFeedSpeedValue(70);
    const auto& e = _view->elements();
    EXPECT_FALSE(e[0].enabled);
    EXPECT_FALSE(e[1].enabled);
    EXPECT_TRUE(e[2].enabled);
    EXPECT_EQ(e[0].value, 70);
    EXPECT_EQ(e[2].value, 5);
}

TEST_F(InputRouting, TextsAreCutTo127Characters) {
    screen([](View& v) {
        // longText ends with this builder call, so the element has to hold its own copy of both
        // texts, each cut from 200 characters to 127.
        const std::wstring longText(200, L'ж');
        v.addCommandElement(0, 0, 10, 10, 1, longText, 0, 0, longText.c_str(), true);
    });
    EXPECT_EQ(_view->elements()[0].caption.size(), 127u);
    EXPECT_EQ(_view->elements()[0].text2.size(), 127u);
}

}  // namespace
