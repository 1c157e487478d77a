#pragma once
// Engine: brings the rotor to a target speed (min^-1) through the frequency
// inverter behind the board, or to a stop, and measures the speed on the way.
// The inverter takes only a frequency set-point, so the Engine learns how
// set-point and speed relate (a speed calibration: a few constant set-points
// and the speed reached at each) or starts from the set-point with which this
// workpiece last reached its speed, then corrects the set-point by the ratio
// of target to measured speed until the speed is stable within a tolerance.
//
// Runs on the machine's worker thread only; the machine object fills the
// parameters before every run. The cancel flag is shared with the window
// thread; the phase is published for the screens.
#include <atomic>
#include <cstdint>
#include <memory>

#include "machine/Api.h"
#include "platform/Clock.h"

class LoggerBase;

class Engine {
public:
    // Error codes, which the machine object turns into process results.
    enum Error : int {
        kNoError = 0,
        kMarkTimeout = 1,  // no revolution mark within the mark time-out
        kDriveFault = 2,   // drive fault, or the stream failed
        // The speed cannot be reached: more adjustments than allowed, a
        // calibration whose stage speeds give no usable relation, or a speed
        // that does not settle within settleLimitMs of its set-point.
        kTooManyAdjustments = 4,
        // Emergency stop: the rotor ran above 1.5 times the target.
        kOverspeed = 5,
    };
    // The phases the Engine publishes.
    enum Phase : int {
        kPhaseAccelerating = 2,
        kPhaseBraking = 3,
        kPhaseAdjusting = 4,
        kPhaseCalibrating = 6,
        kPhaseExternalRun = 10,
        kPhaseExternalStop = 11,
    };
    // Stages within one regulation loop.
    enum Stage : int {
        kStageSet = 1,
        kStageAccelerating = 2,
        kStageStabilising = 3,
        kStageAdjust = 4,
        kStageFinal = 6
    };

    // Highest set-point magnitude the drive takes, 0.01 Hz.
    static constexpr int kMaxSetPoint = 32767;

    struct Params {
        double targetRpm = 0;  // 0: stop
        double tolerance = 1;  // rpm: stability and reached window
        int stabCount = 5;     // marks the rpm must stay in the window
        int maxAdjusts = 0;    // 0: the first stable rpm counts as reached
        int markTimeoutMs = 0;
        int accTimeMs = 0;
        int decTimeMs = 0;          // also bounds a stop
        int accType = 0;            // 0-2
        int angleSpeedLimit = 0;    // rpm, at most 100
        bool waitInverter = false;  // stability from the board's speed-reached signal
        bool extControl = false;    // the drive is run by someone else: only watch
        bool calibrate = false;
        bool oneDirection = false;
        int calibrationSpeed = 0;  // 0.01 Hz
        // Offset and factor for direction 0, then for direction 1:
        // set-point (0.01 Hz) = (offset + rpm) * factor.
        double calibration[4] = {0, 0, 0, 0};
        int directionIndex = 0;  // 0 or 2: the half of the table
        int directionSign = 1;   // +1 or -1, multiplied into every set-point
        double savedHz = 0;      // the set-point this workpiece last reached its target with
        double savedRpm = 0;     // the target it belongs to
    };

    explicit Engine(platform::Clock& clock = platform::steadyClock());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The hardware, the cancel flag and the published phase of the machine
    // object; none of them owned.
    void attach(Api* api, std::atomic<std::uint8_t>* cancel, std::atomic<int>* phase);

    Params& params() { return _p; }

    // Runs the drive to the target (calibrating first when no saved speed
    // and no calibration is there); true when no error occurred.
    bool run(bool init);
    // Sends a set-point (0.01 Hz) with the direction sign.
    void setSpeed(int setPoint);
    // Offset and factor from the calibration stages; false when cancelled or
    // the stages give no usable relation.
    bool computeCalibration();

    int error() const { return _error; }
    int stage() const { return _stage; }
    double rpm() const { return _rpm; }
    double measuredRpm() const { return _measuredRpm.load(); }
    int setPoint() const { return _setPoint; }
    int adjustments() const { return _adjustCount; }
    bool calibrationDone() const { return _calibrationDone; }
    // The last stop ended with the rotor still turning: marks kept coming
    // after every stop set-point and its repetitions.
    bool notStopped() const { return _notStopped; }
    void clearCalibrationDone() { _calibrationDone = false; }
    int calibrationStages() const { return _calCount; }
    // How long after a set-point the speed may take to settle: three times
    // the acceleration time for the ramp, then four times the stabilisation
    // marks at the expected speed, and a margin.
    std::int64_t settleLimitMs() const;
    double calibrationStageRpm(int k) const { return k >= 0 && k < 2 ? _calSpeeds[k] : 0; }
    // What the machine object clears before a process.
    void clearSpeeds();

private:
    void accelerate();
    void setSpeedRpm();
    void processSamples();
    void waitRpm();
    void checkAngleRpm();
    bool checkExit();
    void checkCalibrationSpeed();
    void fail(int error);
    bool cancelled() const;
    void setCancel();
    void setPhase(int phase);
    void sendSetPoint(int setPoint);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    platform::Clock& _clock;
    Api* _api = nullptr;
    std::atomic<std::uint8_t>* _cancel = nullptr;
    std::atomic<int>* _phase = nullptr;
    std::atomic<std::uint8_t> _ownCancel{0};
    std::atomic<int> _ownPhase{0};
    std::unique_ptr<LoggerBase> _log;

    Params _p;
    int _stage = kStageSet;
    double _rpm = 0;
    std::atomic<double> _measuredRpm{0};
    double _referenceRpm = 0;
    double _startRpm = 0;
    double _startRpmSource = 0;
    int _setPoint = 0;
    int _adjustCount = 0;
    int _stabCounter = 0;
    int _error = kNoError;
    double _calSpeeds[2] = {0, 0};
    int _calCount = 0;
    bool _calibrationDone = false;
    bool _calSpeedChecked = false;

    double _samplesPerMinute = 0;
    std::int64_t _sampleCounter = 0;
    std::int64_t _markStart = -1;  // first sample of the current mark, -1: none
    std::int64_t _previousMiddle = -1;
    std::int64_t _lastMarkMs = 0;  // 0: none
    std::int64_t _lastSetPointMs = 0;
    std::int64_t _lastAngleMs = 0;
    double _lastAngle = 0;
    bool _angleSpeedUsed = false;
    int _stopRepeats = 0;
    bool _notStopped = false;
    std::int64_t _reachedMs = 0;
    double _reachedRpm = 0;
};
