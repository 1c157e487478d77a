#pragma once
// The operating system's own commands that screens reach: the reboot, the
// disk write filter, the disk check at the next start and the clock. The
// machine's computer restarts and sets its clock through systemd; a disk
// write filter of the kind the screens switch and a disk check scheduled
// for the next start have no counterpart here, so the filter's query reads
// "not available" (as if the filter stayed on), and switching it or
// scheduling the check fails with "not available", never pretending success.
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "platform/ProcessRunner.h"

namespace platform {

class SystemCommands {
public:
    // The result of a write-filter switch when its tool is not there or its
    // status could not be read.
    static constexpr int kNotAvailable = -33;
    // The result the write-filter tool gives when the switch took effect.
    static constexpr int kSwitched = -1;

    virtual ~SystemCommands() = default;
    // Asks the system to restart and returns without waiting for it; false
    // when the request was refused (nothing will restart).
    virtual bool reboot() = 0;
    // The write filter's state: true off, false on; none when it cannot be
    // known (no filter).
    virtual std::optional<bool> writeFilterOff() = 0;
    // Switches the write filter on or off; true only when the switch took
    // effect.
    virtual bool setWriteFilter(bool on) = 0;
    // Schedules a check of the system disk for the next start and returns
    // without waiting for it; true when it was scheduled.
    virtual bool scheduleDiskCheck() = 0;
    // Sets the system clock to `local` (its date and time fields, local
    // time); false when the system refused (the clock stays as it was).
    virtual bool setLocalTime(const std::tm& local) = 0;
};

// The commands of this system: "systemctl reboot" and "timedatectl set-time"
// through the process runner; no write filter, no disk check. Every outcome
// goes to `log` as one line.
class LinuxSystemCommands : public SystemCommands {
public:
    using Log = std::function<void(const std::string& line)>;

    explicit LinuxSystemCommands(ProcessRunner& runner, Log log = {});
    bool reboot() override;
    std::optional<bool> writeFilterOff() override;
    bool setWriteFilter(bool on) override;
    bool scheduleDiskCheck() override;
    bool setLocalTime(const std::tm& local) override;

private:
    void log(const std::string& line) const;

    ProcessRunner& _runner;
    Log _log;
};

// The process-wide commands: the registered ones, else the Linux commands
// on the system's process runner without a log.
SystemCommands& systemCommands();
// Registers `commands` (not owned; null: back to the default); returns the
// previous registration.
SystemCommands* setSystemCommands(SystemCommands* commands);

}  // namespace platform
