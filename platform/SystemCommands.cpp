#include "platform/SystemCommands.h"

#include <chrono>

namespace platform {

namespace {

// systemctl only queues the reboot job; it never takes this long unless
// systemd hangs, and then the screen must not hang with it.
constexpr std::chrono::milliseconds kRebootLimit{10000};

SystemCommands* registered = nullptr;

}  // namespace

LinuxSystemCommands::LinuxSystemCommands(ProcessRunner& runner, Log log)
    : _runner(runner), _log(std::move(log)) {}

void LinuxSystemCommands::log(const std::string& line) const {
    if (_log) _log(line);
}

bool LinuxSystemCommands::reboot() {
    ProcessRequest request;
    request.argv = {"systemctl", "reboot"};
    request.timeLimit = kRebootLimit;
    const ProcessResult result = _runner.run(request);
    log("reboot: systemctl reboot, " + describe(result));
    return result.succeeded();
}

std::optional<bool> LinuxSystemCommands::writeFilterOff() {
    return std::nullopt;
}

bool LinuxSystemCommands::setWriteFilter(bool on) {
    const int result = kNotAvailable;
    log(std::string("setWriteFilter = ") + (on ? "On" : "Off") +
        ", result: " + std::to_string(result));
    return result == kSwitched;
}

SystemCommands& systemCommands() {
    if (registered) return *registered;
    static LinuxSystemCommands fallback(systemProcessRunner());
    return fallback;
}

SystemCommands* setSystemCommands(SystemCommands* commands) {
    SystemCommands* previous = registered;
    registered = commands;
    return previous;
}

}  // namespace platform
