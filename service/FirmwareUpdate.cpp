/*
 * Checks a firmware file, looks for the board among the USB devices and runs an update that saves
 * the board's present firmware before writing the new one. Repeated calls of poll start one
 * detached thread as soon as the device is there; that thread makes the backup, flashes and ends
 * in finish. State, outcome and the busy mark are atomics shared with the screen, while the mutex
 * covers the backup path and the wait for idle. A process-wide count of threads holds back an
 * update while another is still running. FirmwareStrip calls poll on each tick and turns state and
 * outcome into text, colour and blinking.
 */
#include "service/FirmwareUpdate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "platform/Text.h"
#include "service/Listing.h"
#include "settings/Drives.h"
#include "settings/Logger.h"

namespace {

// Shared by all updates: poll raises it before starting a thread and finish lowers it.
std::atomic<int> gRunningThreads{0};

std::tm localNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    return local;
}

// Makes ids comparable as text: sysfs values end in a line break, so "0ABC\n" becomes "0abc".
std::string lowerTrimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The last line the tool wrote, for the log: dfu-util ends with its verdict.
std::string lastLine(const std::string& output) {
    // Trailing line breaks are skipped before the line's start is sought: in "a\nb\r\n" end is 2
    // and start is 1, which gives "b". Output that is empty or holds just line breaks gives an
    // empty string.
    std::size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = output.find_last_of("\r\n", end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The DFU suffix: bcdDevice, idProduct, idVendor, bcdDFU (16 bits each,
// little-endian), the signature "UFD", bLength, dwCRC.
constexpr std::size_t kSuffixBytes = 16;
// A firmware image is at most a few megabytes.
constexpr std::size_t kMaxFirmwareBytes = 64u << 20;

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended; bytes 34 12 (hex)
// give 0x1234. The caller must make sure that at + 1 is within the string.
unsigned le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

// 0xFFFF in the file stands for any device. The expected id must be hexadecimal text, because
// std::stoul throws on anything it cannot parse.
bool idMatches(unsigned id, const std::string& expected) {
    return id == 0xFFFF || id == std::stoul(expected, nullptr, 16);
}

}  // namespace

FirmwareFileCheck checkFirmwareFile(const platform::Path& file, const FirmwareTools& tools) {
    if (!platform::fileExists(file) || platform::isDirectory(file))
        return FirmwareFileCheck::Missing;
    // Asks for one byte more than the limit, so a file that is too large can be told from one of
    // exactly the limit.
    const std::optional<std::string> bytes = platform::readFile(file, kMaxFirmwareBytes + 1);
    if (!bytes) return FirmwareFileCheck::Missing;
    // Needs at least one byte before the suffix; this also keeps the subtraction below from
    // wrapping around.
    if (bytes->size() <= kSuffixBytes || bytes->size() > kMaxFirmwareBytes)
        return FirmwareFileCheck::NotDfu;
    const std::size_t suffix = bytes->size() - kSuffixBytes;
    // The four 16-bit fields fill suffix bytes 0 to 7, the signature 8 to 10, the length is byte
    // 11 and the CRC takes 12 to 15.
    const unsigned length = static_cast<unsigned char>((*bytes)[suffix + 11]);
    if (bytes->compare(suffix + 8, 3, "UFD") != 0 || length < kSuffixBytes) {
        return FirmwareFileCheck::NotDfu;
    }
    // The stored CRC is the CRC-32 register without its final inversion.
    const std::size_t covered = bytes->size() - 4;
    // Covers everything except the stored CRC itself. The size limit above makes the cast to uInt
    // lossless.
    const uLong crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes->data()), static_cast<uInt>(covered));
    if ((~static_cast<std::uint32_t>(crc)) != le32(*bytes, covered))
        return FirmwareFileCheck::NotDfu;
    // Compared only after the CRC has matched, so a damaged file is reported as damaged and not as
    // meant for another device.
    if (!idMatches(le16(*bytes, suffix + 4), tools.vendorId) ||
        !idMatches(le16(*bytes, suffix + 2), tools.productId))
        return FirmwareFileCheck::OtherDevice;
    return FirmwareFileCheck::Valid;
}

// Null means the file may be used; callers must test for it before showing the text.
const wchar_t* firmwareFileError(FirmwareFileCheck check) {
    switch (check) {
        case FirmwareFileCheck::Valid:
            return nullptr;
        case FirmwareFileCheck::Missing:
            return L"Ошибка!\nФайл прошивки не найден!";
        case FirmwareFileCheck::NotDfu:
            return L"Ошибка!\nФайл прошивки повреждён или не является файлом DFU!";
        case FirmwareFileCheck::OtherDevice:
            return L"Ошибка!\nФайл прошивки предназначен для другого устройства!";
    }
    return nullptr;
}

// Entries without a readable idVendor are passed over. The error_code overloads turn a missing
// folder or a failed step into "not present" instead of an exception.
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

// The file list is emptied in either case, but dfuFolder changes only on success. True means the
// folder was found; the list may still be empty.
bool findFirmwareFiles(std::wstring& dfuFolder, std::vector<std::wstring>& files) {
    files.clear();
    std::wstring folder = L"tvk/dfu";
    if (!findProgramDrive(folder)) return false;
    dfuFolder = folder;
    files = filesWithExtension(platform::pathFromWide(folder), L".dfu");
    return true;
}

// Fills in whatever the environment leaves unset, so the other methods use its members without
// checks. The update must be held by a shared_ptr, since poll calls shared_from_this.
std::shared_ptr<FirmwareUpdate> FirmwareUpdate::create(std::wstring dfuFolder, std::wstring file,
                                                       FirmwareEnvironment environment) {
    if (!environment.runner) environment.runner = &platform::systemProcessRunner();
    if (!environment.clock) environment.clock = &platform::steadyClock();
    if (!environment.devicePresent) {
        // Copied into the closure because environment is moved away below.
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

// Zero-padded fields make the names sort by time: 5 January 2024, 09:07:03 gives
// "fw-20240105090703.bin". tm counts years from 1900 and months from 0, hence the two additions.
std::string FirmwareUpdate::backupName(const std::tm& local) {
    char name[64];
    std::snprintf(name, sizeof name, "fw-%04d%02d%02d%02d%02d%02d.bin", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

// -U reads from the board into the file. The path has to stay last, as runStep logs the last
// argument as the step's file.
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

// Returns a copy under the lock, since the flashing thread writes the path.
std::wstring FirmwareUpdate::backupFile() const {
    std::lock_guard<std::mutex> lock(_lock);
    return _backupFile;
}

void FirmwareUpdate::poll() {
    // _started makes this a one-time start, and a state moved on by forceNextState also keeps the
    // thread from starting.
    if (state() != FirmwareState::WaitingForDevice || _started) return;
    // One flash at a time: an update left running by an earlier screen
    // still owns the board.
    if (runningThreads() > 0 || !_environment.devicePresent()) return;
    _started = true;
    // Busy mark, count and state are set before the thread exists; set afterwards, they could
    // overwrite what a quickly ending thread stored in finish.
    _busy.store(true, std::memory_order_release);
    gRunningThreads.fetch_add(1, std::memory_order_acq_rel);
    _state.store(FirmwareState::Flashing, std::memory_order_release);
    std::thread([self = shared_from_this()] { self->flashFirmware(); }).detach();
}

// Moves at most one state per call and runs no tool: waiting becomes flashing, the next call makes
// it finished, and further calls change nothing. While the thread is busy it alone decides the
// state.
void FirmwareUpdate::forceNextState() {
    if (busy()) return;
    FirmwareState expected = FirmwareState::WaitingForDevice;
    if (_state.compare_exchange_strong(expected, FirmwareState::Flashing)) return;
    expected = FirmwareState::Flashing;
    _state.compare_exchange_strong(expected, FirmwareState::Finished);
}

void FirmwareUpdate::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(_lock);
    _idle.wait(lock, [this] { return !_busy.load(std::memory_order_acquire); });
}

// Blocks the calling thread until the tool ends or its time limit passes, and logs success and
// failure alike. argv must not be empty.
bool FirmwareUpdate::runStep(const char* step, const std::vector<std::string>& argv) {
    platform::ProcessRequest request;
    request.argv = argv;
    request.captureOutput = true;
    request.timeLimit = _environment.tools.stepTimeLimit;
    const platform::ProcessResult result = _environment.runner->run(request);
    logLine(mainLog(), "flashFirmware: %s %s: %s, %s", step, argv.back().c_str(),
            platform::describe(result).c_str(), lastLine(result.output).c_str());
    return result.succeeded();
}

void FirmwareUpdate::flashFirmware() {
    // Gives the newly found device time to settle before the tool first addresses it.
    _environment.clock->sleepFor(_environment.tools.settleDelay);

    const platform::Path folder = platform::joinPath(platform::pathFromWide(_dfuFolder), "backups");
    const platform::Path backup = platform::joinPath(folder, backupName(_environment.localTime()));
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Published before the file exists, so after a failed backup it names the intended file
        // and proves nothing about its presence.
        _backupFile = platform::wideFromPath(backup);
    }
    if (!platform::makeDirectories(folder)) {
        logLine(mainLog(), "flashFirmware: cannot create %s", folder.c_str());
        finish(FirmwareOutcome::BackupFailed);
        return;
    }
    // The tool writes a hidden temporary that takes the backup's name only
    // once the tool succeeded: a killed, hung or failing tool never leaves
    // a cut backup under a backup's name. A backup that the tool did not
    // write, or wrote empty, is no backup.
    const platform::Path temp = platform::temporarySibling(backup);
    // The order matters: the size is looked at only after the tool succeeded, and the rename comes
    // last. A size that cannot be read counts as 0 and fails the backup.
    const bool saved = runStep("backup", backupArguments(temp)) &&
                       platform::fileSize(temp).value_or(0) > 0 &&
                       platform::renameFile(temp, backup);
    if (!saved) {
        platform::removeFile(temp);
        flushVolume(platform::wideFromPath(folder));
        finish(FirmwareOutcome::BackupFailed);
        return;
    }
    // Flushed before flashing starts, because from then on the backup is the copy of the firmware
    // being replaced.
    flushVolume(platform::wideFromPath(folder));

    finish(runStep("flash", flashArguments()) ? FirmwareOutcome::Flashed
                                              : FirmwareOutcome::FlashFailed);
}

// The outcome is stored before the state, so whoever sees Finished also finds the matching
// outcome. The count drops before the busy mark, so once waitUntilIdle returns this thread no
// longer holds back another update.
void FirmwareUpdate::finish(FirmwareOutcome outcome) {
    _outcome.store(outcome, std::memory_order_release);
    _state.store(FirmwareState::Finished, std::memory_order_release);
    gRunningThreads.fetch_sub(1, std::memory_order_acq_rel);
    // Clearing the mark under the lock keeps the notification from falling between a waiter's
    // check and its sleep, which would leave it waiting forever.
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
    // The outcome matters only in the finished state; None shares the closing text with Flashed.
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
    // Tested before the counter rises, so the very first tick already repaints; with a kBlinkTicks
    // of 5, ticks 0, 5 and 10 would flip the text. The update is polled on every tick regardless.
    const bool redraw = _ticks % kBlinkTicks == 0;
    if (redraw) _blink = !_blink;
    ++_ticks;
    return redraw;
}

// True tells the caller to leave the screen; before the finish a key only pushes the state on.
bool FirmwareStrip::key() {
    if (_update->state() == FirmwareState::Finished) return true;
    _update->forceNextState();
    return false;
}

bool FirmwareStrip::textVisible() const {
    // The finished text stands still, so the instruction stays readable.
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
