// The file work behind the service menu.
//
// Sections: logging and the log export - additional files - settings reset
// and settings copies.
#include "service/ServiceFunctions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "platform/Files.h"
#include "platform/Text.h"
#include "service/ServiceFiles.h"
#include "service/UpdatePackages.h"
#include "settings/Drives.h"
#include "settings/Settings.h"

namespace service {

namespace {

const platform::Path kLogFolder = "logs";
const platform::Path kHistoryFolder = "history";
const platform::Path kFactorsFile = platform::joinPath("db", "factors.cfg");
// Below the program's folder on the drive.
const platform::Path kDriveLogFolder = "logs";
const platform::Path kDriveFilesFolder = "files";
const platform::Path kConfigsFolder = "configs";

// A file of the additional files with this prefix belongs into "history".
constexpr std::wstring_view kHistoryPrefix = L"2hist";
// Characters of the message buffer of the log operations, with its NUL.
constexpr std::size_t kLogMessageChars = 64;
// The board's logging needs this long to let go of its files.
constexpr int kLoggingPauseMs = 500;

platform::Clock& clockOf(const WorkHooks& hooks) {
    return hooks.clock ? *hooks.clock : platform::steadyClock();
}

void showOverlay(const WorkHooks& hooks, const wchar_t* text) {
    if (hooks.showOverlay) hooks.showOverlay(text);
}

void setBoardLogging(const WorkHooks& hooks, bool on) {
    if (hooks.setBoardLogging) hooks.setBoardLogging(on);
}

std::wstring countsText(const wchar_t* format, int done, int failed) {
    wchar_t text[kLogMessageChars];
    std::swprintf(text, kLogMessageChars, format, done, failed);
    return text;
}

std::wstring wide(const platform::Path& path) {
    return platform::wideFromPath(path);
}

bool beginsWithDot(std::wstring_view name) {
    return !name.empty() && name.front() == L'.';
}

// A new folder, or one that is there already.
bool makeFolder(const platform::Path& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && platform::isDirectory(path));
}

// Of the history records "<name>_<YYYYMMDDhhmmss>.dat", the one with the
// greatest time stamp; names whose part from the first "_" on is 20
// characters or longer are not records of a series.
std::wstring newestHistoryRecord() {
    std::wstring newest;
    std::wstring newestStamp;
    for (const FolderEntry& entry : listFolder(kHistoryFolder)) {
        if (entry.kind != FolderEntry::Kind::file || !hasExtension(entry.name, L".dat")) continue;
        const std::size_t underscore = entry.name.find(L'_');
        if (underscore == std::wstring::npos || entry.name.size() - underscore >= 20) continue;
        const std::wstring stamp = entry.name.substr(underscore + 1);
        if (newest.empty() || stamp > newestStamp) {
            newest = entry.name;
            newestStamp = stamp;
        }
    }
    return newest;
}

}  // namespace

// ---------------------------------------------------------------------------
// Logging and the log export

bool isLoggingOn() {
    return platform::isDirectory(kLogFolder);
}

std::wstring loggingStateText() {
    return isLoggingOn() ? text::kLoggingOnValue : text::kLoggingOffValue;
}

LogExportResult exportLogs(bool copy, const std::wstring& folder) {
    LogExportResult result;
    const platform::Path target = platform::pathFromWide(folder);
    auto count = [&](bool copied) { ++(copied ? result.copied : result.failed); };

    for (const FolderEntry& entry : listFolder(kLogFolder)) {
        if (beginsWithDot(entry.name)) continue;
        const platform::Path source =
            platform::joinPath(kLogFolder, platform::pathFromWide(entry.name));
        if (copy) {
            count(copyFileTo(wide(source), wide(platform::joinPath(target, source.filename()))));
        } else if (platform::removeFile(source)) {
            ++result.copied;
        } else {
            // The text as the 64-character buffer of the popup holds it.
            result.message = text::kCannotDeleteFile + entry.name;
            result.message.resize(std::min(result.message.size(), kLogMessageChars - 1));
            result.failed = 1;
            return result;
        }
    }

    if (!copy) {
        result.ok = ::rmdir(kLogFolder.c_str()) == 0;
        result.message = result.ok ? text::kLoggingOff : text::kCannotRemoveLogFolder;
        return result;
    }

    const std::wstring mainFile = mainSettingsPath();
    if (mainFile.empty()) {
        count(false);
    } else {
        const platform::Path main = platform::pathFromWide(mainFile);
        count(copyFileTo(mainFile, wide(platform::joinPath(target, main.filename()))));
    }
    if (platform::fileExists(kFactorsFile))
        count(copyFileTo(wide(kFactorsFile),
                         wide(platform::joinPath(target, kFactorsFile.filename()))));
    const std::wstring record = newestHistoryRecord();
    if (!record.empty()) {
        const platform::Path name = platform::pathFromWide(record);
        count(copyFileTo(wide(platform::joinPath(kHistoryFolder, name)),
                         wide(platform::joinPath(target, name))));
    }
    // The system's crash dump has no counterpart here: a missing dump adds
    // to neither count.
    flushVolume(folder);
    result.ok = true;
    result.message =
        countsText(L"Скопировано файлов: %d, ошибок: %d", result.copied, result.failed);
    return result;
}

std::wstring switchLogging(bool copy, const WorkHooks& hooks) {
    platform::Path exportFolder;
    if (copy) {
        std::wstring drive;
        if (!findProgramDrive(drive)) return text::kNoDrive;
        const platform::Path logs =
            platform::joinPath(platform::pathFromWide(drive), kDriveLogFolder);
        makeFolder(logs);
        exportFolder = platform::joinPath(logs, platform::pathFromWide(timeStampName()));
        if (!makeFolder(exportFolder)) return text::kCannotCreateFolder;
    } else if (!isLoggingOn()) {
        if (!makeFolder(kLogFolder)) return text::kCannotCreateFolder;
        setBoardLogging(hooks, true);
        return text::kLoggingOn;
    }

    showOverlay(hooks, copy ? text::kCopyingLogs : text::kDeletingLogs);
    setBoardLogging(hooks, false);
    clockOf(hooks).sleepMs(kLoggingPauseMs);
    const LogExportResult result = exportLogs(copy, wide(exportFolder));
    setBoardLogging(hooks, true);
    return result.message;
}

// ---------------------------------------------------------------------------
// Additional files

namespace {

bool sameFile(const struct stat& a, const platform::Path& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The program files (the program, its images, the launcher, any file that
// may be run) and the settings files are never replaced or deleted by an
// update of additional files: only an update package replaces a program.
bool isProtectedTarget(const platform::Path& target) {
    if (target.filename() == platform::Path(programFile()).filename()) return true;
    if (!target.has_parent_path() && isProgramFileName(target.filename().string())) return true;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    if (::stat(target.c_str(), &st) != 0) return false;
    return sameFile(st, "/proc/self/exe") ||
           sameFile(st, platform::pathFromWide(mainSettingsPath())) ||
           sameFile(st, platform::pathFromWide(volatileSettingsFile()));
}

// Where a file of the additional files goes: its plain name in the working
// folder, or in "history" for the "2hist" files; empty for a name that gives
// no plain file name.
platform::Path additionalFileTarget(std::wstring_view name) {
    platform::Path folder;
    if (name.starts_with(kHistoryPrefix)) {
        name.remove_prefix(kHistoryPrefix.size());
        folder = kHistoryFolder;
    }
    if (name.empty() || name == L"." || name == L".." || name.find(L'/') != name.npos) return {};
    return platform::joinPath(folder, platform::pathFromWide(name));
}

// Deletes the target of an empty source: a file or a link, never a folder.
bool deleteTarget(const platform::Path& target, int& deleted) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode) || !platform::removeFile(target)) return false;
    ++deleted;
    return true;
}

}  // namespace

FilesFolderChoice chooseFilesFolder() {
    FilesFolderChoice choice;
    std::wstring folder = programFolderBelow(wide(kDriveFilesFolder));
    if (!findProgramDrive(folder)) {
        choice.message = text::kNoFilesFolder;
        return choice;
    }
    choice.found = true;
    bool plainFiles = false;
    std::vector<std::wstring> folders;
    for (const FolderEntry& entry : listFolder(platform::pathFromWide(folder))) {
        if (entry.kind == FolderEntry::Kind::folder && !beginsWithDot(entry.name))
            folders.push_back(entry.name);
        else if (entry.kind == FolderEntry::Kind::file)
            plainFiles = true;
    }
    if (folders.empty()) return choice;
    if (plainFiles) choice.rows.push_back(L".");
    choice.rows.insert(choice.rows.end(), folders.begin(), folders.end());
    std::sort(choice.rows.begin(), choice.rows.end());
    return choice;
}

FilesUpdateResult copyAdditionalFiles(const std::wstring& choice, const WorkHooks& hooks) {
    FilesUpdateResult result;
    std::wstring drive;
    if (!findProgramDrive(drive)) {
        result.message = text::kNoDrive;
        return result;
    }
    result.driveFound = true;
    platform::Path source = platform::joinPath(platform::pathFromWide(drive), kDriveFilesFolder);
    if (!choice.empty() && choice != L".") {
        // A row of the choice is one sub-folder of the files folder.
        if (!isSafeFileName(choice)) {
            result.message = text::kNoFilesFolder;
            return result;
        }
        source = platform::joinPath(source, platform::pathFromWide(choice));
    }

    showOverlay(hooks, text::kUpdatingFiles);
    for (const FolderEntry& entry : listFolder(source)) {
        if (entry.kind != FolderEntry::Kind::file) continue;
        const platform::Path target = additionalFileTarget(entry.name);
        bool ok = !target.empty() && !isProtectedTarget(target);
        if (ok && entry.size == 0) {
            ok = deleteTarget(target, result.deleted);
            if (ok) continue;
        } else if (ok) {
            const platform::Path from =
                platform::joinPath(source, platform::pathFromWide(entry.name));
            ok = copyFileTo(wide(from), wide(target));
        }
        ++(ok ? result.updated : result.failed);
    }
    result.message = countsText(L"Обновлено файлов: %d, ошибок: %d", result.updated, result.failed);
    return result;
}

// ---------------------------------------------------------------------------
// Settings reset and settings copies

namespace {

// The reset codes are three digits at most; a longer run of digits is no
// code (and must not overflow).
int leadingNumber(std::wstring_view text) {
    int value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (i >= 9) return -1;
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

// Whether the store's file holds exactly what the store would write.
bool fileHoldsStore(Config& config) {
    if (config.fileName().empty()) return false;
    const auto bytes =
        platform::readFile(platform::pathFromWide(config.fileName()), Config::kMaxFileBytes);
    return bytes && *bytes == config.serialize();
}

// After a reset the main store mirrors the volatile counter and list filter
// again, the filter without its key, as after the start-up.
void mirrorVolatileSettings() {
    Config& store = volatileConfig();
    if (store.items().empty()) return;
    Config& config = mainConfig();
    config.item(setting::itemsCount).setInt(store.item(setting::itemsCount).getInt());
    config.item(setting::filter).setStr(store.item(setting::filter).getStr());
    if (auto* filter = dynamic_cast<ItemFilter*>(&config.item(setting::filter)))
        filter->setWritten(false);
}

}  // namespace

ResetResult resetSettings(std::wstring_view typedCode) {
    ResetResult result;
    Config& config = mainConfig();
    // The write filter's state is the system's, whatever the settings say.
    const bool writeFilterOff = config.item(setting::writeFilterOff).getBool();
    if (!resetSettingsToProfile(leadingNumber(typedCode))) {
        result.message = text::kWrongResetCode;
        return result;
    }
    const bool written = fileHoldsStore(config);
    config.item(setting::writeFilterOff).setBool(writeFilterOff);
    mirrorVolatileSettings();
    result.outcome = written ? ResetResult::Outcome::reset : ResetResult::Outcome::notWritten;
    result.message = written ? text::kSettingsReset : text::kResetNotWritten;
    return result;
}

SaveCopyResult saveSettingsCopy(bool toDrive, std::wstring_view name) {
    SaveCopyResult result;
    result.message = text::kCopyNotSaved;
    if (!isSafeFileName(name)) {
        result.message = text::kBadCopyName;
        return result;
    }
    platform::Path folder = kConfigsFolder;
    if (toDrive) {
        std::wstring drive;
        if (!findProgramDrive(drive)) {
            result.message = text::kNoDrive;
            return result;
        }
        folder = platform::joinPath(platform::pathFromWide(drive), kConfigsFolder);
    }
    if (!platform::makeDirectories(folder)) {
        if (toDrive) result.message = text::kCannotCreateFolder;
        return result;
    }
    const std::wstring source = mainSettingsPath();
    const platform::Path target =
        platform::joinPath(folder, platform::pathFromWide(std::wstring(name) + L".cfg"));
    // A copy that is not on the device yet is not saved: the drive may be
    // pulled out as soon as the message shows.
    if (source.empty() || !copyFileTo(source, wide(target)) || !flushVolume(wide(folder)))
        return result;
    result.ok = true;
    result.message = text::kSettingsSaved;
    result.file = wide(target);
    return result;
}

}  // namespace service
