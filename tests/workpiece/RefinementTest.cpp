// Refinement of the influence coefficients through the workpiece, against a
// rotor model: calibration runs, a first correction that was fixed only in
// part, the run after it, the refinement, and a following correction that
// must reach the model's residual. Planes corrected by adding and by taking
// material off move the unbalance in opposite directions.
#include <array>
#include <cmath>
#include <complex>

#include "workpiece/PieceFixture.h"
#include "workpiece/RotorModel.h"

using namespace testing_piece;
using workpiece::Complex;
using workpiece::ComplexFactors;
namespace rotor_model = workpiece::rotor_model;

namespace {

constexpr double kTrialMass = 10;
constexpr std::array<double, 4> kTrialAngle = {30, 135, 250, 300};
constexpr std::array<double, 4> kRadius = {100, 80, 120, 90};

struct Case {
    const char* name;
    std::array<bool, 4> used;
    std::array<bool, 4> removing;
    bool reverse;
};

}  // namespace

class RefinementTest : public PieceTest {
protected:
    void prepare(const Case& c) {
        _piece = std::make_unique<Piece>();
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {0});
        for (int k = 0; k < 4; ++k)
            if (c.used[k])
                setPlane(store(), k + 1,
                         {1, 100.0 * (k + 1), 0, 0, 1, kRadius[k], c.removing[k] ? 1.0 : 0.0});
        general()[workpiece::general::kSpeed] = 1000;
        general()[workpiece::general::kMass] = 50;
        general()[workpiece::general::kDirection] = c.reverse ? 1 : 0;
        general()[workpiece::general::kFactorKind] = 0;
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(store().isRemovingMass(k + 1), c.used[k] && c.removing[k]);
    }

    // The channels' readings of the model into result row 0 (or another
    // row, for the calibration runs).
    void measure(int row, const std::array<Complex, 4>& u, const Case& c) {
        const auto readings = rotor_model::measure(_truth, u, c.used, c.reverse, c.used);
        for (int k = 0; k < 4; ++k)
            piece().setResult(row, k, readings[k].value, readings[k].angle);
    }

    // Fixes the fraction of the instructed corrections to the model and
    // reports them as installed; returns the model's new unbalances.
    std::array<Complex, 4> correct(std::array<Complex, 4> u, const Case& c, double fraction) {
        for (int k = 0; k < 4; ++k) {
            if (!c.used[k]) continue;
            double mass = 0, angle = 0;
            piece().getResult(1, k, &mass, &angle);
            mass *= fraction;
            const Complex moved = std::polar(mass * kRadius[k], angle * M_PI / 180);
            u[k] += c.removing[k] ? -moved : moved;
            piece().setInstalledMass(k, mass);
            piece().setInstalledAngle(k, angle);
        }
        return u;
    }

    ComplexFactors storedFactors() {
        return workpiece::factorsFromValues(store().getFactors()->data());
    }

    ComplexFactors _truth{};
};

TEST_F(RefinementTest, RefinedCoefficientsAreTheModelsAndTheNextCorrectionReachesItsResidual) {
    const Case cases[] = {
        {"one plane adding", {true, false, false, false}, {}, false},
        {"one plane removing", {false, false, true, false}, {false, false, true, false}, true},
        {"two planes adding", {true, true, false, false}, {}, false},
        {"two planes removing", {true, true, false, false}, {true, true, false, false}, true},
        {"two planes mixed", {false, true, false, true}, {false, true, false, false}, false},
        {"three planes mixed", {true, true, true, false}, {true, false, true, false}, true},
        {"four planes mixed", {true, true, true, true}, {false, true, true, false}, false},
        {"four planes removing", {true, true, true, true}, {true, true, true, true}, true},
    };
    unsigned seed = 71;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c);
        _truth = rotor_model::chooseFactors(seed, c.used);
        std::array<Complex, 4> u = rotor_model::chooseUnbalances(seed + 1);
        for (int k = 0; k < 4; ++k)
            if (!c.used[k]) u[k] = 0;
        ++seed;

        // Calibration: as it is, then with each plane's trial mass.
        measure(0, u, c);
        for (int t = 0; t < 4; ++t) {
            if (!c.used[t]) continue;
            std::array<Complex, 4> trial = u;
            trial[t] += std::polar(kTrialMass * kRadius[t], kTrialAngle[t] * M_PI / 180);
            measure(1 + t, trial, c);
        }
        for (int t = 0; t < 4; ++t) {
            piece().setTrialMass(t, kTrialMass);
            piece().setTrialAngle(t, kTrialAngle[t]);
        }
        piece().computeFactors(false);

        // The first correction is fixed to two thirds.
        measure(0, u, c);
        piece().computeDisbalance();
        ASSERT_TRUE(piece().isResultValid());
        u = correct(u, c, 2.0 / 3.0);
        measure(0, u, c);
        piece().computeDisbalance();
        ASSERT_TRUE(piece().isResultValid());

        piece().refineFactors();
        const ComplexFactors refined = storedFactors();
        for (int t = 0; t < 4; ++t)
            for (int ch = 0; ch < 4; ++ch) {
                if (!c.used[t] || !c.used[ch]) continue;
                EXPECT_NEAR(std::abs(refined[t][ch] - _truth[t][ch]), 0,
                            1e-9 * std::abs(_truth[t][ch]))
                    << "[" << t << "][" << ch << "]";
            }

        // The following correction, fixed in full, leaves the model balanced.
        measure(0, u, c);
        piece().computeDisbalance();
        ASSERT_TRUE(piece().isResultValid());
        u = correct(u, c, 1.0);
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(std::abs(u[k]), 1e-6) << "plane index " << k;
    }
}
