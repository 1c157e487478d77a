// The planning kernels against geometry the tests compute on their own:
// integrals over the removed material, vector sums in Cartesian form.
#include "workpiece/Planning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace workpiece::planning;

constexpr double kPi = std::numbers::pi;

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

struct Xy {
    double x, y;
};
Xy xy(PlaneVector v) {
    return {v.value * std::cos(rad(v.angle)), v.value * std::sin(rad(v.angle))};
}

void expectVector(PlaneVector actual, double x, double y, double tolerance) {
    Xy a = xy(actual);
    EXPECT_NEAR(a.x, x, tolerance);
    EXPECT_NEAR(a.y, y, tolerance);
}

bool isFinite(MillingResult r) {
    return std::isfinite(r.value);
}

// Unbalance (g mm) of a flat of depth s and length L on radius R: the first
// moment of the cut-off segment about the axis, integrated over its height
// with Simpson's rule, times length and density (g/cm3 -> g/mm3).
double integratedFlat(double r, double s, double length, double density) {
    const int n = 20000;
    double a = r - s, step = s / n, sum = 0;
    for (int i = 0; i <= n; ++i) {
        double y = a + i * step;
        double f = y * 2.0 * std::sqrt(std::max(0.0, r * r - y * y));
        sum += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
    }
    return sum * step / 3.0 * length * density / 1000.0;
}

// Unbalance (g mm) of a ring sector of angle phi between radii l and h: the
// double integral of r cos(theta) over r dr dtheta.
double sectorIntegral(double h, double l, double length, double density, double phiDeg) {
    double phi = rad(phiDeg);
    return 2.0 * std::sin(phi / 2.0) * (h * h * h - l * l * l) / 3.0 * length * density / 1000.0;
}

// Volume (mm3) of a drilled hole of depth d: the point cone, then a cylinder.
double holeVolume(double diameter, double pointAngle, double d) {
    double r = diameter / 2.0;
    double tanA = std::tan(rad((180.0 - pointAngle) / 2.0));
    double cone = r * tanA;
    if (d <= cone) {
        double q = d / tanA;
        return kPi * q * q * d / 3.0;
    }
    return kPi * r * r * cone / 3.0 + kPi * r * r * (d - cone);
}

TEST(PlanningAngles, PolarAngleCoversTheWholeCircle) {
    struct Case {
        double x, y, degrees;
    } cases[] = {{1, 0, 0},     {0, 1, 90}, {-1, 0, 180},   {0, -1, 270},
                 {-1, -1, 225}, {0, 0, 0},  {-5, -0.0, 180}};
    for (const Case& c : cases)
        EXPECT_NEAR(polarAngle(c.x, c.y) * 180.0 / kPi, c.degrees, 1e-12) << c.x << "," << c.y;
}

TEST(PlanningAngles, WrapStaysBelowAFullTurn) {
    EXPECT_DOUBLE_EQ(wrapDegrees(-90), 270);
    EXPECT_DOUBLE_EQ(wrapDegrees(720), 0);
    EXPECT_DOUBLE_EQ(wrapDegrees(359.5), 359.5);
    EXPECT_LT(wrapDegrees(-1e-15), 360.0);
    EXPECT_DOUBLE_EQ(wrapDegrees(NAN), 0);
}

TEST(PlanningVectors, SumOfMarkedRuns) {
    std::vector<PlaneVector> none;
    PlaneVector zero = sumVectors(none);
    EXPECT_EQ(zero.value, 0);
    EXPECT_EQ(zero.angle, 0);

    std::vector<PlaneVector> runs = {{3, 0}, {4, 90}};
    PlaneVector s = sumVectors(runs);
    EXPECT_NEAR(s.value, 5, 1e-12);
    EXPECT_NEAR(s.angle, std::atan2(4, 3) * 180 / kPi, 1e-12);

    std::vector<PlaneVector> opposite = {{10, 30}, {10, 210}, {2, 180}};
    PlaneVector o = sumVectors(opposite);
    EXPECT_NEAR(o.value, 2, 1e-12);
    EXPECT_NEAR(o.angle, 180, 1e-9);
}

TEST(PlanningVectors, PlaneResultAndMandrel) {
    PlaneResult adding = planeResult({500, 300}, 100, true);
    EXPECT_TRUE(adding.valid);
    EXPECT_DOUBLE_EQ(adding.unbalance.value, 500);
    EXPECT_DOUBLE_EQ(adding.unbalance.angle, 300);
    EXPECT_DOUBLE_EQ(adding.correction.value, 5);
    EXPECT_DOUBLE_EQ(adding.correction.angle, 120);

    PlaneResult removing = planeResult({500, -30}, 50, false);
    EXPECT_DOUBLE_EQ(removing.unbalance.angle, 330);
    EXPECT_DOUBLE_EQ(removing.correction.angle, 330);
    EXPECT_DOUBLE_EQ(removing.correction.value, 10);

    PlaneResult noRadius = planeResult({500, 10}, 0, true);
    EXPECT_FALSE(noRadius.valid);
    EXPECT_EQ(noRadius.correction.value, 0);

    // The mandrel's angle is stored in radians.
    PlaneVector left = compensateMandrel({100, 90}, 100, kPi / 2);
    EXPECT_NEAR(left.value, 0, 1e-9);
    PlaneVector shifted = compensateMandrel({100, 0}, 100, kPi / 2);
    expectVector(shifted, 100, -100, 1e-9);
    // An angle from a damaged file far beyond any turn still names a direction.
    PlaneVector damaged = compensateMandrel({100, 0}, 100, -1e308);
    EXPECT_TRUE(std::isfinite(damaged.value) && std::isfinite(damaged.angle));
    EXPECT_LE(damaged.value, 200 + 1e-9);
}

// The static part in the V-plane, spread to planes 0 and 2 by the lever rule,
// plus the couple gives back each plane's measured vector.
TEST(PlanningStaticCouple, StaticAndCoupleReconstructThePlanes) {
    struct Case {
        PlaneVector u0, u2;
        double a, b;
    } cases[] = {
        {{100, 30}, {80, 250}, 200, 300}, {{50, 0}, {50, 180}, 100, 100},  // a pure couple
        {{70, 45}, {70, 45}, 150, 50},                                     // in phase
        {{10, 90}, {0, 0}, 1, 1},  // couple straight down the y axis
        {{40, 180}, {25, 270}, 80, 120},
    };
    for (const Case& c : cases) {
        StaticCouple sc = splitStaticCouple(c.u0, c.u2, c.a, c.b);
        ASSERT_TRUE(sc.valid);
        Xy s = xy(sc.vPlane), w0 = xy(sc.plane0), w2 = xy(sc.plane2);
        Xy u0 = xy(c.u0), u2 = xy(c.u2);
        double l = c.a + c.b;
        EXPECT_NEAR(s.x, u0.x + u2.x, 1e-9);
        EXPECT_NEAR(s.y, u0.y + u2.y, 1e-9);
        EXPECT_NEAR(w0.x, -w2.x, 1e-9);
        EXPECT_NEAR(w0.y, -w2.y, 1e-9);
        EXPECT_NEAR(s.x * c.b / l + w0.x, u0.x, 1e-9) << c.u0.value << "@" << c.u0.angle;
        EXPECT_NEAR(s.y * c.b / l + w0.y, u0.y, 1e-9) << c.u0.value << "@" << c.u0.angle;
        EXPECT_NEAR(s.x * c.a / l + w2.x, u2.x, 1e-9);
        EXPECT_NEAR(s.y * c.a / l + w2.y, u2.y, 1e-9);
    }
    EXPECT_FALSE(splitStaticCouple({1, 0}, {1, 0}, 0, 0).valid);
    EXPECT_FALSE(splitStaticCouple({1, 0}, {1, 0}, 100, -100).valid);
}

TEST(PlanningCrankshaft, CoupleTiltsAndStaticOffset) {
    CrankshaftInput in;
    in.u1 = {1000, 0};
    in.u2 = {1000, 180};
    in.g1 = 200;
    in.m = 100;
    in.k = 10;
    in.n = 20;
    in.jx = 2;
    in.jy = 3;
    in.jz = 1;
    in.mass = 10;
    // Couple X = 2e5 g mm2 along x, no static part: the tilt about y gives
    // (K + M) Pb in plane 1 and -(g1 - M + N) Pb in plane 2, Pb = 2e-4.
    CrankshaftResult r = calcCrankshaft(in);
    ASSERT_TRUE(r.valid);
    expectVector(r.plane1, 110 * 2e-4, 0, 1e-12);
    expectVector(r.plane2, -120 * 2e-4, 0, 1e-12);

    // A purely static unbalance moves both planes by the centre-of-mass
    // offset; without a couple equal moments of inertia do not matter.
    CrankshaftInput stat = in;
    stat.u1 = {600, 90};
    stat.u2 = {600 * 100.0 / 100.0, 90};
    stat.g1 = 200;
    stat.m = 100;
    stat.jy = stat.jz;
    CrankshaftResult s = calcCrankshaft(stat);
    ASSERT_TRUE(s.valid);
    expectVector(s.plane1, 0, 1200.0 / 10 / 1000, 1e-12);
    expectVector(s.plane2, 0, 1200.0 / 10 / 1000, 1e-12);
}

TEST(PlanningCrankshaft, DegenerateInputIsInvalidNotInfinite) {
    CrankshaftInput in;
    in.u1 = {1000, 0};
    in.u2 = {1000, 180};
    in.g1 = 200;
    in.m = 100;
    in.jx = 2;
    in.jy = 3;
    in.jz = 1;
    in.mass = 10;
    CrankshaftInput equalY = in;
    equalY.jy = equalY.jz;
    CrankshaftInput equalX = in;
    equalX.jx = equalX.jz;
    CrankshaftInput massless = in;
    massless.mass = 0;
    CrankshaftInput nan = in;
    nan.k = NAN;
    for (const CrankshaftInput& c : {equalY, equalX, massless, nan}) {
        CrankshaftResult r = calcCrankshaft(c);
        EXPECT_FALSE(r.valid);
        EXPECT_TRUE(std::isfinite(r.plane1.value) && std::isfinite(r.plane2.value));
    }
}

TEST(PlanningCrankshaft, ParameterTexts) {
    EXPECT_EQ(crankParamText(0).prompt,
              L"Расстояние от плоскости коррекции 1 до центра масс коленвала, мм");
    EXPECT_EQ(crankParamText(0).label, L" M;;мм");
    EXPECT_EQ(crankParamText(1).prompt,
              L"Расстояние от плоскости коррекции 1 до ближайщего торца, мм");
    EXPECT_EQ(crankParamText(2).label, L" N;;мм");
    EXPECT_EQ(crankParamText(3).prompt,
              L"Постоянный острый угол между ГЦОИ и элементом конструкции, °:");
    EXPECT_EQ(crankParamText(3).label, L" δ;x;°");
    EXPECT_EQ(crankParamText(5).prompt,
              L"Введите главный центральный момент инерции изделия по оси Y, кгм²:");
    EXPECT_EQ(crankParamText(6).label, L" J;z;кгм²");
    for (int other : {-1, 7, 100}) {
        EXPECT_EQ(crankParamText(other).prompt, L"Параметр коленвала");
        EXPECT_EQ(crankParamText(other).label, L"N");
    }
}

// The displayed depth and width, put back into the geometry of the removed
// segment, remove the unbalance that was asked for.
TEST(PlanningMilling, FlatRemovesTheAskedUnbalance) {
    struct Case {
        double radius, width, maxDepth, density, unbalance;
        bool depthForm;
    } cases[] = {
        {100, 20, 10, 7.8, 1000, true},    // well within one pass
        {100, 20, 10, 7.8, 8000, true},    // close to the maximal depth
        {100, 20, 10, 7.8, 20000, false},  // wider than the cutter
        {40, 12, 5, 2.7, 50, true},
        {100, 20, 150, 7.8, 3000, true},  // maximal depth beyond the axis
        {100, 0, 10, 7.8, 500, false},    // no width: the flat gets one
    };
    for (const Case& c : cases) {
        MillingResult r = calcMillingFlat({c.radius, c.width, c.maxDepth, c.density, c.unbalance});
        EXPECT_FALSE(r.exceeded);
        EXPECT_EQ(r.value >= 0, c.depthForm) << c.unbalance;
        double depth = r.value >= 0 ? r.value : c.maxDepth;
        double width = r.value >= 0 ? c.width : -r.value;
        if (r.value >= 0) {
            EXPECT_GT(depth, 0);
            EXPECT_LE(depth, std::min(c.maxDepth, c.radius));
        }
        double removed = integratedFlat(c.radius, depth, width, c.density);
        // The iteration stops within 1e-9 kg m = 0.001 g mm.
        EXPECT_NEAR(removed, c.unbalance, 2e-3 + 1e-7 * c.unbalance)
            << c.radius << " " << c.width << " " << c.unbalance;
    }
}

TEST(PlanningMilling, FlatDepthGrowsLessThanTheUnbalance) {
    // The removed segment is not linear in its depth: twice the unbalance
    // takes less than twice the depth, so a linear answer would be wrong.
    MillingResult a = calcMillingFlat({100, 20, 20, 7.8, 1000});
    MillingResult b = calcMillingFlat({100, 20, 20, 7.8, 2000});
    ASSERT_FALSE(a.exceeded || b.exceeded);
    EXPECT_LT(b.value, 2 * a.value);
    EXPECT_GT(b.value, a.value);
}

TEST(PlanningMilling, ArcRemovesTheAskedUnbalance) {
    struct Case {
        double radius, width, depth, density, unbalance;
    } cases[] = {
        {100, 20, 5, 7.8, 1000},
        {100, 20, 5, 7.8, 14000},  // most of the 14833 g mm a half circle removes
        {60, 10, 3, 2.7, 100},
        {60, 10, 60, 2.7, 500},  // milled down to the axis
    };
    for (const Case& c : cases) {
        MillingResult r = calcMillingArc({c.radius, c.width, c.depth, c.density, c.unbalance});
        ASSERT_FALSE(r.exceeded) << c.unbalance;
        EXPECT_GT(r.value, 0);
        EXPECT_LE(r.value, 180);
        double removed = sectorIntegral(c.radius, c.radius - c.depth, c.width, c.density, r.value);
        EXPECT_NEAR(removed, c.unbalance, 2e-3 + 1e-7 * c.unbalance);
    }
}

TEST(PlanningMilling, ArcBeyondHalfACircleIsExceeded) {
    double most = sectorIntegral(100, 95, 20, 7.8, 180);
    MillingResult r = calcMillingArc({100, 20, 5, 7.8, most * 1.01});
    EXPECT_TRUE(r.exceeded);
    EXPECT_DOUBLE_EQ(r.value, 180);
    EXPECT_FALSE(calcMillingArc({100, 20, 5, 7.8, most * 0.999}).exceeded);
}

TEST(PlanningMilling, ZeroParametersGiveExceededNeverNaN) {
    struct Case {
        MillingInput in;
        bool flatExceeded, arcExceeded;
    } cases[] = {
        {{0, 20, 5, 7.8, 1000}, true, true},      // no radius
        {{100, 20, 5, 0, 1000}, true, true},      // no density
        {{100, 20, 0, 7.8, 1000}, true, true},    // no depth
        {{100, 0, 5, 7.8, 1000}, false, true},    // no width: flat widened, arc has no length
        {{100, 20, 250, 7.8, 1000}, true, true},  // deeper than the diameter / the axis
        {{100, 20, 5, 7.8, NAN}, true, true},
        {{100, 20, 5, 7.8, 0}, false, false},  // nothing to remove
    };
    for (const Case& c : cases) {
        MillingResult flat = calcMillingFlat(c.in);
        MillingResult arc = calcMillingArc(c.in);
        EXPECT_EQ(flat.exceeded, c.flatExceeded) << c.in.radius << " " << c.in.width;
        EXPECT_EQ(arc.exceeded, c.arcExceeded) << c.in.radius << " " << c.in.width;
        EXPECT_TRUE(isFinite(flat) && isFinite(arc));
    }
}

TEST(PlanningArcMass, MassOnTheArcBalancesTheUnbalance) {
    struct Case {
        double unbalance, radius, q;
    } cases[] = {{1000, 100, 0.5}, {9999, 100, 0.5}, {10, 50, 0.02}};
    for (const Case& c : cases) {
        ArcResult r = calcArcCorrection(c.unbalance, c.radius, c.q);
        ASSERT_FALSE(r.exceeded);
        // An arc of mass m spans m / (q R) radians; its unbalance is
        // 2 q R^2 sin(half that angle).
        double half = r.mass / (c.q * c.radius) / 2.0;
        EXPECT_NEAR(2 * c.q * c.radius * c.radius * std::sin(half), c.unbalance, 1e-9);
        EXPECT_LE(half, kPi / 2 + 1e-12);
    }
    EXPECT_TRUE(calcArcCorrection(10001, 100, 0.5).exceeded);
    EXPECT_TRUE(calcArcCorrection(100, 0, 0.5).exceeded);
    EXPECT_TRUE(calcArcCorrection(100, 100, 0).exceeded);
    // A radius whose square is lost to underflow gives 0 / 0: out of reach.
    EXPECT_TRUE(calcArcCorrection(0, 1e-200, 1).exceeded);
    ArcResult huge = calcArcCorrection(0, 1e300, 1e300);
    EXPECT_TRUE(huge.exceeded);
    EXPECT_EQ(huge.mass, 0);
}

TEST(PlanningDrill, DepthRemovesTheMass) {
    struct Case {
        double mass, diameter, pointAngle, density;
    } cases[] = {{5, 10, 120, 7.8}, {0.5, 8, 118, 2.7}, {20, 12, 180, 7.8}, {3, 6, 90, 7.8}};
    for (const Case& c : cases) {
        DrillDepth d = calcDrillDepth(c.mass, c.diameter, c.pointAngle, c.density);
        ASSERT_TRUE(d.valid);
        EXPECT_NEAR(holeVolume(c.diameter, c.pointAngle, d.depth) * c.density / 1000, c.mass, 1e-9);
    }
}

TEST(PlanningDrill, WithinThePointTheDepthIsWholeTenths) {
    // D = 10 mm, 120 degrees: the cone is 2.887 mm high and removes
    // 75.6 mm3 = 0.59 g of steel.
    for (double mass : {0.02, 0.1, 0.3, 0.5}) {
        DrillDepth d = calcDrillDepth(mass, 10, 120, 7.8);
        ASSERT_TRUE(d.valid);
        double tenths = d.depth * 10;
        EXPECT_NEAR(tenths, std::round(tenths), 1e-9) << mass;
        double volume = mass * 1000 / 7.8;
        EXPECT_LE(holeVolume(10, 120, d.depth), volume * (1 + 1e-12));
        EXPECT_GT(holeVolume(10, 120, d.depth + 0.1), volume);
    }
    EXPECT_EQ(calcDrillDepth(0.00001, 10, 120, 7.8).depth, 0);
}

TEST(PlanningDrill, UnusableDrillIsInvalid) {
    EXPECT_FALSE(calcDrillDepth(5, 0, 120, 7.8).valid);
    EXPECT_FALSE(calcDrillDepth(5, 10, 120, 0).valid);
    EXPECT_FALSE(calcDrillDepth(5, 10, 0, 7.8).valid);
    EXPECT_FALSE(calcDrillDepth(5, 10, 190, 7.8).valid);
    DrillDepth none = calcDrillDepth(0, 10, 120, 7.8);
    EXPECT_TRUE(none.valid);
    EXPECT_EQ(none.depth, 0);
}

TEST(PlanningMassStep, RoundsToTheNearerStepTiesDown) {
    struct Case {
        double value, step, expected;
    } cases[] = {
        {7.49, 5, 5},     {7.5, 5, 5},      {7.51, 5, 10},    {10, 5, 10},
        {0.25, 0.1, 0.2}, {0.26, 0.1, 0.3}, {0.3, 0.1, 0.3},  {2.5, 1, 2},
        {3.5, 1, 3},      {12.3, 0, 12.3},  {12.3, -1, 12.3}, {0, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(roundToMassStep(c.value, c.step), c.expected, 1e-12)
            << c.value << " step " << c.step;
}

TEST(PlanningTrialMass, CutDownToTheMassStep) {
    struct Case {
        double tolerance, radius, step, expected;
    } cases[] = {
        {146, 100, 2, 6},    // 7.3 g
        {24, 100, 2, 2},     // 1.2 g: at least one step
        {120, 100, 0.1, 6},  // 6.0 g stays 6.0 on a 0.1 g step
        {6, 100, 0.1, 0.3},  // 0.3 g
        {146, 100, 0, 7.3},  // no step
    };
    for (const Case& c : cases) {
        TrialMass t = proposeTrialMass({0, false, c.tolerance, c.radius, c.step, 30});
        ASSERT_TRUE(t.valid);
        EXPECT_NEAR(t.mass, c.expected, 1e-12) << c.tolerance << " step " << c.step;
        EXPECT_DOUBLE_EQ(t.angle, 210);
    }
    TrialMass converted = proposeTrialMass({730, true, 0, 100, 0, 270});
    EXPECT_NEAR(converted.mass, 7.3, 1e-12);
    EXPECT_DOUBLE_EQ(converted.angle, 90);
    EXPECT_DOUBLE_EQ(proposeTrialMass({0, false, 10, 100, 0, 180}).angle, 0);
    TrialMass noRadius = proposeTrialMass({0, false, 10, 0, 1, 0});
    EXPECT_FALSE(noRadius.valid);
    EXPECT_EQ(noRadius.mass, 0);
}

TEST(PlanningTestMass, MachineTestPositions) {
    TestMassInput base;
    base.stationaryMass = 4;
    base.travellingMass = 20;
    base.tolerance1 = 100;
    base.testRadius = 50;
    base.unbalance = {200, 40};
    struct Case {
        int index, run, ofRun, all, runs;
        PlaneVector first, second;
        int steps;
    } cases[] = {
        {0, 19, 0, 0, 19, {4, 0}, {20, 30}, 1},
        {0, 20, 0, 0, 20, {4, 0}, {20, 60}, 2},
        {2, 25, 0, 0, 25, {4, 90}, {20, 240}, 2},
        {0, 31, 0, 0, 31, {4, 30}, {20, 150}, 1},
        {2, 31, 0, 0, 31, {4, 150}, {20, 30}, 1},
        {0, 32, 0, 0, 32, {4, 30}, {20, 330}, 2},
        {2, 32, 0, 0, 32, {4, 150}, {20, 210}, 2},
        {0, 31, 30, 0, 31, {0, 0}, {4, 220}, 1},  // counted as run 30: default
        {2, 5, 0, 1, 5, {0, 0}, {(750 - 200) / 50.0, 100}, 1},
        {0, 1, 0, 0, 3, {0, 0}, {(750 - 200) / 50.0, 10}, 1},
        {0, 1, 0, 0, 1, {0, 0}, {4, 220}, 1},
    };
    for (const Case& c : cases) {
        TestMassInput in = base;
        in.index = c.index;
        in.run = c.run;
        in.testRunsOfRun = c.ofRun;
        in.testRunsAll = c.all;
        in.runCount = c.runs;
        TestMassPlan p = planTestMass(in);
        ASSERT_TRUE(p.valid) << c.run;
        EXPECT_DOUBLE_EQ(p.first.value, c.first.value) << c.run;
        EXPECT_DOUBLE_EQ(p.first.angle, c.first.angle) << c.run;
        EXPECT_DOUBLE_EQ(p.second.value, c.second.value) << c.run;
        EXPECT_DOUBLE_EQ(p.second.angle, c.second.angle) << c.run;
        EXPECT_EQ(p.steps, c.steps) << c.run;
    }
    TestMassInput noRadius = base;
    noRadius.testRadius = 0;
    noRadius.run = 2;
    EXPECT_FALSE(planTestMass(noRadius).valid);
}

TEST(PlanningSolver, BoundedAndReportsNonConvergence) {
    Root cube = solveBracketed([](double x) { return x * x * x - 2; }, 0, 2, 1e-12, 100);
    EXPECT_TRUE(cube.converged);
    EXPECT_NEAR(cube.x, std::cbrt(2.0), 1e-12);

    // A jump through zero has no root: the bracket closes on it and the
    // solver says so instead of claiming a result.
    Root jump = solveBracketed([](double x) { return x < 0.5 ? -1.0 : 1.0; }, 0, 1, 1e-9, 500);
    EXPECT_FALSE(jump.converged);
    EXPECT_LE(jump.steps, 500);
    EXPECT_NEAR(jump.x, 0.5, 1e-9);

    Root flat = solveBracketed([](double) { return 1.0; }, 0, 1, 1e-9, 500);
    EXPECT_FALSE(flat.converged);

    int calls = 0;
    Root few = solveBracketed(
        [&](double x) {
            ++calls;
            return std::atan(x - 0.3) * 1e-3;
        },
        0, 1e6, 0.0, 20);
    EXPECT_FALSE(few.converged);
    EXPECT_LE(calls, 20);
}

}  // namespace
