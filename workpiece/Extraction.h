#pragma once
// Extraction of the vibration synchronous with the rotation. The measurer
// hands blocks of whole revolutions (one interleaved sample per channel per
// time step); each channel's fit of A sin(phi) + B cos(phi) (+ C) grows over
// the blocks of a session, and every time all channels have settled a sample
// set (one vector per channel) goes into a ring of the newest 100 sets. The
// window thread reads the newest set for the live display and the averaged
// vectors after the measurement.
//
// Threads: the machine's worker thread writes (initExtraction, resetChannel,
// processRevolutions, storeSample, addSnapshot); the window thread reads
// sets, the average and the speed series, also while the worker re-prepares
// a measurement in the middle of a process. The ring and the average live in
// fixed storage for the object's whole life, so a pointer handed out stays
// valid; the channel count and the sample count are published together in one
// atomic word, so a reader always sees complete sets of one measurement.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class LoggerBase;

namespace workpiece {

// One channel's extracted vector.
struct SignalSample {
    double amplitude = 0;  // in the units of the scaled samples
    double phaseRad = 0;   // [0, 2 pi)
    double phaseDeg = 0;   // [0, 360)
    std::int32_t scale = 0;
};

// One point of a speed series: the averaged vectors of the first and the
// last channel at one speed step (the second is 0 with a single channel).
struct SeriesPoint {
    std::int32_t speed = 0;  // min^-1
    double amplitude0 = 0;
    double amplitude1 = 0;
    double phase0 = 0;  // radians
    double phase1 = 0;  // radians
};

// What one measurement takes from the workpiece and the machine settings; the
// workpiece fills it at the start of every measurement.
struct ExtractionParams {
    int channels = 0;                    // measuring channels (correction planes), at most 4
    double measureDelta = 3;             // setting measureDelta: a percentage above 0.1
    bool constantTerm = true;            // setting measureNewSumAlg: fit a constant too
    bool resonantFilter = false;         // setting resonantFilter
    double speed = 0;                    // balancing speed, min^-1 (tunes the filter)
    std::array<double, 4> phaseShift{};  // setting phaseShift per sensor, degrees
    int sessionCount = 0;                // sets averaged (getSessionCount)
};

// The angle of the vector (x, y), atan2 brought into [0, 2 pi); 0 for the
// zero vector.
double polarAngle(double x, double y);

class SignalExtraction {
public:
    static constexpr int kMaxChannels = 4;
    static constexpr int kRingSets = 100;
    static constexpr int kSeriesSlots = 5;
    // Sampling rate the resonator filter is designed for, Hz.
    static constexpr double kFilterRate = 18175.0;

    // logger: where the averaged vectors are logged ("calcs"); may be null.
    explicit SignalExtraction(LoggerBase* logger = nullptr);
    SignalExtraction(const SignalExtraction&) = delete;
    SignalExtraction& operator=(const SignalExtraction&) = delete;

    // Prepares a measurement: forgets the sets, the average and the fits and
    // fixes the channel count and settings until the next call.
    void initExtraction(const ExtractionParams& params);
    // Restarts one channel's fit at the start of a session.
    void resetChannel(int channel, int scale, int sensor);
    // Fits one block; true when a sample set was stored. With the resonator
    // filter the block holds the filtered values afterwards.
    bool processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly);
    // Appends one channel's sample to the ring, turned by the sensor's phase
    // shift.
    void storeSample(double amplitude, double phaseRad, double phaseDeg, int scale, int sensor);

    // Set 0 is the first of the measurement, -1 the newest; null when there
    // is no such set. The pointer addresses channelCount() samples and stays
    // valid for the object's life (an entry older than the newest 100 sets
    // is overwritten by a newer one).
    const SignalSample* getSampleSet(int set) const;
    // The averaged vectors, kMaxChannels entries (zero past the channel
    // count), built at the first call after initExtraction and kept; the
    // pointer stays valid for the object's life.
    const SignalSample* getAveraged();
    bool hasNewData() const { return _newData.load(std::memory_order_acquire); }

    // Speed series: speed 0 empties the current series, any other speed
    // appends the averaged vectors of channels 0 and 1.
    void addSnapshot(int speed, bool newData);
    // Moves the current series into stored slot 0..4; -1 does nothing.
    void storeSeries(int slot);
    // Channel 0 or 1 of stored series 0 at the current series' length;
    // zeros when the stored series is not that long.
    void getReferenceValue(int channel, double* amplitude, double* degrees) const;
    // A copy of a series: element 0 the current one, 1..5 the stored slots.
    std::vector<SeriesPoint> series(int element) const;

    // The setting sessions holds the counts for high, medium and low accuracy.
    static int sessionCount(const std::array<int, 3>& sessions, int accuracy);

    int channelCount() const { return channelsOf(_ring.load(std::memory_order_acquire)); }
    int sampleCount() const { return countOf(_ring.load(std::memory_order_acquire)); }

private:
    struct FitAccumulator {
        std::int32_t scale = 0;
        std::int32_t sensor = 0;
        double ss = 0, cc = 0, sc = 0, sv = 0, cv = 0, v = 0, s = 0, c = 0, n = 0;
        double a = 0;  // fitted sine coefficient
        double b = 0;  // fitted cosine coefficient
        double previous = 0;
    };
    struct ResonatorState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double r = 0.9999;
        double rate = kFilterRate;
        double f = 0;
    };

    // The ring word, published as one atomic value so that a reader sees the
    // channel count, the sample count and the slot of set 0 of the same
    // measurement: bits 0-2 the channel count, bits 3-9 the slot of set 0,
    // the sample count above them.
    static constexpr std::int64_t kBaseUnit = 8;
    static constexpr std::int64_t kCountUnit = 1024;
    static int channelsOf(std::int64_t word) { return static_cast<int>(word % kBaseUnit); }
    static int baseOf(std::int64_t word) { return static_cast<int>(word % kCountUnit / kBaseUnit); }
    static int countOf(std::int64_t word) { return static_cast<int>(word / kCountUnit); }
    // Where set s lives: every set takes a slot of kMaxChannels samples.
    static int slotOf(std::int64_t word, std::int64_t set) {
        return static_cast<int>((baseOf(word) + set) % kRingSets);
    }

    static void resetSums(FitAccumulator& fit);
    void filterChannel(std::vector<std::int32_t>& samples, int channel, int channels,
                       std::size_t perChannel, bool log);
    void buildAveragedLocked();

    LoggerBase* _logger;
    ExtractionParams _params;
    double _delta = 0.03;
    std::array<FitAccumulator, kMaxChannels> _fit{};
    std::vector<ResonatorState> _resonators;
    // Per block: sin and cos of the sample positions, one channel's filtered
    // values (reused between calls).
    std::vector<double> _sin;
    std::vector<double> _cos;
    std::vector<double> _filtered;

    std::array<SignalSample, kMaxChannels * kRingSets> _samples{};
    std::atomic<std::int64_t> _ring{0};
    std::atomic<bool> _newData{false};

    // Guards the average and the speed series, which both threads use.
    mutable std::mutex _lock;
    // Each measurement's average is built into the next of a few buffers, so
    // that a reader still holding the previous one never sees it rewritten.
    static constexpr int kAverageBuffers = 8;
    std::array<std::array<SignalSample, kMaxChannels>, kAverageBuffers> _averages{};
    int _averageSlot = 0;
    bool _averagedBuilt = false;
    int _sessionCount = 0;
    std::array<std::vector<SeriesPoint>, 1 + kSeriesSlots> _series;
};

}  // namespace workpiece
