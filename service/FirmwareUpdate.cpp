#include "service/FirmwareUpdate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/Text.h"
#include "service/Listing.h"
#include "settings/Drives.h"
#include "settings/Logger.h"

namespace {

std::atomic<int> gRunningThreads{0};

std::tm localNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    return local;
}

std::string lowerTrimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The last line the tool wrote, for the log: dfu-util ends with its verdict.
std::string lastLine(const std::string& output) {
    std::size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = output.find_last_of("\r\n", end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

bool usbDevicePresent(const std::string& vendorId, const std::string& productId,
                      const platform::Path& sysfsDevices) {
    const std::string vendor = lowerTrimmed(vendorId);
    const std::string product = lowerTrimmed(productId);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysfsDevices, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto v = platform::readFile(it->path() / "idVendor", 64);
        if (!v || lowerTrimmed(*v) != vendor) continue;
        const auto p = platform::readFile(it->path() / "idProduct", 64);
        if (p && lowerTrimmed(*p) == product) return true;
    }
    return false;
}

bool findFirmwareFiles(std::wstring& dfuFolder, std::vector<std::wstring>& files) {
    files.clear();
    std::wstring folder = L"tvk/dfu";
    if (!findProgramDrive(folder)) return false;
    dfuFolder = folder;
    files = filesWithExtension(platform::pathFromWide(folder), L".dfu");
    return true;
}

std::shared_ptr<FirmwareUpdate> FirmwareUpdate::create(std::wstring dfuFolder, std::wstring file,
                                                       FirmwareEnvironment environment) {
    if (!environment.runner) environment.runner = &platform::systemProcessRunner();
    if (!environment.clock) environment.clock = &platform::steadyClock();
    if (!environment.devicePresent) {
        const std::string vendor = environment.tools.vendorId;
        const std::string product = environment.tools.productId;
        environment.devicePresent = [vendor, product] { return usbDevicePresent(vendor, product); };
    }
    if (!environment.localTime) environment.localTime = localNow;
    return std::shared_ptr<FirmwareUpdate>(
        new FirmwareUpdate(std::move(dfuFolder), std::move(file), std::move(environment)));
}

FirmwareUpdate::FirmwareUpdate(std::wstring dfuFolder, std::wstring file,
                               FirmwareEnvironment environment)
    : _dfuFolder(std::move(dfuFolder)),
      _file(std::move(file)),
      _environment(std::move(environment)) {}

// The flashing thread holds the update, so it is never destroyed while the
// thread runs.
FirmwareUpdate::~FirmwareUpdate() = default;

int FirmwareUpdate::runningThreads() {
    return gRunningThreads.load(std::memory_order_acquire);
}

std::string FirmwareUpdate::backupName(const std::tm& local) {
    char name[64];
    std::snprintf(name, sizeof name, "fw-%04d%02d%02d%02d%02d%02d.bin", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

std::vector<std::string> FirmwareUpdate::backupArguments(const platform::Path& backup) const {
    const FirmwareTools& t = _environment.tools;
    return {t.dfuUtil.string(),
            "-d",
            t.vendorId + ":" + t.productId,
            "-a",
            "0",
            "-s",
            t.flashAddress,
            "-U",
            backup.string()};
}

std::vector<std::string> FirmwareUpdate::flashArguments() const {
    const FirmwareTools& t = _environment.tools;
    const platform::Path firmware =
        platform::joinPath(platform::pathFromWide(_dfuFolder), platform::pathFromWide(_file));
    return {t.dfuUtil.string(), "-d", t.vendorId + ":" + t.productId, "-a", "0", "-D",
            firmware.string()};
}

std::wstring FirmwareUpdate::backupFile() const {
    std::lock_guard<std::mutex> lock(_lock);
    return _backupFile;
}

void FirmwareUpdate::poll() {
    if (state() != FirmwareState::WaitingForDevice || _started) return;
    // One flash at a time: an update left running by an earlier screen
    // still owns the board.
    if (runningThreads() > 0 || !_environment.devicePresent()) return;
    _started = true;
    _busy.store(true, std::memory_order_release);
    gRunningThreads.fetch_add(1, std::memory_order_acq_rel);
    _state.store(FirmwareState::Flashing, std::memory_order_release);
    std::thread([self = shared_from_this()] { self->flashFirmware(); }).detach();
}

void FirmwareUpdate::forceNextState() {
    FirmwareState expected = FirmwareState::WaitingForDevice;
    if (_state.compare_exchange_strong(expected, FirmwareState::Flashing)) return;
    expected = FirmwareState::Flashing;
    _state.compare_exchange_strong(expected, FirmwareState::Finished);
}

void FirmwareUpdate::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(_lock);
    _idle.wait(lock, [this] { return !_busy.load(std::memory_order_acquire); });
}

bool FirmwareUpdate::runStep(const char* step, const std::vector<std::string>& argv) {
    platform::ProcessRequest request;
    request.argv = argv;
    request.captureOutput = true;
    const platform::ProcessResult result = _environment.runner->run(request);
    logLine(mainLog(), "flashFirmware: %s %s: %s, %s", step, argv.back().c_str(),
            platform::describe(result).c_str(), lastLine(result.output).c_str());
    return result.succeeded();
}

void FirmwareUpdate::flashFirmware() {
    _environment.clock->sleepFor(_environment.tools.settleDelay);

    const platform::Path folder = platform::joinPath(platform::pathFromWide(_dfuFolder), "backups");
    const platform::Path backup = platform::joinPath(folder, backupName(_environment.localTime()));
    {
        std::lock_guard<std::mutex> lock(_lock);
        _backupFile = platform::wideFromPath(backup);
    }
    if (!platform::makeDirectories(folder)) {
        logLine(mainLog(), "flashFirmware: cannot create %s", folder.c_str());
        finish(FirmwareOutcome::BackupFailed);
        return;
    }
    // A backup that the tool did not write, or wrote empty, is no backup.
    const bool saved =
        runStep("backup", backupArguments(backup)) && platform::fileSize(backup).value_or(0) > 0;
    if (!saved) {
        finish(FirmwareOutcome::BackupFailed);
        return;
    }
    flushVolume(platform::wideFromPath(folder));

    finish(runStep("flash", flashArguments()) ? FirmwareOutcome::Flashed
                                              : FirmwareOutcome::FlashFailed);
}

void FirmwareUpdate::finish(FirmwareOutcome outcome) {
    _outcome.store(outcome, std::memory_order_release);
    _state.store(FirmwareState::Finished, std::memory_order_release);
    gRunningThreads.fetch_sub(1, std::memory_order_acq_rel);
    std::lock_guard<std::mutex> lock(_lock);
    _busy.store(false, std::memory_order_release);
    _idle.notify_all();
}

const wchar_t* firmwareStateText(FirmwareState state, FirmwareOutcome outcome) {
    switch (state) {
        case FirmwareState::WaitingForDevice:
            return L"Установка драйвера";
        case FirmwareState::Flashing:
            return L"Подождите, идёт перепрошивка!";
        case FirmwareState::Finished:
            break;
    }
    switch (outcome) {
        case FirmwareOutcome::BackupFailed:
            return L"Ошибка сохранения прошивки! Плата не перепрошита, выключите станок!";
        case FirmwareOutcome::FlashFailed:
            return L"Ошибка перепрошивки! Выключите станок и повторите перепрошивку.";
        case FirmwareOutcome::None:
        case FirmwareOutcome::Flashed:
            break;
    }
    return L"Выключите станок и включите его не раньше, чем через минуту!";
}

bool FirmwareStrip::tick() {
    _update->poll();
    const bool redraw = _ticks % kBlinkTicks == 0;
    if (redraw) _blink = !_blink;
    ++_ticks;
    return redraw;
}

bool FirmwareStrip::key() {
    if (_update->state() == FirmwareState::Finished) return true;
    _update->forceNextState();
    return false;
}

bool FirmwareStrip::textVisible() const {
    return _blink || _update->state() == FirmwareState::Finished;
}

bool FirmwareStrip::textRed() const {
    const FirmwareOutcome outcome = _update->outcome();
    return _update->state() == FirmwareState::Flashing ||
           outcome == FirmwareOutcome::BackupFailed || outcome == FirmwareOutcome::FlashFailed;
}

const wchar_t* FirmwareStrip::text() const {
    return firmwareStateText(_update->state(), _update->outcome());
}
