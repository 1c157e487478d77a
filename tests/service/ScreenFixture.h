#pragma once
// The service screens as the engineer meets them: a View on the test window
// host with the virtual clock, over the working folder and the USB drive of
// ServiceTest. The root screen stands in for the settings editor below the
// service menu and records what reaches it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ServiceFixture.h"
#include "service/ScreenHooks.h"
#include "service/ServiceListController.h"
#include "tests/platform/RecordingSystemCommands.h"
#include "tests/ui/FakeMachine.h"
#include "tests/ui/ScreenShots.h"
#include "tests/ui/TestWindowHost.h"
#include "tests/ui/ViewFixture.h"
#include "ui/View.h"

namespace {

// The machine as the service menu uses it: logging switched, the board
// handed over for its firmware.
class ServiceMachine : public testing_ui::FakeMachine {
public:
    bool agreesToUpdate = true;
    int updateRequests = 0;
    std::vector<bool> logging;

    bool setUpdateMode() override {
        ++updateRequests;
        return agreesToUpdate;
    }
    void setLogging(bool on) override { logging.push_back(on); }
};

class ServiceScreenTest : public ServiceTest, protected testing_ui::ViewBed {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        makeRootsInto(_editor);
        _machine = startView(std::make_unique<ServiceMachine>());
    }
    void TearDown() override {
        _view.reset();
        viewHooks() = ViewHooks{};
        service::screenHooks() = service::ScreenHooks{};
        ServiceTest::TearDown();
    }

    // The service menu opened over the settings editor.
    ServiceListController& openMenu() {
        ServiceListController* menu = ServiceListController::create(_editor);
        menu->_clock = &_clock;
        _view->setController(menu);
        menu->show();
        _menu = menu;
        return *menu;
    }
    Controller* current() const { return _view->controller(); }
    template <class T>
    T* currentAs() const {
        return dynamic_cast<T*>(_view->controller());
    }

    // The element of the current controller with this caption, or null.
    const Element* find(std::wstring_view caption) const {
        for (const Element& e : _view->elements())
            if (e.owner == current() && e.caption == caption) return &e;
        return nullptr;
    }
    void click(int x, int y) { testing_ui::tap(*_view, x, y); }
    // Presses the current controller's element with this caption.
    ::testing::AssertionResult press(std::wstring_view caption) {
        const Element* e = find(caption);
        if (!e)
            return ::testing::AssertionFailure() << "no element " << utf8(std::wstring(caption));
        if (!e->enabled)
            return ::testing::AssertionFailure() << utf8(std::wstring(caption)) << " is disabled";
        click(e->x + e->width / 2, e->y + e->height / 2);
        return ::testing::AssertionSuccess();
    }
    // The End key: the last page of a list.
    void scrollToEnd() { _view->onKey(Controller::kKeyEnd); }
    // The text of the popup that is current (its title), or empty.
    std::wstring popupText() const {
        Controller* c = current();
        return c && c->isLayer() ? c->_title : std::wstring();
    }
    // The current controller drawn on a white canvas of the View's size.
    ui::Canvas& render(const std::string& name) {
        _canvas = std::make_unique<ui::Canvas>(_view->logicalWidth(), _view->logicalHeight());
        _canvas->clear(ui::rgb(255, 255, 255));
        current()->draw(*_canvas, *_bitmap, _view->elementCount());
        testing_ui::saveScreen(*_canvas, name);
        return *_canvas;
    }

    // The same, kept by the caller.
    std::unique_ptr<ui::Canvas> picture(const std::string& name) {
        render(name);
        return std::move(_canvas);
    }

    // No service screen test reaches the operating system.
    RecordingSystemCommands _system;
    ServiceMachine* _machine = nullptr;
    testing_ui::TestScreen* _editor = nullptr;
    ServiceListController* _menu = nullptr;
    std::unique_ptr<ui::Canvas> _canvas;
};

}  // namespace
