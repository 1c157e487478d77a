#include "platform/HidReportPort.h"

#include <hidapi/hidapi.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cstring>
#include <utility>

namespace platform {

namespace {

// hidapi wants one hid_init per process before the first use.
bool initHid() {
    static const bool ok = hid_init() == 0;
    return ok;
}

// The reader must keep up with the stream; a real-time priority is asked
// for and silently not had where the system refuses it.
void raisePriority(std::thread& thread) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

// Longest a single hid_read waits, so that the thread notices a stop.
constexpr int kReadPollMs = 50;

// Starts a thread that takes no signals: hidapi reports a wait or a write
// that a signal interrupts as an error, the same as a device gone away.
template <class Body>
std::thread startWithoutSignals(Body body) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace

HidReportPort::HidReportPort(std::uint16_t vendorId, std::uint16_t productId,
                             std::uint16_t streamCode, Clock& clock)
    : _clock(clock), _router(clock, streamCode) {
    if (!initHid()) return;
    // The first interface with the board's ids, as the board has one.
    hid_device_info* list = hid_enumerate(vendorId, productId);
    if (list && list->path) _path = list->path;
    hid_free_enumeration(list);
    if (_path.empty()) return;
    // One handle per thread: hidapi keeps its error text per handle without
    // a lock, so a reader and a writer sharing one handle could race on it.
    // hidraw lets a device be opened twice; the writer's own input queue is
    // never read and simply stays full.
    _device = hid_open_path(_path.c_str());
    _writeDevice = hid_open_path(_path.c_str());
    if (!_device || !_writeDevice) {
        if (_device) hid_close(_device);
        if (_writeDevice) hid_close(_writeDevice);
        _device = _writeDevice = nullptr;
        return;
    }
    _reader = startWithoutSignals([this] { readLoop(); });
    raisePriority(_reader);
    _writer = startWithoutSignals([this] { writeLoop(); });
}

HidReportPort::~HidReportPort() {
    _stop = true;
    {
        std::lock_guard<std::mutex> guard(_writeLock);
        _writeChanged.notify_all();
    }
    if (_reader.joinable()) _reader.join();
    if (_writer.joinable()) _writer.join();
    if (_device) hid_close(_device);
    if (_writeDevice) hid_close(_writeDevice);
}

bool HidReportPort::isOpen() const {
    return _device && !_router.closed();
}

void HidReportPort::readLoop() {
    std::uint8_t buffer[kReportSize + 1];
    while (!_stop) {
        const int n = hid_read_timeout(_device, buffer, sizeof buffer, kReadPollMs);
        if (n < 0) {
            // The device went away (unplugged or reset): every waiter fails.
            _router.close();
            std::lock_guard<std::mutex> guard(_writeLock);
            _writeChanged.notify_all();
            return;
        }
        if (n > 0) _router.route(buffer, std::size_t(n));
    }
}

void HidReportPort::writeLoop() {
    std::unique_lock<std::mutex> lock(_writeLock);
    for (;;) {
        _writeChanged.wait(lock, [this] { return _stop || _writePending; });
        if (_stop) return;
        // hidraw takes the report number first; the board's reports are
        // unnumbered, so it is 0.
        std::uint8_t buffer[kReportSize + 1];
        buffer[0] = 0;
        std::memcpy(buffer + 1, _pending.data(), kReportSize);
        _writePending = false;
        _writeBusy = true;
        lock.unlock();
        const int n = hid_write(_writeDevice, buffer, sizeof buffer);
        lock.lock();
        _writeBusy = false;
        _lastWriteStatus = n == int(sizeof buffer) ? kOk : kFailed;
        ++_writesDone;
        _writeChanged.notify_all();
    }
}

int HidReportPort::writeReport(const Report& report, int timeoutMs) {
    if (!isOpen()) return kNotStarted;
    std::unique_lock<std::mutex> lock(_writeLock);
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    // A write that hung before still occupies the writer; it gets the time
    // of this one to finish.
    const auto deadline = _clock.now() + timeout;
    if (!_clock.waitFor(lock, _writeChanged, timeout, [this] {
            return _stop || _router.closed() || (!_writePending && !_writeBusy);
        }))
        return kTimedOut;
    if (_stop || _router.closed()) return kFailed;
    _pending = report;
    _writePending = true;
    const std::uint64_t ticket = ++_writesQueued;
    _writeChanged.notify_all();
    const auto left = std::chrono::duration_cast<Clock::Duration>(deadline - _clock.now());
    const bool ended = _clock.waitFor(
        lock, _writeChanged, left.count() > 0 ? left : Clock::Duration(0),
        [this, ticket] { return _stop || _router.closed() || _writesDone >= ticket; });
    if (_writesDone >= ticket) return _lastWriteStatus;
    // A report the writer has not taken yet is withdrawn: a write reported
    // as failed must not reach the device later.
    if (_writePending) {
        _writePending = false;
        --_writesQueued;
    }
    return ended ? kFailed : kTimedOut;
}

int HidReportPort::readReport(Report& report, int timeoutMs) {
    if (!_device) return kNotStarted;
    return _router.readAnswer(report, timeoutMs);
}

void HidReportPort::discardReports() {
    _router.discardAnswers();
}

int HidReportPort::startStream(int packetsPerBlock, int blocks) {
    if (!isOpen()) return kNotStarted;
    _router.startStream(packetsPerBlock, blocks);
    return kOk;
}

int HidReportPort::readBlock(std::uint8_t* block, int timeoutMs) {
    if (!_device) return kNotStarted;
    return _router.readBlock(block, timeoutMs);
}

void HidReportPort::stopStream() {
    _router.stopStream();
}

}  // namespace platform
