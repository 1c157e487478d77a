#pragma once
// Measurer: turns the streamed samples of the board into the workpiece's
// measurement. At the measuring speed it reads the channels of the
// workpiece's planes, cuts them at the revolution mark into whole revolutions
// and hands every revolution to the workpiece's synchronous-vibration
// extraction, which stores a sample set whenever its fits have converged.
// A measurement is a series of sessions, each ending with a stored sample
// set; the screens are notified after every session past the warm-up ones.
// It also ranges the channel gains, watches the speed window, the marks and
// the drive, keeps a record of the last revolutions for the signal display,
// and optionally computes a spectrum of each channel with a bearing check.
//
// Threads: the machine's worker thread measures; the window thread copies the
// revolution record (copyRevRecord, fillRevPoints) while it is written. The
// record is shared by reference count and its points are atomics, so a copy
// never reads freed or half-replaced memory; the write index is published
// after the points it covers.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/Api.h"
#include "platform/Clock.h"

class LoggerBase;
class WorkpieceBase;

class Measurer {
public:
    enum Error : int {
        kNoError = 0,
        kMarkTimeout = 1,  // no revolution mark within the mark time-out
        kDriveFault = 2,   // drive fault, or no session could be measured
        kVibrationTooHigh = 3,
    };
    static constexpr int kMaxPoints = 18175;  // per revolution in the record
    static constexpr int kRevolutions = 64;   // kept in the record
    static constexpr int kMaxChannels = 4;
    static constexpr int kFullScale = 32767;

    // The revolution record: kRevolutions x points x (channels + 1) ints; each
    // point is 0 followed by one value per channel.
    struct RevRecord {
        RevRecord(int points, int channels, bool continuous);
        int points;
        int channels;
        bool continuous;
        std::size_t size;  // ints
        std::unique_ptr<std::atomic<int>[]> data;
        std::atomic<std::size_t> writeIndex{0};  // next int to write, modulo size
        std::atomic<std::uint64_t> written{0};   // ints written in all
        int entries() const { return channels + 1; }
    };

    explicit Measurer(platform::Clock& clock = platform::steadyClock());
    ~Measurer();
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    // Set-up by the machine object --------------------------------------
    void attach(Api* api, std::atomic<std::uint8_t>* cancel);
    // Called after every completed session past the warm-up sessions.
    void setNotifier(std::function<void()> notify) { _notify = std::move(notify); }
    void setPiece(WorkpieceBase* piece) { _piece = piece; }
    // Gains per sensor (index 0-3), auto-ranging per sensor, thresholds in %
    // of the full scale.
    void setGains(const int gains[4], const bool autoRange[4], double underPercent, bool stopOnHit,
                  double overPercent);
    // The channels of the workpiece's planes: used sensors in ascending order.
    int setupChannels(WorkpieceBase& piece, int supportCount);
    // Or directly: the sensor (0-3) of each channel, ascending.
    void setChannels(const std::vector<int>& sensors);
    void setExternalControl(bool on) { _extControl = on; }
    void setRawRecording(bool on) { _rawRecording = on; }
    void setSpeedWindow(double centre, double halfWidth);
    // 0: normal mode; n > 0: continuous mode keeping every n-th sample.
    void setRecordStep(int step) { _recordStep = step; }
    void setSessions(int sessions, int warmUp, int preRevs);
    // No mark for this long ends the measurement with error 1; 0: no limit.
    void setMarkTimeout(int ms) { _markTimeoutMs = ms; }
    // Spectrum: highest frequency of the spectrum log (0: off), the bearing
    // frequency of each channel and the window half-width in %.
    void setSpectrum(double maxFreq, const double bearing[4], double deltaPercent);

    // One measurement at the current speed; the result is error().
    void measure();

    int error() const { return _error; }
    double rpm() const { return _rpm.load(); }
    bool leftWindow() const { return _leftWindow; }
    int channelCount() const { return _channels.load(); }
    int sensorOf(int channel) const;
    int gain(int sensor) const { return sensor >= 0 && sensor < 4 ? _gains[sensor].load() : 0; }
    // A copy of the four gain indexes (by sensor).
    std::array<int, 4> gains() const;
    // {1000, 100, 10, 1}[gain of the channel's sensor].
    int getGainFactor(int channel) const;
    int peak(int channel) const;
    int overThreshold() const { return _over; }
    int underThreshold() const { return _under; }
    // The board channel table of the last start.
    const std::vector<int>& channelTable() const { return _table; }
    // Sessions whose stream failed while the board answered may be measured
    // again this often before the measurement fails.
    static constexpr int kMaxFailedSessions = 3;
    int sessionsRun() const { return _session; }
    // The last measurement failed because its stream kept failing (or did
    // not complete) while the board's status showed no fault.
    bool streamFailed() const { return _streamFailed; }
    int sessionsCompleted() const { return _completed; }
    // Every session of the last measurement was measured (warm-up included).
    bool complete() const { return _completed >= _warmUp + _sessions; }
    // The last measurement failed because too few revolutions had a mark
    // period that fits the speed (marks missing or extra).
    bool marksFailed() const { return _marksFailed; }
    // A revolution whose mark period differs from the speed's by more than
    // this fraction is dropped; a session fails when at least kMinBadRevs
    // were dropped and they outnumber the good ones.
    static constexpr double kPeriodTolerance = 0.25;
    static constexpr int kMinBadRevs = 8;

    // Revolution record (window thread) ------------------------------------
    // The newest kind x points x (channels + 1) ints in time order (kind 1 in
    // continuous mode, 3 otherwise; whole revolutions in normal mode); null
    // when the record holds fewer or is not set up. *channels: the channels
    // of each point (its ints less one).
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind,
                                         unsigned* channels = nullptr);
    // Revolution r of the record appended to one vector per channel, after
    // resetting the workpiece's channels; the points per revolution, 0 when
    // the record does not hold it. In continuous mode revolution r is the
    // r-th block of that many recorded points.
    int fillRevPoints(std::vector<std::vector<float>>& channels, unsigned revolution);
    void clearRevRecord();
    std::shared_ptr<RevRecord> revRecord() const { return _record.load(); }

    // The clipping rule for one channel's sample (exposed for the tests).
    int clip(int channel, int sample);
    bool needsGainChange();

private:
    bool start();
    void runSessions();
    // True when the session stored a sample set.
    bool runSession();
    void closeMark(bool& revolutionEnd);
    void addSample(bool revolutionEnd);
    void recordRevolution();
    void recordPoint();
    void computeSpectrum();
    void bearingCheck(int channel, const std::vector<int>& magnitudes);
    void writeSpectrumLog();
    std::shared_ptr<RevRecord> ensureRecord(int points, bool continuous);
    bool cancelled() const { return _cancel->load() != 0; }
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    platform::Clock& _clock;
    Api* _api = nullptr;
    std::atomic<std::uint8_t>* _cancel = nullptr;
    std::atomic<std::uint8_t> _ownCancel{0};
    std::unique_ptr<LoggerBase> _log;
    WorkpieceBase* _piece = nullptr;
    std::function<void()> _notify;

    int _error = kNoError;
    bool _extControl = false;
    bool _rawRecording = false;

    // Gains and the channel map are read by the window thread (the gain
    // factors it shows) while the worker ranges the gains: atomics, in
    // fixed arrays that never move.
    std::atomic<int> _gains[4] = {0, 0, 0, 0};
    bool _auto[4] = {false, false, false, false};
    std::atomic<int> _map[kMaxChannels] = {0, 0, 0, 0};  // sensor of each channel
    std::atomic<int> _channels{0};
    int _peak[4] = {0, 0, 0, 0};
    int _previous[4] = {0, 0, 0, 0};  // the last sample of each channel
    int _over = 0;
    int _under = 0;
    unsigned _hitMask = 0;
    bool _firstBlockDone = false;
    bool _stopOnHit = false;
    std::vector<int> _table;

    // Sessions.
    std::int64_t _sampleCount = 0;
    int _session = 0;
    int _completed = 0;
    int _failedSessions = 0;
    bool _streamFailed = false;
    bool _marksFailed = false;
    int _goodRevs = 0;  // this session's revolutions whose period fits the speed
    int _badRevs = 0;   // and those dropped
    int _revCount = 0;
    std::int64_t _lastMarked = -1;
    std::int64_t _previousMark = -1;
    bool _inMark = false;
    double _period = 0;
    std::int64_t _sessionStartMs = 0;
    std::int64_t _lastMarkMs = 0;
    bool _revValid = false;
    bool _sessionComplete = false;
    bool _exit = false;
    bool _leftWindow = false;
    bool _seriesEnd = false;

    std::atomic<double> _rpm{0};
    double _windowCentre = 0;
    double _windowHalf = 1;
    double _sampleRate = 18175;
    double _samplesPerMinute = 18175 * 60.0;
    int _markTimeoutMs = 0;

    int _recordStep = 0;
    int _preRevs = 0;
    int _warmUp = 0;
    int _sessions = 1;
    std::vector<std::int32_t> _revBuffer;

    // The record's owner as both threads share it: the lock is held only
    // while the pointer is copied or replaced, never while the record is
    // read or written. (libstdc++ 12's atomic shared_ptr releases its inner
    // lock with relaxed order after a load, which leaves the load and a
    // later store unordered.)
    class SharedRecord {
    public:
        std::shared_ptr<RevRecord> load() const {
            std::lock_guard<std::mutex> guard(_lock);
            return _record;
        }
        void store(std::shared_ptr<RevRecord> record) {
            std::lock_guard<std::mutex> guard(_lock);
            _record.swap(record);  // the old one is released after the lock
        }

    private:
        mutable std::mutex _lock;
        std::shared_ptr<RevRecord> _record;
    };
    SharedRecord _record;
    std::size_t _sessionStartIndex = 0;

    // Spectrum.
    bool _spectrumOn = false;
    double _dftMaxFreq = 0;
    double _bearing[4] = {0, 0, 0, 0};
    double _dftDelta = 0;
    int _transformLength = 0;
    std::vector<double> _transform;
    std::vector<int> _maxMagnitude;  // bin-major: [bin * channels + channel]
    int _spectrumChannels = 0;
};
