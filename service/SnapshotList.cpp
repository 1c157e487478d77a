/*
 * Works on the snapshot folder by listing, deleting, copying out and expiring its entries.
 * Everything rests on the fixed-width time stamp that ends an entry's name: it orders the rows, is
 * cut off for display and is compared with a cut-off date for expiry. Deletion takes rows in the
 * order listSnapshots returns them, and the selection is then worked out from the count of a fresh
 * listing. Copying reports its outcome through a result structure with an error number, counts and
 * a text.
 */
#include "service/SnapshotList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "platform/Text.h"
#include "service/SnapshotFiles.h"
#include "settings/Drives.h"

namespace {

constexpr const char* kDriveSnapshotsFolder = "errors";
constexpr const wchar_t* kNoDriveText = L"Ошибка!\nНе найден внешний носитель для записи! (9904)";
constexpr const wchar_t* kNoFolderText =
    L"Ошибка!\nНевозможно создать каталог на внешнем носителе! (9905)";
constexpr const wchar_t* kCopiedText = L"Скопировано файлов: %d, ошибок: %d";
// The same two numbers are written out in the message texts above, so both places must change
// together.
constexpr int kNoDrive = 9904;
constexpr int kNoFolder = 9905;
// Digits of the date at the start of the time stamp.
constexpr std::size_t kDateChars = 8;

// A row's folder as it may stand below errors/: one plain component.
bool isPlainComponent(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == name.npos;
}

platform::Path snapshotPath(const std::wstring& folder) {
    return platform::joinPath(kSnapshotsFolder, platform::pathFromWide(folder));
}

std::wstring modifiedText(const platform::Path& path) {
    struct stat st {};
    // lstat gives a link's own time, not its target's; when it fails the row simply shows no time.
    if (::lstat(path.c_str(), &st) != 0) return {};
    const SnapshotTime t = SnapshotTime::fromTime(st.st_mtim.tv_sec);
    wchar_t text[32];
    std::swprintf(text, 32, L"%02d.%02d.%04d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
    return text;
}

// The files are deleted and the folder after them; a folder that keeps
// anything (a subfolder, a name beginning with ".") stays.
bool deleteSnapshot(const std::wstring& folder) {
    if (!isPlainComponent(folder)) return false;
    const platform::Path path = snapshotPath(folder);
    // A file or link is unlinked directly, and a missing entry makes unlink fail, so it is not
    // counted as removed.
    if (!snapshot_files::isRealDirectory(path)) return ::unlink(path.c_str()) == 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.' || snapshot_files::isRealDirectory(it->path())) continue;
        ::unlink(it->path().c_str());
    }
    // rmdir succeeds only on an empty folder, so it also detects whatever the loop skipped or
    // could not delete.
    return ::rmdir(path.c_str()) == 0;
}

}  // namespace

std::vector<SnapshotEntry> listSnapshots() {
    std::vector<SnapshotEntry> rows;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kSnapshotsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::wstring folder = platform::wideFromPath(it->path().filename());
        // Keeps the subtraction below from wrapping around and guarantees a non-empty row text.
        // The stamp's digits are not checked here, unlike in isSnapshotFolderName.
        if (folder.size() <= kSnapshotStampChars) continue;
        SnapshotEntry row;
        row.name = folder.substr(0, folder.size() - kSnapshotStampChars);
        row.modified = modifiedText(it->path());
        // Moved last, because the row text is cut from `folder` first.
        row.folder = std::move(folder);
        rows.push_back(std::move(row));
    }
    auto stamp = [](const SnapshotEntry& row) {
        return std::wstring_view(row.folder).substr(row.folder.size() - kSnapshotStampChars);
    };
    std::sort(rows.begin(), rows.end(), [&](const SnapshotEntry& a, const SnapshotEntry& b) {
        // Stamps have equal length, so text order is time order: _20240301120000 sorts ahead of
        // _20240229235959.
        if (stamp(a) != stamp(b)) return stamp(a) > stamp(b);
        return a.folder < b.folder;
    });
    return rows;
}

int deleteSnapshots(const std::vector<SnapshotEntry>& rows, int selected, bool andOlder) {
    if (selected < 0 || selected >= static_cast<int>(rows.size())) return 0;
    // Relies on the newest-first order of `rows`: with five rows and row 2 selected, rows 2, 3 and
    // 4 go. A later row with an equal stamp goes too.
    const int last = andOlder ? static_cast<int>(rows.size()) - 1 : selected;
    int removed = 0;
    for (int i = selected; i <= last; ++i)
        if (deleteSnapshot(rows[static_cast<std::size_t>(i)].folder)) ++removed;
    return removed;
}

int selectionAfterDelete(int selected, int count, bool andOlder) {
    if (count <= 0) return -1;
    // If rows 2 to 4 of five are gone, count is 2 and row 1, just above the deleted ones, is
    // selected.
    if (andOlder) return count - 1;
    // Deleting row 4 of five leaves count 4, so the selection drops to row 3.
    return std::clamp(selected, 0, count - 1);
}

SnapshotCopy copySnapshotToDrive(const std::wstring& folder, const SnapshotTime& now,
                                 const std::function<void()>& beforeCopy) {
    SnapshotCopy result;
    std::wstring drive;
    if (!findProgramDrive(drive)) {
        result.error = kNoDrive;
        result.message = kNoDriveText;
        return result;
    }
    const platform::Path snapshots =
        platform::joinPath(platform::pathFromWide(drive), kDriveSnapshotsFolder);
    // `folder` already ends in its own stamp, so the copy's name carries two: A_20240301120000
    // copied a day later becomes A_20240301120000_20240302120000.
    result.target =
        platform::joinPath(snapshots, platform::pathFromWide(snapshotFolderName(folder, now)));
    // A copy never goes into a folder that was there before, nor through a
    // link in the folder's place.
    if (!isPlainComponent(folder) || !snapshot_files::makeFolder(snapshots, true) ||
        !snapshot_files::makeFolder(result.target, false)) {
        result.error = kNoFolder;
        result.message = kNoFolderText;
        // The path was filled in before the folder was attempted, so a failure must not hand it
        // back.
        result.target.clear();
        return result;
    }

    const platform::Path source = snapshotPath(folder);
    // For a source that is no real folder both counts stay zero and the message stays empty.
    if (snapshot_files::isRealDirectory(source)) {
        const std::vector<std::string> files = snapshot_files::plainFiles(source);
        if (!files.empty() && beforeCopy) beforeCopy();
        for (const std::string& name : files) {
            if (snapshot_files::copyRegularFile(platform::joinPath(source, name),
                                                platform::joinPath(result.target, name)))
                ++result.copied;
            else
                ++result.failed;
        }
        // The fixed text takes 30 characters and two counts at most 10 digits each, so 64 leaves
        // room for the terminator.
        wchar_t text[64];
        std::swprintf(text, 64, kCopiedText, result.copied, result.failed);
        result.message = text;
    }
    flushVolume(platform::wideFromPath(result.target));
    return result;
}

std::wstring snapshotCutOff(const SnapshotTime& today) {
    int year = today.year, month = today.month, day = today.day;
    // Day 15 becomes day 1 of the same month; smaller days need the previous month's length.
    if (day >= 15) {
        day -= 14;
    } else if (month == 1) {
        year -= 1;
        month = 12;
        // December has 31 days, so 31 - 14 = 17 is added: January 10 gives December 27.
        day += 17;
    } else {
        month -= 1;
        // `month` is already the previous one here: March 5 gives February 19 (28 - 14 = 14), May
        // 5 gives April 21 (30 - 14 = 16).
        day += month == 2 ? 14 : 16;
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d%02d%02d", year, month, day);
    return text;
}

bool isSnapshotFolderName(std::wstring_view name) {
    if (name.size() <= kSnapshotStampChars) return false;
    const std::wstring_view stamp = name.substr(name.size() - kSnapshotStampChars);
    // The length test above guarantees a character before the underscore, so a bare stamp is no
    // snapshot name.
    return stamp[0] == L'_' && std::all_of(stamp.begin() + 1, stamp.end(),
                                           [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

int cleanErrorsFolder(const SnapshotTime& today) {
    const std::wstring cutOff = snapshotCutOff(today);
    std::vector<platform::Path> old;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kSnapshotsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::wstring name = platform::wideFromPath(it->path().filename());
        if (!isSnapshotFolderName(name)) continue;
        const std::wstring_view date =
            std::wstring_view(name).substr(name.size() - kSnapshotStampChars + 1, kDateChars);
        // Both sides are eight digits, so text order is date order. The comparison is strict: with
        // cut-off 20240301, an entry of 20240229 goes and one of 20240301 stays.
        if (date < cutOff) old.push_back(it->path());
    }
    // Removed after the walk, so that the walk never meets a changing folder.
    // remove_all judges every entry by its own type: a link is removed as the
    // link, and no folder is entered through one.
    int removed = 0;
    for (const platform::Path& path : old) {
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
        // An entry removed only in part reports an error and is not counted; the loop still goes
        // on to the next.
        if (!removeError) ++removed;
    }
    return removed;
}
