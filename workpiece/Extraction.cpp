#include "workpiece/Extraction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "platform/Files.h"
#include "settings/Logger.h"

namespace workpiece {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
const char* const kResonantLog = "logs/resonant.dat";

// Brings an angle into [0, period); rounding cannot leave it at the period.
double wrap(double angle, double period) {
    double r = std::fmod(angle, period);
    if (r < 0) r += period;
    return r >= period ? 0.0 : r;
}

SignalSample polarSample(double x, double y, std::int32_t scale) {
    SignalSample out;
    out.amplitude = std::sqrt(x * x + y * y);
    out.phaseRad = out.amplitude == 0 ? 0.0 : polarAngle(x, y);
    out.phaseDeg = wrap(out.phaseRad * 180.0 / std::numbers::pi, 360.0);
    out.scale = scale;
    return out;
}

std::int32_t truncateToInt32(double value) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

}  // namespace

double polarAngle(double x, double y) {
    if (x == 0 && y == 0) return 0.0;
    return wrap(std::atan2(y, x), kTwoPi);
}

SignalExtraction::SignalExtraction(LoggerBase* logger) : _logger(logger) {}

void SignalExtraction::resetSums(FitAccumulator& fit) {
    fit.ss = fit.cc = fit.sc = fit.sv = fit.cv = fit.v = fit.s = fit.c = fit.n = 0;
    fit.previous = std::numeric_limits<double>::max();
}

void SignalExtraction::initExtraction(const ExtractionParams& params) {
    _params = params;
    const int channels = std::clamp(params.channels, 0, kMaxChannels);
    _params.channels = channels;
    _delta = params.measureDelta > 0.1 ? params.measureDelta / 100.0 : params.measureDelta;

    _newData.store(false, std::memory_order_release);
    {
        // The new measurement starts in the slot after the last one used, so
        // that the sets a reader still holds are not overwritten first.
        std::lock_guard<std::mutex> guard(_lock);
        const std::int64_t old = _ring.load(std::memory_order_relaxed);
        const int oldChannels = channelsOf(old);
        const std::int64_t oldSets =
            oldChannels > 0 ? (countOf(old) + oldChannels - 1) / oldChannels : 0;
        const std::int64_t base = slotOf(old, oldSets);
        _ring.exchange(base * kBaseUnit + channels, std::memory_order_acq_rel);
        _averagedBuilt = false;
        _sessionCount = params.sessionCount;
    }

    for (FitAccumulator& fit : _fit) {
        fit = FitAccumulator{};
        resetSums(fit);
    }
    _resonators.clear();
    if (params.resonantFilter) {
        // A fresh diagnostic file per measurement, where the folder logs
        // exists; the filtered blocks are appended to it.
        platform::openFile(kResonantLog, platform::OpenMode::Truncate);
        ResonatorState state;
        state.f = (params.speed / 60.0 + 9087.5) / kFilterRate;
        _resonators.assign(static_cast<std::size_t>(channels), state);
    }
}

void SignalExtraction::resetChannel(int channel, int scale, int sensor) {
    if (channel < 0 || channel >= channelCount()) return;
    FitAccumulator& fit = _fit[static_cast<std::size_t>(channel)];
    fit.scale = scale;
    fit.sensor = sensor;
    resetSums(fit);
}

void SignalExtraction::filterChannel(std::vector<std::int32_t>& samples, int channel, int channels,
                                     std::size_t perChannel, bool log) {
    ResonatorState& st = _resonators[static_cast<std::size_t>(channel)];
    // The feedback term at the rotation frequency: f carries the offset 0.5,
    // so cos(6.283 f) is minus the cosine at the rotation frequency. 6.283 is
    // the constant the filter was tuned with; it is kept as it is.
    const double feedback = 2.0 * st.r * std::cos(6.283 * st.f);
    const double r2 = st.r * st.r;
    const double g = (1.0 - r2) / 2.0;
    std::string text;
    char number[16];
    for (std::size_t j = 0; j < perChannel; ++j) {
        std::int32_t& value =
            samples[j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        const double x = value;
        const double y = g * x - g * st.x2 - feedback * st.y1 - r2 * st.y2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        _filtered[j] = y;
        value = truncateToInt32(y);
        if (!log) continue;

        auto put = [&](int n) {
            text.append(number, std::to_chars(number, number + sizeof number, n).ptr);
        };
        put(channel);
        text += ',';
        put(value);
        text += '\n';
    }
    if (log) platform::appendToFile(kResonantLog, text);
}

bool SignalExtraction::processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly) {
    const int channels = channelCount();
    if (channels < 1) return true;
    const std::size_t n = samples.size() / static_cast<std::size_t>(channels);
    const bool filter =
        _params.resonantFilter && _resonators.size() == static_cast<std::size_t>(channels);
    const bool constantTerm = _params.constantTerm;

    // The positions are the same for every channel of the block.
    _sin.resize(n);
    _cos.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double phi = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
        _sin[j] = std::sin(phi);
        _cos[j] = std::cos(phi);
    }
    // The diagnostic file can only be opened where the folder logs exists;
    // without it the lines are not even formatted.
    const bool log = filter && platform::isDirectory(platform::Path(kResonantLog).parent_path());
    if (filter) _filtered.resize(n);

    int converged = 0;
    for (int i = 0; i < channels; ++i) {
        FitAccumulator& fit = _fit[static_cast<std::size_t>(i)];
        if (filter) filterChannel(samples, i, channels, n, log);
        const double scale = fit.scale;
        bool settled = false;
        for (std::size_t j = 0; j < n; ++j) {
            const double raw =
                filter
                    ? _filtered[j]
                    : samples[j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(i)];
            const double v = scale * raw;
            const double s = _sin[j];
            const double c = _cos[j];
            fit.ss += s * s;
            fit.cc += c * c;
            fit.sc += s * c;
            fit.sv += s * v;
            fit.cv += c * v;
            if (constantTerm) {
                fit.v += v;
                fit.s += s;
                fit.c += c;
                fit.n += 1;
            }
            if (accumulateOnly) continue;

            if (constantTerm) {
                // The normal equations of v = A sin + B cos + C by Cramer's
                // rule; C is not needed.
                const double m11 = fit.cc * fit.n - fit.c * fit.c;
                const double m12 = fit.sc * fit.n - fit.c * fit.s;
                const double m13 = fit.sc * fit.c - fit.cc * fit.s;
                const double det = fit.ss * m11 - fit.sc * m12 + fit.s * m13;
                const double detA = fit.sv * m11 - fit.sc * (fit.cv * fit.n - fit.c * fit.v) +
                                    fit.s * (fit.cv * fit.c - fit.cc * fit.v);
                const double detB = fit.ss * (fit.cv * fit.n - fit.c * fit.v) - fit.sv * m12 +
                                    fit.s * (fit.sc * fit.v - fit.cv * fit.s);
                fit.a = detA / det;
                fit.b = detB / det;
            } else {
                fit.b = (fit.ss * fit.cv - fit.sv * fit.sc) / (fit.cc * fit.ss - fit.sc * fit.sc);
                fit.a = (fit.sv - fit.sc * fit.b) / fit.ss;
            }
            const double amplitude = std::sqrt(fit.a * fit.a + fit.b * fit.b);
            // A fit that is not yet determined gives an infinite or undefined
            // amplitude, and such a comparison is false. The change is
            // compared with delta times the previous amplitude rather than
            // divided by it, so that a silent channel (an amplitude of 0 that
            // stays 0) settles instead of never ending its session.
            if (std::fabs(fit.previous - amplitude) <= _delta * fit.previous) settled = true;
            fit.previous = amplitude;
        }
        if (settled) ++converged;
    }
    if (filter) samples.resize(n * static_cast<std::size_t>(channels));

    if (converged != channels) return false;
    for (int i = 0; i < channels; ++i) {
        const FitAccumulator& fit = _fit[static_cast<std::size_t>(i)];
        // The phase is the lag of A sin + B cos = |v| sin(phi - phase) behind
        // the mark: the angle of (A, -B).
        const SignalSample polar = polarSample(fit.a, -fit.b, fit.scale);
        storeSample(polar.amplitude, polar.phaseRad, polar.phaseDeg, fit.scale, fit.sensor);
    }
    return true;
}

void SignalExtraction::storeSample(double amplitude, double phaseRad, double phaseDeg, int scale,
                                   int sensor) {
    const std::int64_t word = _ring.load(std::memory_order_relaxed);
    const int channels = channelsOf(word);
    if (channels < 1) return;
    const std::int64_t k = countOf(word);
    const double shift = sensor >= 0 && sensor < kMaxChannels
                             ? _params.phaseShift[static_cast<std::size_t>(sensor)]
                             : 0.0;

    SignalSample& entry = _samples[static_cast<std::size_t>(
        slotOf(word, k / channels) * kMaxChannels + k % channels)];
    entry.amplitude = amplitude;
    entry.phaseRad = wrap(shift * std::numbers::pi / 180.0 + phaseRad, kTwoPi);
    entry.phaseDeg = wrap(shift + phaseDeg, 360.0);
    entry.scale = scale;
    // The entry is complete before the count that makes it visible grows.
    _ring.fetch_add(kCountUnit, std::memory_order_release);
    _newData.store(true, std::memory_order_release);
}

const SignalSample* SignalExtraction::getSampleSet(int set) const {
    const std::int64_t word = _ring.load(std::memory_order_acquire);
    const int channels = channelsOf(word);
    if (channels < 1) return nullptr;
    const std::int64_t sets = countOf(word) / channels;
    std::int64_t s = set;
    if (s >= sets) return nullptr;
    if (s < 0) s += sets;
    if (s < 0) return nullptr;
    return &_samples[static_cast<std::size_t>(slotOf(word, s) * kMaxChannels)];
}

const SignalSample* SignalExtraction::getAveraged() {
    std::lock_guard<std::mutex> guard(_lock);
    buildAveragedLocked();
    return _averages[static_cast<std::size_t>(_averageSlot)].data();
}

void SignalExtraction::buildAveragedLocked() {
    if (_averagedBuilt) return;
    _averagedBuilt = true;
    _averageSlot = (_averageSlot + 1) % kAverageBuffers;
    std::array<SignalSample, kMaxChannels>& averaged =
        _averages[static_cast<std::size_t>(_averageSlot)];
    averaged.fill(SignalSample{});

    const std::int64_t word = _ring.load(std::memory_order_acquire);
    const int channels = channelsOf(word);
    if (channels < 1) return;
    const std::int64_t sets = countOf(word) / channels;
    // The ring holds the newest kRingSets sets; a longer average could only
    // count some of them twice.
    const std::int64_t m = std::min<std::int64_t>(_sessionCount, kRingSets);
    for (int i = 0; i < channels; ++i) {
        SignalSample& out = averaged[static_cast<std::size_t>(i)];
        if (sets < m || m <= 0) {
            if (sets > 0)
                out = _samples[static_cast<std::size_t>(slotOf(word, sets - 1) * kMaxChannels + i)];
        } else {
            double x = 0, y = 0;
            for (std::int64_t s = sets - 1; s >= sets - m; --s) {
                const SignalSample& e =
                    _samples[static_cast<std::size_t>(slotOf(word, s) * kMaxChannels + i)];
                x += e.amplitude * std::cos(e.phaseRad);
                y += e.amplitude * std::sin(e.phaseRad);
            }
            // The mean vector's own angle, the convention of the stored sets.
            out = polarSample(x / static_cast<double>(m), y / static_cast<double>(m), 0);
        }
        logLine(_logger, "mFin[%d] = %lg, %lg", i, out.amplitude, out.phaseDeg);
    }
}

void SignalExtraction::addSnapshot(int speed, bool newData) {
    _newData.store(newData, std::memory_order_release);
    std::lock_guard<std::mutex> guard(_lock);
    if (speed == 0) {
        _series[0].clear();
        return;
    }
    buildAveragedLocked();
    const std::array<SignalSample, kMaxChannels>& averaged =
        _averages[static_cast<std::size_t>(_averageSlot)];
    // The first and the last channel: those of the first and the last
    // correction plane, whose built-in coefficients the series serve.
    const std::size_t last = static_cast<std::size_t>(std::max(channelCount(), 1) - 1);
    const bool second = last > 0;
    SeriesPoint point;
    point.speed = speed;
    point.amplitude0 = averaged[0].amplitude;
    point.phase0 = averaged[0].phaseRad;
    point.amplitude1 = second ? averaged[last].amplitude : 0.0;
    point.phase1 = second ? averaged[last].phaseRad : 0.0;
    _series[0].push_back(point);
}

void SignalExtraction::storeSeries(int slot) {
    if (slot < 0 || slot >= kSeriesSlots) return;
    std::lock_guard<std::mutex> guard(_lock);
    _series[static_cast<std::size_t>(slot) + 1] = std::move(_series[0]);
    _series[0].clear();
}

void SignalExtraction::getReferenceValue(int channel, double* amplitude, double* degrees) const {
    double a = 0, d = 0;
    if (channel == 0 || channel == 1) {
        std::lock_guard<std::mutex> guard(_lock);
        const std::size_t p = _series[0].size();
        if (_series[1].size() > p) {
            const SeriesPoint& point = _series[1][p];
            a = channel == 0 ? point.amplitude0 : point.amplitude1;
            const double rad = channel == 0 ? point.phase0 : point.phase1;
            d = std::fmod(rad * 180.0 / std::numbers::pi, 360.0);
            if (d < 0) d += 360.0;
        }
    }
    if (amplitude) *amplitude = a;
    if (degrees) *degrees = d;
}

std::vector<SeriesPoint> SignalExtraction::series(int element) const {
    if (element < 0 || element > kSeriesSlots) return {};
    std::lock_guard<std::mutex> guard(_lock);
    return _series[static_cast<std::size_t>(element)];
}

int SignalExtraction::sessionCount(const std::array<int, 3>& sessions, int accuracy) {
    const int position = 2 - accuracy % 3;
    return position >= 0 && position <= 2 ? sessions[static_cast<std::size_t>(position)] : 0;
}

}  // namespace workpiece
