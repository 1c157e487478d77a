// Faults around the processes on the board simulator: the ready check, the
// angle read, a gain change during a measurement and "mapi.dmp" beside a
// real board.
#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/MApi.h"
#include "platform/Files.h"

using namespace testing_machine;

namespace {

class ProcessFaultTest : public ThreePlaneMachineTest {
protected:
    SimBoard& board() {
        SimBoard* b = sim();
        EXPECT_NE(b, nullptr);
        return *b;
    }
};

// Waits in real time for a condition the worker brings about.
template <class F>
bool eventually(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST_F(ProcessFaultTest, FailedReadyCheckMovesNothingAndRefusesADirectStart) {
    Machine& m = connected();
    board().setDriveState(2);  // emergency stop
    m.setPiece(_piece.get());
    ASSERT_TRUE(run(kProcessMeasure));
    EXPECT_EQ(m.getResult(), kResultFault);
    int code = 0;
    m.getErrorText(&code);
    EXPECT_EQ(code, 9995);
    EXPECT_EQ(board().setPoint(), 0);
    EXPECT_EQ(sampleSets(*_piece), 0);
    // A direct start after the failed check is refused as well.
    m.setSpeed(10, true);
    EXPECT_EQ(board().setPoint(), 0);
    EXPECT_EQ(m.getResult(), kResultFault);
}

TEST_F(ProcessFaultTest, FailedAngleReadKeepsTheLastAngle) {
    Machine& m = connected();
    board().setAngleTurns(0.25);
    ASSERT_TRUE(eventually([&] { return std::fabs(m.getAngle() - 90) < 0.5; }));
    board().setUnansweredRegister(16);  // the angle register stops answering
    board().setAngleTurns(0.5);
    // Some idle polls later (each sleeps on the virtual clock) the failed
    // reads have published neither 0 nor the angle they could not read.
    const std::int64_t start = _clock.nowMs();
    ASSERT_TRUE(eventually([&] { return _clock.nowMs() - start > 2000; }));
    EXPECT_NEAR(m.getAngle(), 90, 0.5);
}

TEST_F(ProcessFaultTest, GainChangeDuringAMeasurementMeasuresAgainAtTheNewLevel) {
    Machine& m = connected();
    board().placeMassAtReading(0, 2.0, 100.0, 60.0);
    board().placeMassAtReading(2, 1.0, 100.0, 200.0);
    m.setPiece(_piece.get());
    ASSERT_TRUE(m.start(kProcessMeasure));
    ASSERT_TRUE(_notes.waitFor(0));  // the first session is in
    m.setGainLevel(2);               // one gain index, 1, for every channel
    ASSERT_TRUE(_notes.waitFor(kProcessMeasure));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultDone);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(m.getGainFactor(channel), 100) << channel;
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
}

TEST_F(ProcessFaultTest, PlaybackFileChangesNothingWithARealBoard) {
    ASSERT_TRUE(platform::replaceFile(MApi::kPlaybackFile, std::string(64, '\0')));
    Machine& m = connected();
    ASSERT_FALSE(m.isDemo());
    board().placeMassAtReading(0, 20.0, 100.0, 60.0);
    m.setPiece(_piece.get());
    ASSERT_TRUE(run(kProcessMeasure));
    // The drive was run: a real board never waits for a playback.
    EXPECT_EQ(m.getResult(), kResultDone);
    EXPECT_GE(sampleSets(*_piece), _piece->getSessionCount());
}
