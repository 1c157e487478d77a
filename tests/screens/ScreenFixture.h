#pragma once
// The operator screens on a View of their own: a temporary working folder
// with db/ and history/, the settings read from it, the main menu as the
// root screen, the test window host and the virtual clock. The machine is
// the scripted fake unless a test hands the View the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "screens/MainController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/TempDir.h"
#include "tests/platform/RecordingSystemCommands.h"
#include "tests/ui/FakeMachine.h"
#include "tests/ui/ScreenShots.h"
#include "tests/ui/TestWindowHost.h"
#include "tests/ui/ViewFixture.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"

namespace testing_screens {

// Drives the screens of a View as the operator does: presses elements by
// caption, types into keyboard popups and renders the current screen.
class ScreenDriver {
protected:
    static OperatorList& operators() {
        return dynamic_cast<OperatorList&>(mainConfig().item(setting::o));
    }
    // Appends an operator; an empty password: none.
    static void addOperator(const std::wstring& name, const std::wstring& password = L"") {
        OperatorList& list = operators();
        list.records().push_back(Operator{name, L"", L"01.01.2024"});
        list.selectRow(list.rows() - 1);
        if (!password.empty()) list.setOperatorPassword(password);
    }
    static std::wstring loggedIn() { return mainConfig().item(setting::operatorName).getStr(); }
    static bool serviceMode() { return mainConfig().item(setting::serviceMode).getBool(); }

    // The settings read from the working folder, no operators, and the
    // main menu as the View's root screen.
    static void prepareSettings() {
        setProgramFile("tvk");
        loadSettings();
        operators().records().clear();
        viewHooks().makeRootController = [](View& view, const wchar_t* title) {
            return createMainController(view, title);
        };
    }
    static void resetHooks() {
        viewHooks() = ViewHooks{};
        screenOpeners() = ScreenOpeners{};
        Config& config = mainConfig();
        config.item(setting::operatorName).setStr(L"");
        config.item(setting::serviceMode).setBool(false);
    }

    // Makes the View with the machine and its main menu.
    void startView(std::unique_ptr<MachineBase> machine, platform::VirtualClock& clock) {
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _view = std::make_unique<View>(&clock);
        _view->init(&_host, _bitmap.get(), nullptr, std::move(machine));
        menu().setClock(&clock);
    }

    MainController& menu() {
        auto* root = _view->controller();
        while (root->_parent)
            root = root->_parent;
        return dynamic_cast<MainController&>(*root);
    }
    Controller* current() { return _view->controller(); }
    template <class T>
    T* currentAs() {
        return dynamic_cast<T*>(_view->controller());
    }

    // The element of the current controller with that caption, or null.
    const Element* find(std::wstring_view caption) {
        const auto& elements = _view->elements();
        for (std::size_t i = std::size_t(current()->firstOwnElement()); i < elements.size(); ++i)
            if (elements[i].owner == current() && elements[i].caption == caption)
                return &elements[i];
        return nullptr;
    }
    // Presses and releases the current controller's element with that
    // caption, as the operator's finger does.
    void press(std::wstring_view caption) {
        const Element* e = find(caption);
        ASSERT_NE(e, nullptr) << "no element \"" << platform::toUtf8(caption) << "\"";
        ASSERT_TRUE(e->enabled);
        testing_ui::tap(*_view, e->x + e->width / 2, e->y + e->height / 2);
    }
    // Types into the current keyboard popup, replacing what it holds.
    void type(std::wstring_view text) {
        auto* input = currentAs<PopupInputController>();
        ASSERT_NE(input, nullptr);
        input->_text.clear();
        for (wchar_t c : text)
            input->typeChar(c);
        ASSERT_EQ(input->_text, text);
    }
    // Logs the operator of row `row` in through the popups: the operator
    // popup, and with `password` the password prompt.
    void logIn(int row, const std::wstring* password) {
        press(L"Начать работу оператора станка");
        ASSERT_NE(currentAs<PopupListController>(), nullptr);
        current()->onCommand(Controller::kFirstRow + row);
        press(L"Готово");
        if (!password) return;
        ASSERT_NE(currentAs<PopupInputController>(), nullptr) << "no password prompt";
        type(*password);
        press(L"Готово");
    }
    // The current controller drawn on a canvas of the test's own.
    ui::Canvas& render() {
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(ui::rgb(255, 255, 255));
        current()->draw(*_canvas, *_bitmap, _view->elementCount());
        return *_canvas;
    }
    void snap(const std::string& name) { testing_ui::saveScreen(render(), name); }

    // No screen test reaches the operating system.
    RecordingSystemCommands _system;
    testing_ui::TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap;
    std::unique_ptr<View> _view;
    std::unique_ptr<ui::Canvas> _canvas;
};

// The screens over the scripted fake machine.
class ScreenTest : public ::testing::Test, public ScreenDriver {
protected:
    void SetUp() override {
        std::filesystem::create_directories(_dir.path() / "db");
        std::filesystem::create_directories(_dir.path() / "history");
        prepareSettings();
    }
    void TearDown() override {
        _view.reset();
        resetHooks();
    }
    void start() {
        auto fake = std::make_unique<testing_ui::FakeMachine>();
        _fake = fake.get();
        startView(std::move(fake), _clock);
    }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    platform::VirtualClock _clock;
    testing_ui::FakeMachine* _fake = nullptr;
};

}  // namespace testing_screens
