/*
 * Acts as a measuring board one sample at a time, from a computed sine or from a loaded record;
 * whether the current raw buffer holds words decides which. startReading picks the source and the
 * block length. After that, waitBlock opens each block by resetting the sample count, nextSample
 * steps through it until it returns false, and isMark and getSample read the sample it stands on.
 * Speed set-points and key presses change the same state between samples, so one mutex guards it.
 */
#include "machine/MApi.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <numbers>

#include "machine/RawSampleFile.h"
#include "settings/Logger.h"

namespace {
constexpr int kGainFactors[4] = {1, 10, 100, 1000};
constexpr int kSpikeSample = 10000;
constexpr int kPacketLossMs = 1000;
}  // namespace

MApi::MApi(platform::Clock& clock) : _clock(clock), _log(createLogger("api_m")) {
    if (_log) _log->open(true);
}

// Defined here because the header only forward-declares LoggerBase, and the unique_ptr needs the
// complete type to delete it.
MApi::~MApi() = default;

void MApi::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(_log.get(), format, args);
    va_end(args);
}

// The C++ remainder keeps the sign of the dividend, so 360 is added before the second one: -50
// becomes 310.
bool MApi::getAngle(double* degrees) {
    std::lock_guard lock(_lock);
    // Any number of key presses keeps the angle in [0, 360).
    const int angle = (_angle % 360 + 360) % 360;
    if (degrees) *degrees = angle;
    return true;
}

bool MApi::checkRunFault() {
    std::lock_guard lock(_lock);
    return _driveFault;
}

bool MApi::checkReadyFault(int) {
    return false;
}

// The code stays 0 even while checkRunFault reports a fault.
int MApi::getErrorText(std::wstring* text) {
    if (text) *text = L"Неизвестная ошибка";
    return 0;
}

int MApi::getCalibrationSpeed() {
    return kCalibrationSpeed;
}

int MApi::getAdcFullScale() {
    return 32768;
}

double MApi::getSampleRate() {
    return 18175.0;
}

double MApi::getSpeed() {
    std::lock_guard lock(_lock);
    return _speed;
}

// The values are indices into kGainFactors, stored by channel code and not by channel position.
// The clamp keeps getSample inside that table.
void MApi::setBooster(const int gains[4]) {
    log("setBooster: (%d, %d, %d, %d)", gains[0], gains[1], gains[2], gains[3]);
    std::lock_guard lock(_lock);
    for (int i = 0; i < 4; ++i)
        _gains[i] = std::clamp(gains[i], 0, 3);
}

void MApi::setBrake(bool on) {
    log("setBrake: %c", on ? 'y' : 'n');
}

bool MApi::getBrake() {
    return true;
}

// Only logged: isFrezerActive follows the 'f' key, not this call.
void MApi::setFreza(bool on, int which) {
    log("setFreza(%d): %c", which, on ? 'y' : 'n');
}

void MApi::setMiscParams(bool extMark, int n, int periodMs) {
    log("setMiscParams(external mark: %c, 1: %d, 2: %d)", extMark ? 'y' : 'n', n, periodMs);
}

void MApi::startTraining() {
    // The board would start learning its encoder; 1 stands for "started".
    log("set learning: %d", 1);
}

void MApi::setAccTime(int startMs, int stopMs, int type) {
    log("setAccTime(start: %d, stop: %d, type: %d)", startMs / 100, stopMs / 100, type);
}

void MApi::setAccuracy(int, int, int) {}

void MApi::setInverter(int slot, int typeCode) {
    log("set inverter slot: %d type: %x", slot + 1, typeCode);
}

// The caller must hold _lock, which is not recursive. Direction is dropped, only the magnitude
// counts.
void MApi::applySpeedLocked(int setPoint) {
    const int s = std::abs(setPoint);
    if (s > 0) {
        // A set-point of 500 gives 2000 samples per revolution. Going on to 1000 halves the
        // period, and a phase of 500 becomes 250. The product can reach about 1e12, hence the
        // 64-bit step.
        const auto period = unsigned(1000000 / s);
        // Keep the position within the revolution.
        if (_period != 0) _phase = unsigned(std::uint64_t(_phase) * period / _period);
        _period = period;
    } else {
        // The phase is not rescaled from here, so after a standstill the first mark can come at
        // once if the phase has outrun the new period.
        _period = 0;
    }
    _speed = s;
    log("setDac: %x", unsigned(s));
}

bool MApi::setSpeed(std::int16_t setPoint) {
    std::lock_guard lock(_lock);
    applySpeedLocked(setPoint);
    return true;
}

bool MApi::playingLocked() const {
    return _raw[_rawIndex].words != nullptr;
}

bool MApi::startReading(const ReadParams* params) {
    if (!params) return false;
    {
        std::lock_guard lock(_lock);
        // Cleared before the parameters are checked, so even a refused start resets the fault.
        _driveFault = false;
    }
    log("initReading nch=%d, over=%d, nwords=%d, rate=%lg", params->nCh, params->over,
        params->nWords, params->rate);
    stopReading();
    // The block length divides by the table size and by the rate.
    if (params->nCh < 1 || params->nWords < 1 || !(params->rate > 0)) return false;

    std::lock_guard lock(_lock);
    _nWords = params->nWords;
    _nCh = params->nCh;
    _nSensors = std::clamp(params->nSensors, 0, 4);
    _rate = params->rate;
    log("initReading nCh=%d, nSensors=%d, nWords=%d, rate=%lg", _nCh, _nSensors, _nWords, _rate);
    _phase = 0;
    // The rate counts words per millisecond here: 4096 words at 40 give 102 ms.
    _blockPeriodMs = int(_nWords / _rate);
    _count = 0;

    // The measurer pads its table to a power of two (8 entries for four
    // channels): only the first four codes have a channel.
    const int entries = std::min(_nCh - 1, 4);
    // Entry 0 of the table is skipped, so channel 0 takes its code from entry 1. Channels beyond
    // the table keep their earlier codes.
    for (int i = 0; i < entries; ++i) {
        _channels[i] = params->channels ? params->channels[i + 1] : 0;
        log("channel: %d", _channels[i]);
    }
    for (int& a : _amplitude)
        a = 1;

    // Emptied before loading, so a missing or refused file leaves the sine as the source.
    _raw[_rawIndex] = RawBuffer{};
    _rawCapacity = 0;
    if (_nSensors > 0) {
        std::optional<raw_samples::Playback> data = raw_samples::load(kPlaybackFile, _nSensors);
        if (data) {
            RawBuffer& raw = _raw[_rawIndex];
            raw.words = std::make_unique<std::int16_t[]>(data->words.size());
            std::copy(data->words.begin(), data->words.end(), raw.words.get());
            raw.fill = 0;
            _rawCapacity = data->words.size();
            _recordWords = data->recordWords;
            _wrapOffset = data->wrapOffset;
            _blockPeriodMs = kPlaybackBlockMs;
        } else if (platform::fileExists(kPlaybackFile)) {
            log("playback file refused (unreadable, empty or larger than %zu bytes)",
                raw_samples::kMaxFileBytes);
        }
    }
    return true;
}

void MApi::stopReading() {
    log("finReading");
}

// The lock is released while sleeping, so setSpeed and onKey are not held up for a whole block.
// With 40 ms gone of 115 it sleeps 75. The next block is timed from the actual wake-up, so a late
// block is not caught up.
bool MApi::waitBlock() {
    std::int64_t last;
    int period;
    {
        std::lock_guard lock(_lock);
        last = _lastBlockMs;
        period = _blockPeriodMs;
    }
    const std::int64_t elapsed = _clock.nowMs() - last;
    log("wait: %d < %d", int(elapsed), period);
    if (elapsed < period) _clock.sleepMs(period - elapsed);
    std::lock_guard lock(_lock);
    _lastBlockMs = _clock.nowMs();
    _count = 0;
    return true;
}

bool MApi::nextSample() {
    std::lock_guard lock(_lock);
    if (playingLocked()) {
        RawBuffer& raw = _raw[_rawIndex];
        // The first call of a block stays where it is, because the call that ended the block
        // before already moved on to this record.
        if (_count > 0) {
            const std::size_t next = raw.fill + std::size_t(_recordWords);
            // Wraps unless a whole record fits: with 5-word records and 15 words, 10 is kept and
            // 15 goes to the wrap offset.
            raw.fill = next + std::size_t(_recordWords) > _rawCapacity ? _wrapOffset : next;
        }
        ++_count;
        return _count <= kPlaybackSamplesPerBlock;
    }
    ++_phase;
    ++_count;
    return _count < _nWords / std::max(_nCh, 1);
}

// In simulation a mark is used up by reading it, so ask once per sample; in playback the answer
// repeats until nextSample moves on.
bool MApi::isMark() {
    std::lock_guard lock(_lock);
    if (playingLocked()) return _raw[_rawIndex].words[_raw[_rawIndex].fill] != 0;
    // An injected mark leaves the phase alone, so the regular mark still comes at its own time.
    if (_extraMarks > 0) {
        --_extraMarks;
        return true;
    }
    if (_period != 0 && _phase > _period) {
        _phase = 0;
        return true;
    }
    return false;
}

int MApi::getSample(int channel) {
    std::lock_guard lock(_lock);
    if (channel < 0 || channel > 3) return 0;
    if (playingLocked()) {
        if (channel >= _nSensors) return 0;
        const RawBuffer& raw = _raw[_rawIndex];
        // Word 0 of a record is the mark, the sensor words follow it.
        return raw.words[raw.fill + 1 + std::size_t(channel)];
    }
    // One spike goes to whichever channel is read first, even at standstill. During playback it
    // stays pending.
    if (_spike) {
        _spike = false;
        return kSpikeSample;
    }
    if (_period == 0) return 0;
    const int v = int(100.0 * std::sin(2.0 * std::numbers::pi * _phase / _period + 1.0));
    const int code = _channels[channel];
    // A code outside 1 to 4 gets gain index 0, a factor of 1.
    const int gain = code >= 1 && code <= 4 ? _gains[code - 1] : 0;
    // At phase 0 the sine gives 84: gain index 2 makes it 8400, index 3 gives 84000, cut to 32767.
    // The wide type leaves room for an amplitude raised by many key presses.
    const long long scaled = (long long)v * kGainFactors[gain] * _amplitude[channel];
    return int(std::clamp<long long>(scaled, -32768, 32767));
}

// The loss ends by itself 1000 ms after the 'l' key.
bool MApi::isPacketLost() {
    std::lock_guard lock(_lock);
    return _lossMs != 0 && _clock.nowMs() - _lossMs < kPacketLossMs;
}

void MApi::onKey(unsigned char key) {
    std::lock_guard lock(_lock);
    switch (key) {
        case '*':
            // Stops at 0, which silences channel 0; startReading sets it back to 1.
            _amplitude[0] = std::max(_amplitude[0] - 1, 0);
            break;
        case '+':
            ++_amplitude[0];
            break;
        case 'A':
            _angle -= 50;
            break;
        case 'Q':
            _angle += 50;
            break;
        case 'a':
            _angle -= 1;
            break;
        case 'q':
            _angle += 1;
            break;
        case 'M':
            ++_extraMarks;
            break;
        case 'm':
            _spike = true;
            break;
        case 'b':
            ++_weldingProgress;
            break;
        case 'v':
            --_weldingProgress;
            break;
        case 'c':
            _welder = !_welder;
            break;
        case 'e':
            // Stays set until the next startReading.
            _driveFault = true;
            break;
        case 'f':
            _milling = !_milling;
            break;
        case 'l':
            _lossMs = _clock.nowMs();
            break;
        case 's':
        case 'w':
            if (key == 'w')
                _speed += 100;
            else if (_speed != 0)
                _speed -= 100;
            applySpeedLocked(std::int16_t(int(_speed * 10)));
            break;
        default:
            break;
    }
}

int MApi::getTypeCode() {
    return kTypeCode;
}

std::wstring MApi::getName() {
    return L"Demo 0.0";
}

bool MApi::isWelderActive() {
    std::lock_guard lock(_lock);
    return _welder;
}

int MApi::getWeldingProgress() {
    std::lock_guard lock(_lock);
    return _weldingProgress;
}

bool MApi::isFrezerActive() {
    std::lock_guard lock(_lock);
    return _milling;
}

void MApi::setLogging(bool on) {
    if (_log) _log->open(on);
}

// Does not move to another buffer. False without playback, which makes Machine::saveDumps skip the
// dump.
bool MApi::nextBuffer() {
    std::lock_guard lock(_lock);
    return playingLocked();
}

bool MApi::isPlayingBack() {
    std::lock_guard lock(_lock);
    return playingLocked();
}

int MApi::period() {
    std::lock_guard lock(_lock);
    return int(_period);
}

int MApi::phase() {
    std::lock_guard lock(_lock);
    return int(_phase);
}

int MApi::blockPeriodMs() {
    std::lock_guard lock(_lock);
    return _blockPeriodMs;
}
