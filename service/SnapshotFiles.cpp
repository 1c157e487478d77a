/*
 * Filesystem helpers that classify an entry with lstat, so a symbolic link counts as neither a
 * folder nor a regular file. The listing, folder and copy functions all decide through that one
 * type test.
 */
#include "service/SnapshotFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "settings/Drives.h"

namespace snapshot_files {

namespace {

bool ownType(const platform::Path& path, mode_t type) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

bool isRealDirectory(const platform::Path& path) {
    return ownType(path, S_IFDIR);
}

bool isRegularFile(const platform::Path& path) {
    return ownType(path, S_IFREG);
}

std::vector<std::string> plainFiles(const platform::Path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.') continue;
        if (isRegularFile(it->path())) names.push_back(std::move(name));
    }
    // Directory iteration has no defined order, so sorting gives callers a repeatable sequence.
    std::sort(names.begin(), names.end());
    return names;
}

bool makeFolder(const platform::Path& path, bool existingOk) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // errno is tested first because the lstat inside isRealDirectory may overwrite it.
    return errno == EEXIST && existingOk && isRealDirectory(path);
}

bool copyRegularFile(const platform::Path& from, const platform::Path& to) {
    // A source that fails the type test never reaches copyFileTo, so the target is left untouched.
    return isRegularFile(from) &&
           copyFileTo(platform::wideFromPath(from), platform::wideFromPath(to));
}

}  // namespace snapshot_files
