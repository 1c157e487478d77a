#pragma once
// The board firmware update, apart from its screen. Once the board has been
// put into its firmware-update (DFU) mode, the update waits for the board's
// DFU device, saves the board's current firmware into the folder "backups"
// of the dfu folder and then writes the chosen firmware file, each step by
// the system's dfu-util. A step that fails stops the update: no flash
// without a backup. The update lives in a shared object that the flashing
// thread holds too, so the screen may be left (keys force the states) while
// the thread still runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/ProcessRunner.h"

enum class FirmwareState {
    WaitingForDevice = 0,  // polling for the board's DFU device
    Flashing = 1,          // backup and flash under way
    Finished = 2,          // done, or forced on by a key
};

enum class FirmwareOutcome {
    None,          // no flash ended (yet)
    Flashed,       // backup saved and firmware written
    BackupFailed,  // the current firmware could not be saved; nothing was written
    FlashFailed,   // the backup was saved, writing the new firmware failed
};

// The outside tool and the board's DFU identity. The tool is the system's
// own, never one found on the drive.
struct FirmwareTools {
    platform::Path dfuUtil = "/usr/bin/dfu-util";
    // The board in DFU mode.
    std::string vendorId = "0483";
    std::string productId = "df11";
    // Start of the board's flash: the backup reads the flash segment from
    // here to its end.
    std::string flashAddress = "0x08000000";
    // The board's DFU device settles before it takes requests.
    std::chrono::milliseconds settleDelay{10'000};
    // A step of dfu-util that runs longer than this hangs: reading or writing
    // the board's flash takes well under a minute.
    std::chrono::milliseconds stepTimeLimit{5 * 60'000};
};

// What a firmware file is, before the board is handed over for it.
enum class FirmwareFileCheck {
    Valid,        // a DFU file for the board: its suffix and CRC check out
    Missing,      // no such file
    NotDfu,       // empty, cut, or without a valid DFU suffix
    OtherDevice,  // a DFU file made for another device
};

// Checks the file against the DFU suffix (the last 16 bytes: device,
// product and vendor ids, DFU version, "UFD", the suffix length, the CRC of
// everything before the CRC) and against the board's ids in `tools` (the id
// 0xFFFF stands for any).
FirmwareFileCheck checkFirmwareFile(const platform::Path& file, const FirmwareTools& tools = {});

// The message for a file that fails the check; null for a valid one.
const wchar_t* firmwareFileError(FirmwareFileCheck check);

// Whatever the update reaches outside itself; the defaults are the real ones.
struct FirmwareEnvironment {
    platform::ProcessRunner* runner = &platform::systemProcessRunner();
    platform::Clock* clock = &platform::steadyClock();
    // Whether the board's DFU device is present now.
    std::function<bool()> devicePresent;
    // The local time for the backup's name.
    std::function<std::tm()> localTime;
    FirmwareTools tools;
};

// Whether a USB device with these ids is present, from the device folders
// under `sysfsDevices` (normally /sys/bus/usb/devices).
bool usbDevicePresent(const std::string& vendorId, const std::string& productId,
                      const platform::Path& sysfsDevices = "/sys/bus/usb/devices");

// The firmware files offered for the update: the "*.dfu" entries of the dfu
// folder tvk/dfu of the drive, without names beginning with ".", sorted in
// descending order of their wide characters. `dfuFolder` becomes the found
// folder; nothing is offered (and the result is false) without one.
bool findFirmwareFiles(std::wstring& dfuFolder, std::vector<std::wstring>& files);

class FirmwareUpdate : public std::enable_shared_from_this<FirmwareUpdate> {
public:
    // A new update of `file` in `dfuFolder`, waiting for the device.
    static std::shared_ptr<FirmwareUpdate> create(std::wstring dfuFolder, std::wstring file,
                                                  FirmwareEnvironment environment = {});
    ~FirmwareUpdate();
    FirmwareUpdate(const FirmwareUpdate&) = delete;
    FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

    // One tick of the screen: while waiting, looks for the DFU device and,
    // once it is there, starts the flashing thread (never while another
    // update's thread still runs).
    void poll();
    // A key: waiting becomes flashing and flashing becomes finished, without
    // starting or stopping anything, so that the engineer can leave an
    // update that never reached the board. While the flashing thread runs
    // the key does nothing: the board is being written, and the finished
    // text would say it is done.
    void forceNextState();

    FirmwareState state() const { return _state.load(std::memory_order_acquire); }
    FirmwareOutcome outcome() const { return _outcome.load(std::memory_order_acquire); }
    // The flashing thread is running.
    bool busy() const { return _busy.load(std::memory_order_acquire); }
    // Waits until no flashing thread of this update runs.
    void waitUntilIdle();

    const std::wstring& dfuFolder() const { return _dfuFolder; }
    const std::wstring& file() const { return _file; }
    // The backup file of the flash that was started (empty before).
    std::wstring backupFile() const;

    // The backup's name for a local time: "fw-YYYYMMDDhhmmss.bin".
    static std::string backupName(const std::tm& local);
    // The argument vectors of the two steps.
    std::vector<std::string> backupArguments(const platform::Path& backup) const;
    std::vector<std::string> flashArguments() const;

    // Flashing threads of any update still running in this process.
    static int runningThreads();

private:
    FirmwareUpdate(std::wstring dfuFolder, std::wstring file, FirmwareEnvironment environment);
    void flashFirmware();
    void finish(FirmwareOutcome outcome);
    bool runStep(const char* step, const std::vector<std::string>& argv);

    const std::wstring _dfuFolder;
    const std::wstring _file;
    const FirmwareEnvironment _environment;
    std::atomic<FirmwareState> _state{FirmwareState::WaitingForDevice};
    std::atomic<FirmwareOutcome> _outcome{FirmwareOutcome::None};
    std::atomic<bool> _busy{false};
    bool _started = false;  // window thread only
    mutable std::mutex _lock;
    std::condition_variable _idle;
    std::wstring _backupFile;
};

// What the firmware screen shows: a blinking state text in a strip of the
// window. The screen keeps one of these beside its shared update.
class FirmwareStrip {
public:
    static constexpr int kHeight = 100;
    // The text blinks: it toggles every fifth tick of 100 ms.
    static constexpr int kBlinkTicks = 5;

    explicit FirmwareStrip(std::shared_ptr<FirmwareUpdate> update) : _update(std::move(update)) {}

    // Command 1 (tick): polls the update; true when the window is redrawn.
    bool tick();
    // Command 4 (key): true when the screen returns to its parent (in the
    // finished state); otherwise forces the next state.
    bool key();

    bool textVisible() const;
    bool textRed() const;
    const wchar_t* text() const;

    FirmwareUpdate& update() const { return *_update; }
    const std::shared_ptr<FirmwareUpdate>& sharedUpdate() const { return _update; }

private:
    std::shared_ptr<FirmwareUpdate> _update;
    int _ticks = 0;
    bool _blink = false;
};

// The state text the strip shows.
const wchar_t* firmwareStateText(FirmwareState state, FirmwareOutcome outcome);
