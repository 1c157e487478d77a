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

// The folders of the working folder in which files are rewritten through a
// temporary file ("." holds what an update unpacks); the snapshot folders
// below "errors" are cleaned too.
inline constexpr const char* kRewrittenFolders[] = {".", "db", "history", "configs", "logs"};

// Removes the temporary files that interrupted rewrites left in those
// folders (the one rule of platform::removeStaleTemporaries); returns how
// many.
int removeInterruptedRewrites();

// Makes the settings folder, and in a working folder never used before the
// log folder too, so that a first start keeps its settings and its log.
void makeWorkingFolders();

// Runs the steps in their order; `commands` answers the write-filter query.
void startUp(const std::string& commandLine, platform::SystemCommands& commands);

}  // namespace app
