#include "workpiece/Extraction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "settings/Logger.h"

namespace {

using workpiece::ExtractionParams;
using workpiece::SignalExtraction;
using workpiece::SignalSample;

constexpr double kPi = std::numbers::pi;

double radians(double degrees) {
    return degrees * kPi / 180.0;
}

// Smallest distance between two angles in degrees.
double angleDistance(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// The vibration one channel shows: amplitude * sin(phi - phase) + offset,
// phi the rotation angle from the mark, so that the phase is the lag behind
// the mark.
struct Tone {
    double amplitude = 0;
    double phaseDeg = 0;
    double offset = 0;
};

// One revolution of n time steps, channels interleaved, rounded to the
// board's integers after Gaussian noise of the given size.
std::vector<std::int32_t> revolution(const std::vector<Tone>& tones, int n, double sigma,
                                     std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    std::vector<std::int32_t> block;
    for (int j = 0; j < n; ++j) {
        const double phi = 2.0 * kPi * j / n;
        for (const Tone& t : tones) {
            double v = t.amplitude * std::sin(phi - radians(t.phaseDeg)) + t.offset;
            if (sigma > 0) v += noise(rng);
            block.push_back(static_cast<std::int32_t>(std::lround(v)));
        }
    }
    return block;
}

ExtractionParams params(int channels, int sessions = 0, bool constantTerm = true,
                        double delta = 3) {
    ExtractionParams p;
    p.channels = channels;
    p.sessionCount = sessions;
    p.constantTerm = constantTerm;
    p.measureDelta = delta;
    return p;
}

// Records every line written to it.
class RecordingLogger : public LoggerBase {
public:
    void write(const char* format, va_list args) override {
        char line[320];
        std::vsnprintf(line, sizeof line, format, args);
        lines.emplace_back(line);
    }
    void open(bool) override {}
    std::vector<std::string> lines;
};

// ---------------------------------------------------------------------------
// Recovery of amplitude and phase from noisy revolutions.

struct RecoveryCase {
    const char* name;
    std::vector<Tone> tones;
    double sigma;
    bool constantTerm;
    int scale;
    int preRevs;  // revolutions that only accumulate before the fit is tested
};

class ExtractionRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(ExtractionRecovery, RecoversAmplitudeAndPhaseWithinTheNoise) {
    const RecoveryCase& tc = GetParam();
    const int channels = static_cast<int>(tc.tones.size());
    const int perRev = 1090;  // 1000 min^-1 at 18175 samples per second
    const std::array<double, 4> shift{0.0, 10.0, -20.0, 5.0};

    ExtractionParams p = params(channels, 1, tc.constantTerm);
    p.phaseShift = shift;
    SignalExtraction ex;
    ex.initExtraction(p);
    // Channel i is wired to sensor 3 - i, so the shifts are taken by sensor.
    for (int i = 0; i < channels; ++i)
        ex.resetChannel(i, tc.scale, 3 - i);

    std::mt19937 rng(20201217);
    int revs = 0;
    bool stored = false;
    while (!stored && revs < 40) {
        std::vector<std::int32_t> block = revolution(tc.tones, perRev, tc.sigma, rng);
        stored = ex.processRevolutions(block, revs < tc.preRevs);
        ++revs;
    }
    ASSERT_TRUE(stored);
    EXPECT_GT(revs, tc.preRevs);
    ASSERT_EQ(ex.sampleCount(), channels);
    const SignalSample* set = ex.getSampleSet(-1);
    ASSERT_NE(set, nullptr);

    // Least squares over N samples in white noise of variance s^2 gives each
    // coefficient, and so the amplitude, a variance of 2 s^2 / N; rounding to
    // integers adds 1/12 to s^2. Five standard deviations, scaled.
    const double n = static_cast<double>(revs) * perRev;
    const double sd = std::sqrt(2.0 * (tc.sigma * tc.sigma + 1.0 / 12.0) / n);
    for (int i = 0; i < channels; ++i) {
        const Tone& t = tc.tones[static_cast<std::size_t>(i)];
        SCOPED_TRACE(testing::Message() << "channel " << i);
        EXPECT_NEAR(set[i].amplitude, tc.scale * t.amplitude, tc.scale * 5.0 * sd);
        const double wantDeg =
            std::fmod(t.phaseDeg + shift[static_cast<std::size_t>(3 - i)] + 360.0, 360.0);
        const double tolDeg = 5.0 * sd / t.amplitude * 180.0 / kPi;
        EXPECT_LE(angleDistance(set[i].phaseDeg, wantDeg), tolDeg)
            << set[i].phaseDeg << " vs " << wantDeg;
        EXPECT_NEAR(set[i].phaseRad, radians(set[i].phaseDeg), 1e-9);
        EXPECT_GE(set[i].phaseDeg, 0.0);
        EXPECT_LT(set[i].phaseDeg, 360.0);
        EXPECT_EQ(set[i].scale, tc.scale);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionRecovery,
    ::testing::Values(
        RecoveryCase{"clean", {{1000, 30, 0}}, 0.0, true, 1, 0},
        RecoveryCase{
            "negativeAxisAndOffsets", {{800, 180, 500}, {600, 270, -300}}, 50.0, true, 10, 0},
        RecoveryCase{"fourChannelsNoConstant",
                     {{500, 0, 0}, {700, 90, 0}, {300, 200, 0}, {900, 359.5, 0}},
                     20.0,
                     false,
                     1,
                     0},
        // Whole revolutions cancel a constant even without the constant term.
        RecoveryCase{"offsetWithoutConstant",
                     {{400, 135, 2000}, {400, 315, -2000}, {50, 45, 100}},
                     5.0,
                     false,
                     100,
                     0},
        RecoveryCase{"noisyAfterPreRevs",
                     {{300, 10, 150}, {200, 100, 0}, {100, 190, -50}, {400, 280, 20}},
                     200.0,
                     true,
                     1000,
                     12}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The convergence rule.

TEST(ExtractionConvergence, BlocksThatCannotSettle) {
    SignalExtraction none;
    none.initExtraction(params(0));
    std::vector<std::int32_t> any{1, 2, 3};
    EXPECT_TRUE(none.processRevolutions(any, false)) << "no channels";
    EXPECT_EQ(none.getSampleSet(-1), nullptr);

    SignalExtraction ex;
    ex.initExtraction(params(2));
    ex.resetChannel(0, 1, 0);
    ex.resetChannel(1, 1, 1);
    std::vector<std::int32_t> shortBlock{100};
    EXPECT_FALSE(ex.processRevolutions(shortBlock, false)) << "less than one value per channel";

    std::mt19937 rng(1);
    std::vector<std::int32_t> block = revolution({{1000, 40, 0}, {500, 80, 0}}, 1000, 0.0, rng);
    EXPECT_FALSE(ex.processRevolutions(block, true)) << "accumulate only";
    EXPECT_EQ(ex.sampleCount(), 0);
}

TEST(ExtractionConvergence, SilentChannelSettles) {
    // A perfectly balanced rotor on a quiet channel reads exact zeros: the
    // fit stays at 0, which is settled, not a session without end.
    SignalExtraction ex;
    ex.initExtraction(params(2));
    ex.resetChannel(0, 1, 0);
    ex.resetChannel(1, 1, 1);
    std::mt19937 rng(1);
    std::vector<std::int32_t> block = revolution({{1000, 40, 0}, {0, 0, 0}}, 1000, 0.0, rng);
    ASSERT_TRUE(ex.processRevolutions(block, false));
    const SignalSample* set = ex.getSampleSet(-1);
    ASSERT_NE(set, nullptr);
    EXPECT_NEAR(set[0].amplitude, 1000, 0.5) << "within the rounding to integers";
    EXPECT_EQ(set[1].amplitude, 0);
    EXPECT_EQ(set[1].phaseDeg, 0);
}

TEST(ExtractionConvergence, SumsAndPreviousAmplitudeCarryOverBlocks) {
    std::mt19937 rng(2);
    const std::vector<Tone> tone{{1000, 40, 0}};

    // Two samples right after a reset leave the fit undetermined.
    SignalExtraction fresh;
    fresh.initExtraction(params(1));
    fresh.resetChannel(0, 1, 0);
    std::vector<std::int32_t> two = revolution(tone, 2, 0.0, rng);
    EXPECT_FALSE(fresh.processRevolutions(two, false));

    // After a long accumulate-only block the same two samples settle: the
    // first test is against the largest double and fails, the second passes.
    SignalExtraction ex;
    ex.initExtraction(params(1));
    ex.resetChannel(0, 1, 0);
    std::vector<std::int32_t> block = revolution(tone, 1000, 0.0, rng);
    ASSERT_FALSE(ex.processRevolutions(block, true));
    two = revolution(tone, 2, 0.0, rng);
    EXPECT_TRUE(ex.processRevolutions(two, false));

    // One sample after a reset cannot settle even with a 90 % tolerance; the
    // next one-sample block compares with that sample's fit and does.
    SignalExtraction one;
    one.initExtraction(params(1, 0, true, 90));
    one.resetChannel(0, 1, 0);
    block = revolution(tone, 1000, 0.0, rng);
    ASSERT_FALSE(one.processRevolutions(block, true));
    std::vector<std::int32_t> single{123};
    EXPECT_FALSE(one.processRevolutions(single, false));
    EXPECT_TRUE(one.processRevolutions(single, false));

    // A long block settles within the first block after a reset, and every
    // further settled block stores another set.
    SignalExtraction longBlocks;
    longBlocks.initExtraction(params(1));
    longBlocks.resetChannel(0, 1, 0);
    for (int k = 1; k <= 3; ++k) {
        block = revolution(tone, 1000, 0.0, rng);
        EXPECT_TRUE(longBlocks.processRevolutions(block, false));
        EXPECT_EQ(longBlocks.sampleCount(), k);
    }
}

// measureDelta is a percentage above 0.1 and a fraction up to it. The fit is
// driven by hand to a relative change of exactly 4 %: four samples at 0, 90,
// 180 and 270 degrees of 100 cos(phi) give the sums; then a block of two
// samples at 0 and 180 degrees, 100 and -116: after the first B = 300 / 3 =
// 100, after the second B = (300 + 116) / 4 = 104, A = 0.
TEST(ExtractionConvergence, ToleranceIsAPercentageAboveOneTenth) {
    struct Case {
        double measureDelta;
        bool settles;
    } cases[] = {{3, false}, {5, true}, {4.5, true}, {0.05, true}, {0.03, false}, {0.1, true}};
    for (const Case& c : cases) {
        SignalExtraction ex;
        ex.initExtraction(params(1, 0, false, c.measureDelta));
        ex.resetChannel(0, 1, 0);
        std::vector<std::int32_t> quarter{100, 0, -100, 0};
        ASSERT_FALSE(ex.processRevolutions(quarter, true));
        std::vector<std::int32_t> half{100, -116};
        EXPECT_EQ(ex.processRevolutions(half, false), c.settles) << c.measureDelta;
        if (c.settles) {
            EXPECT_NEAR(ex.getSampleSet(-1)->amplitude, 104.0, 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------
// Storing samples and the ring.

TEST(ExtractionRing, PhaseShiftOfTheSensorIsAdded) {
    ExtractionParams p = params(2);
    p.phaseShift = {0.0, -10.0, 0.0, 400.0};
    SignalExtraction ex;
    ex.initExtraction(p);
    ex.storeSample(2.0, radians(5.0), 5.0, 100, 1);
    ex.storeSample(3.0, radians(350.0), 350.0, 100, 3);
    const SignalSample* set = ex.getSampleSet(0);
    ASSERT_NE(set, nullptr);
    EXPECT_NEAR(set[0].phaseDeg, 355.0, 1e-9);
    EXPECT_NEAR(set[0].phaseRad, radians(355.0), 1e-12);
    EXPECT_NEAR(set[1].phaseDeg, 30.0, 1e-9);
    EXPECT_NEAR(set[1].phaseRad, radians(30.0), 1e-12);
    EXPECT_EQ(set[1].scale, 100);

    // A sensor without a shift of its own is stored as it comes.
    ex.storeSample(1.0, radians(20.0), 20.0, 1, -1);
    ex.storeSample(1.0, radians(20.0), 20.0, 1, 9);
    EXPECT_NEAR(ex.getSampleSet(1)[1].phaseDeg, 20.0, 1e-12);
}

TEST(ExtractionRing, HoldsTheNewestHundredSets) {
    SignalExtraction ex;
    EXPECT_EQ(ex.getSampleSet(-1), nullptr) << "never prepared";
    ex.storeSample(1, 0, 0, 1, 0);
    EXPECT_EQ(ex.sampleCount(), 0) << "no ring before the first measurement";

    ex.initExtraction(params(2, 5));
    EXPECT_EQ(ex.getSampleSet(0), nullptr);
    for (int s = 0; s < 250; ++s) {
        ex.storeSample(s, 0, 0, 1, 0);
        EXPECT_EQ(ex.getSampleSet(-1) == nullptr, s == 0) << "a half set is not visible";
        ex.storeSample(s + 0.5, 0, 0, 1, 1);
    }
    const SignalSample* newest = ex.getSampleSet(-1);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest[0].amplitude, 249.0);
    EXPECT_EQ(newest[1].amplitude, 249.5);
    EXPECT_EQ(ex.getSampleSet(249), newest);
    EXPECT_EQ(ex.getSampleSet(150)[0].amplitude, 150.0);
    // Set 149 shared its place with set 249 and was overwritten by it.
    EXPECT_EQ(ex.getSampleSet(149), newest);
    EXPECT_EQ(ex.getSampleSet(-250), ex.getSampleSet(0));
    EXPECT_EQ(ex.getSampleSet(250), nullptr);
    EXPECT_EQ(ex.getSampleSet(-251), nullptr);

    // The average takes the newest five sets.
    const SignalSample* avg = ex.getAveraged();
    EXPECT_NEAR(avg[0].amplitude, 247.0, 1e-9);
    EXPECT_NEAR(avg[1].amplitude, 247.5, 1e-9);
}

TEST(ExtractionRing, ChannelCountIsFixedForTheMeasurement) {
    SignalExtraction ex;
    ex.initExtraction(params(7));
    EXPECT_EQ(ex.channelCount(), 4) << "at most four channels";

    ex.initExtraction(params(2));
    ex.resetChannel(0, 10, 0);
    ex.resetChannel(1, 10, 1);
    ex.resetChannel(2, 99, 2);
    ex.resetChannel(-1, 99, 2);
    std::mt19937 rng(3);
    // A block laid out for two channels is read as two, whatever else changes.
    std::vector<std::int32_t> block = revolution({{100, 0, 0}, {200, 0, 0}}, 1000, 0.0, rng);
    ASSERT_TRUE(ex.processRevolutions(block, false));
    EXPECT_EQ(ex.sampleCount(), 2);
    EXPECT_NEAR(ex.getSampleSet(-1)[1].amplitude, 2000.0, 0.5);
}

TEST(ExtractionRing, RepreparingKeepsTheSetsAReaderHolds) {
    SignalExtraction ex;
    ex.initExtraction(params(4, 1));
    for (int i = 0; i < 4; ++i)
        ex.storeSample(7.0, radians(1.0), 1.0, 3, i);
    const SignalSample* held = ex.getSampleSet(-1);
    const SignalSample* heldAverage = ex.getAveraged();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(ex.hasNewData());

    // A new measurement in the middle of a process: the old set is no longer
    // offered but the memory a reader holds stays the old set until the ring
    // has gone round once.
    ex.initExtraction(params(1, 1));
    EXPECT_FALSE(ex.hasNewData());
    EXPECT_EQ(ex.getSampleSet(-1), nullptr);
    for (int s = 0; s < 98; ++s)
        ex.storeSample(s, 0, 0, 1, 0);
    EXPECT_TRUE(ex.hasNewData());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(held[i].amplitude, 7.0);
    EXPECT_EQ(ex.getAveraged()[0].amplitude, 97.0);
    EXPECT_NEAR(heldAverage[0].amplitude, 7.0, 1e-12) << "the previous average is not rewritten";
}

TEST(ExtractionRing, ReadersOnTheWindowThreadWhileTheWorkerRestarts) {
    // The worker prepares measurements of changing width over and over while
    // the window thread reads the newest set, the average and the series.
    // Every value written is amplitude 1 at phase 0, so whatever a reader
    // sees must be that or nothing. A real measurement takes seconds; a
    // millisecond here is still far quicker.
    SignalExtraction ex;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int run = 0; run < 100; ++run) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int channels = 1 + run % 4;
            ex.initExtraction(params(channels, 3));
            for (int k = 0; k < channels * 5; ++k)
                ex.storeSample(1.0, 0.0, 0.0, 1, k % channels);
            ex.addSnapshot(1000 + run, true);
            if (run % 50 == 49) ex.addSnapshot(0, false);
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads < 100) {
        ++reads;
        if (const SignalSample* set = ex.getSampleSet(-1)) {
            for (int i = 0; i < SignalExtraction::kMaxChannels; ++i)
                EXPECT_TRUE(set[i].amplitude == 1.0 || set[i].amplitude == 0.0);
        }
        const SignalSample* avg = ex.getAveraged();
        for (int i = 0; i < SignalExtraction::kMaxChannels; ++i)
            EXPECT_TRUE(std::fabs(avg[i].amplitude - 1.0) < 1e-12 || avg[i].amplitude == 0.0)
                << avg[i].amplitude;
        double a = -1, d = -1;
        ex.getReferenceValue(0, &a, &d);
        EXPECT_EQ(d, 0.0);
        (void)ex.series(0).size();
        (void)ex.hasNewData();
    }
    worker.join();
}

// ---------------------------------------------------------------------------
// Averaging over sessions.

struct Stored {
    double amplitude;
    double phaseDeg;
    int scale;
};

struct AverageCase {
    const char* name;
    int sessions;
    std::vector<std::vector<Stored>> sets;  // oldest first, one entry per channel
    std::vector<Stored> want;
};

class ExtractionAverage : public ::testing::TestWithParam<AverageCase> {};

TEST_P(ExtractionAverage, MeanVectorInTheSetsOwnConvention) {
    const AverageCase& tc = GetParam();
    const int channels = static_cast<int>(tc.want.size());
    RecordingLogger log;
    SignalExtraction ex(&log);
    ex.initExtraction(params(channels, tc.sessions));
    for (const auto& set : tc.sets)
        for (int i = 0; i < channels; ++i) {
            const Stored& s = set[static_cast<std::size_t>(i)];
            ex.storeSample(s.amplitude, radians(s.phaseDeg), s.phaseDeg, s.scale, i);
        }
    const SignalSample* avg = ex.getAveraged();
    ASSERT_NE(avg, nullptr);
    ASSERT_EQ(log.lines.size(), static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i) {
        const Stored& w = tc.want[static_cast<std::size_t>(i)];
        SCOPED_TRACE(testing::Message() << "channel " << i);
        EXPECT_NEAR(avg[i].amplitude, w.amplitude, 1e-9);
        EXPECT_LE(angleDistance(avg[i].phaseDeg, w.phaseDeg), 1e-9) << avg[i].phaseDeg;
        EXPECT_GE(avg[i].phaseDeg, 0.0);
        EXPECT_LT(avg[i].phaseDeg, 360.0);
        EXPECT_NEAR(avg[i].phaseRad, radians(avg[i].phaseDeg), 1e-12);
        EXPECT_EQ(avg[i].scale, w.scale);
        char line[100];
        std::snprintf(line, sizeof line, "mFin[%d] = %lg, %lg", i, avg[i].amplitude,
                      avg[i].phaseDeg);
        EXPECT_EQ(log.lines[static_cast<std::size_t>(i)], line);
    }
    for (int i = channels; i < SignalExtraction::kMaxChannels; ++i)
        EXPECT_EQ(avg[i].amplitude, 0.0);
}

const double kCos10 = std::cos(radians(10.0));

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionAverage,
    ::testing::Values(
        AverageCase{"oneSetKeepsItsPhase", 1, {{{5, 30, 100}}}, {{5, 30, 0}}},
        AverageCase{"oneSetAtZero", 1, {{{5, 0, 100}}}, {{5, 0, 0}}},
        AverageCase{"fewerSetsGiveTheNewest", 3, {{{1, 10, 7}}, {{2, 20, 8}}}, {{2, 20, 8}}},
        AverageCase{
            "noSessionCountGivesTheNewest", 0, {{{1, 10, 7}}, {{2, 200, 8}}}, {{2, 200, 8}}},
        AverageCase{"noSets", 3, {}, {{0, 0, 0}, {0, 0, 0}}},
        AverageCase{"acrossZero", 2, {{{1, 350, 1}}, {{1, 10, 1}}}, {{kCos10, 0, 0}}},
        AverageCase{"negativeAxis", 2, {{{2, 170, 1}}, {{2, 190, 1}}}, {{2 * kCos10, 180, 0}}},
        AverageCase{"newestSetsOnly",
                    3,
                    {{{100, 45, 1}, {9, 0, 1}},
                     {{1, 80, 1}, {1, 0, 1}},
                     {{1, 90, 1}, {3, 0, 1}},
                     {{1, 100, 1}, {2, 90, 1}}},
                    {{(1 + 2 * kCos10) / 3, 90, 0},
                     {std::hypot(4.0 / 3, 2.0 / 3), std::atan2(2.0, 4.0) * 180 / kPi, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractionAverageLife, FrozenUntilTheNextMeasurement) {
    SignalExtraction ex;
    ex.initExtraction(params(1, 1));
    ex.storeSample(1, radians(40), 40, 1, 0);
    EXPECT_NEAR(ex.getAveraged()[0].phaseDeg, 40, 1e-9);
    ex.storeSample(2, radians(50), 50, 1, 0);
    EXPECT_NEAR(ex.getAveraged()[0].amplitude, 1, 1e-12) << "kept from the first call";
    ex.initExtraction(params(1, 1));
    ex.storeSample(3, radians(60), 60, 1, 0);
    EXPECT_NEAR(ex.getAveraged()[0].amplitude, 3, 1e-12);
}

// The polar form is the angle of the vector on every axis, the negative x
// axis included, and elsewhere the same as 2 pi - acos(x / r) sg(y) applied to
// (x, -y).
TEST(ExtractionPolar, AngleOfTheVector) {
    struct Case {
        double x, y, want;
    } cases[] = {{1, 0, 0}, {0, 1, kPi / 2},      {-1, 0, kPi}, {0, -1, 3 * kPi / 2},
                 {0, 0, 0}, {-3, -3, 5 * kPi / 4}};
    for (const Case& c : cases)
        EXPECT_NEAR(workpiece::polarAngle(c.x, c.y), c.want, 1e-15) << c.x << ", " << c.y;
    for (int k = 1; k < 720; ++k) {
        if (k == 360) continue;
        const double x = std::cos(radians(k * 0.5)), y = std::sin(radians(k * 0.5));
        const double r = std::hypot(x, y);
        const double sg = y > 0 ? 1 : (y < 0 ? -1 : 0);
        const double old = std::fmod(2 * kPi - std::acos(x / r) * sg, 2 * kPi);
        EXPECT_NEAR(workpiece::polarAngle(x, -y), old, 1e-12) << k;
    }
}

TEST(ExtractionSessions, CountByAccuracy) {
    const std::array<int, 3> sessions{10, 5, 3};
    EXPECT_EQ(SignalExtraction::sessionCount(sessions, 2), 10) << "high";
    EXPECT_EQ(SignalExtraction::sessionCount(sessions, 1), 5) << "medium";
    EXPECT_EQ(SignalExtraction::sessionCount(sessions, 0), 3) << "low";
    EXPECT_EQ(SignalExtraction::sessionCount(sessions, 5), 10);
}

// ---------------------------------------------------------------------------
// Speed series.

TEST(ExtractionSeries, SnapshotsStoredSeriesAndReference) {
    SignalExtraction ex;
    auto measure = [&](int channels, double a0, double deg0, double a1, double deg1) {
        ex.initExtraction(params(channels, 1));
        ex.storeSample(a0, radians(deg0), deg0, 1, 0);
        if (channels > 1) ex.storeSample(a1, radians(deg1), deg1, 1, 1);
    };
    measure(2, 1.0, 10.0, 2.0, 20.0);
    ex.addSnapshot(1000, true);
    EXPECT_TRUE(ex.hasNewData());
    measure(2, 3.0, 30.0, 4.0, 340.0);
    ex.addSnapshot(1050, false);
    EXPECT_FALSE(ex.hasNewData());
    std::vector<workpiece::SeriesPoint> current = ex.series(0);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[1].speed, 1050);
    EXPECT_NEAR(current[1].amplitude1, 4.0, 1e-12);
    EXPECT_NEAR(current[1].phase1, radians(340.0), 1e-12);

    ex.storeSeries(-1);
    EXPECT_EQ(ex.series(0).size(), 2u);
    ex.storeSeries(0);
    EXPECT_TRUE(ex.series(0).empty());
    ASSERT_EQ(ex.series(1).size(), 2u);

    double a = -1, d = -1;
    ex.getReferenceValue(0, &a, &d);
    EXPECT_NEAR(a, 1.0, 1e-12);
    EXPECT_NEAR(d, 10.0, 1e-9);
    measure(1, 5.0, 50.0, 0, 0);
    ex.addSnapshot(1000, true);
    EXPECT_NEAR(ex.series(0)[0].amplitude1, 0.0, 0.0) << "one channel";
    ex.getReferenceValue(1, &a, &d);
    EXPECT_NEAR(a, 4.0, 1e-12);
    EXPECT_NEAR(d, 340.0, 1e-9);
    ex.addSnapshot(1050, true);
    ex.getReferenceValue(0, &a, &d);
    EXPECT_EQ(a, 0.0) << "past the stored series";
    EXPECT_EQ(d, 0.0);

    ex.addSnapshot(0, false);
    EXPECT_TRUE(ex.series(0).empty());
    EXPECT_EQ(ex.series(1).size(), 2u);
    EXPECT_TRUE(ex.series(6).empty());
}

// ---------------------------------------------------------------------------
// The resonator filter and its diagnostic file.

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ExtractionResonator, FiltersTheBlockInPlaceAndLogsIt) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    std::filesystem::create_directory("logs");

    ExtractionParams p = params(2);
    p.resonantFilter = true;
    p.speed = 1200;
    SignalExtraction ex;
    ex.initExtraction(p);
    ex.resetChannel(0, 1, 0);
    ex.resetChannel(1, 1, 1);

    // The filter as the difference equation, run here beside the block.
    const double r = 0.9999, f = (1200.0 / 60 + 9087.5) / 18175.0;
    const double g = (1 - r * r) / 2, k = 2 * r * std::cos(6.283 * f);
    double st[2][4] = {};  // x1, x2, y1, y2 per channel
    std::vector<std::string> want;
    std::mt19937 rng(4);
    for (int call = 0; call < 2; ++call) {
        std::vector<std::int32_t> block =
            revolution({{3000, 20, 0}, {1000, 60, 500}}, 908, 10.0, rng);
        std::vector<std::int32_t> raw = block;
        block.push_back(77);  // a value past the whole time steps is cut
        ex.processRevolutions(block, true);
        ASSERT_EQ(block.size(), raw.size());
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t j = 0; j < raw.size() / 2; ++j) {
                double* s = st[ch];
                const double x = raw[2 * j + ch];
                const double y = g * x - g * s[1] - k * s[2] - r * r * s[3];
                s[1] = s[0];
                s[0] = x;
                s[3] = s[2];
                s[2] = y;
                EXPECT_EQ(block[2 * j + ch], static_cast<std::int32_t>(y))
                    << call << " " << ch << " " << j;
                want.push_back(std::to_string(ch) + "," +
                               std::to_string(static_cast<std::int32_t>(y)));
            }
    }
    EXPECT_EQ(readLines("logs/resonant.dat"), want);

    ex.initExtraction(p);
    EXPECT_EQ(std::filesystem::file_size("logs/resonant.dat"), 0u)
        << "a new measurement starts the file anew";

    // Without the folder logs nothing is written, and the block is filtered all the same.
    std::filesystem::remove_all("logs");
    std::vector<std::int32_t> block(200, 1000);
    ex.processRevolutions(block, true);
    EXPECT_NE(block[199], 1000);
    EXPECT_FALSE(std::filesystem::exists("logs"));
}

TEST(ExtractionResonator, PassesTheRotationFrequencyAndDampsOthers) {
    // Sampled at the filter's rate, a tone at the rotation frequency comes
    // through far stronger than one at three times that frequency.
    auto response = [](double toneHz) {
        ExtractionParams p = params(1);
        p.resonantFilter = true;
        p.speed = 1200;  // 20 Hz
        SignalExtraction ex;
        ex.initExtraction(p);
        ex.resetChannel(0, 1, 0);
        double peak = 0;
        for (int block = 0; block < 100; ++block) {
            std::vector<std::int32_t> values(1000);
            for (int j = 0; j < 1000; ++j)
                values[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(
                    std::lround(10000 * std::sin(2 * kPi * toneHz * (block * 1000 + j) / 18175.0)));
            ex.processRevolutions(values, true);
            if (block >= 80)
                for (std::int32_t v : values)
                    peak = std::max(peak, std::fabs(static_cast<double>(v)));
        }
        return peak;
    };
    const double atRotation = response(20.0);
    const double atThrice = response(60.0);
    EXPECT_GT(atRotation, 5000.0);
    EXPECT_GT(atRotation, 20 * atThrice);
}

}  // namespace
