#include "service/Snapshot.h"

#include <time.h>

#include <cwchar>

#include "machine/MachineBase.h"
#include "platform/Text.h"
#include "service/SafeName.h"
#include "service/SnapshotFiles.h"
#include "settings/Drives.h"
#include "settings/Settings.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr const char* kHistoryFolder = "history";
constexpr const wchar_t* kHistoryExtension = L".dat";
constexpr const char* kLogsFolder = "logs";

// A name from the workpiece that may stand as one component of a path.
bool isPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\") == std::wstring::npos && name.find(L'\0') == name.npos;
}

// Copies a file that is there (a regular file itself); false only when such
// a file was not copied.
bool copyWhenThere(const platform::Path& from, const platform::Path& to) {
    return !snapshot_files::isRegularFile(from) || snapshot_files::copyRegularFile(from, to);
}

bool copySeriesFile(MachineBase& machine, const platform::Path& folder) {
    WorkpieceBase* piece = machine.getPiece();
    if (!piece) return true;
    const std::wstring file = piece->getName(true) + kHistoryExtension;
    if (!isPlainName(file)) return true;
    const platform::Path name = platform::pathFromWide(file);
    return copyWhenThere(platform::joinPath(kHistoryFolder, name),
                         platform::joinPath(folder, name));
}

bool copySettingsFile(const platform::Path& folder) {
    std::wstring file = mainConfig().fileName();
    if (file.empty()) file = mainSettingsFile();
    if (file.empty()) return true;
    const platform::Path source = platform::pathFromWide(file);
    return copyWhenThere(source, platform::joinPath(folder, source.filename()));
}

bool copyLogs(const platform::Path& folder) {
    bool whole = true;
    for (const std::string& name : snapshot_files::plainFiles(kLogsFolder))
        whole = copyWhenThere(platform::joinPath(kLogsFolder, name),
                              platform::joinPath(folder, name)) &&
                whole;
    return whole;
}

// How many later seconds a snapshot tries when its own is taken.
constexpr int kMaxStampTries = 60;

SnapshotTime secondsLater(const SnapshotTime& t, int seconds) {
    tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second + seconds;
    local.tm_isdst = -1;
    return SnapshotTime::fromTime(static_cast<std::int64_t>(::mktime(&local)));
}

}  // namespace

SnapshotTime SnapshotTime::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return fromTime(ts.tv_sec);
}

SnapshotTime SnapshotTime::fromTime(std::int64_t secondsSinceEpoch) {
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    tm local{};
    ::localtime_r(&seconds, &local);
    SnapshotTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

std::wstring snapshotStamp(const SnapshotTime& t) {
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return stamp;
}

std::wstring snapshotName(int code, std::wstring_view typed) {
    if (code == kSnapshotDescribed)
        return safeFileName(typed, kUnnamedSnapshot, kSnapshotNameReserve);
    if (code >= kSnapshotNumberCode) return std::to_wstring(code - kSnapshotNumberCode);
    return {};
}

std::wstring snapshotFolderName(std::wstring_view name, const SnapshotTime& time) {
    std::wstring folder(name);
    folder += L'_';
    folder += snapshotStamp(time);
    return folder;
}

platform::Path writeSnapshot(std::wstring_view name, const SnapshotSources& sources, bool* whole) {
    if (whole) *whole = false;
    if (sources.prepare) sources.prepare();
    const SnapshotTime now = sources.now ? sources.now() : SnapshotTime::now();
    // Whoever calls, the name stays one plain component of the path.
    const std::wstring safe = safeFileName(name, kUnnamedSnapshot, kSnapshotNameReserve);
    // The folder "errors" is the program's own and may be a link to a folder
    // elsewhere; an entry in it is never followed. Each snapshot gets a
    // folder of its own: a second one of the same name within one second
    // takes the next free second's stamp, and anything other than a real
    // folder in its place is refused.
    if (!snapshot_files::makeFolder(kSnapshotsFolder, true) &&
        !platform::isDirectory(kSnapshotsFolder))
        return {};
    platform::Path folder;
    for (int later = 0;; ++later) {
        const SnapshotTime stamp = later == 0 ? now : secondsLater(now, later);
        folder = platform::joinPath(kSnapshotsFolder,
                                    platform::pathFromWide(snapshotFolderName(safe, stamp)));
        if (snapshot_files::makeFolder(folder, false)) break;
        if (later >= kMaxStampTries || !platform::fileExists(folder) ||
            !snapshot_files::isRealDirectory(folder))
            return {};
    }
    const std::wstring folderText = platform::wideFromPath(folder);

    // The raw buffers are left out while a process runs; that is no failure.
    bool written = true;
    if (sources.machine) sources.machine->saveDumps(folderText);
    if (sources.dumpScreens) written = sources.dumpScreens(folderText) && written;
    if (sources.machine) written = copySeriesFile(*sources.machine, folder) && written;
    written = copySettingsFile(folder) && written;
    // No log file is open for writing while it is copied.
    if (sources.machine) sources.machine->setLogging(false);
    written = copyLogs(folder) && written;
    if (sources.machine) sources.machine->setLogging(true);
    written = flushVolume(folderText) && written;
    if (whole) *whole = written;
    return folder;
}

platform::Path SnapshotWriter::take(int code, std::wstring_view typed, bool* whole) {
    if (whole) *whole = false;
    const std::wstring name = snapshotName(code, typed);
    if (name.empty()) return {};
    return writeSnapshot(name, _sources, whole);
}
