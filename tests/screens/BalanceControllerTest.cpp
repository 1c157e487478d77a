// The balancing screen as the operator meets it: on the board simulator's
// rotor with a stored calibrated two-plane workpiece, from the first run
// through the corrections it shows to the run in tolerance and the count;
// on the demo machine from the start to the shown results.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "BalanceFixture.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_screens;

namespace {

constexpr double kRadius = 100;
constexpr double kTolerance = 100;  // g mm
constexpr double kTrialMass = 10;
constexpr double kTrialAngle[2] = {30, 135};

// Two adding planes of radius 100 mm on a 600 min^-1 rotor.
void setTwoPlanes(WorkpieceBase& piece) {
    Storage& store = dynamic_cast<Piece&>(piece).storage();
    for (int plane = 1; plane <= 4; ++plane)
        testing_workpiece::setPlane(store, plane, {0});
    for (int plane = 1; plane <= 2; ++plane)
        testing_workpiece::setPlane(store, plane,
                                    {1, 100.0 * plane, 0, 0, kTolerance, kRadius, 0, 0, 0});
    double* general = testing_workpiece::generalRow(store);
    general[workpiece::general::kSpeed] = 600;
    general[workpiece::general::kMass] = 50;
    general[workpiece::general::kDriveType] = 0;
    general[workpiece::general::kFactorKind] = 0;
}

// The workpiece stored as "Ротор" and read back, as the lists open it.
std::unique_ptr<WorkpieceBase> storeAndReload(WorkpieceBase& piece) {
    EXPECT_TRUE(piece.loadOrSave(L"Ротор", true, false));
    auto stored = createPiece();
    EXPECT_TRUE(stored->loadOrSave(L"Ротор", false, false));
    EXPECT_TRUE(stored->isCalibrated());
    return stored;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Occurrences of the ASCII key in a UTF-16LE text.
int countKey(const std::string& utf16, const std::string& key) {
    std::string wide;
    for (char c : key) {
        wide += c;
        wide += '\0';
    }
    int n = 0;
    for (std::size_t at = utf16.find(wide); at != std::string::npos; at = utf16.find(wide, at + 1))
        ++n;
    return n;
}

class BalanceSimTest : public BalanceScreenTest {
protected:
    void SetUp() override {
        BalanceScreenTest::SetUp();
        _model.rpmPerHz = 40;
        _model.markAngleDeg = 37;
        _model.referenceDeg = 212;
        const double sensor[2] = {20, 110};
        const double lag[2] = {12, 25};
        const double influence[2][2] = {{1.0e-4, 4.0e-5}, {4.0e-5, 1.0e-4}};
        for (int k = 0; k < 2; ++k) {
            _model.sensorAngleDeg[k] = sensor[k];
            _model.lagDeg[k] = lag[k];
            for (int j = 0; j < 2; ++j)
                _model.influence[k][j] = influence[k][j];
        }
        _model.noise = 0;
        // Turning is offered on this drive.
        mainConfig().item(setting::autoTurns).setBool(true, 0);
        mainConfig().item(setting::autoTurns).setBool(true, 1);
    }

    void measureInto(WorkpieceBase& piece, int row) {
        ASSERT_TRUE(run(kProcessMeasure));
        ASSERT_EQ(_machine->getResult(), kResultDone);
        const workpiece::SignalSample* averaged = piece.getAveraged();
        ASSERT_NE(averaged, nullptr);
        for (int i = 0; i < 2; ++i)
            piece.setResult(row, i, averaged[i].amplitude, averaged[i].phaseDeg);
    }
    // Determines the coefficients on the simulator and stores the workpiece
    // as "Ротор"; the screen gets the workpiece read back from its file.
    std::unique_ptr<WorkpieceBase> storedCalibratedPiece() {
        auto piece = makePiece();
        setTwoPlanes(*piece);
        _machine->setPiece(piece.get());
        measureInto(*piece, 0);
        for (int t = 0; t < 2; ++t) {
            const int id = sim()->placeMassAtReading(t, kTrialMass, kRadius, kTrialAngle[t]);
            measureInto(*piece, 1 + t);
            sim()->removeMass(id);
            piece->setTrialMass(t, kTrialMass);
            piece->setTrialAngle(t, kTrialAngle[t]);
        }
        piece->computeFactors(false);
        EXPECT_TRUE(piece->isCalibrated());
        _machine->setPiece(nullptr);
        return storeAndReload(*piece);
    }
};

TEST_F(BalanceSimTest, BalancesTheSimulatedRotorAndCountsItOnce) {
    connectAndSendGains();
    sim()->placeMassAtReading(0, 15, kRadius, 80);
    sim()->placeMassAtReading(1, 20, kRadius, 250);
    std::unique_ptr<WorkpieceBase> piece = storedCalibratedPiece();
    makeView();
    BalanceController* screen = open(piece.get());
    EXPECT_EQ(m().getPiece(), piece.get());
    render("balance-idle");
    EXPECT_NE(find(L"Номер/Заказчик"), nullptr);
    EXPECT_EQ(find(L"Отмена")->id, BalanceController::kFinish);

    // The first run: the corrections of both planes are shown.
    ASSERT_TRUE(press(L"Пуск"));
    EXPECT_EQ(_request.process, kProcessMeasure);
    EXPECT_EQ(_request.reference, 0);
    ASSERT_TRUE(runRequested());
    ASSERT_EQ(screen->_measureCount, 1);
    EXPECT_EQ(screen->instruction(), L"Скорректируйте дисбалансы на изделии:");
    double mass[2], angle[2];
    for (int p = 0; p < 2; ++p) {
        mass[p] = piece->getCorrectionMass(p, false);
        angle[p] = piece->getResultAngle(p, false);
        EXPECT_GT(mass[p], 1) << p;
        EXPECT_GE(angle[p], 0);
        EXPECT_LT(angle[p], 360);
        EXPECT_TRUE(piece->isOutOfTolerance(p + 1));
    }
    ASSERT_NE(find(L"Готово", 0), nullptr);
    EXPECT_FALSE(find(L"Пуск")->enabled);  // both planes wait for "Готово"
    render("balance-measured");

    // Turning to plane 1's correction angle: the rotor stands under it.
    EXPECT_TRUE(mainConfig().item(setting::autoTurns).getBool(0));
    EXPECT_EQ(screen->_donePlanes & 3u, 0u);
    EXPECT_EQ(screen->_drive, 0);
    ASSERT_TRUE(press(L"Довернуть на угол", 0));
    EXPECT_EQ(screen->_turnPlane, 1);
    EXPECT_NE(find(L"СТОП"), nullptr);
    EXPECT_EQ(screen->instruction(), L"Осуществляется поворот на заданный угол");
    render("balance-turning");
    ASSERT_TRUE(_request.process == kProcessTurn);
    ASSERT_TRUE(runRequested());
    EXPECT_EQ(screen->_turnPlane, 0);
    screen->onCommand(Controller::kTick);
    const double d = std::fabs(m().getAngle() - angle[0]);
    EXPECT_LT(std::min(d, 360 - d), mainConfig().item(setting::delta).getFloat());
    EXPECT_TRUE(screen->_inPosition & 1u);
    render("balance-in-position");

    // The shown masses fixed to the rotor at the shown angles; both planes
    // confirmed; the final run is in tolerance.
    for (int p = 0; p < 2; ++p) {
        sim()->placeMassAtReading(p, mass[p], kRadius, angle[p]);
        ASSERT_TRUE(press(L"Готово", p));
    }
    ASSERT_TRUE(press(L"Пуск"));
    EXPECT_EQ(_request.reference, -1);
    ASSERT_TRUE(runRequested());
    EXPECT_EQ(screen->_measureCount, 2);
    for (int p = 1; p <= 2; ++p)
        EXPECT_FALSE(piece->isOutOfTolerance(p)) << piece->getResultValue(p - 1, true);
    EXPECT_TRUE(screen->_balanced);
    EXPECT_EQ(screen->instruction(), L"Изделие сбалансировано!");
    ASSERT_NE(find(L"Завершить"), nullptr);
    render("balance-balanced");

    // "Завершить": counted once, the volatile file rewritten, a new series.
    const int before = mainConfig().item(setting::itemsCount).getInt();
    ASSERT_TRUE(press(L"Завершить"));
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), before + 1);
    EXPECT_EQ(volatileConfig().item(setting::itemsCount).getInt(), before + 1);
    const std::string written = readFile(volatileSettingsFile());
    EXPECT_EQ(countKey(written, "itemsCount = " + std::to_string(before + 1)), 1);
    EXPECT_EQ(screen->_measureCount, 0);
    EXPECT_EQ(_view->controller(), screen);
    int runs = -1;
    piece->getRunIndex(&runs);
    EXPECT_EQ(runs, 0);
    ASSERT_NE(find(L"Отмена"), nullptr);

    // The history file of the finished series holds both runs.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("history")) {
        ++files;
        EXPECT_EQ(countKey(readFile(entry.path()), "d_history_time ="), 2) << entry.path();
    }
    EXPECT_EQ(files, 1);
}

class BalanceDemoTest : public BalanceScreenTest {
protected:
    void SetUp() override {
        BalanceScreenTest::SetUp();
        _boardPresent = false;
    }
};

TEST_F(BalanceDemoTest, RunFromStartToShownResults) {
    Machine& machine = connected();
    ASSERT_TRUE(machine.isDemo());
    auto piece = makePiece();
    setTwoPlanes(*piece);
    // Coefficients from three stated runs: the demo's signal does not follow
    // trial masses.
    piece->setResult(0, 0, 100, 10);
    piece->setResult(0, 1, 80, 200);
    piece->setResult(1, 0, 180, 40);
    piece->setResult(1, 1, 95, 210);
    piece->setResult(2, 0, 110, 20);
    piece->setResult(2, 1, 160, 250);
    for (int t = 0; t < 2; ++t) {
        piece->setTrialMass(t, kTrialMass);
        piece->setTrialAngle(t, kTrialAngle[t]);
    }
    piece->computeFactors(false);
    ASSERT_TRUE(piece->isCalibrated());
    piece = storeAndReload(*piece);
    makeView();
    BalanceController* screen = open(piece.get());
    ASSERT_TRUE(press(L"Пуск"));
    ASSERT_TRUE(runRequested());
    ASSERT_EQ(screen->_measureCount, 1);
    int runs = 0;
    piece->getRunIndex(&runs);
    EXPECT_EQ(runs, 1);
    for (int p = 0; p < 2; ++p) {
        EXPECT_GT(piece->getResultValue(p, true), 0) << p;
        const double a = piece->getResultAngle(p, false);
        EXPECT_TRUE(a >= 0 && a < 360) << a;
    }
    EXPECT_NE(find(L"Печать"), nullptr);
    EXPECT_NE(find(L"Снимок!"), nullptr);
    EXPECT_NE(find(L"Выход"), nullptr);
    render("balance-demo-results");
}

}  // namespace
