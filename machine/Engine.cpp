/*
 * Brings the rotor to a target speed, or to rest, and watches it through marks and angle readings.
 * run() starts the sample stream, calibrates when asked or when no saved frequency exists, and
 * calls accelerate(), whose loop sends a due set-point, waits in checkExit() for a block and
 * passes its samples to processSamples(). Mark speeds move _stage on through waitRpm(), and _stage
 * tells the loop when to send, adjust or finish. attach() has to come before run().
 */
#include "machine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "settings/Logger.h"

namespace {
// Emergency stop when a run-up overshoots the target by this factor.
constexpr double kOverspeedFactor = 1.5;
// After the board first reports the speed reached, it must hold this long.
constexpr std::int64_t kReachedHoldMs = 300;
// A stop is complete when no mark came for this long and the rotor is slow.
constexpr std::int64_t kStopMarkAgeMs = 1000;
constexpr double kStopRpm = 5;
// Marks more recent than this make the angle speed unnecessary when stopping.
constexpr std::int64_t kRecentMarkMs = 200;
// The angle speed replaces a mark speed whose marks are older than this.
constexpr std::int64_t kStaleMarkMs = 700;
constexpr double kLargestAngleStep = 160;
// A stop set-point after which the rotor still gives marks at the end of the
// deceleration time did not reach the board: it is sent again this often.
constexpr int kStopRepeats = 3;

// The test is written as !(value > 0) so that NaN gives 0 just as negative values do. Capping
// before the conversion keeps the double inside the int range; fractions are cut off.
int clampSetPoint(double value) {
    if (!(value > 0)) return 0;
    if (value > Engine::kMaxSetPoint) return Engine::kMaxSetPoint;
    return int(value);
}
}  // namespace

Engine::Engine(platform::Clock& clock)
    : _clock(clock), _cancel(&_ownCancel), _phase(&_ownPhase), _log(createLogger("engine")) {}

Engine::~Engine() = default;

// The raw pointers are kept, so they must stay valid while the engine runs. A null cancel or phase
// falls back to the engine's own atomic, so the other methods can dereference without a check.
void Engine::attach(Api* api, std::atomic<std::uint8_t>* cancel, std::atomic<int>* phase) {
    _api = api;
    _cancel = cancel ? cancel : &_ownCancel;
    _phase = phase ? phase : &_ownPhase;
}

void Engine::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(_log.get(), format, args);
    va_end(args);
}

bool Engine::cancelled() const {
    return _cancel->load() != 0;
}

// run() does not clear this flag, so it must be reset before the next start: while it is set,
// accelerate() leaves at once unless it is stopping the rotor.
void Engine::setCancel() {
    _cancel->exchange(1);
}

void Engine::setPhase(int phase) {
    _phase->store(phase);
}

// Longest wait for a steady speed after one set-point. With accTimeMs 10000, stabCount 5 and a
// target of 600 rpm it is 30000 + 4 * 7 * 100 + 5000 = 37800 ms. The 60 rpm floor prevents a
// division by zero, and the one-day cap bounds the conversion to an integer.
std::int64_t Engine::settleLimitMs() const {
    constexpr double kRampFactor = 3;
    constexpr double kMarksFactor = 4;
    constexpr double kMarginMs = 5000;
    constexpr double kLowestRpm = 60;
    int marks = _p.stabCount;
    if (_p.calibrate) marks = std::max(marks, _p.calibrationSpeed / 120 + 2);
    const double rpm = std::max(_p.calibrate ? _rpm : _p.targetRpm, kLowestRpm);
    const double ms = kRampFactor * std::max(_p.accTimeMs, 0) +
                      kMarksFactor * (std::max(marks, 0) + 2) * 60000.0 / rpm + kMarginMs;
    return std::int64_t(std::min(ms, 24.0 * 3600 * 1000));
}

void Engine::fail(int error) {
    _error = error;
}

void Engine::clearSpeeds() {
    _startRpmSource = 0;
    _rpm = 0;
    _measuredRpm = 0;
}

void Engine::sendSetPoint(int setPoint) {
    _api->setSpeed(std::int16_t(std::clamp(setPoint, -kMaxSetPoint, kMaxSetPoint)));
}

// setPoint is in hundredths of a hertz, so 2550 is 25.50 Hz, and carries no direction; the sign is
// added on sending. The time stored here starts the mark, settling and stop time-outs.
void Engine::setSpeed(int setPoint) {
    _lastSetPointMs = _clock.nowMs();
    log("setSpeed: %d (%lf Hz)", setPoint, setPoint / 100.0);
    sendSetPoint(setPoint * _p.directionSign);
}

// The result reflects _error alone: a run that was cancelled without an error returns true. With
// init false the ramp times and any earlier error stay in force.
bool Engine::run(bool init) {
    if (!_api) return false;
    if (_log) _log->open(true);
    if (init) {
        _api->setBrake(false);
        _error = kNoError;
        _calSpeedChecked = false;
        _startRpmSource = 0;
        // A calibration runs on the plain acceleration ramp.
        const bool willCalibrate = _p.targetRpm > 0 && !_p.extControl && _p.savedHz < 0.01;
        const int type = willCalibrate ? 0 : _p.accType;
        log("init duration(start = %d / stop = %d  millisecs and type = %d)", _p.accTimeMs,
            _p.decTimeMs, type);
        _api->setAccTime(_p.accTimeMs, _p.decTimeMs, type);
        _clock.sleepMs(500);
    }

    // Marks only: no vibration channel.
    const ReadParams marksOnly{18.0, 3000, 2, 1, 0, nullptr};
    const bool started = _api->startReading(&marksOnly);
    log("init result: %c", started ? 'y' : 'n');
    _samplesPerMinute = _api->getSampleRate() * 60.0;
    _sampleCounter = 0;
    _markStart = -1;
    _previousMiddle = -1;
    _lastMarkMs = 0;
    _stopRepeats = 0;
    _notStopped = false;

    if (started) {
        // A calibration that ends without a usable relation, neither
        // cancelled nor failed otherwise, leaves the speed unreachable.
        const auto calibrated = [this] {
            const bool done = computeCalibration();
            if (!done && !cancelled() && _error == kNoError) {
                log("calibration failed");
                fail(kTooManyAdjustments);
            }
            return done;
        };
        bool go = true;
        if (_p.calibrate) {
            accelerate();
            if (calibrated()) {
                setSpeed(0);
                _clock.sleepMs(2000);
                if (_p.oneDirection) {
                    _calibrationDone = true;
                } else {
                    // calibration holds an offset and factor pair per direction, at 0 and 2, and 2
                    // - index switches between them. The sign changes with it so that the pair
                    // fits the direction driven.
                    _p.directionSign = -_p.directionSign;
                    _p.directionIndex = 2 - _p.directionIndex;
                    accelerate();
                    if (calibrated()) _calibrationDone = true;
                }
            }
            // With a zero target the accelerate() below becomes the stop that ends the
            // calibration. go is still true, so outside extControl this stop is also made after a
            // failed or cancelled one.
            _p.targetRpm = 0;
        } else if (_p.targetRpm > 0 && !_p.extControl && _p.savedHz < 0.01) {
            _p.calibrate = true;
            accelerate();
            const bool done = calibrated();
            _calibrationDone = _calibrationDone || done;
            // accelerate() takes over _startRpmSource and clears it, so the speed the calibration
            // ended at is put back for the run-up from there to the target.
            _startRpmSource = int(_rpm);
            go = done;
        }
        if (go) {
            _p.calibrate = false;
            accelerate();
        }
        log("end acceleration (error = %d) (cancel = %c)", _error, cancelled() ? 'Y' : 'N');
        _api->stopReading();
    } else {
        // Without the stream the speed cannot be watched: nothing may turn.
        // The board's status tells why (9999 when it no longer answers).
        if (!_p.extControl) sendSetPoint(0);
        _api->checkRunFault();
        fail(kDriveFault);
    }
    if (_log) _log->open(false);
    return _error == kNoError;
}

// The order of a pass matters: the angle is judged, a due set-point goes out, checkExit() blocks
// until samples exist, and only then are they read. A stop ignores cancel, because leaving early
// would abandon a turning rotor.
void Engine::accelerate() {
    _lastSetPointMs = 0;
    if (_p.calibrate) {
        setPhase(kPhaseCalibrating);
    } else if (_p.extControl) {
        setPhase(_p.targetRpm != 0 ? kPhaseExternalRun : kPhaseExternalStop);
        // The time-outs run from the start of the watch.
        _lastSetPointMs = _clock.nowMs();
    } else {
        setPhase(_p.targetRpm != 0 ? kPhaseAccelerating : kPhaseBraking);
    }
    _startRpm = _startRpmSource;
    _startRpmSource = 0;
    _calCount = 0;
    _adjustCount = 0;
    _stage = kStageSet;
    _lastAngleMs = 0;
    log("start acceleration from %lg to %lg", _startRpm, _p.targetRpm);

    const bool stopping = _p.targetRpm == 0 && !_p.extControl;
    while (!cancelled() || stopping) {
        _angleSpeedUsed = false;
        checkAngleRpm();
        if (_stage == kStageSet || _stage == kStageAdjust) {
            setSpeedRpm();
            _stage = kStageAccelerating;
            _reachedMs = 0;
        } else if (_stage == kStageFinal) {
            log("exit: from stFin");
            break;
        }
        if (checkExit()) break;
        processSamples();
        const double v = _api->getSpeed();
        const double measured = _measuredRpm;
        // The board's speed is taken only when it lies further along the way of travel than the
        // last measurement. Speeding up with 400 rpm measured, 450 is accepted and 380 ignored,
        // provided it is below angleSpeedLimit and the angle gave no speed in this pass.
        const bool beyond = _p.targetRpm > _startRpm ? v > measured : v < measured;
        if (v > 0.1 && beyond && v < _p.angleSpeedLimit && !_angleSpeedUsed) {
            _rpm = v;
            _measuredRpm = v;
        }
    }
}

void Engine::setSpeedRpm() {
    if (_p.calibrate) {
        _stabCounter = _p.calibrationSpeed / 120 + 2;
        _setPoint = clampSetPoint(double(_calCount + 1) * _p.calibrationSpeed);
        setSpeed(_setPoint);
        return;
    }
    if (_p.extControl) return;
    const double target = _p.targetRpm;
    if (_stage == kStageSet) {
        _stage = kStageAccelerating;
        _startRpmSource = target;
        const double offset = _p.calibration[_p.directionIndex];
        const double factor = _p.calibration[_p.directionIndex + 1];
        // The calibrated line maps rpm to a set-point: offset 50, factor 2 and target 700 give
        // 1500, or 15 Hz. A zero target bypasses it, since the offset alone could give a set-point
        // above zero.
        int setPoint = target == 0 ? 0 : clampSetPoint((offset + target) * factor);
        log("setSpeedRpm: %lg, saved speed in Hz: %lg, calibrated speed in Hz: %lg", target,
            _p.savedHz, setPoint / 100.0);
        if (target > 0 && _p.savedHz > 0.01 && _p.savedRpm > 0) {
            setPoint = clampSetPoint(_p.savedHz * 100.0 * target / _p.savedRpm);
            log("used saved speed in Hz");
        }
        _setPoint = setPoint;
        setSpeed(_setPoint);
        return;
    }
    if (target == 0) return;
    setPhase(kPhaseAdjusting);
    // Corrects in proportion: at 480 rpm with a target of 600, a set-point of 2000 becomes 2500.
    // The board's speed is preferred, with _rpm as the fallback when it gives none.
    double r = _api->getSpeed();
    if (r > 0)
        _rpm = r;
    else
        r = _rpm;
    // A speed that is not positive is no measurement: the set-point stays.
    if (r > 0) _setPoint = clampSetPoint(target / r * _setPoint);
    log("adjusting: dSpeed == %d, targetRpm == %lg, rpm == %lg", _setPoint, target, r);
    setSpeed(_setPoint);
}

// Times one turn from the middle of a mark to the middle of the next. A mark on samples 1000 to
// 1009 is closed at 1010 and gets middle 1005, so its width largely cancels out. _markStart and
// _previousMiddle persist between calls, so a mark or a turn may span blocks.
void Engine::processSamples() {
    while (_api->nextSample()) {
        if (_api->isMark()) {
            _lastMarkMs = _clock.nowMs();
            if (_markStart < 0) _markStart = _sampleCounter;
        } else if (_markStart >= 0) {
            const std::int64_t middle = (_markStart + _sampleCounter) / 2;
            _markStart = -1;
            if (_previousMiddle >= 0 && middle > _previousMiddle) {
                const double r = _api->getSpeed();
                // At 10000 samples per second the dividend is 600000, so 1000 samples between
                // middles mean 600 rpm.
                const double byMarks = _samplesPerMinute / double(middle - _previousMiddle);
                _rpm = r > 0 ? r : byMarks;
                log("new rpm calculated: %lg (state == %d, _stabCounter == %d) speed = %lg",
                    byMarks, _stage, _stabCounter, r);
                checkCalibrationSpeed();
                if (!_angleSpeedUsed) _measuredRpm = _rpm;
                if (_stage == kStageAccelerating) {
                    _referenceRpm = _rpm;
                    _stabCounter = _p.stabCount;
                    _stage = kStageStabilising;
                } else if (_stage == kStageStabilising) {
                    waitRpm();
                }
            }
            _previousMiddle = middle;
        }
        ++_sampleCounter;
    }
}

void Engine::checkCalibrationSpeed() {
    if (!_p.calibrate || _calCount != 0 || _calSpeedChecked || !(_rpm > 10)) return;
    const std::int64_t elapsed = _clock.nowMs() - _lastSetPointMs;
    if (_lastSetPointMs == 0 || elapsed <= 0) return;
    // The rpm this stage would reach at the end of the acceleration time.
    const double ratio = double(_p.accTimeMs / elapsed);
    const double final = ratio * _rpm;
    log("check calibrate speed: %d, rpm: %lg, target: %lg, final: %lg delay: %d/%d",
        _p.calibrationSpeed, _rpm, _p.targetRpm, final, int(elapsed), _p.accTimeMs);
    if (final > _p.targetRpm / 2) {
        const int reduced = int(_p.targetRpm * 0.5 / final * _p.calibrationSpeed);
        if (reduced != 0)
            log("new calibrate speed: %d", reduced);
        else
            log("new calibrate speed is zero!!!");
        // The stages keep the speed they started with: the offset and factor
        // are computed from stages at whole multiples of one speed.
        _calSpeedChecked = true;
    }
}

void Engine::waitRpm() {
    const double target = _p.targetRpm;
    // For a target of 600 the limit is 900 rpm. It applies only when speeding up, since a rotor
    // slowing down may start above it.
    if (_rpm > kOverspeedFactor * target && target > _startRpm && !_p.calibrate && !_p.extControl) {
        setCancel();
        sendSetPoint(0);
        _setPoint = 0;
        log("emergency stop!");
        fail(kOverspeed);
        return;
    }
    if (_p.waitInverter)
        log("waitRpm: %lg (waiting inverter signal)", _rpm);
    else
        log("waitRpm: %lg - %lg  <= %lg", _rpm, _referenceRpm, _p.tolerance);

    if (!_p.waitInverter) {
        // Going back to kStageAccelerating makes the next mark speed the new reference and reloads
        // the counter, so the steady speeds must be consecutive.
        if (std::abs(_rpm - _referenceRpm) > _p.tolerance) {
            _stage = kStageAccelerating;
            return;
        }
        // With stabCount 3, three speeds within tolerance count down and the fourth passes on.
        if (_stabCounter > 0) {
            --_stabCounter;
            return;
        }
    } else {
        const std::int64_t now = _clock.nowMs();
        if (!_api->isSpeedReached() || now - _reachedMs <= kReachedHoldMs) return;
        const double r = _api->getSpeed();
        if (_reachedMs == 0) {
            _reachedMs = now;
            _reachedRpm = r;
            return;
        }
        if (std::abs(_reachedRpm - r) > _p.tolerance) {
            log("rpm was reached with diff: %lg (%lg - %lg > %lg)", std::abs(_reachedRpm - r),
                _reachedRpm, r, _p.tolerance);
            _reachedMs = 0;
            return;
        }
        log("rpm was reached: %lg (%lg - %lg < %lg)", std::abs(_reachedRpm - r), _reachedRpm, r,
            _p.tolerance);
    }

    if (_p.calibrate) {
        if (_calCount < 2) _calSpeeds[_calCount] = _rpm;
        ++_calCount;
        // The second stage doubles the set-point and is skipped when that would overshoot: with a
        // target of 1000, a first stage at 600 rpm is enough, while 400 rpm leads to another.
        const bool enough = _calCount >= 2 || (2 * _rpm > target && target != 0);
        _stage = enough ? kStageFinal : kStageSet;
        return;
    }
    // maxAdjusts 0 accepts the settled speed wherever it lies. The saved pair lets a later run
    // start from this set-point and skip the automatic calibration.
    if (std::abs(_rpm - target) < _p.tolerance || _p.maxAdjusts == 0) {
        if (!_p.extControl) {
            _p.savedRpm = target;
            _p.savedHz = _setPoint / 100.0;
        }
        log("target rpm reached!");
        _stage = kStageFinal;
    } else {
        ++_adjustCount;
        _stage = kStageAdjust;
    }
}

void Engine::checkAngleRpm() {
    const std::int64_t now = _clock.nowMs();
    const bool recentMark = _lastMarkMs != 0 && now - _lastMarkMs <= kRecentMarkMs;
    // At higher speeds the rotor may turn too far between two readings, so the angle is not used.
    // A stop still reads it when marks have ceased or the speed is below 100 rpm.
    if (!_p.calibrate && _rpm >= _p.angleSpeedLimit &&
        (_p.targetRpm != 0 || (_rpm >= 100 && recentMark)))
        return;
    double angle = 0;
    if (!_api->getAngle(&angle)) return;
    const auto markOlderThan = [&](std::int64_t ms) {
        return _lastMarkMs == 0 || now - _lastMarkMs > ms;
    };
    if (_lastAngleMs != 0) {
        double d = std::abs(angle - _lastAngle);
        // Takes the shorter way round: from 350 to 10 degrees is 20, not 340.
        if (d > 180) d = 360 - d;
        log("checkAngleRpm diff = %lf, rpm = %lg", d, _rpm);
        const std::int64_t dt = now - _lastAngleMs;
        double speed = _rpm;
        if (d > 0 && d < kLargestAngleStep && dt > 0) {
            const double a = 60.0 * 1000.0 / double(dt) * d / 360.0;
            speed = a;
            const double measured = _measuredRpm;
            const bool beyond = _p.targetRpm > _startRpm ? a > measured : a < measured;
            if (beyond && a < _p.angleSpeedLimit &&
                (_rpm < _p.angleSpeedLimit || markOlderThan(kStaleMarkMs))) {
                log("use angle speed: %lg (%lg)", a, _rpm);
                _measuredRpm = double(int(a));
                // Keeps the mark and board speeds from overwriting _measuredRpm for the rest of
                // this pass.
                _angleSpeedUsed = true;
            }
        }
        // Only once the stop set-point has gone out: a rotor whose marks and
        // angle look still must still be told to stop.
        if (_p.targetRpm == 0 && !_p.calibrate && _stage != kStageSet &&
            (speed < kStopRpm || d == 0) && markOlderThan(kStopMarkAgeMs)) {
            log("final: rpm < 5");
            _stage = kStageFinal;
        }
    } else if (_p.targetRpm == 0 && !_p.calibrate && _stage != kStageSet && _rpm < kStopRpm &&
               markOlderThan(kStopMarkAgeMs)) {
        log("final: rpm < 5");
        _stage = kStageFinal;
    }
    _lastAngle = angle;
    _lastAngleMs = now;
}

bool Engine::checkExit() {
    const std::int64_t now = _clock.nowMs();
    const double target = _p.targetRpm;
    const bool moving = target != 0 || _p.calibrate;
    // The mark time-out runs from the last set-point or the last mark,
    // whichever is later, so a rotor that never gives a mark is caught too.
    const std::int64_t markRef = std::max(_lastMarkMs, _lastSetPointMs);
    if (_error == kNoError && moving && markRef != 0 && now - markRef > _p.markTimeoutMs) {
        fail(kMarkTimeout);
        if (!_p.extControl) {
            sendSetPoint(0);
            _setPoint = 0;
        }
    }
    if (_lastSetPointMs != 0 && now - _lastSetPointMs > _p.decTimeMs && target == 0 &&
        !_p.calibrate) {
        // Marks still coming at the end of the deceleration time: the stop
        // never reached the board.
        const bool turning =
            !_p.extControl && _lastMarkMs != 0 && now - _lastMarkMs <= kStopMarkAgeMs;
        if (!turning) {
            log("exit: stop timeout");
            return true;
        }
        if (_stopRepeats >= kStopRepeats) {
            log("exit: the rotor still turns after %d stop commands", _stopRepeats + 1);
            _notStopped = true;
            return true;
        }
        // setSpeed() renews _lastSetPointMs, so each repeat gets a full decTimeMs. With 10000 ms
        // the three repeats go out after about 10, 20 and 30 s, and the run gives up after about
        // 40 s.
        ++_stopRepeats;
        log("stop not taken: sent again (%d)", _stopRepeats);
        _setPoint = 0;
        setSpeed(0);
    }
    if (!_p.extControl && _api->checkRunFault()) {
        sendSetPoint(0);
        _setPoint = 0;
        fail(kDriveFault);
    }
    // With maxAdjusts 3 the third miss ends the run: its corrected set-point is already out but is
    // not measured again. A factor near zero turns this limit off.
    if (_p.maxAdjusts > 0 && _adjustCount >= _p.maxAdjusts &&
        std::abs(_p.calibration[_p.directionIndex + 1]) > 1e-5 && !_p.calibrate)
        fail(kTooManyAdjustments);
    // A speed that keeps leaving the stability window counts no adjustment
    // and would hold the run until the operator cancels.
    if (_error == kNoError && moving && !_p.extControl && _lastSetPointMs != 0 &&
        (_stage == kStageAccelerating || _stage == kStageStabilising) &&
        now - _lastSetPointMs > settleLimitMs()) {
        log("exit: speed not settled within %lld ms", static_cast<long long>(settleLimitMs()));
        fail(kTooManyAdjustments);
    }
    // The cancel flag makes computeCalibration() reject the stages gathered so far and keeps run()
    // from starting another run-up. A stop carries on despite the error.
    if (_error != kNoError && moving) {
        log("exit: with error %d", _error);
        setCancel();
        return true;
    }

    const bool stopping = target == 0 && !_p.extControl;
    for (;;) {
        if (_api->waitBlock()) return false;
        if (!_api->isBlockIncomplete()) break;
        if (cancelled() && !stopping) return true;
    }
    // The stream is gone: the speed can no longer be watched. The board's
    // status tells why (9999 when it no longer answers).
    log("exit: readWait error");
    if (!_p.extControl) {
        sendSetPoint(0);
        _setPoint = 0;
    }
    _api->checkRunFault();
    fail(kDriveFault);
    if (moving) setCancel();
    return true;
}

bool Engine::computeCalibration() {
    if (cancelled() || _calCount == 0) return false;
    const int n = std::min(_calCount, 2);
    const double s0 = _calSpeeds[0];
    const double step = n > 1 ? (_calSpeeds[n - 1] - s0) / (n - 1) : s0;
    log("Calculate calibration: speed = %lg Hz, diff = %lg, speed0 = %lg",
        _p.calibrationSpeed / 100.0, step, s0);
    // A speed that does not grow with the set-point gives no usable relation.
    if (!(step > 0)) return false;
    // Fits set-point = (offset + rpm) * factor through the stages. With calibrationSpeed 1000 and
    // stages at 450 and 950 rpm, step is 500, offset 50 and factor 2, which gives back 1000 and
    // 2000. A single stage has step equal to s0, so offset is 0 and the line passes through zero.
    const double offset = step - s0;
    const double factor = _p.calibrationSpeed / step;
    if (!std::isfinite(offset) || !std::isfinite(factor) || !(factor > 0)) return false;
    // With oneDirection both pairs get the same values, so either directionIndex works afterwards;
    // otherwise the other direction keeps its own pair.
    if (_p.oneDirection) {
        _p.calibration[0] = _p.calibration[2] = offset;
        _p.calibration[1] = _p.calibration[3] = factor;
    } else {
        _p.calibration[_p.directionIndex] = offset;
        _p.calibration[_p.directionIndex + 1] = factor;
    }
    return true;
}
