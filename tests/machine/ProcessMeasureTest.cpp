// Measuring runs as scenarios: KApi over the board simulator and the demo
// machine, on the virtual clock, asserting on phases, results and the sample
// sets the workpiece received.
#include <gtest/gtest.h>

#include <cmath>

#include "MachineFixture.h"
#include "machine/MApi.h"

using namespace testing_machine;

using ProcessMeasureTest = ThreePlaneMachineTest;

TEST_F(ProcessMeasureTest, MeasuringRunOnTheBoard) {
    Machine& m = connected();
    SimBoard* board = sim();
    ASSERT_NE(board, nullptr);
    // Masses in planes 1 and 3, so that every measured channel sees one.
    board->placeMassAtReading(0, 20.0, 100.0, 60.0);
    // The second mass lies at 200 degrees, 140 degrees past the first, and has half its size. Both
    // differences come back in the expected amplitudes and phases below.
    board->placeMassAtReading(2, 10.0, 100.0, 200.0);
    m.setPiece(_piece.get());
    // The recorder is attached before the start so that the short first phases are seen, and it is
    // stopped before its list is read.
    PhaseRecorder phases(m, _clock);
    ASSERT_TRUE(m.start(kProcessMeasure));
    // The refused second start must leave the first run untouched, which still has to end with the
    // done result.
    EXPECT_FALSE(m.start(kProcessMeasure));  // busy
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure));
    // The end is notified while the worker may still be finishing, so the idle phase and the
    // standstill are checked only after this wait.
    ASSERT_TRUE(waitIdle());
    phases.stop();
    EXPECT_EQ(m.getResult(), kResultDone) << m.getErrorText(nullptr);
    EXPECT_TRUE(
        inOrder(phases.phases(), {kPhaseAccelerating, kPhaseMeasuring, kPhaseBraking, kPhaseIdle}))
        << ::testing::PrintToString(phases.phases());
    EXPECT_EQ(m.getPhase(), kPhaseIdle);
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
    // Sessions notified with 0 before the end with 7.
    const std::vector<int> codes = _notes.codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), kProcessMeasure);
    EXPECT_GE(std::count(codes.begin(), codes.end(), 0), _piece->getSessionCount());
    EXPECT_NEAR(std::fabs(board->rpm()), 0, 1);
    const workpiece::SignalSample* set = _piece->getSampleSet(-1);
    ASSERT_NE(set, nullptr);
    // The rotor model: influence x m x R x omega^2 counts, on the common scale
    // of gain x 1000; both masses' channels keep their angle difference.
    const double omega2 = std::pow(400.0 * 2 * M_PI / 60, 2);
    // At 400 min^-1 omega is about 41.89 rad/s and omega^2 about 1754.6. The three amplitudes are
    // therefore near 0.2, 0.06 and 0.1 times that: 350.9, 105.3 and 175.5 counts. The first two
    // come from the 20 unit mass, the third from the 10 unit mass.
    const double expected[3] = {1e-4 * 20 * 100 * omega2, 3e-5 * 20 * 100 * omega2,
                                1e-4 * 10 * 100 * omega2};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(set[i].amplitude / 1000, expected[i], expected[i] * 0.01) << i;
    // The first two channels see the same mass, so they must agree in angle although their
    // influence differs.
    EXPECT_NEAR(set[0].phaseDeg, set[1].phaseDeg, 1);
    // Adding 360 before the remainder keeps the result positive: 60 - 200 + 360 gives 220, where
    // the plain difference would be -140.
    EXPECT_NEAR(std::fmod(set[0].phaseDeg - set[2].phaseDeg + 360, 360), 220, 1);
}

TEST_F(ProcessMeasureTest, MeasuringRunOnTheDemoMachine) {
    // The flag has to be cleared before connecting, as it is the connection that finds no board
    // and falls back to the demo machine.
    _boardPresent = false;
    Machine& m = connected();
    ASSERT_TRUE(m.isDemo());
    m.setPiece(_piece.get());
    PhaseRecorder phases(m, _clock);
    ASSERT_TRUE(run(kProcessMeasure));
    phases.stop();
    EXPECT_EQ(m.getResult(), kResultDone);
    EXPECT_TRUE(
        inOrder(phases.phases(), {kPhaseAccelerating, kPhaseMeasuring, kPhaseBraking, kPhaseIdle}));
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
    const workpiece::SignalSample* set = _piece->getSampleSet(-1);
    ASSERT_NE(set, nullptr);
    // No mass is placed in this test, so there is no expected amplitude to compare with; a
    // positive one shows that a signal was measured.
    EXPECT_GT(set[0].amplitude, 0);
}

TEST_F(ProcessMeasureTest, SpeedStepsMeasureEvery50AndMarkTheLastPoint) {
    _boardPresent = false;
    // The two entries are the lower and upper end of the speed range. Steps of 50 from 400 to 500
    // give three measuring points.
    mainConfig().item(setting::revolution).setFloat(400, 0);
    mainConfig().item(setting::revolution).setFloat(500, 1);
    Machine& m = connected();
    m.setPiece(_piece.get());
    ASSERT_TRUE(run(kProcessSpeedSteps));
    EXPECT_EQ(m.getResult(), kResultDone);
    // One measurement at each of 400, 450 and 500, sessions notified with 0.
    const std::vector<int> codes = _notes.codes();
    // The count is a lower bound: with five sessions per measurement, for example, three points
    // must give at least 15 notifications.
    EXPECT_GE(std::count(codes.begin(), codes.end(), 0), 3 * _piece->getSessionCount());
    EXPECT_EQ(codes.back(), kProcessSpeedSteps);
}

TEST_F(ProcessMeasureTest, OperatorStartWaitsInPhase14UntilResume) {
    _boardPresent = false;
    Machine& m = connected();
    // A drive without speed adjustment waits for the operator.
    mainConfig().item(setting::maxAdjusts).setInt(0, _piece->isBeltDrive() ? 1 : 0);
    m.setPiece(_piece.get());
    ASSERT_TRUE(m.start(kProcessMeasure));
    // Code 0 arrives here before any sample set is stored, as the zero count below shows, so in
    // this mode it does not yet mean a finished session.
    ASSERT_TRUE(_notes.waitFor(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The worker changes the phase on its own thread, so the test polls in real time. The deadline
    // turns a phase that never comes into a failed assertion instead of a hang.
    while (m.getPhase() != kPhaseOperatorStart && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(m.getPhase(), kPhaseOperatorStart);
    EXPECT_EQ(sampleSets(*_piece), 0);
    // The same run goes on from the wait to its normal end; no second start is needed.
    m.resume();
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultDone);
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
}

TEST_F(ProcessMeasureTest, ContinuousTestModeHasNoOperatorWaitAndEndsOnCancel) {
    _boardPresent = false;
    Machine& m = connected();
    // This is the same setting that makes a measuring run wait for the operator, so the missing
    // wait below is due to the process alone.
    mainConfig().item(setting::maxAdjusts).setInt(0, _piece->isBeltDrive() ? 1 : 0);
    m.setPiece(_piece.get());
    PhaseRecorder phases(m, _clock);
    ASSERT_TRUE(m.start(kProcessTest));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m.getPhase() != kPhaseMeasuring && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(m.getPhase(), kPhaseMeasuring);
    // The cancel only asks for the end and returns false while the run is still active, so the end
    // itself is awaited through the notification.
    EXPECT_FALSE(m.cancel());
    ASSERT_TRUE(_notes.waitFor(kProcessTest));
    ASSERT_TRUE(waitIdle());
    phases.stop();
    const std::vector<int> seen = phases.phases();
    // The whole recorded list is searched, since a wait that was entered and left again would not
    // show in the final phase.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kPhaseOperatorStart), 0);
}

TEST_F(ProcessMeasureTest, CannedKeyReplacesTheMeasurementOnTheDemoMachine) {
    _boardPresent = false;
    Machine& m = connected();
    mainConfig().item(setting::maxAdjusts).setInt(0, _piece->isBeltDrive() ? 1 : 0);
    m.setPiece(_piece.get());
    ASSERT_TRUE(m.start(kProcessMeasure));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m.getPhase() != kPhaseOperatorStart && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(m.getPhase(), kPhaseOperatorStart);
    // The key is pressed during the operator wait and takes the place of resume(): the run ends
    // without a further call.
    m.onKey('1');
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultDone);
    const workpiece::SignalSample* set = _piece->getSampleSet(-1);
    ASSERT_NE(set, nullptr);
    double amplitude = 0, phase = 0;
    Machine::cannedResult(1, 0, &amplitude, &phase);
    // The narrow tolerance shows that the canned amplitude is stored as it is; a measured value
    // would not match it so closely.
    EXPECT_NEAR(set[0].amplitude, amplitude, 1e-6);
}

TEST_F(ProcessMeasureTest, SpeedCalibrationIsSavedAfterItsEnd) {
    _boardPresent = false;
    Machine& m = connected();
    // Calibration runs without a workpiece, so none is set here.
    ASSERT_TRUE(run(kProcessCalibrate));
    EXPECT_EQ(m.getResult(), kResultDone);
    double values[4];
    // The values must still be readable after the run has ended, because saving happens only then.
    ASSERT_TRUE(m.calibrationValues(values));
    // Saved in reaction to the end, when the process code is already clear.
    m.saveSpeedCalibration(true);
    EXPECT_DOUBLE_EQ(mainConfig().item(setting::calibrate).getFloat(1), values[1]);
    // Without this check the comparison above would also pass if both the setting and the
    // calibration value were zero.
    EXPECT_NE(values[1], 0);
}

TEST_F(ProcessMeasureTest, NewTargetDuringTheRunMeasuresAgainAtIt) {
    _boardPresent = false;
    // The folder is made before the run because the set-points are checked through the log written
    // there.
    platform::makeDirectories("logs");
    Machine& m = connected();
    m.setPiece(_piece.get());
    ASSERT_TRUE(m.start(kProcessMeasure));
    // The target is changed only once the run at 400 is under way; an earlier change could replace
    // the first target before it was ever set.
    ASSERT_TRUE(_notes.waitFor(0));
    m.setSpeed(480, false);
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultDone);
    // A missing log is read as an empty text, so the searches below fail normally instead of an
    // exception ending the test.
    const std::string log = platform::readFile("logs/executor.log").value_or("");
    EXPECT_NE(log.find("setRpm 400 (first? y)"), std::string::npos);
    EXPECT_NE(log.find("setRpm 480 (first? n)"), std::string::npos);
    // The last set-point is the stop. The three searches prove that each line was written, not the
    // order in which they came.
    EXPECT_NE(log.find("setRpm 0 (first? n)"), std::string::npos);
}

TEST_F(ProcessMeasureTest, RawRecordingsOfTheBoardAreSavedAsDumps) {
    // Service mode is switched on before the run, as the dumps hold what was recorded while
    // measuring.
    mainConfig().item(setting::serviceMode).setBool(true);
    Machine& m = connected();
    sim()->placeMassAtReading(0, 20.0, 100.0, 60.0);
    m.setPiece(_piece.get());
    ASSERT_TRUE(run(kProcessMeasure));
    ASSERT_EQ(m.getResult(), kResultDone);
    ASSERT_TRUE(m.saveDumps(platform::wideFromPath(_dir.path())));
    const auto size = platform::fileSize(_dir.path() / "dump001.dat");
    ASSERT_TRUE(size.has_value());
    // Records of the mark word and one word per measured channel.
    EXPECT_GT(*size, 0u);
    // With 2-byte words a record is 2 * (1 + 3) = 8 bytes, so a remainder would mean a cut record
    // or another channel count. An empty file would pass this check, hence the size check before
    // it.
    EXPECT_EQ(*size % (2 * (1 + 3)), 0u);
}

TEST_F(ProcessMeasureTest, DumpsAreNotWrittenWhileAProcessRecords) {
    mainConfig().item(setting::serviceMode).setBool(true);
    Machine& m = connected();
    m.setPiece(_piece.get());
    // The continuous test process does not end by itself, so the refusal can be checked while
    // recording is surely going on.
    ASSERT_TRUE(m.start(kProcessTest));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m.getPhase() != kPhaseMeasuring && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(m.getPhase(), kPhaseMeasuring);
    const platform::Path folder = _dir.path() / "dumps";
    ASSERT_TRUE(platform::makeDirectories(folder));
    EXPECT_FALSE(m.saveDumps(platform::wideFromPath(folder)));
    // A refused save must not leave even an empty file behind.
    EXPECT_FALSE(platform::fileExists(folder / "dump001.dat"));
    m.cancel();
    ASSERT_TRUE(_notes.waitFor(kProcessTest));
    ASSERT_TRUE(waitIdle());
    // The same call into the same folder now succeeds, which shows that only the running process
    // stood in the way and that its recording outlives it.
    EXPECT_TRUE(m.saveDumps(platform::wideFromPath(folder)));
    EXPECT_TRUE(platform::fileExists(folder / "dump001.dat"));
}

// The tare run records continuously; the tare measurement reads that record
// block by block from block 0 of each run and must get the recorded points of
// every channel. With one support the record also holds the sensor of a
// plane that is off, and its copy tells that width.
TEST_F(ProcessMeasureTest, TareRunHandsOutItsContinuousRecordBlockByBlock) {
    struct Case {
        std::initializer_list<bool> supports;
        bool firstPlaneOn;
        unsigned channels;
    };
    // Four supports: the sensors of the three planes in use. One support:
    // its sensor, though its plane is off.
    const Case cases[] = {{{true, true, true, true}, true, 3},
                          {{true, true, true, true}, true, 3},
                          {{true, false, false, false}, false, 1}};
    // Noise is set before the board is opened. No mass is placed, so the noise is what makes the
    // points differ from zero and from run to run.
    _model.noise = SimBoard::kRealisticNoise;
    Machine& m = connected();
    m.setPiece(_piece.get());
    std::vector<std::vector<float>> previous;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        testing_workpiece::setSupports(c.supports);
        // Plane 1 is never switched on again, so the case that turns it off has to stay last.
        if (!c.firstPlaneOn)
            testing_workpiece::setPlane(dynamic_cast<Piece&>(*_piece).storage(), 1, {0});
        ASSERT_TRUE(m.start(kProcessTare));
        std::vector<std::vector<float>> channels;
        int points = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (points == 0 && std::chrono::steady_clock::now() < deadline) {
            // Zero means that block 0 is not recorded yet, so the read is repeated until points
            // arrive or the time is up.
            points = m.fillRevPoints(channels, 0);
            if (points == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        unsigned copied = 0, kind = 0, width = 0;
        const std::unique_ptr<int[]> copy = m.copyRevRecord(&copied, &kind, &width);
        m.cancel();
        // Notifications add up over the loop, so run n waits for the n-th end; waiting for one
        // would return at once from the second run on.
        ASSERT_TRUE(_notes.waitFor(kProcessTare, ++run));
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(points, Measurer::kMaxPoints);
        ASSERT_EQ(channels.size(), c.channels);
        for (const std::vector<float>& channel : channels) {
            EXPECT_EQ(channel.size(), std::size_t(points));
            // A channel made only of zeros would have the right length without holding recorded
            // data.
            EXPECT_NE(std::count(channel.begin(), channel.end(), 0.0f), points);  // the noise
        }
        // Block 0 of a new run is of that run, never the last run's.
        EXPECT_NE(channels, previous);
        previous = channels;
        ASSERT_TRUE(copy);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(copied, unsigned(points));
        EXPECT_EQ(width, c.channels);
        // A block not yet recorded gives nothing.
        std::vector<std::vector<float>> later;
        // Block 1000 lies far beyond what this short run recorded; the output must stay empty as
        // well as the count.
        EXPECT_EQ(m.fillRevPoints(later, 1000), 0);
        EXPECT_TRUE(later.empty());
    }
}
