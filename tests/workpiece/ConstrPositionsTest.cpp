// Constructive positions and the splitters, against a small store of plane
// parameters. What a split places is checked by adding the placed vectors up
// here and by the tests' own hole geometry.
#include "workpiece/ConstrPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

// The plane parameters a workpiece store would hold, with the operation names
// the positions read.
struct FakeStore {
    double params[5][14] = {};
    bool testScheme = false;
    bool constr[4] = {};
    bool drilling[4] = {};
    bool radial[4] = {};
    double trial[4] = {};
    bool exceeded[4] = {};

    bool isTestScheme() const { return testScheme; }
    double getParam(int row, int column) const {
        return row >= 0 && row < 5 && column >= 0 && column < 14 ? params[row][column] : 0.0;
    }
    bool isConstrAngles(int plane) const { return plane >= 1 && plane <= 4 && constr[plane - 1]; }
    bool isDrilling(int plane) const { return plane >= 1 && plane <= 4 && drilling[plane - 1]; }
    bool isRadialDrilling(int plane) const { return plane >= 1 && plane <= 4 && radial[plane - 1]; }
    double getDrillAngle(int plane) const {
        double a = getParam(plane, 12);
        return a == 0.0 ? 120.0 : a;
    }
    double getTrialAngle(int index) const { return index >= 0 && index < 4 ? trial[index] : 0.0; }
    void setExceeded(int index, bool flag) {
        if (index >= 0 && index < 4) exceeded[index] = flag;
    }

    // A plane at constructive angles: radius, tolerance, N positions, the
    // minimal mass and the maximal mass per position (0: none).
    void constrPlane(int plane, double radius, double tolerance, int n, double minMass,
                     double maxMass) {
        constr[plane - 1] = true;
        params[plane][4] = tolerance;
        params[plane][5] = radius;
        params[plane][8] = minMass;
        params[plane][9] = maxMass;
        params[plane][10] = n;
    }
    void drillPlane(int plane, double radius, double tolerance, double diameter, double wall,
                    double maxDepth, double density, double pointAngle, bool isRadial,
                    int extraHoles) {
        drilling[plane - 1] = true;
        radial[plane - 1] = isRadial;
        params[plane][4] = tolerance;
        params[plane][5] = radius;
        params[plane][8] = diameter;
        params[plane][9] = wall;
        params[plane][10] = maxDepth;
        params[plane][11] = density;
        params[plane][12] = pointAngle;
        params[plane][13] = extraHoles;
    }
};

struct ConstrPositionsTest : ::testing::Test {
    FakeStore store;
    StoreConstrSource<FakeStore> source{store};
    ConstrPositions positions{&source};
};

struct Xy {
    double x = 0, y = 0;
};

// Vector sum of what the plane's positions hold, each amount turned into an
// unbalance by `unit` and placed at the position's angle.
template <class Unit>
Xy placedSum(const ConstrPositions& p, int index, Unit unit) {
    Xy s;
    for (int k = 0; k < p.count(index); ++k) {
        ConstrEntry e = p.entry(index, k);
        double u = unit(e.amount);
        s.x += u * std::cos(rad(e.angle));
        s.y += u * std::sin(rad(e.angle));
    }
    return s;
}

double distance(Xy a, double value, double angleDeg) {
    return std::hypot(a.x - value * std::cos(rad(angleDeg)), a.y - value * std::sin(rad(angleDeg)));
}

// Unbalance of one drilled hole, computed here from its solid: the point
// cone of half-angle (point angle / 2), then a cylinder; radially the lever is
// the centroid of the removed material measured from the axis.
double holeMoment(double diameter, double pointAngle, double depth, double radius, bool radialHole,
                  double densityGcm3) {
    if (depth <= 0) return 0;
    double r = diameter / 2;
    double coneHeight = r / std::tan(rad(pointAngle / 2));
    double k = std::min(depth, coneHeight);
    double q = r * k / coneHeight;
    double cone = kPi * q * q * k / 3;
    double cylinderLength = depth - k;
    double cylinder = kPi * r * r * cylinderLength;
    double lever = radius;
    if (radialHole) {
        // Measured from the surface inwards: the cylinder's centroid lies
        // L / 2 deep, the cone's a quarter of its height above its base.
        double bottomCone = cylinderLength + k / 4;
        double depthOfCentroid =
            (cylinder * cylinderLength / 2 + cone * bottomCone) / (cylinder + cone);
        lever = radius - depthOfCentroid;
    }
    return (cone + cylinder) * lever * densityGcm3 / 1000;
}

TEST_F(ConstrPositionsTest, ConstructivePositionsFollowTheTrialAngle) {
    store.constrPlane(1, 100, 50, 6, 0.1, 0);
    store.trial[0] = 75;
    EXPECT_EQ(positions.build(), 0xF);
    ASSERT_EQ(positions.count(0), 6);
    const double expected[] = {15, 75, 135, 195, 255, 315};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(positions.entry(0, k).angle, expected[k], 1e-12);
    EXPECT_EQ(positions.current(0), -1);
    EXPECT_EQ(positions.placed(0), -1);
    EXPECT_EQ(positions.count(1), 0);
    EXPECT_EQ(positions.count(4), 0);
    EXPECT_EQ(positions.entry(0, 6).angle, 0);
}

TEST_F(ConstrPositionsTest, DrilledPlaneHolesAndStep) {
    store.constrPlane(1, 100, 50, 4, 0.1, 0);
    store.drillPlane(2, 100, 50, 10, 3, 20, 7.8, 120, false, 0);
    positions.build();
    EXPECT_EQ(positions.count(1), 48);
    EXPECT_EQ(positions.first(1), 4);
    EXPECT_NEAR(positions.entry(1, 1).angle - positions.entry(1, 0).angle, 7.5, 1e-12);
    EXPECT_NEAR(positions.drillStep(2), 7.448, 5e-4);
    EXPECT_EQ(positions.drillStep(1), 0);

    EXPECT_EQ(positions.refusedMask(), 0);
    EXPECT_EQ(positions.checkPlane(2), nullptr);

    // A damaged or mistyped pitch or count refuses the plane, never divides
    // by it or sizes a table from it.
    struct Case {
        double diameter, wall, radius;
        int plane;  // the plane whose values are damaged
        double positions;
    } refused[] = {
        {10, -10, 100, 2, 4},       // no pitch
        {10, -12, 100, 2, 4},       // a negative pitch
        {10, -9.999, 100, 2, 4},    // a tiny pitch: far too many holes
        {10, NAN, 100, 2, 4},       // not a number
        {10, 3, 100, 1, 1e9},       // far too many constructive positions
        {10, 3, 100, 1, INFINITY},  // an endless count
    };
    for (const Case& c : refused) {
        store.params[2][8] = c.diameter;
        store.params[2][9] = c.wall;
        store.params[2][5] = c.radius;
        store.params[1][10] = c.positions;
        positions.build();
        const int index = c.plane - 1;
        EXPECT_EQ(positions.count(index), 0) << c.wall << " " << c.positions;
        EXPECT_EQ(positions.refusedMask(), 1 << index);
        ASSERT_NE(positions.refusal(index), nullptr);
        EXPECT_STRNE(positions.checkPlane(c.plane), "");
        EXPECT_EQ(positions.count(1 - index), c.plane == 2 ? 4 : 48) << "the other plane stays";
    }
    // No radius: no holes, but nothing wrong with the pitch.
    store.params[1][10] = 4;
    store.params[2][9] = 3;
    store.params[2][5] = 0;
    positions.build();
    EXPECT_EQ(positions.count(1), 0);
    EXPECT_EQ(positions.refusedMask(), 0);
}

TEST_F(ConstrPositionsTest, TestSchemeGivesTwoPositionsToTheTestPlanes) {
    store.testScheme = true;
    positions.build();
    EXPECT_EQ(positions.count(0), 2);
    EXPECT_EQ(positions.count(1), 0);
    EXPECT_EQ(positions.count(2), 2);
    EXPECT_EQ(positions.count(3), 2);
    EXPECT_EQ(positions.first(2), 2);

    // Test sequence: first the second position while the first holds nothing.
    positions.setTestPair(0, 0, 0, 4, 220);
    EXPECT_EQ(positions.current(0), 1);
    ConstrEntry taken;
    ASSERT_TRUE(positions.takeNext(0, 0, true, &taken));
    EXPECT_EQ(taken.amount, 4);
    EXPECT_EQ(taken.angle, 220);
    EXPECT_EQ(positions.current(0), -1);

    positions.setTestPair(2, 3, 90, 20, 240);
    EXPECT_EQ(positions.current(2), 0);
    ASSERT_TRUE(positions.takeNext(2, 0, true, &taken));
    EXPECT_EQ(taken.angle, 90);
    EXPECT_EQ(positions.current(2), 1);
    ASSERT_TRUE(positions.takeNext(2, 0, true, &taken));
    EXPECT_EQ(taken.angle, 240);
    EXPECT_FALSE(positions.takeNext(2, 0, true, &taken));
}

TEST_F(ConstrPositionsTest, SharedPlanesAndLayOut) {
    store.constrPlane(1, 100, 50, 4, 0.1, 0);
    store.constrPlane(3, 100, 50, 6, 0.1, 0);
    positions.build();
    EXPECT_EQ(positions.sharedPlanes(0), 0b0101);
    EXPECT_EQ(positions.sharedPlanes(2), 0b0100);
    EXPECT_EQ(positions.sharedPlanes(1), 0);
    EXPECT_EQ(positions.sharedPlanes(4), 0);

    EXPECT_EQ(positions.layOutFromAngle(0, 100), 0b0101);
    const double first[] = {10, 100, 190, 280};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(positions.entry(0, k).angle, first[k], 1e-12);
    EXPECT_NEAR(positions.entry(2, 0).angle, 40, 1e-12);
    EXPECT_NEAR(positions.entry(2, 5).angle, 340, 1e-12);
    EXPECT_EQ(positions.layOutFromAngle(2, 10), 0b0100);
    EXPECT_NEAR(positions.entry(2, 0).angle, 10, 1e-12);
    EXPECT_NEAR(positions.entry(0, 0).angle, 10, 1e-12);
    EXPECT_EQ(positions.layOutFromAngle(1, 10), 0);
}

TEST_F(ConstrPositionsTest, CentringKeepsTheHoleGridOfTheTrialAngle) {
    store.drillPlane(1, 100, 50, 10, 3, 20, 7.8, 120, false, 0);
    positions.build();
    double h = positions.drillStep(1);
    int n = positions.count(0);

    // The hole nearest to the angle lies within half a hole step of it, on the
    // grid through the trial angle (counted from the trial angle + 360 when
    // the angle lies above it), with its neighbours one step to either side.
    auto expectCentred = [&](double trial, double angle) {
        store.trial[0] = trial;
        positions.centreOnAngle(0, angle);
        int best = 0;
        auto gap = [&](int k) {
            return std::abs(std::remainder(positions.entry(0, k).angle - angle, 360.0));
        };
        for (int k = 1; k < n; ++k)
            if (gap(k) < gap(best)) best = k;
        double centre = positions.entry(0, best).angle;
        EXPECT_LE(gap(best), h / 2 + 1e-9) << trial << " " << angle;
        if (trial > 0) {
            double anchor = trial + (angle > trial ? 360.0 : 0.0);
            double steps = (anchor - centre) / h;
            if (centre > anchor) steps = (anchor + 360 - centre) / h;
            EXPECT_NEAR(steps, std::round(steps), 1e-9) << trial << " " << angle;
        } else {
            EXPECT_NEAR(centre, angle, 1e-9);
        }
        double next = positions.entry(0, (best + 1) % n).angle;
        double before = positions.entry(0, (best + n - 1) % n).angle;
        EXPECT_NEAR(std::remainder(next - centre, 360.0), h, 1e-9);
        EXPECT_NEAR(std::remainder(centre - before, 360.0), h, 1e-9);
    };
    expectCentred(0, 100);
    expectCentred(30, 100);
    expectCentred(300, 10);
    expectCentred(200, 359);
    expectCentred(0, 2);
}

TEST_F(ConstrPositionsTest, NextPositionWalksThePlannedPositions) {
    store.constrPlane(1, 100, 50, 6, 1, 0);
    store.trial[0] = 0;
    positions.build();  // 0, 60, ..., 300
    // An unbalance at 240 is corrected by a mass at 60 alone.
    ASSERT_TRUE(positions.split(0, false, 1000, 240));
    EXPECT_NEAR(positions.entry(0, 1).amount, 10, 1e-9);
    // Only position 1 (60) holds something; the search starts after 240.
    EXPECT_EQ(positions.current(0), 1);
    EXPECT_EQ(positions.nextPosition(240, 0, false), -1);
    EXPECT_EQ(positions.previous(0), 1);
}

TEST_F(ConstrPositionsTest, EmptyPositionsAreNotVisitedWithoutAMinimalMass) {
    store.constrPlane(1, 100, 50, 6, 0, 0);
    positions.build();
    ASSERT_TRUE(positions.split(0, false, 1000, 240));
    ConstrEntry taken;
    ASSERT_TRUE(positions.takeNext(0, 240, false, &taken));
    EXPECT_NEAR(taken.amount, 10, 1e-9);
    EXPECT_EQ(positions.current(0), -1);
}

TEST_F(ConstrPositionsTest, DrilledPlaneSearchStartsOppositeTheAngle) {
    store.drillPlane(1, 100, 10, 10, 3, 20, 7.8, 120, false, 0);
    positions.build();
    // Centred on 93 degrees, hole 12 lies there; a drilled plane removes
    // material at the unbalance angle itself, so one hole takes it all.
    positions.centreOnAngle(0, 93);
    ASSERT_NEAR(positions.entry(0, 12).angle, 93, 1e-9);
    ASSERT_TRUE(positions.split(0, false, 1000, 93));
    int filled = 0;
    for (int k = 0; k < positions.count(0); ++k)
        filled += positions.entry(0, k).amount > 0;
    EXPECT_EQ(filled, 1);
    EXPECT_NEAR(holeMoment(10, 120, positions.entry(0, 12).amount, 100, false, 7.8), 1000, 1);
    // The search for the first hole starts after 93 + 180 = 273 degrees and
    // goes round to hole 12.
    EXPECT_EQ(positions.current(0), 12);
}

// A split reproduces the asked correction within the tolerance and never
// puts more than the maximum on a position.
TEST_F(ConstrPositionsTest, MassSplitReproducesTheCorrection) {
    struct Case {
        int n;
        double trial, unbalance, angle, maxMass, tolerance;
    } cases[] = {
        {6, 75, 1000, 40, 0, 5},   // between two positions
        {6, 75, 1000, 195, 0, 5},  // exactly on a position (15 + 180)
        {3, 0, 2500, 10, 0, 10},
        {8, 10, 2200, 300, 12, 20},  // a limited position spills to neighbours
        {8, 10, 3000, 300, 12, 20},  // more than three limited positions hold
        {12, 0, 800, 359, 2, 10},
        {5, 33, 100000, 77, 400, 50},
    };
    for (const Case& c : cases) {
        FakeStore s;
        s.constrPlane(1, 100, c.tolerance, c.n, 0.1, c.maxMass);
        s.trial[0] = c.trial;
        StoreConstrSource<FakeStore> src(s);
        ConstrPositions p(&src);
        p.build();
        // The library never writes to standard output; its steps go to the
        // workpiece's log.
        ::testing::internal::CaptureStdout();
        bool ok = p.split(0, false, c.unbalance, c.angle);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(s.exceeded[0], !ok);
        Xy sum = placedSum(p, 0, [](double amount) { return amount * 100; });
        double residual = distance(sum, c.unbalance, c.angle + 180);
        if (ok) {
            EXPECT_LE(residual, c.tolerance) << c.n << " " << c.angle;
        } else {
            EXPECT_GT(residual, c.tolerance) << c.n << " " << c.angle;
        }
        for (int k = 0; k < p.count(0); ++k) {
            EXPECT_GE(p.entry(0, k).amount, 0);
            if (c.maxMass > 0) {
                EXPECT_LE(p.entry(0, k).amount, c.maxMass + 1e-12);
            }
        }
    }
}

TEST_F(ConstrPositionsTest, ExactPositionTakesTheWholeCorrection) {
    store.constrPlane(1, 100, 5, 6, 0.1, 0);
    store.trial[0] = 75;
    positions.build();
    ASSERT_TRUE(positions.split(0, false, 800, 195));  // placed at 15
    EXPECT_NEAR(positions.entry(0, 0).amount, 8, 1e-9);
    for (int k = 1; k < 6; ++k)
        EXPECT_NEAR(positions.entry(0, k).amount, 0, 1e-9);

    // A maximum of 5 g against 8 g: 5 g there, the rest on both neighbours.
    store.params[1][9] = 5;
    positions.build();
    ASSERT_TRUE(positions.split(0, false, 800, 195));
    EXPECT_NEAR(positions.entry(0, 0).amount, 5, 1e-12);
    EXPECT_GT(positions.entry(0, 1).amount, 0.5);
    EXPECT_GT(positions.entry(0, 5).amount, 0.5);
    Xy sum = placedSum(positions, 0, [](double amount) { return amount * 100; });
    EXPECT_LE(distance(sum, 800, 15), 5);
}

TEST_F(ConstrPositionsTest, WithinToleranceNothingIsSplitUnlessForced) {
    store.constrPlane(1, 100, 500, 6, 0.1, 0);
    positions.build();
    EXPECT_FALSE(positions.split(0, false, 400, 10));
    EXPECT_EQ(positions.current(0), -1);
    EXPECT_TRUE(positions.split(0, true, 400, 10));
    EXPECT_GE(positions.current(0), 0);
    EXPECT_FALSE(positions.split(1, true, 400, 10));  // no positions
    EXPECT_FALSE(positions.split(5, true, 400, 10));
}

TEST_F(ConstrPositionsTest, SplitWithoutRadiusIsExceededNotNaN) {
    store.constrPlane(1, 0, 5, 6, 0.1, 0);
    positions.build();
    EXPECT_FALSE(positions.split(0, false, 800, 195));
    EXPECT_TRUE(store.exceeded[0]);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(positions.entry(0, k).amount, 0);
}

TEST(ConstrSplitterTest, FirstPlacementThatWorsensLeavesNothing) {
    // No position lies within half a step of the placement angle (180): the
    // split starts at position 0, opposite it, and undoes that step.
    for (double tolerance : {50.0, 5000.0}) {
        ConstrSplitter s({0, 120, 240}, 0.1, tolerance, 0, 100);
        bool exceeded = s.distribute(1000, 0);
        EXPECT_EQ(exceeded, 1000 > tolerance);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s.amount(k), 0);
    }
}

TEST(ConstrSplitterTest, HoleDepthGivesBackTheUnbalance) {
    struct Case {
        double radius, diameter, pointAngle, density;
        bool radial;
        double target;
    } cases[] = {
        {100, 10, 120, 7.8, false, 2000},  // deep: cone and cylinder
        {100, 10, 120, 7.8, false, 40},    // within the point
        {100, 10, 120, 7.8, true, 1500},  {80, 8, 118, 2.7, true, 300},
        {150, 12, 90, 7.8, true, 20},
    };
    for (const Case& c : cases) {
        ConstrDrillSplitter s({0}, 0.1, 1, 40, c.radius, c.diameter, c.pointAngle, c.density,
                              c.radial, 1);
        double placed = s.putCorrection(c.target, 0, true);
        double depth = s.amount(0);
        ASSERT_GT(depth, 0);
        ASSERT_LT(depth, 40);
        double own = holeMoment(c.diameter, c.pointAngle, depth, c.radius, c.radial, c.density);
        EXPECT_NEAR(s.holeUnbalance(depth), own, 1e-9 * own);
        EXPECT_NEAR(placed, own, 1e-9 * own);
        // The search stops below the target within its depth resolution.
        double slope =
            (holeMoment(c.diameter, c.pointAngle, depth + 1e-3, c.radius, c.radial, c.density) -
             own) /
            1e-3;
        EXPECT_LE(own, c.target);
        EXPECT_GE(own, c.target - slope * 2.5e-4) << c.target;
    }
}

TEST(ConstrSplitterTest, HoleShapesAndLimits) {
    // D = 10 mm, 120 degrees: the cone is 2.887 mm high, a 2 mm hole all cone.
    ConstrDrillSplitter axial({0}, 0.1, 1, 20, 100, 10, 120, 7.8, false, 1);
    double q = 2 / std::tan(rad(30));
    EXPECT_NEAR(axial.holeUnbalance(2), kPi * q * q * 2 / 3 * 100 * 0.0078, 1e-12);
    double coneHeight = 5 * std::tan(rad(30));
    EXPECT_NEAR(coneHeight, 2.887, 5e-4);
    EXPECT_NEAR(axial.holeUnbalance(coneHeight), kPi * 25 * coneHeight / 3 * 100 * 0.0078, 1e-9);
    EXPECT_EQ(axial.holeUnbalance(0), 0);
    EXPECT_EQ(axial.toPlacementAngle(30), 30);

    // More than the deepest hole removes: the maximal depth.
    double most = axial.holeUnbalance(20);
    EXPECT_NEAR(axial.putCorrection(most * 3, 0, true), most, 1e-12);
    EXPECT_EQ(axial.amount(0), 20);
    EXPECT_EQ(axial.putCorrection(0, 0, true), 0);
    // Out-of-range targets end the search, never hang it.
    EXPECT_EQ(axial.putCorrection(NAN, 0, true), 0);
    EXPECT_EQ(axial.putCorrection(INFINITY, 0, true), 0);
    EXPECT_EQ(axial.amount(0), 0) << "a non-finite correction places nothing";
    ConstrDrillSplitter endless({0}, 0.1, 1, INFINITY, 100, 10, 120, 7.8, true, 1);
    EXPECT_EQ(endless.putCorrection(100, 0, true), 0);
    double tiny = axial.putCorrection(1e-300, 0, true);
    EXPECT_TRUE(std::isfinite(tiny) && tiny <= 1e-300);
    EXPECT_GE(axial.amount(0), 0);

    ConstrDrillSplitter flatDrill({0}, 0.1, 1, 20, 100, 10, 180, 7.8, true, 3);
    EXPECT_EQ(flatDrill.holesPerPosition(), 3);
    EXPECT_TRUE(std::isfinite(flatDrill.holeUnbalance(5)));
    EXPECT_NEAR(flatDrill.holeUnbalance(5), kPi * 25 * 5 * (100 - 2.5) * 0.0078, 1e-9);

    ConstrSplitter masses({0}, 0.1, 1, 0, 100);
    EXPECT_EQ(masses.toPlacementAngle(30), 210);
    EXPECT_EQ(masses.holesPerPosition(), 1);
}

TEST_F(ConstrPositionsTest, DrillSplitReproducesTheCorrection) {
    struct Case {
        bool radial;
        int extra;
        double unbalance, angle;
    } cases[] = {{false, 0, 3000, 93}, {true, 0, 3000, 200}, {true, 2, 9000, 355}};
    for (const Case& c : cases) {
        FakeStore s;
        s.drillPlane(1, 100, 20, 10, 3, 15, 7.8, 120, c.radial, c.extra);
        StoreConstrSource<FakeStore> src(s);
        ConstrPositions p(&src);
        p.build();
        p.centreOnAngle(0, c.angle);
        bool ok = p.split(0, false, c.unbalance, c.angle);
        ASSERT_TRUE(ok) << c.unbalance;
        int holes = c.radial ? c.extra + 1 : 1;
        Xy sum = placedSum(p, 0, [&](double depth) {
            return holes * holeMoment(10, 120, depth, 100, c.radial, 7.8);
        });
        EXPECT_LE(distance(sum, c.unbalance, c.angle), 20) << c.unbalance;
        for (int k = 0; k < p.count(0); ++k)
            EXPECT_LE(p.entry(0, k).amount, 15);
    }
}

TEST_F(ConstrPositionsTest, SteppingAndRestartingThePlacement) {
    store.constrPlane(1, 100, 5, 6, 0.1, 0);
    store.trial[0] = 75;
    positions.build();
    ASSERT_TRUE(positions.split(0, false, 1000, 40));  // between 195 and 255
    int first = positions.current(0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(positions.placed(0), -1);

    // Nothing has been shown yet: an installed amount has no position.
    EXPECT_EQ(positions.shown(0), -1);
    positions.setInstalled(0, 9.0);
    for (int k = 0; k < positions.count(0); ++k)
        EXPECT_EQ(positions.entry(0, k).installed, 0) << k;

    ConstrEntry a, b;
    ASSERT_TRUE(positions.takeNext(0, 40, false, &a));
    EXPECT_EQ(a.angle, positions.entry(0, first).angle);
    EXPECT_EQ(positions.placed(0), 0);
    int second = positions.current(0);
    ASSERT_GE(second, 0);
    // The amount goes to the position shown, not to the next one.
    EXPECT_EQ(positions.shown(0), first);
    positions.setInstalled(0, 4.5);
    EXPECT_EQ(positions.entry(0, first).installed, 4.5);
    EXPECT_EQ(positions.entry(0, second).installed, 0);
    ASSERT_TRUE(positions.takeNext(0, 40, false, &b));
    EXPECT_EQ(positions.current(0), -1);
    EXPECT_EQ(positions.placed(0), 1);
    // The last position shown still takes its amount.
    positions.setInstalled(0, 1.5);
    EXPECT_EQ(positions.entry(0, second).installed, 1.5);
    EXPECT_EQ(positions.entry(0, first).installed, 4.5);
    EXPECT_FALSE(positions.takeNext(0, 40, false, &b));
    EXPECT_GT(a.amount, 0);
    EXPECT_GT(b.amount, 0);

    ConstrEntry last;
    ASSERT_TRUE(positions.restart(0, 40, false, &last));
    EXPECT_EQ(last.angle, a.angle);
    EXPECT_EQ(positions.current(0), second);
    EXPECT_EQ(positions.placed(0), 0);
    EXPECT_FALSE(positions.restart(0, 40, false, &last));  // nothing placed yet above 0
    EXPECT_FALSE(positions.restart(7, 40, false, &last));

    // Once accounted, every position of the plane reads -1, not only the
    // current one.
    positions.markAccounted(0);
    for (int k = 0; k < positions.count(0); ++k)
        EXPECT_EQ(positions.entry(0, k).installed, -1) << k;
    positions.markAccounted(7);  // no such plane: nothing happens
}

}  // namespace
