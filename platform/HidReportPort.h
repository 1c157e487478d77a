#pragma once
// ReportPort over hidapi (hidraw backend).
//
// Reports are drained on their own thread: the kernel keeps only about 25 ms
// of the board's stream, so a reader that waited for the caller would lose
// packets whenever the caller is busy. The thread runs at a raised priority
// where the system allows it and hands every report to a ReportRouter.
// Writes go through a writer thread so that a write that hangs in the kernel
// is bounded by the caller's time limit.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/ReportPort.h"
#include "platform/ReportRouter.h"

struct hid_device_;

namespace platform {

class HidReportPort : public ReportPort {
public:
    // Opens the first present device with these USB ids; isOpen() tells
    // whether one was found and opened. `streamCode` is the report code of
    // the device's stream packets (see ReportPort).
    HidReportPort(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t streamCode,
                  Clock& clock = steadyClock());
    ~HidReportPort() override;

    bool isOpen() const override;
    int writeReport(const Report& report, int timeoutMs) override;
    int readReport(Report& report, int timeoutMs) override;
    void discardReports() override;
    int startStream(int packetsPerBlock, int blocks) override;
    int readBlock(std::uint8_t* block, int timeoutMs) override;
    void stopStream() override;

    // The device path that was opened (empty when none).
    const std::string& path() const { return _path; }

private:
    void readLoop();
    void writeLoop();

    Clock& _clock;
    ReportRouter _router;
    std::string _path;
    hid_device_* _device = nullptr;       // read by the reader thread only
    hid_device_* _writeDevice = nullptr;  // written by the writer thread only
    std::atomic<bool> _stop{false};

    std::mutex _writeLock;
    std::condition_variable _writeChanged;
    Report _pending{};
    bool _writePending = false;  // a report waits for the writer thread
    bool _writeBusy = false;     // the writer thread is inside hid_write
    std::uint64_t _writesDone = 0;
    std::uint64_t _writesQueued = 0;
    int _lastWriteStatus = kOk;

    std::thread _reader;
    std::thread _writer;
};

}  // namespace platform
