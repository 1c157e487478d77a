// Sections: inverter table and process-wide state - connection - faults and
// errors - drive outputs and parameters - welding, milling, name - streamed
// reading - raw recording.
#include "machine/KApi.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <numbers>

#include "machine/BoardProtocol.h"
#include "machine/MachineErrors.h"
#include "machine/RawSampleFile.h"
#include "platform/HidReportPort.h"
#include "settings/Logger.h"

using platform::ReportPort;

// The setting stores a row's index, so new models belong at the end: moving or removing a row
// would make existing settings select another model.
const InverterModel kInverterTable[] = {
    {L"Schneider", 0x415456},
    {L"Toshiba", 0x5646},
    {L"Delta", 0x564644},
    {L"DanfossFC51", 0x444E46},
};
// Computed from the table, so an added row is counted without a second edit. The extern
// declaration in the header gives this constant external linkage, which a const at namespace scope
// otherwise lacks.
const int kInverterCount = int(std::size(kInverterTable));

namespace {

// State of the board connection that outlives one KApi: at most one exists
// at a time, and a reconnection must not repeat what the board already has.
struct Shared {
    // Kept apart from lastAttemptMs because 0 is also a valid clock reading: with a clock at 3000
    // ms, the time alone would refuse the very first attempt.
    bool attempted = false;
    std::int64_t lastAttemptMs = 0;
    // The welding state last seen by isWelderActive, which acts only when it changes.
    bool welderActive = false;
    // When getSpeed last formed the average; averageSpeed is handed out unchanged until the
    // averaging period has passed.
    std::int64_t averageMs = 0;
    double averageSpeed = 0.0;
};

// Created at first use and returned by reference, so callers change the one instance in place.
Shared& shared() {
    static Shared state;
    return state;
}

const char* errorMark(int result) {
    return result == 0 ? "" : "error";
}

}  // namespace

// Connection ------------------------------------------------------------

void KApi::resetSharedState() {
    shared() = Shared{};
}

// Refuses attempts that come too soon, opens the port, reads the status word and only then builds
// the KApi. Each early return hands back null, and the smart pointers release whatever was opened
// so far.
std::unique_ptr<KApi> KApi::create(platform::Clock& clock, const PortOpener& open) {
    std::unique_ptr<LoggerBase> log = createLogger("api");
    if (log) log->open(true);
    Shared& state = shared();
    const std::int64_t now = clock.nowMs();
    // With the last attempt at 50000, a call at 57000 is refused since 7000 is below 10000. A
    // refused call leaves lastAttemptMs alone, so frequent polling does not postpone the next real
    // attempt.
    if (state.attempted && now - state.lastAttemptMs < kAttemptIntervalMs) {
        logLine(log.get(), "Waiting...");
        return nullptr;
    }
    // Recorded before the port is opened, so an attempt that fails further down also starts the
    // waiting interval.
    state.attempted = true;
    state.lastAttemptMs = now;

    std::unique_ptr<platform::ReportPort> port =
        open ? open()
             : std::make_unique<platform::HidReportPort>(board::kUsbVendorId, board::kUsbProductId,
                                                         board::kPacket, clock);
    // Only a supplied opener can yield null here; the USB port object is always created, and a
    // missing board shows in opened() below.
    if (!port) return nullptr;
    auto dcs = std::make_unique<DCS>(std::move(port));
    if (!dcs->opened()) return nullptr;
    logLine(log.get(), "Object was created successfully. Initialiating...");
    std::uint32_t status = 0;
    // This read proves that the board answers, and it supplies the inverter type the constructor
    // needs.
    const int result = dcs->getStatusFlags(&status);
    if (result != 0) {
        logLine(log.get(), "Can't read a status flag (error: %d). Exiting...", result);
        return nullptr;
    }
    const int type = board::status::inverterType(status);
    auto api = std::make_unique<KApi>(std::move(dcs), type, clock);
    // Needed for more than the log: getName also stores the firmware version, by which getSpeed
    // chooses its source. Without this call the version would stay 0.
    const std::wstring name = api->getName();
    logLine(log.get(), "Initialized: %ls", name.c_str());
    logLine(log.get(), "Initialized inverter: %d", type);
    return api;
}

KApi::KApi(std::unique_ptr<DCS> dcs, int inverterType, platform::Clock& clock)
    : _dcs(std::move(dcs)),
      _inverterType(inverterType),
      _clock(clock),
      _log(createLogger("api_k")) {
    if (_log) _log->open(true);
}

// Ends the stream while _dcs still exists, since members are destroyed only after this body has
// run.
KApi::~KApi() {
    stopReading();
}

void KApi::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(_log.get(), format, args);
    va_end(args);
}

// The version is held times ten, so 36 becomes "KDCS 3.6".
std::wstring KApi::boardName(int firmwareVersion) {
    return L"KDCS " + std::to_wstring(firmwareVersion / 10) + L"." +
           std::to_wstring(firmwareVersion % 10);
}

// Asks the board on each call. After a failed read the name falls back to the plain form, while
// _firmware keeps its earlier value.
std::wstring KApi::getName() {
    std::uint32_t status = 0;
    const int result = _dcs->getStatusFlags(&status);
    log("getName: status flags: %d result: %d %s", int(status), result, errorMark(result));
    if (result != 0) {
        _name = L"KDCS";
    } else {
        _firmware = board::status::firmwareVersion(status);
        _name = boardName(_firmware);
    }
    return _name;
}

bool KApi::isConnected() {
    std::uint32_t status = 0;
    return _dcs->getStatusFlags(&status) == 0;
}

// Faults and errors -----------------------------------------------------

int KApi::checkExtBits() {
    // The mask packs the first input into bits 0-4 and the number of inputs into bits 5-9. For
    // example, 98 gives first 2 and count 3, so inputs 2, 3 and 4 are monitored.
    const int first = _extMask & 31;
    const int count = std::min((_extMask >> 5) & 31, 8);
    // Capped at 32 because shifting a 32-bit value by 32 or more is undefined.
    const int end = std::min(first + count, 32);
    std::uint32_t inputs = 0;
    if (_dcs->getRegister(board::kRegExtInputs, &inputs) != 0) {
        log("ext bits: error");
        return 0;
    }
    // An input is at fault when its bit is clear, and the lowest such input decides the code: with
    // first 2 and input 3 clear, the result is kExtInputFirst + 1. A count of 0 skips the loop.
    for (int i = first; i < end; ++i)
        if (!(inputs & (1u << i))) {
            log("ext bits: error bit %d for %X", i, inputs);
            return machine_error::kExtInputFirst + (i - first);
        }
    return 0;
}

// Returns true on a fault and leaves the code in _error for getErrorText. The tests form one chain
// in which the first match decides: USB link, inverter fault, then drive state. The external
// inputs are examined afterwards in every case.
bool KApi::checkRunFault() {
    std::uint32_t status = 0;
    const int result = _dcs->getStatusFlags(&status);
    bool fault = false;
    if (result != 0) {
        log("read status flags error: %d", result);
        _error = machine_error::kUsbLinkLost;
        fault = true;
    } else if (status & board::status::kInverterFault) {
        log("status flags when altivar error: %X (error %d)", status,
            board::status::faultCode(status));
        int code = 0;
        // The status word only tells that the inverter has a fault; its code takes a second
        // request, and a failure of that request gets a code of its own.
        if (_dcs->getInverterError(&code) != 0) {
            _error = machine_error::kInverterUnreadable;
            log("error read last altivar: (error %d)", int(_error));
            fault = true;
        } else if (code == 40) {
            // Reported by the inverter during normal operation; not a fault.
            log("skip altivar error: %d", code);
            _error = 0;
        } else {
            log("last altivar error code: %d", code);
            _error = code;
            fault = true;
        }
    } else if (board::status::driveState(status) & 1) {
        // Bit 0 of the drive state is set here, so there is no emergency stop, and what remains to
        // check is the link between board and inverter.
        if (!(status & board::status::kLinkUp)) {
            _error = machine_error::kInverterLinkLost;
            log("link error: %X (error %d)", status, int(_error));
            fault = true;
        }
    } else {
        _error = machine_error::kEmergencyStop;
        log("Emergency stop: %X (error %d)", status, int(_error));
        fault = true;
    }
    // Comes last on purpose of order: the code of a clear external input replaces any drive code
    // set above.
    if (const int ext = checkExtBits()) {
        _error = ext;
        fault = true;
    }
    return fault;
}

// Also stores the mask that later checkRunFault calls use, so it has to run before them; until
// then the mask is 0 and no external input is monitored.
bool KApi::checkReadyFault(int extMask) {
    _extMask = extMask;
    std::uint32_t status = 0;
    bool fault = true;
    if (_dcs->getStatusFlags(&status) != 0) {
        _error = machine_error::kUsbLinkLost;
    } else {
        // Only state 3 counts as ready. This is stricter than checkRunFault, which looks at bit 0
        // alone and so would let state 1 pass.
        switch (board::status::driveState(status)) {
            case 3:
                _error = 0;
                fault = false;
                break;
            case 2:
                _error = machine_error::kEmergencyStop;
                break;
            default:
                _error = machine_error::kDriveNotConnected;
                break;
        }
    }
    if (const int ext = checkExtBits()) {
        _error = ext;
        fault = true;
    }
    return fault;
}

int KApi::getErrorText(std::wstring* text) {
    // Read once, because _error is atomic and could change between the comparisons and the return.
    // A null text asks for the code only.
    const int code = _error;
    if (text) {
        if (code <= machine_error::kLastDriveCode)
            *text = machine_error::getInverterErrorText(_inverterType, code);
        else if (code >= machine_error::kEmergencyStop && code <= machine_error::kUsbLinkLost)
            *text = machine_error::machineErrorText(code);
        else
            *text = machine_error::unknownErrorText();
    }
    return code;
}

int KApi::getCalibrationSpeed() {
    return 1000;
}

int KApi::getAdcFullScale() {
    return 32768;
}

double KApi::getSampleRate() {
    return 18175.0;
}

// Chooses among three sources: the average of packet speeds when setMiscParams created a buffer,
// the speed register for firmware below 3.6, and otherwise the value parsePacket filters from the
// stream.
double KApi::getSpeed() {
    if (!_average.empty()) {
        Shared& state = shared();
        const std::int64_t now = _clock.nowMs();
        if (now - state.averageMs > _averagePeriodMs) {
            // _averageCount runs on past the buffer size, so the smaller number gives the filled
            // entries: with 10 entries, 4 marks average 4 values and 25 marks average all 10.
            const int n = std::min(_averageCount, int(_average.size()));
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += _average[std::size_t(i)];
            state.averageSpeed = n > 0 ? sum / n : 0.0;
            log("getSpeed(reset): %lg", state.averageSpeed);
            state.averageMs = now;
            // Starts a new averaging window. Old values stay in the buffer but no longer count,
            // and a window without marks gives 0.
            _averageCount = 0;
        }
        log("getSpeed(average): %lg for buffer size: %d", state.averageSpeed, int(_average.size()));
        return state.averageSpeed;
    }
    if (_firmware < 36) {
        double rpm = 0.0;
        if (_dcs->getSpeed(&rpm) != 0) return 0.0;
        // The register holds a float the firmware computes: a value that is
        // not a number or beyond any rotor's speed is a failed reading.
        if (!std::isfinite(rpm) || std::abs(rpm) > kMaxReadRpm) {
            log("getSpeed: reading out of range refused");
            return 0.0;
        }
        return rpm;
    }
    return _filtered;
}

bool KApi::getAngle(double* degrees) {
    double radians = 0.0;
    const int result = _dcs->getAngle(&radians);
    if (result != 0) {
        log("getAngle error: %d", result);
        *degrees = 0.0;
        return false;
    }
    // Hundredths of a degree, truncated, so that just below a full turn
    // never reads 360. The turns register is a float: a reading outside one
    // turn is brought into [0, 360), one that is not a number is no angle.
    const double hundredths = std::trunc(radians * 180.0 * 100.0 / std::numbers::pi);
    if (!std::isfinite(hundredths)) {
        log("getAngle error: not a number");
        *degrees = 0.0;
        return false;
    }
    double wrapped = std::fmod(hundredths, 36000.0);
    // fmod keeps the sign of its first argument, so -100 hundredths stays -100 and becomes 35900,
    // which is 359 degrees.
    if (wrapped < 0) wrapped += 36000.0;
    *degrees = wrapped / 100.0;
    return true;
}

// Drive outputs and parameters -------------------------------------------

bool KApi::modifyControl(std::uint32_t clear, std::uint32_t set) {
    // The word is read first so that bits outside clear and set keep their state; if the read
    // fails, nothing is written.
    std::uint32_t word = 0;
    int result = _dcs->getCtrlFlags(&word);
    log("getCtrlFlags: 0x%x result: %d %s", word, result, errorMark(result));
    if (result != 0) return false;
    // Clearing comes before setting, so a bit named in both ends up set. setBooster relies on this
    // to replace its whole gain field.
    word = (word & ~clear) | set;
    result = _dcs->setCtrlFlags(word);
    log("setCtrlFlags: 0x%x result: %d %s", word, result, errorMark(result));
    return result == 0;
}

void KApi::setBooster(const int gains[4]) {
    log("setBooster: (%d, %d, %d, %d)", gains[0], gains[1], gains[2], gains[3]);
    std::uint32_t bits = 0;
    // Each gain takes two bits, the first one lowest: (1, 2, 0, 3) gives 1 + 8 + 0 + 192 = 201.
    // Higher bits of a gain are dropped.
    for (int k = 0; k < 4; ++k)
        bits |= std::uint32_t(gains[k] & 3) << (2 * k);
    modifyControl(board::ctrl::kGainMask | board::ctrl::kClearedWithGains, bits);
}

void KApi::setBrake(bool on) {
    log("set brake: %c", on ? 'y' : 'n');
    modifyControl(on ? 0 : board::ctrl::kBrake, on ? board::ctrl::kBrake : 0);
}

bool KApi::getBrake() {
    std::uint32_t word = 0;
    if (_dcs->getCtrlFlags(&word) != 0) {
        log("get brake error");
        return false;
    }
    return word & board::ctrl::kBrake;
}

void KApi::setFreza(bool on, int which) {
    // Output 0 is the same control bit that setBrake drives, so whichever of the two was called
    // last determines it.
    const std::uint32_t bit = which == 0 ? board::ctrl::kBrake : board::ctrl::kMilling1;
    log("setFreza(%d): %c", which, on ? 'y' : 'n');
    modifyControl(on ? 0 : bit, on ? bit : 0);
}

void KApi::setMiscParams(bool extMark, int n, int periodMs) {
    std::uint32_t word = 0;
    if (_dcs->getCtrlFlags(&word) == 0) {
        log("set misc params flags(before) = %x", word);
        word = extMark ? (word | board::ctrl::kExternalMark) : (word & ~board::ctrl::kExternalMark);
        _dcs->setCtrlFlags(word);
    }
    _averagePeriodMs = periodMs;
    _averageCount = 0;
    if (n > kMaxSpeedBuffer) {
        log("set misc params: speed buffer %d refused (at most %d)", n, kMaxSpeedBuffer);
        // A refused size switches averaging off instead of being cut to the limit, and getSpeed
        // then uses its other sources.
        n = 0;
    }
    if (n > 0)
        _average.assign(std::size_t(n), 0.0f);
    else
        _average.clear();
}

void KApi::startTraining() {
    const int result = _dcs->startTraining();
    log("startTraining: r = %d", result);
}

void KApi::setAccTime(int startMs, int stopMs, int type) {
    // The times are passed on in tenths of a second, truncated: 1550 ms becomes 15, and anything
    // under 100 ms becomes 0.
    _dcs->setAccStart(std::uint32_t(startMs / 100));
    _dcs->setAccStop(std::uint32_t(stopMs / 100));
    _dcs->setAccType(std::uint32_t(type));
    log("setAccTime(start: %d, stop: %d, type: %d)", startMs / 100, stopMs / 100, type);
}

void KApi::setAccuracy(int a0, int a1, int a2) {
    const int result = _dcs->setAccuracy(std::uint32_t(a0), std::uint32_t(a1), std::uint32_t(a2));
    log("setAccuracy: %d %d %d -> %s", a0, a1, a2, result == 0 ? "ok" : "error");
}

// Selects the slot and then writes the type, which applies to the selected slot. Writes the board
// has already taken are skipped, and a slot outside the range is ignored.
void KApi::setInverter(int slot, int typeCode) {
    if (slot < 0 || slot >= kInverterSlots) return;
    if (slot == _lastSlot && typeCode == _slotTypes[slot]) return;
    log("set inverter slot: %d type: %x", slot + 1, typeCode);
    // The cache holds only what the board has taken: a write that failed
    // or timed out leaves it as it was, so the next call writes again.
    if (_dcs->setRegister(board::kRegInverterSlot, std::uint32_t(slot + 1)) != 0) {
        log("set inverter slot: error");
        // Which slot the board now has selected is uncertain, so forgetting it forces the next
        // call to write the slot again.
        _lastSlot = -1;
        return;
    }
    _lastSlot = slot;
    log("set inverter slot: success");
    // Returning to a slot whose type is already known costs one write and no settling time.
    if (typeCode == _slotTypes[slot]) return;
    if (_dcs->setRegister(board::kRegInverterType, std::uint32_t(typeCode)) != 0) {
        log("set inverter type: error");
        return;
    }
    _slotTypes[slot] = typeCode;
    log("set inverter type: success");
    _clock.sleepMs(kInverterSettleMs);
}

// Converts 0.01 Hz to Hz, so 1234 is sent as 12.34 Hz; the sign passes through and carries the
// direction.
bool KApi::setSpeed(std::int16_t setPoint) {
    const double hz = setPoint / 100.0;
    const int result = _dcs->setSpeed(hz);
    log("setSpeed: %lf Hz, result: %d", hz, result);
    // Only a set-point the board has taken starts the speed-reached wait.
    if (result == 0) _waitFlip = true;
    return result == 0;
}

// The answer comes from the flag in the streamed packets, so it changes only while nextSample is
// walking blocks. The status word read here serves the log and detects a lost link.
bool KApi::isSpeedReached() {
    std::uint32_t status = 0;
    if (_dcs->getStatusFlags(&status) != 0) _error = machine_error::kUsbLinkLost;
    log("reached? %c", (status & board::status::kSpeedReached) ? 'y' : 'n');
    const bool flag = _blockFlag;
    const bool waiting = _waitFlip;
    log("reached? direct = %c / block = %c (waiting for flip? %c)",
        (status & board::status::kSpeedReached) ? 'y' : 'n', flag ? 'y' : 'n', waiting ? 'y' : 'n');
    // After setSpeed the flag may still belong to the previous set-point. It counts only once
    // parsePacket has seen it clear, which ends the wait, and then set again.
    return flag && !waiting;
}

bool KApi::setUpdateMode() {
    std::uint32_t word = 0;
    if (_dcs->getCtrlFlags(&word) != 0) return false;
    log("set update mode");
    return _dcs->setCtrlFlags(word | board::ctrl::kUpdateMode) == 0;
}

void KApi::setLogging(bool on) {
    if (_log) _log->open(on);
}

void KApi::onKey(unsigned char) {}

int KApi::getTypeCode() {
    return 0;
}

// Welding and milling ---------------------------------------------------

bool KApi::isWelderActive() {
    std::uint32_t status = 0;
    const int result = _dcs->getStatusFlags(&status);
    const bool active = result == 0 && board::status::welding(status);
    Shared& state = shared();
    // The brake is released only on the change to welding, not on each poll. Since the state is
    // shared, a reconnection during welding does not release it a second time.
    if (active != state.welderActive) {
        state.welderActive = active;
        if (active) setBrake(false);
        log("isWelderActive: 0x%x result: %d %s => %c", status, result, errorMark(result),
            active ? 'y' : 'n');
    }
    return active;
}

// Gives -1 unless the low six bits of the state equal 6 and both reads succeed.
int KApi::getWeldingProgress() {
    int state = 0;
    int progress = -1;
    int result = _dcs->getWeldingState(&state);
    if (result == 0 && (state & 0x3f) == 6) {
        int value = 0;
        result = _dcs->getWeldingProgress(&value);
        if (result == 0) progress = value;
    }
    log("getWeldingProgress: %d result: %d %s", progress, result, errorMark(result));
    return progress;
}

bool KApi::isFrezerActive() {
    std::uint32_t inputs = 0;
    if (_dcs->getRegister(board::kRegExtInputs, &inputs) != 0) {
        log("isFrezerActive: error");
        return false;
    }
    // The input is active when low: a register value of 5 has bit 1 clear and means active, 7
    // means inactive.
    return !(inputs & 2u);
}

// Streamed reading --------------------------------------------------------

bool KApi::startReading(const ReadParams* params) {
    _waitFlip = false;
    // Comes before the null check, so calling with null parameters simply ends a running stream.
    stopReading();
    if (!params) return false;
    _nCh = params->nCh;
    log("startReading: nChannels = %d", _nCh);
    // Marks that there is no previous packet, so the first number received is not taken for a gap.
    _prevPacket = -1;
    _filtered = 0.0;
    _nSensors = std::clamp(params->nSensors, 0, 4);
    if (_nSensors > 0) {
        // Each sample set stores one mark word plus one word per sensor; two sensors need 3 *
        // 18175 = 54525 words per recorded second.
        _rawCapacity = std::size_t(_nSensors + 1) * std::size_t(getSampleRate()) *
                       std::size_t(raw_samples::kRecordedSeconds);
        // The memory is left uninitialised, so only the first fill words are valid.
        _raw[_rawIndex].words = std::make_unique_for_overwrite<std::int16_t[]>(_rawCapacity);
        _raw[_rawIndex].fill = 0;
    }
    // Whole hundreds of words count, with ten packets for each: 1234 gives 120 packets. Fewer than
    // 100 words give 0 and are refused.
    _packetsPerBlock = (params->nWords / 100) * 10;
    if (_packetsPerBlock <= 0) return false;
    std::fill(std::begin(_chTable), std::end(_chTable), 0);
    // Entry 0 of the caller's table is skipped and the rest move down by one, so channels[1] is
    // what getSample(0) reads.
    for (int i = 1; i < params->nCh && i <= 4; ++i) {
        const int code = params->channels ? params->channels[i] : 0;
        _chTable[i - 1] = code;
        log("chTable: [%d] = %d", i - 1, code);
        // Codes 1-4 name a packet channel; 0 is a padding entry of the
        // measurer's table that reads as no channel.
        if (code < 0 || code > board::packet::kChannels) return false;
    }
    // No more sensors are recorded than channels were mapped: nCh 3 allows two. The number can
    // only shrink here, so the buffer sized above remains large enough.
    _nSensors = std::min(_nSensors, std::max(std::min(params->nCh - 1, 4), 0));
    _block.assign(std::size_t(_packetsPerBlock) * ReportPort::kReportSize, 0);
    _ringBlocks = std::max(params->over, kRingBlocks);
    const int result = _dcs->startStream(_packetsPerBlock, _ringBlocks);
    if (result != 0) {
        log("startReading: stream error %d", result);
        return false;
    }
    _reading = true;
    _haveBlock = false;
    _packet = -1;
    _set = -1;
    _lastBlockMs = _clock.nowMs();
    _restarted = false;
    _incomplete = false;
    return true;
}

void KApi::stopReading() {
    if (!_reading) return;
    _dcs->stopStream();
    _reading = false;
    _haveBlock = false;
    _block.clear();
    log("stopReading");
}

// True means a new block is ready. On false, isBlockIncomplete tells the cases apart: set means
// call again, clear means the stream is not running or has failed.
bool KApi::waitBlock() {
    _incomplete = false;
    if (!_reading) return false;
    const int result = _dcs->readBlock(_block.data(), kBlockWaitMs);
    const std::int64_t now = _clock.nowMs();
    if (result == ReportPort::kOk) {
        _haveBlock = true;
        // Position before the first packet; nextSample moves on from here.
        _packet = -1;
        _set = -1;
        _lastBlockMs = now;
        _restarted = false;
        return true;
    }
    _haveBlock = false;
    if (result != ReportPort::kTimedOut) {
        log("waitBlock: stream error %d", result);
        return false;
    }
    // Single waits last up to 100 ms, so several may time out in a row before the silence exceeds
    // 1000 ms and the stream is restarted.
    if (now - _lastBlockMs <= kStallMs) {
        _incomplete = true;
        return false;
    }
    if (_restarted) {
        // Silent again after the restart: the callers must not wait forever.
        log("waitBlock: no block for %d ms, stream stalled", int(now - _lastBlockMs));
        return false;
    }
    log("waitBlock: no block for %d ms, restarting the stream", int(now - _lastBlockMs));
    _dcs->stopStream();
    _restarted = true;
    // Gives the restarted stream a full stall period of its own before it is reported as failed.
    _lastBlockMs = now;
    if (_dcs->startStream(_packetsPerBlock, _ringBlocks) != 0) return false;
    // Numbers from before the restart must not be compared with new ones, or the break would count
    // as packet loss.
    _prevPacket = -1;
    _incomplete = true;
    return false;
}

bool KApi::isBlockIncomplete() {
    return _incomplete;
}

// Does not check the index; callers must keep it from 0 to _packetsPerBlock - 1 while a block is
// present.
const std::uint8_t* KApi::packetAt(int index) const {
    return &_block[std::size_t(index) * ReportPort::kReportSize];
}

// Moves to the next sample set, entering the next packet when the current one is used up. Packets
// with another report code or without sets are passed over. False means the block is finished and
// waitBlock must deliver another.
bool KApi::nextSample() {
    if (!_haveBlock) return false;
    ++_set;
    for (;;) {
        if (_packet >= 0 && _packet < _packetsPerBlock) {
            const std::uint8_t* p = packetAt(_packet);
            // A corrupt count must not take the walk past the packet's end.
            const int sets = std::min(board::packet::setCount(p), board::packet::kMaxSets);
            if (board::reportCode(p) == board::kPacket && _set < sets) {
                // Done at the first set only, so each packet is counted, recorded and evaluated
                // once, before its first sample is handed out.
                if (_set == 0) parsePacket(p);
                return true;
            }
        }
        // The position stays behind the last packet, so further calls keep returning false until a
        // new block arrives.
        if (_packet >= _packetsPerBlock) return false;
        ++_packet;
        _set = 0;
        if (_packet >= _packetsPerBlock) return false;
    }
}

void KApi::parsePacket(const std::uint8_t* p) {
    const bool flag = board::packet::blockFlag(p);
    _blockFlag = flag;
    // A clear flag shows that the board has reacted to the new set-point, so the next set flag is
    // valid for isSpeedReached.
    if (_waitFlip && !flag) _waitFlip = false;

    const int number = board::packet::number(p);
    if (_prevPacket >= 0 && number != _prevPacket + 1) {
        log("package number mismatch: prev = %d, curr = %d, block = %d/%d", _prevPacket, number,
            _packet, _packetsPerBlock);
        // The board counts up to 10000 and starts again at 0.
        if (_prevPacket != board::packet::kNumberWrap) _lossMs = _clock.nowMs();
    }
    _prevPacket = number;

    RawBuffer& raw = _raw[_rawIndex];
    if (raw.words && _nSensors > 0) {
        const int sets = std::min(board::packet::setCount(p), board::packet::kMaxSets);
        for (int i = 0; i < sets; ++i) {
            // Stops unless a whole set fits, so the recording never ends in a partial one. With
            // two sensors and capacity 9, fill 6 still takes words 6 to 8, and fill 9 stops.
            if (raw.fill + std::size_t(_nSensors) >= _rawCapacity) break;
            raw.words[raw.fill++] = board::packet::hasMark(p, i) ? 1 : 0;
            for (int c = 0; c < _nSensors; ++c)
                raw.words[raw.fill++] = board::sampleOf(p, i, _chTable[c]);
        }
    }

    if (board::packet::markBits(p)) {
        const double v = board::packet::speed(p);
        if (!_average.empty()) {
            // The buffer is used as a ring: with 5 entries, a count of 7 overwrites entry 2.
            const int at = _averageCount % int(_average.size());
            _average[std::size_t(at)] = float(v);
            log("add to average packet speed buffer: %lg at %d", v, at);
            ++_averageCount;
        } else {
            // Small changes are smoothed and larger ones taken at once: from 100, a reading of
            // 100.6 gives 100.3, while 102 gives 102.
            _filtered = std::abs(v - _filtered) > 1.0 ? v : (_filtered + v) / 2.0;
        }
    }
}

bool KApi::isMark() {
    // Before the first nextSample and after the last packet there is no current set, and the
    // answer is false.
    if (!_haveBlock || _packet < 0 || _packet >= _packetsPerBlock || _set < 0) return false;
    return board::packet::hasMark(packetAt(_packet), _set);
}

int KApi::getSample(int channel) {
    if (!_haveBlock || _packet < 0 || _packet >= _packetsPerBlock || _set < 0 || channel < 0 ||
        channel > 3)
        return 0;
    return board::sampleOf(packetAt(_packet), _set, _chTable[channel]);
}

bool KApi::isPacketLost() {
    const std::int64_t loss = _lossMs;
    // kNever is tested first because subtracting the smallest 64-bit value from the clock would
    // overflow.
    return loss != kNever && _clock.nowMs() - loss < kPacketLossMs;
}

// Forgets both the last number and a recorded loss, so isPacketLost is false at once and the next
// packet starts a new sequence.
void KApi::resetPacketCounter() {
    _prevPacket = -1;
    _lossMs = kNever;
}

// Raw recording -----------------------------------------------------------

bool KApi::nextBuffer() {
    // Steps round the ring of raw buffers. The result tells whether the buffer now selected was
    // ever allocated; its contents are left as they are.
    _rawIndex = (_rawIndex + 1) % kRawBuffers;
    return _raw[_rawIndex].words != nullptr;
}

bool KApi::saveBuffer(platform::File& file) {
    const RawBuffer& raw = _raw[_rawIndex];
    const std::size_t words = raw.words ? raw.fill : 0;
    // An unallocated buffer gives false without touching the file, because the write is evaluated
    // only when words exist.
    const bool ok = raw.words && file.write(raw_samples::encode(raw.words.get(), words));
    log("saveBuffer: %d(%d)%s", int(words), ok ? int(words * 2) : 0, ok ? "" : " error");
    return ok;
}
