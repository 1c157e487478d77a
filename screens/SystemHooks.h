#pragma once
// The operating-system commands the main menu gives: the disk write filter,
// the disk check at the next start and the reboot. The program fills them at
// start-up; an empty member does nothing (tests record the calls).
#include <functional>

struct SystemHooks {
    // Switches the write filter on (true) or off for the next start.
    std::function<void(bool on)> setWriteFilter;
    // Schedules a check of the system disk for the next start; not waited for.
    std::function<void()> scheduleDiskCheck;
    // Asks the system to restart.
    std::function<void()> reboot;
};

// The process-wide hooks.
SystemHooks& systemHooks();
