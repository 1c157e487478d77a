// The measurement acquisition as scenarios: against the demo machine for the
// session mechanics, gain ranging and the record, and against the board
// simulator's rotor model for the measured vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include "FakeWorkpiece.h"
#include "TempDir.h"
#include "machine/Engine.h"
#include "machine/KApi.h"
#include "machine/MApi.h"
#include "machine/Measurer.h"
#include "machine/RawSampleFile.h"
#include "platform/Files.h"
#include "tools/SimBoard.h"

using platform::VirtualClock;

namespace {

// The demo machine with a few faults of its own.
class TestDrive : public MApi {
public:
    using MApi::MApi;
    int spikeAt = -1;    // the sample read at this call is full scale
    bool stuck = false;  // channel 0 stuck at -32768
    int cancelAfterBlocks = -1;
    std::atomic<std::uint8_t>* cancel = nullptr;
    int reads = 0;
    int blocks = 0;

    int getSample(int channel) override {
        const int v = MApi::getSample(channel);
        if (stuck && channel == 0) return -32768;
        return reads++ == spikeAt ? 32767 : v;
    }
    bool waitBlock() override {
        if (cancel && cancelAfterBlocks >= 0 && blocks++ >= cancelAfterBlocks) cancel->store(1);
        return MApi::waitBlock();
    }
};

struct MeasurerTest : ::testing::Test {
    VirtualClock clock;
    TestDrive api{clock};
    FakeWorkpiece piece;
    Measurer m{clock};
    std::atomic<std::uint8_t> cancel{0};
    std::vector<int> notified;  // sample sets stored at each notification

    MeasurerTest() {
        api.setSpeed(1000);  // a revolution of 1001 samples, "1000 rpm"
        m.attach(&api, &cancel);
        m.setPiece(&piece);
        m.setNotifier([this] { notified.push_back(piece.extraction.sampleCount()); });
        channels({0});
        gains(1, true, 2, 85);
        m.setSessions(3, 0, 2);
        m.setSpeedWindow(1000, 100);
        m.setMarkTimeout(3000);
    }
    void channels(const std::vector<int>& sensors) {
        m.setChannels(sensors);
        piece.params.channels = int(sensors.size());
        piece.initExtraction();
    }
    void gains(int gain, bool autoRange, double under, double over, bool stopOnHit = false) {
        const int g[4] = {gain, gain, gain, gain};
        const bool a[4] = {autoRange, autoRange, autoRange, autoRange};
        m.setGains(g, a, under, stopOnHit, over);
        api.setBooster(g);  // as the machine object does with the same gains
    }
};

}  // namespace

TEST_F(MeasurerTest, ThresholdsFromTheFullScale) {
    gains(0, false, 2, 85);
    EXPECT_EQ(m.overThreshold(), int(32768 * 85 / 100.0));
    EXPECT_EQ(m.underThreshold(), 655);
}

TEST_F(MeasurerTest, ChannelsFromThePlanesAndTheBoardTable) {
    piece.channelList = {2, 0, 3, 1};
    piece.planeOn[1] = true, piece.correctionPlane[1] = true;   // sensor 2 used
    piece.planeOn[2] = true, piece.correctionPlane[2] = false;  // in use, no correction
    piece.planeOn[3] = false, piece.planeOn[4] = false;         // sensors 3 and 1
    EXPECT_EQ(m.setupChannels(piece, 2), 1);
    EXPECT_EQ(m.sensorOf(0), 2);
    EXPECT_EQ(m.setupChannels(piece, 1), 3);  // one support: planes out of use count
    EXPECT_EQ(m.sensorOf(0), 1);
    EXPECT_EQ(m.sensorOf(2), 3);

    struct Case {
        std::vector<int> sensors;
        std::vector<int> table;
    };
    for (const Case& c :
         {Case{{2}, {0, 3}}, Case{{0, 2}, {0, 1, 3, 0}}, Case{{0, 1, 3}, {0, 1, 2, 4}},
          Case{{0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 0, 0}}}) {
        channels(c.sensors);
        m.setSessions(1, 0, 2);
        m.measure();
        EXPECT_EQ(m.channelTable(), c.table);
        EXPECT_EQ(m.error(), 0);
        EXPECT_EQ(m.sessionsCompleted(), 1);
    }
}

TEST_F(MeasurerTest, SessionsNotifyPastTheWarmUp) {
    m.setSessions(2, 2, 2);
    m.measure();
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(m.sessionsRun(), 4);
    EXPECT_EQ(piece.extraction.sampleCount(), 4);
    // The first notification comes after the third completed session.
    EXPECT_EQ(notified, (std::vector<int>{3, 4}));
    // Every session starts the channels afresh.
    EXPECT_EQ(piece.resets, 4) << piece.resets;
    EXPECT_NEAR(m.rpm(), 0, 1e-9);  // no speed outside a series
}

TEST_F(MeasurerTest, TheFirstMarkOnlyStartsTheFirstRevolution) {
    m.setSessions(1, 0, 2);
    m.measure();
    ASSERT_GT(piece.blocks, 0);
    // Every block handed over is one whole revolution of the demo rotor.
    auto record = m.revRecord();
    ASSERT_TRUE(record);
    // (A revolution across a block boundary has one sample less.)
    EXPECT_NEAR(record->points, 1001, 1);
}

TEST_F(MeasurerTest, GainRanging) {
    struct Case {
        const char* what;
        int gain;
        bool autoRange;
        double under, over;
        bool stopOnHit;
        int spikeAt;
        bool stuck;
        int error;
        int finalGain;
    };
    // The demo channel peaks at 99 x {1, 10, 100, 1000}[gain].
    const Case cases[] = {
        {"overload at gain 2 re-measures at gain 1", 2, true, 2, 25, false, -1, false, 0, 1},
        {"overload at gain 0", 0, true, 0, 0.15, true, -1, false, 3, 0},
        {"overload without automatic gain", 2, false, 2, 25, true, -1, false, 3, 2},
        {"overload tolerated without stop on hit", 2, false, 2, 25, false, -1, false, 0, 2},
        {"underload raises the gain", 0, true, 2, 85, false, -1, false, 0, 1},
        {"a single spike is clipped", 1, true, 2, 85, false, 500, false, 0, 1},
        {"a channel stuck at -32768 is overloaded", 1, true, 2, 85, true, -1, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cancel = 0;
        api.spikeAt = c.spikeAt;
        api.reads = 0;
        api.stuck = c.stuck;
        gains(c.gain, c.autoRange, c.under, c.over, c.stopOnHit);
        piece.initExtraction();
        m.setSessions(1, 0, 2);
        m.measure();
        EXPECT_EQ(m.error(), c.error);
        EXPECT_EQ(m.gain(0), c.finalGain);
        EXPECT_EQ(cancel.load(), c.error == 3 ? 1 : 0);
        if (c.error == 0) {
            EXPECT_EQ(piece.extraction.sampleCount(), 1);
        }
    }
}

TEST_F(MeasurerTest, ClippingRule) {
    struct Step {
        int in, out, peak;
    };
    // A lone full-scale sample keeps the one before; two in a row count.
    const Step steps[] = {{500, 500, 500},         {1000, 1000, 1000},     {400, 400, 1000},
                          {32767, 400, 1000},      {300, 300, 1000},       {-32768, 300, 1000},
                          {-32768, -32768, 32768}, {-32768, -32768, 32768}};
    for (const Step& s : steps) {
        EXPECT_EQ(m.clip(1, s.in), s.out) << s.in;
        EXPECT_EQ(m.peak(1), s.peak) << s.in;
    }
}

TEST_F(MeasurerTest, NoMarkEndsTheMeasurementWithResultOne) {
    api.setSpeed(0);
    gains(1, false, 2, 85);  // a silent channel would range the gain first
    const auto t0 = clock.nowMs();
    m.measure();
    EXPECT_EQ(m.error(), Measurer::kMarkTimeout);
    EXPECT_NEAR(double(clock.nowMs() - t0), 3000, 400) << clock.nowMs() - t0;
    EXPECT_EQ(api.getSpeed(), 0);
    EXPECT_EQ(piece.extraction.sampleCount(), 0);
}

TEST_F(MeasurerTest, LeavingTheSpeedWindowEndsTheSeries) {
    m.setSpeedWindow(1500, 100);
    m.measure();
    EXPECT_EQ(m.error(), 0);
    EXPECT_TRUE(m.leftWindow());
    EXPECT_EQ(m.sessionsCompleted(), 0);
}

TEST_F(MeasurerTest, RevolutionRecord) {
    unsigned points = 0, kind = 0;
    EXPECT_FALSE(m.copyRevRecord(&points, &kind));
    m.setSessions(2, 0, 2);
    m.measure();
    auto copy = m.copyRevRecord(&points, &kind);
    ASSERT_TRUE(copy);
    EXPECT_EQ(kind, 3u);
    EXPECT_NEAR(points, 1001, 1);
    int lo = 0, hi = 0;
    for (unsigned i = 0; i < 3 * points; ++i) {
        EXPECT_EQ(copy[2 * i], 0) << i;
        lo = std::min(lo, copy[2 * i + 1]);
        hi = std::max(hi, copy[2 * i + 1]);
    }
    EXPECT_NEAR(hi, 990, 20);  // gain 1
    EXPECT_NEAR(lo, -990, 20);

    std::vector<std::vector<float>> v;
    EXPECT_EQ(m.fillRevPoints(v, 0), int(points));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].size(), points);
    EXPECT_EQ(m.fillRevPoints(v, 100000), 0);

    m.clearRevRecord();
    EXPECT_FALSE(m.copyRevRecord(&points, &kind));
    EXPECT_EQ(m.fillRevPoints(v, 0), 0);
}

TEST_F(MeasurerTest, ContinuousModeKeepsEverySample) {
    m.setRecordStep(1);
    m.setSpeedWindow(0, 1);
    api.cancel = &cancel;
    api.cancelAfterBlocks = 20;
    m.measure();
    unsigned points = 0, kind = 0;
    auto copy = m.copyRevRecord(&points, &kind);
    ASSERT_TRUE(copy);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(points, 18175u);
    EXPECT_EQ(m.error(), 0);
}

TEST_F(MeasurerTest, TheRecordCanBeCopiedAndDroppedWhileItIsWritten) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        unsigned points = 0, kind = 0;
        while (!done) {
            auto copy = m.copyRevRecord(&points, &kind);
            if (copy) {
                EXPECT_NEAR(points, 1001, 1);
            }
            m.clearRevRecord();
        }
    });
    m.setSessions(20, 0, 2);
    m.measure();
    done = true;
    reader.join();
    EXPECT_EQ(m.error(), 0);
}

TEST_F(MeasurerTest, SpectrumWithTheBearingWindowAndTheSpectrumLog) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    std::filesystem::create_directory("logs");
    piece.dftTag = 5;
    const double rotation = 18175.0 / 1001;  // Hz
    const double bearing[4] = {rotation, 0, 0, 0};
    m.setSpectrum(100, bearing, 20);
    m.setSessions(1, 0, 7);  // the spectrum needs more than 6 revolutions first
    m.measure();
    ASSERT_EQ(m.error(), 0);

    std::ifstream in("logs/dft.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("5,0.0,", 0), 0u) << line;
    const std::string name = ",\"Ротор\"";
    ASSERT_GT(line.size(), name.size() + 2);
    EXPECT_EQ(line.substr(line.size() - name.size()), name);
    // Bins of 18175 / 4096 Hz up to 100 Hz, each frequency and one maximum.
    std::vector<double> f, mag;
    std::stringstream fields(line.substr(2, line.size() - 2 - name.size()));
    std::string field;
    for (int i = 0; std::getline(fields, field, ','); ++i)
        (i % 2 == 0 ? f : mag).push_back(std::stod(field));
    ASSERT_EQ(f.size(), 23u);
    EXPECT_NEAR(f[1], 4.4, 0.05);
    const auto top = std::max_element(mag.begin(), mag.end()) - mag.begin();
    EXPECT_NEAR(f[std::size_t(top)], rotation, 18175.0 / 4096);
    EXPECT_GT(piece.dftFreqs[0], 0);
    EXPECT_FALSE(piece.dftValues.empty());
}

TEST_F(MeasurerTest, ASpectrumLogThatCannotBeWrittenIsSkipped) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());  // no folder logs
    piece.dftTag = 5;
    const double bearing[4] = {18, 0, 0, 0};
    m.setSpectrum(100, bearing, 20);
    m.setSessions(1, 0, 7);
    m.measure();
    EXPECT_EQ(m.error(), 0);
    EXPECT_GT(piece.dftFreqs[0], 0);
    EXPECT_FALSE(platform::fileExists("logs/dft.log"));
}

// Against the board simulator --------------------------------------------

namespace {

struct MeasurerBoardTest : ::testing::Test {
    VirtualClock clock;
    SimBoard* sim = nullptr;
    std::unique_ptr<KApi> api;
    std::atomic<std::uint8_t> cancel{0};
    FakeWorkpiece piece;
    Measurer m{clock};

    MeasurerBoardTest() {
        KApi::resetSharedState();
        SimBoard::Model model;
        model.noise = 2;
        api = KApi::create(clock, [this, model] {
            auto port = std::make_unique<SimBoard>(clock, model);
            sim = port.get();
            return port;
        });
        m.attach(api.get(), &cancel);
        m.setPiece(&piece);
        const int g[4] = {0, 0, 0, 0};
        const bool a[4] = {false, false, false, false};
        m.setGains(g, a, 2, false, 85);
        // Three channels: a board table without padding entries.
        m.setChannels({0, 1, 2});
        piece.params.channels = 3;
        m.setSessions(3, 0, 2);
        m.setMarkTimeout(3000);
    }
    // Runs the rotor up to 1200 rpm with the drive speed control.
    void runUp() {
        Engine engine(clock);
        engine.attach(api.get(), &cancel, nullptr);
        Engine::Params& p = engine.params();
        p.targetRpm = 1200;
        p.savedHz = 20;
        p.savedRpm = 1200;
        p.tolerance = 2;
        p.markTimeoutMs = 3000;
        p.accTimeMs = p.decTimeMs = 5000;
        ASSERT_TRUE(engine.run(true));
        m.setSpeedWindow(engine.measuredRpm(), 50);
    }
};

}  // namespace

TEST_F(MeasurerBoardTest, SampleSetsMatchTheRotorModel) {
    // Plane 0 drives channels 0 and 1, plane 2 channel 2.
    sim->placeMassAtReading(0, 10, 100, 0);
    sim->placeMassAtReading(2, 5, 100, 45);
    runUp();
    piece.initExtraction();
    m.measure();
    ASSERT_EQ(m.error(), 0);
    // The count is of channel vectors, three per set.
    ASSERT_EQ(piece.extraction.sampleCount(), 3 * 3);
    const double omega = 1200.0 / 60 * 2 * std::numbers::pi;
    const SimBoard::Model& model = sim->model();
    for (int set = 0; set < 3; ++set) {
        const workpiece::SignalSample* s = piece.getSampleSet(set);
        ASSERT_TRUE(s);
        struct Expected {
            double grams;
            int plane;
            double phase;
        };
        // A mass placed at reading beta gives cos(phi - beta) = sin(phi - (beta + 270)).
        const Expected expected[3] = {{10, 0, 270}, {10, 0, 270}, {5, 2, 315}};
        for (int ch = 0; ch < 3; ++ch) {
            const Expected& e = expected[ch];
            // Counts at gain 0, brought to the common scale by x1000.
            const double a = model.influence[e.plane][ch] * e.grams * 100 * omega * omega * 1000;
            EXPECT_NEAR(s[ch].amplitude, a, a * 0.01) << set << " " << ch;
            EXPECT_NEAR(s[ch].phaseDeg, e.phase, 1.5) << set << " " << ch;
        }
    }
    EXPECT_NEAR(m.rpm(), 0, 1e-9);
}

TEST_F(MeasurerBoardTest, BoardFaultsEndTheMeasurementWithAnError) {
    struct Case {
        const char* what;
        std::function<void(SimBoard&)> fault;
    };
    const Case cases[] = {
        {"stream stalled: every session fails", [](SimBoard& s) { s.setStreamStalled(true); }},
        {"inverter fault", [](SimBoard& s) { s.setInverterFault(9); }},
    };
    runUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        piece.initExtraction();
        c.fault(*sim);
        const auto t0 = clock.nowMs();
        m.measure();
        EXPECT_EQ(m.error(), Measurer::kDriveFault);
        EXPECT_EQ(piece.extraction.sampleCount(), 0);
        EXPECT_LT(clock.nowMs() - t0, 10000);
        sim->setStreamStalled(false);
    }
    EXPECT_EQ(sim->setPoint(), 0);  // the drive fault stopped the drive
}

TEST_F(MeasurerTest, RecordedSamplesPlayedBackIntoSessions) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    // 40 revolutions of 900 samples, a sine of 1000 counts, the mark on the
    // first sample of each; some unmarked records after the last mark.
    std::vector<std::int16_t> words;
    for (int i = 0; i < 40 * 900 + 1 + 100; ++i) {
        words.push_back(i % 900 == 0 && i <= 40 * 900 ? 1 : 0);
        words.push_back(std::int16_t(std::lround(1000 * std::sin(2 * std::numbers::pi * i / 900))));
    }
    ASSERT_TRUE(platform::replaceFile(MApi::kPlaybackFile,
                                      raw_samples::encode(words.data(), words.size())));
    m.setRawRecording(true);  // raw channels make the demo machine play back
    api.setSpeed(0);          // the recording brings its own marks
    m.setSpeedWindow(18175.0 * 60 / 900, 10);
    m.setSessions(2, 0, 2);
    m.measure();
    EXPECT_TRUE(api.isPlayingBack());
    EXPECT_EQ(m.error(), 0);
    EXPECT_FALSE(m.leftWindow());
    ASSERT_EQ(piece.extraction.sampleCount(), 2);
    // Gain 1: x100 to the common scale.
    EXPECT_NEAR(piece.getSampleSet(0)[0].amplitude, 1000 * 100, 1000);
}
