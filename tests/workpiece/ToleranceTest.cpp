// Tolerances after ISO 1940 and the smaller rotor computations: displacement,
// acceleration time, machine-test run steps, bearing frequency, alarms, plane
// lists and labels, the result dump.
#include <atomic>
#include <cmath>
#include <thread>

#include "workpiece/PieceFixture.h"

using namespace testing_piece;

class ToleranceTest : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {0});
    }
    // Runs whose first two plane entries have these unbalances.
    void addRuns(std::initializer_list<std::pair<double, double>> runs) {
        for (auto [d1, d2] : runs) {
            RunRecord r;
            r.planes[0].unbalance = d1;
            r.planes[1].unbalance = d2;
            r.flag = 1;
            piece().addRun(nullptr, L"", r);
        }
    }
};

TEST_F(ToleranceTest, QualityGradesAgainstPublishedFigures) {
    struct Case {
        double mass, speed;
        int grade, planes;
        double perPlane;
    };
    // 10 kg at 3000 min^-1, G 2.5: 79.6 g mm in all; 2 kg at 10,000 min^-1,
    // G 6.3: 12 g mm in all. Each plane gets its share, rounded down.
    const Case cases[] = {
        {10, 3000, 8, 1, 79},     {10, 3000, 8, 2, 39},         {2, 10000, 7, 1, 12},
        {2, 10000, 7, 2, 6.0},    {10, 1000, 7, 2, 300},        {10, 1000, 10, 2, 19},
        {0.1, 1000, 10, 2, 0.19}, {0.001, 10000, 10, 2, 0.001},
    };
    for (const Case& c : cases) {
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {plane <= c.planes ? 1.0 : 0.0});
        general()[2] = c.mass;
        piece().applyQualityGrade(c.speed, c.grade);
        for (int plane = 1; plane <= c.planes; ++plane)
            EXPECT_NEAR(piece().getTolerance(plane), c.perPlane, 1e-9)
                << c.mass << " kg " << c.speed << " G" << piece().getQualityGrades()[c.grade];
    }
    // The formula before rounding gives the published totals.
    const double* g = piece().getQualityGrades();
    EXPECT_NEAR(10 * g[8] * 30 * 1000 / (3000 * M_PI), 79.6, 0.05);
    EXPECT_NEAR(2 * g[7] * 30 * 1000 / (10000 * M_PI), 12.0, 0.05);
}

TEST_F(ToleranceTest, QualityGradeWithoutSpeedIsRefused) {
    usePlanes({1, 2}, 25);
    general()[2] = 10;
    for (double speed : {0.0, -100.0, std::nan(""), 1e-308})
        piece().applyQualityGrade(speed, 7);
    piece().applyQualityGrade(1000, 11);
    piece().applyQualityGrade(1000, -1);
    EXPECT_DOUBLE_EQ(piece().getTolerance(1), 25);
    EXPECT_DOUBLE_EQ(piece().getTolerance(2), 25);
}

TEST_F(ToleranceTest, AccelerationToDisplacement) {
    usePlanes({1, 2});
    general()[0] = 1000;
    mainConfig().item(setting::sensorsMkm).setFloat(0.0, 0);
    double v = 3;
    EXPECT_FALSE(piece().accelToDisplacement(0, &v, true));
    EXPECT_EQ(v, 3);

    mainConfig().item(setting::sensorsMkm).setFloat(100.0, 1);
    mainConfig().item(setting::sensorsK).setFloat(0.0005, 1);
    v = 3;
    EXPECT_TRUE(piece().accelToDisplacement(1, &v, false));
    EXPECT_NEAR(v, 3 * 0.0005 * 9.81e6 * 900 / (100 * M_PI * M_PI * 1e6), 1e-12);
    // By plane: plane index 1 is measured on channel 1 with all supports.
    double w = 3;
    EXPECT_TRUE(piece().accelToDisplacement(1, &w, true));
    EXPECT_DOUBLE_EQ(w, v);
    EXPECT_FALSE(piece().accelToDisplacement(4, &w, false));
}

TEST_F(ToleranceTest, AccelerationTimeEstimate) {
    usePlanes({1, 2}, 10, 100);
    setPlane(store(), 2, {1, 100, 0, 0, 10, 150});
    general()[2] = 20;
    EXPECT_EQ(piece().estimateAccelTime(0), 0);
    const double ratio = store().getSpeedRatio();
    ASSERT_GT(ratio, 0);
    EXPECT_NEAR(piece().estimateAccelTime(5), 20 * (150 * M_PI * 150 * 1000) / (5 * 30000 * ratio),
                1e-9);
}

TEST_F(ToleranceTest, MachineTestPhases) {
    struct Case {
        int run, phase, start, length, offset;
    };
    for (const Case& c :
         {Case{0, 0, 0, 7, 0}, Case{6, 0, 0, 7, 6}, Case{7, 1, 7, 12, 0}, Case{18, 1, 7, 12, 11},
          Case{19, 2, 19, 11, 0}, Case{33, 3, 30, 4, 3}, Case{40, 3, 34, 4, 6}}) {
        int start = -1, length = -1, offset = -1;
        EXPECT_EQ(piece().getTestPhase(c.run, &start, &length), c.phase) << c.run;
        EXPECT_EQ(start, c.start) << c.run;
        EXPECT_EQ(length, c.length) << c.run;
        EXPECT_EQ(piece().getTestPhase(c.run, &offset, nullptr), c.phase);
        EXPECT_EQ(offset, c.offset) << c.run;
    }
}

TEST_F(ToleranceTest, MachineTestRunCount) {
    usePlanes({1, 2}, 10);  // window 50, final limit 5
    EXPECT_EQ(piece().countTestRuns(-1), 0);
    addRuns({{100, 100}, {40, 60}, {40, 40}});
    EXPECT_EQ(piece().countTestRuns(-1), 1) << "the third run is the first in the window";
    EXPECT_EQ(piece().countTestRuns(2), 0);
    addRuns({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {6, 1}});
    EXPECT_EQ(piece().countTestRuns(-1), -1) << "six runs, the last above half the tolerance";
    addRuns({{1, 1}});
    EXPECT_EQ(piece().countTestRuns(-1), 7);
    EXPECT_EQ(piece().countTestRuns(8), -1);

    // Past 30 runs in the window, runs outside it no longer count.
    for (int i = 0; i < 23; ++i)
        addRuns({{1, 1}});
    EXPECT_EQ(piece().countTestRuns(-1), 30);
    addRuns({{100, 1}, {100, 1}, {1, 1}, {100, 1}});
    EXPECT_EQ(piece().countTestRuns(-1), 32);
}

TEST_F(ToleranceTest, MachineTestDirectionPerPlane) {
    usePlanes({1, 2}, 10);
    // One run, not in the window: both test planes turn; the third plane's
    // flag is the inverse of value outside runs 7-18.
    addRuns({{100, 100}});
    bool out[4] = {};
    piece().getTestDirection(out, false, false);
    EXPECT_TRUE(out[0]);
    EXPECT_FALSE(out[1]) << "the third plane is set only with step";
    EXPECT_TRUE(out[2]) << "the second test plane gets its own flag";
    piece().getTestDirection(out, true, true);
    EXPECT_TRUE(out[1]);
    // Run 3 of a series with two runs in the window: left as they were.
    addRuns({{1, 1}, {1, 1}});
    bool kept[4] = {true, false, false, false};
    piece().getTestDirection(kept, false, false);
    EXPECT_TRUE(kept[0]);
    EXPECT_FALSE(kept[2]);
    // Runs 8 to 18 put the control mass in the third plane only.
    addRuns({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    bool control[4] = {true, false, true, false};
    piece().getTestDirection(control, false, false);
    piece().getTestDirection(control, true, false);
    EXPECT_FALSE(control[0]);
    EXPECT_TRUE(control[1]);
    EXPECT_FALSE(control[2]);
}

TEST_F(ToleranceTest, BearingFrequencyAndAlarms) {
    usePlanes({1, 2});
    general()[0] = 1200;
    setPlane(store(), 1, {1, 100, 0, 0, 10, 100, 0, 0, 0, 8, 40, 0, 9});
    EXPECT_EQ(piece().getBearingFrequency(0), 0) << "not the bearing kind";
    general()[5] = 6;
    ASSERT_TRUE(piece().isBearingFactors());
    EXPECT_NEAR(piece().getBearingFrequency(0), 9 * 1200 * (1 - 8.0 / 40) / 60 * 0.5, 1e-9);
    EXPECT_EQ(piece().getBearingFrequency(4), 0);

    piece().setBearingAlarm(1, true);
    piece().setBearingAlarm(3, true);  // no such channel: not reported
    piece().setBearingAlarm(7, true);
    EXPECT_EQ(piece().getBearingAlarms(), 2);

    piece().setDftFreq(2, 0.5);
    piece().setDftFreq(9, 1.0);
    EXPECT_EQ(piece().getDftFreq(2, false), 0.5);
    piece().saveDftFreqs();
    EXPECT_EQ(piece().getDftFreq(2, true), 0.5);
    EXPECT_TRUE(piece().isDirty());
    piece().initExtraction();
    EXPECT_EQ(piece().getDftFreq(2, false), 0);
    piece().loadDftFreqs();
    EXPECT_EQ(piece().getDftFreq(2, false), 0.5);

    piece().setDftValue(3, 4, 7.5);
    piece().setDftValue(3, 5, 1);
    EXPECT_EQ(piece().getDftValue(3, 4), 7.5);
    EXPECT_EQ(piece().getDftValue(3, 5), 0);
    EXPECT_EQ(piece().getDftValue(-1, 0), 0);
}

// The measurer writes the spectrum values, bearing amplitudes, alarms and the
// channel list on its worker thread while the status screen reads them; a
// reader sees one of the values written (a thread sanitizer build reports any
// unguarded access).
TEST_F(ToleranceTest, SpectrumValuesAndChannelListAcrossThreads) {
    usePlanes({1, 2});
    // The list is made when the workpiece is prepared; asking again finds it
    // unchanged.
    const int* first = nullptr;
    ASSERT_EQ(piece().getChannelList(&first), 4);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            const double v = i % 2 ? 1.0 : 2.0;
            piece().setDftValue(1, 2, v);
            piece().setDftFreq(1, v);
            piece().setBearingAlarm(1, i % 2 != 0);
            const int* list = nullptr;
            piece().getChannelList(&list);
            if (piece().getDftTag() == -2) piece().setDftValue(0, 0, 0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const double value = piece().getDftValue(1, 2);
        EXPECT_TRUE(value == 0 || value == 1 || value == 2) << value;
        const double freq = piece().getDftFreq(1, false);
        EXPECT_TRUE(freq == 0 || freq == 1 || freq == 2) << freq;
        EXPECT_EQ(piece().getBearingAlarms() & ~2, 0);
        piece().setDftTag(i % 3 - 2);
        const int* list = nullptr;
        ASSERT_EQ(piece().getChannelList(&list), 4);
        EXPECT_EQ(list[0], 0);
        EXPECT_EQ(list[3], 3);
    }
    stop = true;
    worker.join();
}

TEST_F(ToleranceTest, OutOfTolerance) {
    usePlanes({1, 2}, 10);
    piece().setResult(2, 0, 10, 0);
    piece().setResult(2, 1, 10.5, 0);
    piece().setResult(2, 2, 100, 0);
    EXPECT_FALSE(piece().isOutOfTolerance(1)) << "equal is within";
    EXPECT_TRUE(piece().isOutOfTolerance(2));
    EXPECT_FALSE(piece().isOutOfTolerance(3)) << "not in use";
    EXPECT_FALSE(piece().isOutOfTolerance(0));
    EXPECT_FALSE(piece().isOutOfTolerance(5));
}

TEST_F(ToleranceTest, PlaneListsAndLabels) {
    usePlanes({1, 2, 3, 4});
    wchar_t buffer[32];
    piece().listPlanes(buffer, 32, false);
    EXPECT_EQ(std::wstring(buffer), L"1, 2, 3, 4");
    piece().listPlanes(buffer, 8, false);
    EXPECT_EQ(std::wstring(buffer), L"1, 2");

    setPlane(store(), 2, {3});
    setPlane(store(), 3, {3});
    EXPECT_EQ(piece().getPlaneLabels(), L"1VV2");
    setPlane(store(), 3, {1});
    EXPECT_EQ(piece().getPlaneLabels(), L"1V23");
}

TEST_F(ToleranceTest, ResultDump) {
    usePlanes({1});
    piece().setResult(2, 0, 12.5, 90);
    piece().setTrialMass(2, 4);
    piece().dumpResults(L"dump.txt");
    const std::string text = readBytes("dump.txt");
    EXPECT_EQ(text.substr(0, 8), "results\n");
    EXPECT_NE(text.find("\n0,0,0,0,0,0,0,0\n12.5,90,0,0,0,0,0,0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("masses\n0,0,4,4\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("exceeded#1: n\nexceeded#2: n\nexceeded#3: n\nexceeded#4: n\n"))
        << text;
}
