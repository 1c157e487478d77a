// The machine processes: preparation from the per-drive settings, the ready
// check, the speed calibration (6), the measuring runs (7, 9, 12, 13), turning
// to an angle and the milling sweep (8), and the canned result sets.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "machine/MApi.h"
#include "machine/Machine.h"
#include "machine/MachineErrors.h"
#include "platform/Files.h"
#include "settings/Config.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "workpiece/WorkpieceBase.h"

namespace {

Config::Item& item(int id) {
    return mainConfig().item(id);
}

// The factory values of the settings, for a setting whose value is out of
// range. Built once; every profile has the same machine values.
const Config& factorySettings() {
    // The configuration is held by a pointer that is not deleted, so the returned reference stays
    // valid until the program ends, even while other static objects are being destroyed. The
    // language makes the first call initialise it exactly once, even if two threads arrive
    // together.
    static const Config* factory = [] {
        auto* config = new Config;
        buildSchema(*config, kStandardResetCode);
        return config;
    }();
    return *factory;
}

// Speeds a setting or a workpiece may ask for, min^-1; far above any drive.
constexpr double kMaxRpmSetting = 100000;
// Longest acceleration or deceleration time, ms (register 5 counts 100 ms).
constexpr double kMaxRampMs = 3600.0 * 1000;
// Longest speed averaging period, s.
constexpr double kMaxAveragePeriodS = 3600;
// Largest stabilisation factor (marks per min^-1 of the target).
constexpr double kMaxStabFactor = 10;
// A value for a log line: whole, and never a conversion out of range.
int wholeNumber(double v) {
    // Clamping happens on the double, before the cast, because converting a double outside the int
    // range is undefined. NaN and the infinities give 0, so 1e12 logs as 2147483647 and NaN as 0.
    return std::isfinite(v) ? int(std::clamp(v, double(INT_MIN), double(INT_MAX))) : 0;
}
// Most sessions of one measurement and revolutions before it.
constexpr int kMaxSessions = 1000;
constexpr int kMaxPreRevs = 10000;
// Turn accuracy, degrees: a window of 0 is never met.
constexpr double kMinTurnAngle = 0.01;
// The turn loop folds an angle difference to the shorter way round, which is at most 180 degrees,
// so a larger tolerance would mean nothing more.
constexpr double kMaxTurnAngle = 180;
// Highest set-point, Hz: the board takes 0.01 Hz in 16 bits.
constexpr double kMaxSetPointHz = Engine::kMaxSetPoint / 100.0;

// Position in the walked canned sets, process-wide and never reset.
std::atomic<int> gCannedNext{Machine::kCannedFirstWalked};

// Canned result sets, one (amplitude, phase in degrees) pair per plane: the
// keyed sets 1-14 stand for first runs of a new rotor; the sets from 15 on,
// which key 0 walks one by one, for the runs of a balancing series whose
// residual unbalance goes down.
const double kCanned[Machine::kCannedSets][4][2] = {
    {{1174.3485, 54.3057}, {2057.5231, 26.0771}, {1746.8814, 131.648}, {456.5971, 182.6769}},  // 0
    {{2463.7789, 212.19948},
     {2214.2208, 157.65174},
     {1805.3127, 41.20931},
     {1650.8842, 296.47712}},                                                                   // 1
    {{401.2383, 156.1124}, {488.6096, 32.6567}, {1446.2018, 297.6668}, {634.2653, 80.366}},     // 2
    {{1994.0697, 341.1752}, {1858.178, 142.805}, {2935.8888, 16.7698}, {2617.8648, 104.2593}},  // 3
    {{689.4887, 42.4052}, {1132.9009, 293.8055}, {787.9612, 209.3761}, {2025.0664, 134.0631}},  // 4
    {{1778.9101, 22.604}, {460.9232, 74.1451}, {2137.0799, 153.9332}, {1148.1974, 210.8023}},   // 5
    {{1523.5978, 107.9161},
     {2444.8246, 251.638},
     {959.0606, 206.7925},
     {1718.0306, 315.0495}},  // 6
    {{2269.5023, 103.6576},
     {2946.4721, 42.5037},
     {1428.9316, 272.5707},
     {710.3582, 176.0267}},  // 7
    {{405.8596, 240.5577},
     {2364.3413, 206.2893},
     {2663.7901, 112.9491},
     {2177.2975, 213.9732}},  // 8
    {{1865.7171, 164.2339},
     {2567.913, 340.0852},
     {1580.0655, 239.0948},
     {463.8075, 252.5371}},  // 9
    {{2047.2479, 357.5145},
     {2519.1969, 102.4544},
     {1341.6369, 240.715},
     {360.9199, 166.2103}},                                                                   // 10
    {{753.7306, 42.1545}, {459.1769, 276.5639}, {649.2186, 89.1413}, {1355.5642, 313.7119}},  // 11
    {{517.5695, 161.7075},
     {1783.4878, 318.0182},
     {2512.0556, 311.0344},
     {1051.7369, 149.5067}},                                                                   // 12
    {{1268.6821, 318.3094}, {2885.8743, 54.3315}, {775.7879, 83.5045}, {930.0074, 174.5866}},  // 13
    {{1890.6335, 94.5888},
     {311.0527, 150.8207},
     {1296.9846, 203.8828},
     {2873.3644, 248.5777}},                                                   // 14
    {{43.1, 262.63}, {42.63, 313.75}, {38.27, 118.42}, {35.91, 207.36}},       // 15
    {{39.677, 222.33}, {41.681, 19.44}, {44.465, 280.79}, {44.153, 287.23}},   // 16
    {{35.239, 143.63}, {31.912, 228.34}, {31.436, 24.25}, {33.124, 58.43}},    // 17
    {{32.011, 18.93}, {28.393, 54.46}, {29.471, 130.9}, {28.662, 314.76}},     // 18
    {{32.293, 53.48}, {28.732, 125.06}, {29.833, 44.22}, {34.605, 357.52}},    // 19
    {{28.52, 174.18}, {25.06, 36.79}, {27.397, 95.31}, {31.824, 58.12}},       // 20
    {{22.659, 342.35}, {26.915, 52.78}, {27.04, 9.74}, {26.914, 352.26}},      // 21
    {{27.529, 250.63}, {22.833, 132.01}, {22.099, 277.9}, {24.95, 280.46}},    // 22
    {{21.643, 80.3}, {25.123, 354.57}, {25.42, 290.19}, {25.172, 266.35}},     // 23
    {{19.367, 186.35}, {20.229, 10.43}, {18.036, 100.59}, {19.584, 249.31}},   // 24
    {{22.487, 161.0}, {22.366, 355.69}, {22.477, 131.27}, {17.918, 81.66}},    // 25
    {{16.487, 73.57}, {18.948, 324.11}, {20.194, 172.61}, {19.115, 287.87}},   // 26
    {{14.708, 237.81}, {19.118, 281.63}, {18.265, 172.09}, {15.209, 284.09}},  // 27
    {{14.895, 288.3}, {18.069, 142.5}, {15.237, 340.85}, {16.843, 61.2}},      // 28
    {{12.899, 54.41}, {16.49, 290.34}, {12.987, 297.54}, {16.838, 236.62}},    // 29
    {{12.961, 197.52}, {12.018, 5.13}, {15.627, 233.88}, {13.718, 336.1}},     // 30
    {{12.403, 313.83}, {13.973, 75.98}, {11.675, 105.47}, {11.63, 211.12}},    // 31
    {{10.91, 150.84}, {10.431, 327.61}, {11.262, 164.94}, {12.118, 325.55}},   // 32
    {{10.739, 330.38}, {11.021, 191.46}, {11.097, 6.73}, {10.807, 65.92}},     // 33
    {{8.675, 287.7}, {9.222, 170.46}, {11.018, 200.33}, {9.721, 186.61}},      // 34
    {{9.784, 282.34}, {8.42, 201.71}, {8.852, 99.69}, {10.442, 182.78}},       // 35
    {{9.174, 273.6}, {10.171, 159.57}, {9.318, 182.0}, {9.033, 249.38}},       // 36
    {{8.304, 191.98}, {8.373, 338.94}, {8.961, 315.55}, {9.608, 93.45}},       // 37
    {{8.058, 339.58}, {8.758, 49.37}, {6.964, 159.16}, {6.841, 86.63}},        // 38
    {{6.427, 241.01}, {8.095, 322.93}, {6.618, 257.8}, {7.804, 51.47}},        // 39
    {{7.831, 348.32}, {6.368, 342.9}, {6.762, 175.41}, {8.067, 299.68}},       // 40
    {{5.876, 155.35}, {6.612, 122.08}, {5.948, 114.67}, {7.041, 7.01}},        // 41
    {{6.311, 158.56}, {5.261, 119.34}, {6.448, 184.41}, {5.352, 354.63}},      // 42
    {{6.395, 349.81}, {5.13, 95.6}, {5.009, 280.44}, {5.436, 46.64}},          // 43
    {{5.408, 328.11}, {6.103, 93.1}, {4.931, 330.9}, {5.668, 252.15}},         // 44
    {{4.572, 20.71}, {5.565, 153.11}, {4.544, 337.81}, {5.476, 288.59}},       // 45
    {{4.33, 308.24}, {4.303, 310.6}, {4.912, 122.09}, {5.069, 333.6}},         // 46
    {{4.391, 46.52}, {4.779, 85.84}, {4.154, 58.12}, {4.066, 72.64}},          // 47
    {{4.244, 109.8}, {4.881, 104.39}, {4.512, 64.04}, {4.293, 6.54}},          // 48
    {{3.964, 5.52}, {4.619, 198.38}, {3.881, 170.91}, {4.893, 38.26}},         // 49
    {{4.525, 155.58}, {4.104, 300.46}, {3.972, 182.41}, {4.354, 353.68}},      // 50
    {{3.738, 299.62}, {4.191, 228.95}, {3.815, 125.12}, {3.38, 46.73}},        // 51
    {{3.26, 266.72}, {3.48, 58.77}, {3.276, 302.86}, {4.212, 241.4}},          // 52
    {{3.372, 87.2}, {3.385, 165.4}, {3.23, 160.5}, {3.351, 346.24}},           // 53
    {{4.004, 196.95}, {3.203, 347.64}, {3.274, 128.37}, {2.935, 137.39}},      // 54
    {{3.33, 181.0}, {3.04, 181.7}, {2.832, 95.1}, {2.922, 143.82}},            // 55
    {{2.772, 8.1}, {3.04, 83.81}, {3.328, 190.51}, {3.497, 236.72}},           // 56
    {{3.347, 316.47}, {3.024, 117.41}, {3.613, 53.81}, {3.355, 231.56}},       // 57
    {{2.598, 300.7}, {3.411, 225.84}, {3.259, 292.4}, {2.689, 188.55}},        // 58
    {{2.948, 300.58}, {3.227, 297.51}, {3.022, 321.42}, {3.114, 249.6}},       // 59
};

// Active supports: the planes switched on in the setting `planes`.
int supportCount() {
    Config::Item& planes = item(setting::planes);
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (planes.getBool(i)) ++n;
    return n;
}

}  // namespace

// Either output pointer may be null. A set or plane outside the table gives amplitude 0 and phase
// 0 instead of reading past the array, so callers may pass an unchecked set number.
void Machine::cannedResult(int set, int plane, double* amplitude, double* phaseDeg) {
    const bool ok = set >= 0 && set < kCannedSets && plane >= 0 && plane < 4;
    if (amplitude) *amplitude = ok ? kCanned[set][plane][0] : 0;
    if (phaseDeg) *phaseDeg = ok ? kCanned[set][plane][1] : 0;
}

int Machine::dInt(int id) const {
    // Per-drive settings hold one value per drive type at the same index, 0 for axial and 1 for
    // belt. The drive type is atomic and is read again at each call, so code that needs one
    // consistent index takes its own copy first.
    return item(id).getInt(_driveType.load());
}

double Machine::dFloat(int id) const {
    return item(id).getFloat(_driveType.load());
}

bool Machine::dBool(int id) const {
    return item(id).getBool(_driveType.load());
}

// Playback of "mapi.dmp" holds the speed by itself: only the demo machine
// plays it back, so with a real board the file changes nothing.
bool Machine::playback() const {
    // The demo flag is tested first, so with a real board the file system is not consulted at all.
    return _demo.load() && platform::fileExists(MApi::kPlaybackFile);
}

// The item is read according to its real type: an integer setting is widened to double, anything
// else is read as a float, so one range test serves both. The bounds are inclusive. The factory
// value is returned without a range test of its own, so a caller must choose bounds that admit it.
double Machine::checkedSetting(int id, int index, double lo, double hi) {
    const auto read = [index](const Config::Item& it) {
        return dynamic_cast<const ItemInt*>(&it) ? double(it.getInt(index)) : it.getFloat(index);
    };
    const Config::Item& it = item(id);
    const double value = read(it);
    if (std::isfinite(value) && value >= lo && value <= hi) return value;
    const double fallback = read(factorySettings().item(id));
    log("setting %s[%d] = %lg out of [%lg, %lg]: factory value %lg used", it.key().c_str(), index,
        value, lo, hi, fallback);
    return fallback;
}

void Machine::inverterForSlot(int slot) {
    // The setting holds a row of the inverter table, not the type code that the board expects. A
    // row outside the table becomes type code 0 rather than an invalid read.
    const int index = item(setting::invTypes).getInt(slot);
    const int code = index >= 0 && index < kInverterCount ? kInverterTable[index].typeCode : 0;
    _api->setInverter(slot, code);
}

// Run of a process ---------------------------------------------------------------

int Machine::runProcess(int code) {
    if (_log) _log->open(true);
    const std::wstring name = _api ? getApiName() : L"null";
    log("start process: %d (%ls)", code, name.c_str());
    log("init rpm = %lg", playback() ? _engineTarget.load() : _engine.measuredRpm());
    // A refused preparation runs no process code and counts as a fault. Some refusals have already
    // set an own error; for the others leaveFaultCode looks for a code before the result is
    // returned.
    if (!prepareProcess(code)) {
        setResult(kResultFault);
    } else if (code == kProcessCalibrate) {
        calibrateSpeed();
    } else if (code == kProcessTurn) {
        turn();
    } else {
        measuringRun(code);
    }
    if (status().result == kResultFault) leaveFaultCode();
    log("finish process: %d", code);
    if (_log) _log->open(false);
    return status().result;
}

// Codes are tried in a fixed order. A reason the machine already holds (speed limit, refused turn,
// own error) wins, then a code the board already has, then one found by a fresh status check. The
// lost link is what remains when all of these are empty. Without an interface, or with the demo
// machine, there is no link to blame and nothing is set.
void Machine::leaveFaultCode() {
    if (_speedLimit.load() || _turnRefused.load() || _ownError.load() != 0 || !_api || _demo.load())
        return;
    if (_api->getErrorText(nullptr) != 0) return;
    // A fault without a code of the board: its status tells why; a board
    // that answers with no fault failed in its stream, which is the link.
    _api->checkRunFault();
    if (_api->getErrorText(nullptr) != 0) return;
    log("fault without a code: the USB link");
    _ownError = machine_error::kUsbLinkLost;
}

bool Machine::prepareProcess(int code) {
    log("initProcess start");
    // This test comes before anything is sent to the drive or changed in the engine parameters, so
    // a refusal here leaves both as they were.
    if (!_api || unpack(_status.load()).phase == kPhaseConnecting) return false;
    WorkpieceBase* piece = _piece.load();
    Engine::Params& p = _engine.params();
    const int d = _driveType.load();
    const bool milling = _frezerActive.load() != 0;

    // 1-3: drive, inverter, brake.
    _extControl = dBool(setting::extControl);
    _playback = playback();
    // A turn uses the slot of the turning drive, other processes that of the main drive. An active
    // milling unit overrides both with the third entry of the gear setting, whatever the drive
    // type.
    int slot = code == kProcessTurn ? dInt(setting::autoTurnerIdx) : dInt(setting::gearTypeIdx);
    if (milling) slot = item(setting::gearTypeIdx).getInt(2);
    inverterForSlot(slot);
    // The brake stays as it is for milling and for a workpiece with SB sensors; measureAtSpeed
    // handles the latter case itself. With the clamp setting on, the preparation pauses 1.5 s
    // after the release, before a target or any parameter is worked out.
    if (!milling && !(piece && piece->hasSbSensors())) {
        _api->setBrake(false);
        if (item(setting::clampOn).getBool()) {
            setBrake(false);
            _clock.sleepMs(1500);
        }
    }

    // 4: the target.
    int target = _targetRpm.load();
    if (code == kProcessMeasure && piece) {
        // The start refused a speed that is no speed; the workpiece may have
        // been replaced since.
        const double speed = piece->getSpeed();
        // The lower bound is 1 because the target is cut to a whole number: 1499.7 becomes 1499,
        // but 0.5 would become 0, which the measuring loop takes as no target at all.
        if (!std::isfinite(speed) || speed < 1 || speed > kMaxRpmSetting) {
            log("workpiece speed %lg refused", speed);
            _ownError = machine_error::kSpeedInvalid;
            return false;
        }
        target = int(speed);
    } else if (code == kProcessSpeedSteps) {
        target = int(checkedSetting(setting::revolution, 0, 0, kMaxRpmSetting));
        if (piece) piece->addSnapshot(0, false);
    } else if (code == kProcessTurn) {
        target = int(checkedSetting(setting::turnSpeed, 0, 0, kMaxRpmSetting));
    }

    // 5: channels of the measuring processes.
    if (code == kProcessMeasure || code == kProcessTest || code == kProcessTare ||
        code == kProcessSpeedSteps) {
        const bool reverse = piece && piece->isReverseRotation();
        // The index is the offset of the direction's pair in the calibration array: elements 0 and
        // 1 belong to forward rotation, 2 and 3 to reverse. Sign and index must be changed
        // together, or the drive would turn one way with the factors of the other.
        p.directionSign = reverse ? -1 : 1;
        p.directionIndex = reverse ? 2 : 0;
        if (piece)
            _measurer.setupChannels(*piece, supportCount());
        else
            _measurer.setChannels({});
        initBooster(0);
        // The board keeps the gains it was last told (those a previous run
        // ranged to): the measurer scales with these, so they go out now.
        sendBooster();
        const bool continuous = code == kProcessTest || code == kProcessTare;
        // The continuous processes get 100000 sessions, a hundred times the most a workpiece may
        // ask for, so that they go on until something else ends them. A measurement without a
        // workpiece takes one session.
        const int sessions = continuous ? 100000 : piece ? sessionCount(*piece) : 1;
        _measurer.setSessions(sessions, item(setting::resonantFilter).getBool() ? 2 : 0,
                              int(checkedSetting(setting::measurePreRevs, 0, 0, kMaxPreRevs)));
    }

    // 6: parameters.
    _belt = piece && piece->isBeltDrive();
    // A belt drive has no calibration in the settings. A turn keeps the values already in the
    // engine's parameters and copies the pair of the workpiece's direction over the other, because
    // it may go either way: for a reverse workpiece elements 2 and 3 go to 0 and 1. Other
    // processes start from zeros. Without a belt all four values are reloaded from the settings.
    if (_belt) {
        if (code == kProcessTurn) {
            const bool reverse = piece->isReverseRotation();
            const int from = reverse ? 2 : 0, to = reverse ? 0 : 2;
            p.calibration[to] = p.calibration[from];
            p.calibration[to + 1] = p.calibration[from + 1];
        } else {
            std::fill(std::begin(p.calibration), std::end(p.calibration), 0.0);
        }
        _beltDiameter = piece->getBeltDiameter(0, false);
    } else {
        for (int i = 0; i < 4; ++i)
            p.calibration[i] = item(setting::calibrate).getFloat(i);
        _beltDiameter = 0;
    }
    _liveRpm = 0;
    miscParams(_belt);
    _measurer.setExternalControl(_extControl);
    _measurer.setRawRecording(item(setting::serviceMode).getBool());
    // This factor turns a speed into the second argument of setSpeedWindow. A stabilisation
    // setting of 0.02 gives 1.04, so a target of 1500 passes 1560. The setting is limited to 0 to
    // 1, which keeps the factor between 1 and 3.
    _windowFactor = 2 * checkedSetting(setting::accStabK, d, 0, 1) + 1;
    double bearing[4] = {0, 0, 0, 0};
    if (piece) {
        // The frequencies of the correction planes are packed to the front of the array and the
        // rest stays 0. With planes 1 and 3 active, entry 0 holds the frequency of plane 1 and
        // entry 1 that of plane 3. Planes count from 1 here, the workpiece's frequencies from 0.
        int n = 0;
        for (int plane = 1; plane <= 4; ++plane)
            if (piece->isCorrectionPlane(plane))
                bearing[n++] = piece->getBearingFrequency(plane - 1);
    }
    _measurer.setSpectrum(item(setting::dftMaxFreq).getFloat(), bearing,
                          item(setting::dftFreqDelta).getFloat());
    p.waitInverter = dBool(setting::invStabSignal);

    // 7: acceleration times.
    const double a = piece ? piece->estimateAccelTime(item(setting::drvPowers).getFloat(d)) : 0;
    // The larger of the time scaled by the estimate and the configured minimum is taken: 2500 ms
    // against a minimum of 4 s gives 4000 ms. Without a workpiece the estimate is 0, which leaves
    // the minimum. A result that is out of range or below one millisecond falls back to the
    // calibration acceleration time, converted from seconds.
    const auto timeOf = [&](int factorId, int minimumId) {
        const double scaled = dFloat(factorId) * a;
        const double minimum = dFloat(minimumId) * 1000;
        double ms = scaled > minimum ? scaled : minimum;
        if (!std::isfinite(ms) || ms < 0 || ms > kMaxRampMs) {
            log("acceleration time %lg ms out of range", ms);
            ms = 0;
        }
        if (int(ms) != 0) return int(ms);
        return int(checkedSetting(setting::calibrateAccTime, 0, 0, kMaxRampMs / 1000) * 1000);
    };
    p.accTimeMs = timeOf(setting::timeStart, setting::minAccTime);
    p.decTimeMs = timeOf(setting::timeStop, setting::minDecTime);
    // The remainder keeps the type within 0 to 2. The setting must not be negative, since the
    // remainder of a negative number would be negative too.
    p.accType = int(checkedSetting(setting::drvIntTypes, d, 0, INT_MAX)) % 3;

    // 8: regulation.
    p.maxAdjusts = dInt(setting::maxAdjusts);
    // The setting is in seconds, so 2.5 becomes 2500 ms. Engine and measurer get the same limit,
    // so a missing mark is judged alike while the drive is regulated and while it is measured.
    p.markTimeoutMs = int(checkedSetting(setting::zTimeout, d, 0, 3600) * 1000);
    _measurer.setMarkTimeout(p.markTimeoutMs);
    p.angleSpeedLimit = std::min(dInt(setting::angleSpeedRpm), 100);
    p.extControl = _extControl;

    // 9: calibration speed.
    double calSpeed = int(checkedSetting(setting::calibrateSpeed, 0, 0, kMaxSetPointHz) * 100);
    // The speed is in hundredths of a hertz, the unit of the board's set-point. A setting of 0, or
    // one below 0.01 Hz that was cut to 0, means the board's own calibration speed.
    if (calSpeed == 0) calSpeed = _api->getCalibrationSpeed();
    const double pulley = piece ? piece->getBeltDiameter(1, true) : 0;
    const double gearRatio = item(setting::gearRatio).getFloat();
    // The ratio between motor and rotor comes from the two belt diameters when both are known,
    // otherwise from the gear ratio. With 5000 (50 Hz), a belt diameter of 200 and a pulley of 100
    // the result is 10000. A gear ratio of 0 or less leaves the speed as it is.
    if (_belt && _beltDiameter != 0 && pulley != 0)
        calSpeed = calSpeed * _beltDiameter / pulley;
    else if (gearRatio > 0)
        calSpeed *= gearRatio;
    // The range is tested after the scaling, because a setting that is in range by itself can
    // still be carried past the highest set-point by the ratio. The replacement is the board's
    // speed without any ratio.
    if (!std::isfinite(calSpeed) || calSpeed < 0 || calSpeed > Engine::kMaxSetPoint) {
        // A ratio from a damaged file must not send the drive to its limit.
        log("calibration speed %lg out of range: %d used", calSpeed, _api->getCalibrationSpeed());
        calSpeed = _api->getCalibrationSpeed();
    }
    p.calibrationSpeed = int(calSpeed);

    // 10: the saved speed of the workpiece.
    _savedHz = 0;
    _savedRpm = 0;
    if (code == kProcessMeasure && piece && _recalibrate.load()) {
        log("saved speed not used after an emergency stop: calibrating");
    } else if (code == kProcessMeasure && piece) {
        double hz = piece->getSpeedHz();
        const double nominal = dFloat(setting::nominalSpeed);
        // Without a saved set-point and without a configured calibration speed, a first set-point
        // is estimated in proportion to the nominal speed at 50 Hz: a workpiece at 1500 with a
        // nominal speed of 3000 gives 25 Hz. The test for a positive nominal speed also prevents a
        // division by zero.
        if (hz < 1e-4 && item(setting::calibrateSpeed).getFloat() < 1e-4 && nominal > 0)
            hz = piece->getSpeed() * 50 / nominal;
        if (std::isfinite(hz) && hz >= 0 && hz <= kMaxSetPointHz) {
            _savedHz = hz;
            _savedRpm = piece->getSpeed();
        } else {
            log("saved speed %lg Hz out of range: calibrating", hz);
        }
    }
    p.savedHz = _savedHz;
    p.savedRpm = _savedRpm;

    // 11-12.
    _measuring = 0;
    _gainLevel = 0;
    _requestedGainLevel = 0;
    // The target is handed over through the same atomic that later speed changes use; measuringRun
    // takes it from there and leaves 0 behind.
    _targetRpm = target;
    _cancel.exchange(0);
    _hexKeys = false;
    _api->setAccuracy(item(setting::encoderAccs).getInt(1), item(setting::encoderAccs).getInt(0),
                      item(setting::accDisCount).getInt());
    log("initProcess end");
    return true;
}

// The workpiece gives a count but not the position it came from, so the position is found by
// looking for the same bad value in the setting. If the count is 0 and entry 1 of the setting is
// 0, checkedSetting rejects that entry, logs it and returns its factory value. With no matching
// entry one session is used.
int Machine::sessionCount(WorkpieceBase& piece) {
    const int sessions = piece.getSessionCount();
    if (sessions >= 1 && sessions <= kMaxSessions) return sessions;
    // The value of the workpiece's accuracy is out of range: the factory
    // value of the same position.
    for (int i = 0; i < 3; ++i)
        if (item(setting::sessions).getInt(i) == sessions)
            return int(checkedSetting(setting::sessions, i, 1, kMaxSessions));
    return 1;
}

void Machine::miscParams(bool flag) {
    // During a milling sweep the board keeps the parameters it already has.
    if (_millingSweep.load() || !_api) return;
    _api->setMiscParams(
        flag || item(setting::useExternalMarker).getBool(),
        int(checkedSetting(setting::speedBuffer, 0, 0, KApi::kMaxSpeedBuffer)),
        int(checkedSetting(setting::certSpeedPeriod, 0, 0, kMaxAveragePeriodS) * 1000));
}

// True means that the process must not start. Under external control the board is not asked and
// the drive counts as ready. A continuous process records a fault in the shared ready flag but is
// not stopped by it.
bool Machine::readyCheck(bool continuous) {
    if (_extControl) {
        lastReady() = true;
        return false;
    }
    // Ten message bits are joined into one mask: the low five come from errMsgS, the next five
    // from errMsgN, and whatever lies higher is cut off. With errMsgN 3 and errMsgS 5 the mask is
    // 96 + 5 = 101.
    const int mask =
        ((item(setting::errMsgN).getInt() << 5) & 0x3ff) | (item(setting::errMsgS).getInt() & 31);
    const bool fault = _api->checkReadyFault(mask);
    lastReady() = !fault;
    return continuous ? false : fault;
}

// This sets the measurer alone; sendBooster must follow for the board to use the same gains. Level
// 0 takes gain and auto-ranging per sensor from the settings. A level from 1 to 4 fixes one gain
// for all four, so level 3 gives index 2 everywhere, with no auto-ranging and no stop on a hit.
void Machine::initBooster(int level) {
    int gains[4];
    bool autoRange[4] = {false, false, false, false};
    bool stopOnHit = false;
    if (level == 0) {
        for (int i = 0; i < 4; ++i) {
            gains[i] = std::clamp(item(setting::boostLev).getInt(i), 0, 3);
            autoRange[i] = item(setting::boostInt).getBool(i);
        }
        stopOnHit = item(setting::stopOnBoostHit).getBool() && currentProcess() != kProcessTare;
    } else {
        std::fill(std::begin(gains), std::end(gains), std::clamp(level - 1, 0, 3));
    }
    _measurer.setGains(gains, autoRange, checkedSetting(setting::boostMinThreshold, 0, 0, 100),
                       stopOnHit, checkedSetting(setting::boostThreshold, 0, 0, 100));
    // Recording the level marks the request as served; measureAtSpeed compares it with the
    // requested level to decide whether to set the gains and measure again.
    _gainLevel = level;
}

void Machine::sendBooster() {
    log("set booster");
    // The measurer's gains are per sensor, which is the board's channel code - 1.
    _api->setBooster(_measurer.gains().data());
}

bool Machine::runEngine(bool init) {
    // The Engine publishes the phase while it runs.
    _enginePhase = unpack(_status.load()).phase;
    // The engine's phase was seeded from the status word just before, so a reader that sees the
    // bit finds a valid phase at once. The loop sets the bit without losing a change another
    // thread makes to the word meanwhile: a failed exchange reloads the word and tries again.
    std::uint64_t word = _status.load();
    while (!_status.compare_exchange_weak(word, word | kEnginePhaseBit)) {
    }
    _engineTarget = _engine.params().targetRpm;
    const bool ok = _engine.run(init);
    word = _status.load();
    // The last phase of the engine goes back into the word in the same exchange that clears the
    // bit, so readers see no jump to the phase from before the run. Process and result are
    // unpacked afresh at each attempt, which keeps a concurrent change to them.
    for (;;) {
        const Status s = unpack(word);
        if (_status.compare_exchange_weak(word,
                                          pack(s.process, _enginePhase.load(), s.result, false)))
            break;
    }
    return ok;
}

int Machine::engineResult() const {
    // Errors not named here, overspeed among them, end as a fault, whose cause is then told by an
    // error code rather than by the result.
    switch (_engine.error()) {
        case Engine::kNoError:
            return kResultDone;
        case Engine::kMarkTimeout:
            return kResultNoMark;
        case Engine::kTooManyAdjustments:
            return kResultTooManyAdjustments;
        default:
            return kResultFault;
    }
}

// Speed calibration (6) -----------------------------------------------------------

void Machine::calibrateSpeed() {
    Engine::Params& p = _engine.params();
    // The direction comes from the drive's setting and not from the workpiece, because the
    // calibration belongs to the drive.
    const bool reverse = dInt(setting::defaultDirection) != 0;
    p.directionIndex = reverse ? 2 : 0;
    p.directionSign = reverse ? -1 : 1;
    p.oneDirection = dBool(setting::oneDirection);
    p.calibrate = true;
    runEngine(true);
    // The parameters live in the engine and outlast this process, so the flag is taken back at
    // once; otherwise a later run could calibrate again unasked.
    p.calibrate = false;
    setResult(engineResult());
    // An aborted calibration leaves the last complete values in place. The flag is set after all
    // four values are stored, so a reader that finds it set does not meet a first calibration half
    // written.
    if (_engine.calibrationDone()) {
        for (int i = 0; i < 4; ++i)
            _calibration[i] = p.calibration[i];
        _calibrationDone = true;
    }
}

// Measuring runs (7, 9, 12, 13) ------------------------------------------------------

void Machine::measuringRun(int code) {
    WorkpieceBase* piece = _piece.load();
    Engine::Params& p = _engine.params();
    if (piece) piece->initExtraction();
    const bool continuous = code == kProcessTest || code == kProcessTare;
    setResult(kResultDone);
    if (readyCheck(continuous)) {
        setResult(kResultFault);
        return;
    }
    const int d = _driveType.load();
    const double accStab = checkedSetting(setting::accStabK, d, 0, 1);
    const double waitZK = checkedSetting(setting::waitZK, d, 0, kMaxStabFactor);
    // The operator starts the drive when the workpiece has SB sensors or when the drive is allowed
    // no speed adjustments. The test mode and a run without a workpiece do not wait.
    const bool operatorStart =
        piece && code != kProcessTest && (piece->hasSbSensors() || dInt(setting::maxAdjusts) == 0);
    bool first = true;
    bool trained = false;
    // Each pass serves one target. A further pass follows when a new target was posted meanwhile:
    // by a speed change, by the next speed step, or by measureAtSpeed after the speed left its
    // window. A continuous process makes its first pass even with target 0.
    while (_targetRpm.load() != 0 || (continuous && first)) {
        if (_reqStop.load()) break;
        // This flag decides whether the stopping run after the loop takes place. The continuous
        // processes leave it 0 and skip that run.
        if (first) _running = continuous ? 0 : 1;
        _cancel.exchange(0);
        _liveRpm = 0;
        // Taking the target and clearing it is one atomic step, so a speed posted during this pass
        // is kept for the next one instead of being overwritten.
        const int e = _targetRpm.exchange(0);
        bool measure = true;
        // The first pass of a continuous process measures whatever the rotor does: the engine is
        // not run and the window is centred on 0. A speed set later leads into the other branch.
        if (continuous && first) {
            _measurer.setRecordStep(
                code == kProcessTare ? 1 : std::max(1, item(setting::testPoints).getInt()));
            _measurer.setSpeedWindow(0, 1);
            _windowCentre = 0;
        } else {
            log("setRpm %d (first? %c)", e, first ? 'y' : 'n');
            p.targetRpm = e;
            // Tolerance and mark count grow with the target but have floors for slow rotors. At
            // 1500, factors of 0.01 and 0.02 give a tolerance of 15 and 30 marks; at 50 they would
            // give 0.5 and 1, so 1 and 5 are used.
            p.tolerance = std::max(1.0, accStab * e);
            p.stabCount = std::max(5, int(waitZK * e));
            p.calibrate = false;
            if (!_playback) {
                const bool ok = runEngine(first);
                // A cancel during the run-up skips the measurement even if the engine reached the
                // speed. The result then follows the engine's error, so a cancel without an error
                // counts as done.
                if (!ok || _cancel.load()) {
                    setResult(engineResult());
                    measure = false;
                }
                if (_engine.error() == Engine::kOverspeed)
                    overspeedStop(code);
                else if (ok && measure && first)
                    _recalibrate = false;
            } else {
                _engineTarget = e;
            }
            _measurer.setRecordStep(0);
            _windowCentre = e;
            _measurer.setSpeedWindow(e, std::max(1.0, _windowFactor * e));
            // Training is started once per process, at the first pass that has a target speed;
            // later speeds of the same run do not start it again.
            if (!trained) {
                _api->startTraining();
                trained = true;
            }
        }
        first = false;
        if (measure && operatorStart) {
            setPhase(kPhaseOperatorStart);
            notify(0);
            // The wait ends on a cancel, on a stop request, or when another thread moves the phase
            // on, as the operator's start does. The drive's status is polled meanwhile unless it
            // is under external control, and a fault takes the set-point to 0.
            while (!_cancel.load() && getPhase() == kPhaseOperatorStart && !_reqStop.load()) {
                if (!_extControl && _api->checkRunFault()) {
                    _api->setSpeed(0);
                    break;
                }
                _clock.sleepMs(kIdlePollMs);
            }
        }
        if (measure) {
            _measuring = 1;
            setPhase(kPhaseMeasuring);
            _measurer.setPiece(piece);
            // The set-point goes back to the workpiece, from where prepareProcess reads it at the
            // next measuring run.
            if (code == kProcessMeasure && piece) piece->setSpeedHz(p.savedHz);
            if (_cannedKey.load() < 0) measureAtSpeed(code);
            _measuring = 0;
        }
        // A key of 0 or more asks for a canned result and -1 means none. Taking it resets it, so
        // it serves one pass. It replaces even a failed result with done and clears the cancel, so
        // the stored values stand as a finished measurement.
        const int key = _cannedKey.exchange(-1);
        if (key >= 0) {
            storeCannedResult(key);
            setResult(kResultDone);
            _cancel.exchange(0);
            log("Force quit with result!");
        }
        if (code == kProcessSpeedSteps && status().result == kResultDone && !_cancel.load() &&
            piece) {
            // The speed rises by 50 until the next step would pass the end of the range. With an
            // end of 1000, step 950 posts 1000, and step 1000 finds 1050 too high, marks its
            // snapshot as the last and posts nothing, which ends the loop. A cancel or an error
            // ends the series in the same way.
            const int next = e + 50;
            const int last = int(checkedSetting(setting::revolution, 1, 0, kMaxRpmSetting));
            piece->addSnapshot(e, next > last);
            if (next <= last) {
                _targetRpm = next;
                piece->initExtraction();
            }
        }
    }
    if (_running.load()) {
        log("setRpm %d (first? %c)", 0, 'n');
        // The stop is an ordinary engine run with target 0, made without initialisation because it
        // continues from the speed the rotor has now.
        p.targetRpm = 0;
        p.tolerance = 1;
        p.stabCount = 5;
        _engineTarget = 0;
        if (!_playback) runEngine(false);
        _running = 0;
        // A run is done only with the rotor at rest.
        if (_engine.notStopped() && status().result == kResultDone) {
            _ownError = machine_error::kNotStopped;
            setResult(kResultFault);
        }
    }
}

void Machine::overspeedStop(int code) {
    // The set-point that ran the rotor far above its target must not start
    // the next run: the workpiece forgets it, and until a run has reached
    // its target after a new calibration no saved speed is used.
    _ownError = machine_error::kOverspeed;
    _recalibrate = true;
    // The parameters are cleared along with the workpiece because a later pass of the same process
    // writes savedHz back to the workpiece, which would bring the rejected set-point back.
    _engine.params().savedHz = 0;
    _engine.params().savedRpm = 0;
    WorkpieceBase* piece = _piece.load();
    if (code == kProcessMeasure && piece) piece->setSpeedHz(0);
    log("emergency stop for overspeed: saved speed cleared");
}

void Machine::measureAtSpeed(int code) {
    WorkpieceBase* piece = _piece.load();
    // The brake is put back at the end only if it was on at the start, so a brake that was already
    // released stays released. The rotor is given 2 s after the release before the first
    // measurement.
    const bool releaseBrake = piece && piece->hasSbSensors() && _api->getBrake();
    if (releaseBrake) {
        _api->setBrake(false);
        _clock.sleepMs(2000);
    }
    int result;
    // The measurement is repeated while a new gain level is requested and the last one ended
    // without an error. An error or a stop request ends the loop even if a level is still waiting.
    for (;;) {
        const int level = _requestedGainLevel.load();
        if (level != _gainLevel.load()) {
            initBooster(level);
            sendBooster();
        }
        // The window is centred on the speed the rotor really runs at, not on the target, so a
        // small regulation error does not count as leaving it. In playback no drive runs, and the
        // target stands in for the measured speed.
        const double centre = _playback ? _engineTarget.load() : _engine.measuredRpm();
        _windowCentre = centre;
        _measurer.setSpeedWindow(centre, std::max(1.0, _windowFactor * centre));
        _measurer.measure();
        result = _measurer.error();
        // A stream that kept failing while the board showed no fault leaves
        // the board no code of its own: the USB link is what failed.
        if (result == Measurer::kDriveFault && _measurer.marksFailed())
            _ownError = machine_error::kMarksMissing;
        else if (result == Measurer::kDriveFault && _measurer.streamFailed())
            _ownError = machine_error::kUsbLinkLost;
        // The measurer's error is stored as the process result without a translation, unlike the
        // engine's in engineResult, so the two sets of numbers must stay equal.
        setResult(result);
        if (result != 0 || _requestedGainLevel.load() == _gainLevel.load() || _reqStop.load())
            break;
        _cancel.exchange(0);
    }
    // A measuring run stopped before its last session is no measurement:
    // what it extracted so far goes, so the screens keep what they showed.
    if (code == kProcessMeasure && piece && result == kResultDone && !_measurer.complete() &&
        _cannedKey.load() < 0) {
        log("measurement stopped after %d of its sessions: no result",
            _measurer.sessionsCompleted());
        piece->initExtraction();
    }
    // Under external control the operator may change the speed during a measurement. Leaving the
    // window then posts its centre, cut to a whole number, as a new target, and measuringRun makes
    // another pass. A target that was posted already takes precedence.
    if (_targetRpm.load() == 0 && _extControl && _measurer.leftWindow())
        _targetRpm = int(_windowCentre.load());
    if (releaseBrake) _api->setBrake(true);
    log("New rpm = %d", _targetRpm.load());
}

void Machine::storeCannedResult(int key) {
    WorkpieceBase* piece = _piece.load();
    if (!piece) return;
    int set = key;
    if (key == 0) {
        // Walks sets 15 to 59 and starts over after the last.
        set = gCannedNext.fetch_add(1);
        // The counter has already moved on when its old value is tested. If it returned 60, set 15
        // is used now and the counter is put to 16, so the next call does not repeat set 15.
        if (set >= kCannedSets) {
            gCannedNext = kCannedFirstWalked + 1;
            set = kCannedFirstWalked;
        }
    }
    const int* channels = nullptr;
    const int count = piece->getChannelList(&channels);
    // The table has four planes per set, which limits the loop whatever the workpiece reports.
    const int planes = std::min(piece->countPlanes(true), 4);
    for (int i = 0; i < planes; ++i) {
        double amplitude, phase;
        cannedResult(set, i, &amplitude, &phase);
        // Results are stored by sensor, not by plane, so the workpiece's channel list translates
        // the plane index. Without a list, or past its end, plane and sensor are taken as the same
        // number.
        const int sensor = channels && i < count ? channels[i] : i;
        piece->storeSample(amplitude, phase * std::numbers::pi / 180, phase, 100, sensor);
    }
}

// Turning (8) -----------------------------------------------------------------------

void Machine::turn() {
    WorkpieceBase* piece = _piece.load();
    const double tolerance =
        checkedSetting(setting::turnAngle, _driveType.load(), kMinTurnAngle, kMaxTurnAngle);
    const bool milling = _frezerActive.load() != 0;
    const bool sweep = _millingSweep.load() != 0;
    const double target = _turnTarget.load();
    const double window = _turnWindow.load();
    Engine::Params& p = _engine.params();
    p.directionSign = 1;
    p.directionIndex = 0;
    updateAngle();
    if (_turnRefused.load()) {
        // A turn speed that cannot be computed moves nothing.
        setResult(kResultFault);
        return;
    }
    // With automatic turning off no starting set-point is sent; the loop below watches the angle
    // until the target is reached.
    if (dBool(setting::autoTurns)) {
        // The difference is folded into -180 to 180 so that the drive takes the shorter way. A
        // target of 350 from an angle of 10 gives 340, which becomes -20.
        double g = std::fmod(target - _angle.load(), 360.0);
        if (g > 180) g -= 360;
        if (g < -180) g += 360;
        bool forward;
        if (sweep) {
            // In a sweep the direction does not depend on the angle. It is forward when the
            // workpiece's reverse flag and the setting of the milling unit agree. The last
            // correction plane uses entry 1 of that setting, the other planes entry 0.
            const bool reverse = piece && piece->isReverseRotation();
            const int unit = piece && piece->lastPlane(true) == _turnPlane.load() ? 1 : 0;
            forward = reverse == item(setting::frezaDirection).getBool(unit);
        } else {
            // A difference of 0 counts as forward before the possible reversal. With rotationD 0
            // and a difference of -20 the result is forward; unless the angle counts in reverse,
            // it is then flipped, giving sign -1 and calibration offset 2.
            forward = (item(setting::rotationD).getInt() != 0 ? g > 0 : g < 0) || g == 0;
            if (!_reverseAngle.load()) forward = !forward;
        }
        p.directionSign = forward ? 1 : -1;
        p.directionIndex = forward ? 0 : 2;
        if (!milling)
            _engine.setSpeed(int(
                checkedSetting(setting::turningHz, _driveType.load(), 0, kMaxSetPointHz) * 100));
    }
    log("turning: start waiting delta=%d target=%d current=%d", wholeNumber(tolerance),
        wholeNumber(target), wholeNumber(_angle.load()));
    while (!_cancel.load() && !_reqStop.load() && !_reqReset.load()) {
        // The request is cleared as it is taken, before the set-point is read, so a change
        // arriving in between raises it again and is served on the next round.
        if (_reqTurnSpeed.exchange(0)) {
            const int setPoint = _turnSetPoint.load();
            _engine.setSpeed(setPoint);
        }
        updateAngle();
        // The distance is taken the shorter way across zero: angle 359 and target 1 differ by 358,
        // which becomes 2.
        double d = std::fabs(_angle.load() - target);
        if (d > 180) d = 360 - d;
        // The two modes end on opposite conditions. A sweep runs until the rotor has left the
        // window around the target, a plain turn until it has come within the tolerance. The
        // set-point goes to 0 before the brake is applied, so the drive does not push against it.
        if ((sweep && d > window) || (!sweep && d <= tolerance)) {
            _engine.setSpeed(0);
            if (!milling && dBool(setting::brake)) {
                _api->setBrake(true);
                setBrake(true);
            }
            break;
        }
        // The worker stays in this loop for the whole turn, so the requests and the polling it
        // serves between processes must be served from here.
        idlePoll();
        _clock.sleepMs(1);
    }
    log("turning: stop waiting");
    // This also stops the drive when the loop ended by a cancel, a stop request or a reset, where
    // no set-point of 0 has been sent yet.
    _engine.setSpeed(0);
    // The refusal is tested again because a speed set during the turn can raise it after the first
    // test has passed.
    if (_turnRefused.load()) setResult(kResultFault);
    if (_reqReset.load()) {
        // The board stopped answering before the target was reached; the
        // status check leaves its code (9999) for the message.
        _api->checkRunFault();
        setResult(kResultFault);
    }
}
