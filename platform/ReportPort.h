#pragma once
// The seam to a device that exchanges fixed 64-byte reports: commands go
// out one report at a time, answers come back one report at a time, and a
// continuous stream of measurement packets is collected in blocks of a fixed
// number of reports. The program's implementation is HidReportPort (hidapi);
// the tests use the board simulator.
//
// Every report the device sends is routed by its first two bytes (a 16-bit
// little-endian code): reports with the stream code go into the ring of
// stream blocks while a stream is started (and are dropped otherwise), every
// other report is an answer for readReport. So a stream packet can never be
// taken for a register answer, and answers are never lost among packets.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class ReportPort {
public:
    static constexpr std::size_t kReportSize = 64;
    using Report = std::array<std::uint8_t, kReportSize>;

    // Results of the transfers. A transfer that did not complete within its
    // time is a failure of its own, never a success.
    enum Status : int {
        kOk = 0,
        kNotStarted = 1,  // the transfer could not be started (no device)
        kFailed = 2,      // the device reported an error or went away
        kTimedOut = 3,    // nothing completed within the time given
    };

    virtual ~ReportPort() = default;

    // True while the device is open and has not gone away.
    virtual bool isOpen() const = 0;

    // Sends one report, waiting at most timeoutMs for it to reach the device.
    virtual int writeReport(const Report& report, int timeoutMs) = 0;
    // The oldest answer received and not yet taken, waiting at most timeoutMs.
    virtual int readReport(Report& report, int timeoutMs) = 0;
    // Drops answers received and not yet taken (a late answer to an exchange
    // that timed out must not be taken for the answer to the next one).
    virtual void discardReports() = 0;

    // Starts collecting stream packets into a ring of `blocks` blocks of
    // `packetsPerBlock` reports each (a running stream is restarted). When the
    // reader falls behind, the oldest complete block is overwritten; the
    // packet numbers inside the stream show the gap.
    virtual int startStream(int packetsPerBlock, int blocks) = 0;
    // Copies the oldest complete block (packetsPerBlock x 64 bytes) into
    // `block`, waiting at most timeoutMs for one to complete. kTimedOut: the
    // block is still incomplete; kFailed: no stream is running or the device
    // went away.
    virtual int readBlock(std::uint8_t* block, int timeoutMs) = 0;
    virtual void stopStream() = 0;
};

}  // namespace platform
