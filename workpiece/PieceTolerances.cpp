// The smaller computations of the workpiece: tolerances after ISO 1940, the
// conversion of an amplitude into displacement, the acceleration-time
// estimate, the run steps of the machine test on the test rotor, the bearing
// ball-pass frequency and the spectrum values, the tolerance verdict, the
// plane lists and labels, and the diagnostic dump of the results.
#include <cmath>
#include <string>

#include "platform/Files.h"
#include "platform/Numbers.h"
#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"

using namespace workpiece;

namespace {

// Balance quality grades G of ISO 1940, mm/s, coarsest first.
constexpr double kQualityGrades[11] = {4000, 1600, 630, 250, 100, 40, 16, 6.3, 2.5, 1, 0.4};
constexpr int kGradeCount = 11;

// Runs per phase of the machine test.
constexpr int kTestPhaseRuns[4] = {7, 12, 11, 4};

bool validIndex(int index) {
    return index >= 0 && index < kPlanes;
}

// First two plane entries of a run below the limit (the run is "in the
// window" of the machine test).
bool bothBelow(const RunRecord& run, double limit) {
    // Strict comparison: a plane exactly at the limit is not below it, and a NaN unbalance fails
    // the test too.
    return run.planes[0].unbalance < limit && run.planes[1].unbalance < limit;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tolerances

const double* Piece::getQualityGrades() {
    return kQualityGrades;
}

void Piece::applyQualityGrade(double speed, int grade) {
    const int planes = _storage.countPlanes(false);
    // Written as !(speed > 0.0) so that NaN is refused along with zero and negative speeds. A
    // refusal leaves the tolerances set earlier in place.
    if (grade < 0 || grade >= kGradeCount || !(speed > 0.0) || !std::isfinite(speed) ||
        planes <= 0) {
        // A speed of 0 would make every tolerance infinite.
        logLine(_logger.get(), "applyQualityGrade: refused (speed %lg, grade %d, planes %d)", speed,
                grade, planes);
        return;
    }
    // The permissible unbalance is mass times G over the angular speed pi * speed / 30, shared
    // equally among the planes. Mass 100, grade index 7 (6.3), 2 planes and speed 3000 give about
    // 1002.7 each.
    double u =
        _storage.getMass() * (kQualityGrades[grade] * 30.0) * 1000.0 / (planes * speed * M_PI);
    if (!std::isfinite(u)) {
        // A speed too small for the mass: no tolerance a file could hold.
        logLine(_logger.get(), "applyQualityGrade: refused (speed %lg, mass %lg)", speed,
                _storage.getMass());
        return;
    }
    // Rounds down, so the stored tolerance is not looser than the computed one: 1002.7 becomes
    // 1002, 3.47 becomes 3.4, 0.0456 becomes 0.045. The exception is the lower bound of 0.001,
    // which keeps a tiny result from becoming zero.
    if (u > 10.0)
        u = std::floor(u);
    else if (u > 1.0)
        u = std::floor(10.0 * u) / 10.0;
    else
        u = std::max(std::floor(1000.0 * u) / 1000.0, 0.001);
    _storage.setAllTolerances(u);
}

bool Piece::isOutOfTolerance(int plane) {
    // Planes are numbered from 1 here while the result columns start at 0. A plane that is
    // switched off is not reported, and a value equal to the tolerance still passes.
    if (plane < 1 || plane > kPlanes || !_storage.isPlaneOn(plane)) return false;
    return _results.value(2, plane - 1) > _storage.getTolerance(plane);
}

// ---------------------------------------------------------------------------
// Rotor computations

bool Piece::accelToDisplacement(int channel, double* value, bool byPlane) {
    // The value is converted in place. On every false return it is left as it was, so the caller
    // must check the result before treating it as a displacement.
    if (!value) return false;
    int k = channel;
    if (byPlane) {
        const int* list = nullptr;
        const int n = _storage.getChannelList(&list);
        // The channel is looked up as a position in the channel list only while the list has at
        // most 2 entries, or 3 with a nonzero plane mode. With a longer list it is taken as the
        // sensor index directly.
        if (n <= (_storage.getPlaneMode() != 0 ? 3 : 2)) {
            if (!list || channel < 0 || channel >= n) return false;
            k = list[channel];
        }
    }
    if (k < 0 || k >= kPlanes) return false;
    const double s = mainConfig().item(setting::sensorsMkm).getFloat(k);
    const double speed = _storage.getSpeed();
    if (s == 0.0 || speed == 0.0) return false;
    // Displacement is acceleration over the squared angular speed (pi * speed / 30), hence 900 /
    // (pi² * speed²). 9.81 converts g to m/s² and the million converts metres to micrometres. With
    // gain and s equal, a value of 1 at speed 3000 becomes about 99.4.
    const double gain = mainConfig().item(setting::sensorsK).getFloat(k);
    *value = *value * gain * 9.81 * 1'000'000.0 * 900.0 / (s * M_PI * M_PI * speed * speed);
    return true;
}

double Piece::estimateAccelTime(double torque) {
    if (torque == 0.0) return 0.0;
    double rMax = 0.0;
    // The largest radius among the correction planes stands for the rotor's size and enters
    // squared, so doubling it quadruples the estimate. Without a correction plane the estimate is
    // 0.
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (_storage.isCorrectionPlane(plane)) rMax = std::max(rMax, _storage.getRadius(plane));
    const double ratio = _storage.getSpeedRatio();
    if (ratio == 0.0) return 0.0;
    return _storage.getMass() * (rMax * M_PI * rMax * 1000.0) / (torque * 30000.0 * ratio);
}

double Piece::getBearingFrequency(int index) {
    if (!_storage.isBearingFactors() || !validIndex(index)) return 0.0;
    const int row = index + 1;
    const double d = _storage.getParam(row, 9);
    const double cage = _storage.getParam(row, 10);
    const double theta = _storage.getParam(row, 11) * M_PI / 180.0;
    const double balls = _storage.getParam(row, 12);
    if (cage == 0.0) return 0.0;
    // Half the ball count times revolutions per second times (1 - d / cage * cos theta). With 8
    // balls, speed 3000, d 10, cage 50 and angle 0 this is 8 * 50 * 0.8 / 2 = 160.
    return balls * _storage.getSpeed() * (1.0 - std::cos(theta) * d / cage) / 60.0 * 0.5;
}

// ---------------------------------------------------------------------------
// Machine test

int Piece::countTestRuns(int runs) {
    // Counting starts at the first run with both planes inside the window of five tolerances. A
    // negative or too large argument means all recorded runs; 0 means that no run has reached the
    // window.
    const int all = static_cast<int>(_runs.size());
    if (runs < 0 || runs > all) runs = all;
    const double t = _storage.getTolerance(1);
    const double window = 5.0 * t;
    int j = 0;
    while (j < runs && !bothBelow(_runs[static_cast<std::size_t>(j)], window))
        ++j;
    if (j == runs) return 0;
    int c = runs - j;
    // When 6 or 7 runs are counted, the latest must be within half the tolerance on both planes.
    // Otherwise -1 is returned, which callers testing for > 0 or < 2 treat like no progress.
    if (c == 6 || c == 7) {
        const RunRecord& last = _runs[static_cast<std::size_t>(runs - 1)];
        if (last.planes[0].unbalance > 0.5 * t || last.planes[1].unbalance > 0.5 * t) return -1;
    }
    if (c <= 30) return c;
    // Past 30 counted runs, those outside the window are dropped until one is back inside. With j
    // = 2 and runs = 36 the count starts at 34; if runs 32 and 33 are outside and 34 is inside,
    // the result is 32.
    for (int r = j + 30; r < runs; ++r) {
        if (bothBelow(_runs[static_cast<std::size_t>(r)], window)) break;
        --c;
    }
    return c;
}

// The run counts from 0, so the phases cover runs 0-6, 7-18, 19-29 and 30-33; later runs stay in
// the last phase. The meaning of start depends on length: for run 20 it is 19, the phase's first
// run, when length is requested, and 1, the position within the phase, when it is null.
int Piece::getTestPhase(int run, int* start, int* length) {
    int b = 0;
    int phase = 0;
    for (; phase < 4; ++phase) {
        if (b + kTestPhaseRuns[phase] > run) break;
        b += kTestPhaseRuns[phase];
    }
    if (phase > 3) phase = 3;
    if (length) *length = kTestPhaseRuns[phase];
    if (start) *start = length ? b : run - b;
    return phase;
}

// One flag per plane index: without step the two test planes (indexes 0 and
// 2), which carry the balancing, stationary and travelling masses; with step
// the third plane (index 1) between them, which carries the control mass.
void Piece::getTestDirection(bool* out, bool step, bool value) {
    if (!out) return;
    // Run numbers count from 1 here. Without step, once two runs are counted, runs 2 to 6 and run
    // 30 write nothing, so the caller must have initialised the flags.
    const int n = _currentRun + 1;
    if (step) {
        const bool f = n >= 7 && n <= 18 && countTestRuns(n) > 0;
        out[1] = value ? !f : f;
        return;
    }
    // Both test planes get the same flag; outside these steps they keep theirs.
    if (countTestRuns(-1) < 2 || n == 1 || (n >= 19 && n <= 29) || n == 31 || n == 32)
        out[0] = out[2] = !value;
    else if ((n >= 7 && n <= 18) || n >= 33)
        out[0] = out[2] = value;
}

double Piece::getTestParam(int index, int k) {
    if (index < 0 || index > 2 || k < 0 || k > 2) return 0.0;
    return _storage.getParam(index + 1, 7 + k);
}

// ---------------------------------------------------------------------------
// Spectrum values and alarms

void Piece::setDftTag(int tag) {
    // Relaxed order makes the tag itself atomic but publishes nothing else: a reader seeing a new
    // tag may still read older spectrum values.
    _dftTag.store(tag, std::memory_order_relaxed);
}

int Piece::getDftTag() {
    return _dftTag.load(std::memory_order_relaxed);
}

void Piece::setBearingAlarm(int channel, bool on) {
    if (validIndex(channel))
        _bearingAlarms[static_cast<std::size_t>(channel)].store(on, std::memory_order_relaxed);
}

int Piece::getBearingAlarms() {
    // Alarms of channels beyond the current count stay stored but are left out of the mask. Alarms
    // on channels 0 and 2 give 5.
    const int channels = std::min(_storage.countPlanes(true), kPlanes);
    int mask = 0;
    for (int c = 0; c < channels; ++c)
        if (_bearingAlarms[static_cast<std::size_t>(c)].load(std::memory_order_relaxed))
            mask |= 1 << c;
    return mask;
}

void Piece::setDftFreq(int index, double amplitude) {
    if (validIndex(index))
        _dftFreqs[static_cast<std::size_t>(index)].store(amplitude, std::memory_order_relaxed);
}

// Overwrites the live amplitudes, so those set since the last saveDftFreqs are lost.
void Piece::loadDftFreqs() {
    for (int i = 0; i < kPlanes; ++i)
        _dftFreqs[static_cast<std::size_t>(i)].store(_storage.getDftFreq(i),
                                                     std::memory_order_relaxed);
}

void Piece::saveDftFreqs() {
    for (int i = 0; i < kPlanes; ++i)
        _storage.setDftFreq(i,
                            _dftFreqs[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));
}

double Piece::getDftFreq(int index, bool stored) {
    if (!validIndex(index)) return 0.0;
    return stored ? _storage.getDftFreq(index)
                  : _dftFreqs[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void Piece::setDftValue(int channel, int k, double value) {
    if (validIndex(channel) && k >= 0 && k < 5)
        _dftValues[static_cast<std::size_t>(channel)][static_cast<std::size_t>(k)].store(
            value, std::memory_order_relaxed);
}

double Piece::getDftValue(int channel, int k) {
    if (!validIndex(channel) || k < 0 || k >= 5) return 0.0;
    return _dftValues[static_cast<std::size_t>(channel)][static_cast<std::size_t>(k)].load(
        std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Plane lists and labels

void Piece::listPlanes(wchar_t* buffer, int capacity, bool usedOnly) {
    if (!buffer || capacity <= 0) return;
    int pos = 0;
    for (int plane = 1; plane <= kPlanes; ++plane) {
        if (!_storage.isPlaneOn(plane) || (usedOnly && !_storage.isPlaneUsed(plane))) continue;
        // An entry needs up to four characters: comma, space, digit and terminator. The test keeps
        // one more in reserve, so a list that does not fit ends after a whole entry: capacity 8
        // holds "1, 2".
        if (capacity - pos < 5) break;
        if (pos > 0) {
            buffer[pos++] = L',';
            buffer[pos++] = L' ';
        }
        buffer[pos++] = static_cast<wchar_t>(L'0' + plane);
    }
    buffer[pos] = L'\0';
}

std::wstring Piece::getPlaneLabels() {
    if (_storage.isTestScheme()) {
        _planeLabels = L"132";
        return _planeLabels;
    }
    _planeLabels.clear();
    // A V plane does not use up a digit, so numbering continues after it: if only the second plane
    // is one, the labels begin "1V2".
    wchar_t digit = L'1';
    for (int plane = 1; plane <= kPlanes; ++plane)
        _planeLabels += _storage.isVPlane(plane) ? L'V' : digit++;
    return _planeLabels;
}

// ---------------------------------------------------------------------------
// Result dump

void Piece::dumpResults(std::wstring_view fileName) {
    auto real = [](double v) { return platform::formatReal(v, 6); };
    std::string text = "results\n";
    for (int row = 0; row < ResultTable::kRows; ++row) {
        for (int i = 0; i < kPlanes; ++i) {
            if (i > 0) text += ",";
            text += real(_results.value(row, i)) + "," + real(_results.angle(row, i));
        }
        text += "\n";
    }
    text += "masses\n";
    for (int i = 0; i < kPlanes; ++i) {
        if (i > 0) text += ",";
        text += real(_trialMasses[static_cast<std::size_t>(i)]);
    }
    text += "\n";
    char line[160];
    for (int i = 0; i < kPlanes; ++i) {
        const int n = _constr.count(i);
        // Planes without entries get no line, so the number of lines varies between dumps.
        if (n <= 0) continue;
        std::snprintf(line, sizeof line, "constr_angle#%d(n=%d, first=%d, next=%d)\n", i + 1, n,
                      _constr.first(i), _constr.current(i));
        text += line;
        for (int p = 0; p < n; ++p) {
            const ConstrEntry e = _constr.entry(i, p);
            std::snprintf(line, sizeof line, "%02d mass = ", p);
            text += line + real(e.amount) + ", angle = " + real(e.angle) + "\n";
        }
    }
    for (int i = 0; i < kPlanes; ++i) {
        std::snprintf(line, sizeof line, "exceeded#%d: %s\n", i + 1,
                      _storage.isExceeded(i) ? "y" : "n");
        text += line;
    }
    if (!platform::replaceFile(platform::pathFromWide(fileName), text))
        logLine(_logger.get(), "dumpResults: cannot write the file");
}
