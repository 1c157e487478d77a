#pragma once
// The few system operations the service menu asks of the machine's system:
// switching the disk write filter and rebooting. They belong to the
// program's system commands, which stand above the service library; the
// program fills these functions at start-up. An empty one is a command the
// system does not offer: the write filter then counts as not switched and a
// reboot does nothing but end the program.
#include <functional>

namespace service {

struct SystemHooks {
    // Switches the write filter on or off; true when the system did.
    std::function<bool(bool on)> setWriteFilter;
    // Starts the restart of the system and returns at once.
    std::function<void()> reboot;
};

// The process-wide hooks.
SystemHooks& systemHooks();

}  // namespace service
