// Correction planning through the workpiece: a measured run solved by
// computeDisbalance, then what recalcResults and the placement on
// constructive positions make of it in result row 1, checked against
// geometry computed here.
#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "workpiece/PieceFixture.h"

using namespace testing_piece;

namespace {

constexpr double kPi = std::numbers::pi;

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

// Unbalance (g mm) that a flat of the given depth and length (mm) takes off
// a plane of radius r (mm) and density g/cm3: the circular segment's area
// times its length, density and the distance of its centroid from the axis.
double flatMoment(double r, double depth, double length, double density) {
    const double chord = 2 * std::sqrt((2 * r - depth) * depth);
    const double area = r * r * std::acos((r - depth) / r) - (r - depth) * chord / 2;
    const double centroid = chord * chord * chord / (12 * area);
    return area * length * density / 1000 * centroid;
}

}  // namespace

class PiecePlanningTest : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        useOwnChannelFactors();
    }
    // One run: the vibration the unbalance (D at lambda) of plane 1 makes,
    // plane 2 balanced.
    void solve(double unbalance, double lambda) {
        piece().setResult(0, 0, 2 * unbalance, lambda);
        piece().setResult(0, 1, 0, 0);
        piece().computeDisbalance();
        ASSERT_TRUE(piece().isResultValid());
        double d = 0, a = 0;
        piece().getResult(2, 0, &d, &a);
        ASSERT_NEAR(d, unbalance, 1e-9);
        ASSERT_NEAR(a, lambda, 1e-9);
    }
};

TEST_F(PiecePlanningTest, MilledFlatRemovesTheSolvedUnbalance) {
    // Plane 1 removes material by a flat: radius 80 mm, milling width 20 mm,
    // at most 5 mm deep, steel. A flat of full depth takes off about
    // 2240 g mm over the width.
    setPlane(store(), 1, {1, 100, 0, 0, 10, 80, 1, 3, 20, 5, 7.8});
    setPlane(store(), 2, {1, 200, 0, 0, 10, 80, 0, 0, 1});
    ASSERT_TRUE(store().isMillingFlat(1));
    struct Case {
        double unbalance, angle;
        bool deep;  // within the maximal depth over the milling width
    } cases[] = {{1000, 40, true}, {150, 300, true}, {5000, 200, false}};
    for (const Case& c : cases) {
        solve(c.unbalance, c.angle);
        piece().recalcResults(false, false, false, true);
        EXPECT_FALSE(store().isExceeded(0));
        double v = 0, a = 0;
        piece().getResult(1, 0, &v, &a);
        EXPECT_NEAR(a, c.angle, 1e-9) << "material comes off at the unbalance";
        if (c.deep) {
            ASSERT_GE(v, 0) << "a depth with the milling width";
            EXPECT_LT(v, 5);
            EXPECT_NEAR(flatMoment(80, v, 20, 7.8), c.unbalance, 0.01) << c.unbalance;
        } else {
            ASSERT_LT(v, 0) << "a width at the maximal depth";
            EXPECT_GT(-v, 20);
            EXPECT_NEAR(flatMoment(80, 5, -v, 7.8), c.unbalance, 0.01) << c.unbalance;
        }
    }
}

TEST_F(PiecePlanningTest, ConstructivePositionsCarryTheSolvedCorrection) {
    // Plane 1 takes masses at six positions, radius 50 mm, tolerance 5 g mm;
    // with a maximum per position the correction spills to the neighbours.
    struct Case {
        double maximum;  // g per position, 0: none
        double unbalance, angle;
        int atLeast;  // positions the correction needs (0: out of reach)
    } cases[] = {{0, 600, 20, 2}, {0, 500, 120, 1}, {8, 600, 200, 3}, {5, 600, 200, 0}};
    for (const Case& c : cases) {
        setPlane(store(), 1, {1, 100, 0, 0, 5, 50, 0, 1, 0.1, c.maximum, 6});
        setPlane(store(), 2, {1, 200, 0, 0, 10, 50, 0, 0, 1});
        ASSERT_TRUE(piece().isConstrAngles(1));
        piece().buildConstrPositions();
        solve(c.unbalance, c.angle);
        if (c.atLeast == 0) {
            // Beyond what the positions can hold: flagged, nothing placed.
            piece().placeTestMass(0, 0);
            EXPECT_TRUE(store().isExceeded(0));
            EXPECT_FALSE(piece().isConstrPlaced(0));
            continue;
        }

        // The balancing screen places the masses one after the other; each
        // step shows the position's mass and angle in row 1.
        piece().placeTestMass(0, 0);
        std::vector<std::pair<double, double>> placed;
        for (int guard = 0; guard < 6; ++guard) {
            double mass = 0, angle = 0;
            piece().getResult(1, 0, &mass, &angle);
            placed.emplace_back(mass, angle);
            if (!piece().isConstrPlaced(0)) break;
            piece().placeNextConstrMass(0, 0);
        }
        double x = c.unbalance * std::cos(rad(c.angle));
        double y = c.unbalance * std::sin(rad(c.angle));
        for (const auto& [mass, angle] : placed) {
            EXPECT_NEAR(std::fmod(angle, 60), 0, 1e-9) << "a position's angle";
            if (c.maximum > 0) {
                EXPECT_LE(mass, c.maximum + 1e-9);
            }
            x += mass * 50 * std::cos(rad(angle));
            y += mass * 50 * std::sin(rad(angle));
        }
        EXPECT_GE(static_cast<int>(placed.size()), c.atLeast) << c.angle;
        EXPECT_LE(std::hypot(x, y), 5) << "the residual within the plane's tolerance";
        EXPECT_FALSE(store().isExceeded(0));
    }
}

TEST_F(PiecePlanningTest, InstalledMassesAreRecordedAtThePositionsShown) {
    // The operator is shown one position after the other and enters what he
    // fixed there (the shown amount to 0.01 g); the next run accounts the
    // masses at the angles they were fixed at.
    struct Case {
        const char* name;
        std::initializer_list<double> plane1;
        double unbalance, angle;
        int positions;  // the positions the correction takes
    } cases[] = {
        // Twelve positions 30 degrees apart, radius 50 mm.
        {"exact position", {1, 100, 0, 0, 5, 50, 0, 1, 0.1, 0, 12}, 500, 240, 1},
        // 10 g at 37 degrees: about 7.81 g at 30 and 2.44 g at 60.
        {"split onto two", {1, 100, 0, 0, 5, 50, 0, 1, 0.1, 0, 12}, 500, 217, 2},
        {"spill onto three", {1, 100, 0, 0, 5, 50, 0, 1, 0.1, 5, 12}, 500, 217, 3},
        // 48 holes of 10 mm with 3 mm walls on a radius of 100 mm, at most
        // 10 mm deep (about 490 g mm a hole): the correction needs several.
        {"drilled holes", {1, 100, 0, 0, 20, 100, 1, 1, 10, 3, 10, 7.8, 120}, 1200, 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _piece = std::make_unique<Piece>();
        useOwnChannelFactors();
        setPlane(store(), 1, c.plane1);
        setPlane(store(), 2, {1, 200, 0, 0, 10, 50, 0, 0, 1});
        piece().buildConstrPositions();
        solve(c.unbalance, c.angle);
        piece().placeTestMass(0, 0);
        ASSERT_FALSE(store().isExceeded(0));

        std::complex<double> fixed;
        int shown = 0;
        for (int guard = 0; guard < 48; ++guard) {
            double amount = 0, angle = 0;
            piece().getResult(1, 0, &amount, &angle);
            const double mass = std::round(amount * 100) / 100;
            piece().setInstalledMass(0, mass);
            piece().setInstalledAngle(0, piece().getResultAngle(0, false));
            fixed += std::polar(mass, rad(angle));
            ++shown;
            if (!piece().isConstrPlaced(0)) break;
            piece().placeNextConstrMass(0, 0);
        }
        EXPECT_GE(shown, c.positions);

        // The next run accounts exactly what was fixed, once.
        solve(10, 0);
        const InstalledSum sum = piece().installedSum(0);
        EXPECT_NEAR(std::abs(std::polar(sum.magnitude, sum.angle) - fixed), 0, 1e-9)
            << "recorded " << sum.magnitude << " at " << sum.angle * 180 / kPi << ", fixed "
            << std::abs(fixed) << " at " << std::arg(fixed) * 180 / kPi;
        solve(10, 0);
        EXPECT_NEAR(piece().installedSum(0).magnitude, std::abs(fixed), 1e-9);
    }
}

TEST_F(PiecePlanningTest, ArcMassIsSizedFromTheCorrectedUnbalance) {
    // Plane 1 takes a mass spread over an arc: radius 80 mm, 0.5 g per mm.
    setPlane(store(), 1, {1, 100, 0, 0, 5, 80, 0, 2, 0.1, 0.5});
    setPlane(store(), 2, {1, 200, 0, 0, 10, 80, 0, 0, 1});
    ASSERT_TRUE(store().isArcMass(1));
    auto arcMass = [](double d) { return 2 * 80 * 0.5 * std::asin(d / (2 * 80 * 80 * 0.5)); };
    const std::complex<double> first = std::polar(600.0, rad(20));
    const std::complex<double> second = std::polar(400.0, rad(110));
    solve(600, 20);
    solve(400, 110);

    struct Case {
        const char* name;
        bool mandrel, sum;
        std::complex<double> want;
    } cases[] = {
        {"the loaded run", false, false, second},
        {"summed runs", false, true, first + second},
        {"less the mandrel", true, false, second - std::polar(150.0, rad(200))},
    };
    store().setMandrel(1, 150, rad(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the balancing screen does after every run and step.
        piece().calcArcCorrection();
        piece().recalcResults(c.mandrel, false, c.sum, true);
        double mass = 0, angle = 0;
        piece().getResult(3, 0, &mass, &angle);
        EXPECT_NEAR(mass, arcMass(std::abs(c.want)), 1e-9);
        EXPECT_NEAR(piece().getResultValue(0, false), mass, 1e-12);
        EXPECT_FALSE(store().isExceeded(0));
    }
    // Summed beyond what the arc can carry: flagged by the recalculation.
    solve(6000, 25);
    piece().recalcResults(false, false, true, true);
    EXPECT_TRUE(store().isExceeded(0));
}
