/*
 * Advances a simulated rotor and its packet stream only when called: there is no thread here, so
 * nothing moves between calls. Methods that change the rotor or the stream take _lock, run
 * update() up to the clock's present time and then make their change, so samples already due still
 * see the old state. update() advances through step(), which fills _packet sample by sample and
 * leaves full ones to emitPacket(). Packets and register answers both go into _router, from which
 * readBlock() and readReport() take them. The private helpers lock nothing and rely on the caller
 * holding _lock.
 */
#include "tools/SimBoard.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "machine/BoardProtocol.h"

using platform::ReportPort;

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;
// Length of one sample period in nanoseconds, about 55020.6, so it is kept as a double.
constexpr double kSampleNs = 1e9 / SimBoard::kSampleRate;
// After a new set-point the block flag stays clear at least this long, as
// the board's does while the inverter takes the new value.
constexpr std::int64_t kFlagHoldNs = 20'000'000;
// Period of the wobble of a speed that never settles.
constexpr double kWobblePeriodS = 1.3;
}  // namespace

SimBoard::SimBoard(platform::Clock& clock) : SimBoard(clock, Model{}) {}

SimBoard::SimBoard(platform::Clock& clock, const Model& model)
    : _clock(clock), _model(model), _router(clock, board::kPacket), _random(model.seed) {
    // Sample 0 is the moment of construction, whatever the clock shows then.
    _originNs = _clock.now().count();
    // Every writable register gets an entry here, because the const readers use at(), which throws
    // for a missing key.
    for (const board::RegisterInfo& info : std::span(board::kRegisterMap, board::kRegisterCount))
        if (info.writable) _registers[info.number] = 0;
    // Ramp times count in tenths of a second: 50 is 5 s from 0 to the nominal frequency, or 10 Hz
    // per second with the default 50 Hz.
    _registers[board::kRegAccStart] = 50;
    _registers[board::kRegAccStop] = 50;
}

SimBoard::~SimBoard() = default;

// Computes each time from the origin instead of adding up periods, so the fraction cut off by the
// conversion never accumulates over a long run.
std::int64_t SimBoard::sampleTimeNs(std::int64_t n) const {
    return _originNs + std::int64_t(double(n) * kSampleNs);
}

// Takes no lock itself: the methods here call it with _lock held, and since the mutex is not
// recursive, locking again would deadlock.
void SimBoard::update() {
    const std::int64_t now = _clock.now().count();
    // Without a stream only the drive and the angle move: they are stepped
    // a millisecond at a time, so that long waits stay cheap.
    constexpr std::int64_t kCoarseSamples = 18;
    while (sampleTimeNs(_sample + 1) <= now) {
        // A live stream needs every sample for its packets, so it cannot use the coarse steps.
        if (_streaming && _connected) {
            step(1);
            continue;
        }
        // Takes up to 18 samples, about 0.99 ms, but never goes past the present: with 5 samples
        // due, count ends at 5.
        std::int64_t count = 1;
        while (count < kCoarseSamples && sampleTimeNs(_sample + count + 1) <= now)
            ++count;
        step(count);
    }
}

// The exact comparison of doubles works because step() assigns the target itself once the
// remaining difference fits into one step. A set-point of 0 never counts as reached, nor does any
// speed while the wobble is on.
bool SimBoard::speedReached() const {
    const double target = double(std::int32_t(_registers.at(board::kRegSpeedSetPoint))) / 10.0;
    return target != 0.0 && _hz == target && _wobbleRpm == 0.0 &&
           sampleTimeNs(_sample) - _setPointNs >= kFlagHoldNs;
}

// Moves the drive, then the speed, then the angle, and for a streamed single sample also computes
// the mark and the four channels from that new position.
void SimBoard::step(std::int64_t count) {
    _sample += count;
    const double dt = double(count) / kSampleRate;
    const double target = double(std::int32_t(_registers[board::kRegSpeedSetPoint])) / 10.0;
    const double diff = target - _hz;
    if (diff != 0.0) {
        // Growing in magnitude runs on the acceleration time, shrinking on
        // the deceleration time; both are for 0 to the nominal frequency.
        const bool growing = _hz == 0.0 || (diff > 0) == (_hz > 0);
        // Going from +10 to -10 Hz uses the stop time down to zero and the start time beyond it,
        // since the difference then has the sign of the speed.
        const std::uint32_t time = _registers[growing ? board::kRegAccStart : board::kRegAccStop];
        // The ramp time is held to at least 0.1 s, so a register of 0 gives 500 Hz per second at
        // the default nominal frequency and no division by zero.
        const double rate = _model.nominalHz / std::max(double(time) * 0.1, 0.1);
        const double change = rate * dt;
        // Lands exactly on the target instead of overshooting, which would make the output swing
        // around it and keep speedReached() false.
        _hz = std::abs(diff) <= change ? target : _hz + std::copysign(change, diff);
    }
    _rpm = _hz * _model.rpmPerHz;
    if (_wobbleRpm != 0.0 && _hz != 0.0)
        _rpm += _wobbleRpm * std::sin(kTwoPi * double(_sample) / kSampleRate / kWobblePeriodS);
    _turns += _rpm / 60.0 * dt;

    if (!_streaming || !_connected || count != 1) return;
    // The mark covers markWidth samples centred on the reference.
    bool mark = false;
    if (_marks && _rpm != 0.0) {
        // At 600 rpm a turn lasts 1817.5 samples. The distance to the nearest mark passage is
        // converted to samples, so the mark stays equally wide in samples at any speed.
        const double samplesPerTurn = kSampleRate * 60.0 / std::abs(_rpm);
        const double fromMark = _turns - _model.markAngleDeg / 360.0;
        const double off = std::abs(fromMark - std::round(fromMark)) * samplesPerTurn;
        mark = off < double(_model.markWidth) / 2.0;
        if (mark && _missingMarkEvery > 0) {
            // Counted once per turn, however wide the mark.
            const auto turn = std::int64_t(std::llround(fromMark));
            // The test for zero lets the first mark count even if its turn equals the value
            // already in _markTurn.
            if (turn != _markTurn || _marksPassed == 0) {
                _markTurn = turn;
                ++_marksPassed;
            }
            // With every third mark missing, passages 3, 6, 9 and so on are dropped, for all the
            // samples of that mark.
            if (_marksPassed % _missingMarkEvery == 0) mark = false;
        }
    }
    const double omega = _rpm / 60.0 * kTwoPi;
    const double phi = _turns * kTwoPi;
    const double lagSign = _rpm < 0 ? -1.0 : 1.0;
    const std::uint32_t control = _registers[board::kRegControl];
    // Eight header bytes come first, then eight bytes per set, two for each channel: set 2 starts
    // at byte 24.
    std::uint8_t* set = &_packet[8 + 8 * _sets];
    for (int k = 0; k < 4; ++k) {
        double v = 0.0;
        // With the default model, 20 g at 100 mm in plane 0 and 600 rpm gives channel 0 an
        // amplitude of 1e-4 * 2000 * 62.83^2, about 790 counts before the gain.
        for (const auto& [id, m] : _masses)
            v += _model.influence[m.plane][k] * m.grams * m.radiusMm * omega * omega *
                 std::cos(phi + m.bodyAngle - _model.sensorAngleDeg[k] * kDegree -
                          lagSign * _model.lagDeg[k] * kDegree);
        // The generator is drawn from only while there is noise, so the random sequence depends on
        // the seed and on how many noisy samples were made.
        if (_model.noise > 0.0) v += _model.noise * _gauss(_random);
        v *= std::pow(10.0, board::ctrl::gainIndex(control, k + 1));
        // Clipping must come before the narrowing, or a large value would wrap round to the other
        // sign. An amplitude of 790 counts at gain index 2 would be 79000 and is cut to 32767.
        const long sample = std::lround(std::clamp(v, -32768.0, 32767.0));
        board::put16(set + 2 * k, std::uint16_t(std::int16_t(sample)));
    }
    // One bit per set: a mark in set 2 sets bit 2 of byte 3.
    if (mark) _packet[3] |= std::uint8_t(1u << _sets);
    if (++_sets == board::packet::kMaxSets) emitPacket();
}

// Completes the header of a full packet, routes it and empties the buffer. Speed and block flag
// are those at the packet's last sample, and the speed goes out without its sign.
void SimBoard::emitPacket() {
    board::put16(&_packet[0], board::kPacket);
    _packet[2] = std::uint8_t(_sets);
    board::put16(&_packet[4], std::uint16_t(std::int16_t(std::lround(std::abs(_rpm)))));
    board::put16(&_packet[6],
                 std::uint16_t(_packetNumber | (speedReached() ? board::packet::kBlockFlag : 0)));
    // The number advances even while the stream is stalled, so the first packet after a stall
    // shows a gap to the receiver.
    _packetNumber = _packetNumber >= board::packet::kNumberWrap ? 0 : _packetNumber + 1;
    if (!_stalled) {
        _router.route(_packet.data(), _packet.size());
        ++_packetsSent;
    }
    // The mark bits are only ever set by OR, so a buffer not zeroed would carry old marks into the
    // next packet.
    _packet.fill(0);
    _sets = 0;
}

void SimBoard::routeReport(const Report& report) {
    _router.route(report.data(), report.size());
}

std::uint32_t SimBoard::statusWord() {
    std::uint32_t word = std::uint32_t(_driveState) & board::status::kDriveStateMask;
    // The fault code and the inverter type share the bits from 8 upwards, so the type cannot be
    // read while a fault is set.
    if (_faultCode != 0)
        word |= board::status::kInverterFault | (std::uint32_t(_faultCode & 0x7f) << 8);
    else
        word |= std::uint32_t(_model.inverterType & 7) << 8;
    if (speedReached()) word |= board::status::kSpeedReached;
    word |= std::uint32_t(_model.firmwareVersion & 0x7f) << 16;
    if (_welding) word |= board::status::kWeldingMask;
    if (_linkUp) word |= board::status::kLinkUp;
    return word;
}

std::uint32_t SimBoard::readRegister(std::uint32_t reg) {
    // Subtracting the floor keeps the reading in [0, 1) in reverse too: -0.25 turns reads as 0.75.
    const double reading = _turns - std::floor(_turns);
    const double speed = std::abs(_rpm);
    switch (reg) {
        case board::kRegStatus:
            return statusWord();
        case board::kRegPeriod:
            // The time of one turn in 0.1 ms: 600 rpm gives 1000. A standing rotor answers 0
            // instead of dividing by zero.
            return speed < 1e-9 ? 0 : std::uint32_t(std::lround(600000.0 / speed));
        case board::kRegAngleWord:
            return std::uint32_t(reading * 65535.0);
        case board::kRegAngleTurns:
            return board::bitsFromFloat(float(reading));
        case board::kRegSpeedRpm:
            // The override is 64 bits wide so that -1 can mean off while every 32-bit pattern,
            // even all ones, can still be sent.
            if (_speedBits >= 0) return std::uint32_t(_speedBits);
            return board::bitsFromFloat(float(speed));
        case board::kRegInverterError:
            return std::uint32_t(_faultCode);
        case board::kRegParam14:
            return _param14;
        case board::kRegWeldingState:
            return std::uint32_t(_weldingState);
        case board::kRegWeldingProgress:
            return std::uint32_t(_weldingProgress);
        case board::kRegExtInputs:
            return _extInputs;
        default: {
            // Uses find() because operator[] would add an entry for each unknown register asked
            // for; those answer 0.
            auto it = _registers.find(reg);
            return it == _registers.end() ? 0 : it->second;
        }
    }
}

// Unknown and read-only registers are ignored without an error. Any write of the set-point, even
// of the same value, restarts the hold time, so the block flag drops again.
void SimBoard::writeRegister(std::uint32_t reg, std::uint32_t value) {
    const board::RegisterInfo* info = board::findRegister(reg);
    if (!info || !info->writable) return;
    if (reg == board::kRegSpeedSetPoint) _setPointNs = sampleTimeNs(_sample);
    _registers[reg] = value;
}

bool SimBoard::isOpen() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _connected;
}

int SimBoard::writeReport(const Report& report, int timeoutMs) {
    std::unique_lock<std::mutex> lock(_lock);
    if (!_connected) return kFailed;
    // Runs the rotor up to now under the old registers, before this report can change them.
    update();
    const bool lostRegister = _lostRegister >= 0 &&
                              board::reportCode(report.data()) == board::kSetRegister &&
                              int(board::reportRegister(report)) == _lostRegister;
    const bool lostStop = _lostStops != 0 &&
                          board::reportCode(report.data()) == board::kSetRegister &&
                          board::reportRegister(report) == board::kRegSpeedSetPoint &&
                          board::reportValue(report) == 0;
    // Tested before the general losses, so a lost stop does not also use up one of _lostWrites. A
    // negative count is never reduced and so lasts until it is set anew.
    if (lostStop) {
        if (_lostStops > 0) --_lostStops;
        // The lock is given up for the sleep so that other threads can use the simulator during
        // the time-out. A lost report never reaches _received.
        lock.unlock();
        _clock.sleepMs(timeoutMs);
        return kTimedOut;
    }
    if (_lostWrites != 0 || lostRegister) {
        if (_lostWrites > 0 && !lostRegister) --_lostWrites;
        lock.unlock();
        _clock.sleepMs(timeoutMs);
        return kTimedOut;
    }
    _received.push_back(report);
    switch (board::reportCode(report.data())) {
        case board::kSetRegister:
            writeRegister(board::reportRegister(report), board::reportValue(report));
            break;
        case board::kGetRegister: {
            const std::uint32_t reg = board::reportRegister(report);
            // The request has arrived and is recorded, and the write still returns kOk; the caller
            // notices only when no answer can be read.
            if (_unanswered != 0 || int(reg) == _unansweredRegister) {
                if (_unanswered > 0) --_unanswered;
                break;
            }
            Report answer = board::makeRegisterAnswer(reg, readRegister(reg));
            if (_wrongAnswers != 0) {
                if (_wrongAnswers > 0) --_wrongAnswers;
                // Only the code is replaced; the register and value in the answer stay correct.
                board::put16(answer.data(), _wrongCode);
            }
            routeReport(answer);
            break;
        }
        case board::kStartTraining:
            ++_trainingStarts;
            break;
        default:
            break;
    }
    return kOk;
}

int SimBoard::readReport(Report& report, int timeoutMs) {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_connected) return kFailed;
        update();
    }
    // Waits without _lock, since another thread must be able to enter writeReport() and route the
    // answer being waited for.
    return _router.readAnswer(report, timeoutMs);
}

void SimBoard::discardReports() {
    _router.discardAnswers();
}

int SimBoard::startStream(int packetsPerBlock, int blocks) {
    std::lock_guard<std::mutex> guard(_lock);
    if (!_connected) return kNotStarted;
    // Time before the start is stepped without a stream, so the first sample sent is one after
    // this call. Packet numbers carry on from the previous stream.
    update();
    _router.startStream(packetsPerBlock, blocks);
    _streaming = true;
    _packet.fill(0);
    _sets = 0;
    return kOk;
}

int SimBoard::readBlock(std::uint8_t* block, int timeoutMs) {
    // The board sends while the caller waits: the time is moved on in small
    // steps and the rotor brought up to it, until a block is complete.
    constexpr int kStepMs = 1;
    // A time-out of 0 makes one attempt without sleeping; 5 makes up to six attempts with five
    // sleeps between them. The lock is free during each sleep.
    for (int waited = 0;; waited += kStepMs) {
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (_connected) update();
        }
        const int result = _router.readBlock(block, 0);
        if (result != kTimedOut || waited >= timeoutMs) return result;
        _clock.sleepMs(kStepMs);
    }
}

void SimBoard::stopStream() {
    std::lock_guard<std::mutex> guard(_lock);
    // Samples due before the stop are still produced, because streaming is switched off only
    // afterwards.
    update();
    _streaming = false;
    _router.stopStream();
}

int SimBoard::placeMassAtReading(int plane, double grams, double radiusMm, double betaDeg) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    const int id = _nextMassId++;
    // With the reference at 0, a mass placed at reading 90 gets body angle -90 degrees, so it is
    // back at the reference point whenever the reading is 90. A plane outside 0 to 3 is clamped,
    // as it indexes the influence table.
    _masses[id] =
        Mass{std::clamp(plane, 0, 3), grams, radiusMm, (_model.referenceDeg - betaDeg) * kDegree};
    return id;
}

int SimBoard::placeMass(int plane, double grams, double radiusMm) {
    // angleTurns() takes and releases the lock before placeMassAtReading() takes it, so this
    // method must not hold it.
    return placeMassAtReading(plane, grams, radiusMm, angleTurns() * 360.0);
}

void SimBoard::removeMass(int id) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _masses.erase(id);
}

void SimBoard::clearMasses() {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _masses.clear();
}

std::vector<SimBoard::Report> SimBoard::received() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _received;
}

void SimBoard::clearReceived() {
    std::lock_guard<std::mutex> guard(_lock);
    _received.clear();
}

// Bypasses the report path: unanswered and wrong-answer settings do not apply and nothing is
// recorded, but an overridden speed register does show.
std::uint32_t SimBoard::registerValue(std::uint32_t reg) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    return readRegister(reg);
}

std::uint32_t SimBoard::controlWord() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _registers.at(board::kRegControl);
}

std::int32_t SimBoard::setPoint() const {
    std::lock_guard<std::mutex> guard(_lock);
    return std::int32_t(_registers.at(board::kRegSpeedSetPoint));
}

double SimBoard::rpm() {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    return _rpm;
}

double SimBoard::angleTurns() {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    return _turns - std::floor(_turns);
}

int SimBoard::trainingStarts() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _trainingStarts;
}

bool SimBoard::streaming() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _streaming;
}

// Does not run update(), so it counts the packets routed up to the last call that did.
int SimBoard::packetsSent() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _packetsSent;
}

void SimBoard::injectPacketGap(int missing) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    // If the next number was 5, a gap of 3 makes it 8, so 5, 6 and 7 never appear; the modulus
    // keeps the result within the numbers emitPacket() uses.
    _packetNumber = (_packetNumber + missing) % (board::packet::kNumberWrap + 1);
}

void SimBoard::setPacketNumber(int number) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _packetNumber = number;
}

void SimBoard::injectForeignReport(std::uint16_t code) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    Report report{};
    board::put16(report.data(), code);
    routeReport(report);
}

void SimBoard::injectShortReport(int bytes) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    Report report{};
    board::put16(report.data(), board::kRegisterAnswer);
    // The length is held below a full report, so it is short for any argument; the code is that of
    // a normal register answer.
    _router.route(report.data(), std::size_t(std::clamp(bytes, 0, int(kReportSize) - 1)));
}

void SimBoard::setUnanswered(int requests) {
    std::lock_guard<std::mutex> guard(_lock);
    _unanswered = requests;
}

void SimBoard::setWrongAnswers(int requests, std::uint16_t code) {
    std::lock_guard<std::mutex> guard(_lock);
    _wrongAnswers = requests;
    _wrongCode = code;
}

void SimBoard::setLostWrites(int writes) {
    std::lock_guard<std::mutex> guard(_lock);
    _lostWrites = writes;
}

// Like the other status settings, this needs no update(): the value is read only when the status
// word is built and does not affect samples.
void SimBoard::setDriveState(int state) {
    std::lock_guard<std::mutex> guard(_lock);
    _driveState = state & 3;
}

void SimBoard::setInverterFault(int code) {
    std::lock_guard<std::mutex> guard(_lock);
    _faultCode = code;
}

void SimBoard::setLinkUp(bool up) {
    std::lock_guard<std::mutex> guard(_lock);
    _linkUp = up;
}

void SimBoard::setExtInputs(std::uint32_t bits) {
    std::lock_guard<std::mutex> guard(_lock);
    _extInputs = bits;
}

void SimBoard::setWelding(bool active, int state, int progress) {
    std::lock_guard<std::mutex> guard(_lock);
    _welding = active;
    _weldingState = state;
    _weldingProgress = progress;
}

void SimBoard::setFirmwareVersion(int versionTimes10) {
    std::lock_guard<std::mutex> guard(_lock);
    _model.firmwareVersion = versionTimes10;
}

void SimBoard::setInverterType(int type) {
    std::lock_guard<std::mutex> guard(_lock);
    _model.inverterType = type;
}

void SimBoard::disconnect() {
    std::lock_guard<std::mutex> guard(_lock);
    // Must precede clearing _connected, or the samples still due would be stepped without being
    // streamed. The rotor itself keeps turning afterwards.
    update();
    _connected = false;
    _router.close();
}

void SimBoard::setNoise(double counts) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _model.noise = counts;
}

void SimBoard::setStreamStalled(bool stalled) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _stalled = stalled;
}

void SimBoard::setMarksEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _marks = enabled;
}

// The drive output still settles on its target; only the rotor speed swings around it, by up to
// this many rpm either way.
void SimBoard::setNeverSettles(double wobbleRpm) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _wobbleRpm = wobbleRpm;
}

void SimBoard::setParam14(std::uint32_t value) {
    std::lock_guard<std::mutex> guard(_lock);
    _param14 = value;
}

void SimBoard::setUnansweredRegister(int reg) {
    std::lock_guard<std::mutex> guard(_lock);
    _unansweredRegister = reg;
}

void SimBoard::setAngleTurns(double turns) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    // Keeps the whole turns and replaces the fraction: 3.2 turns set to 0.75 becomes 3.75, and
    // -0.4 becomes -0.25, which also reads 0.75.
    _turns = std::floor(_turns) + (turns - std::floor(turns));
}

void SimBoard::setLostRegisterWrites(int reg) {
    std::lock_guard<std::mutex> guard(_lock);
    _lostRegister = reg;
}

void SimBoard::setSpeedRegisterBits(std::int64_t bits) {
    std::lock_guard<std::mutex> guard(_lock);
    _speedBits = bits;
}

void SimBoard::setLostStopCommands(int n) {
    std::lock_guard<std::mutex> guard(_lock);
    _lostStops = n;
}

void SimBoard::setMissingMarks(int every) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _missingMarkEvery = std::max(every, 0);
    // Restarts the count, so the first mark dropped is the k-th after this call.
    _marksPassed = 0;
}

void SimBoard::leaveDriving(double hz) {
    std::lock_guard<std::mutex> guard(_lock);
    update();
    _registers[board::kRegSpeedSetPoint] = std::uint32_t(board::setPointFromHz(hz));
    _setPointNs = sampleTimeNs(_sample);
    // Takes the frequency back from the register, not from hz, so that it equals the target
    // exactly and speedReached() can hold once the hold time is over.
    _hz = double(std::int32_t(_registers[board::kRegSpeedSetPoint])) / 10.0;
}
