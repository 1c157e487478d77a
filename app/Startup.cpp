#include "app/Startup.h"

#include <sys/resource.h>

#include <filesystem>

#include "platform/Files.h"
#include "platform/Text.h"
#include "resources/Fonts.h"
#include "service/Snapshot.h"
#include "service/SnapshotList.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "settings/Version.h"

namespace app {

namespace {

// "Above normal": a little ahead of ordinary programs, far from real time.
constexpr int kRaisedNice = -5;

// The folders of the working folder that the program writes into.
constexpr const char* kSettingsFolder = "db";
constexpr const char* kLogFolder = "logs";

}  // namespace

int removeInterruptedRewrites() {
    int removed = 0;
    for (const char* folder : kRewrittenFolders)
        removed += platform::removeStaleTemporaries(folder);
    // A snapshot's pictures and copies are written into a folder of its own.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kSnapshotsFolder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            removed += platform::removeStaleTemporaries(entry.path());
    return removed;
}

void makeWorkingFolders() {
    // Without "logs" event logging is off (the service menu removes it), so it
    // is made only in a working folder that was never used: with no settings
    // folder either.
    const bool fresh = !platform::isDirectory(kSettingsFolder);
    platform::makeDirectories(kSettingsFolder);
    if (fresh) platform::makeDirectories(kLogFolder);
}

void startUp(const std::string& commandLine, platform::SystemCommands& commands) {
    makeWorkingFolders();
    LoggerBase* log = mainLog();
    logLine(log, "Application start: %s %s", kProgramVersion, kProgramDate);
    logLine(log, "Command line: %S", platform::fromUtf8(commandLine).c_str());
    if (::setpriority(PRIO_PROCESS, 0, kRaisedNice) != 0)
        logLine(log, "Can't set highest priority");

    // Temporary files of rewrites that a kill or a power cut interrupted,
    // then the settings, the instrument serial of a machine without one and
    // the version.
    const int leftovers = removeInterruptedRewrites();
    if (leftovers > 0) logLine(log, "Removed %d temporary files of interrupted writes", leftovers);
    startSettings();
    resources::registerFonts();

    // Without a filter the system behaves as with the filter on.
    mainConfig().item(setting::writeFilterOff).setBool(commands.writeFilterOff().value_or(false));

    if (platform::removeFile(kOldProgramFile)) logLine(log, "tvk.old was deleted!");
    cleanErrorsFolder(SnapshotTime::now());
}

}  // namespace app
