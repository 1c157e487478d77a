#pragma once
// The program's start-up before its window: the start lines of the main
// log, the process priority, the settings (with the instrument serial and
// the program version), the fonts, the write filter's state, the program
// image an update left behind and the old snapshots.
#include <string>

#include "platform/SystemCommands.h"
#include "service/UpdatePackages.h"

namespace app {

// The previous program image, deleted at every start.
inline constexpr const char* kOldProgramFile = kOldImage;

// Runs the steps in their order; `commands` answers the write-filter query.
void startUp(const std::string& commandLine, platform::SystemCommands& commands);

}  // namespace app
