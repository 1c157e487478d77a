#pragma once
// The balancing screen on a real machine object (the board simulator or the
// demo machine) inside a View on the test window host. The process status
// screen is stood in for by the opener: the fixture records the process the
// screen asks for, runs it on the machine as the process screen does, and
// sends the screen the reply id the process screen sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "machine/MachineFixture.h"
#include "screens/BalanceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Settings.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "ui/ViewHooks.h"

namespace testing_screens {

class BalanceScreenTest : public testing_machine::MachineTest {
protected:
    struct Request {
        int process = -1;
        int okId = 0, failId = 0;
        int reference = 0;
    };

    void SetUp() override {
        MachineTest::SetUp();
        // The settings as the program starts them: the volatile store with
        // the balanced-items counter and its file.
        std::filesystem::create_directories("db");
        loadSettings();
        viewHooks().makeRootController = [this](View& view, const wchar_t* title) {
            auto* screen = new testing_ui::TestScreen;
            screen->_view = &view;
            screen->_title = title;
            _root = screen;
            return screen;
        };
        screenOpeners().machineController = [this](Controller*, int process, const wchar_t*, int ok,
                                                   int fail, WorkpieceBase*, int, int reference) {
            _request = {process, ok, fail, reference};
        };
    }
    void TearDown() override {
        _view.reset();
        _machinePtr = nullptr;
        screenOpeners() = ScreenOpeners{};
        viewHooks() = ViewHooks{};
        MachineTest::TearDown();
    }

    // Connects to the board as the program's start-up does, which then
    // sends the gains of the settings once.
    Machine& connectAndSendGains() {
        Machine& machine = connected();
        machine.updateBooster();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((sim()->controlWord() & 0xff) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return machine;
    }

    // The View over the connected machine, which it takes over.
    void makeView() {
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _view = std::make_unique<View>(&_clock);
        _machinePtr = _machine.get();
        _view->init(&_host, _bitmap.get(), nullptr, std::move(_machine));
    }
    Machine& m() { return *_machinePtr; }

    BalanceController* open(WorkpieceBase* piece) {
        _screen = BalanceController::create(_root, piece);
        _screen->_clock = &_clock;
        return _screen;
    }

    // Runs the process the screen asked for to its end and replies as the
    // process screen does; false when none was asked for or it did not end.
    bool runRequested() {
        const Request r = _request;
        _request = {};
        if (r.process < 0) return false;
        int before = 0;
        for (int c : _notes.codes())
            if (c == r.process) ++before;
        if (!m().start(r.process)) return false;
        if (!_notes.waitFor(r.process, before + 1)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m().status().process != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool data = m().getResult() == kResultDone && r.process == kProcessMeasure;
        _screen->onCommand(data ? r.okId : r.failId);
        return true;
    }

    // The first element of the screen with that caption (and plane value).
    Element* find(const std::wstring& caption, int value = -1) {
        for (Element& e : _view->elements())
            if (e.owner == _screen && e.caption == caption && (value < 0 || e.value == value))
                return &e;
        return nullptr;
    }
    bool press(const std::wstring& caption, int value = -1) {
        Element* e = find(caption, value);
        if (!e || !e->enabled) return false;
        const auto action = e->action;
        const int id = e->id;
        if (action)
            action();
        else
            _view->controller()->onCommand(id);
        return true;
    }
    ui::Canvas& render(const std::string& name) {
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(ui::rgb(255, 255, 255));
        _view->controller()->draw(*_canvas, *_bitmap, _view->elementCount());
        testing_ui::saveScreen(*_canvas, name);
        return *_canvas;
    }

    testing_ui::TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap;
    std::unique_ptr<View> _view;
    Machine* _machinePtr = nullptr;
    testing_ui::TestScreen* _root = nullptr;
    BalanceController* _screen = nullptr;
    Request _request;
    std::unique_ptr<ui::Canvas> _canvas;
};

}  // namespace testing_screens
