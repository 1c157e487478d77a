#pragma once
// A View on the test window host with the virtual clock, the UI bitmap and a
// machine object, its root screen a TestScreen whose elements each test
// builds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeMachine.h"
#include "ScreenShots.h"
#include "TestWindowHost.h"
#include "platform/Clock.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/View.h"

namespace testing_ui {

// A tap at the point as the operator makes it: after a look at what the last
// tap brought up, so that the View never takes it for the same finger
// tapping again (View::kRetapMs). Moves the View's virtual clock on.
inline void tap(View& view, int x, int y) {
    if (auto* clock = dynamic_cast<platform::VirtualClock*>(view.clock()))
        clock->advance(std::chrono::milliseconds(View::kRetapMs));
    view.onMouseButton(x, y, false);
    view.onMouseButton(x, y, true);
}

// A screen whose elements come from `build`; it records every command.
class TestScreen : public Controller {
public:
    std::function<void(View&)> build;
    std::function<void(int)> reaction;
    std::function<void()> onDelete;
    std::vector<int> commands;
    std::vector<int> keys;  // _key at every command 4
    unsigned planeMask = 0;
    int shows = 0;

    ~TestScreen() override {
        if (onDelete) onDelete();
    }
    void show() override {
        ++shows;
        _view->removeElements(*this);
        if (build) build(*_view);
    }
    void onCommand(int id) override {
        commands.push_back(id);
        if (id == View::kCommandKey) keys.push_back(_key);
        if (reaction) reaction(id);
    }
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        _view->drawElements(canvas, uiBitmap, 0, elementCount, planeMask);
    }
};

// A layer over its parent: the parent painted under a veil, a white panel
// and its own elements in popup style. Every command also goes to the parent.
class TestPopup : public TestScreen {
public:
    bool isLayer() const override { return true; }
    void onCommand(int id) override {
        commands.push_back(id);
        if (reaction) reaction(id);
        if (!reaction && _parent) _parent->onCommand(id);
    }
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        const int first = firstOwnElement();
        if (_parent) _parent->draw(canvas, uiBitmap, first);
        canvas.fillRect(ui::Rect{0, 0, 1280, 1024}, ui::rgb(0, 0, 0, 0x50));
        canvas.fillRect(ui::Rect{180, 248, 920, 526}, ui::rgb(255, 255, 255));
        _view->drawElements(canvas, uiBitmap, first, elementCount, 0);
    }
};

// The View the screen fixtures set up: on the test window host with the
// virtual clock and the UI bitmap, over a fake machine it owns.
class ViewBed {
protected:
    // The View's root screens are new `Screen`s; `root` holds the last one.
    template <class Screen>
    void makeRootsInto(Screen*& root) {
        viewHooks().makeRootController = [&root](View& view, const wchar_t* title) {
            auto* screen = new Screen;
            screen->_view = &view;
            screen->_title = title;
            root = screen;
            return screen;
        };
    }
    // Makes the View and starts it over `machine`; the machine it keeps.
    template <class Machine>
    Machine* startView(std::unique_ptr<Machine> machine) {
        Machine* kept = machine.get();
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _view = std::make_unique<View>(&_clock);
        _view->init(&_host, _bitmap.get(), nullptr, std::move(machine));
        return kept;
    }

    platform::VirtualClock _clock;
    TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap;
    std::unique_ptr<View> _view;
};

class ViewTest : public ::testing::Test, protected ViewBed {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        auto& hooks = viewHooks();
        hooks.makeRootController = [this](View& view, const wchar_t* title) {
            auto* screen = new TestScreen;
            screen->_view = &view;
            screen->_title = title;
            screen->build = [this](View& v) {
                if (_build) _build(v);
            };
            _root = screen;
            return screen;
        };
        hooks.takeSnapshot = [this](View&, int code) { _snapshots.push_back(code); };
        _machine = startView(std::make_unique<FakeMachine>());
    }
    void TearDown() override {
        _view.reset();
        viewHooks() = ViewHooks{};
    }

    // Rebuilds the root screen's elements with `build`.
    void screen(std::function<void(View&)> build) {
        _build = std::move(build);
        _root->show();
    }
    // Opens a popup over the current controller with the elements of `build`.
    TestPopup& openPopup(std::function<void(View&)> build) {
        auto* popup = new TestPopup;
        popup->init(_view->controller(), L"popup");
        popup->build = std::move(build);
        _view->setController(popup);
        popup->show();
        return *popup;
    }
    void click(int x, int y) { tap(*_view, x, y); }
    // The current controller drawn on a white canvas of the test's own.
    ui::Canvas& render() {
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(ui::rgb(255, 255, 255));
        _view->controller()->draw(*_canvas, *_bitmap, _view->elementCount());
        return *_canvas;
    }

    FakeMachine* _machine = nullptr;
    TestScreen* _root = nullptr;
    std::function<void(View&)> _build;
    std::vector<int> _snapshots;
    int _sliderValue = 0;
    std::unique_ptr<ui::Canvas> _canvas;
};

}  // namespace testing_ui
