/*
 * Sorts incoming device reports into a queue of answers and a ring of stream blocks, and lets
 * readers wait for either. One lock guards all of this state, and _changed wakes the waiting
 * readers, who then test their own condition again. In the ring, _complete finished blocks start
 * at _oldest and the block being filled follows them, so _filling equals (_oldest + _complete) %
 * _blocks.
 */
#include "platform/ReportRouter.h"

#include <algorithm>
#include <cstring>

namespace platform {

ReportRouter::ReportRouter(Clock& clock, std::uint16_t streamCode)
    : _clock(clock), _streamCode(streamCode) {}

void ReportRouter::route(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> guard(_lock);
    // Short reports are counted and dropped before their code is read; of a longer one, the first
    // 64 bytes are used.
    if (size < ReportPort::kReportSize) {
        ++_shortReports;
        return;
    }
    // Low byte first: 0x34, 0x12 gives 0x1234.
    const std::uint16_t code = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    if (code != _streamCode) {
        // When nobody collects answers, the oldest makes room for the newest.
        if (_answers.size() >= kMaxAnswers) _answers.pop_front();
        ReportPort::Report report;
        std::memcpy(report.data(), data, report.size());
        _answers.push_back(report);
        _changed.notify_all();
        return;
    }
    if (!_streaming) {
        ++_droppedPackets;
        return;
    }
    const std::size_t blockBytes = std::size_t(_packetsPerBlock) * ReportPort::kReportSize;
    // With 4 packets per block a block is 256 bytes, so _filling = 2 and _fill = 3 write at 512 +
    // 192 = 704.
    std::memcpy(&_ring[_filling * blockBytes + std::size_t(_fill) * ReportPort::kReportSize], data,
                ReportPort::kReportSize);
    if (++_fill < _packetsPerBlock) return;
    // The block is complete. The ring keeps one block for filling; when all
    // others are complete and untaken, the oldest gives way.
    _fill = 0;
    // With 3 blocks, _oldest = 0, _complete = 2 and _filling = 2, finishing block 2 discards block
    // 0: _oldest becomes 1, _complete is 2 again and filling moves to block 0.
    if (_complete == _blocks - 1) {
        _oldest = (_oldest + 1) % _blocks;
        --_complete;
        ++_overwrittenBlocks;
    }
    ++_complete;
    _filling = (_filling + 1) % _blocks;
    _changed.notify_all();
}

void ReportRouter::close() {
    std::lock_guard<std::mutex> guard(_lock);
    _closed = true;
    // Readers blocked in either read wake and see the closed state instead of sitting out their
    // time.
    _changed.notify_all();
}

bool ReportRouter::closed() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _closed;
}

int ReportRouter::readAnswer(ReportPort::Report& report, int timeoutMs) {
    std::unique_lock<std::mutex> lock(_lock);
    const bool ready =
        _clock.waitFor(lock, _changed, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                       [this] { return _closed || !_answers.empty(); });
    // Tested before the closed state, so answers that arrived before close() can still be read.
    if (!_answers.empty()) {
        report = _answers.front();
        _answers.pop_front();
        return ReportPort::kOk;
    }
    // The wait succeeded but the queue is empty, so the router must be closed.
    return ready ? ReportPort::kFailed : ReportPort::kTimedOut;
}

void ReportRouter::discardAnswers() {
    std::lock_guard<std::mutex> guard(_lock);
    _answers.clear();
}

void ReportRouter::startStream(int packetsPerBlock, int blocks) {
    std::lock_guard<std::mutex> guard(_lock);
    _packetsPerBlock = std::max(packetsPerBlock, 1);
    // At least two blocks, since one is always being filled and a reader needs another that is
    // complete.
    _blocks = std::max(blocks, 2);
    _ring.assign(std::size_t(_packetsPerBlock) * std::size_t(_blocks) * ReportPort::kReportSize, 0);
    _oldest = _complete = _filling = _fill = 0;
    _streaming = true;
    _changed.notify_all();
}

void ReportRouter::stopStream() {
    std::lock_guard<std::mutex> guard(_lock);
    _streaming = false;
    // clear() alone would keep the capacity, so the memory is given back explicitly.
    _ring.clear();
    _ring.shrink_to_fit();
    _oldest = _complete = _filling = _fill = 0;
    _changed.notify_all();
}

int ReportRouter::readBlock(std::uint8_t* block, int timeoutMs) {
    std::unique_lock<std::mutex> lock(_lock);
    if (!_streaming || _closed) return ReportPort::kFailed;
    _clock.waitFor(lock, _changed, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                   [this] { return _closed || !_streaming || _complete > 0; });
    // Checked again because the lock is released during the wait and the stream may have stopped.
    // Unlike queued answers, complete blocks are no longer delivered after close().
    if (_closed || !_streaming) return ReportPort::kFailed;
    if (_complete == 0) return ReportPort::kTimedOut;
    const std::size_t blockBytes = std::size_t(_packetsPerBlock) * ReportPort::kReportSize;
    // The copy is made under the lock, so route() cannot overwrite the block halfway. `block` must
    // have room for all blockBytes.
    std::memcpy(block, &_ring[_oldest * blockBytes], blockBytes);
    _oldest = (_oldest + 1) % _blocks;
    --_complete;
    return ReportPort::kOk;
}

// This and the two counters below run on across streams; starting or stopping one does not reset
// them.
std::uint64_t ReportRouter::shortReports() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _shortReports;
}

std::uint64_t ReportRouter::overwrittenBlocks() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _overwrittenBlocks;
}

std::uint64_t ReportRouter::droppedPackets() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _droppedPackets;
}

}  // namespace platform
