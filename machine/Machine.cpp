#include "machine/Machine.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <thread>
#include <utility>

#include "machine/MApi.h"
#include "machine/MachineErrors.h"
#include "platform/ProcessLock.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "workpiece/WorkpieceBase.h"

namespace {

Config::Item& item(int id) {
    return mainConfig().item(id);
}

}  // namespace

// Status word ----------------------------------------------------------------

std::uint64_t Machine::pack(int process, int phase, int result, bool enginePhase) {
    return std::uint64_t(std::uint16_t(phase)) | (std::uint64_t(std::uint16_t(result)) << 16) |
           (std::uint64_t(std::uint16_t(process)) << 32) | (enginePhase ? kEnginePhaseBit : 0);
}

Machine::Status Machine::unpack(std::uint64_t word) {
    Status s;
    s.phase = std::int16_t(word & 0xffff);
    s.result = std::int16_t((word >> 16) & 0xffff);
    s.process = std::uint16_t((word >> 32) & 0xffff);
    return s;
}

Machine::Status Machine::status() const {
    const std::uint64_t word = _status.load();
    Status s = unpack(word);
    if (word & kEnginePhaseBit) s.phase = _enginePhase.load();
    return s;
}

void Machine::setPhase(int phase) {
    std::uint64_t word = _status.load();
    for (;;) {
        const Status s = unpack(word);
        if (_status.compare_exchange_weak(word, pack(s.process, phase, s.result, false))) return;
    }
}

void Machine::setResult(int result) {
    std::uint64_t word = _status.load();
    for (;;) {
        const Status s = unpack(word);
        const std::uint64_t next = pack(s.process, s.phase, result, word & kEnginePhaseBit);
        if (_status.compare_exchange_weak(word, next)) return;
    }
}

int Machine::currentProcess() const {
    return unpack(_status.load()).process;
}

// Construction -----------------------------------------------------------------

Machine::Machine(int connectDelayMs, Notifier* notifier)
    : Machine(Options{connectDelayMs, notifier, nullptr, {}, {}}) {}

Machine::Machine(const Options& options)
    : _clock(options.clock ? *options.clock : platform::steadyClock()),
      _notifier(options.notifier),
      _openPort(options.openPort),
      _lockFile(options.lockFile.empty() ? platform::ProcessLock::defaultPath(kLockName)
                                         : options.lockFile),
      _connectDelayMs(options.connectDelayMs),
      _engine(_clock),
      _measurer(_clock),
      _log(createLogger("executor")),
      _status(pack(0, kPhaseConnecting, 0, false)) {
    if (_log) _log->open(true);
    _measurer.attach(nullptr, &_cancel);
    _measurer.setNotifier([this] { notify(0); });
    _engine.attach(nullptr, &_cancel, &_enginePhase);
    log("machine object created (connection delay %d ms)", _connectDelayMs);
    if (_log) _log->open(false);
}

Machine::~Machine() {
    _reqStop.exchange(1);
    _cancel.exchange(1);
    if (_threadExists) pthread_join(_thread, nullptr);
    _engine.attach(nullptr, &_cancel, &_enginePhase);
    _measurer.attach(nullptr, &_cancel);
    dropApi();
}

std::atomic<bool>& Machine::lastReady() {
    static std::atomic<bool> ready{true};
    return ready;
}

void Machine::resetSharedState() {
    lastReady() = true;
}

void Machine::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(_log.get(), format, args);
    va_end(args);
}

void Machine::notify(int code) {
    if (_notifier) _notifier->notify(code);
}

const wchar_t* Machine::turnSpeedUnsetText() {
    return L"Невозможно задать скорость подачи:\nне задана номинальная частота вращения "
           L"привода фрезы или радиус плоскости";
}

// Operations ------------------------------------------------------------------

bool Machine::start(int process) {
    if (process <= 0 || process > 0x7fff) return false;
    // A busy start is refused before anything of the running process changes.
    if (currentProcess() != 0) return false;
    _speedLimit = false;
    _turnRefused = false;
    _ownError = 0;
    _cannedKey = -1;
    _engine.clearSpeeds();
    WorkpieceBase* piece = _piece.load();
    if (process == kProcessMeasure && piece) {
        const double speed = piece->getSpeed();
        // A speed from a damaged file that is no number, or not even one
        // turn a minute, is never converted into a target.
        if (!std::isfinite(speed) || speed < 1) {
            log("start refused: workpiece speed %lg", speed);
            _ownError = machine_error::kSpeedInvalid;
            return false;
        }
        if (speed > item(setting::maxRpm).getFloat(_driveType.load())) {
            _speedLimit = true;
            return false;
        }
    }
    // The screens read a continuous record block by block from block 0: a
    // new run never hands out the blocks of the run before it. Dropped here,
    // before the worker can see the process, so no read comes in between.
    if (process == kProcessTest || process == kProcessTare) _measurer.clearRevRecord();
    std::uint64_t word = _status.load();
    for (;;) {
        const Status s = unpack(word);
        if (s.process != 0) return false;
        if (_status.compare_exchange_weak(word, pack(process, s.phase, 0, false))) break;
    }
    _lastProcess = process;
    return startThread();
}

bool Machine::startThread() {
    if (_threadExists && !_threadRunning.load()) {
        // The thread ended (update mode or shutdown): forget it.
        pthread_join(_thread, nullptr);
        _threadExists = false;
    }
    if (_threadExists) return true;
    _reqStop = 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max<std::size_t>(kThreadStackBytes, PTHREAD_STACK_MIN));
    _threadRunning = true;
    const int rc = pthread_create(&_thread, &attr, &Machine::threadEntry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        _threadRunning = false;
        log("worker thread not created (%d)", rc);
        dropPendingProcess(false);
        return false;
    }
    _threadExists = true;
    return true;
}

bool Machine::shutdown() {
    _reqStop.exchange(1);
    _cancel.exchange(1);
    return !_threadExists || !_threadRunning.load();
}

bool Machine::cancel() {
    if (_cancel.load() != 0) return currentProcess() == 0;
    _cancel.exchange(1);
    return false;
}

void Machine::setSpeed(double value, bool direct) {
    if (_running.load() == 0 && value > 0 && !lastReady().load()) {
        setResult(kResultFault);
        _cancel.exchange(1);
        return;
    }
    if (direct) {
        // Clamped, so that a set-point beyond 16 bits never wraps into the
        // opposite direction.
        const double raw =
            std::clamp(value * 100.0, double(-Engine::kMaxSetPoint), double(Engine::kMaxSetPoint));
        if (std::shared_ptr<Api> api = sharedApi()) api->setSpeed(std::int16_t(raw));
        _running = value > 0 ? 1 : 0;
        return;
    }
    // A target from a damaged file is no speed: the run goes on as it is.
    if (!std::isfinite(value) || value < 0 || value > 100000) {
        log("new target %lg refused", value);
        return;
    }
    _targetRpm = int(value);
    _cancel.exchange(1);
}

void Machine::startTraining() {
    _reqTraining.exchange(1);
}

void Machine::clearRevRecord() {
    _measurer.clearRevRecord();
}

bool Machine::checkBrakeTimeout() {
    if (!item(setting::clampOn).getBool()) return false;
    const int delay = item(setting::brakeDelay).getInt(_driveType.load());
    if (delay <= 0) return false;
    if (_clock.nowMs() - _brakeOnMs.load() <= std::int64_t(delay) * 1000) return false;
    setBrake(false);
    return true;
}

void Machine::saveSpeedCalibration(bool onlyAfterCalibration) {
    if (!_calibrationDone.load()) return;
    // The process that runs or, once its end was told, the one that ended.
    if (onlyAfterCalibration && _lastProcess.load() != kProcessCalibrate) return;
    Config::Item& calibrate = item(setting::calibrate);
    for (int i = 0; i < 4; ++i)
        calibrate.setFloat(_calibration[i].load(), i);
    mainConfig().save();
}

bool Machine::calibrationValues(double out[4]) const {
    if (!_calibrationDone.load()) return false;
    for (int i = 0; i < 4; ++i)
        out[i] = _calibration[i].load();
    return true;
}

void Machine::setLogging(bool on) {
    (on ? _reqLogOn : _reqLogOff).exchange(1);
    _clock.sleepMs(100);
}

int Machine::getPhase() {
    return status().phase;
}

double Machine::getAngle() {
    return _angle.load();
}

double Machine::getRpm() {
    const bool ext = item(setting::extControl).getBool(_driveType.load());
    if (_threadRunning.load() && _measuring.load() != 0 && (_measurer.rpm() >= 0.1 || ext)) {
        const double rpm = _measurer.rpm();
        if (item(setting::serviceMode).getBool() || rpm < 0.1) return std::round(rpm);
        return std::round(_windowCentre.load());
    }
    if (_demo.load() && platform::fileExists(MApi::kPlaybackFile))
        return std::round(_engineTarget.load());
    return std::round(_engine.measuredRpm());
}

int Machine::getAdcFullScale() {
    std::shared_ptr<Api> api = sharedApi();
    return api ? api->getAdcFullScale() : 0;
}

std::unique_ptr<int[]> Machine::copyRevRecord(unsigned* points, unsigned* kind) {
    return _measurer.copyRevRecord(points, kind);
}

std::unique_ptr<int[]> Machine::copyRevRecord(unsigned* points, unsigned* kind,
                                              unsigned* channels) {
    return _measurer.copyRevRecord(points, kind, channels);
}

int Machine::fillRevPoints(std::vector<std::vector<float>>& channels, unsigned revolution) {
    return _measurer.fillRevPoints(channels, revolution);
}

std::wstring Machine::getApiName() {
    std::lock_guard<std::mutex> guard(_nameLock);
    return _boardName;
}

void Machine::setBoardName(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(_nameLock);
    _boardName = name;
}

int Machine::getResult() {
    return status().result;
}

std::wstring Machine::getErrorText(int* code) {
    int c;
    std::wstring text;
    if (_speedLimit.load()) {
        c = machine_error::kSpeedAboveLimit;
        text = machine_error::machineErrorText(c);
    } else if (_turnRefused.load()) {
        c = kTurnSpeedUnset;
        text = turnSpeedUnsetText();
    } else if (const int own = _ownError.load(); own != 0) {
        c = own;
        text = machine_error::machineErrorText(c);
    } else if (std::shared_ptr<Api> api = sharedApi()) {
        c = api->getErrorText(&text);
        if (c >= machine_error::kExtInputFirst && c <= machine_error::kExtInputLast)
            text = machine_error::externalInputText(c);
    } else {
        c = machine_error::kInitialising;
        text = machine_error::machineErrorText(c);
    }
    if (code) *code = c;
    return machine_error::formatErrorMessage(c, text);
}

double Machine::getUnits(std::wstring* name) {
    if (WorkpieceBase* piece = _piece.load()) return piece->getUnits(name);
    if (name) name->clear();
    return 0;
}

void Machine::setPiece(WorkpieceBase* piece) {
    _piece = piece;
    if (piece) {
        _driveType = piece->isBeltDrive() ? 1 : 0;
        _planeMode = piece->getPlaneMode() != 0;
    } else {
        _driveType = 0;
        _planeMode = false;
    }
}

WorkpieceBase* Machine::getPiece() {
    return _piece.load();
}

int Machine::getDriveType() {
    return _driveType.load();
}

void Machine::setTurnTarget(double angle, double window, int plane) {
    _turnTarget = angle;
    _turnWindow = window;
    _turnPlane = plane;
    _millingSweep = window > 0 ? 1 : 0;
}

double Machine::setTurnSpeed(double speed, int plane) {
    const double maxRpm = item(setting::maxRpm).getFloat(2);
    const double nominal = item(setting::nominalSpeed).getFloat(2);
    double percent = speed;
    bool refused = !(nominal > 0) || !(maxRpm > 0);
    if (!refused && plane != 0) {
        WorkpieceBase* piece = _piece.load();
        const double v = piece ? piece->getRadius(plane) * 2 * M_PI * maxRpm / 60 : 0;
        if (v > 0)
            percent = std::min(v, speed) * 100 / v;
        else
            refused = true;
    }
    if (refused || !std::isfinite(percent)) {
        // The factory nominal speed is 0: the set-point would be infinite and
        // send the drive to its maximum. The turn is refused instead.
        _turnRefused = true;
        if (currentProcess() == kProcessTurn) {
            setResult(kResultFault);
            _cancel.exchange(1);
        }
        log("turn speed refused: nominal speed %lg, plane %d", nominal, plane);
        return 0;
    }
    percent = std::clamp(percent, 1.0, 100.0);
    const double setPoint = std::min(maxRpm * 50 / nominal * percent, double(0x7fff));
    _turnSetPoint = int(setPoint);
    _reqTurnSpeed.exchange(1);
    return percent;
}

void Machine::applySettings() {
    _reverseAngle = item(setting::reverseAngle).getBool();
    _reqMisc.exchange(1);
}

void Machine::updateBooster() {
    // The worker puts the gains of the settings into the measurer when it
    // serves the request, so that they never change under a measurement.
    _reqBooster.exchange(1);
}

int Machine::getGainFactor(int channel) {
    return _measurer.getGainFactor(channel);
}

void Machine::onKey(unsigned char key) {
    const bool hex = _hexKeys.load();
    int digit = -1;
    if (key >= '0' && key <= '9')
        digit = key - '0';
    else if (hex && key >= 'a' && key <= 'f')
        digit = key - 'a';
    else if (hex && key >= 'A' && key <= 'F')
        digit = key - 'A';
    if (digit >= 0) {
        // Canned results are invented data: only on the demo machine or in
        // service mode, never into a real workpiece's history.
        if (_demo.load() || item(setting::serviceMode).getBool()) {
            _cannedKey = digit;
            _cancel.exchange(1);
        }
        return;
    }
    switch (key) {
        case '-':
            if (_measuring.load()) notify(0);
            return;
        case 'h':
        case 'H':
            if (_measuring.load()) _hexKeys = true;
            return;
        case 'u':
            _linkLost.exchange(1);
            return;
        default:
            break;
    }
    std::shared_ptr<Api> api = sharedApi();
    if (!api) return;
    if (key == 's')
        api->setSpeed(100);
    else
        api->onKey(key);
}

void Machine::setBrake(bool on) {
    item(setting::clampOn).setBool(on);
    _brakeValue = on;
    if (on) _brakeOnMs = _clock.nowMs();
    _reqBrake.exchange(1);
}

void Machine::setFreza(bool on, int unit) {
    _millingOn = on;
    _millingUnit = unit != 0 ? 1 : 0;
    _reqMilling.exchange(1);
}

bool Machine::isPacketLost() {
    std::shared_ptr<Api> api = sharedApi();
    return api && api->isPacketLost();
}

bool Machine::isWelderActive() {
    return _welderActive.load() != 0;
}

bool Machine::isFrezerActive() {
    return _frezerActive.load() != 0;
}

bool Machine::checkLinkLost() {
    return _linkLost.exchange(0) != 0;
}

int Machine::getWeldingProgress() {
    return _weldingProgress.load();
}

bool Machine::setUpdateMode() {
    // The board must be there and idle: a request that waits would reach
    // whatever board is plugged in later.
    if (!_threadRunning.load() || currentProcess() != 0 || _demo.load() || !isConnected())
        return false;
    _updateAnswer = kUpdatePending;
    _reqUpdate.exchange(1);
    // Waited for in steps of the clock that also give the worker real time
    // to run, whatever clock the machine runs on.
    for (int waited = 0; waited < kUpdateAnswerMs && _threadRunning.load() &&
                         _updateAnswer.load() == kUpdatePending;
         ++waited) {
        _clock.sleepMs(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Not served in time: the request goes with the wait.
    _reqUpdate.exchange(0);
    const bool ok = _updateAnswer.exchange(kUpdatePending) == kUpdateTaken;
    log("update mode: %s", ok ? "board handed over" : "refused");
    return ok;
}

void Machine::setGainLevel(int level) {
    _requestedGainLevel = level;
    _gainLevel = -1;
    if (_measuring.load()) _cancel.exchange(1);
}

bool Machine::saveDumps(const std::wstring& folder) {
    // The worker fills and replaces the raw buffers while a process reads
    // the stream; they are written only between processes. A process cannot
    // start meanwhile: starts come from this same thread.
    if (currentProcess() != 0) return false;
    std::shared_ptr<Api> api = sharedApi();
    if (!api) return true;
    const platform::Path base = platform::pathFromWide(folder);
    int n = 1;
    for (int i = 0; i < Api::kRawBuffers; ++i) {
        if (!api->nextBuffer()) continue;
        char name[32];
        std::snprintf(name, sizeof name, "dump%03d.dat", n);
        platform::File file =
            platform::openFile(platform::joinPath(base, name), platform::OpenMode::Truncate);
        if (!file) continue;
        api->saveBuffer(file);
        ++n;
    }
    return true;
}

void Machine::resume() {
    std::uint64_t word = _status.load();
    for (;;) {
        if (word & kEnginePhaseBit) return;
        const Status s = unpack(word);
        if (s.phase != kPhaseOperatorStart) return;
        if (_status.compare_exchange_weak(word, pack(s.process, kPhaseMeasuring, s.result, false)))
            break;
    }
    notify(0);
}

// Worker thread ---------------------------------------------------------------

void* Machine::threadEntry(void* self) {
    // A raised priority is asked for and silently kept ordinary when the
    // system refuses it.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -5);
    static_cast<Machine*>(self)->threadMain();
    return nullptr;
}

void Machine::threadMain() {
    int rc = -1;
    while (_reqStop.load() == 0) {
        if (_reqReset.exchange(0)) {
            dropApi();
            // A start taken since the board was found gone cannot run on
            // it: it ends unrun and told, rather than being overwritten.
            for (;;) {
                dropPendingProcess(true);
                std::uint64_t idle = _status.load();
                if (unpack(idle).process != 0) continue;
                if (_status.compare_exchange_strong(
                        idle, pack(kProcessConnect, kPhaseConnecting, 0, false)))
                    break;
            }
            _lastProcess = kProcessConnect;
            // A board lost after the machine had worked, not at the first
            // connection; also when a process found it gone and failed.
            if (rc != -1) _linkLost.exchange(1);
        }
        const int code = currentProcess();
        if (code != 0) {
            int result = 0;
            if (code == kProcessConnect) {
                connect(rc != -1);
                result = status().result;
            } else {
                rc = runProcess(code);
                result = rc;
            }
            // Process code and phase are cleared with the final result in one
            // store before the window hears of the end, so that a start in
            // reaction to the notification is taken.
            _status = pack(0, kPhaseIdle, result, false);
            notify(code);
            continue;
        }
        idlePoll();
        rc = 0;
    }
    _cancel.exchange(1);
    _threadRunning = false;
    // A start that came while the loop was ending would otherwise stay
    // pending forever and refuse every later start: it ends unrun, as a
    // fault, and the window hears of it like of any other end.
    dropPendingProcess(true);
}

void Machine::dropPendingProcess(bool tell) {
    std::uint64_t word = _status.load();
    for (;;) {
        const Status s = unpack(word);
        if (s.process == 0) return;
        if (_status.compare_exchange_weak(word, pack(0, kPhaseIdle, kResultFault, false))) {
            log("process %d not run: the worker ended", s.process);
            if (tell) notify(s.process);
            return;
        }
    }
}

void Machine::idlePoll() {
    if (!_api) {
        _clock.sleepMs(kIdlePollMs);
        return;
    }
    Api& api = *_api;
    if (_reqBooster.exchange(0)) {
        initBooster(0);
        sendBooster();
    }
    if (_reqBrake.exchange(0)) api.setBrake(_brakeValue.load());
    if (_reqMilling.exchange(0)) {
        int slot = item(setting::gearTypeIdx).getInt(2);
        if (_millingUnit.load() != 0) slot = 1 - slot;
        inverterForSlot(slot);
        api.setFreza(_millingOn.load(), _millingUnit.load());
    }
    if (_reqTraining.exchange(0)) api.startTraining();
    if (_reqUpdate.exchange(0)) {
        // Only a board that took the request hands itself over.
        const bool ok = !_demo.load() && api.setUpdateMode();
        _updateAnswer = ok ? kUpdateTaken : kUpdateRefused;
        if (ok) {
            _reqStop.exchange(1);
            return;
        }
    }
    if (_reqLogOn.exchange(0)) api.setLogging(true);
    if (_reqLogOff.exchange(0)) api.setLogging(false);
    if (_reqMisc.exchange(0)) miscParams(item(setting::gearType).getBool(1));
    if (!api.isConnected()) _reqReset.exchange(1);
    updateAngle();
    if (api.isWelderActive()) {
        _welderActive = 1;
        _weldingProgress = api.getWeldingProgress();
    } else {
        _welderActive = 0;
        _weldingProgress = -1;
    }
    _frezerActive = item(setting::gearType).getBool(2) && api.isFrezerActive() ? 1 : 0;
    _clock.sleepMs(kIdlePollMs);
}

void Machine::updateAngle() {
    double angle = 0;
    // A failed read keeps the last published angle rather than showing 0.
    if (!_api || !_api->getAngle(&angle)) return;
    if (_reverseAngle.load() && angle > 0.1) angle = 360 - angle;
    _angle = angle;
}

std::shared_ptr<Api> Machine::sharedApi() const {
    std::lock_guard<std::mutex> guard(_apiLock);
    return _sharedApi;
}

void Machine::publishApi(std::shared_ptr<Api> api) {
    std::shared_ptr<Api> old;
    {
        std::lock_guard<std::mutex> guard(_apiLock);
        old = std::exchange(_sharedApi, std::move(api));
    }
    // `old` goes out of scope here, outside the lock.
}

void Machine::installApi(std::shared_ptr<Api> api) {
    _api = std::move(api);
    _demo = dynamic_cast<MApi*>(_api.get()) != nullptr;
    _engine.attach(_api.get(), &_cancel, &_enginePhase);
    _measurer.attach(_api.get(), &_cancel);
    publishApi(_api);
}

void Machine::dropApi() {
    // A request meant for this board goes with it.
    _reqUpdate.exchange(0);
    // The window thread may still hold a copy for a direct call; the object
    // goes when the last copy does.
    publishApi(nullptr);
    _engine.attach(nullptr, &_cancel, &_enginePhase);
    _measurer.attach(nullptr, &_cancel);
    _api.reset();
    _demo = false;
}

void Machine::connect(bool reconnect) {
    if (_log) _log->open(true);
    log("connect (reconnect: %c)", reconnect ? 'y' : 'n');
    for (int attempt = 0;
         (reconnect || attempt < kConnectAttempts) && !_api && _reqStop.load() == 0; ++attempt) {
        std::shared_ptr<Api> api;
        // Only the running copy that holds the named lock talks to the board.
        if (platform::holdProcessLock(_lockFile)) api = KApi::create(_clock, _openPort);
        _clock.sleepMs(reconnect ? kReconnectDelayMs : _connectDelayMs);
        if (api && !api->isConnected()) api.reset();
        if (api) {
            // A board whose link went while it drove still drives: every
            // connection first sends the drive to rest.
            api->setSpeed(0);
            installApi(std::move(api));
        }
    }
    if (!_api) {
        log("no board: demo machine");
        installApi(std::make_shared<MApi>(_clock));
    }
    setBoardName(_api->getName());
    _calibrationDone = false;
    _engine.clearCalibrationDone();
    log("connected: %ls", getApiName().c_str());
    if (_log) _log->open(false);
}
