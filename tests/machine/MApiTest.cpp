// The demo machine on the virtual clock: the simulated rotor and channels,
// the keys, block pacing, and playback of recorded raw samples.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <vector>

#include "TempDir.h"
#include "machine/MApi.h"
#include "machine/RawSampleFile.h"
#include "platform/Files.h"

using platform::VirtualClock;

namespace {

struct MApiTest : ::testing::Test {
    VirtualClock clock;
    MApi api{clock};

    // Starts reading `channels` (codes 1..n) with the measurer's padded table.
    void startChannels(int channels, int nSensors = 0) {
        std::vector<int> table{0};
        for (int c = 1; c <= channels; ++c)
            table.push_back(c);
        std::size_t size = 1;
        while (size < table.size())
            size <<= 1;
        table.resize(size, 0);
        const ReadParams params{18.0, 3000, 2, int(table.size()), nSensors, table.data()};
        ASSERT_TRUE(api.startReading(&params));
    }
    // Sample indexes (counted over blocks) at which a mark was seen.
    std::vector<long> marks(int blocks) {
        std::vector<long> at;
        long n = 0;
        for (int b = 0; b < blocks; ++b) {
            api.waitBlock();
            while (api.nextSample()) {
                if (api.isMark()) at.push_back(n);
                ++n;
            }
        }
        return at;
    }
    // Largest |sample| of each channel over a number of blocks.
    std::vector<int> peaks(int channels, int blocks) {
        std::vector<int> peak(std::size_t(channels), 0);
        for (int b = 0; b < blocks; ++b) {
            api.waitBlock();
            while (api.nextSample()) {
                api.isMark();
                for (int c = 0; c < channels; ++c)
                    peak[std::size_t(c)] =
                        std::max(peak[std::size_t(c)], std::abs(api.getSample(c)));
            }
        }
        return peak;
    }
};

}  // namespace

TEST_F(MApiTest, FixedAnswersOfTheDemoMachine) {
    EXPECT_EQ(api.getName(), L"Demo 0.0");
    EXPECT_EQ(api.getTypeCode(), 66);
    EXPECT_EQ(api.getCalibrationSpeed(), 500);
    EXPECT_EQ(api.getAdcFullScale(), 32768);
    EXPECT_EQ(api.getSampleRate(), 18175.0);
    EXPECT_TRUE(api.getBrake());
    EXPECT_TRUE(api.isConnected());
    EXPECT_FALSE(api.checkReadyFault(0xffff));
    std::wstring text;
    EXPECT_EQ(api.getErrorText(&text), 0);
    EXPECT_EQ(text, L"Неизвестная ошибка");
    EXPECT_FALSE(api.nextBuffer());  // nothing loaded
    platform::File none;
    EXPECT_FALSE(api.saveBuffer(none));
}

TEST_F(MApiTest, MarksFollowTheSetPointAndKeepThePhaseOnAChange) {
    api.setSpeed(1000);
    EXPECT_EQ(api.period(), 1000);
    startChannels(1);
    // A revolution lasts period + 1 samples (within a block: the call that
    // ends a block moves the rotor on too).
    api.waitBlock();
    std::vector<long> at;
    for (long n = 0; api.nextSample(); ++n)
        if (api.isMark()) at.push_back(n);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], 1000);
    api.setSpeed(4000);
    api.waitBlock();
    at.clear();
    for (long n = 0; api.nextSample(); ++n)
        if (api.isMark()) at.push_back(n);
    ASSERT_GE(at.size(), 4u);
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_EQ(at[i] - at[i - 1], 251) << i;

    // Halfway through a revolution the phase scales with the period.
    api.setSpeed(1000);
    startChannels(1);
    api.waitBlock();
    for (int i = 0; i < 500; ++i)
        api.nextSample();
    ASSERT_EQ(api.phase(), 500);
    api.setSpeed(-2000);  // the direction does not matter
    EXPECT_EQ(api.period(), 500);
    EXPECT_EQ(api.phase(), 250);
    EXPECT_EQ(api.getSpeed(), 2000);

    api.setSpeed(0);
    EXPECT_EQ(api.period(), 0);
    EXPECT_TRUE(marks(2).empty());
}

TEST_F(MApiTest, BlocksArePacedByTheInjectedClock) {
    startChannels(2);  // table of 4 entries
    EXPECT_EQ(api.blockPeriodMs(), 166);
    api.setSpeed(1000);
    api.waitBlock();
    const auto t0 = clock.nowMs();
    int samples = 0;
    while (api.nextSample())
        ++samples;
    EXPECT_EQ(samples, 3000 / 4 - 1);
    api.waitBlock();
    EXPECT_EQ(clock.nowMs() - t0, 166);
    // Time that passed on its own counts towards the block.
    clock.advance(std::chrono::milliseconds(100));
    api.waitBlock();
    EXPECT_EQ(clock.nowMs() - t0, 2 * 166);
}

TEST_F(MApiTest, SamplesScaleWithTheGainOfTheirChannelCode) {
    struct Case {
        int gain;
        int peak;
    };
    for (const Case c : {Case{0, 99}, Case{1, 990}, Case{2, 9900}, Case{3, 32768}}) {
        const int gains[4] = {c.gain, c.gain, c.gain, c.gain};
        api.setBooster(gains);
        api.setSpeed(1000);
        // (The negative limit is -32768.) Four channels come with a table of 8 entries: only four
        // codes may be taken, or the gains behind the table would be overwritten.
        startChannels(4);
        const std::vector<int> peak = peaks(4, 2);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(peak[std::size_t(ch)], c.peak) << "gain " << c.gain << " channel " << ch;
    }
}

TEST_F(MApiTest, KeysChangeTheSimulatedMachine) {
    double angle = -1;
    api.onKey('a');
    ASSERT_TRUE(api.getAngle(&angle));
    EXPECT_EQ(angle, 359);
    api.onKey('a');
    api.getAngle(&angle);
    EXPECT_EQ(angle, 358);
    for (int i = 0; i < 9; ++i)
        api.onKey('A');
    api.getAngle(&angle);
    EXPECT_GE(angle, 0);
    EXPECT_LT(angle, 360);
    EXPECT_EQ(angle, 268);  // -452 degrees

    api.onKey('c');
    api.onKey('f');
    api.onKey('b');
    api.onKey('b');
    EXPECT_TRUE(api.isWelderActive());
    EXPECT_TRUE(api.isFrezerActive());
    EXPECT_EQ(api.getWeldingProgress(), 1);

    api.onKey('e');
    EXPECT_TRUE(api.checkRunFault());
    startChannels(1);
    EXPECT_FALSE(api.checkRunFault());  // cleared by the reading start

    api.onKey('l');
    EXPECT_TRUE(api.isPacketLost());
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(api.isPacketLost());

    api.onKey('w');
    EXPECT_EQ(api.getSpeed(), 1000);  // 100, then applied times ten
}

TEST_F(MApiTest, ASpikeReplacesExactlyOneSampleAndAnExtraMarkComesOnce) {
    api.setSpeed(1000);
    startChannels(2);
    api.waitBlock();
    api.nextSample();
    api.onKey('m');
    EXPECT_EQ(api.getSample(1), 10000);
    EXPECT_NE(api.getSample(0), 10000);
    EXPECT_NE(api.getSample(1), 10000);

    api.onKey('M');
    EXPECT_TRUE(api.isMark());
    EXPECT_FALSE(api.isMark());
}

// Playback ------------------------------------------------------------------

namespace {

// Records of `channels` samples; sample 1 of record i is i, so that a test
// sees which record is played.
std::vector<std::int16_t> recording(int records, int channels, const std::vector<int>& marked) {
    std::vector<std::int16_t> words;
    for (int i = 0; i < records; ++i) {
        bool mark = false;
        for (int m : marked)
            mark = mark || m == i;
        words.push_back(mark ? 1 : 0);
        for (int c = 0; c < channels; ++c)
            words.push_back(std::int16_t(c == 0 ? i : -c));
    }
    return words;
}

void writeDump(const std::vector<std::int16_t>& words, const std::string& extra = {}) {
    ASSERT_TRUE(platform::replaceFile(MApi::kPlaybackFile,
                                      raw_samples::encode(words.data(), words.size()) + extra));
}

}  // namespace

TEST(RawSampleFileTest, FileFormAndPreparation) {
    // The example of the format: one marked record of two channels.
    const std::string bytes("\x01\x00\x10\x00\xf0\xff", 6);
    const std::int16_t words[] = {1, 16, -16};
    EXPECT_EQ(raw_samples::encode(words, 3), bytes);
    auto one = raw_samples::parse(bytes + "\x07", 2);  // odd byte ignored
    ASSERT_TRUE(one);
    EXPECT_EQ(one->words, std::vector<std::int16_t>(words, words + 3));
    EXPECT_EQ(one->wrapOffset, 0u);

    struct Refused {
        const char* what;
        std::string bytes;
        int channels;
    };
    const std::vector<std::int16_t> unmarked = recording(10, 2, {});
    for (const Refused& r :
         {Refused{"empty", "", 2}, Refused{"shorter than one record", bytes.substr(0, 4), 2},
          Refused{"no marked record", raw_samples::encode(unmarked.data(), unmarked.size()), 2}})
        EXPECT_FALSE(raw_samples::parse(r.bytes, r.channels)) << r.what;

    // A partial record and the unmarked records at the end are dropped.
    const std::vector<std::int16_t> w = recording(8, 1, {2, 5});
    auto p =
        raw_samples::parse(raw_samples::encode(w.data(), w.size()) + std::string("\x01\x00", 2), 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->words.size(), 6u * 2);
    EXPECT_EQ(p->wrapOffset, 2u * 2);
}

TEST_F(MApiTest, PlaybackSkipsTheUnmarkedTailAndWrapsToTheFirstMark) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    // 3 channels, marks at records 3, 10 and 20; records 21-25 carry none.
    writeDump(recording(26, 3, {3, 10, 20}));
    startChannels(3, 3);
    ASSERT_TRUE(api.isPlayingBack());
    EXPECT_TRUE(api.nextBuffer());
    EXPECT_EQ(api.blockPeriodMs(), 115);

    const auto t0 = clock.nowMs();
    api.waitBlock();
    std::vector<int> played;
    std::vector<int> marked;
    int count = 0;
    while (api.nextSample()) {
        played.push_back(api.getSample(0));
        if (api.isMark()) marked.push_back(api.getSample(0));
        EXPECT_EQ(api.getSample(2), -2);
        ++count;
    }
    EXPECT_EQ(count, 2100);
    EXPECT_EQ(played[0], 0);  // starts at the beginning, not at the first mark
    for (int i = 0; i < count; ++i)
        EXPECT_LE(played[std::size_t(i)], 20) << i;
    EXPECT_EQ(played[20], 20);
    EXPECT_EQ(played[21], 3);  // after the last marked record, the first marked one
    EXPECT_EQ(played[38], 20);
    EXPECT_EQ(marked[0], 3);

    // The call that ended the block moved on to the next block's first record.
    api.waitBlock();
    EXPECT_EQ(clock.nowMs() - t0, 115);
    ASSERT_TRUE(api.nextSample());
    const int expected = played.back() == 20 ? 3 : played.back() + 1;
    EXPECT_EQ(api.getSample(0), expected);
}

TEST_F(MApiTest, ADumpThatCannotBePlayedLeavesTheSimulation) {
    TempDir dir;
    ScopedWorkingDir cwd(dir.path());
    struct Case {
        const char* what;
        std::vector<std::int16_t> words;
    };
    for (const Case& c : {Case{"no marked record", recording(50, 2, {})},
                          Case{"shorter than one record", {1, 5}}, Case{"empty", {}}}) {
        writeDump(c.words);
        api.setSpeed(1000);
        startChannels(2, 2);
        EXPECT_FALSE(api.isPlayingBack()) << c.what;
        EXPECT_FALSE(api.nextBuffer()) << c.what;
        EXPECT_EQ(api.blockPeriodMs(), 166) << c.what;
        EXPECT_FALSE(marks(2).empty()) << c.what;
    }
    // A playable recording grown beyond any raw buffer of this machine is
    // refused before it is read.
    writeDump(recording(50, 2, {1, 10}));
    std::filesystem::resize_file(MApi::kPlaybackFile, raw_samples::kMaxFileBytes + 6);
    api.setSpeed(1000);
    startChannels(2, 2);
    EXPECT_FALSE(api.isPlayingBack());
    EXPECT_FALSE(api.nextBuffer());
    // Without raw channels the file is not even looked at.
    writeDump(recording(30, 2, {1, 10}));
    startChannels(2, 0);
    EXPECT_FALSE(api.isPlayingBack());
}
