#include "app/Startup.h"

#include <sys/resource.h>

#include "platform/Files.h"
#include "platform/Text.h"
#include "resources/Fonts.h"
#include "service/SnapshotList.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "settings/Version.h"

namespace app {

namespace {

// "Above normal": a little ahead of ordinary programs, far from real time.
constexpr int kRaisedNice = -5;

}  // namespace

void startUp(const std::string& commandLine, platform::SystemCommands& commands) {
    LoggerBase* log = mainLog();
    logLine(log, "Application start: %s %s", kProgramVersion, kProgramDate);
    logLine(log, "Command line: %S", platform::fromUtf8(commandLine).c_str());
    if (::setpriority(PRIO_PROCESS, 0, kRaisedNice) != 0)
        logLine(log, "Can't set highest priority");

    // Settings, the instrument serial of a machine without one, the version.
    startSettings();
    resources::registerFonts();

    // Without a filter the system behaves as with the filter on.
    mainConfig().item(setting::writeFilterOff).setBool(commands.writeFilterOff().value_or(false));

    if (platform::removeFile(kOldProgramFile)) logLine(log, "tvk.old was deleted!");
    // An update unpacked into the working folder and killed on the way
    // leaves its hidden temporary image there.
    platform::removeStaleTemporaries(".");
    cleanErrorsFolder(SnapshotTime::now());
}

}  // namespace app
