/*
 * Checks the balancing calculation by working backwards: a test picks unbalances and coefficients,
 * lets a rotor model turn them into channel readings, and expects the solver to return the
 * unbalances it started from. The same pattern covers the general, disc and built-in models, while
 * the steps beneath them, angle handling, the 8 by 8 linear solver and the assembly of its system,
 * are tested directly. The transfer between plane distances has no readings; its tests demand that
 * the sum and the moment of two plane vectors survive. Vectors are compared as complex numbers, so
 * an angle near 0 and one near 360 count as close.
 */
#include "workpiece/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "workpiece/RotorModel.h"

namespace workpiece {
namespace {

// The rotor's readings over the planes and channels that are present (the
// same mask for both).
std::array<PolarValue, 4> measure(const ComplexFactors& f, const std::array<Complex, 4>& u,
                                  const std::array<bool, 4>& present, bool reverse) {
    return rotor_model::measure(f, u, present, reverse, present);
}

ComplexFactors chooseFactors(unsigned seed) {
    return rotor_model::chooseFactors(seed, rotor_model::kAll, 0.6);
}

using rotor_model::chooseUnbalances;

// The error is the length of the complex difference, relative for vectors longer than 1 and
// absolute below that. A wanted length of 800 allows 8e-5, a wanted length of 0 still allows 1e-7,
// so a zero vector can be checked too.
void expectVector(const PolarValue& got, Complex want, const char* what, int plane) {
    Complex g = fromPolarDegrees(got);
    EXPECT_NEAR(std::abs(g - want), 0.0, 1e-7 * std::max(1.0, std::abs(want)))
        << what << " plane " << plane << ": got " << got.value << " at " << got.angle << ", want "
        << std::abs(want) << " at " << angleDegrees(want);
    // The complex comparison accepts -10 as well as 350 degrees, so the range of the angle needs
    // its own check.
    EXPECT_GE(got.angle, 0.0);
    EXPECT_LT(got.angle, 360.0);
}

// The four radii differ, so a correction divided by the radius of the wrong plane shows up: 800 in
// plane index 1 must give 800 / 150. Geometry, adding planes and V-planes keep their defaults
// until a test sets them.
PlaneLayout layoutOf(const std::array<bool, 4>& correction) {
    PlaneLayout l;
    l.correction = correction;
    l.radius = {100.0, 150.0, 200.0, 250.0};
    return l;
}

TEST(SolverPolarTest, AnglesComeFromAtan2AndLieInOneTurn) {
    // Two entries sit on the edges of the turn. For (-2, -0.0) atan2 gives -180, which must come
    // out as 180. For (1, -1e-300) the angle is a negative number so small that adding 360 rounds
    // to exactly 360, which is outside the half-open range, so 0 is expected.
    struct Case {
        Complex v;
        double degrees;
    } cases[] = {
        {{1, 0}, 0},    {{0, 1}, 90},   {{-1, 0}, 180},    {{-2, -0.0}, 180},
        {{0, -1}, 270}, {{0, 0}, 0},    {{1, -1e-300}, 0}, {{-1, -1}, 225},
        {{1, 1}, 45},   {{-1, 1}, 135}, {{1, -1}, 315},
    };
    for (const Case& c : cases) {
        double a = angleDegrees(c.v);
        EXPECT_NEAR(a, c.degrees, 1e-12) << c.v;
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 360.0);
    }
    // Doubles near 360 are about 6e-14 apart, so -1e-15 + 360 is 360 itself; the result still has
    // to be 0. The input 720 shows that more than one turn is taken off.
    EXPECT_DOUBLE_EQ(wrapDegrees(-90.0), 270.0);
    EXPECT_DOUBLE_EQ(wrapDegrees(720.0), 0.0);
    EXPECT_DOUBLE_EQ(wrapDegrees(-1e-15), 0.0);
    // Reverse rotation turns a phase a into 360 - a, so 90 becomes 270, but 0 has to stay 0 and
    // not become 360.
    EXPECT_DOUBLE_EQ(mirroredPhase(0.0, true), 0.0);
    EXPECT_DOUBLE_EQ(mirroredPhase(90.0, true), 270.0);
    EXPECT_DOUBLE_EQ(mirroredPhase(90.0, false), 90.0);
}

TEST(SolverPolarTest, FactorValuesRoundTripThroughTheStoreLayout) {
    ComplexFactors f = chooseFactors(7);
    // A negative real coefficient puts the phase at half a turn, where the sign of the imaginary
    // part decides between pi and -pi.
    f[2][3] = Complex(-0.5, 0.0);
    double values[32];
    factorsToValues(f, values);
    // Each row takes eight doubles, four pairs of magnitude and phase in radians. Element [2][3]
    // has its phase at 16 + 6 + 1 = 23, and the magnitude 0.5 lies just before it.
    EXPECT_NEAR(values[8 * 2 + 2 * 3 + 1], M_PI, 1e-15);
    ComplexFactors back = factorsFromValues(values);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(std::abs(back[i][j] - f[i][j]), 0.0, 1e-15);
}

TEST(SolveLinear8Test, SolvesWithRowExchangesAndFailsOnSingularMatrices) {
    // The fixed seed gives the same matrix on each run, so a failure can be repeated.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Matrix8 m{};
    Vector8 want{};
    for (int i = 0; i < 8; ++i) {
        want[i] = d(gen);
        for (int j = 0; j < 8; ++j)
            m[i][j] = d(gen);
    }
    // Zeros on the diagonal and a tiny first pivot: only a row exchange
    // gives an accurate result.
    m[0][0] = 1e-14;
    // With 1e-14 as pivot the row multipliers reach about 1e14 and use up nearly all of the 16
    // digits of a double, far from the 1e-12 asked for below. An exact zero on the diagonal could
    // not be divided by at all if it were met as a pivot.
    m[3][3] = 0.0;
    m[7][7] = 0.0;
    // The right side is computed from the chosen solution, so the expected answer is known without
    // a second solver.
    Vector8 b{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            b[i] += m[i][j] * want[j];
    Vector8 x;
    ASSERT_TRUE(solveLinear8(m, b, x));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(x[i], want[i], 1e-12) << i;

    // Each entry damages a copy of the regular matrix in one way. The lambdas capture nothing and
    // therefore convert to plain function pointers.
    struct Case {
        const char* name;
        void (*spoil)(Matrix8&);
    } cases[] = {
        {"zero column",
         [](Matrix8& a) {
             for (auto& row : a)
                 row[5] = 0.0;
         }},
        {"equal rows", [](Matrix8& a) { a[6] = a[2]; }},
        {"last row dependent",
         [](Matrix8& a) {
             // Row 7 is a combination of rows 0 and 1, and the subtraction rounds. Elimination may
             // then leave a tiny remainder instead of an exact 0 as pivot, so the solver has to
             // judge a pivot against a limit and not against 0. A NaN, two entries further on, is
             // a different trap: every ordered comparison with it is false, so a test for "too
             // small" alone lets it pass.
             for (int j = 0; j < 8; ++j)
                 a[7][j] = a[0][j] - 2.0 * a[1][j];
         }},
        {"not finite", [](Matrix8& a) { a[4][4] = NAN; }},
        {"all zero", [](Matrix8& a) { a = Matrix8{}; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage from adding up.
        Matrix8 s = m;
        c.spoil(s);
        // The ones make the later check for zeros meaningful: a failed solve has to clear the
        // result, not leave the caller's old values in it.
        x.fill(1.0);
        EXPECT_FALSE(solveLinear8(s, b, x)) << c.name;
        for (double v : x)
            EXPECT_EQ(v, 0.0) << c.name;
    }
}

// Eight real equations stand for four complex ones: equation j has rows 2j and 2j + 1, unknown i
// has columns 2i and 2i + 1, each holding a real and an imaginary part. The coefficient from plane
// i to channel j is f[i][j], so the first index selects the column pair and the second the row
// pair.
TEST(BuildSystemTest, BlocksAreTheComplexFactorsAndAbsentPlanesGetADiagonalOfTheirScale) {
    ComplexFactors f = chooseFactors(11);
    std::array<PolarValue, 4> measured{{{2.0, 90.0}, {3.0, 0.0}, {1.0, 30.0}, {4.0, 45.0}}};
    LinearSystem s = buildSystem(f, measured, {true, true, false, true}, true);
    // Reverse rotation: 90 reads as 270, 0 stays 0.
    EXPECT_NEAR(s.b[0], 0.0, 1e-15);
    // The reading 2 at 90 degrees is mirrored to 270, which is 0 - 2i, hence b[0] = 0 and b[1] =
    // -2.
    EXPECT_NEAR(s.b[1], -2.0, 1e-15);
    EXPECT_NEAR(s.b[2], 3.0, 1e-15);
    // Channel 2 reads 1 at 30 degrees, but its plane is absent, so its right side must be zero.
    EXPECT_EQ(s.b[4], 0.0);
    EXPECT_EQ(s.b[5], 0.0);
    // Equation j = 1 (rows 2, 3), unknown i = 3 (columns 6, 7).
    EXPECT_DOUBLE_EQ(s.m[2][6], f[3][1].real());
    // Multiplying by the complex number re + i im is the real block [re, -im; im, re]. The minus
    // belongs to the upper right element; on the other side it would conjugate the coefficient.
    EXPECT_DOUBLE_EQ(s.m[2][7], -f[3][1].imag());
    EXPECT_DOUBLE_EQ(s.m[3][6], f[3][1].imag());
    EXPECT_DOUBLE_EQ(s.m[3][7], f[3][1].real());
    // Only coefficients between present planes count, since the stored ones of absent planes may
    // be of another size.
    double largest = 0.0;
    for (int i : {0, 1, 3})
        for (int j : {0, 1, 3})
            largest = std::max(largest, std::abs(f[i][j]));
    // The absent plane keeps the phase of its own coefficient f[2][2], but its length is replaced
    // by the largest present one. Its pivot is then as large as the rest of the matrix and cannot
    // make the system look singular.
    EXPECT_NEAR(std::hypot(s.m[4][4], s.m[5][4]), largest, 1e-15);
    EXPECT_NEAR(std::atan2(s.m[5][4], s.m[4][4]), std::arg(f[2][2]), 1e-12);
    // With no coupling in either direction and a zero right side, the absent plane solves to zero
    // and leaves the other unknowns alone.
    EXPECT_EQ(s.m[4][0], 0.0);
    EXPECT_EQ(s.m[0][4], 0.0);
}

// One mask serves as both the corrected planes and the measured channels of a case.
struct GeneralCase {
    const char* name;
    std::array<bool, 4> correction;
    bool reverse;
};

TEST(ComputeUnbalanceTest, GeneralModelGivesTheChosenUnbalancesBack) {
    const GeneralCase cases[] = {
        {"one plane", {false, false, true, false}, false},
        {"one plane reversed", {true, false, false, false}, true},
        {"two planes", {true, true, false, false}, false},
        {"two planes reversed", {true, true, false, false}, true},
        {"three planes", {true, true, true, false}, false},
        {"three planes reversed", {true, true, true, false}, true},
        {"four planes", {true, true, true, true}, false},
        {"four planes reversed", {true, true, true, true}, true},
        {"plane 2 absent", {true, false, true, true}, false},
        {"planes 1 and 4 absent, reversed", {false, true, true, false}, true},
    };
    // The seed runs on across the cases and is not reset, so ten cases of twenty trials use the
    // seeds 1 to 200 for factors and 1001 to 1200 for unbalances.
    unsigned seed = 1;
    for (const GeneralCase& c : cases) {
        for (int trial = 0; trial < 20; ++trial, ++seed) {
            // The matrix keeps old coefficients of absent planes: they must
            // not leak into the planes that are solved.
            ComplexFactors f = chooseFactors(seed);
            std::array<Complex, 4> u = chooseUnbalances(seed + 1000);
            SolverInput in;
            in.reverseRotation = c.reverse;
            in.layout = layoutOf(c.correction);
            in.factors = f;
            // The readings come from the mask of present planes only, so the unbalances chosen for
            // absent planes do not enter them and need not be found.
            in.measured = measure(f, u, c.correction, c.reverse);
            // Whatever an absent plane's channel shows is not used.
            for (int k = 0; k < 4; ++k)
                if (!c.correction[k]) in.measured[k] = {7.0, 33.0};
            SolverResult r = computeUnbalance(in);
            ASSERT_TRUE(r.valid) << c.name;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(r.corrected[k], c.correction[k]);
                EXPECT_EQ(r.measuredInRun[k], c.correction[k]);
                if (c.correction[k]) {
                    expectVector(r.rows.unbalance[k], u[k], c.name, k);
                    // The correction is the unbalance divided by the radius of its own plane. No
                    // plane is marked as adding here, so material comes off at the heavy spot and
                    // both angles agree.
                    EXPECT_NEAR(r.rows.correction[k].value, std::abs(u[k]) / in.layout.radius[k],
                                1e-9);
                    EXPECT_NEAR(r.rows.correction[k].angle, r.rows.unbalance[k].angle, 1e-12);
                } else {
                    // An absent plane has to report zero although its channel was given 7 at 33
                    // degrees.
                    EXPECT_EQ(r.rows.unbalance[k].value, 0.0);
                }
            }
        }
    }
}

TEST(ComputeUnbalanceTest, AnswersDoNotDependOnTheUnitsOfTheCoefficients) {
    // About 1e8 reading units per g mm, and about 1e-12, against the usual
    // 1e-3: planes left out must not make a regular system look singular.
    const std::array<bool, 4> masks[] = {
        {true, false, false, false},
        {false, true, true, false},
        {true, true, false, true},
        {true, true, true, true},
    };
    unsigned seed = 300;
    for (const auto& used : masks) {
        // A fixed diagonal of 1 for absent planes would be 1e12 times too large at the smallest
        // scale and 1e8 times too small at the largest. Tying it to the present coefficients makes
        // the singularity test independent of the scale.
        for (double scale : {1.0, 1e11, 1e-9}) {
            ComplexFactors f = chooseFactors(seed);
            for (auto& row : f)
                for (Complex& k : row)
                    k *= scale;
            std::array<Complex, 4> u = chooseUnbalances(seed + 1);
            SolverInput in;
            in.layout = layoutOf(used);
            in.factors = f;
            // The readings are made with the scaled coefficients, so the scale cancels and the
            // wanted unbalances are the same for the three runs.
            in.measured = measure(f, u, used, false);
            SolverResult r = computeUnbalance(in);
            ASSERT_TRUE(r.valid) << "scale " << scale;
            for (int k = 0; k < 4; ++k)
                if (used[k]) expectVector(r.rows.unbalance[k], u[k], "scaled", k);
        }
        // The seed moves on per mask, not per scale, so the three scales of one mask are compared
        // on the same numbers.
        ++seed;
    }
}

TEST(ComputeUnbalanceTest, AddingPlanesAreCorrectedOppositeTheUnbalance) {
    ComplexFactors f = chooseFactors(5);
    std::array<bool, 4> used{true, true, false, false};
    std::array<Complex, 4> u{std::polar(1000.0, 300.0 * M_PI / 180.0), std::polar(400.0, 0.1)};
    SolverInput in;
    in.layout = layoutOf(used);
    // Only the first plane adds material; the second one is the control whose correction keeps the
    // angle of the unbalance.
    in.layout.adding = {true, false, false, false};
    in.factors = f;
    in.measured = measure(f, u, used, false);
    SolverResult r = computeUnbalance(in);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.rows.unbalance[0].angle, 300.0, 1e-9);
    // Added mass goes opposite the heavy spot: 300 + 180 = 480, wrapped to 120. The amount is 1000
    // / 100 = 10.
    EXPECT_NEAR(r.rows.correction[0].angle, 120.0, 1e-9);
    EXPECT_NEAR(r.rows.correction[0].value, 10.0, 1e-9);
    EXPECT_NEAR(r.rows.correction[1].angle, r.rows.unbalance[1].angle, 1e-12);
}

TEST(ComputeUnbalanceTest, SingularOrNonFiniteResultsAreInvalid) {
    // Each entry changes a two-plane input that could be solved, so the named condition alone has
    // to make the result invalid. A zero radius leaves the linear system regular and shows only in
    // the division that gives the correction, so finite unbalances are not enough for a valid
    // result.
    struct Case {
        const char* name;
        void (*spoil)(SolverInput&);
    } cases[] = {
        {"equal factor rows", [](SolverInput& in) { in.factors[1] = in.factors[0]; }},
        {"zero matrix", [](SolverInput& in) { in.factors = ComplexFactors{}; }},
        {"zero radius", [](SolverInput& in) { in.layout.radius[1] = 0.0; }},
        {"disc rotor with zero determinant",
         [](SolverInput& in) {
             in.model = SolverModel::DiscRotor;
             // The lever is set to 50 so that this case can fail only by its determinant: with row
             // 1 twice row 0, f00 f11 - f10 f01 is zero.
             in.layout.geometry = {0, 50, 0, 0};
             in.factors[1][0] = 2.0 * in.factors[0][0];
             in.factors[1][1] = 2.0 * in.factors[0][1];
         }},
        {"disc rotor with zero lever", [](SolverInput& in) { in.model = SolverModel::DiscRotor; }},
        {"built-in without factors",
         [](SolverInput& in) {
             in.model = SolverModel::BuiltIn;
             // Speed and distances are usable here, which leaves the built-in factors as the only
             // reason to refuse.
             in.speed = 1000;
             in.layout.geometry = {100, 200, 100, 0};
         }},
        {"built-in at speed 0",
         [](SolverInput& in) {
             in.model = SolverModel::BuiltIn;
             // Factors and distances are given but no speed. The lag contains K3 / n, which has no
             // value at n = 0.
             in.builtInFactors = {1e-3, 0.1, 10, 1000, 1e-3, 0.1, 10, 1000};
             in.layout.geometry = {100, 200, 100, 0};
         }},
        {"built-in with planes at one place",
         [](SolverInput& in) {
             in.model = SolverModel::BuiltIn;
             in.speed = 1000;
             in.builtInFactors = {1e-3, 0.1, 10, 1000, 1e-3, 0.1, 10, 1000};
             // With g1 = 0 both planes lie at 100, so the two support loads cannot be divided
             // between them.
             in.layout.geometry = {100, 0, 100, 0};
         }},
    };
    for (const Case& c : cases) {
        std::array<bool, 4> used{true, true, false, false};
        SolverInput in;
        in.layout = layoutOf(used);
        in.factors = chooseFactors(9);
        in.measured = measure(in.factors, chooseUnbalances(9), used, false);
        // The index of the last corrected plane is needed by the built-in cases; it is set before
        // spoil() so that a case could still change it.
        in.lastCorrectionIndex = 1;
        c.spoil(in);
        EXPECT_FALSE(computeUnbalance(in).valid) << c.name;
    }
}

TEST(ComputeUnbalanceTest, SinglePlaneKindSolvesOnlyTheVPlane) {
    // Planes 1 and 3 are corrected, plane 2 is the V-plane whose channel is
    // the sum of the other two; only the V-plane row of coefficients is
    // determined (the other rows hold whatever was stored before).
    for (bool reverse : {false, true}) {
        ComplexFactors f = chooseFactors(21);
        Complex u = std::polar(800.0, 2.0);
        // The whole unbalance sits in the V-plane, so the solver may find it from that plane's
        // channel and coefficient alone.
        std::array<Complex, 4> unbalances{0.0, u, 0.0, 0.0};
        SolverInput in;
        in.singlePlane = true;
        in.reverseRotation = reverse;
        in.layout = layoutOf({true, false, true, false});
        in.layout.vPlane = {false, true, false, false};
        in.factors = f;
        in.measured = measure(f, unbalances, {false, true, false, false}, reverse);
        // The readings of the two corrected planes are arbitrary and fit no unbalance; if they
        // entered the solution, the V-plane vector would come out different.
        in.measured[0] = {5.0, 10.0};
        in.measured[2] = {6.0, 20.0};
        SolverResult r = computeUnbalance(in);
        ASSERT_TRUE(r.valid);
        // The two masks differ in this mode: three channels are measured in the run, but only the
        // V-plane carries a result.
        EXPECT_EQ(r.corrected, (std::array<bool, 4>{false, true, false, false}));
        EXPECT_EQ(r.measuredInRun, (std::array<bool, 4>{true, true, true, false}));
        expectVector(r.rows.unbalance[1], u, "V-plane", 1);
        // The correction uses the radius of the V-plane, 150, and not that of a plane marked for
        // correction.
        EXPECT_NEAR(r.rows.correction[1].value, 800.0 / 150.0, 1e-9);
    }
}

TEST(ComputeUnbalanceTest, DiscRotorGivesThePlaneVectorsBack) {
    for (bool reverse : {false, true}) {
        for (unsigned seed = 40; seed < 50; ++seed) {
            ComplexFactors f = chooseFactors(seed);
            std::array<Complex, 4> planes = chooseUnbalances(seed);
            double lever = 80.0;
            // The disc's static part U1 and couple U2 as the two-plane model
            // combines them.
            Complex p1 = planes[0];
            Complex p2 = planes[1];
            Complex u1 = p1 + p2;
            // The way back is p2 - p1 = 2i u2 / lever, together with p1 + p2 = u1. With p1 = 10,
            // p2 = 30 and lever 80, u1 is 40 and u2 is -800i; the difference is then 1600 / 80 =
            // 20, which gives 10 and 30 again.
            Complex u2 = Complex(0.0, -1.0) * lever * (p2 - p1) / 2.0;
            std::array<Complex, 4> u{u1, u2, 0.0, 0.0};
            std::array<bool, 4> used{true, true, false, false};
            SolverInput in;
            in.model = SolverModel::DiscRotor;
            in.reverseRotation = reverse;
            // Three planes are marked as corrected on purpose, to show that the disc model fills
            // just the first two rows.
            in.layout = layoutOf({true, true, true, false});
            in.layout.geometry = {0.0, lever, 0.0, 0.0};
            in.factors = f;
            in.measured = measure(f, u, used, reverse);
            SolverResult r = computeUnbalance(in);
            ASSERT_TRUE(r.valid);
            expectVector(r.rows.unbalance[0], p1, "disc", 0);
            expectVector(r.rows.unbalance[1], p2, "disc", 1);
            // A third plane is not part of the disc model.
            EXPECT_EQ(r.rows.unbalance[2].value, 0.0);
            EXPECT_EQ(r.rows.correction[2].value, 0.0);
        }
    }
}

TEST(ComputeUnbalanceTest, BuiltInModelGivesThePlaneUnbalancesBack) {
    // Two correction planes at g0 and g0 + g1 between supports at 0 and
    // g0 + g1 + g2; the built-in model sees the supports' share of the
    // unbalance with amplitude K0 n + K1 and lag K2 + K3 / n per line.
    struct Case {
        std::array<bool, 4> correction;
        std::array<double, 4> geometry;
        double speed;
    } cases[] = {
        {{true, true, false, false}, {150.0, 300.0, 100.0, 0.0}, 900.0},
        {{true, false, true, false}, {50.0, 500.0, 250.0, 0.0}, 2400.0},
        {{false, true, false, true}, {200.0, 200.0, 0.0, 0.0}, 600.0},
    };
    // Two sets of four factors, one per support. At speed 900 the first has the gain 2e-4 * 900 +
    // 0.05 = 0.23 and the lag 30 + 20000 / 900 = 52.2 degrees; the second has the gain 0.23 as
    // well and the lag 190. The gains stay positive at the speeds used, so a reading is never a
    // negative amplitude.
    const std::array<double, 8> k{2e-4, 0.05, 30.0, 20000.0, 3e-4, -0.04, 200.0, -9000.0};
    for (const Case& c : cases) {
        std::array<Complex, 4> want = chooseUnbalances(static_cast<unsigned>(c.speed));
        int first = -1, last = -1;
        // The first marked plane goes to first and a later one to last, because the conditional
        // expression is itself the variable assigned to. The mask of planes 1 and 3 gives first =
        // 1 and last = 3.
        for (int i = 0; i < 4; ++i)
            if (c.correction[i]) (first < 0 ? first : last) = i;
        const auto& g = c.geometry;
        // In the last case g2 is 0, so the second plane lies exactly at the far support: z2 = zii
        // = 400.
        double z1 = g[0], z2 = g[0] + g[1], zii = z2 + g[2];
        Complex p1 = want[first], p2 = want[last];
        // Moments about the support at 0 give the far load, the sum gives the near one. With z1 =
        // 150 and zii = 550, an unbalance of 550 in the first plane alone loads the far support
        // with 150 and the near one with 400.
        Complex v1 = (z1 * p1 + z2 * p2) / zii;
        Complex v0 = p1 + p2 - v1;
        SolverInput in;
        in.model = SolverModel::BuiltIn;
        in.layout = layoutOf(c.correction);
        in.layout.geometry = c.geometry;
        in.builtInFactors = k;
        in.lastCorrectionIndex = last;
        in.speed = c.speed;
        auto reading = [&](Complex v, int set) {
            double a = std::abs(v) * (k[set] * c.speed + k[set + 1]);
            return PolarValue{a, wrapDegrees(angleDegrees(v) + k[set + 2] + k[set + 3] / c.speed)};
        };
        // The readings are stored under the indices of the corrected planes, not under 0 and 1, so
        // a mask with gaps tests the lookup as well.
        in.measured[first] = reading(v0, 0);
        in.measured[last] = reading(v1, 4);
        SolverResult r = computeUnbalance(in);
        ASSERT_TRUE(r.valid);
        expectVector(r.rows.unbalance[first], p1, "built-in", first);
        expectVector(r.rows.unbalance[last], p2, "built-in", last);
        EXPECT_NEAR(r.rows.correction[last].value, std::abs(p2) / in.layout.radius[last], 1e-9);
    }
}

// Plane vectors before and after a transfer have the same sum and the same
// moment about a fixed point.
void expectSameSumAndMoment(Complex a, Complex b, double xa, double xb, Complex a2, Complex b2,
                            double xa2, double xb2, const char* name) {
    // A rigid rotor responds to two plane vectors only through their sum and their moment, so
    // these two equations define an equivalent pair. The moment gets the looser limit because
    // positions of several hundred multiply the rounding error.
    EXPECT_NEAR(std::abs((a + b) - (a2 + b2)), 0.0, 1e-9) << name;
    EXPECT_NEAR(std::abs((xa * a + xb * b) - (xa2 * a2 + xb2 * b2)), 0.0, 1e-6) << name;
}

TEST(PlaneTransferTest, ChangedDistancesKeepSumAndMoment) {
    // The a values are the distances between the two planes, the b values those from the second
    // plane to the fixed point; one, the other or both change.
    struct Case {
        double aOld, aNew, bOld, bNew;
    } cases[] = {
        {300, 300, 100, 150},
        {300, 250, 100, 100},
        {300, 420, 80, 20},
        {150, 600, 0, 75},
    };
    Complex v0 = std::polar(700.0, 0.3), v1 = std::polar(250.0, 2.5);
    for (const Case& c : cases) {
        TransferCoefficients k = calcPlanesK(c.aOld, c.aNew, c.bOld, c.bNew);
        ASSERT_TRUE(k.ok);
        // The coefficients k2 and k3 enter with a minus. In the first case the planes move from
        // -400 and -100 to -450 and -150: a unit in v0 must then split into 5/6 and 1/6, a unit in
        // v1 into -1/6 and 7/6.
        Complex p0 = k.k1 * v0 - k.k2 * v1;
        Complex p1 = -k.k3 * v0 + k.k4 * v1;
        // Plane 2 lies b before a fixed point, plane 1 lies a before plane 2.
        expectSameSumAndMoment(v0, v1, -(c.bOld + c.aOld), -c.bOld, p0, p1, -(c.bNew + c.aNew),
                               -c.bNew, "distances");
    }
    // A new plane distance of 0 counts as not given: the vectors pass unchanged although b
    // differs, 100 against 150.
    TransferCoefficients same = calcPlanesK(300, 0, 100, 150);
    EXPECT_EQ(same.k1, 1.0);
    EXPECT_EQ(same.k2, 0.0);
    EXPECT_EQ(same.k3, 0.0);
    EXPECT_EQ(same.k4, 1.0);
}

TEST(PlaneTransferTest, ModelTransfersKeepSumAndMoment) {
    struct Case {
        const char* name;
        bool testScheme;
        int testRuns;
        double h;
        std::array<double, 4> g;
        bool identity;
    } cases[] = {
        {"built-in", false, 0, 0, {100, 400, 150, 0}, false},
        {"built-in, short span", false, 0, 0, {10, 40, 5, 0}, false},
        {"test rotor, first runs", true, 3, 30, {100, 400, 150, 0}, false},
        {"test rotor, middle runs", true, 12, 30, {100, 400, 150, 0}, true},
        {"test rotor, late runs", true, 25, 30, {100, 400, 150, 0}, false},
    };
    Complex v0 = std::polar(700.0, 0.3), v1 = std::polar(250.0, 2.5);
    for (const Case& c : cases) {
        PlaneLayout l;
        l.testScheme = c.testScheme;
        l.geometry = c.g;
        TransferDistances d;
        d.h = c.h;
        d.testRuns = c.testRuns;
        TransferCoefficients k = calcPlanesKModel(l, d);
        ASSERT_TRUE(k.ok) << c.name;
        Complex p0 = k.k1 * v0 - k.k2 * v1;
        Complex p1 = -k.k3 * v0 + k.k4 * v1;
        if (c.identity) {
            // Exact equality is meant: the middle runs must give true identity coefficients, not
            // merely close ones.
            EXPECT_EQ(p0, v0);
            EXPECT_EQ(p1, v1);
            continue;
        }
        // In the first test runs the planes lie h further out on both sides: with h = 30 they are
        // at 70 and 530 instead of 100 and 500. The supports stay at 0 and 650.
        double shift = c.testScheme && c.testRuns < 7 ? c.h : 0.0;
        double z1 = c.g[0] - shift, z2 = c.g[0] + c.g[1] + shift, zii = c.g[0] + c.g[1] + c.g[2];
        // Supports at 0 and Zii carry V0 and V1.
        expectSameSumAndMoment(v0, v1, 0.0, zii, p0, p1, z1, z2, c.name);
    }
    PlaneLayout flat;
    flat.geometry = {100, 0, 100, 0};
    // Both planes lie at 100, so no pair of vectors there can match an arbitrary moment, and the
    // transfer reports that through ok.
    EXPECT_FALSE(calcPlanesKModel(flat, TransferDistances{}).ok);
}

TEST(PlaneTransferTest, RecalcPlanesRewritesTheFirstTwoCorrectionPlanes) {
    PlaneLayout l = layoutOf({false, true, true, true});
    l.adding = {false, false, true, false};
    TransferDistances d;
    // Planes 1 and 2 are the first two corrected ones, so [1] is the distance between them and [2]
    // the one after plane 2. The last element does not enter the positions expected below.
    d.primary = {0, 300, 100, 50};
    d.alternative = {0, 250, 130, 60};
    Complex u1 = std::polar(700.0, 0.3), u2 = std::polar(250.0, 2.5);
    ResultRows rows;
    rows.unbalance[1] = toPolarDegrees(u1);
    rows.unbalance[2] = toPolarDegrees(u2);
    rows.unbalance[3] = {5.0, 6.0};

    // Three correction planes: no transfer without model.
    ResultRows three = rows;
    EXPECT_TRUE(recalcPlanes(false, false, l, d, three));
    // The return value is still true: having nothing to transfer is not an error.
    EXPECT_EQ(three.unbalance[1].value, rows.unbalance[1].value);

    l.correction[3] = false;
    ResultRows moved = rows;
    ASSERT_TRUE(recalcPlanes(false, false, l, d, moved));
    Complex m1 = fromPolarDegrees(moved.unbalance[1]), m2 = fromPolarDegrees(moved.unbalance[2]);
    // The old positions are -(300 + 100) = -400 and -100, the new ones -(250 + 130) = -380 and
    // -130.
    expectSameSumAndMoment(u1, u2, -400, -100, m1, m2, -380, -130, "recalcPlanes");
    // The corrections are recomputed from the moved unbalances with each plane's radius and
    // direction; plane 2 adds material, so its angle is turned by 180.
    EXPECT_NEAR(moved.correction[1].value, moved.unbalance[1].value / 150.0, 1e-12);
    EXPECT_NEAR(moved.correction[2].angle, wrapDegrees(moved.unbalance[2].angle + 180.0), 1e-12);
    // Row 3 no longer belongs to a corrected plane and keeps what it held.
    EXPECT_EQ(moved.unbalance[3].value, 5.0);

    // One plane with the same distance in both sets: nothing changes.
    d.alternative[2] = d.primary[2];
    ResultRows same = rows;
    EXPECT_TRUE(recalcPlanes(false, false, l, d, same));
    EXPECT_EQ(same.unbalance[1].value, rows.unbalance[1].value);
    EXPECT_EQ(same.unbalance[2].angle, rows.unbalance[2].angle);
}

}  // namespace
}  // namespace workpiece
