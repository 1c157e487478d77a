/*
 * Feeds a ReportRouter by hand on a virtual clock and reads back what it sorted. Reports enter
 * through route(); those with the stream code are gathered into blocks for readBlock(), others
 * wait for readAnswer(). Packets count only after startStream(), which takes the packets per block
 * and the number of blocks in the ring.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "platform/ReportRouter.h"

using platform::ReportPort;
using platform::ReportRouter;
using platform::VirtualClock;

namespace {

constexpr std::uint16_t kStream = 0x0081;

// The code goes in low byte first: 0x0082 becomes 0x82, 0x00. The tag in byte 2 lets a test tell
// reports apart; the remaining bytes are zero.
ReportPort::Report report(std::uint16_t code, std::uint8_t tag) {
    ReportPort::Report r{};
    r[0] = std::uint8_t(code);
    r[1] = std::uint8_t(code >> 8);
    r[2] = tag;
    return r;
}

struct RouterTest : ::testing::Test {
    // Declared before the router, which takes it at construction, since members are built in the
    // order of declaration.
    VirtualClock clock;
    ReportRouter router{clock, kStream};

    void send(std::uint16_t code, std::uint8_t tag) {
        const auto r = report(code, tag);
        router.route(r.data(), r.size());
    }
    // Tags of the packets in one block of `packets` reports.
    std::vector<int> blockTags(int packets) {
        // The count must equal the packets per block given to startStream(), because readBlock()
        // gets no buffer size. The wait of 0 means the block has to be complete already. Packet i
        // has its tag at i * kReportSize + 2.
        std::vector<std::uint8_t> block(std::size_t(packets) * ReportPort::kReportSize);
        EXPECT_EQ(router.readBlock(block.data(), 0), ReportPort::kOk);
        std::vector<int> tags;
        for (int i = 0; i < packets; ++i)
            tags.push_back(block[std::size_t(i) * ReportPort::kReportSize + 2]);
        return tags;
    }
};

}  // namespace

TEST_F(RouterTest, StreamPacketsNeverBecomeAnswers) {
    router.startStream(2, 4);
    send(kStream, 1);
    send(0x0082, 7);
    send(kStream, 2);
    ReportPort::Report answer{};
    ASSERT_EQ(router.readAnswer(answer, 100), ReportPort::kOk);
    EXPECT_EQ(answer[2], 7);
    EXPECT_EQ(blockTags(2), (std::vector<int>{1, 2}));
}

TEST_F(RouterTest, AnAnswerThatNeverComesTimesOutInVirtualTime) {
    const auto start = clock.nowMs();
    ReportPort::Report answer{};
    EXPECT_EQ(router.readAnswer(answer, 1000), ReportPort::kTimedOut);
    // An exact match is possible because the wait moves the virtual clock and no real time enters.
    EXPECT_EQ(clock.nowMs() - start, 1000);
}

TEST_F(RouterTest, ShortReportsAndPacketsOutsideAStreamAreDropped) {
    const auto r = report(0x0082, 1);
    // Cut to 63 bytes, the report counts as short. The packet after it is whole but comes with no
    // stream started, so it goes to the other counter.
    router.route(r.data(), 63);
    send(kStream, 2);
    ReportPort::Report answer{};
    EXPECT_EQ(router.readAnswer(answer, 0), ReportPort::kTimedOut);
    EXPECT_EQ(router.shortReports(), 1u);
    EXPECT_EQ(router.droppedPackets(), 1u);
}

TEST_F(RouterTest, IncompleteBlockTimesOutAndAFullRingDropsTheOldestBlock) {
    router.startStream(2, 3);
    std::vector<std::uint8_t> block(2 * ReportPort::kReportSize);
    send(kStream, 1);
    // The timeout must leave packet 1 in its half-filled block: it later pairs with packet 2.
    EXPECT_EQ(router.readBlock(block.data(), 100), ReportPort::kTimedOut);
    for (int tag = 2; tag <= 8; ++tag)
        send(kStream, std::uint8_t(tag));
    // Blocks (1,2) (3,4) (5,6) (7,8) completed; the ring of three keeps one
    // for filling, so the two newest complete blocks remain.
    EXPECT_EQ(router.overwrittenBlocks(), 2u);
    EXPECT_EQ(blockTags(2), (std::vector<int>{5, 6}));
    EXPECT_EQ(blockTags(2), (std::vector<int>{7, 8}));
    EXPECT_EQ(router.readBlock(block.data(), 0), ReportPort::kTimedOut);
}

TEST_F(RouterTest, ClosedOrStoppedStreamFailsAtOnce) {
    std::vector<std::uint8_t> block(ReportPort::kReportSize);
    EXPECT_EQ(router.readBlock(block.data(), 100), ReportPort::kFailed);
    router.startStream(1, 2);
    router.close();
    // Failing at once means that neither read below uses up any of its 100 ms, so the clock must
    // still show this value at the end.
    const auto start = clock.nowMs();
    EXPECT_EQ(router.readBlock(block.data(), 100), ReportPort::kFailed);
    ReportPort::Report answer{};
    EXPECT_EQ(router.readAnswer(answer, 100), ReportPort::kFailed);
    EXPECT_EQ(clock.nowMs(), start);
}
