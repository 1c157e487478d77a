/*
 * Measures vibration by reading sampled blocks from the attached board, cutting them into
 * revolutions at the marks and handing each revolution to the workpiece until it reports a
 * finished session. Control runs from measure() through runSessions() to runSession(), where
 * closeMark() judges each mark and addSample() collects, processes and records. A pass that ends
 * because a peak was too high or too low is repeated with the gain steps moved. Revolutions also
 * go into a shared ring of atomics, which the spectrum and readers on other threads use. The
 * board, channels, gains and sessions have to be set up before measure() runs, with attach() ahead
 * of setGains(), which asks the board for its full scale.
 */
#include "machine/Measurer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dsp/Fft.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Logger.h"
#include "workpiece/Extraction.h"
#include "workpiece/WorkpieceBase.h"

namespace {
// Indexed by gain step. Step 0 is the least sensitive and has the largest factor, which is why
// measure() lowers the step when a peak is too high.
constexpr int kGainFactors[4] = {1000, 100, 10, 1};
constexpr int kSpectrumRevolution = 7;  // the eighth revolution of a session
// The spectrum needs more than this many leading revolutions, so that revolutions 0 to 7 are all
// in the ring when the transform reads up to eight of them.
constexpr int kSpectrumPreRevs = 6;
constexpr int kBearingSubBands = 5;
constexpr std::size_t kSeriesNameBytes = 259;
constexpr const char* kSpectrumLog = "logs/dft.log";

// A speed as the log shows it: whole, and never a conversion out of range.
int wholeRpm(double rpm) {
    if (!std::isfinite(rpm)) return 0;
    return int(std::clamp(rpm, -1e9, 1e9));
}
}  // namespace

// A ring of kRevolutions blocks, each with one row per point. A row holds a leading entry that the
// writers set to 0, then one value per channel. Members are initialised in declaration order, so
// size has to be declared before data.
Measurer::RevRecord::RevRecord(int points_, int channels_, bool continuous_)
    : points(points_),
      channels(channels_),
      continuous(continuous_),
      size(std::size_t(kRevolutions) * std::size_t(points_) * std::size_t(channels_ + 1)),
      data(new std::atomic<int>[size]) {
    for (std::size_t i = 0; i < size; ++i)
        data[i].store(0, std::memory_order_relaxed);
}

Measurer::Measurer(platform::Clock& clock)
    : _clock(clock), _cancel(&_ownCancel), _log(createLogger("measurer")) {}

Measurer::~Measurer() = default;

void Measurer::attach(Api* api, std::atomic<std::uint8_t>* cancel) {
    _api = api;
    // A null flag falls back to the internal one, so measure() can write through the pointer
    // without a check. Neither pointer is owned; both targets must outlive their use here.
    _cancel = cancel ? cancel : &_ownCancel;
}

void Measurer::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(_log.get(), format, args);
    va_end(args);
}

void Measurer::setGains(const int gains[4], const bool autoRange[4], double underPercent,
                        bool stopOnHit, double overPercent) {
    for (int s = 0; s < 4; ++s) {
        _gains[s] = std::clamp(gains[s], 0, 3);
        _auto[s] = autoRange[s];
    }
    _stopOnHit = stopOnHit;
    // Without a board 32768 is assumed. With it, 90 percent gives int(29491.2) = 29491. A
    // threshold of 0, which a non-finite percentage also gives, switches its test off: the upper
    // one is skipped explicitly, and no peak is below 0.
    const int fullScale = _api ? _api->getAdcFullScale() : 32768;
    // Thresholds are percentages of the full scale.
    const auto threshold = [fullScale](double percent) {
        return std::isfinite(percent) ? int(fullScale * std::clamp(percent, 0.0, 100.0) / 100) : 0;
    };
    _over = threshold(overPercent);
    _under = threshold(underPercent);
}

// Picks the sensors to read and returns the number of channels. A plane that is on counts only if
// it is a correction plane; one that is off counts only with a single support. Channels follow
// ascending sensor order, not plane order: planes listing sensors {2, 0}, both in use, give
// channel 0 = sensor 0 and channel 1 = sensor 2. Two planes on one sensor share a channel.
int Measurer::setupChannels(WorkpieceBase& piece, int supportCount) {
    const int* list = nullptr;
    const int count = piece.getChannelList(&list);
    bool used[4] = {false, false, false, false};
    for (int plane = 1; plane <= 4 && plane <= count && list; ++plane) {
        const int sensor = list[plane - 1];
        if (sensor < 0 || sensor > 3) continue;
        if (piece.isPlaneOn(plane)) {
            if (piece.isCorrectionPlane(plane)) used[sensor] = true;
        } else if (supportCount == 1) {
            used[sensor] = true;
        }
    }
    std::vector<int> sensors;
    for (int s = 0; s < 4; ++s)
        if (used[s]) sensors.push_back(s);
    setChannels(sensors);
    return channelCount();
}

void Measurer::setChannels(const std::vector<int>& sensors) {
    int count = 0;
    // Sensors out of range and those beyond kMaxChannels are dropped silently. The count is stored
    // last, after the map entries it covers.
    for (int s : sensors)
        if (s >= 0 && s < 4 && count < kMaxChannels) _map[count++] = s;
    _channels = count;
}

// Four separate loads, so a change made meanwhile can show up in only some of the values.
std::array<int, 4> Measurer::gains() const {
    return {_gains[0].load(), _gains[1].load(), _gains[2].load(), _gains[3].load()};
}

void Measurer::setSpeedWindow(double centre, double halfWidth) {
    _windowCentre = centre;
    _windowHalf = halfWidth;
}

// Warm-up sessions come on top of the measured ones: a pass needs warmUp + sessions completed, and
// the notification is held back until the warm-up is done.
void Measurer::setSessions(int sessions, int warmUp, int preRevs) {
    _sessions = sessions;
    _warmUp = warmUp;
    _preRevs = preRevs;
}

void Measurer::setSpectrum(double maxFreq, const double bearing[4], double deltaPercent) {
    _dftMaxFreq = maxFreq;
    // A bearing frequency of 0 turns the bearing check off for that channel; a null array does so
    // for all four.
    for (int i = 0; i < 4; ++i)
        _bearing[i] = bearing ? bearing[i] : 0;
    _dftDelta = deltaPercent;
}

int Measurer::sensorOf(int channel) const {
    // An unknown channel maps to sensor 0, so the result is a valid index into the gain arrays.
    return channel >= 0 && channel < channelCount() ? _map[channel].load() : 0;
}

int Measurer::getGainFactor(int channel) const {
    return kGainFactors[_gains[sensorOf(channel)]];
}

int Measurer::peak(int channel) const {
    return channel >= 0 && channel < 4 ? _peak[channel] : 0;
}

// Gain ranging ---------------------------------------------------------------

int Measurer::clip(int channel, int sample) {
    // Tracks the peak and filters spikes. With a peak of 5000 and a previous sample of 1200, one
    // full-scale sample is returned as 1200 and the peak stays. If the next is full scale too, the
    // previous one is no longer below the peak, so the peak rises and the overload shows.
    int v = sample;
    const int m = std::abs(v);
    if (m > _peak[channel]) {
        if (m < kFullScale) {
            _peak[channel] = m;
        } else if (std::abs(_previous[channel]) < _peak[channel]) {
            // A lone full-scale sample is a spike: the previous one stands in.
            v = _previous[channel];
        } else {
            _peak[channel] = m;
        }
    }
    // The sample as it came: two full-scale samples in a row are no spike,
    // and a channel stuck at full scale is seen as overloaded.
    _previous[channel] = sample;
    return v;
}

// Tells whether the pass should stop for a gain change or, with _stopOnHit, for an overload. It
// also has a side effect: a channel that reached the upper threshold is marked in _hitMask and is
// not raised again in this measurement, which keeps the gain from swinging between two steps. An
// overload at step 0 without _stopOnHit does not stop the pass.
bool Measurer::needsGainChange() {
    bool need = false;
    for (int i = 0; i < channelCount(); ++i) {
        const int s = _map[i];
        if (_over != 0 && _peak[i] >= _over) {
            _hitMask |= 1u << i;
            if ((_auto[s] && _gains[s] > 0) || _stopOnHit) need = true;
        } else if (_firstBlockDone && _peak[i] < _under && !(_hitMask & (1u << i))) {
            if (_auto[s] && _gains[s] < 3) need = true;
        }
    }
    return need;
}

// Measurement ----------------------------------------------------------------

void Measurer::measure() {
    if (_log) _log->open(true);
    log("start measuring");
    _error = kNoError;
    _hitMask = 0;
    _leftWindow = false;
    if (_api) _api->nextBuffer();
    _spectrumOn = _piece && _piece->getDftTag() != -2 && _dftMaxFreq > 0;
    std::fill(_maxMagnitude.begin(), _maxMagnitude.end(), 0);
    if (_piece)
        for (int i = 0; i < channelCount(); ++i)
            _piece->setBearingAlarm(i, false);

    // One turn is a complete pass at fixed gains. Each channel moves its gain by at most one step
    // per turn, and the loop ends on cancel, on an error or when no change is needed.
    while (_api && _piece) {
        runSessions();
        if (cancelled() || _error != kNoError || !needsGainChange()) break;
        for (int i = 0; i < channelCount() && _error == kNoError; ++i) {
            const int s = _map[i];
            if (_over != 0 && _peak[i] >= _over) {
                // The gain cannot go lower here, so the measurement ends as an error. The cancel
                // flag is raised as well, which stops whatever else watches it.
                if (!_auto[s] || _gains[s] == 0) {
                    _error = kVibrationTooHigh;
                    _cancel->exchange(1);
                } else {
                    // From step 2 to step 1, for example, the factor goes from 10 to 100.
                    --_gains[s];
                }
            } else if (_peak[i] < _under && !(_hitMask & (1u << i)) && _auto[s] && _gains[s] < 3) {
                ++_gains[s];
            }
        }
        if (_error != kNoError) break;
        log("set booster");
        _api->setBooster(gains().data());
        // The old peaks were taken at the old gain; kept, they would ask for the same change
        // again.
        std::fill(std::begin(_peak), std::end(_peak), 0);
        _firstBlockDone = false;
        _clock.sleepMs(500);
    }
    if (_spectrumOn) writeSpectrumLog();
    log("finish measuring");
    if (_log) _log->open(false);
}

bool Measurer::start() {
    // Builds the channel table for the board: a 0, then each sensor number plus one, padded with
    // zeros to a power of two. Sensors 0, 1 and 3 give {0, 1, 2, 4}; a fourth channel makes five
    // entries, padded to eight. The table is a member, so the pointer in the parameters stays
    // valid after this call.
    _table.assign(1, 0);
    for (int i = 0; i < channelCount(); ++i)
        _table.push_back(_map[i] + 1);
    std::size_t size = 1;
    while (size < _table.size())
        size <<= 1;
    _table.resize(size, 0);
    std::fill(std::begin(_peak), std::end(_peak), 0);
    _firstBlockDone = false;

    const ReadParams params{
        18.0, 3000, 2, int(_table.size()), _rawRecording ? channelCount() : 0, _table.data()};
    const bool ok = _api->startReading(&params);
    log("init result: %c", ok ? 'y' : 'n');
    _sampleRate = _api->getSampleRate();
    _samplesPerMinute = _sampleRate * 60.0;
    // The sample count runs on through all sessions of a pass, so mark positions are counted from
    // the start of the pass.
    _sampleCount = 0;
    return ok;
}

void Measurer::runSessions() {
    log("start process");
    _rpm = 0;
    const bool continuous = _recordStep > 0;
    _exit = false;
    _leftWindow = false;
    _seriesEnd = false;
    _session = 0;
    _completed = 0;
    _failedSessions = 0;
    _streamFailed = false;
    _marksFailed = false;
    if (start()) {
        if (continuous) ensureRecord(kMaxPoints, true);
        // A session whose stream failed while the board still answers is
        // measured again, a few times at most: a measurement counts only
        // with all its sessions.
        while ((_completed < _warmUp + _sessions || continuous) && !cancelled() &&
               !needsGainChange() && !_exit && !_seriesEnd && _error == kNoError) {
            if (_failedSessions > kMaxFailedSessions) {
                log("stream failed in %d sessions", _failedSessions);
                _error = kDriveFault;
                _streamFailed = true;
                break;
            }
            // The ring position where this session's first revolution will go. computeSpectrum()
            // reads from here onwards.
            if (auto record = _record.load()) _sessionStartIndex = record->writeIndex.load();
            // _completed counts successes and decides when the pass is done, while _session counts
            // attempts and serves the log.
            if (runSession()) ++_completed;
            ++_session;
        }
        // A measurement that did not complete is never a result.
        if (_error == kNoError && !continuous && _completed < _warmUp + _sessions && !cancelled() &&
            !_exit && !needsGainChange()) {
            log("measurement incomplete: %d of %d sessions", _completed, _warmUp + _sessions);
            _error = kDriveFault;
            _streamFailed = true;
        }
    } else {
        // The board's status tells why (9999 when it no longer answers).
        _api->checkRunFault();
        _error = kDriveFault;
    }
    // Reached after a failed start too, so reading is stopped on both paths.
    _api->stopReading();
    _clock.sleepMs(50);
    _rpm = 0;
    log("end process (error = %d) (cancel = %c)", _error, cancelled() ? 'Y' : 'N');
}

// Collects one session and returns true only if the workpiece accepted it. False is not
// necessarily an error: a cancel, a needed gain change or a speed outside the window also end it,
// and runSessions() tells them apart by the flags.
bool Measurer::runSession() {
    log("New session: %d/%d", _session, _warmUp + _sessions);
    for (int i = 0; i < channelCount(); ++i) {
        log("initPlaneData: %d x%d map: %d", i, getGainFactor(i), sensorOf(i));
        _piece->resetChannel(i, getGainFactor(i), sensorOf(i));
    }
    _sessionStartMs = _clock.nowMs();
    // The mark timeout counts from the session start until the first mark arrives.
    _lastMarkMs = _sessionStartMs;
    _revCount = 0;
    _lastMarked = -1;
    // With no previous mark, the first one only sets the starting point, and the partial
    // revolution before it is discarded.
    _previousMark = -1;
    _inMark = false;
    _period = 0;
    _revValid = false;
    _goodRevs = 0;
    _badRevs = 0;
    _sessionComplete = false;
    _revBuffer.clear();
    const bool continuous = _recordStep > 0;

    while (!cancelled() && !_sessionComplete && !_exit && !needsGainChange()) {
        bool block = false;
        // An incomplete block is no failure; waiting goes on until a block is there, another
        // failure occurs or the user cancels.
        for (;;) {
            block = _api->waitBlock();
            if (block || !_api->isBlockIncomplete() || cancelled()) break;
        }
        if (!block) {
            if (cancelled()) return false;
            log("waitBlock failed");
            // A stream that fails is most often a board that went away or a
            // drive that stopped: the status tells, and leaves its code
            // (9999, or the drive's own fault) for the message.
            if (_api->checkRunFault() && (!_extControl || !_api->isConnected())) {
                if (!_extControl) _api->setSpeed(0);
                _error = kDriveFault;
                _seriesEnd = true;
                return false;
            }
            // In continuous mode the sessions never end by themselves.
            if (continuous) _error = kDriveFault;
            // The session is only counted as failed. In normal mode runSessions() tries again
            // until more than kMaxFailedSessions have failed.
            ++_failedSessions;
            return false;
        }
        if (!_extControl && _api->checkRunFault()) {
            _api->setSpeed(0);
            _error = kDriveFault;
            _seriesEnd = true;
            return false;
        }
        if (continuous) {
            // Marks are not evaluated in continuous mode, so the speed comes straight from the
            // board.
            _rpm = _api->getSpeed();
            if (needsGainChange()) _exit = true;
        }
        while (!_sessionComplete && _api->nextSample()) {
            if (continuous) {
                // Keeps every _recordStep-th sample: with a step of 4, samples 0, 4, 8 and so on.
                if (_sampleCount % _recordStep == 0) recordPoint();
                _api->isMark();
            } else {
                bool revolutionEnd = false;
                // A mark can span several samples and counts once, at its end. If samples 100 to
                // 104 are marked, _lastMarked ends at 104 and the mark is closed at 105, which
                // becomes the first sample of the next revolution. Periods therefore run from
                // trailing edge to trailing edge.
                if (_api->isMark()) {
                    _lastMarked = _sampleCount;
                    _lastMarkMs = _clock.nowMs();
                    _inMark = true;
                } else if (_inMark) {
                    _inMark = false;
                    closeMark(revolutionEnd);
                }
                addSample(revolutionEnd);
            }
            ++_sampleCount;
        }
        // The marks are given up as unusable only when at least kMinBadRevs revolutions were
        // dropped and these outnumber the good ones; a few bad marks are tolerated.
        if (_badRevs >= kMinBadRevs && _badRevs > _goodRevs) {
            log("too few whole revolutions: %d good, %d dropped", _goodRevs, _badRevs);
            _error = kDriveFault;
            _marksFailed = true;
            _seriesEnd = true;
            return false;
        }
        _firstBlockDone = true;
        // Tested once per block, so the reaction can come up to a block late. A timeout of 0
        // disables it.
        if (!continuous && _markTimeoutMs > 0 && !_sessionComplete &&
            _clock.nowMs() - _lastMarkMs > _markTimeoutMs) {
            log("no revolution mark for %d ms", int(_clock.nowMs() - _lastMarkMs));
            if (!_extControl) _api->setSpeed(0);
            _error = kMarkTimeout;
            _seriesEnd = true;
            return false;
        }
    }
    return _sessionComplete;
}

void Measurer::closeMark(bool& revolutionEnd) {
    // Decides whether the stretch since the previous mark is a valid revolution. revolutionEnd is
    // set on every path, because addSample() must empty its buffer at each mark, valid or not.
    const std::int64_t mark = _lastMarked;
    if (_previousMark >= 0 && mark > _previousMark) {
        const double diff = double(mark - _previousMark);
        const double speed = _api->getSpeed();
        // The period the speed gives: a revolution whose marks do not match
        // it (a mark missed or a spurious one) is no revolution.
        const double reference = std::isfinite(speed) && speed > 0 ? speed : _windowCentre;
        if (reference > 0) {
            // At 60000 samples per minute and 600 rpm, 100 samples are expected. A missed mark
            // gives 200, a deviation of 100 that is compared with kPeriodTolerance times 100.
            const double expected = _samplesPerMinute / reference;
            if (std::abs(diff - expected) > kPeriodTolerance * expected) {
                log("revolution dropped: %d samples between marks, %d expected", int(diff),
                    int(expected));
                ++_badRevs;
                _revValid = false;
                // The next revolution is measured from this mark even though the present one is
                // dropped, so one bad mark does not spoil all that follow.
                _previousMark = mark;
                revolutionEnd = true;
                return;
            }
        }
        ++_goodRevs;
        _revValid = true;
        // A running mean in which the newest period weighs half: 100 followed by 104 gives 102.
        _period = _period > 0 ? (_period + diff) / 2 : diff;
        // A reading that is not a positive number is no speed: the marks
        // give it.
        const double rpm = std::isfinite(speed) && speed > 0 ? speed : _samplesPerMinute / _period;
        _rpm = rpm;
        if (std::abs(_windowCentre - rpm) > _windowHalf) {
            log("ext ctrl exit: abs(%d - %d) > %d, (calculated: %d)", wholeRpm(_windowCentre),
                wholeRpm(rpm), wholeRpm(_windowHalf), wholeRpm(_samplesPerMinute / _period));
            // Ends both the session and the pass without setting an error. The samples left in the
            // current block are still processed, as the sample loop does not test this flag.
            _exit = true;
            _leftWindow = true;
        }
    }
    _previousMark = mark;
    revolutionEnd = true;
}

// The finished revolution is handled before the current sample is stored, so this sample opens the
// next one. The buffer is interleaved, one value per channel for each sample.
void Measurer::addSample(bool revolutionEnd) {
    const int channels = channelCount();
    if (revolutionEnd) {
        if (!_revValid) {
            _revBuffer.clear();
        } else if (!_revBuffer.empty()) {
            // The flag is true for the first _preRevs + 1 revolutions, since _revCount starts at
            // 0.
            const bool ok = _piece->processRevolutions(_revBuffer, _revCount <= _preRevs);
            // Must come before computeSpectrum(), which reads the ring and needs the transform
            // buffer sized here.
            recordRevolution();
            if (_spectrumOn && _revCount == kSpectrumRevolution && _preRevs > kSpectrumPreRevs)
                computeSpectrum();
            ++_revCount;
            _revBuffer.clear();
            if (ok && !needsGainChange()) {
                // _completed does not yet include this session, so with two warm-up sessions the
                // third is the first to notify.
                if (_completed >= _warmUp && _notify) _notify();
                const workpiece::SignalSample* set = _piece->getSampleSet(-1);
                log("session complete(nsess, rev_cnt, time, A, angle): %03d, %03d, %05d, %lg, "
                    "%lg x%d",
                    _session, _revCount, int(_clock.nowMs() - _sessionStartMs),
                    set ? set[0].amplitude : 0.0, set ? set[0].phaseDeg : 0.0,
                    set ? int(set[0].scale) : 0);
                _sessionComplete = true;
            }
        }
    }
    for (int i = 0; i < channels; ++i)
        _revBuffer.push_back(clip(i, _api->getSample(i)));
}

// Revolution record ------------------------------------------------------------

std::shared_ptr<Measurer::RevRecord> Measurer::ensureRecord(int points, bool continuous) {
    auto record = _record.load();
    // A normal-mode record keeps the point count of the revolution that created it, and later
    // revolutions are resampled to fit. A continuous record must match the requested count
    // exactly.
    if (record && record->channels == channelCount() && record->continuous == continuous &&
        (!continuous || record->points == points))
        return record;
    // A reader still holding the old record keeps it alive until it is done.
    record = std::make_shared<RevRecord>(points, channelCount(), continuous);
    _record.store(record);
    return record;
}

void Measurer::recordRevolution() {
    const int channels = channelCount();
    if (channels == 0) return;
    const std::size_t n = _revBuffer.size() / std::size_t(channels);
    if (n == 0) return;
    // The window thread may drop the record at any time: this one is kept.
    const auto record = ensureRecord(int(std::min<std::size_t>(n, kMaxPoints)), false);
    const int points = record->points;
    const std::size_t entries = std::size_t(record->entries());
    std::size_t at = record->writeIndex.load(std::memory_order_relaxed);
    for (int k = 0; k < points; ++k) {
        // Linear resampling of n samples to the record's points. With n = 150 and 100 points, k =
        // 3 gives x = 4.5, halfway between samples 4 and 5. At the end i1 stays on the last
        // sample.
        const double x = double(k) * double(n) / double(points);
        const auto i0 = std::min(std::size_t(x), n - 1);
        const std::size_t i1 = std::min(i0 + 1, n - 1);
        const double f = x - double(i0);
        record->data[at].store(0, std::memory_order_relaxed);
        for (int c = 0; c < channels; ++c) {
            const double a = _revBuffer[i0 * std::size_t(channels) + std::size_t(c)];
            const double b = _revBuffer[i1 * std::size_t(channels) + std::size_t(c)];
            record->data[at + 1 + std::size_t(c)].store(int(a + (b - a) * f),
                                                        std::memory_order_relaxed);
        }
        at += entries;
        // The size is a whole number of rows, so the wrap falls exactly on a row start.
        if (at >= record->size) at = 0;
    }
    // Counts stored integers, not points, and does not wrap with the ring, so readers can tell how
    // much has been recorded. The index is stored afterwards with release order, which publishes
    // the data written before it.
    record->written.fetch_add(std::uint64_t(points) * entries, std::memory_order_relaxed);
    record->writeIndex.store(at, std::memory_order_release);

    if (_spectrumOn && (_transformLength == 0 || _spectrumChannels != channels)) {
        int length = 1;
        // The largest power of two that fits in eight revolutions: 3000 points give 24000, hence
        // 16384. It is fixed at the first recorded revolution and changes only with the channel
        // count.
        while (length * 2 <= 8 * points)
            length *= 2;
        _transformLength = length;
        _spectrumChannels = channels;
        _transform.assign(std::size_t(length) * 2, 0.0);
        _maxMagnitude.assign(std::size_t(length / 2) * std::size_t(channels), 0);
    }
}

void Measurer::recordPoint() {
    const auto record = ensureRecord(kMaxPoints, true);
    const std::size_t entries = std::size_t(record->entries());
    std::size_t at = record->writeIndex.load(std::memory_order_relaxed);
    record->data[at].store(0, std::memory_order_relaxed);
    // Going through clip() keeps the peaks current, so gain ranging works in continuous mode as
    // well.
    for (int c = 0; c < record->channels && c < channelCount(); ++c)
        record->data[at + 1 + std::size_t(c)].store(clip(c, _api->getSample(c)),
                                                    std::memory_order_relaxed);
    at += entries;
    if (at >= record->size) at = 0;
    record->written.fetch_add(entries, std::memory_order_relaxed);
    record->writeIndex.store(at, std::memory_order_release);
}

std::unique_ptr<int[]> Measurer::copyRevRecord(unsigned* points, unsigned* kind,
                                               unsigned* channels) {
    // Copies the newest points: three revolutions in normal mode, one block in continuous mode.
    // Until that much has been written the result is null and the output arguments stay untouched.
    auto record = _record.load();
    if (!record) return nullptr;
    const unsigned k = record->continuous ? 1 : 3;
    const std::size_t entries = std::size_t(record->entries());
    const std::size_t count = std::size_t(k) * std::size_t(record->points) * entries;
    if (record->written.load(std::memory_order_acquire) < count) return nullptr;
    // Every point is written before the index passes it, and a normal-mode
    // index always stands at a revolution boundary.
    const std::size_t end = record->writeIndex.load(std::memory_order_acquire);
    auto out = std::make_unique<int[]>(count);
    // Adding the size first keeps the unsigned subtraction from going below zero. With size 80,
    // end 20 and count 30 the copy starts at 70, runs to 79 and goes on from 0 to 19.
    std::size_t at = (end + record->size - count) % record->size;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = record->data[at].load(std::memory_order_relaxed);
        if (++at == record->size) at = 0;
    }
    if (points) *points = unsigned(record->points);
    if (kind) *kind = k;
    if (channels) *channels = unsigned(record->channels);
    return out;
}

int Measurer::fillRevPoints(std::vector<std::vector<float>>& channels, unsigned revolution) {
    auto record = _record.load();
    // In continuous mode a "revolution" is one block of the record's points
    // per revolution, laid out in the ring as in normal mode.
    if (!record) return 0;
    const std::size_t entries = std::size_t(record->entries());
    const std::size_t perRevolution = std::size_t(record->points) * entries;
    // Revolutions are numbered from the record's creation, and one not completely stored yet gives
    // 0. The ring holds just the last kRevolutions, so an older number reads whatever now occupies
    // its slot.
    if (record->written.load(std::memory_order_acquire) / perRevolution <= revolution) return 0;
    if (_piece) {
        _piece->initExtraction();
        for (int i = 0; i < record->channels; ++i) {
            log("initPlaneData: %d x%d map: %d", i, getGainFactor(i), sensorOf(i));
            _piece->resetChannel(i, getGainFactor(i), sensorOf(i));
        }
    }
    log("fillRevPoints");
    if (channels.size() < std::size_t(record->channels))
        channels.resize(std::size_t(record->channels));
    const std::size_t base = std::size_t(revolution % kRevolutions) * perRevolution;
    int lo = 0;
    int hi = 0;
    bool first = true;
    for (int k = 0; k < record->points; ++k) {
        for (int c = 0; c < record->channels; ++c) {
            const int v = record->data[base + std::size_t(k) * entries + 1 + std::size_t(c)].load(
                std::memory_order_relaxed);
            // Values are appended, so a caller that wants only this revolution has to pass empty
            // vectors.
            channels[std::size_t(c)].push_back(float(v));
            lo = first ? v : std::min(lo, v);
            hi = first ? v : std::max(hi, v);
            first = false;
        }
    }
    log("fillRevPoints: min = %d, max = %d", lo, hi);
    return record->points;
}

void Measurer::clearRevRecord() {
    if (auto record = _record.load()) record->writeIndex.store(0);
    // Drops only the shared reference; a thread still holding the record can finish with it, and
    // the next write creates a new one.
    _record.store(nullptr);
}

// Spectrum ---------------------------------------------------------------------

void Measurer::computeSpectrum() {
    auto record = _record.load();
    if (!record || _transformLength == 0) return;
    const int channels = record->channels;
    const std::size_t length = std::size_t(_transformLength);
    const std::size_t entries = std::size_t(record->entries());
    std::vector<int> magnitudes(length / 2);
    for (int j = 0; j < channels; ++j) {
        for (std::size_t k = 0; k < length; ++k) {
            // Steps over whole rows from the session start; the + 1 skips the leading entry of the
            // row.
            const std::size_t at =
                (_sessionStartIndex + entries * k + std::size_t(j) + 1) % record->size;
            _transform[2 * k] = record->data[at].load(std::memory_order_relaxed);
            _transform[2 * k + 1] = 0.0;
        }
        dsp::fft(_transform.data(), length);
        // The input is real, so the upper half of the spectrum mirrors the lower and is left out.
        for (std::size_t b = 0; b < length / 2; ++b) {
            const double mag = std::hypot(_transform[2 * b], _transform[2 * b + 1]);
            const int m = int(mag / (double(length) / 4));
            magnitudes[b] = m;
            int& best = _maxMagnitude[b * std::size_t(channels) + std::size_t(j)];
            // Keeps the highest value of each bin over all sessions; measure() clears them at its
            // start.
            best = std::max(best, m);
        }
        bearingCheck(j, magnitudes);
    }
}

void Measurer::bearingCheck(int channel, const std::vector<int>& magnitudes) {
    const double f0 = channel < 4 ? _bearing[channel] : 0;
    // Written as a negation so that a NaN frequency is rejected too.
    if (!(f0 > 0)) return;
    const double lo = (1 - _dftDelta / 100) * f0;
    const double hi = (1 + _dftDelta / 100) * f0;
    // A window from a damaged file that is not finite has no sub-bands.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return;
    const double length = _transformLength;
    int band = -1;
    double sum = 0;
    int count = 0;
    int largest = 0;
    bool any = false;
    for (std::size_t b = 0; b < magnitudes.size(); ++b) {
        const double f = _api->getSampleRate() * double(b) / length;
        if (f < lo || f > hi) continue;
        // With f0 = 100 and a delta of 10 percent the window is 90 to 110 and a sub-band is 4
        // wide, so f = 99 gives int(2.25) = 2.
        const int sub = int((f - lo) / (hi - lo) * kBearingSubBands);
        // Frequencies rise with b, so a sub-band is complete once the next begins, and its mean
        // square is handed over then. The last one has no successor and is handed over after the
        // loop. A sub-band without bins sets no value.
        if (sub != band) {
            if (band >= 0 && count > 0) _piece->setDftValue(channel, band, sum / count);
            band = sub;
            sum = 0;
            count = 0;
        }
        const double m = magnitudes[b];
        sum += m * m;
        ++count;
        largest = any ? std::max(largest, magnitudes[b]) : magnitudes[b];
        any = true;
    }
    if (band >= 0 && count > 0) _piece->setDftValue(channel, band, sum / count);
    // Only a larger value replaces the stored one, so the maximum survives across sessions.
    if (any && largest > _piece->getDftFreq(channel, false)) _piece->setDftFreq(channel, largest);
}

void Measurer::writeSpectrumLog() {
    if (_transformLength == 0 || _spectrumChannels == 0) return;
    // Builds one line per measurement: the tag, then for each bin its frequency and one maximum
    // per channel, and finally the name in quotes.
    std::string line = std::to_string(_piece->getDftTag());
    char text[64];
    for (int b = 0; b < _transformLength / 2; ++b) {
        const double f = _sampleRate * b / _transformLength;
        // Bin frequencies only rise, so the first one above the limit ends the list.
        if (f > _dftMaxFreq) break;
        std::snprintf(text, sizeof text, ",%.1lf", f);
        line += text;
        for (int c = 0; c < _spectrumChannels; ++c) {
            std::snprintf(
                text, sizeof text, ",%d",
                _maxMagnitude[std::size_t(b) * std::size_t(_spectrumChannels) + std::size_t(c)]);
            line += text;
        }
    }
    std::wstring name = _piece->getName(true);
    if (name.empty()) name = _piece->getName(false);
    std::string utf8 = platform::toUtf8(name);
    utf8.resize(platform::utf8CutLength(utf8, kSeriesNameBytes));
    line += ",\"" + utf8 + "\"\n";
    // Nothing is written where the log folder does not exist.
    platform::appendToFile(kSpectrumLog, line);
}
