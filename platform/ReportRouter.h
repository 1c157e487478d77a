#pragma once
// Routing of received reports to answers and stream blocks, shared by every
// ReportPort implementation: the source (the hidapi reader thread, or the
// board simulator on the caller's thread) hands in each report as received;
// the transport takes answers and complete blocks out, waiting on the clock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/ReportPort.h"

namespace platform {

class ReportRouter {
public:
    // Answers kept at most; older unread answers are dropped first.
    static constexpr std::size_t kMaxAnswers = 16;

    ReportRouter(Clock& clock, std::uint16_t streamCode);

    // One received report. Reports shorter than 64 bytes are counted and
    // dropped: neither an answer nor a packet can be taken from them.
    void route(const std::uint8_t* data, std::size_t size);
    // The device went away: every wait ends at once with kFailed.
    void close();
    bool closed() const;

    int readAnswer(ReportPort::Report& report, int timeoutMs);
    void discardAnswers();

    void startStream(int packetsPerBlock, int blocks);
    void stopStream();
    int readBlock(std::uint8_t* block, int timeoutMs);

    // Counters for diagnostics and tests.
    std::uint64_t shortReports() const;
    std::uint64_t overwrittenBlocks() const;
    std::uint64_t droppedPackets() const;  // stream packets outside a stream

private:
    Clock& _clock;
    const std::uint16_t _streamCode;
    mutable std::mutex _lock;
    std::condition_variable _changed;
    bool _closed = false;

    std::deque<ReportPort::Report> _answers;

    bool _streaming = false;
    int _packetsPerBlock = 0;
    int _blocks = 0;
    std::vector<std::uint8_t> _ring;
    int _oldest = 0;    // oldest complete block
    int _complete = 0;  // complete blocks not yet taken
    int _filling = 0;   // block being filled
    int _fill = 0;      // reports in the block being filled

    std::uint64_t _shortReports = 0;
    std::uint64_t _overwrittenBlocks = 0;
    std::uint64_t _droppedPackets = 0;
};

}  // namespace platform
