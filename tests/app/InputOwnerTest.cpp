// Input has one owner: the screen the operator sees, or the popup over it.
// Each row of the table is a sequence of presses, keys and ticks through the
// real View and the program's screens joined up, on the board simulator or
// the demo machine, over real files; it says which files went, which row
// each open list shows selected, which of the machine's key shortcuts acted
// and whether the drive started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Screens.h"
#include "machine/MachineFixture.h"
#include "screens/BalanceController.h"
#include "screens/BalanceListController.h"
#include "screens/EditListController.h"
#include "screens/MachineController.h"
#include "screens/PieceController.h"
#include "screens/ScreenFixture.h"
#include "screens/ScreenOpeners.h"
#include "service/ErrorsListController.h"
#include "service/SettingsListController.h"
#include "ui/WelderController.h"

namespace {

namespace fs = std::filesystem;

const wchar_t* const kLinkLost = L"Ошибка!\nОбрыв USB-соединения! (9999)";
// A name as long as a row's caption: names that go on are cut in the list.
const std::wstring kLong(127, L'v');

struct Outcome {
    std::vector<std::string> deleted;  // below the working folder, sorted
    std::vector<int> selected;         // each open list's row, the root's side first
    std::string shortcuts;             // the key shortcuts that acted on the machine
    bool driveStarted = false;
    std::string screen;  // what is current at the end
    // Elements on screen that belong to neither the current controller nor
    // the screen under its popups: rows of hidden lists laid over it.
    int strays = 0;
};

class InputOwner;

struct Case {
    const char* name;
    bool demo;  // the demo machine, else the board simulator
    std::vector<std::wstring> files;
    std::function<void(InputOwner&)> steps;
    Outcome expected;
};

class InputOwner : public testing_machine::MachineTest,
                   public testing_screens::ScreenDriver,
                   public ::testing::WithParamInterface<Case> {
public:
    using ScreenDriver::find;
    using ScreenDriver::press;

    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(_dir.path() / "db");
        fs::create_directories(_dir.path() / "history");
        prepareSettings();
        app::registerScreens();
        // A machine with the axial drive the stored workpieces name.
        mainConfig().item(setting::gearType).setBool(true, 0);
        for (const std::wstring& file : GetParam().files)
            makeFile(file);
        if (GetParam().demo) _boardPresent = false;
        Machine& machine = connected();
        ASSERT_EQ(machine.isDemo(), GetParam().demo);
        _m = &machine;
        addOperator(L"Иванов");
        // The operator's time is the View's own: the machine's worker runs
        // the board's virtual clock ahead on every pass.
        startView(std::move(_machine), _viewClock);
        logIn(0, nullptr);
        ASSERT_FALSE(loggedIn().empty());
        if (currentAs<PopupController>()) press(L"OK");  // the notice of the first log-in
        ASSERT_EQ(current(), &menu());
        // The engineer's rows of the settings editor.
        mainConfig().item(setting::serviceMode).setBool(true);
        _before = files();
    }
    void TearDown() override {
        _view.reset();  // shuts the machine down
        app::unregisterScreens();
        resetHooks();
        MachineTest::TearDown();
    }

    // ---- The operator's steps ----
    // A press and release at once, as a quick finger makes it.
    void quickTap(std::wstring_view caption) {
        const Element* e = find(caption);
        ASSERT_NE(e, nullptr) << platform::toUtf8(caption);
        const int x = e->x + e->width / 2, y = e->y + e->height / 2;
        _view->onMouseButton(x, y, false);
        _view->onMouseButton(x, y, true);
    }
    void key(int code) { _view->onKey(code); }
    void typeKeys(std::string_view text) {
        for (char c : text)
            key(c);
    }
    // The settings editor at its home page, as the main menu opens it for
    // the service engineer.
    void openSettings() {
        Controller* editor = screenOpeners().settingsEditor(&menu(), L"Изменить", 0, kPageHome);
        ASSERT_NE(editor, nullptr);
        _view->setController(editor);
        editor->show();
    }

    Outcome outcome() {
        // The ticks lay what a shortcut would have caused: the lost-link
        // popup, the welding overlay.
        settle();
        Outcome o;
        const std::vector<std::string> after = files();
        std::set_difference(_before.begin(), _before.end(), after.begin(), after.end(),
                            std::back_inserter(o.deleted));
        std::vector<Controller*> chain;
        for (Controller* c = current(); c; c = c->_parent)
            chain.insert(chain.begin(), c);
        for (Controller* c : chain) {
            // The settings lists keep rows of their own over the list base.
            if (auto* list = dynamic_cast<SettingsListController*>(c))
                o.selected.push_back(list->selectedRow());
            else if (auto* list = dynamic_cast<ListController*>(c))
                o.selected.push_back(list->selectedRow());
            else if (auto* list = dynamic_cast<PopupListController*>(c))
                o.selected.push_back(list->selectedRow());
            if (c->_title == kLinkLost) o.shortcuts += 'u';
        }
        if (!GetParam().demo && sim() && sim()->setPoint() != 0) o.shortcuts += 's';
        if (_view->_welding) o.shortcuts += 'c';
        o.driveStarted = _m->status().process == kProcessMeasure || has<MachineController>(chain);
        o.screen = screenName(current());
        std::vector<const Controller*> shown;
        for (Controller* c = current(); c; c = c->_parent) {
            shown.push_back(c);
            if (!c->isLayer()) break;
        }
        for (const Element& e : _view->elements())
            if (std::find(shown.begin(), shown.end(), e.owner) == shown.end()) ++o.strays;
        return o;
    }
    // Several ticks, the machine's worker running between them: a shortcut
    // takes effect on its next pass.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            _view->onTimer();
        }
    }

    Machine* _m = nullptr;
    platform::VirtualClock _viewClock;

private:
    template <class T>
    static bool has(const std::vector<Controller*>& chain) {
        return std::any_of(chain.begin(), chain.end(),
                           [](Controller* c) { return dynamic_cast<T*>(c) != nullptr; });
    }
    static std::string screenName(Controller* c) {
        if (dynamic_cast<PopupInputController*>(c)) return "prompt";
        if (dynamic_cast<PopupController*>(c)) return "popup";
        if (dynamic_cast<WelderController*>(c)) return "overlay";
        if (dynamic_cast<ErrorsListController*>(c)) return "snapshots";
        if (dynamic_cast<BalanceListController*>(c)) return "balance list";
        if (dynamic_cast<EditListController*>(c)) return "edit list";
        if (dynamic_cast<PieceController*>(c)) return "editor";
        if (dynamic_cast<BalanceController*>(c)) return "balancing";
        if (dynamic_cast<MachineController*>(c)) return "drive";
        return "other";
    }
    // A file below the working folder; "db/<name>.dat" becomes a workpiece
    // of two planes ready to balance, anything else a small file.
    void makeFile(const std::wstring& relative) {
        const fs::path path = _dir.path() / platform::toUtf8(relative);
        fs::create_directories(path.parent_path());
        if (relative.starts_with(L"db/") && relative.ends_with(L".dat")) {
            auto piece = createPiece();
            Storage& store = dynamic_cast<Piece&>(*piece).storage();
            for (int plane = 1; plane <= 4; ++plane)
                testing_workpiece::setPlane(store, plane, {0});
            for (int plane = 1; plane <= 2; ++plane)
                testing_workpiece::setPlane(store, plane, {1, 100, 0, 0, 10, 100, 0, 0, 1});
            double* general = testing_workpiece::generalRow(store);
            general[workpiece::general::kSpeed] = 600;
            general[workpiece::general::kDriveType] = 0;
            general[workpiece::general::kMass] = 10;
            // Coefficients in which each plane acts on its own channel.
            piece->setFactor(0, 0, 2.0);
            piece->setFactor(1, 2, 2.0);
            const std::wstring name = relative.substr(3, relative.size() - 7);
            ASSERT_TRUE(piece->checkParams());
            ASSERT_TRUE(piece->loadOrSave(name, true, false));
            // Read back as the lists read it: with its coefficients.
            auto stored = createPiece();
            ASSERT_TRUE(stored->loadOrSave(name, false, true));
            ASSERT_TRUE(stored->isCalibrated());
            return;
        }
        std::ofstream(path) << "x";
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const char* folder : {"db", "errors", "history"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(_dir.path() / folder, ec))
                out.push_back(std::string(folder) + "/" + e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> _before;
};

std::string utf8(const std::wstring& text) {
    return platform::toUtf8(text);
}

const Case kCases[] = {
    {"a key under a delete question leaves the named snapshot the one deleted",
     false,
     {L"errors/alpha_20261219110000/tvk.cfg", L"errors/9999_20261219100000/tvk.cfg"},
     [](InputOwner& t) {
         t.openSettings();
         t.press(L"Обновление и отладка");
         t.press(L"Снимки состояний системы");
         t.press(L"alpha");
         t.press(L"Удалить");
         t.key(Controller::kKeyDown);
         t.press(L"Удалить");
     },
     {{"errors/alpha_20261219110000"}, {-1, -1, 0}, "", false, "snapshots"}},
    {"a cursor key moves only the list on top",
     false,
     {L"errors/alpha_20261219110000/tvk.cfg", L"errors/9999_20261219100000/tvk.cfg"},
     [](InputOwner& t) {
         t.openSettings();
         t.press(L"Обновление и отладка");
         t.press(L"Снимки состояний системы");
         t.key(Controller::kKeyDown);
         t.key(Controller::kKeyDown);
     },
     {{}, {-1, -1, 1}, "", false, "snapshots"}},
    {"typing a name on the board reaches the prompt alone",
     false,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Редактировать базу данных станка");
         t.press(L"rotor");
         t.press(L"Название");
         t.typeKeys("shaft-u1");
     },
     {{}, {0}, "", false, "prompt"}},
    {"the same keys on a screen are the board's shortcuts",
     false,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Редактировать базу данных станка");
         t.typeKeys("su");
     },
     {{}, {-1}, "us", false, "popup"}},
    {"typing a name on the demo machine lays no welding",
     true,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Редактировать базу данных станка");
         t.press(L"rotor");
         t.press(L"Копировать");
         t.typeKeys("crank");
     },
     {{}, {0}, "", false, "prompt"}},
    {"the welding key on a screen of the demo machine lays the overlay",
     true,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Редактировать базу данных станка");
         t.key('c');
     },
     {{}, {-1}, "c", false, "overlay"}},
    {"three quick taps from the balance list never start the drive",
     false,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Балансировать изделие из базы данных");
         t.press(L"rotor");
         t.quickTap(L"Готово");
         t.quickTap(L"Готово");
         t.quickTap(L"Готово");
     },
     {{}, {0}, "", false, "editor"}},
    {"the same taps with a look at each screen reach the balancing screen",
     false,
     {L"db/rotor.dat"},
     [](InputOwner& t) {
         t.press(L"Балансировать изделие из базы данных");
         t.press(L"rotor");
         t.press(L"Готово");
         t.press(L"Готово");
         ASSERT_NE(t.find(L"Пуск"), nullptr);
     },
     {{}, {0}, "", false, "balancing"}},
    {"a row cut short is deleted by its whole name",
     false,
     {L"db/" + kLong + L".dat", L"db/" + kLong + L"1.dat", L"db/" + kLong + L"2.dat"},
     [](InputOwner& t) {
         t.press(L"Редактировать базу данных станка");
         t.key(Controller::kKeyEnd);
         t.press(L"Удалить");
         t.press(L"Удалить");
     },
     {{"db/" + utf8(kLong) + "2.dat"}, {1}, "", false, "edit list"}},
};

TEST_P(InputOwner, Sequence) {
    GetParam().steps(*this);
    const Outcome o = outcome();
    const Outcome& e = GetParam().expected;
    EXPECT_EQ(o.deleted, e.deleted);
    EXPECT_EQ(o.selected, e.selected);
    EXPECT_EQ(o.shortcuts, e.shortcuts);
    EXPECT_EQ(o.driveStarted, e.driveStarted);
    EXPECT_EQ(o.screen, e.screen);
    EXPECT_EQ(o.strays, 0);
    if (HasFailure()) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        snap("input-owner-" + name);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InputOwner, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
