// The machine's own test on the test rotor, followed literally through the
// balancing screen on an ideal simulated machine: 34 runs, and between them
// only what the screen shows is placed, moved or taken off, at the angle and
// with the mass as displayed (rounding included). The machine is ideal, so
// the protocol's evaluations must confirm it.
//
// The simulated rotor is rigid: a mass at axial position z of a rotor with
// supports at 0 and L loads support A with (1 - z/L) and support B with z/L
// of its unbalance. The simulator's planes 0 and 1 stand at the two supports,
// each seen by its own channel only; a mass elsewhere is placed as its two
// shares there. The built-in coefficients of the machine are determined from
// one run with known masses at the supports, as the calibration would.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "BalanceFixture.h"
#include "documents/IsoEvaluation.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_screens;

namespace {

// Test rotor geometry (mm): supports at 0 and L = g0 + g1 + g2; the test
// planes at g0 and g0 + g1, the face planes h outside them, the third plane
// in the middle.
constexpr double kG0 = 100, kG1 = 300, kG2 = 100, kH = 40;
constexpr double kLength = kG0 + kG1 + kG2;
constexpr double kTestPlaneZ[2] = {kG0, kG0 + kG1};
constexpr double kFacePlaneZ[2] = {kG0 - kH, kG0 + kG1 + kH};
constexpr double kThirdPlaneZ = kG0 + kG1 / 2;
constexpr double kTestRadius = 100;
constexpr double kRotorMass = 50;
constexpr double kSpeed = 600;

enum class Role { Balancing, Control, Stationary, Travelling };

struct Placed {
    int column;  // plane index on the screen: 0, 1 (third plane) or 2
    Role role;
    double z, grams, angle;
    int idA = 0, idB = 0;
};

// "12.34 г" or "330.0°" as shown: the leading number.
double shownNumber(const std::wstring& text) {
    return std::wcstod(text.c_str(), nullptr);
}

std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s += c < 128 ? char(c) : '?';
    return s;
}

class MachineTestSeries : public BalanceScreenTest, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        BalanceScreenTest::SetUp();
        _model.rpmPerHz = 40;
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                _model.influence[k][j] = 0;
        _model.influence[0][0] = 1e-4;
        _model.influence[1][1] = 1e-4;
        _model.noise = 0;
        testing_workpiece::setSupports({true, true, false, false});
        // The control mass is 10 Umar / r: Umar from the mass asked for.
        const double umar = GetParam() * kTestRadius / 10;
        mainConfig().item(setting::balanceEmar).setFloat(umar / kRotorMass);
        mainConfig().item(setting::balanceURR).setFloat(90);
    }

    std::unique_ptr<WorkpieceBase> testRotor() {
        auto piece = makePiece();
        Storage& store = dynamic_cast<Piece&>(*piece).storage();
        // The editor's way to the test rotor: two planes, then the scheme
        // (service mode), then the rotor's values and the built-in
        // coefficients.
        testing_workpiece::setServiceMode(true);
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {plane <= 2 ? 1.0 : 0.0});
        EXPECT_EQ(store.changeScheme(-1), workpiece::kTestScheme);
        // Test plane 1 on support 0, the third plane, test plane 2 on
        // support 1; r in column 6.
        testing_workpiece::setPlane(store, 1, {1, kG1, 0, 0, 0, 150, kTestRadius});
        testing_workpiece::setPlane(store, 2, {3, kH, 0, 0, 0, 150, kTestRadius});
        testing_workpiece::setPlane(store, 3, {1, kG2, 1, kG0, 0, 150, kTestRadius});
        double* general = testing_workpiece::generalRow(store);
        general[workpiece::general::kSpeed] = kSpeed;
        general[workpiece::general::kMass] = kRotorMass;
        general[workpiece::general::kDriveType] = 0;
        general[workpiece::general::kFactorKind] = 1;
        store.updateTestMasses();
        EXPECT_TRUE(piece->isTestScheme());
        EXPECT_TRUE(piece->isBuiltInFactors());
        return piece;
    }

    // The built-in coefficients from one run with 10 g at 100 mm on each
    // support, at readings 0 and 90: amplitude per g·mm and phase lag.
    void calibrate(WorkpieceBase& piece) {
        _machine->setPiece(&piece);
        const int a = sim()->placeMassAtReading(0, 10, 100, 0);
        const int b = sim()->placeMassAtReading(1, 10, 100, 90);
        ASSERT_TRUE(run(kProcessMeasure));
        ASSERT_EQ(_machine->getResult(), kResultDone);
        const workpiece::SignalSample* v = piece.getAveraged();
        ASSERT_NE(v, nullptr);
        double k[8] = {0, v[0].amplitude / 1000, v[0].phaseDeg,      0,
                       0, v[1].amplitude / 1000, v[1].phaseDeg - 90, 0};
        ASSERT_TRUE(dynamic_cast<Piece&>(piece).storage().loadOrSaveFactors(k, true));
        sim()->removeMass(a);
        sim()->removeMass(b);
        _machine->setPiece(nullptr);
    }

    // A mass on the rotor: its shares at the two supports.
    void place(Placed m) {
        m.idA = sim()->placeMassAtReading(0, m.grams * (1 - m.z / kLength), kTestRadius, m.angle);
        m.idB = sim()->placeMassAtReading(1, m.grams * m.z / kLength, kTestRadius, m.angle);
        _placed.push_back(m);
    }
    void remove(std::size_t i) {
        sim()->removeMass(_placed[i].idA);
        sim()->removeMass(_placed[i].idB);
        _placed.erase(_placed.begin() + std::ptrdiff_t(i));
    }
    void removeAll(Role role) {
        for (std::size_t i = _placed.size(); i-- > 0;)
            if (_placed[i].role == role) remove(i);
    }
    // Places the mass, replacing one of the same role in the same column
    // (a mass that moves).
    void move(Placed m) {
        for (std::size_t i = _placed.size(); i-- > 0;)
            if (_placed[i].role == m.role && _placed[i].column == m.column) remove(i);
        place(m);
    }
    // The rotor turned on its drive by `degrees`: every mass turns with it.
    void turnRotor(double degrees) {
        std::vector<Placed> all = _placed;
        while (!_placed.empty())
            remove(_placed.size() - 1);
        for (Placed m : all) {
            m.angle = std::fmod(m.angle + degrees, 360);
            place(m);
        }
    }

    Element* confirmButton(int p) {
        for (Element& e : _view->elements())
            if (e.owner == _screen && e.id == BalanceController::kConfirm && e.value == p &&
                e.enabled)
                return &e;
        return nullptr;
    }
    // Presses a button of the popup over the screen.
    bool pressPopup(const std::wstring& caption) {
        Controller* popup = _view->controller();
        for (Element& e : _view->elements())
            if (e.owner == popup && e.caption == caption) {
                if (e.action)
                    e.action();
                else
                    popup->onCommand(e.id);
                return true;
            }
        return false;
    }

    // Does what every plane column asks, as shown, and confirms it.
    void followColumns(int step) {
        for (int p = 0; p < 3; ++p) {
            for (int guard = 0; guard < 4 && confirmButton(p); ++guard) {
                const BalanceController::PlaneInstruction shown = _screen->planeInstruction(p + 1);
                ASSERT_TRUE(shown.shown) << "step " << step << " plane " << p;
                const double angle = shownNumber(shown.angle);
                const double grams = shownNumber(shown.value);
                const int side = p == 0 ? 0 : 1;
                SCOPED_TRACE("step " + std::to_string(step) + " column " + std::to_string(p) +
                             ": " + narrow(shown.second));
                if (p == 1) {
                    if (shown.second == L"Удалите массу:")
                        removeAll(Role::Control);
                    else
                        move({1, Role::Control, kThirdPlaneZ, grams, angle});
                } else if (shown.second == L"Установите стац. груз:") {
                    move({p, Role::Stationary, kTestPlaneZ[side], grams, angle});
                } else if (shown.second == L"Установите перем. груз:") {
                    move({p, Role::Travelling, kTestPlaneZ[side], grams, angle});
                } else {
                    ASSERT_EQ(shown.second, L"Установите груз:");
                    // The added unbalances go near the test planes, the
                    // balancing masses into the face planes.
                    const double z = step == 1 ? kTestPlaneZ[side] : kFacePlaneZ[side];
                    place({p, Role::Balancing, z, grams, angle});
                }
                confirmButton(p)->action();
            }
        }
    }

    std::vector<Placed> _placed;
};

TEST_P(MachineTestSeries, IdealMachineIsConfirmed) {
    connectAndSendGains();
    std::unique_ptr<WorkpieceBase> piece = testRotor();
    calibrate(*piece);
    makeView();
    BalanceController* screen = open(piece.get());
    mainConfig().item(setting::printer).setBool(false);

    for (int run = 0; run < kIsoSeriesRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(press(L"Пуск")) << narrow(screen->instruction());
        ASSERT_TRUE(runRequested());
        // The notices after a run are read and closed; the coordinate turn
        // is chosen as 90°.
        if (_view->controller() != screen && !pressPopup(L"90°")) {
            ASSERT_TRUE(pressPopup(L"OK"));
        }
        ASSERT_EQ(_view->controller(), screen);
        int runs = 0;
        piece->getRunIndex(&runs);
        ASSERT_EQ(runs, run + 1) << narrow(screen->instruction());
        const int step = screen->isoStep();
        ASSERT_EQ(step, run + 1) << narrow(screen->instruction());
        if (step == 6) turnRotor(90);
        if (step == 30) {
            removeAll(Role::Stationary);
            removeAll(Role::Travelling);
        }
        if (step == 33) removeAll(Role::Travelling);
        followColumns(step);
    }
    EXPECT_EQ(screen->instruction(), L"Испытания контрольного ротора завершены:");

    const IsoSeries series = readIsoSeries(*piece, mainConfig());
    const IsoEvaluation e = evaluateIso(series);
    EXPECT_LT(e.umar.outside, 2);
    EXPECT_TRUE(e.urr.passed) << e.urr.achievedLevel;
    EXPECT_EQ(e.compensator.count, 2);
    ASSERT_FALSE(e.conclusions.lines.empty());
    EXPECT_TRUE(e.conclusions.positive);
    EXPECT_EQ(e.conclusions.lines.back().text,
              L"Техническое состояние балансировочного станка отвечает заявленным "
              L"характеристикам.");
    // Page 2 states the added unbalances the screen had placed.
    const double umar = GetParam() * kTestRadius / 10;
    EXPECT_NEAR(e.balancing.addedValue[0], 7.5, 0.01);
    EXPECT_NEAR(e.balancing.addedMass[0], 7.5 * umar / kTestRadius, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(ControlMass, MachineTestSeries, ::testing::Values(2.0, 4.0));

}  // namespace
