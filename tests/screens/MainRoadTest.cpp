// The main road on the demo machine, through the screens as the operator
// goes it: log-in, the workpiece chosen in the balance list, a measuring run,
// the series in the history list saved as a protocol on the USB drive (a
// temporary folder in the mount table), and the PDF's text read back.
//
// The balancing screen and the parameter editor are screens of their own:
// here the measuring run and the run's entry into the series are made on the
// workpiece and the machine directly, as the balancing screen makes them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ScreenFixture.h"
#include "documents/PieceProtocol.h"
#include "machine/MachineFixture.h"
#include "platform/MountTable.h"
#include "screens/BalanceListController.h"
#include "screens/HistoryListController.h"
#include "tests/documents/PdfTools.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

namespace {

using namespace testing_screens;
namespace fs = std::filesystem;

class MainRoad : public testing_machine::MachineTest, public ScreenDriver {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(_dir.path() / "db");
        fs::create_directories(_dir.path() / "usb" / "tvk");
        prepareSettings();
        documents::registerProtocolWriter();
    }
    void TearDown() override {
        _view.reset();  // shuts the machine down
        resetHooks();
        MachineTest::TearDown();
    }
    // Runs the process to its end on the machine the View holds.
    bool runOn(Machine& machine, int process) {
        if (!machine.start(process) || !_notes.waitFor(process)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            if (machine.status().process == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A stored workpiece of two planes.
    void storePiece(const std::wstring& name) {
        auto piece = createPiece();
        Storage& store = dynamic_cast<Piece&>(*piece).storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        for (int plane = 1; plane <= 2; ++plane)
            testing_workpiece::setPlane(store, plane, {1, 100.0 * plane, 0, 0, 10, 100, 0, 0, 1});
        testing_workpiece::generalRow(store)[workpiece::general::kSpeed] = 600;
        ASSERT_TRUE(piece->loadOrSave(name, true, false));
    }

    platform::FolderMountTable _mounts{{_dir.path(), _dir.path() / "usb"}};
    platform::ScopedMountTable _useMounts{_mounts};
};

TEST_F(MainRoad, FromLogInToASavedProtocolOnTheDrive) {
    addOperator(L"Иванов", L"1234");
    storePiece(L"Вал");
    _boardPresent = false;
    Machine& machine = makeMachine();
    ASSERT_TRUE(runOn(machine, kProcessConnect));
    ASSERT_TRUE(machine.isDemo());
    startView(std::move(_machine), _clock);

    // Log-in: the first operator becomes a specialist.
    const std::wstring password = L"1234";
    logIn(0, &password);
    EXPECT_EQ(current()->_title, MainController::kPromotedNotice);
    press(L"OK");
    ASSERT_EQ(loggedIn(), L"Иванов!");

    // The workpiece chosen in the balance list.
    std::wstring chosen;
    screenOpeners().pieceEditor = [&](Controller*, WorkpieceBase* piece, const wchar_t*, bool, int,
                                      int, bool) -> Controller* {
        chosen = piece->getName(false);
        return nullptr;
    };
    press(L"Балансировать изделие из базы данных");
    ASSERT_NE(currentAs<BalanceListController>(), nullptr);
    current()->onCommand(Controller::kFirstRow);
    snap("road-balance-list");
    press(L"Готово");
    ASSERT_EQ(chosen, L"Вал");
    press(L"Выход");

    // The balancing step: a measuring run on the demo machine, taken into
    // the series.
    {
        auto piece = createPiece();
        ASSERT_TRUE(piece->loadOrSave(chosen, false, true));
        machine.setPiece(piece.get());
        ASSERT_TRUE(runOn(machine, kProcessMeasure));
        ASSERT_EQ(machine.getResult(), kResultDone) << machine.getErrorText(nullptr);
        const workpiece::SignalSample* averaged = piece->getAveraged();
        ASSERT_NE(averaged, nullptr);
        RunRecord run;
        run.flag = 1;
        for (int i = 0; i < 2; ++i) {
            run.planes[i].amplitude = averaged[i].amplitude;
            run.planes[i].phase = averaged[i].phaseDeg;
        }
        dynamic_cast<Piece&>(*piece).addRun(&chosen, loggedIn(), run);
        piece->closeHistory();
        machine.setPiece(nullptr);
    }

    // The series saved as a protocol from the history list.
    press(L"История выполненных балансировок");
    ASSERT_NE(currentAs<HistoryListController>(), nullptr);
    current()->onCommand(Controller::kFirstRow);
    snap("road-history-list");
    press(L"Запись");
    type(L"4711");
    press(L"Готово");
    type(L"Машзавод");
    press(L"Готово");
    auto* notice = currentAs<PopupConfirmController>();
    ASSERT_NE(notice, nullptr);
    snap("road-protocol-saved");
    ASSERT_TRUE(notice->_title.starts_with(L"\nПротокол успешно сохранен под именем:\nВал_"))
        << platform::toUtf8(notice->_title);
    press(L"OK");
    EXPECT_NE(currentAs<HistoryListController>(), nullptr);

    const fs::path folder = _dir.path() / "usb" / "tvk" / "protocols";
    std::vector<fs::path> pdfs;
    for (const auto& e : fs::directory_iterator(folder))
        pdfs.push_back(e.path());
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].extension(), ".pdf");
    const std::string text = doctest::pdfText(pdfs[0]);
    EXPECT_NE(text.find("Вал"), std::string::npos) << text;
    EXPECT_NE(text.find("Машзавод"), std::string::npos) << text;
    EXPECT_NE(text.find("4711"), std::string::npos) << text;
    EXPECT_NE(text.find("Иванов"), std::string::npos) << text;
}

}  // namespace
