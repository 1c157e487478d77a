/*
 * Turns register reads and writes into reports on a ReportPort and converts the answers to plain
 * values. A read sends its request and waits for the answer under one mutex, while a write sends
 * its report and reads nothing back. The stream calls do not take that mutex, so a blocking block
 * read does not hold up a register exchange here. Reading the status word also stores the firmware
 * version, which decides the registers used for angle and speed, so it has to succeed first for
 * that choice to fit the board.
 */
#include "machine/DCS.h"

#include <numbers>

#include "platform/HidReportPort.h"

using platform::ReportPort;

DCS::DCS()
    : DCS(std::make_unique<platform::HidReportPort>(board::kUsbVendorId, board::kUsbProductId,
                                                    board::kPacket)) {}

// The open state is sampled once, here. A null port is accepted: operations with a status then
// return kNotStarted, but port() dereferences the pointer and must not be called.
DCS::DCS(std::unique_ptr<platform::ReportPort> port) : _port(std::move(port)) {
    _opened = _port && _port->isOpen();
}

DCS::~DCS() = default;

int DCS::writeReport(const Report& report) {
    if (!_port) return ReportPort::kNotStarted;
    std::lock_guard<std::mutex> guard(_exchange);
    return _port->writeReport(report, board::kTransferTimeoutMs);
}

// The lock is held across all n reads, so no other exchange can take one of the answers. The first
// failure ends the loop: with 3 reports asked for and the third timing out, bytes is 128 and two
// buffer entries are filled.
int DCS::readReports(Report* buffer, int n, int* bytes) {
    if (bytes) *bytes = 0;
    if (!_port) return ReportPort::kNotStarted;
    std::lock_guard<std::mutex> guard(_exchange);
    for (int i = 0; i < n; ++i) {
        const int result = _port->readReport(buffer[i], board::kTransferTimeoutMs);
        if (result != ReportPort::kOk) return result;
        if (bytes) *bytes += int(ReportPort::kReportSize);
    }
    return ReportPort::kOk;
}

int DCS::startStream(int packetsPerBlock, int blocks) {
    return _port ? _port->startStream(packetsPerBlock, blocks) : ReportPort::kNotStarted;
}

int DCS::readBlock(std::uint8_t* block, int timeoutMs) {
    return _port ? _port->readBlock(block, timeoutMs) : ReportPort::kNotStarted;
}

void DCS::stopStream() {
    if (_port) _port->stopStream();
}

// Request and answer go through the port directly, because writeReport() and readReports() lock
// the same non-recursive mutex and would deadlock here. value is written only on success.
int DCS::getRegister(std::uint32_t reg, std::uint32_t* value) {
    if (!_port) return ReportPort::kNotStarted;
    std::lock_guard<std::mutex> guard(_exchange);
    // An answer still queued belongs to an exchange that gave up waiting.
    _port->discardReports();
    const int written = _port->writeReport(board::makeGetRegister(reg), board::kTransferTimeoutMs);
    if (written != ReportPort::kOk) return written;
    Report answer{};
    const int read = _port->readReport(answer, board::kTransferTimeoutMs);
    if (read != ReportPort::kOk) return read;
    if (board::reportCode(answer.data()) != board::kRegisterAnswer) return kWrongAnswer;
    *value = board::reportValue(answer);
    return ReportPort::kOk;
}

int DCS::setRegister(std::uint32_t reg, std::uint32_t value) {
    return writeReport(board::makeSetRegister(reg, value));
}

// The word is taken as two's complement, so 0xFFFFFFFF gives -1. On failure out keeps its old
// value.
int DCS::readInt(std::uint32_t reg, int* out) {
    std::uint32_t value = 0;
    const int result = getRegister(reg, &value);
    if (result == 0) *out = int(value);
    return result;
}

int DCS::setSpeed(double hz) {
    return setRegister(board::kRegSpeedSetPoint, std::uint32_t(board::setPointFromHz(hz)));
}

int DCS::setCtrlFlags(std::uint32_t flags) {
    return setRegister(board::kRegControl, flags);
}

int DCS::getCtrlFlags(std::uint32_t* flags) {
    return getRegister(board::kRegControl, flags);
}

int DCS::getStatusFlags(std::uint32_t* flags) {
    std::uint32_t word = 0;
    const int result = getRegister(board::kRegStatus, &word);
    if (result != 0) return result;
    *flags = word;
    const int version = board::status::firmwareVersion(word);
    // Major and minor are the decimal digits of one number: 23 becomes 2 and 3.
    _major = unsigned(version / 10);
    _minor = unsigned(version % 10);
    return 0;
}

// Until getStatusFlags() has succeeded once the version is 0.0, and the register is chosen for
// that version. On failure radians is left alone.
int DCS::getAngle(double* radians) {
    std::uint32_t value = 0;
    if (board::hasAngleTurnsRegister(_major, _minor)) {
        const int result = getRegister(board::kRegAngleTurns, &value);
        if (result == 0) *radians = board::radiansFromTurns(value);
        return result;
    }
    const int result = getRegister(board::kRegAngleWord, &value);
    if (result == 0) *radians = board::radiansFromAngleWord(value);
    return result;
}

int DCS::getSpeed(double* rpm) {
    std::uint32_t value = 0;
    if (board::hasSpeedRpmRegister(_major, _minor)) {
        const int result = getRegister(board::kRegSpeedRpm, &value);
        if (result == 0) *rpm = double(board::floatFromBits(value));
        return result;
    }
    const int result = getRegister(board::kRegPeriod, &value);
    if (result == 0) *rpm = board::rpmFromPeriod(value);
    return result;
}

int DCS::getWeldingState(int* state) {
    return readInt(board::kRegWeldingState, state);
}

int DCS::getParam14(int* value) {
    return readInt(board::kRegParam14, value);
}

int DCS::getWeldingProgress(int* progress) {
    return readInt(board::kRegWeldingProgress, progress);
}

int DCS::getInverterError(int* code) {
    return readInt(board::kRegInverterError, code);
}

int DCS::startTraining() {
    return writeReport(board::makeStartTraining());
}

int DCS::setAccStart(std::uint32_t value) {
    return setRegister(board::kRegAccStart, value);
}

int DCS::setAccStop(std::uint32_t value) {
    return setRegister(board::kRegAccStop, value);
}

int DCS::setAccType(std::uint32_t value) {
    return setRegister(board::kRegAccType, value);
}

// These are three separate exchanges: a failure returns at once and leaves the registers written
// before it changed.
int DCS::setAccuracy(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Register 10 takes b and register 11 takes a: the board's order.
    int result = setRegister(board::kRegAccuracy10, b);
    if (result != 0) return result;
    result = setRegister(board::kRegAccuracy11, a);
    if (result != 0) return result;
    return setRegister(board::kRegAccuracy12, c);
}

DCS* GetDCS() {
    auto* dcs = new DCS();
    if (dcs->opened()) return dcs;
    delete dcs;
    return nullptr;
}
