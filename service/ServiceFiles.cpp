/*
 * Supplies the folder, name and path helpers that the service functions build their file work on.
 * Names are wide strings for the screens and are converted to and from UTF-8 paths at the system
 * calls. Nothing here keeps state of its own; the settings path is asked for anew at each call.
 */
#include "service/ServiceFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/Text.h"
#include "service/SafeName.h"
#include "settings/Settings.h"
#include "settings/Version.h"

namespace service {

namespace {

// Names longer than this do not fit the rows of the lists.
constexpr std::size_t kMaxNameChars = 127;

wchar_t asciiLower(wchar_t c) {
    // Letters outside A to Z stay as they are, so the comparison does not depend on the locale.
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

std::vector<FolderEntry> listFolder(const platform::Path& folder) {
    std::vector<FolderEntry> entries;
    // An empty path means the working folder, which opendir() would not accept as "".
    DIR* dir = ::opendir((folder.empty() ? platform::Path(".") : folder).c_str());
    if (!dir) return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry out;
        out.name = platform::fromUtf8(name);
        struct stat st {};
        // The entry is looked up relative to the open folder. If this fails, the entry is still
        // listed, as `other` with size 0.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) {
                out.kind = FolderEntry::Kind::file;
                out.size = static_cast<std::uint64_t>(st.st_size);
            } else if (S_ISDIR(st.st_mode)) {
                out.kind = FolderEntry::Kind::folder;
            }
        }
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool hasExtension(std::wstring_view name, std::wstring_view extension) {
    // Equal lengths pass, so the name ".cfg" matches the extension ".cfg".
    if (name.size() < extension.size()) return false;
    const std::wstring_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                      [](wchar_t a, wchar_t b) { return asciiLower(a) == asciiLower(b); });
}

std::wstring timeStampName() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    // Fixed widths with leading zeros make the text order of stamps follow their time: 5 March
    // 2024, 07:08:09 gives "20240305070809".
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return platform::fromUtf8(text);
}

bool isSafeFileName(std::wstring_view name) {
    if (name.empty() || name.size() > kMaxNameChars) return false;
    if (name.front() == L'.' || name.front() == L' ' || name.back() == L' ') return false;
    for (const wchar_t c : name) {
        // The replacement character stands for bytes that could not be decoded, so such a name
        // would not lead back to the original file.
        if (isRefusedFileNameChar(c) || c == platform::kReplacementChar) return false;
    }
    return true;
}

std::wstring programFolderBelow(std::wstring_view folder) {
    return platform::wideFromPath(
        platform::joinPath(platform::Path(kProgramStem), platform::pathFromWide(folder)));
}

std::wstring mainSettingsPath() {
    const std::wstring& loaded = mainConfig().fileName();
    return loaded.empty() ? mainSettingsFile() : loaded;
}

}  // namespace service
