// The whole balancing road on the simulated machine, as a newcomer goes it:
// the operator added in the settings and logged in, a new two-plane
// workpiece, the influence coefficients determined with the trial masses
// placed through the console, the corrections placed as the balancing
// screen shows them until the workpiece is balanced, and the protocol saved
// on the drive folder and read back. The program's own screens (as the
// program joins them at start-up) run on the real machine object over the
// simulated rotor, on the virtual clock; the machine's notifications and
// the 100 ms tick reach the View as the window would hand them on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/Screens.h"
#include "documents/PieceProtocol.h"
#include "machine/KApi.h"
#include "machine/Machine.h"
#include "platform/MountTable.h"
#include "screens/BalanceController.h"
#include "screens/FactorsController.h"
#include "screens/ScreenFixture.h"
#include "tests/documents/PdfTools.h"
#include "tests/ui/ViewFixture.h"
#include "tools/RecordingNotifier.h"
#include "tools/simulator/SimConsole.h"
#include "tools/simulator/SimRotor.h"
#include "workpiece/WorkpieceBase.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_screens;

class SimulatedRoad : public ::testing::Test, public ScreenDriver {
protected:
    void SetUp() override {
        fs::create_directories(_dir.path() / "db");
        fs::create_directories(_dir.path() / "usb" / "tvk");
        fs::create_directories(_dir.path() / "logs");
        setProgramFile("tvk");
        startSettings();
        operators().records().clear();
        KApi::resetSharedState();
        Machine::resetSharedState();
        app::registerScreens();
        documents::registerProtocolWriter();

        Machine::Options options;
        options.connectDelayMs = 1;
        options.notifier = &_notes;
        options.clock = &_clock;
        options.openPort = [this] { return _rotor.openPort(); };
        options.lockFile = _dir.path() / "KalvoTvk4Api.lock";
        auto machine = std::make_unique<Machine>(options);
        _machine = machine.get();
        ASSERT_TRUE(_machine->start(kProcessConnect));
        ASSERT_TRUE(_notes.waitFor(kProcessConnect));
        ASSERT_FALSE(_machine->isDemo());
        startView(std::move(machine), _clock);
        // The window hears of the connection as the program's does.
        runUntil([] { return true; });
    }
    void TearDown() override {
        _view.reset();
        app::unregisterScreens();
        resetHooks();
    }

    // What the window does between the operator's steps: the machine's
    // notifications handed to the View in order, and the tick, until `done`
    // holds (false after two minutes of real time).
    bool runUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<int> codes = _notes.codes();
            for (; _fed < codes.size(); ++_fed)
                _view->onMachineNotify(codes[_fed], 0);
            if (done()) return true;
            _view->onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Every caption of the current screen, for a failure message.
    std::string captions() {
        std::string out = "screen \"" + platform::toUtf8(current()->_title) + "\":";
        for (const Element& e : _view->elements())
            if (e.owner == current())
                out += " [" + platform::toUtf8(e.caption) + " " + std::to_string(e.id) + "/" +
                       std::to_string(e.value) + (e.enabled ? "" : " off") + "]";
        return out;
    }
    std::string console(const std::string& line) { return _console.execute(line); }
    // Types a value into the parameter editor's field of that index.
    void enterField(int index, const std::wstring& value) {
        const Element* field = nullptr;
        for (const Element& e : _view->elements())
            if (e.owner == current() && e.id == kFieldCommand && e.value == index) field = &e;
        ASSERT_NE(field, nullptr) << "no field " << index << " " << captions();
        testing_ui::tap(*_view, field->x + 5, field->y + 5);
        type(value);
        press(L"Готово");
    }
    static constexpr int kFieldCommand = 8;
    // Presses the element with that caption in the column of a plane.
    void pressInColumn(const std::wstring& caption, int plane) {
        const int width = _view->logicalWidth() / 4;
        for (const Element& e : _view->elements())
            if (e.owner == current() && e.caption == caption && e.x >= (plane - 1) * width &&
                e.x < plane * width) {
                testing_ui::tap(*_view, e.x + e.width / 2, e.y + e.height / 2);
                return;
            }
        FAIL() << "no " << platform::toUtf8(caption) << " for plane " << plane << " " << captions();
    }
    // Starts a run with the button of that caption and lets it run to its
    // end, when the screen that started it is current again.
    void runWith(const std::wstring& caption) {
        Controller* screen = current();
        const Element* e = find(caption);
        ASSERT_NE(e, nullptr) << captions();
        ASSERT_TRUE(e->enabled) << captions();
        press(caption);
        ASSERT_NE(current(), screen) << "no run started " << captions();
        ASSERT_TRUE(runUntil([&] { return current() == screen || current()->isLayer(); }))
            << captions();
        ASSERT_EQ(current(), screen) << captions();
    }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    platform::FolderMountTable _mounts{{_dir.path(), _dir.path() / "usb"}};
    platform::ScopedMountTable _useMounts{_mounts};
    platform::VirtualClock _clock;
    SimRotor _rotor{_clock};
    SimConsole _console{_rotor};
    RecordingNotifier _notes;
    std::size_t _fed = 0;
    Machine* _machine = nullptr;
};

TEST_F(SimulatedRoad, FromTheFirstStartToASavedProtocol) {
    const std::string start = console("random 2 20");
    ASSERT_NE(start.find("Ротор: грузов 2"), std::string::npos) << start;

    // The first start has no operator: one is added in the settings.
    press(L"Настроить параметры и обслужить станок");
    press(L"Настройки доступа");
    press(L"Операторы станка");
    press(L"Добавить нового оператора");
    type(L"Иванов");
    press(L"Готово");
    press(L"Нет");     // ordinary rights
    press(L"Отмена");  // and no password
    for (int i = 0; i < 3; ++i)
        press(L"Выход");
    ASSERT_NE(currentAs<MainController>(), nullptr) << captions();
    // The first operator to log in becomes the specialist.
    logIn(0, nullptr);
    EXPECT_EQ(current()->_title, MainController::kPromotedNotice);
    press(L"OK");
    ASSERT_EQ(loggedIn(), L"Иванов!");

    // A new workpiece: its planes 1 and 4 of 100 mm radius, a tolerance of
    // 100 g mm each, a rotor of 50 kg.
    press(L"Добавить изделие в базу данных");
    enterField(2, L"50");
    enterField(59, L"100");             // A
    enterField(15, L"300");             // B, between the planes
    enterField(57, L"100");             // C
    for (int field : {18, 19, 60, 61})  // tolerance and radius of planes 1 and 4
        enterField(field, L"100");
    snap("sim-road-editor");

    // The coefficients: a run without, then a trial mass of 10 g per plane
    // placed through the console where the dial reads 0°, typed in on the
    // screen, and taken off after its run.
    press(L"Определить КВ");
    auto* determination = currentAs<FactorsController>();
    ASSERT_NE(determination, nullptr) << captions();
    runWith(L"Пуск");
    for (int plane : {1, 4}) {
        ASSERT_EQ(determination->step(), plane) << captions();
        press(L"Ввести значение угла");
        type(L"0");
        press(L"Готово");
        const std::string placed = console("place " + std::to_string(plane) + " 10 100 0");
        ASSERT_NE(placed.find("Установлен груз #"), std::string::npos) << placed;
        const std::string id =
            placed.substr(placed.find('#') + 1, placed.find('\n') - placed.find('#') - 1);
        press(L"Готово");
        if (currentAs<PopupInputController>()) {  // the mass, asked the first time
            type(L"10");
            press(L"Готово");
            press(L"Готово");
        }
        runWith(L"Пуск");
        ASSERT_NE(console("remove " + id).find("Снят груз"), std::string::npos);
    }
    ASSERT_TRUE(determination->complete()) << captions();
    snap("sim-road-factors-done");
    press(L"Сохранить КВ");
    type(L"ВАЛ");
    press(L"Готово");
    EXPECT_EQ(current()->_title, L"Использовать эти данные для балансировки?");
    press(L"Да");
    auto* balance = currentAs<BalanceController>();
    ASSERT_NE(balance, nullptr) << captions();

    // Each correction placed through the console as the screen shows it (to
    // a tenth of a gram and of a degree), "Готово" per plane, "Пуск", until
    // the workpiece is in tolerance.
    WorkpieceBase& piece = *balance->_piece;
    int runs = 0;
    for (; runs < 6 && current()->_title != L"Изделие сбалансировано!"; ++runs) {
        for (int plane : {1, 4}) {
            if (!piece.isOutOfTolerance(plane)) continue;
            const double grams = std::round(piece.getCorrectionMass(plane - 1, false) * 10) / 10;
            double angle = std::fmod(piece.getResultAngle(plane - 1, false), 360.0);
            if (angle < 0) angle += 360;
            char line[96];
            std::snprintf(line, sizeof line, "place %d %.1f 100 %.1f", plane, grams,
                          std::round(angle * 10) / 10);
            ASSERT_NE(console(line).find("Установлен груз"), std::string::npos) << line;
            pressInColumn(L"Готово", plane);
        }
        runWith(L"Пуск");
    }
    EXPECT_EQ(current()->_title, L"Изделие сбалансировано!") << captions();
    EXPECT_LE(runs, 2);
    for (int plane : {1, 4})
        EXPECT_FALSE(piece.isOutOfTolerance(plane)) << plane;
    snap("sim-road-balanced");
    press(L"Завершить");
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), 1);
    for (int i = 0; i < 3 && !currentAs<MainController>(); ++i)
        press(find(L"Отмена") ? L"Отмена" : L"Выход");
    ASSERT_NE(currentAs<MainController>(), nullptr) << captions();

    // The series saved as a protocol on the drive folder from the history.
    press(L"История выполненных балансировок");
    current()->onCommand(Controller::kFirstRow);
    press(L"Запись");
    type(L"17");
    press(L"Готово");
    type(L"Машзавод");
    press(L"Готово");
    ASSERT_TRUE(current()->_title.starts_with(L"\nПротокол успешно сохранен")) << captions();
    press(L"OK");
    std::vector<fs::path> pdfs;
    for (const auto& e : fs::directory_iterator(_dir.path() / "usb" / "tvk" / "protocols"))
        pdfs.push_back(e.path());
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string text = doctest::pdfText(pdfs[0]);
    for (const char* expected : {"ВАЛ", "Машзавод", "17", "Иванов", "В ДОПУСКЕ"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
