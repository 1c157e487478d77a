// The machine object: connection with its attempts, the demo machine and the
// named lock, the status published with the end notification, requests and
// the direct calls.
#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "machine/MApi.h"
#include "machine/MachineErrors.h"
#include "platform/ProcessLock.h"

using namespace testing_machine;

TEST_F(MachineTest, ConnectsToTheBoard) {
    Machine& m = connected();
    EXPECT_FALSE(m.isDemo());
    EXPECT_EQ(m.getApiName().rfind(L"KDCS", 0), 0u);
    EXPECT_EQ(m.getPhase(), kPhaseIdle);
    EXPECT_EQ(_notes.codes(), std::vector<int>{kProcessConnect});
}

TEST_F(MachineTest, NoBoardGivesTheDemoMachineAfterItsAttempts) {
    _boardPresent = false;
    Machine& m = makeMachine();
    EXPECT_EQ(m.getPhase(), kPhaseConnecting);
    int code = 0;
    EXPECT_NE(m.getErrorText(&code).find(L"инициализация"), std::wstring::npos);
    EXPECT_EQ(code, 9900);
    ASSERT_TRUE(run(kProcessConnect));
    EXPECT_TRUE(m.isDemo());
    EXPECT_EQ(m.getApiName(), L"Demo 0.0");
    // 50 attempts 1 s apart; the board is tried at most once in 10 s.
    EXPECT_EQ(_opened.load(), 5);
    EXPECT_EQ(m.getPhase(), kPhaseIdle);
}

TEST_F(MachineTest, ASecondRunningCopyWorksWithTheDemoMachine) {
    platform::ProcessLock other(lockFile());
    ASSERT_TRUE(other.tryLock());
    Machine& m = makeMachine();
    ASSERT_TRUE(run(kProcessConnect));
    EXPECT_TRUE(m.isDemo());
    EXPECT_EQ(_opened.load(), 0);
}

TEST_F(MachineTest, TheEndIsToldAfterProcessAndPhaseAreCleared) {
    Machine& m = connected();
    // A screen that starts the next process in reaction to the end.
    std::atomic<int> restarted{0};
    _notes.onEnd([&](int code) {
        if (code == kProcessTurn && restarted.load() == 0)
            restarted = m.start(kProcessTurn) ? 1 : 2;
    });
    ASSERT_TRUE(run(kProcessTurn));
    ASSERT_TRUE(_notes.waitFor(kProcessTurn, 2));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(restarted.load(), 1);
    for (const auto& e : _notes.entries()) {
        if (e.code == 0) continue;
        EXPECT_EQ(e.status.process, 0) << e.code;
        EXPECT_EQ(e.status.phase, kPhaseIdle) << e.code;
    }
}

TEST_F(MachineTest, CancelTwiceWhileIdle) {
    Machine& m = connected();
    m.start(kProcessTurn);
    ASSERT_TRUE(_notes.waitFor(kProcessTurn));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(m.cancel());
    EXPECT_TRUE(m.cancel());
}

TEST_F(MachineTest, MeasuringRunAboveTheDriveLimitIsRefused) {
    Machine& m = connected();
    auto piece = makePiece();
    mainConfig().item(setting::maxRpm).setFloat(300, piece->isBeltDrive() ? 1 : 0);
    m.setPiece(piece.get());
    EXPECT_FALSE(m.start(kProcessMeasure));
    int code = 0;
    const std::wstring text = m.getErrorText(&code);
    EXPECT_EQ(code, 9913);
    EXPECT_EQ(text.rfind(L"Ошибка!\nЧастота вращения изделия", 0), 0u);
    EXPECT_EQ(m.status().process, 0);
    m.setPiece(nullptr);
}

TEST_F(MachineTest, BrakeIsReleasedAfterItsHoldingTime) {
    Machine& m = connected();
    struct Case {
        int delay;
        bool released;
    };
    for (const Case& c : {Case{3, true}, Case{0, false}}) {
        mainConfig().item(setting::brakeDelay).setInt(c.delay, 0);
        m.setBrake(true);
        EXPECT_FALSE(m.checkBrakeTimeout());
        _clock.advance(std::chrono::milliseconds(3001));
        EXPECT_EQ(m.checkBrakeTimeout(), c.released) << c.delay;
        EXPECT_EQ(mainConfig().item(setting::clampOn).getBool(), !c.released);
        m.setBrake(false);
    }
}

TEST_F(MachineTest, LostLinkFlagIsReturnedOnce) {
    Machine& m = connected();
    EXPECT_FALSE(m.checkLinkLost());
    m.onKey('u');
    EXPECT_TRUE(m.checkLinkLost());
    EXPECT_FALSE(m.checkLinkLost());
}

TEST_F(MachineTest, DirectSetPointIsClampedNeverWrapped) {
    Machine& m = connected();
    SimBoard* board = sim();
    ASSERT_NE(board, nullptr);
    m.setSpeed(400.0, true);  // 40000 in 0.01 Hz does not fit 16 bits
    EXPECT_GT(board->setPoint(), 0);
    m.setSpeed(-400.0, true);
    EXPECT_LT(board->setPoint(), 0);
    m.setSpeed(0, true);
    EXPECT_EQ(board->setPoint(), 0);
}

TEST_F(MachineTest, DirectCallsSurviveResetsOnTheWorker) {
    Machine& m = connected();
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load()) {
            m.getAdcFullScale();
            m.isPacketLost();
            m.onKey('x');
            m.setSpeed(0, true);
        }
    });
    // Each disconnect makes the worker drop the board and connect again.
    for (int i = 0; i < 3; ++i) {
        _notes.clear();
        if (SimBoard* board = sim()) board->disconnect();
        ASSERT_TRUE(_notes.waitFor(kProcessConnect));
        ASSERT_TRUE(waitIdle());
    }
    stop = true;
    window.join();
    EXPECT_TRUE(m.checkLinkLost());
    EXPECT_FALSE(m.isDemo());
}

TEST_F(MachineTest, TurnSpeedWithoutNominalSpeedOrRadiusIsRefused) {
    Machine& m = connected();
    auto piece = makePiece();
    m.setPiece(piece.get());
    struct Case {
        double nominal;
        int plane;  // the default workpiece's planes have no radius
        double percent;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1500, 1, 0}, Case{1500, 0, 40}, Case{1500, 0, 150}}) {
        mainConfig().item(setting::nominalSpeed).setFloat(c.nominal, 2);
        const double got = m.setTurnSpeed(c.percent == 0 ? 40 : c.percent, c.plane);
        if (c.percent == 0) {
            EXPECT_EQ(got, 0) << c.nominal << " " << c.plane;
            int code = 0;
            m.getErrorText(&code);
            EXPECT_EQ(code, Machine::kTurnSpeedUnset);
        } else {
            EXPECT_EQ(got, std::min(c.percent, 100.0));
        }
    }
    m.setPiece(nullptr);
}

TEST_F(MachineTest, CannedKeysNeverReachARealWorkpieceWithoutServiceMode) {
    Machine& m = connected();
    m.onKey('1');
    // No cancel was set: a real board outside service mode takes no canned key.
    EXPECT_FALSE(m.cancel());
}

TEST_F(MachineTest, StartWhileBusyChangesNothing) {
    Machine& m = connected();
    mainConfig().item(setting::autoTurns).setBool(false, 0);
    // Without auto-turning, the turn waits for the rotor to reach the target.
    m.setTurnTarget(180, 0, 0);
    ASSERT_TRUE(m.start(kProcessTurn));
    // A measuring run that would also be refused for the drive's limit: the
    // busy refusal comes first and leaves the running process's message.
    auto piece = makePiece();
    mainConfig().item(setting::maxRpm).setFloat(300, piece->isBeltDrive() ? 1 : 0);
    m.setPiece(piece.get());
    EXPECT_FALSE(m.start(kProcessMeasure));
    EXPECT_EQ(m.status().process, kProcessTurn);
    int code = 0;
    m.getErrorText(&code);
    EXPECT_NE(code, 9913);
    if (SimBoard* board = sim()) board->setAngleTurns(0.5);
    ASSERT_TRUE(_notes.waitFor(kProcessTurn));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m.getResult(), kResultDone);
    m.setPiece(nullptr);
}

TEST_F(MachineTest, UpdateModeEndsTheWorkerAndTheNextStartMakesANewOne) {
    Machine& m = connected();
    EXPECT_TRUE(m.setUpdateMode());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m.isThreadRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(m.isThreadRunning());
    EXPECT_TRUE(m.shutdown());
    ASSERT_TRUE(run(kProcessTurn));
    EXPECT_TRUE(m.isThreadRunning());
}

TEST_F(MachineTest, AStartWhileTheWorkerEndsIsNeverLeftPending) {
    Machine& m = connected();
    int turns = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        if (!m.isThreadRunning()) {
            ASSERT_TRUE(run(kProcessTurn, ++turns));
        }
        // The worker ends for the update while the start comes in: the
        // process either runs first or ends unrun, and is always told.
        m.setUpdateMode();
        ASSERT_TRUE(m.start(kProcessTurn));
        ASSERT_TRUE(_notes.waitFor(kProcessTurn, ++turns, std::chrono::seconds(20)));
        ASSERT_TRUE(waitIdle(std::chrono::seconds(20)));
    }
    ASSERT_TRUE(run(kProcessTurn, ++turns));
}

TEST_F(MachineTest, AStartWhenTheBoardIsFoundGoneIsNeverLost) {
    Machine& m = connected();
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        _notes.clear();
        // The idle poll finds the board gone while the start comes in: the
        // process either runs first or ends unrun, and is always told.
        sim()->disconnect();
        if (m.start(kProcessTurn)) {
            ASSERT_TRUE(_notes.waitFor(kProcessTurn, 1, std::chrono::seconds(20)));
        }
        ASSERT_TRUE(_notes.waitFor(kProcessConnect, 1, std::chrono::seconds(20)));
        ASSERT_TRUE(waitIdle(std::chrono::seconds(20)));
    }
}
