// DCS against the board simulator through the report port.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>

#include "machine/BoardProtocol.h"
#include "machine/DCS.h"
#include "tools/SimBoard.h"

using platform::ReportPort;
using platform::VirtualClock;

namespace {

// The clock is declared before dcs, so it is destroyed after it and outlives the simulator that
// dcs owns and that runs on this clock.
struct DcsTest : ::testing::Test {
    VirtualClock clock;
    SimBoard* sim = nullptr;
    std::unique_ptr<DCS> dcs;

    DcsTest() {
        auto port = std::make_unique<SimBoard>(clock);
        // The raw pointer has to be taken before the move, which leaves port empty.
        sim = port.get();
        dcs = std::make_unique<DCS>(std::move(port));
    }
};

std::string hex(const board::Report& report, std::size_t count) {
    std::string text;
    // Three characters of " %02X" plus the terminating zero. The first byte goes without the
    // space, so the text compares directly with a literal such as "10 00 02".
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", report[i]);
        text += byte;
    }
    return text;
}

}  // namespace

TEST_F(DcsTest, EveryOperationSendsItsExactReport) {
    struct Case {
        const char* name;
        std::function<int(DCS&)> call;
        const char* bytes;  // bytes 0-9; all later bytes must be zero
        // (in order: the angle and speed rows before the status read see
        // firmware 0, those after it the simulator's 3.6)
    };
    // The lambdas below capture these by reference as targets for the values read; the table
    // checks the request bytes, not the results.
    std::uint32_t u = 0;
    double d = 0;
    int i = 0;
    // Byte 2 holds the register and bytes 6 to 9 the value, low byte first. 400 Hz is limited to
    // 3270 = 0x0CC6, sent as C6 0C; -1.25 Hz becomes -12, sign-extended to F4 FF FF FF; 300 =
    // 0x012C is sent as 2C 01.
    const Case cases[] = {
        {"setSpeed 400 Hz limited", [](DCS& c) { return c.setSpeed(400.0); },
         "10 00 02 00 00 00 C6 0C 00 00"},
        {"setSpeed -1.25 Hz", [](DCS& c) { return c.setSpeed(-1.25); },
         "10 00 02 00 00 00 F4 FF FF FF"},
        {"setCtrlFlags", [](DCS& c) { return c.setCtrlFlags(0x12345678); },
         "10 00 00 00 00 00 78 56 34 12"},
        {"getCtrlFlags", [&](DCS& c) { return c.getCtrlFlags(&u); },
         "11 00 00 00 00 00 00 00 00 00"},
        {"getAngle old firmware", [&](DCS& c) { return c.getAngle(&d); },
         "11 00 04 00 00 00 00 00 00 00"},
        {"getSpeed old firmware", [&](DCS& c) { return c.getSpeed(&d); },
         "11 00 03 00 00 00 00 00 00 00"},
        {"getStatusFlags", [&](DCS& c) { return c.getStatusFlags(&u); },
         "11 00 01 00 00 00 00 00 00 00"},
        {"getAngle firmware 3.6", [&](DCS& c) { return c.getAngle(&d); },
         "11 00 10 00 00 00 00 00 00 00"},
        {"getSpeed firmware 3.6", [&](DCS& c) { return c.getSpeed(&d); },
         "11 00 11 00 00 00 00 00 00 00"},
        {"getWeldingState", [&](DCS& c) { return c.getWeldingState(&i); },
         "11 00 14 00 00 00 00 00 00 00"},
        {"getParam14", [&](DCS& c) { return c.getParam14(&i); }, "11 00 0E 00 00 00 00 00 00 00"},
        {"getWeldingProgress", [&](DCS& c) { return c.getWeldingProgress(&i); },
         "11 00 15 00 00 00 00 00 00 00"},
        {"getInverterError", [&](DCS& c) { return c.getInverterError(&i); },
         "11 00 08 00 00 00 00 00 00 00"},
        {"startTraining", [](DCS& c) { return c.startTraining(); },
         "12 00 00 00 00 00 00 00 00 00"},
        {"setAccStart", [](DCS& c) { return c.setAccStart(25); }, "10 00 05 00 00 00 19 00 00 00"},
        {"setAccStop", [](DCS& c) { return c.setAccStop(300); }, "10 00 06 00 00 00 2C 01 00 00"},
        {"setAccType", [](DCS& c) { return c.setAccType(2); }, "10 00 07 00 00 00 02 00 00 00"},
        {"getRegister 24", [&](DCS& c) { return c.getRegister(24, &u); },
         "11 00 18 00 00 00 00 00 00 00"},
        {"setRegister 23", [](DCS& c) { return c.setRegister(23, 5); },
         "10 00 17 00 00 00 05 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the report of the previous case, so that the size check below proves one call
        // sends exactly one report.
        sim->clearReceived();
        EXPECT_EQ(c.call(*dcs), 0);
        const auto received = sim->received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(hex(received[0], 10), c.bytes);
        for (std::size_t b = 10; b < 64; ++b)
            EXPECT_EQ(received[0][b], 0) << "byte " << b;
    }
}

TEST_F(DcsTest, AccuracyWritesRegisterTenWithTheSecondValueFirst) {
    EXPECT_EQ(dcs->setAccuracy(1, 2, 3), 0);
    const auto received = sim->received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(hex(received[0], 10), "10 00 0A 00 00 00 02 00 00 00");
    EXPECT_EQ(hex(received[1], 10), "10 00 0B 00 00 00 01 00 00 00");
    EXPECT_EQ(hex(received[2], 10), "10 00 0C 00 00 00 03 00 00 00");

    sim->clearReceived();
    // One write is lost, yet nothing at all arrives: setAccuracy gives up at the first failure.
    // Had it gone on, the second and third writes would show up in received().
    sim->setLostWrites(1);
    EXPECT_EQ(dcs->setAccuracy(1, 2, 3), ReportPort::kTimedOut);
    EXPECT_TRUE(sim->received().empty());
}

TEST_F(DcsTest, FirmwareVersionSelectsAngleAndSpeedRegisters) {
    struct Case {
        int version;
        unsigned angleRegister;
        unsigned speedRegister;
    };
    // The version is major * 10 + minor. The angle register changes at minor 4 and the speed
    // register by minor 5 or 6, and 40 falls back to the old pair, so a plain comparison of the
    // whole number with 34 would pick wrong registers for 40 and 43. 127 reads as 12.7.
    const Case cases[] = {
        {29, 4, 3}, {33, 4, 3}, {34, 16, 3}, {35, 16, 17}, {39, 16, 17},
        {40, 4, 3}, {43, 4, 3}, {44, 16, 3}, {46, 16, 17}, {127, 16, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        sim->setFirmwareVersion(c.version);
        std::uint32_t word = 0;
        // The version reaches DCS through the status read, so this call must come before the angle
        // and speed reads that depend on it.
        ASSERT_EQ(dcs->getStatusFlags(&word), 0);
        EXPECT_EQ(dcs->firmwareMajor(), unsigned(c.version / 10));
        EXPECT_EQ(dcs->firmwareMinor(), unsigned(c.version % 10));
        sim->clearReceived();
        double value = 0;
        ASSERT_EQ(dcs->getAngle(&value), 0);
        ASSERT_EQ(dcs->getSpeed(&value), 0);
        const auto received = sim->received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(board::reportRegister(received[0]), c.angleRegister);
        EXPECT_EQ(board::reportRegister(received[1]), c.speedRegister);
    }
}

TEST_F(DcsTest, FailedStatusReadKeepsTheCachedVersion) {
    sim->setFirmwareVersion(36);
    std::uint32_t word = 0;
    ASSERT_EQ(dcs->getStatusFlags(&word), 0);
    // If the failed read changed the cache, the version would show up as 2.0 instead of 3.6.
    sim->setFirmwareVersion(20);
    sim->setUnanswered(1);
    // 77 is a marker: a failed read must leave the caller's variable as it was.
    std::uint32_t out = 77;
    EXPECT_NE(dcs->getStatusFlags(&out), 0);
    EXPECT_EQ(out, 77u);
    EXPECT_EQ(dcs->firmwareMajor(), 3u);
    EXPECT_EQ(dcs->firmwareMinor(), 6u);
}

TEST(BoardConversions, SetPointAngleAndPeriod) {
    EXPECT_EQ(board::setPointFromHz(400.0), 3270);
    EXPECT_EQ(board::setPointFromHz(-400.0), -3270);
    EXPECT_EQ(board::setPointFromHz(-1.25), -12);
    // The set-point is in tenths of a hertz, cut toward zero: 12.39 gives 123, not 124, and -1.25
    // above gives -12, not -13.
    EXPECT_EQ(board::setPointFromHz(12.39), 123);
    EXPECT_EQ(board::setPointFromHz(0.0), 0);
    // The largest 16-bit word stands for the full turn, so the scale is 2 pi / 65535, not 2 pi /
    // 65536.
    EXPECT_DOUBLE_EQ(board::radiansFromAngleWord(65535), 2.0 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(board::radiansFromAngleWord(0), 0.0);
    // A period of 0 yields 0 rpm instead of a division by zero.
    EXPECT_DOUBLE_EQ(board::rpmFromPeriod(0), 0.0);
    EXPECT_DOUBLE_EQ(board::rpmFromPeriod(1000), 600.0);
    // The newer angle format carries the bits of a float in turns; a quarter turn is pi / 2.
    EXPECT_DOUBLE_EQ(board::radiansFromTurns(board::bitsFromFloat(0.25f)), std::numbers::pi / 2);
}

TEST_F(DcsTest, SpeedAndAngleFollowTheRotorOnBothFirmwareGenerations) {
    ASSERT_EQ(dcs->setAccStart(1), 0);
    for (int version : {30, 36}) {
        SCOPED_TRACE(version);
        sim->setFirmwareVersion(version);
        std::uint32_t word = 0;
        ASSERT_EQ(dcs->getStatusFlags(&word), 0);
        ASSERT_EQ(dcs->setSpeed(10.0), 0);
        // Moves virtual time on so that the rotor can reach 10 turns per second, the 600 rpm
        // expected below.
        clock.sleepMs(2000);
        double rpm = 0;
        ASSERT_EQ(dcs->getSpeed(&rpm), 0);
        EXPECT_NEAR(rpm, 600.0, 0.5);
        double radians = -1;
        ASSERT_EQ(dcs->getAngle(&radians), 0);
        // At 10 turns per second the rotor moves 0.063 rad in a millisecond, so this tolerance
        // needs the answer and angleTurns() to refer to the same virtual time. One step of a
        // 16-bit angle word, about 0.0001 rad, fits into it.
        EXPECT_NEAR(radians, sim->angleTurns() * 2 * std::numbers::pi, 1e-3);
    }
}

TEST_F(DcsTest, AReplyThatNeverComesIsAFailure) {
    sim->setUnanswered(1);
    std::uint32_t value = 123;
    const auto start = clock.nowMs();
    EXPECT_EQ(dcs->getRegister(board::kRegExtInputs, &value), ReportPort::kTimedOut);
    EXPECT_EQ(value, 123u);
    // An exact comparison is possible because the time-out passes on the virtual clock, without
    // scheduling delays.
    EXPECT_EQ(clock.nowMs() - start, board::kTransferTimeoutMs);
    // The next exchange is answered normally.
    EXPECT_EQ(dcs->getRegister(board::kRegExtInputs, &value), 0);
    EXPECT_EQ(value, 0xffffffffu);
}

TEST_F(DcsTest, AWrongReplyFailsAndAStaleAnswerIsNotTaken) {
    std::uint32_t value = 5;
    sim->setWrongAnswers(1, 0x0083);
    EXPECT_EQ(dcs->getRegister(board::kRegExtInputs, &value), DCS::kWrongAnswer);
    EXPECT_EQ(value, 5u);
    // A stream packet as reply never counts as an answer either.
    sim->setWrongAnswers(1, board::kPacket);
    EXPECT_NE(dcs->getRegister(board::kRegExtInputs, &value), 0);
    EXPECT_EQ(value, 5u);
    // A short report is neither an answer nor a packet.
    sim->injectShortReport(20);
    EXPECT_EQ(dcs->getRegister(board::kRegExtInputs, &value), 0);
    EXPECT_EQ(value, 0xffffffffu);
    // An answer arriving unasked (late) is dropped before the next request.
    sim->injectForeignReport(board::kRegisterAnswer);
    sim->setParam14(0x1234);
    int param = 0;
    EXPECT_EQ(dcs->getParam14(&param), 0);
    EXPECT_EQ(param, 0x1234);
}

TEST_F(DcsTest, WritesThatNeverArriveAreNotDone) {
    sim->setLostWrites(1);
    EXPECT_EQ(dcs->setSpeed(10.0), ReportPort::kTimedOut);
    // The set-point is still 0 after the lost write, so the value 100 below, 10.0 Hz in tenths,
    // comes from the second call.
    EXPECT_EQ(sim->setPoint(), 0);
    EXPECT_EQ(dcs->setSpeed(10.0), 0);
    EXPECT_EQ(sim->setPoint(), 100);
}

TEST_F(DcsTest, DisconnectedBoardFailsEveryTransfer) {
    sim->disconnect();
    std::uint32_t word = 0;
    EXPECT_EQ(dcs->getStatusFlags(&word), ReportPort::kFailed);
    EXPECT_EQ(dcs->setCtrlFlags(1), ReportPort::kFailed);
    // Starting a stream on a lost board reports kNotStarted, unlike the register transfers above,
    // which report kFailed.
    EXPECT_EQ(dcs->startStream(10, 4), ReportPort::kNotStarted);
}

TEST(DcsThreads, ExchangesFromTwoThreadsGetTheirOwnAnswers) {
    // Real time here: both threads must really run at once.
    SimBoard* sim = nullptr;
    auto port = std::make_unique<SimBoard>(platform::steadyClock());
    sim = port.get();
    DCS dcs(std::move(port));
    // The two registers hold different values, so an answer delivered to the wrong thread shows up
    // as a mismatch.
    sim->setParam14(0x1111);
    sim->setExtInputs(0x2222);
    std::atomic<int> wrong{0};
    // Captures dcs and wrong by reference, so both threads must be joined before these locals go
    // away. Failures are counted in the atomic and checked once after the joins.
    auto hammer = [&](std::uint32_t reg, std::uint32_t expected) {
        for (int n = 0; n < 2000; ++n) {
            std::uint32_t value = 0;
            if (dcs.getRegister(reg, &value) != 0 || value != expected) ++wrong;
        }
    };
    std::thread a(hammer, board::kRegParam14, 0x1111u);
    std::thread b(hammer, board::kRegExtInputs, 0x2222u);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}
