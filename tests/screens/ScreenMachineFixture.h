#pragma once
// The coefficient screens on the real machine object and the board
// simulator: the machine connected as the program's start-up does, then
// handed to a View on the test window host, whose root screen records what
// reaches it. The process status screen stands in as the test's own part:
// a screen that asks for a process through the opener gets its request
// recorded, and `finishProcess` does what the process screen does on the
// window thread: starts the process, lets it run on the virtual clock to its
// end and sends the asking screen the ok id when the workpiece has new data,
// else the fail id.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/MachineFixture.h"
#include "resources/Sprites.h"
#include "screens/ScreenOpeners.h"
#include "ui/PopupInputController.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"

namespace testing_screens {

struct ProcessRequest {
    int process = 0;
    Controller* parent = nullptr;
    std::wstring title;
    int okId = 0, failId = 0, stopId = 0, reference = 0;
};

class ScreenMachineTest : public testing_machine::MachineTest {
protected:
    // Sets the rotor model and the workpiece before the machine connects.
    virtual void prepare() {}

    void SetUp() override {
        MachineTest::SetUp();
        _piece = makePiece();
        prepare();
        Machine& m = connected();
        ASSERT_FALSE(m.isDemo());
        // The start-up sends the gains of the settings once.
        m.updateBooster();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((sim()->controlWord() & 0xff) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(sim()->controlWord() & 0xff, 0u);

        viewHooks().makeRootController = [this](View& view, const wchar_t* title) {
            auto* screen = new testing_ui::TestScreen;
            screen->_view = &view;
            screen->_title = title;
            _root = screen;
            return screen;
        };
        screenOpeners().machineController = [this](Controller* parent, int process,
                                                   const wchar_t* title, int ok, int fail,
                                                   WorkpieceBase*, int stop, int reference) {
            _requests.push_back({process, parent, title ? title : L"", ok, fail, stop, reference});
        };
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _m = _machine.get();
        _view = std::make_unique<View>(&_clock);
        _view->init(&_host, _bitmap.get(), nullptr,
                    std::unique_ptr<MachineBase>(_machine.release()));
    }
    void TearDown() override {
        _view.reset();
        viewHooks() = ViewHooks{};
        screenOpeners() = ScreenOpeners{};
        MachineTest::TearDown();
        _piece.reset();
    }

    // The process screen's part for the last request.
    void finishProcess() {
        ASSERT_FALSE(_requests.empty());
        const ProcessRequest r = _requests.back();
        _requests.clear();
        ASSERT_TRUE(_m->start(r.process));
        ASSERT_TRUE(_notes.waitFor(r.process, ++_started[r.process]));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (_m->status().process != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(_m->status().process, 0);
        const bool data = _m->getResult() == kResultDone && _piece->hasNewData();
        _lastResult = _m->getResult();
        _lastNewData = _piece->hasNewData();
        r.parent->onCommand(data ? r.okId : r.failId);
    }

    // The enabled element of the current controller with that caption, or
    // null.
    const Element* find(const std::wstring& caption) const {
        for (const Element& e : _view->elements())
            if (e.owner == _view->controller() && e.caption == caption) return &e;
        return nullptr;
    }
    bool isEnabled(const std::wstring& caption) const {
        const Element* e = find(caption);
        return e && e->enabled;
    }
    // Presses the element with that caption as the operator does.
    void press(const std::wstring& caption) {
        const Element* e = find(caption);
        ASSERT_NE(e, nullptr) << "no element \"" << std::string(caption.begin(), caption.end())
                              << "\"";
        ASSERT_TRUE(e->enabled);
        testing_ui::tap(*_view, e->x + e->width / 2, e->y + e->height / 2);
    }
    // Types the value into the input popup that is current and confirms it.
    void typeIntoPopup(const std::wstring& text) {
        auto* popup = dynamic_cast<PopupInputController*>(_view->controller());
        ASSERT_NE(popup, nullptr);
        popup->_text = text;
        press(L"Готово");
    }
    ui::Canvas& render() {
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(ui::rgb(255, 255, 255));
        _view->controller()->draw(*_canvas, *_bitmap, _view->elementCount());
        return *_canvas;
    }
    void snap(const std::string& name) { testing_ui::saveScreen(render(), name); }

    std::unique_ptr<WorkpieceBase> _piece;
    Machine* _m = nullptr;
    testing_ui::TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap;
    std::unique_ptr<View> _view;
    testing_ui::TestScreen* _root = nullptr;
    std::vector<ProcessRequest> _requests;
    std::map<int, int> _started;
    int _lastResult = -1;
    bool _lastNewData = false;
    std::unique_ptr<ui::Canvas> _canvas;
};

}  // namespace testing_screens
