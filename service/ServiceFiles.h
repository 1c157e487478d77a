#pragma once
// File helpers of the service functions: folder listings that follow no
// symbolic link, extension matching as the wildcard scans do it, the folder
// names stamped with the local time, and the rule for names typed by the
// engineer that become file names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace service {

struct FolderEntry {
    enum class Kind { file, folder, other };
    std::wstring name;
    // Of the entry itself: a symbolic link is `other`, whatever it points to.
    Kind kind = Kind::other;
    std::uint64_t size = 0;
};

// The entries of a folder without "." and "..", sorted by name in ascending
// ordinal order; empty when the folder cannot be read.
std::vector<FolderEntry> listFolder(const platform::Path& folder);

// Whether `name` ends with `extension` (".cfg"), ASCII letters compared
// without case, as the wildcard scans match.
bool hasExtension(std::wstring_view name, std::wstring_view extension);

// "YYYYMMDDhhmmss" of the current local time.
std::wstring timeStampName();

// Whether a name typed by the engineer may become a file name as it is: not
// empty, at most 127 characters, not beginning with "." or a blank, not
// ending with a blank, and free of path separators, control characters and
// the characters that drive file systems refuse (< > : " | ? *).
bool isSafeFileName(std::wstring_view name);

// A folder below the program's folder on a drive ("tvk/configs"), as
// findProgramDrive takes it.
std::wstring programFolderBelow(std::wstring_view folder);

// The main settings file: the name the main store was loaded from, else the
// name the program file gives; empty when there is none.
std::wstring mainSettingsPath();

}  // namespace service
