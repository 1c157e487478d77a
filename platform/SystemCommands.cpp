/*
 * Runs the reboot and the clock change as external commands through a ProcessRunner, each under a
 * ten-second limit, and logs the outcome before returning it as a bool. The write-filter and
 * disk-check calls start no process and give fixed answers. Callers reach one shared object
 * through systemCommands(), which prefers the registered pointer to a built-in fallback.
 */
#include "platform/SystemCommands.h"

#include <chrono>
#include <cstdio>

namespace platform {

namespace {

// systemctl only queues the reboot job; it never takes this long unless
// systemd hangs, and then the screen must not hang with it.
constexpr std::chrono::milliseconds kRebootLimit{10000};
// Setting the clock is one call to systemd's time service.
constexpr std::chrono::milliseconds kSetTimeLimit{10000};

// Not owned here: whoever registers an object must unregister it before destroying it.
SystemCommands* registered = nullptr;

}  // namespace

LinuxSystemCommands::LinuxSystemCommands(ProcessRunner& runner, Log log)
    : _runner(runner), _log(std::move(log)) {}

void LinuxSystemCommands::log(const std::string& line) const {
    // Calling an empty std::function throws, and the fallback object has no log.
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

bool LinuxSystemCommands::scheduleDiskCheck() {
    log("scheduleDiskCheck: not available");
    return false;
}

bool LinuxSystemCommands::setLocalTime(const std::tm& local) {
    char when[64];
    // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 prints as 2025-01.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    ProcessRequest request;
    request.argv = {"timedatectl", "set-time", when};
    request.timeLimit = kSetTimeLimit;
    const ProcessResult result = _runner.run(request);
    log(std::string("setLocalTime: timedatectl set-time \"") + when + "\", " + describe(result));
    return result.succeeded();
}

SystemCommands& systemCommands() {
    if (registered) return *registered;
    // Built on the first call that finds nothing registered, then kept, so a later return to the
    // default gets the same object.
    static LinuxSystemCommands fallback(systemProcessRunner());
    return fallback;
}

SystemCommands* setSystemCommands(SystemCommands* commands) {
    SystemCommands* previous = registered;
    registered = commands;
    return previous;
}

}  // namespace platform
