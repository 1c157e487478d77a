// Turning to an angle (process 8) on the board simulator, and the lost USB
// link during a run.
#include <gtest/gtest.h>

#include <cmath>

#include "MachineFixture.h"

using namespace testing_machine;

namespace {

double angleDistance(double a, double b) {
    double d = std::fabs(a - b);
    return d > 180 ? 360 - d : d;
}

}  // namespace

TEST_F(MachineTest, TurnEndsWithinTheToleranceFromEitherSide) {
    mainConfig().item(setting::autoTurns).setBool(true, 0);
    mainConfig().item(setting::autoTurns).setBool(true, 1);
    Machine& m = connected();
    SimBoard* board = sim();
    ASSERT_NE(board, nullptr);
    const double tolerance = mainConfig().item(setting::turnAngle).getFloat(0);
    struct Case {
        double from, target;
    };
    for (const Case& c : {Case{10, 200}, Case{300, 200}, Case{350, 20}, Case{90, 45}}) {
        board->setAngleTurns(c.from / 360);
        m.setTurnTarget(c.target, 0, 0);
        _notes.clear();
        ASSERT_TRUE(run(kProcessTurn)) << c.from << " -> " << c.target;
        EXPECT_EQ(m.getResult(), kResultDone);
        // Let the rotor come to rest, then read where it stands.
        for (int i = 0; i < 200 && std::fabs(board->rpm()) > 0.01; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(angleDistance(board->angleTurns() * 360, c.target), tolerance)
            << c.from << " -> " << c.target;
        EXPECT_EQ(m.getPhase(), kPhaseIdle);
    }
}

TEST_F(MachineTest, MillingSweepSpeedIsRefusedWithoutNominalSpeed) {
    mainConfig().item(setting::autoTurns).setBool(true, 1);
    mainConfig().item(setting::autoTurns).setBool(true, 0);
    Machine& m = connected();
    SimBoard* board = sim();
    ASSERT_NE(board, nullptr);
    board->setAngleTurns(0);
    m.setTurnTarget(0, 30, 0);  // sweep 30 degrees around 0
    ASSERT_TRUE(m.start(kProcessTurn));
    // Factory nominal speed 0: the feed cannot be turned into a set-point.
    EXPECT_EQ(m.setTurnSpeed(50, 0), 0);
    ASSERT_TRUE(_notes.waitFor(kProcessTurn));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultFault);
    int code = 0;
    m.getErrorText(&code);
    EXPECT_EQ(code, Machine::kTurnSpeedUnset);
    EXPECT_EQ(board->setPoint(), 0);
}

TEST_F(MachineTest, LostUsbLinkDuringARunGives9999AndAReconnect) {
    Machine& m = connected();
    // The screen reads result and message when it hears of the end (the
    // reconnection that follows starts a process of its own).
    std::wstring message;
    int result = -1;
    int code = 0;
    _notes.onEnd([&](int process) {
        if (process != kProcessCalibrate) return;
        result = m.getResult();
        message = m.getErrorText(&code);
    });
    ASSERT_TRUE(m.start(kProcessCalibrate));
    // Disconnect while the drive accelerates.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m.getPhase() != kPhaseCalibrating && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    _notes.clear();
    sim()->disconnect();
    ASSERT_TRUE(_notes.waitFor(kProcessCalibrate));
    EXPECT_EQ(result, kResultFault);
    EXPECT_EQ(code, 9999) << std::string(message.begin(), message.end());
    // The idle poll finds the board gone and connects again.
    ASSERT_TRUE(_notes.waitFor(kProcessConnect));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(m.checkLinkLost());
    EXPECT_FALSE(m.isDemo());
}

TEST_F(MachineTest, LostUsbLinkDuringATurnIsAFault) {
    Machine& m = connected();
    // The screen reads result and message when it hears of the end.
    int result = -1;
    int code = 0;
    _notes.onEnd([&](int process) {
        if (process != kProcessTurn) return;
        result = m.getResult();
        m.getErrorText(&code);
    });
    // Without automatic turns the operator turns by hand: the process waits.
    sim()->setAngleTurns(10.0 / 360);
    m.setTurnTarget(200, 0, 0);
    _notes.clear();
    ASSERT_TRUE(m.start(kProcessTurn));
    sim()->disconnect();
    ASSERT_TRUE(_notes.waitFor(kProcessTurn));
    EXPECT_EQ(result, kResultFault);
    // 9999 when the turn found the board gone; 9900 in the rarer case that
    // the idle poll found it first and the turn never ran.
    EXPECT_TRUE(code == 9999 || code == 9900) << code;
    ASSERT_TRUE(_notes.waitFor(kProcessConnect));
    ASSERT_TRUE(waitIdle());
}
