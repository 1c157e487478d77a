/*
 * Tests the determination of influence coefficients by running it backwards: known coefficients
 * and unbalances go through the rotor model to make synthetic sensor readings, and the functions
 * under test must recover the known values from them. Most calibration tests then feed the
 * recovered matrix into computeUnbalance, so that a mistake in sign, rotation sense or plane order
 * shared by both sides of the calibration still shows up as a wrong unbalance. Refinement starts
 * from deliberately wrong trial data and must return to the true matrix. The speed sweep tests do
 * the same for the four-parameter internal model, and small checks on mandrel values and savable
 * factors close the set. Random data come from fixed seeds, so that a failing case can be
 * repeated.
 */
#include "workpiece/Coefficients.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "workpiece/RotorModel.h"

namespace workpiece {
namespace {

using rotor_model::chooseFactors;
using rotor_model::chooseUnbalances;
using rotor_model::measure;

// Compares complex entries by the length of their difference, so that one bound covers both
// magnitude and phase. The bound is relative, with 1e-15 added because an entry that should be
// exactly 0, as for an unused plane, would otherwise have no tolerance at all.
void expectFactorsNear(const ComplexFactors& got, const ComplexFactors& want, const char* name) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(std::abs(got[i][j] - want[i][j]), 0.0, 1e-9 * std::abs(want[i][j]) + 1e-15)
                << name << " [" << i << "][" << j << "]";
}

// What the functions are given, together with the answers they must find: truth and initial are
// known to the test only, while calibration holds just the readings and the trial data.
struct Rig {
    CalibrationInput calibration;
    ComplexFactors truth;
    std::array<Complex, 4> initial;
};

// Calibration runs of a rotor with the coefficients truth: a run as it is,
// then one run per plane with that plane's trial mass added.
Rig calibrate(const std::array<bool, 4>& used, bool reverse, unsigned seed) {
    Rig rig;
    // The initial unbalance takes its seed 500 higher, so that it does not repeat the random
    // sequence behind the coefficients.
    rig.truth = chooseFactors(seed, used);
    rig.initial = chooseUnbalances(seed + 500);
    CalibrationInput& in = rig.calibration;
    in.correction = used;
    in.reverseRotation = reverse;
    in.trialMass = {10.0, 25.0, 4.0, 12.5};
    in.radius = {120.0, 80.0, 200.0, 95.0};
    in.trialAngle = {0.0, 90.0, 215.0, 330.0};
    in.runs[0] = measure(rig.truth, rig.initial, used, reverse);
    for (int t = 0; t < 4; ++t) {
        // The run of an unused plane keeps its default value; its slot is not closed up, so run 1
        // + t belongs to plane t whichever planes are used.
        if (!used[t]) continue;
        // Starts from the initial unbalance in each run, because the trial masses must not add up:
        // a run differs from run 0 by one trial mass only, and that difference is what gives the
        // coefficients of its plane.
        std::array<Complex, 4> u = rig.initial;
        // Mass times radius at the trial angle. For the first plane this is 10 * 120 = 1200 at 0
        // degrees, for the second 25 * 80 = 2000 at 90 degrees.
        u[t] += fromPolarDegrees(in.trialMass[t] * in.radius[t], in.trialAngle[t]);
        in.runs[1 + t] = measure(rig.truth, u, used, reverse);
    }
    return rig;
}

TEST(ComputeFactorsTest, CalibrationRunsGiveTheCoefficientsAndTheSolverUsesThem) {
    struct Case {
        const char* name;
        std::array<bool, 4> used;
        bool reverse;
    } cases[] = {
        {"one plane", {false, false, false, true}, false},
        {"one plane reversed", {false, true, false, false}, true},
        {"two planes", {true, true, false, false}, false},
        {"two planes reversed", {true, true, false, false}, true},
        {"three planes", {true, false, true, true}, false},
        {"three planes reversed", {false, true, true, true}, true},
        {"four planes", {true, true, true, true}, false},
        {"four planes reversed", {true, true, true, true}, true},
    };
    // The seed runs on across cases and trials, from 100 to 179, so that no two trials share a
    // rotor.
    unsigned seed = 100;
    for (const Case& c : cases) {
        for (int trial = 0; trial < 10; ++trial, ++seed) {
            Rig rig = calibrate(c.used, c.reverse, seed);
            // Old coefficients are replaced whole, also of planes now unused.
            ComplexFactors f = chooseFactors(seed + 1, {true, true, true, true});
            // With false the new coefficients replace the stored ones instead of being averaged
            // with them, which is why the random matrix in f must leave no trace.
            ASSERT_TRUE(computeFactors(rig.calibration, false, f));
            expectFactorsNear(f, rig.truth, c.name);

            // The whole chain: a new unbalance measured on the same rotor is
            // solved back with the determined coefficients.
            std::array<Complex, 4> u = chooseUnbalances(seed + 2000);
            SolverInput in;
            in.reverseRotation = c.reverse;
            in.layout.correction = c.used;
            in.layout.radius = {100, 60, 140, 80};
            // Plane 1 switches between adding and removing from trial to trial and plane 4 adds in
            // every third one, so the ten trials cover both directions in different combinations.
            in.layout.adding = {trial % 2 == 0, true, false, trial % 3 == 0};
            in.factors = f;
            // Measured with the true coefficients, not with f: an error in f then appears as a
            // wrong unbalance instead of cancelling out.
            in.measured = measure(rig.truth, u, c.used, c.reverse);
            SolverResult r = computeUnbalance(in);
            ASSERT_TRUE(r.valid) << c.name;
            for (int k = 0; k < 4; ++k) {
                Complex got = fromPolarDegrees(r.rows.unbalance[k]);
                Complex want = c.used[k] ? u[k] : Complex(0.0, 0.0);
                // The bound is scaled by u[k] and not by want, since want is 0 for an unused plane
                // and would leave no room for rounding.
                EXPECT_NEAR(std::abs(got - want), 0.0, 1e-7 * std::abs(u[k])) << c.name << k;
                if (!c.used[k]) continue;
                // The correction done as instructed (the mass added at, or
                // removed from, the correction angle) leaves no unbalance.
                Complex mass = fromPolarDegrees(r.rows.correction[k]) * in.layout.radius[k];
                Complex after = in.layout.adding[k] ? u[k] + mass : u[k] - mass;
                EXPECT_NEAR(std::abs(after), 0.0, 1e-7 * std::abs(u[k])) << c.name << k;
            }
        }
    }
}

TEST(ComputeFactorsTest, FactorAngleIsTheChangeLessTheTrialAngle) {
    CalibrationInput in;
    in.correction = {true, false, false, false};
    in.trialMass = {2.0};
    in.radius = {50.0};
    in.trialAngle = {90.0};
    in.runs[0][0] = {0.0, 0.0};
    // The change against run 0 is 5 at 135 degrees, and the trial unbalance is 2 * 50 = 100 at 90
    // degrees. The factor is therefore 5 / 100 = 0.05 at 135 - 90 = 45 degrees, which is pi / 4.
    in.runs[1][0] = {5.0, 135.0};
    ComplexFactors f{};
    ASSERT_TRUE(computeFactors(in, false, f));
    EXPECT_NEAR(std::abs(f[0][0]), 0.05, 1e-15);
    EXPECT_NEAR(std::arg(f[0][0]), M_PI / 4, 1e-12);
    // A change on the negative x axis is at 180 degrees.
    in.runs[1][0] = {5.0, 180.0};
    in.trialAngle = {0.0};
    ASSERT_TRUE(computeFactors(in, false, f));
    // Only the size of the angle is checked, because rounding may leave a tiny imaginary part of
    // either sign, and the argument is then +pi or -pi for the same direction.
    EXPECT_NEAR(std::abs(std::arg(f[0][0])), M_PI, 1e-12);
}

TEST(ComputeFactorsTest, AveragingKeepsTheMeanAndFillsEmptyEntries) {
    Rig rig = calibrate({true, true, false, false}, false, 7);
    ComplexFactors stored{};
    // Only three entries are stored, to tell the cases apart: a stored entry with a new value, an
    // empty entry with a new value, and a stored entry of a plane that this calibration does not
    // use.
    stored[0][0] = Complex(2e-3, 1e-3);
    stored[1][1] = Complex(-1e-3, 0.0);
    stored[3][3] = Complex(4e-3, 0.0);
    ComplexFactors f = stored;
    ASSERT_TRUE(computeFactors(rig.calibration, true, f));
    EXPECT_NEAR(std::abs(f[0][0] - (stored[0][0] + rig.truth[0][0]) / 2.0), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(f[1][1] - (stored[1][1] + rig.truth[1][1]) / 2.0), 0.0, 1e-15);
    // An entry that was 0 counts as empty and takes the new value whole; a plain mean would have
    // halved it.
    EXPECT_NEAR(std::abs(f[0][1] - rig.truth[0][1]), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(f[1][0] - rig.truth[1][0]), 0.0, 1e-15);
    // Plane 4 has no trial run, so its new value is 0, and the stored entry is still averaged with
    // it: 4e-3 becomes 2e-3.
    EXPECT_NEAR(std::abs(f[3][3] - stored[3][3] / 2.0), 0.0, 1e-18);
}

TEST(ComputeFactorsTest, ZeroTrialUnbalanceFailsWithoutTouchingTheMatrix) {
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and a braced list in a range-based for needs a single one.
    for (auto spoil : {+[](CalibrationInput& in) { in.trialMass[1] = 0.0; },
                       +[](CalibrationInput& in) { in.radius[0] = 0.0; }}) {
        Rig rig = calibrate({true, true, false, false}, false, 8);
        spoil(rig.calibration);
        ComplexFactors f = rig.truth;
        // A mark in a plane outside the calibration, so that clearing the matrix before the
        // failure is noticed would be caught too. The comparison below is exact for the same
        // reason.
        f[2][2] = 1.0;
        ComplexFactors before = f;
        EXPECT_FALSE(computeFactors(rig.calibration, false, f));
        EXPECT_EQ(f, before);
    }
}

TEST(ComputeFactorsTest, SinglePlaneKindDeterminesOnlyTheVPlaneRow) {
    // Planes 1 and 3 carry the sensors, plane 2 is the V-plane; its channel
    // is the sum of the two sensors. The trial mass sits in the V-plane only,
    // the other trial masses are 0.
    for (bool reverse : {false, true}) {
        ComplexFactors truth{};
        truth[1][0] = std::polar(1.5e-3, 0.4);
        truth[1][2] = std::polar(0.7e-3, -2.0);
        truth[1][1] = truth[1][0] + truth[1][2];
        // The channels that measure fills, which differ from the correction planes: the V-plane
        // has a reading here although in.correction leaves it out.
        std::array<bool, 4> channels{true, true, true, false};
        Complex initial = std::polar(600.0, 1.0);
        CalibrationInput in;
        in.singlePlane = true;
        in.reverseRotation = reverse;
        in.correction = {true, false, true, false};
        in.vPlane = {false, true, false, false};
        in.trialMass = {0.0, 8.0, 0.0, 0.0};
        in.radius = {100.0, 150.0, 100.0, 0.0};
        in.trialAngle = {0.0, 60.0, 0.0, 0.0};
        in.runs[0] = measure(truth, {0.0, initial, 0.0, 0.0}, channels, reverse);
        // Run 2 belongs to the V-plane, index 1, by the same 1 + t rule as elsewhere. The added
        // 1200 at pi / 3 is the trial mass 8 at radius 150 and 60 degrees, and must be kept in
        // step with those values.
        in.runs[2] = measure(truth, {0.0, initial + std::polar(1200.0, M_PI / 3), 0.0, 0.0},
                             channels, reverse);
        ComplexFactors f{};
        ASSERT_TRUE(computeFactors(in, false, f));
        expectFactorsNear(f, truth, "single plane");

        Complex u = std::polar(900.0, 4.0);
        SolverInput s;
        s.singlePlane = true;
        s.reverseRotation = reverse;
        s.layout.correction = in.correction;
        s.layout.vPlane = in.vPlane;
        s.layout.radius = in.radius;
        s.factors = f;
        s.measured = measure(truth, {0.0, u, 0.0, 0.0}, channels, reverse);
        SolverResult r = computeUnbalance(s);
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(std::abs(fromPolarDegrees(r.rows.unbalance[1]) - u), 0.0, 1e-7);
    }
}

TEST(ComputeFactorsTest, DiscRotorChainGivesThePlaneUnbalancesBack) {
    // The disc is calibrated with a static pair (the same trial mass in both
    // planes at 0 degrees) and a couple pair (plane 1 at 180, plane 2 at 0);
    // its coefficients relate the static part U1 and the couple U2 to the
    // two channels.
    for (bool reverse : {false, true}) {
        const double lever = 60.0, m = 5.0, r = 110.0;
        ComplexFactors truth = chooseFactors(33, {true, true, false, false});
        auto channelsFor = [&](Complex p1, Complex p2) {
            // Turns two plane unbalances into the static part, their sum, and the couple, half
            // their difference times the lever and turned by -90 degrees. With m * r = 550, the
            // static pair changes these by 1100 and 0, the couple pair by 0 and -33000i, so each
            // run isolates one row of coefficients.
            std::array<Complex, 4> u{p1 + p2, Complex(0.0, -1.0) * lever * (p2 - p1) / 2.0};
            return measure(truth, u, {true, true, false, false}, reverse);
        };
        std::array<Complex, 4> initial = chooseUnbalances(34);
        CalibrationInput in;
        in.discRotor = true;
        in.reverseRotation = reverse;
        in.correction = {true, true, false, false};
        in.trialMass = {m, m, 0, 0};
        in.radius = {r, r, 0, 0};
        in.lever = lever;
        in.runs[0] = channelsFor(initial[0], initial[1]);
        in.runs[1] = channelsFor(initial[0] + m * r, initial[1] + m * r);
        in.runs[2] = channelsFor(initial[0] - m * r, initial[1] + m * r);
        ComplexFactors f{};
        ASSERT_TRUE(computeFactors(in, false, f));
        expectFactorsNear(f, truth, "disc");

        std::array<Complex, 4> u = chooseUnbalances(35);
        SolverInput s;
        s.model = SolverModel::DiscRotor;
        s.reverseRotation = reverse;
        s.layout.correction = in.correction;
        s.layout.radius = {100, 100, 0, 0};
        // The solver reads the lever from the second geometry value, while the calibration has a
        // field for it. Both must hold the same number, or the couple would be split between the
        // planes on another scale than it was calibrated with.
        s.layout.geometry = {0, lever, 0, 0};
        s.factors = f;
        s.measured = channelsFor(u[0], u[1]);
        SolverResult res = computeUnbalance(s);
        ASSERT_TRUE(res.valid);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(std::abs(fromPolarDegrees(res.rows.unbalance[k]) - u[k]), 0.0, 1e-7);
    }
}

TEST(RefineFactorsTest, TheUnbalanceBeforeCorrectionRestoresTheTrueCoefficients) {
    // The trial masses were entered wrong, so the determined coefficients are
    // off; after a correction the result with the installed masses taken
    // away is the unbalance the rotor had, and the refinement recovers the
    // true coefficients of every correction plane. Material taken off moves
    // the unbalance the other way than a mass added.
    struct Case {
        const char* name;
        std::array<bool, 4> used;
        // Entries left out of the braces are false, so {} means that every plane adds mass.
        std::array<bool, 4> removing;
        bool reverse;
    } cases[] = {
        {"plane 3 adding", {false, false, true, false}, {}, false},
        {"plane 1 removing", {true, false, false, false}, {true, false, false, false}, true},
        {"planes 1 and 2", {true, true, false, false}, {}, false},
        {"planes 1 and 2 reversed", {true, true, false, false}, {}, true},
        {"planes 1 and 2 removing", {true, true, false, false}, {true, true, false, false}, false},
        {"planes 2 and 4 mixed, reversed", {false, true, false, true}, {false, true}, true},
        {"three planes mixed", {true, true, true, false}, {true, false, true, false}, false},
        {"four planes mixed", {true, true, true, true}, {false, true, true, false}, true},
    };
    for (const Case& c : cases) {
        Rig rig = calibrate(c.used, c.reverse, 55);
        // Only the entered trial data are falsified; the readings remain those of the right
        // masses. Since a coefficient is the change divided by the trial unbalance, the result is
        // too small by the factor 1.3 and turned by 12 degrees.
        CalibrationInput wrong = rig.calibration;
        for (double& m : wrong.trialMass)
            m *= 1.3;
        for (double& a : wrong.trialAngle)
            a += 12.0;
        ComplexFactors f{};
        ASSERT_TRUE(computeFactors(wrong, false, f));

        RefineInput in;
        in.calibration = rig.calibration.runs;
        in.correction = c.used;
        in.removing = c.removing;
        in.reverseRotation = c.reverse;
        in.radius = {100.0, 80.0, 120.0, 60.0};
        for (int k = 0; k < 4; ++k) {
            if (!c.used[k]) continue;
            // Installed masses (g) and the unbalance measured after them.
            in.installedSums[k] = std::polar(7.0 + k, 0.5 * k);
            const Complex moved = in.installedSums[k] * in.radius[k];
            // The unbalance left after the correction. For the second plane 8 g at radius 80 moves
            // it by 640, added or subtracted according to the direction of the work, and
            // refineFactors has to undo the same step to get back to the initial unbalance.
            in.unbalance[k] = toPolarDegrees(rig.initial[k] + (c.removing[k] ? -moved : moved));
        }
        ComplexFactors refined = f;
        ASSERT_TRUE(refineFactors(in, refined)) << c.name;
        for (int t = 0; t < 4; ++t)
            for (int ch = 0; ch < 4; ++ch) {
                // Only entries whose row and channel both belong to correction planes are refined;
                // the others must stay as they were passed in.
                Complex want = c.used[t] && c.used[ch] ? rig.truth[t][ch] : f[t][ch];
                EXPECT_NEAR(std::abs(refined[t][ch] - want), 0.0, 1e-9 * std::abs(want) + 1e-15)
                    << c.name << " [" << t << "][" << ch << "]";
            }
    }
}

TEST(RefineFactorsTest, SingularResponsesKeepTheFactors) {
    Rig three = calibrate({true, true, true, false}, false, 60);
    ComplexFactors f = three.truth;
    RefineInput none;
    EXPECT_FALSE(refineFactors(none, f)) << "no correction plane";
    EXPECT_EQ(f, three.truth);

    // No calibration table: every response is zero.
    RefineInput empty;
    empty.correction = {true, true, false, false};
    // The unbalances are set, so that the refusal can only come from the missing responses.
    empty.unbalance[0] = {100.0, 10.0};
    empty.unbalance[1] = {50.0, 20.0};
    EXPECT_FALSE(refineFactors(empty, f));
    EXPECT_EQ(f, three.truth);
}

// Speed sweeps of a reference rotor: the rotor's own residual vibration at
// each step, and the same with the trial unbalance seen through the built-in
// model K0..K3.
InternalFactorsInput sweep(const std::array<double, 4>& k, bool lastPlane, double from, double step,
                           int count, unsigned seed) {
    InternalFactorsInput in;
    in.lastPlane = lastPlane;
    in.trialMass = 20.0;
    in.radius = 150.0;
    in.geometry = {120.0, 400.0, 80.0, 0.0};
    double other = lastPlane ? in.geometry[2] : in.geometry[0];
    // The share of the trial unbalance that acts at the plane, by the lever rule. For the first
    // plane it is 400 * 20 * 150 / (120 + 400), about 2308; for the last one the divisor is 80 +
    // 400, which gives 2500.
    double disb = in.geometry[1] * in.trialMass * in.radius / (other + in.geometry[1]);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> res(0.0, 0.3);
    std::uniform_real_distribution<double> ang(-M_PI, M_PI);
    for (int i = 0; i < count; ++i) {
        double f = from + step * i;
        Complex base = std::polar(res(gen), ang(gen));
        // The amplitude per unbalance is linear in speed and the phase in degrees is linear in 1 /
        // speed. With the first plane's values at speed 500 this gives 2e-4 * 500 + 0.05 = 0.15
        // and 30 + 20000 / 500 = 70 degrees.
        Complex change = std::polar(disb * (k[0] * f + k[1]), (k[2] + k[3] / f) * M_PI / 180.0);
        Complex with = base + change;
        // The sweep angles are in radians, unlike the degrees of the runs and results in the
        // calibration tests.
        in.baseline.push_back({f, std::abs(base), std::arg(base)});
        in.trial.push_back({f, std::abs(with), std::arg(with)});
    }
    return in;
}

TEST(InternalFactorsTest, SpeedSweepsGiveTheModelBack) {
    struct Case {
        const char* name;
        std::array<double, 4> k;
        bool lastPlane;
        double from, step;
        int count;
    } cases[] = {
        {"first plane", {2e-4, 0.05, 30.0, 20000.0}, false, 500, 50, 21},
        {"last plane", {3e-4, -0.04, -60.0, -9000.0}, true, 600, 50, 15},
        // The lag runs from about 175 to 205 degrees: across +-180.
        {"phase across 180", {1e-4, 0.1, 145.0, 30000.0}, false, 500, 50, 21},
        {"phase across -180", {1e-4, 0.1, -150.0, -30000.0}, true, 500, 100, 11},
        {"two steps", {5e-4, 0.0, 10.0, 5000.0}, false, 800, 200, 2},
    };
    for (const Case& c : cases) {
        InternalFactorsInput in = sweep(c.k, c.lastPlane, c.from, c.step, c.count, 77);
        std::array<double, 4> got;
        ASSERT_TRUE(fitInternalFactors(in, got)) << c.name;
        EXPECT_NEAR(got[0], c.k[0], 1e-12) << c.name;
        EXPECT_NEAR(got[1], c.k[1], 1e-9) << c.name;
        // The phase offset is only defined up to whole turns. Shifting the difference by 180
        // before wrapping keeps a tiny error of either sign away from the wrap point, where it
        // could read as nearly 360.
        EXPECT_NEAR(wrapDegrees(got[2] - c.k[2] + 180.0), 180.0, 1e-7) << c.name;
        EXPECT_NEAR(got[3], c.k[3], 1e-4) << c.name;
    }

    std::array<double, 8> both;
    // The first four values belong to the first plane and the last four to the last one, each
    // fitted from its own sweep.
    ASSERT_TRUE(computeInternalFactors(sweep(cases[0].k, false, 500, 50, 21, 1),
                                       sweep(cases[1].k, true, 600, 50, 15, 2), both));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(both[i], cases[0].k[i], 1e-4 * std::abs(cases[0].k[i]));
        EXPECT_NEAR(both[4 + i], cases[1].k[i], 1e-4 * std::abs(cases[1].k[i]));
    }
}

TEST(InternalFactorsTest, UnusableSweepsFailClearlyWithZeros) {
    const std::array<double, 4> k{2e-4, 0.05, 30.0, 20000.0};
    struct Case {
        const char* name;
        void (*spoil)(InternalFactorsInput&);
    } cases[] = {
        {"no steps", [](InternalFactorsInput& in) { in.baseline.clear(), in.trial.clear(); }},
        {"one step", [](InternalFactorsInput& in) { in.baseline.resize(1), in.trial.resize(1); }},
        {"lengths differ", [](InternalFactorsInput& in) { in.trial.pop_back(); }},
        {"speeds differ", [](InternalFactorsInput& in) { in.trial[3].speed += 50; }},
        {"all at one speed",
         [](InternalFactorsInput& in) {
             for (auto& p : in.baseline)
                 p.speed = 1000;
             for (auto& p : in.trial)
                 p.speed = 1000;
         }},
        {"speed 0", [](InternalFactorsInput& in) { in.baseline[0].speed = in.trial[0].speed = 0; }},
        {"zero trial mass", [](InternalFactorsInput& in) { in.trialMass = 0; }},
        {"zero lever", [](InternalFactorsInput& in) { in.geometry[1] = 0; }},
        {"no geometry", [](InternalFactorsInput& in) { in.geometry = {}; }},
    };
    for (const Case& c : cases) {
        InternalFactorsInput in = sweep(k, false, 500, 50, 10, 5);
        c.spoil(in);
        // Filled with ones, so that the zeros checked below must have been written by the failing
        // call.
        std::array<double, 4> got{1, 1, 1, 1};
        EXPECT_FALSE(fitInternalFactors(in, got)) << c.name;
        // The outer parentheses keep the macro from splitting its argument at the comma inside the
        // template brackets.
        EXPECT_EQ(got, (std::array<double, 4>{})) << c.name;
    }
    std::array<double, 8> both;
    // NAN compares unequal to everything, so an entry that the call leaves unwritten fails the
    // checks below.
    both.fill(NAN);
    InternalFactorsInput bad = sweep(k, true, 500, 50, 10, 5);
    bad.trialMass = 0;
    EXPECT_FALSE(computeInternalFactors(sweep(k, false, 500, 50, 10, 5), bad, both));
    // One unusable sweep makes the whole call return false, yet the plane with a good sweep keeps
    // its fitted values and only the other half is zeroed.
    EXPECT_NEAR(both[0], k[0], 1e-12);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(both[i], 0.0);
}

TEST(MandrelValuesTest, MeanOfTheLastTwoRunsOrCleared) {
    std::array<PolarValue, 4> previous{{{100.0, 10.0}, {50.0, 180.0}, {7.0, 0.0}, {3.0, 3.0}}};
    std::array<PolarValue, 4> current{{{200.0, 10.0}, {50.0, 90.0}, {7.0, 180.0}, {4.0, 4.0}}};
    auto m = computeMandrels(previous, current, {true, true, true, false}, false);
    EXPECT_NEAR(m[0].value, 150.0, 1e-12);
    EXPECT_NEAR(m[0].angle, 10.0 * M_PI / 180.0, 1e-12);
    // The mean is taken of the vectors, not of the numbers: 50 at 180 and 50 at 90 degrees average
    // to (-25, 25), which is 35.36 at 135 degrees. The input angles are in degrees, the results in
    // radians.
    EXPECT_NEAR(m[1].value, 50.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m[1].angle, 0.75 * M_PI, 1e-12);
    // Equal vectors in opposite directions cancel. The angle is not checked, since rounding alone
    // decides it for a length near 0.
    EXPECT_NEAR(m[2].value, 0.0, 1e-12);
    EXPECT_EQ(m[3].value, 0.0);
    // The last argument clears the values, even with every plane in use.
    for (const MandrelValue& v : computeMandrels(previous, current, {true, true, true, true}, true))
        EXPECT_EQ(v.value, 0.0);
}

// What runs without a signal leave is never saved.
TEST(SavableFactors, FiniteAndNotAllZero) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        std::array<double, 4> values;
        // One value other than 0 is enough, a negative one included, while a single NaN or
        // infinity refuses the whole set.
        bool savable;
    } cases[] = {
        {{0, 0, 0, 0}, false},   {{0, 0, 0.5, 0}, true}, {{1, nan, 1, 1}, false},
        {{1, 1, -inf, 1}, false}, {{-2, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(areSavableFactors(c.values.data(), c.values.size()), c.savable)
            << c.values[0] << " " << c.values[1] << " " << c.values[2];
}

}  // namespace
}  // namespace workpiece
