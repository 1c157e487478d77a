// One balancing run through the workpiece: measured vectors in, unbalance,
// correction and the run of the series out; installed masses accounted once.
#include <cmath>
#include <complex>

#include "workpiece/PieceFixture.h"

using namespace testing_piece;

// Each of the two planes acts on its own channel with gain 2 and no lag, so an expected unbalance
// is the measured amplitude halved at the same angle.
class PieceSolveTest : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        useOwnChannelFactors();
        // This must follow useOwnChannelFactors, which switches planes 1 to 4 off. The radius of
        // 50 mm turns an unbalance in g mm into a mass in g.
        usePlanes({1, 2}, 10, 50);
        mainConfig().item(setting::operatorName).setStr(L"Иванов");
    }
};

TEST_F(PieceSolveTest, RunGivesUnbalanceCorrectionAndAHistoryRun) {
    // Channel 0 gives 10 / 2 = 5 g mm at 30 degrees and channel 1 gives 14 / 2 = 7 g mm at 300
    // degrees.
    piece().setResult(0, 0, 10, 30);
    piece().setResult(0, 1, 14, 300);
    piece().setInstalledMass(0, 3);
    piece().setInstalledAngle(0, 90);
    piece().computeDisbalance();
    ASSERT_TRUE(piece().isResultValid());

    double v = 0, a = 0;
    piece().getResult(2, 0, &v, &a);
    EXPECT_NEAR(v, 5, 1e-9);
    EXPECT_NEAR(a, 30, 1e-9);
    // Row 1 holds the correction: 7 / 50 = 0.14 g, placed at 300 + 180 - 360 = 120 degrees.
    piece().getResult(1, 1, &v, &a);
    EXPECT_NEAR(v, 7.0 / 50, 1e-9);
    EXPECT_NEAR(a, 120, 1e-9) << "added opposite the unbalance";

    int runs = 0;
    EXPECT_EQ(piece().getRunIndex(&runs), 0);
    // Stops the test before getRun(0) is dereferenced, as it returns null when no run was
    // appended.
    ASSERT_EQ(runs, 1);
    const RunRecord& run = *piece().getRun(0);
    EXPECT_EQ(run.flag, 1);
    EXPECT_NEAR(run.planes[1].unbalance, 7, 1e-9);
    EXPECT_NEAR(run.planes[1].correctionAngle, 120, 1e-9);
    // The run keeps the measured phase next to the correction angle.
    EXPECT_DOUBLE_EQ(run.planes[1].phase, 300);
    EXPECT_TRUE(piece().hasOpenHistory());
    EXPECT_EQ(store().getString("operator"), L"Иванов");
    // The installed mass is accounted once.
    EXPECT_EQ(piece().getInstalledMass(0), -1);
    // Plane 2 had no mass entered and reads -1 as well, so -1 stands for no entry.
    EXPECT_EQ(piece().getInstalledMass(1), -1);
}

TEST_F(PieceSolveTest, SingularSystemAppendsNothing) {
    // With both gains at zero the influence matrix has determinant 0 and can't be solved for the
    // unbalance.
    piece().setFactor(0, 0, 0.0);
    piece().setFactor(1, 2, 0.0);
    piece().setResult(0, 0, 10, 30);
    piece().setResult(0, 1, 14, 300);
    piece().computeDisbalance();
    EXPECT_FALSE(piece().isResultValid());
    EXPECT_EQ(piece().getRun(0), nullptr);
    EXPECT_FALSE(piece().hasOpenHistory());
}

TEST_F(PieceSolveTest, SummingMarkedRuns) {
    piece().setResult(0, 0, 10, 0);
    piece().setResult(0, 1, 10, 0);
    piece().computeDisbalance();
    piece().setResult(0, 0, 6, 90);
    piece().setResult(0, 1, 6, 90);
    piece().computeDisbalance();
    // The third argument asks for the vector sum of the marked runs. New runs are marked from the
    // start: 5 at 0 degrees and 3 at 90 degrees give about 5.83 at 30.96 degrees.
    piece().recalcResults(false, false, true, false);
    double v = 0, a = 0;
    piece().getResult(2, 0, &v, &a);
    EXPECT_NEAR(v, std::hypot(5, 3), 1e-9);
    EXPECT_NEAR(a, std::atan2(3, 5) * 180 / M_PI, 1e-9);

    piece().setRunFlag(0, false);
    piece().setRunFlag(1, false);
    piece().recalcResults(false, false, true, false);
    piece().getResult(2, 1, &v, &a);
    EXPECT_EQ(v, 0) << "no marked run sums to nothing";
}

TEST_F(PieceSolveTest, MassesOnConstructivePositionsCountOnce) {
    // Plane 1 takes masses at 8 constructive positions of up to 20 g.
    setPlane(store(), 1, {1, 100, 0, 0, 1, 50, 0, 1, 1, 20, 8});
    ASSERT_TRUE(piece().isConstrAngles(1));
    piece().buildConstrPositions();
    // The unbalance is put straight into row 2 without solving. It needs 500 / 50 = 10 g at 200
    // degrees, and with positions 45 degrees apart that falls between 180 and 225.
    piece().setResult(2, 0, 500, 20);  // between two positions
    piece().placeTestMass(0, 1);
    ASSERT_TRUE(piece().isConstrPlaced(0));
    piece().setInstalledMass(0, 2);
    // Moving on must keep the 2 g just entered, so that the next computation still counts them.
    piece().placeNextConstrMass(0, 1);  // the operator moves on before measuring

    piece().setResult(0, 0, 10, 30);
    piece().setResult(0, 1, 14, 300);
    piece().computeDisbalance();
    EXPECT_NEAR(piece().installedSum(0).magnitude, 2, 1e-9);
    piece().computeDisbalance();
    EXPECT_NEAR(piece().installedSum(0).magnitude, 2, 1e-9) << "accounted once";
    piece().newSeries();
    EXPECT_EQ(piece().installedSum(0).magnitude, 0) << "a new series starts from nothing";
}

TEST_F(PieceSolveTest, BuiltInModelFromTheStoredCalibrationSweeps) {
    // The calibration screen's sequence: a speed sweep without trial masses
    // kept in stored slot 0, then a sweep with the trial mass in plane p
    // kept in slot p; each keeping empties the current series.
    const double model[2][4] = {{2e-4, 0.05, 30, 9000}, {1e-4, 0.08, -40, 12000}};
    const int speeds[] = {600, 800, 1000, 1200};
    piece().setTrialMass(0, 4);
    piece().setTrialMass(1, 6);
    PlaneGeometry g;
    piece().getGeometry(&g);
    // The share of the trial unbalance the plane's support sees.
    const double disb[2] = {4 * piece().getRadius(1) * g.g[1] / (g.g[0] + g.g[1]),
                            6 * piece().getRadius(2) * g.g[1] / (g.g[2] + g.g[1])};
    // A vibration that changes with speed and channel, so the factors come out right only if slot
    // 0 is subtracted speed by speed.
    auto baseline = [](int channel, int speed) {
        return std::polar(100.0 + speed / 10.0 + channel, (10.0 + speed / 100.0) * M_PI / 180);
    };
    auto sweep = [&](int slot, int trialPlane) {
        for (int speed : speeds) {
            piece().initExtraction();
            for (int channel = 0; channel < 2; ++channel) {
                std::complex<double> v = baseline(channel, speed);
                // Trial plane 0 matches no channel, which makes that sweep the bare baseline.
                if (trialPlane == channel + 1) {
                    const double* k = model[channel];
                    v += std::polar((k[0] * speed + k[1]) * disb[channel],
                                    (k[2] + k[3] / speed) * M_PI / 180);
                }
                double a = std::arg(v);
                // std::arg returns angles from -pi to pi; negative ones are shifted into 0 to 2 pi
                // before they are stored.
                if (a < 0) a += 2 * M_PI;
                piece().storeSample(std::abs(v), a, a * 180 / M_PI, 1, channel);
            }
            piece().addSnapshot(speed, true);
        }
        piece().storeSeries(slot);
    };
    sweep(0, 0);
    sweep(1, 1);
    sweep(2, 2);

    double eight[8];
    piece().computeInternalFactors(eight);
    // Entries 0 to 3 belong to channel 0 and 4 to 7 to channel 1. The tolerance grows with the
    // value, about 1.2e-5 for 12000.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(eight[i], model[i / 4][i % 4], 1e-9 * (1 + std::abs(model[i / 4][i % 4]))) << i;
}
