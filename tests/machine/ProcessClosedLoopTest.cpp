// The closed balancing loop through the real machine path with the factory
// settings: the board simulator's rotor with a known unbalance, coefficient
// runs with trial masses, a measuring run, the rotor turned to each
// correction angle by process 8, the corrections placed, and a final run.
//
// The turn stops as soon as the rotor is within `turnAngle` (10 degrees from
// the factory) of the target, so the rotor comes to rest a few degrees short;
// a mass fixed at the reference point there leaves 2 sin(error / 2) of the
// unbalance. The corrections are therefore placed at the instructed angle,
// and the turn is checked against its tolerance.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "MachineFixture.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

using namespace testing_machine;

namespace {

using Cx = std::complex<double>;
constexpr int kPlanes = 3;  // three channels: a board channel table without padding
constexpr double kRadius = 100;
constexpr double kTrialMass = 10;
constexpr double kTrialAngle[kPlanes] = {30, 135, 250};

Cx unbalanceVector(double grams, double readingDeg) {
    return std::polar(grams * kRadius, readingDeg * std::numbers::pi / 180);
}

class ProcessClosedLoopTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // 0.1 Hz set-point steps of 4 min^-1, so the speed is met exactly.
        _model.rpmPerHz = 40;
        // The machine turns the rotor to the correction angles.
        mainConfig().item(setting::autoTurns).setBool(true, 0);
        mainConfig().item(setting::autoTurns).setBool(true, 1);
        _piece = makePiece();
        Storage& store = dynamic_cast<Piece&>(*_piece).storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        for (int plane = 1; plane <= kPlanes; ++plane)
            testing_workpiece::setPlane(store, plane,
                                        {1, 100.0 * plane, 0, 0, 1, kRadius, 0, 0, 1});
        double* general = testing_workpiece::generalRow(store);
        general[workpiece::general::kSpeed] = 600;
        general[workpiece::general::kMass] = 50;
        general[workpiece::general::kFactorKind] = 0;  // coefficients from trial masses
    }
    void TearDown() override {
        MachineTest::TearDown();
        _piece.reset();
    }

    // A measuring run; its averaged vectors into row `row` of the results,
    // as the balancing and coefficient screens take them.
    void measureInto(int row) {
        ASSERT_TRUE(run(kProcessMeasure));
        ASSERT_EQ(_machine->getResult(), kResultDone) << _machine->getErrorText(nullptr);
        const workpiece::SignalSample* averaged = _piece->getAveraged();
        ASSERT_NE(averaged, nullptr);
        for (int i = 0; i < kPlanes; ++i)
            _piece->setResult(row, i, averaged[i].amplitude, averaged[i].phaseDeg);
    }
    // The rotor's unbalance of plane index p from what was placed.
    Cx unbalance(int p) const {
        Cx u;
        for (const auto& [plane, v] : _placed)
            if (plane == p) u += v;
        return u;
    }
    void place(int plane, double grams, double readingDeg) {
        sim()->placeMassAtReading(plane, grams, kRadius, readingDeg);
        _placed.push_back({plane, unbalanceVector(grams, readingDeg)});
    }

    std::unique_ptr<WorkpieceBase> _piece;
    std::vector<std::pair<int, Cx>> _placed;
};

}  // namespace

TEST_F(ProcessClosedLoopTest, CorrectionAsInstructedRemovesTheUnbalance) {
    Machine& m = connected();
    ASSERT_FALSE(m.isDemo());
    m.setPiece(_piece.get());
    for (int p = 0; p < kPlanes; ++p)
        place(p, 15.0 + 5.0 * p, 37.0 + 83.0 * p);

    // Coefficients: a run without, then one with each plane's trial mass.
    measureInto(0);
    for (int t = 0; t < kPlanes; ++t) {
        const int id = sim()->placeMassAtReading(t, kTrialMass, kRadius, kTrialAngle[t]);
        measureInto(1 + t);
        sim()->removeMass(id);
        _piece->setTrialMass(t, kTrialMass);
        _piece->setTrialAngle(t, kTrialAngle[t]);
    }
    _piece->computeFactors(false);
    ASSERT_TRUE(_piece->isFactorsComputed());

    // Balancing: measure, solve, turn to each correction angle and place the
    // mass at the reference point.
    measureInto(0);
    _piece->computeDisbalance();
    ASSERT_TRUE(_piece->isResultValid());
    Cx initial[kPlanes];
    for (int p = 0; p < kPlanes; ++p)
        initial[p] = unbalance(p);
    for (int p = 0; p < kPlanes; ++p) {
        double mass = 0, angle = 0;
        _piece->getResult(1, p, &mass, &angle);
        m.setTurnTarget(angle, 0, 0);
        ASSERT_TRUE(run(kProcessTurn));
        // The rotor coasts to rest before the mass goes on.
        for (int i = 0; i < 100 && std::fabs(sim()->rpm()) > 0.01; ++i)
            _clock.sleepMs(50);
        const double reading = sim()->angleTurns() * 360;
        double error = std::fabs(reading - angle);
        if (error > 180) error = 360 - error;
        EXPECT_LE(error, mainConfig().item(setting::turnAngle).getFloat(0)) << p;
        place(p, mass, angle);
    }
    // The final run: the machine still measures the corrected rotor.
    measureInto(0);

    for (int p = 0; p < kPlanes; ++p) {
        const double reduction = 1 - std::abs(unbalance(p)) / std::abs(initial[p]);
        EXPECT_GE(reduction, 0.95) << p;
    }
}
