#pragma once
// Machine: the single machine object of the program. It owns the hardware
// interface (the board's KApi or the demo machine), the drive speed control,
// the measurement acquisition and one worker thread. The worker connects to
// the board, runs one process at a time and, between processes, serves the
// screens' one-byte requests and polls the board every 20 ms. It tells the
// window of progress only through the Notifier.
//
// Threads. The window thread calls the operations; the worker runs processes,
// the idle poll and the connection. Requests and flags are bytes exchanged
// atomically; process code, phase and result share one atomic word, so a
// reader never sees a finished process code with a stale phase or result.
// The hardware interface is shared by reference count: the window thread's
// direct calls take a reference (under a small lock held only for the copy)
// and keep it for the call, so a reset or reconnection on the worker never
// frees it under them.
//
// Sections of the implementation: Machine.cpp holds the object, the
// operations, the worker loop, the idle poll and the connection;
// MachineProcesses.cpp the preparation of a process and the processes.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "machine/Api.h"
#include "machine/Engine.h"
#include "machine/KApi.h"
#include "machine/MachineBase.h"
#include "machine/Measurer.h"
#include "machine/Notifier.h"
#include "platform/Clock.h"
#include "platform/Files.h"

class LoggerBase;

class Machine : public MachineBase {
public:
    // The named lock that one running copy holds while it may use the board.
    static constexpr const char* kLockName = "KalvoTvk4Api";
    static constexpr int kConnectAttempts = 50;
    static constexpr int kReconnectDelayMs = 1000;
    static constexpr int kIdlePollMs = 20;
    static constexpr int kThreadStackBytes = 512 * 1024;
    // How long setUpdateMode waits for the worker to hand the board over.
    static constexpr int kUpdateAnswerMs = 3000;
    // A turn speed that cannot be computed (no nominal speed of the milling
    // drive, or a plane without radius): the turn is refused with this code.
    static constexpr int kTurnSpeedUnset = 9914;
    // Shown for kTurnSpeedUnset.
    static const wchar_t* turnSpeedUnsetText();

    struct Options {
        int connectDelayMs = 1000;         // between connection attempts
        Notifier* notifier = nullptr;      // not owned; none: nothing is told
        platform::Clock* clock = nullptr;  // none: the steady clock
        KApi::PortOpener openPort;         // empty: the board over USB
        platform::Path lockFile;           // empty: the default path of kLockName
    };

    // Process, phase and result as one consistent snapshot.
    struct Status {
        int process = 0;
        int phase = 0;
        int result = 0;
    };

    explicit Machine(int connectDelayMs, Notifier* notifier = nullptr);
    explicit Machine(const Options& options);
    ~Machine() override;

    // MachineBase, in slot order.
    bool start(int process) override;
    bool shutdown() override;
    bool cancel() override;
    void setSpeed(double value, bool direct) override;
    void startTraining() override;
    void clearRevRecord() override;
    bool checkBrakeTimeout() override;
    void saveSpeedCalibration(bool onlyAfterCalibration) override;
    void setLogging(bool on) override;
    int getPhase() override;
    double getAngle() override;
    double getRpm() override;
    int getAdcFullScale() override;
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind) override;
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind,
                                         unsigned* channels) override;
    int fillRevPoints(std::vector<std::vector<float>>& channels, unsigned revolution) override;
    std::wstring getApiName() override;
    int getResult() override;
    std::wstring getErrorText(int* code) override;
    double getUnits(std::wstring* name) override;
    void setPiece(WorkpieceBase* piece) override;
    WorkpieceBase* getPiece() override;
    int getDriveType() override;
    void setTurnTarget(double angle, double window, int plane) override;
    double setTurnSpeed(double speed, int plane) override;
    void applySettings() override;
    void updateBooster() override;
    int getGainFactor(int channel) override;
    void onKey(unsigned char key) override;
    void setBrake(bool on) override;
    void setFreza(bool on, int unit) override;
    bool isPacketLost() override;
    bool isWelderActive() override;
    bool isFrezerActive() override;
    bool checkLinkLost() override;
    int getWeldingProgress() override;
    bool setUpdateMode() override;
    void setGainLevel(int level) override;
    bool saveDumps(const std::wstring& folder) override;
    void resume() override;

    Status status() const;
    // True while the worker thread runs.
    bool isThreadRunning() const { return _threadRunning.load(); }
    // The demo machine stands in for the board.
    bool isDemo() const { return _demo.load(); }
    bool isConnected() const { return bool(sharedApi()); }
    // Calibration values (offset, factor per direction) of the last completed
    // speed calibration since the connection.
    bool calibrationValues(double out[4]) const;

    // Forgets the result of the last ready check, as at program start.
    static void resetSharedState();

    // The canned result sets: set k, plane i -> (amplitude, phase in degrees).
    static constexpr int kCannedSets = 60;
    static constexpr int kCannedFirstWalked = 15;
    static void cannedResult(int set, int plane, double* amplitude, double* phaseDeg);

private:
    // Status word: phase in bits 0-15, result in 16-31, process in 32-47;
    // bit 48 set while the Engine publishes the phase.
    static constexpr std::uint64_t kEnginePhaseBit = std::uint64_t(1) << 48;
    static std::uint64_t pack(int process, int phase, int result, bool enginePhase);
    static Status unpack(std::uint64_t word);
    void setPhase(int phase);
    void setResult(int result);
    int currentProcess() const;
    // The result of the last ready check, process-wide as the board's drive is.
    static std::atomic<bool>& lastReady();

    // Worker thread.
    static void* threadEntry(void* self);
    bool startThread();
    void threadMain();
    // Ends a process that was started but will never run; `tell`: the end
    // is notified.
    void dropPendingProcess(bool tell);
    void idlePoll();
    void connect(bool reconnect);
    void installApi(std::shared_ptr<Api> api);
    // The hardware interface for a direct call from the window thread.
    std::shared_ptr<Api> sharedApi() const;
    void publishApi(std::shared_ptr<Api> api);
    void dropApi();
    void setBoardName(const std::wstring& name);
    void updateAngle();
    void notify(int code);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Processes (MachineProcesses.cpp).
    int runProcess(int code);
    bool prepareProcess(int code);
    void miscParams(bool flag);
    bool readyCheck(bool continuous);
    void initBooster(int level);
    void sendBooster();
    bool runEngine(bool init);
    int engineResult() const;
    void calibrateSpeed();
    void measuringRun(int code);
    void measureAtSpeed(int code);
    void overspeedStop(int code);
    void turn();
    void storeCannedResult(int key);
    void inverterForSlot(int slot);
    // A fault result without any code gets one: the board's, else the lost link.
    void leaveFaultCode();
    // The workpiece's sessions per measurement, range-checked.
    int sessionCount(WorkpieceBase& piece);
    // A setting's value when it is a number within [lo, hi]; else its
    // factory value, logged.
    double checkedSetting(int id, int index, double lo, double hi);
    bool playback() const;
    int dInt(int id) const;
    double dFloat(int id) const;
    bool dBool(int id) const;

    platform::Clock& _clock;
    Notifier* _notifier;
    KApi::PortOpener _openPort;
    platform::Path _lockFile;
    int _connectDelayMs;

    Engine _engine;
    Measurer _measurer;
    std::unique_ptr<LoggerBase> _log;

    // The hardware interface: the worker's reference and the one the window
    // thread's direct calls take a copy of.
    std::shared_ptr<Api> _api;
    mutable std::mutex _apiLock;  // guards only the copy below, never a call
    std::shared_ptr<Api> _sharedApi;
    std::atomic<bool> _demo{false};
    mutable std::mutex _nameLock;
    std::wstring _boardName;

    pthread_t _thread{};
    bool _threadExists = false;  // window thread only
    std::atomic<bool> _threadRunning{false};

    std::atomic<std::uint64_t> _status;
    std::atomic<int> _enginePhase{0};
    std::atomic<int> _lastProcess{0};  // the running or last ended process
    std::atomic<bool> _speedLimit{false};
    std::atomic<bool> _turnRefused{false};
    // A code of the machine's own that the message shows in place of the
    // board's (overspeed, a workpiece speed that is no speed); 0: none.
    std::atomic<int> _ownError{0};
    // An emergency stop for overspeed happened: no saved speed is used until
    // a run has reached its target after a new calibration.
    std::atomic<bool> _recalibrate{false};

    std::atomic<WorkpieceBase*> _piece{nullptr};
    std::atomic<int> _driveType{0};
    std::atomic<bool> _planeMode{false};
    bool _belt = false;        // worker
    double _beltDiameter = 0;  // worker
    bool _extControl = false;  // worker, per process
    bool _playback = false;    // worker, per process
    double _windowFactor = 1;  // worker, per process
    double _savedHz = 0;       // worker, per process
    double _savedRpm = 0;

    std::atomic<int> _targetRpm{0};
    std::atomic<double> _angle{0};
    std::atomic<double> _liveRpm{0};
    std::atomic<double> _windowCentre{0};
    std::atomic<double> _engineTarget{0};
    std::atomic<bool> _reverseAngle{false};

    std::atomic<std::uint8_t> _cancel{0};
    std::atomic<std::uint8_t> _measuring{0};
    std::atomic<std::uint8_t> _millingSweep{0};
    std::atomic<std::uint8_t> _running{0};

    // Requests, served by the worker in this order.
    std::atomic<std::uint8_t> _reqBooster{0};
    std::atomic<std::uint8_t> _reqBrake{0};
    std::atomic<std::uint8_t> _reqMilling{0};
    std::atomic<std::uint8_t> _reqTraining{0};
    std::atomic<std::uint8_t> _reqUpdate{0};
    std::atomic<std::uint8_t> _reqLogOn{0};
    std::atomic<std::uint8_t> _reqLogOff{0};
    std::atomic<std::uint8_t> _reqMisc{0};
    std::atomic<std::uint8_t> _reqTurnSpeed{0};
    std::atomic<std::uint8_t> _reqReset{0};
    std::atomic<std::uint8_t> _reqStop{0};
    enum UpdateAnswer : int { kUpdatePending, kUpdateTaken, kUpdateRefused };
    std::atomic<int> _updateAnswer{kUpdatePending};

    std::atomic<bool> _brakeValue{false};
    std::atomic<bool> _millingOn{false};
    std::atomic<int> _millingUnit{0};
    std::atomic<int> _turnSetPoint{0};
    std::atomic<double> _turnTarget{0};
    std::atomic<double> _turnWindow{0};
    std::atomic<int> _turnPlane{0};
    std::atomic<std::int64_t> _brakeOnMs{0};

    std::atomic<std::uint8_t> _welderActive{0};
    std::atomic<int> _weldingProgress{-1};
    std::atomic<std::uint8_t> _frezerActive{0};
    std::atomic<std::uint8_t> _linkLost{0};

    std::atomic<int> _gainLevel{0};
    std::atomic<int> _requestedGainLevel{0};
    std::atomic<int> _cannedKey{-1};
    std::atomic<bool> _hexKeys{false};

    std::atomic<bool> _calibrationDone{false};
    std::atomic<double> _calibration[4]{};
};
