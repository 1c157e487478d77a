/*
 * Finds a folder on the mounted volumes, replaces one file by a copy of another, and writes out a
 * volume's buffers. The search rewrites its argument into a full path, from which a caller can
 * build the names the other two functions take. They share no state, and each reports failure only
 * through its bool result.
 */
#include "settings/Drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Files.h"
#include "platform/MountTable.h"
#include "platform/Text.h"
#include "settings/Version.h"

namespace {

// Large blocks: USB flash writes small blocks slowly.
constexpr std::size_t kCopyBlockBytes = 1u << 20;

bool copyContent(int from, platform::File& out) {
    const auto buffer = std::make_unique<char[]>(kCopyBlockBytes);
    for (;;) {
        // A short read is not the end of the file; only 0 ends the loop. A read interrupted by a
        // signal has taken no data, so it is simply repeated.
        const ssize_t n = ::read(from, buffer.get(), kCopyBlockBytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!out.write(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
    }
}

}  // namespace

bool findProgramDrive(std::wstring& folder) {
    // Kept apart from `folder`, which each match overwrites: every root must be tried with the
    // original text. There is no early exit, so a later root replaces an earlier match.
    const std::wstring wanted = folder.empty() ? platform::fromUtf8(kProgramStem) : folder;
    // Relative to each root: a leading "/" must not make every root match
    // the same absolute folder.
    const platform::Path below = platform::pathFromWide(wanted).relative_path();
    bool found = false;
    for (const platform::Path& root : platform::mountTable().volumeRoots()) {
        const platform::Path candidate = platform::joinPath(root, below);
        if (platform::isDirectory(candidate)) {
            folder = platform::wideFromPath(candidate);
            found = true;
        }
    }
    return found;
}

bool copyFileTo(const std::wstring& source, const std::wstring& target) {
    const platform::Path from = platform::pathFromWide(source);
    const platform::Path to = platform::pathFromWide(target);
    platform::File in = platform::openFile(from, platform::OpenMode::Read);
    if (!in) return false;
    struct stat sourceStat {};
    // Taken from the open descriptor, so the identity compared below is that of the file actually
    // read.
    if (::fstat(in.fd(), &sourceStat) != 0) return false;

    mode_t mode = 0666;
    struct stat targetStat {};
    if (::stat(to.c_str(), &targetStat) == 0) {
        // Truncating the target would destroy the source it is.
        if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
            return false;
        if (S_ISDIR(targetStat.st_mode)) return false;
        // The rename puts a new inode under the name, so the old target's permission bits must be
        // carried over by hand.
        mode = targetStat.st_mode & 07777;
    }

    const platform::Path folder = to.has_parent_path() ? to.parent_path() : platform::Path(".");
    const platform::Path temp = platform::temporarySibling(to);
    int fd;
    do {
        // O_EXCL makes the open fail when the name already exists, so no other file is written
        // into.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    platform::File out(fd);
    if (!out) return false;
    if (mode != 0666) ::fchmod(out.fd(), mode);

    bool ok = copyContent(in.fd(), out) && out.sync();
    // The close comes first in the expression so that it runs even after a failed copy. Its result
    // counts because a write error may surface only here.
    ok = ::close(out.release()) == 0 && ok;
    if (!ok || !platform::renameFile(temp, to)) {
        platform::removeFile(temp);
        return false;
    }
    platform::syncDirectory(folder);
    return true;
}

bool flushVolume(const std::wstring& pathOnVolume) {
    const platform::Path path = platform::pathFromWide(pathOnVolume);
    // A read-only descriptor is enough for syncfs, and it may belong to a file or a folder.
    const platform::File volume(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return volume && ::syncfs(volume.fd()) == 0;
}
