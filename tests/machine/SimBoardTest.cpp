// The board simulator's own behaviour, seen through the report port.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "machine/BoardProtocol.h"
#include "tools/SimBoard.h"

using platform::ReportPort;
using platform::VirtualClock;

namespace {

// M_PI is not part of standard C++, so the value comes from std::numbers.
constexpr double kPi = std::numbers::pi;
// Packets in one block. Tests pass it to startStream and the helper sizes its read buffer with it,
// so the two must stay equal.
constexpr int kPackets = 100;

struct Sample {
    bool mark;
    int values[4];
};

// gtest builds a new fixture for each test, so time, registers and masses never carry over. The
// clock is declared before the board that is constructed on it, so it also outlives it.
struct SimTest : ::testing::Test {
    VirtualClock clock;
    SimBoard sim{clock};

    void set(std::uint32_t reg, std::uint32_t value) {
        ASSERT_EQ(sim.writeReport(board::makeSetRegister(reg, value), 1000), ReportPort::kOk);
    }
    // Runs the rotor at hz and lets it settle.
    void spin(double hz) {
        set(board::kRegAccStart, 1);
        set(board::kRegAccStop, 1);
        set(board::kRegSpeedSetPoint, std::uint32_t(board::setPointFromHz(hz)));
        // An acceleration value of 1 stands for 0.1 s from 0 to 50 Hz, so 10 Hz is reached in 20
        // ms and even a reversal from 10 to -10 Hz in 40 ms. The second slept here leaves plenty
        // of margin.
        clock.sleepMs(1000);
    }
    // The packets of the next `blocks` blocks.
    std::vector<std::vector<std::uint8_t>> packets(int blocks) {
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> block(kPackets * ReportPort::kReportSize);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(sim.readBlock(block.data(), 1000), ReportPort::kOk);
            for (int p = 0; p < kPackets; ++p)
                out.emplace_back(block.begin() + p * 64, block.begin() + (p + 1) * 64);
        }
        return out;
    }
    // Samples made after now: the block being filled is skipped first.
    std::vector<Sample> samples(int blocks) {
        packets(1);
        std::vector<Sample> out;
        for (const auto& p : packets(blocks))
            for (int i = 0; i < board::packet::setCount(p.data()); ++i) {
                // The protocol counts channels from 1, values from 0: channel 1 is values[0].
                Sample s{board::packet::hasMark(p.data(), i), {}};
                for (int c = 0; c < 4; ++c)
                    s.values[c] = board::packet::sample(p.data(), i, c + 1);
                out.push_back(s);
            }
        return out;
    }
    // Amplitude and phase (degrees, the angle after the mark's middle at
    // which channel c peaks) over whole revolutions.
    std::pair<double, double> synchronous(const std::vector<Sample>& s, int c) {
        // Sample positions of the middle of each mark. They serve as the zero angle of each
        // revolution, so the result doesn't depend on the mark's width.
        std::vector<double> middles;
        for (std::size_t i = 0; i < s.size();) {
            if (!s[i].mark) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < s.size() && s[j].mark)
                ++j;
            // The mark covers samples i to j - 1. Samples 10 to 14 give 12.0, samples 10 to 13
            // give 11.5.
            middles.push_back(double(i + j - 1) / 2.0);
            i = j;
        }
        // Three middles enclose two whole revolutions. Samples before the first and after the last
        // are left out, since a partial revolution would distort the sums.
        EXPECT_GE(middles.size(), 3u);
        double re = 0, im = 0;
        for (std::size_t m = 0; m + 1 < middles.size(); ++m) {
            const double period = middles[m + 1] - middles[m];
            // Starts at the first sample on or after the middle and stops before the next one, so
            // a sample lying exactly on a middle counts once, in the revolution it opens.
            for (std::size_t n = std::size_t(std::ceil(middles[m])); double(n) < middles[m + 1];
                 ++n) {
                const double theta = 2 * kPi * (double(n) - middles[m]) / period;
                re += s[n].values[c] * std::cos(theta);
                im += s[n].values[c] * std::sin(theta);
            }
        }
        // For A cos(theta - phi) the sums come to A * count / 2 times cos(phi) and sin(phi). Hence
        // the factor 2 / count for the amplitude, and atan2 gives the peak angle phi, moved from
        // -180..180 to 0..360.
        const double count = middles.back() - middles.front();
        const double amplitude = 2 * std::hypot(re, im) / count;
        double phase = std::atan2(im, re) * 180 / kPi;
        if (phase < 0) phase += 360;
        return {amplitude, phase};
    }
};

}  // namespace

// Steps a virtual clock through a ramp and a reversal and compares the speed with hand-computed
// values. At 25 Hz/s, 200 ms give 5 Hz or 300 rpm. After 500 ms the ramp would be at 12.5 Hz, so
// the speed must have stopped exactly at the 10 Hz set-point.
TEST_F(SimTest, DriveFollowsTheSetPointWithTheAccelerationTime) {
    // 2 s from 0 to 50 Hz: 25 Hz/s.
    set(board::kRegAccStart, 20);
    set(board::kRegAccStop, 10);
    set(board::kRegSpeedSetPoint, 100);  // 10 Hz
    clock.sleepMs(200);
    EXPECT_NEAR(sim.rpm(), 5.0 * 60, 1.0);
    EXPECT_EQ(sim.registerValue(board::kRegStatus) & board::status::kSpeedReached, 0u);
    clock.sleepMs(300);
    EXPECT_NEAR(sim.rpm(), 600.0, 1e-9);
    EXPECT_NE(sim.registerValue(board::kRegStatus) & board::status::kSpeedReached, 0u);
    // Reverse through zero: 50 Hz/s down, then 25 Hz/s up the other way.
    set(board::kRegSpeedSetPoint, std::uint32_t(-100));
    // Braking uses the stop time of 1 s from 50 Hz, so 10 Hz is gone after 200 ms. The 400 ms that
    // follow are what 25 Hz/s needs for 10 Hz.
    clock.sleepMs(200);
    EXPECT_NEAR(sim.rpm(), 0.0, 1.0);
    clock.sleepMs(400);
    EXPECT_NEAR(sim.rpm(), -600.0, 1e-9);
}

TEST_F(SimTest, AngleReadingIncreasesInTheNormalDirection) {
    spin(10.0);  // 10 turns per second
    const double a = sim.angleTurns();
    clock.sleepMs(20);
    // Ten turns per second for 20 ms make 0.2 turns. Adding 1 before fmod keeps the difference
    // positive when the reading wraps: from 0.9 to 0.1 is -0.8, which becomes 0.2.
    EXPECT_NEAR(std::fmod(sim.angleTurns() - a + 1.0, 1.0), 0.2, 1e-3);
    spin(-10.0);
    const double b = sim.angleTurns();
    clock.sleepMs(20);
    // The operands are swapped because the reading falls in reverse.
    EXPECT_NEAR(std::fmod(b - sim.angleTurns() + 1.0, 1.0), 0.2, 1e-3);
}

TEST_F(SimTest, PacketNumbersWrapAfterTenThousandAndCarryTheBlockFlag) {
    spin(10.0);
    sim.setPacketNumber(9998);
    ASSERT_EQ(sim.startStream(kPackets, 4), ReportPort::kOk);
    const auto p = packets(1);
    // 10000 is itself a valid number, so the counter has 10001 values before it returns to 0.
    const int expected[] = {9998, 9999, 10000, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(board::packet::number(p[i].data()), expected[i]);
        EXPECT_TRUE(board::packet::blockFlag(p[i].data()));
        EXPECT_EQ(board::packet::setCount(p[i].data()), 7);
    }
    set(board::kRegSpeedSetPoint, 200);
    // Clear while the drive takes the new set-point, set again once there.
    const auto q = packets(2);
    // Packet 20 of these 200 has to fall inside the ramp from 10 to 20 Hz, and the last one after
    // it. A change of the acceleration in spin() moves that window.
    EXPECT_FALSE(board::packet::blockFlag(q[20].data()));
    EXPECT_TRUE(board::packet::blockFlag(q.back().data()));
}

TEST_F(SimTest, VibrationFollowsTheRotorModel) {
    // Channel 1 of plane 0 influence 1e-4 counts per g mm (rad/s)^2.
    spin(10.0);
    // Sensor angle and lag are set to different values so that the phase check below notices if
    // either is dropped or has the wrong sign.
    sim.model().sensorAngleDeg[0] = 30.0;
    sim.model().lagDeg[0] = 15.0;
    sim.placeMassAtReading(0, 10.0, 100.0, 90.0);
    ASSERT_EQ(sim.startStream(kPackets, 8), ReportPort::kOk);
    auto s = samples(30);
    const double omega = 2 * kPi * 10.0;
    const auto [amplitude, phase] = synchronous(s, 0);
    // 10 g at 100 mm and omega = 62.8 rad/s give 1e-4 * 1000 * 3948, about 395 counts.
    EXPECT_NEAR(amplitude, 1e-4 * 10 * 100 * omega * omega, 2.0);
    // cos(rotation - beta - sensor - lag) peaks at 90 + 30 + 15 degrees.
    EXPECT_NEAR(phase, 135.0, 0.5);

    // Gain index 1 on channel 1 multiplies by ten; index 3 clips.
    set(board::kRegControl, 0x01);
    s = samples(30);
    EXPECT_NEAR(synchronous(s, 0).first, 10 * amplitude, 20.0);
    set(board::kRegControl, 0x03);
    s = samples(2);
    int peak = 0;
    for (const Sample& x : s)
        peak = std::max(peak, std::abs(x.values[0]));
    // Samples are 16 bits wide. Clipping at the negative end gives 32768 as an absolute value, so
    // the test accepts 32767 and above.
    EXPECT_GE(peak, 32767);

    sim.clearMasses();
    set(board::kRegControl, 0);
    // Without masses the samples must be exactly zero: the model adds no noise or offset of its
    // own.
    s = samples(2);
    for (const Sample& x : s)
        ASSERT_EQ(x.values[0], 0);
}

TEST_F(SimTest, MassesAddUpAndPlacedAtTheReferenceFollowTheReading) {
    spin(10.0);
    ASSERT_EQ(sim.startStream(kPackets, 8), ReportPort::kOk);
    // Placed at the reference point now: beta is the current reading.
    const double beta = sim.angleTurns() * 360.0;
    // The virtual clock has not moved since beta was read, so the mass lands at exactly that
    // angle. The returned number identifies it for removeMass later.
    const int first = sim.placeMass(1, 5.0, 100.0);
    auto s = samples(30);
    const auto one = synchronous(s, 1);
    EXPECT_NEAR(one.second, beta, 0.5);
    // The same mass opposite cancels it.
    sim.placeMassAtReading(1, 5.0, 100.0, beta + 180.0);
    s = samples(20);
    EXPECT_LT(synchronous(s, 1).first, 1.0);
    // Only the opposite mass remains. Its phase differs by 180 degrees, but its amplitude must
    // equal that of the first mass alone.
    sim.removeMass(first);
    s = samples(30);
    EXPECT_NEAR(synchronous(s, 1).first, one.first, 2.0);
}

TEST_F(SimTest, MarksHaveTheConfiguredWidth) {
    sim.model().markWidth = 5;
    spin(10.0);
    ASSERT_EQ(sim.startStream(kPackets, 8), ReportPort::kOk);
    const auto s = samples(30);
    int run = 0;
    std::vector<int> runs;
    for (const Sample& x : s) {
        if (x.mark)
            ++run;
        else if (run) {
            // A run is stored only when an unmarked sample ends it, so a mark cut off by the end
            // of the data is never counted.
            runs.push_back(run);
            run = 0;
        }
    }
    ASSERT_GE(runs.size(), 2u);
    // Four samples are accepted as well as five, because the edges of a mark need not coincide
    // with samples.
    for (std::size_t i = 1; i < runs.size(); ++i)  // the first may be cut by the block start
        EXPECT_TRUE(runs[i] == 5 || runs[i] == 4) << runs[i];
}

TEST_F(SimTest, StalledStreamAndNoMarks) {
    spin(10.0);
    ASSERT_EQ(sim.startStream(kPackets, 4), ReportPort::kOk);
    sim.setMarksEnabled(false);
    for (const Sample& x : samples(3))
        ASSERT_FALSE(x.mark);
    sim.setStreamStalled(true);
    std::vector<std::uint8_t> block(kPackets * 64);
    const auto start = clock.nowMs();
    EXPECT_EQ(sim.readBlock(block.data(), 100), ReportPort::kTimedOut);
    // The wait passes on the virtual clock, so the timeout can be checked to the exact
    // millisecond.
    EXPECT_EQ(clock.nowMs() - start, 100);
}

TEST_F(SimTest, SpeedThatNeverSettlesNeverSetsTheBlockFlag) {
    spin(10.0);
    sim.setNeverSettles(20.0);
    ASSERT_EQ(sim.startStream(kPackets, 4), ReportPort::kOk);
    double low = 1e9, high = 0;
    // Collects the speed range over 3000 packets. The spread checked at the end shows that the
    // speed really moved while the flag stayed clear.
    for (const auto& p : packets(30)) {
        ASSERT_FALSE(board::packet::blockFlag(p.data()));
        low = std::min(low, double(board::packet::speed(p.data())));
        high = std::max(high, double(board::packet::speed(p.data())));
    }
    EXPECT_GT(high - low, 20.0);
}
