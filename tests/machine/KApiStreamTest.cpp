// KApi's streamed reading: packets, marks, speed, loss, handshake, stalls
// and raw recording, against the simulator and against hand-made packets.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "TempDir.h"
#include "machine/BoardProtocol.h"
#include "machine/KApi.h"
#include "tools/SimBoard.h"

using platform::ReportPort;
using platform::VirtualClock;

namespace {

// A board whose registers answer a ready status with firmware 3.6 and whose
// stream is a script of hand-made blocks.
class ScriptedPort : public ReportPort {
public:
    // The clock is held by reference and has to outlive the port. The fixtures declare their clock
    // before the KApi that owns the port, so it is destroyed after it.
    explicit ScriptedPort(platform::Clock& clock) : _clock(clock) {}

    bool isOpen() const override { return true; }
    // A register query queues its answer at once for the next readReport. Any other report is
    // accepted and dropped, so register writes succeed without an effect.
    int writeReport(const Report& report, int) override {
        if (board::reportCode(report.data()) == board::kGetRegister) {
            const std::uint32_t reg = board::reportRegister(report);
            // The status word is built from 3 in the low bits for ready, the version in the bits
            // from 16 up (36 reads as 3.6) and the link bit. Every other register reads as 0.
            _answers.push_back(board::makeRegisterAnswer(
                reg, reg == board::kRegStatus ? (3u | (36u << 16) | board::status::kLinkUp) : 0u));
        }
        return kOk;
    }
    // With nothing queued the whole timeout passes on the virtual clock before the call gives up,
    // so code that measures waiting time sees it go by without the test really waiting.
    int readReport(Report& report, int timeoutMs) override {
        if (_answers.empty()) {
            _clock.sleepMs(timeoutMs);
            return kTimedOut;
        }
        report = _answers.front();
        _answers.pop_front();
        return kOk;
    }
    void discardReports() override { _answers.clear(); }
    // The block size is remembered because readBlock has to fill exactly that many packets,
    // however few the script supplies.
    int startStream(int packetsPerBlock, int) override {
        _packets = packetsPerBlock;
        return kOk;
    }
    // Takes one scripted block per call. An empty script behaves like a silent board: the timeout
    // elapses and the call reports it.
    int readBlock(std::uint8_t* block, int timeoutMs) override {
        if (blocks.empty()) {
            _clock.sleepMs(timeoutMs);
            return kTimedOut;
        }
        std::vector<Report> packets = blocks.front();
        blocks.pop_front();
        // A short script is padded with zeroed reports, which announce zero sample sets and so add
        // no samples. Four packets in a block of ten leave six such fillers; a list longer than
        // the block is cut.
        packets.resize(std::size_t(_packets), Report{});
        for (std::size_t i = 0; i < packets.size(); ++i)
            std::copy(packets[i].begin(), packets[i].end(), block + i * kReportSize);
        return kOk;
    }
    void stopStream() override {}

    // Public, so a test can queue blocks before reading starts or add more between two waits.
    std::deque<std::vector<Report>> blocks;

private:
    platform::Clock& _clock;
    std::deque<Report> _answers;
    int _packets = 0;
};

// Builds a 64-byte packet: code, number of sets, mark bits, speed, packet number, then seven sets
// of four samples from byte 8. Bit i of marks belongs to set i. Channel 3 in set 2 lies at byte 2
// * (3 + 8 + 3) = 28 and holds 302. All seven sets are filled whatever sets says, so a wrong count
// shows up as extra or missing samples. The flag goes into the top bit of the packet number.
board::Report packet(int number, std::uint8_t marks, std::int16_t speed, int sets = 7,
                     bool flag = false) {
    board::Report p{};
    board::put16(&p[0], board::kPacket);
    p[2] = std::uint8_t(sets);
    p[3] = marks;
    board::put16(&p[4], std::uint16_t(speed));
    board::put16(&p[6], std::uint16_t(number | (flag ? 0x8000 : 0)));
    // Sample of channel c in set i: 100 * c + i.
    for (int i = 0; i < 7; ++i)
        for (int c = 1; c <= 4; ++c)
            board::put16(&p[2 * (3 + 4 * i + c)], std::uint16_t(100 * c + i));
    return p;
}

// Feeds KApi from a ScriptedPort. The port pointer is borrowed: KApi owns the port, so the pointer
// is valid as long as api is.
struct ScriptedTest : ::testing::Test {
    VirtualClock clock;
    ScriptedPort* port = nullptr;
    std::unique_ptr<KApi> api;
    int channels[5] = {0, 1, 2, 3, 4};
    ReadParams params;

    ScriptedTest() {
        // Connection attempts are throttled through state shared by all KApi objects; without the
        // reset, the attempt of an earlier test could block this one.
        KApi::resetSharedState();
        api = KApi::create(clock, [this] {
            auto p = std::make_unique<ScriptedPort>(clock);
            port = p.get();
            return p;
        });
        params.nWords = 100;  // 10 packets a block
        params.nCh = 5;
        params.channels = channels;
    }
};

// The same set-up on the board simulator. The block size stays at its default, which the tests
// below take as 300 packets, or 2100 sample sets.
struct StreamTest : ::testing::Test {
    VirtualClock clock;
    SimBoard* sim = nullptr;
    std::unique_ptr<KApi> api;
    int channels[5] = {0, 1, 2, 3, 4};
    ReadParams params;

    StreamTest() {
        KApi::resetSharedState();
        api = KApi::create(clock, [this] {
            auto p = std::make_unique<SimBoard>(clock);
            sim = p.get();
            return p;
        });
        params.nCh = 5;
        params.channels = channels;
    }
    // Short ramps and one second of virtual time, so the rotor is turning at the set-point before
    // a test starts to read. The set-point is in hundredths of a hertz: 1000 means 10 Hz or 600
    // turns a minute.
    void spin(std::int16_t setPoint) {
        api->setAccTime(100, 100, 0);
        ASSERT_TRUE(api->setSpeed(setPoint));
        clock.sleepMs(1000);
    }
    // Waits for the next block and walks it; returns the samples walked.
    int walkBlock() {
        bool got = false;
        // A single wait may end before the block is complete, so it is repeated; the limit of 50
        // turns a dead stream into a failed test instead of an endless loop.
        for (int tries = 0; tries < 50 && !got; ++tries)
            got = api->waitBlock();
        EXPECT_TRUE(got);
        int n = 0;
        while (api->nextSample())
            ++n;
        return n;
    }
};

}  // namespace

TEST_F(ScriptedTest, FilteredPacketSpeedFollowsTheMarkedPackets) {
    ASSERT_TRUE(api);
    port->blocks.push_back(
        {packet(0, 1, 1000), packet(1, 0x40, 1001), packet(2, 0, 5000), packet(3, 2, 1003)});
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->waitBlock());
    // The first marked packet gives its own speed, and the marked one right after it the mean of
    // 1000 and 1001. The unmarked 5000 changes nothing, and 1003, which follows an unmarked
    // packet, is taken alone.
    const double expected[] = {1000, 1000.5, 1000.5, 1003};
    for (double speed : expected) {
        ASSERT_TRUE(api->nextSample());  // the first set parses the packet
        EXPECT_DOUBLE_EQ(api->getSpeed(), speed);
        for (int i = 1; i < 7; ++i)
            ASSERT_TRUE(api->nextSample());
    }
}

TEST_F(ScriptedTest, AveragedPacketSpeedOverItsPeriod) {
    // Averages over at most 3 entries and renews the result every 500 ms.
    api->setMiscParams(false, 3, 500);
    port->blocks.push_back(
        {packet(0, 1, 100), packet(1, 1, 200), packet(2, 1, 300), packet(3, 1, 400)});
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->waitBlock());
    while (api->nextSample()) {
    }
    // Entries 400, 200, 300 (the fourth overwrote the first).
    EXPECT_DOUBLE_EQ(api->getSpeed(), 300.0);
    // This block is available at once, so the clock does not move and the reading below still
    // falls within the running period.
    port->blocks.push_back({packet(4, 1, 1000)});
    ASSERT_TRUE(api->waitBlock());
    while (api->nextSample()) {
    }
    EXPECT_DOUBLE_EQ(api->getSpeed(), 300.0);  // period not over yet
    clock.sleepMs(501);
    // Only the entry added since the last result counts: the mean is 1000, with no share of the
    // older 200, 300 and 400.
    EXPECT_DOUBLE_EQ(api->getSpeed(), 1000.0);
    clock.sleepMs(501);
    EXPECT_DOUBLE_EQ(api->getSpeed(), 0.0);  // nothing added since
}

TEST_F(ScriptedTest, ForeignAndEmptyPacketsAreSkippedAndCountsClamped) {
    // Valid in everything but its code, with all seven marks set, so any part of it that slipped
    // through would show in the samples or in the marks.
    board::Report foreign = packet(1, 0x7f, 0);
    board::put16(&foreign[0], 0x0083);
    port->blocks.push_back(
        {packet(0, 0x04, 0, 3), foreign, packet(1, 0, 0, 0), packet(2, 0, 0, 9)});
    // Entry 0 of the table is not a sample channel: getSample(0) follows channels[1] and
    // getSample(1) follows channels[2]. nCh counts entry 0 as well, so two channels need 3.
    channels[1] = 3;
    channels[2] = 1;
    params.nCh = 3;
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->waitBlock());
    std::vector<std::pair<int, int>> seen;  // (channel 3, channel 1) per set
    std::vector<bool> marks;
    while (api->nextSample()) {
        seen.emplace_back(api->getSample(0), api->getSample(1));
        marks.push_back(api->isMark());
    }
    ASSERT_EQ(seen.size(), 3u + 7u);
    EXPECT_EQ(seen[0], std::make_pair(300, 100));
    EXPECT_EQ(seen[2], std::make_pair(302, 102));
    EXPECT_EQ(seen[9], std::make_pair(306, 106));
    // Mark byte 0x04 has bit 2 set, so just the third set of the first packet is marked.
    EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false, false, false, false, false,
                                        false, false}));
    EXPECT_EQ(api->getSample(2), 0);  // no channel behind index 2
    EXPECT_FALSE(api->nextSample());
}

TEST_F(ScriptedTest, UnknownChannelCodesFailTheStart) {
    // Codes 0 to 4 are accepted elsewhere in these tests, so 5 and -1 are the nearest values on
    // either side.
    channels[2] = 5;
    EXPECT_FALSE(api->startReading(&params));
    channels[2] = -1;
    EXPECT_FALSE(api->startReading(&params));
    EXPECT_FALSE(api->waitBlock());
}

TEST_F(ScriptedTest, PaddingEntriesOfTheChannelTableReadAsNoChannel) {
    // The measurer pads its table with zeros (two channels give 0, s1, s2, 0).
    port->blocks.push_back({packet(0, 0, 0, 1)});
    channels[1] = 3;
    // The packet does carry 100 for channel 1, so reading 0 below shows that a zero entry is not
    // mistaken for a real channel.
    channels[2] = 0;
    params.nCh = 3;
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->waitBlock());
    ASSERT_TRUE(api->nextSample());
    EXPECT_EQ(api->getSample(0), 300);
    EXPECT_EQ(api->getSample(1), 0);
}

TEST_F(StreamTest, PacketGapFlagsLossForOneSecondButTheWrapDoesNot) {
    spin(1000);
    // The number runs up to 10000 and starts again at 0, which happens 200 packets into the
    // reading, inside the first block of 300.
    sim->setPacketNumber(9800);
    ASSERT_TRUE(api->startReading(&params));
    for (int i = 0; i < 3; ++i)  // 900 packets, across 10000 -> 0
        walkBlock();
    EXPECT_FALSE(api->isPacketLost());
    sim->injectPacketGap(3);
    walkBlock();
    EXPECT_TRUE(api->isPacketLost());
    // The flag is timed on the virtual clock: still set after 900 ms, gone after 1100 ms.
    clock.sleepMs(900);
    EXPECT_TRUE(api->isPacketLost());
    clock.sleepMs(200);
    EXPECT_FALSE(api->isPacketLost());
    sim->injectPacketGap(3);
    walkBlock();
    EXPECT_TRUE(api->isPacketLost());
    // Clears the flag at once, without waiting for the second to run out.
    api->resetPacketCounter();
    EXPECT_FALSE(api->isPacketLost());
}

TEST_F(StreamTest, ReaderThatFallsBehindSeesTheLossInThePacketNumbers) {
    spin(1000);
    ASSERT_TRUE(api->startReading(&params));
    walkBlock();
    // Busy for longer than the ring holds: the oldest blocks give way.
    clock.sleepMs(2000);
    walkBlock();
    EXPECT_TRUE(api->isPacketLost());
}

TEST_F(StreamTest, MarksWiderThanOneSampleGiveTheirMiddle) {
    sim->model().markWidth = 5;
    // With a mass placed at reading 90 degrees channel 1 carries
    // A sin(rotation angle): it crosses zero at the reference point, about
    // 136 counts per sample at gain index 2.
    sim->placeMassAtReading(0, 10.0, 100.0, 90.0);
    const int gains[4] = {2, 0, 0, 0};
    api->setBooster(gains);
    spin(1000);  // 10 Hz, 600 min^-1
    ASSERT_TRUE(api->startReading(&params));
    walkBlock();
    std::vector<int> middles;
    std::vector<int> values;
    int first = -1;
    // Walks the blocks itself because it needs each sample. The index and the start of a mark
    // carry over from block to block, so a mark split by a block boundary is still measured whole.
    for (int b = 0; b < 8; ++b) {
        bool got = false;
        for (int tries = 0; tries < 50 && !got; ++tries)
            got = api->waitBlock();
        ASSERT_TRUE(got);
        while (api->nextSample()) {
            const int index = int(values.size());
            values.push_back(api->getSample(0));
            if (api->isMark()) {
                if (first < 0) first = index;
            } else if (first >= 0) {
                // The index is one past the last marked sample. A mark over samples 100 to 104
                // ends at 105, and (100 + 105) / 2 truncates to 102, its middle.
                middles.push_back((first + index) / 2);
                EXPECT_EQ(index - first, 5);
                first = -1;
            }
        }
    }
    ASSERT_GE(middles.size(), 3u);
    for (std::size_t m = 0; m < middles.size(); ++m) {
        // The limit is less than the 136 counts between neighbouring samples, so a middle that is
        // off by a full sample fails.
        EXPECT_LT(std::abs(values[std::size_t(middles[m])]), 100) << m;
        if (m > 0) {
            // One turn is 1817.5 samples, which whole indexes can only approach with gaps such as
            // 1817 and 1818; hence the tolerance of one sample.
            EXPECT_NEAR(middles[m] - middles[m - 1], 18175.0 * 60 / 600, 1.0);
        }
    }
    // The first marked sample is two samples early: far off zero.
    EXPECT_GT(std::abs(values[std::size_t(middles[1] - 2)]), 200);
}

TEST_F(StreamTest, SpeedReachedOnlyAfterTheBlockFlagFlips) {
    api->setAccTime(1000, 1000, 0);
    ASSERT_TRUE(api->startReading(&params));
    ASSERT_TRUE(api->setSpeed(1000));
    bool reached = false;
    // Forty blocks are roughly 4.6 s of virtual time, enough for the ramp and still finite if the
    // flag does not come.
    for (int b = 0; b < 40 && !reached; ++b) {
        walkBlock();
        reached = api->isSpeedReached();
    }
    ASSERT_TRUE(reached);
    EXPECT_NEAR(sim->rpm(), 600.0, 1e-6);
    // The flag of the packets before the new set-point does not count.
    ASSERT_TRUE(api->setSpeed(1500));
    // No block has been read since the new set-point, so the earlier true answer has to be gone
    // already.
    EXPECT_FALSE(api->isSpeedReached());
    reached = false;
    for (int b = 0; b < 40 && !reached; ++b) {
        walkBlock();
        reached = api->isSpeedReached();
    }
    ASSERT_TRUE(reached);
    EXPECT_NEAR(sim->rpm(), 900.0, 1e-6);
    walkBlock();  // marks at the new speed
    EXPECT_NEAR(api->getSpeed(), 900.0, 1.0);
}

TEST_F(StreamTest, StalledStreamIsRestartedThenReported) {
    spin(1000);
    ASSERT_TRUE(api->startReading(&params));
    walkBlock();
    sim->setStreamStalled(true);
    const auto start = clock.nowMs();
    int incomplete = 0;
    for (int tries = 0; tries < 100; ++tries) {
        ASSERT_FALSE(api->waitBlock());
        // waitBlock gives false in two cases: an incomplete block means try again, while a cleared
        // flag means the stream has been given up.
        if (!api->isBlockIncomplete()) break;
        ++incomplete;
    }
    EXPECT_FALSE(api->isBlockIncomplete());
    EXPECT_GT(incomplete, 10);
    // Restarted after 1 s of silence, given up after another.
    EXPECT_GE(clock.nowMs() - start, 2 * KApi::kStallMs);
    // Each of the two silent periods may be noticed up to one block wait late, so two waits are
    // allowed on top.
    EXPECT_LE(clock.nowMs() - start, 2 * KApi::kStallMs + 2 * KApi::kBlockWaitMs);
    sim->setStreamStalled(false);
    // Reading resumes by itself once data flows again; startReading is not called a second time.
    walkBlock();
}

TEST_F(StreamTest, StreamRecoversAfterTheRestart) {
    spin(1000);
    ASSERT_TRUE(api->startReading(&params));
    walkBlock();
    sim->setStreamStalled(true);
    // Jumps just past the stall limit, so the single wait that follows has to do the restart and
    // report an incomplete block, not a lost stream.
    clock.sleepMs(KApi::kStallMs + 1);
    EXPECT_FALSE(api->waitBlock());
    EXPECT_TRUE(api->isBlockIncomplete());
    sim->setStreamStalled(false);
    walkBlock();
}

TEST_F(StreamTest, DisconnectEndsTheWait) {
    spin(1000);
    ASSERT_TRUE(api->startReading(&params));
    walkBlock();
    sim->disconnect();
    EXPECT_FALSE(api->waitBlock());
    // Not incomplete, so a caller that retries on incomplete blocks stops here at the first wait.
    EXPECT_FALSE(api->isBlockIncomplete());
}

TEST_F(StreamTest, RawRecordingIsSavedInTheRawSampleFileForm) {
    sim->placeMassAtReading(0, 10.0, 100.0, 0.0);
    sim->placeMassAtReading(1, 7.0, 100.0, 45.0);
    spin(1000);
    channels[1] = 2;
    channels[2] = 1;
    params.nCh = 3;
    params.nSensors = 2;
    ASSERT_TRUE(api->startReading(&params));
    std::vector<std::int16_t> expected;
    bool got = false;
    for (int tries = 0; tries < 50 && !got; ++tries)
        got = api->waitBlock();
    ASSERT_TRUE(got);
    while (api->nextSample()) {
        // The words are gathered in the order of the file: the mark as 0 or 1, then the samples in
        // the order of the channel table, here channel 2 before channel 1.
        expected.push_back(api->isMark() ? 1 : 0);
        expected.push_back(std::int16_t(api->getSample(0)));
        expected.push_back(std::int16_t(api->getSample(1)));
    }
    ASSERT_EQ(expected.size(), 300u * 7 * 3);
    // The recording has to outlive the end of reading, since it is saved after this call.
    api->stopReading();

    TempDir dir;
    const auto path = dir.path() / "dump001.dat";
    {
        // The inner scope ends the life of the file object before the file is read back.
        platform::File file = platform::openFile(path, platform::OpenMode::Truncate);
        ASSERT_TRUE(file.valid());
        EXPECT_TRUE(api->saveBuffer(file));
    }
    const auto bytes = platform::readFile(path);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto word =
            std::int16_t(std::uint8_t((*bytes)[2 * i]) | (std::uint8_t((*bytes)[2 * i + 1]) << 8));
        ASSERT_EQ(word, expected[i]) << i;
    }
    int marks = 0;
    for (std::size_t i = 0; i < expected.size(); i += 3)
        marks += expected[i];
    // Makes sure the comparison above met at least one marked set and did not just compare zeros.
    EXPECT_GT(marks, 0);

    // A file that cannot take the bytes gives false.
    platform::File invalid;
    EXPECT_FALSE(api->saveBuffer(invalid));
    // Five steps visit the other four (empty) buffers, then this one again.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(api->nextBuffer());
    EXPECT_TRUE(api->nextBuffer());
}
