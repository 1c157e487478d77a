#pragma once
// DCS: the transport to the controller board. Moves 64-byte reports with
// bounded waits and offers one operation per board register the system uses;
// the report layouts and conversions live in BoardProtocol.h.
//
// Every operation but the destructor returns a status: 0 success, else a
// platform::ReportPort::Status (1 not started, 2 failed, 3 timed out), and 1
// as well for a register read whose answer is not a register answer.
//
// Register exchanges are serialised: the worker thread and the few direct
// calls from the window thread may use one DCS at the same time, and an
// answer must go to the request that asked for it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "machine/BoardProtocol.h"
#include "platform/Clock.h"
#include "platform/ReportPort.h"

class DCS {
public:
    using Report = board::Report;
    // Result of a register read whose answer is not a register answer.
    static constexpr int kWrongAnswer = 1;

    // Opens the board over USB (the first device with the board's ids).
    DCS();
    // Speaks to the board through `port` (the simulator in the tests).
    explicit DCS(std::unique_ptr<platform::ReportPort> port);
    virtual ~DCS();
    DCS(const DCS&) = delete;
    DCS& operator=(const DCS&) = delete;

    // True when the device was opened at construction.
    bool opened() const { return _opened; }

    virtual int writeReport(const Report& report);
    // Reads n answers into `buffer`; `bytes` (optional) gets the bytes read.
    virtual int readReports(Report* buffer, int n, int* bytes);

    // Streamed reading: packets are collected in blocks of packetsPerBlock
    // reports, `blocks` blocks deep (see platform::ReportPort).
    virtual int startStream(int packetsPerBlock, int blocks);
    virtual int readBlock(std::uint8_t* block, int timeoutMs);
    virtual void stopStream();

    virtual int setSpeed(double hz);
    virtual int setCtrlFlags(std::uint32_t flags);
    virtual int getCtrlFlags(std::uint32_t* flags);
    // Also caches the firmware version on success.
    virtual int getStatusFlags(std::uint32_t* flags);
    virtual int getAngle(double* radians);
    virtual int getSpeed(double* rpm);
    virtual int getWeldingState(int* state);
    virtual int getParam14(int* value);
    virtual int getWeldingProgress(int* progress);
    virtual int getInverterError(int* code);
    virtual int startTraining();
    virtual int setAccStart(std::uint32_t value);
    virtual int setAccStop(std::uint32_t value);
    virtual int setAccType(std::uint32_t value);
    virtual int setAccuracy(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    virtual int getRegister(std::uint32_t reg, std::uint32_t* value);
    virtual int setRegister(std::uint32_t reg, std::uint32_t value);

    // The port (for the stream and for tests).
    platform::ReportPort& port() { return *_port; }

    unsigned firmwareMajor() const { return _major; }
    unsigned firmwareMinor() const { return _minor; }

private:
    int readInt(std::uint32_t reg, int* out);

    std::unique_ptr<platform::ReportPort> _port;
    bool _opened = false;
    std::mutex _exchange;
    std::atomic<unsigned> _major{0};
    std::atomic<unsigned> _minor{0};
};

// A DCS on the board over USB, or null when none is present or it cannot be
// opened. The caller owns it.
extern "C" DCS* GetDCS();
