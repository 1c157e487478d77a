/*
 * Wraps POSIX file calls in an owning descriptor handle and builds whole-file reads, appends and
 * crash-proof rewrites on it. A rewrite fills a uniquely named temporary beside the target,
 * flushes it, renames it over the target and then flushes the folder. The temporary's name carries
 * the process id, which lets the cleanup tell leftovers of ended processes from rewrites still
 * under way. Failures come back as false, an empty optional or an invalid handle.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/Text.h"

namespace platform {

Path pathFromWide(std::wstring_view text) {
    return Path(toUtf8(text));
}

std::wstring wideFromPath(const Path& path) {
    return fromUtf8(path.native());
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        _fd = other.release();
    }
    return *this;
}

bool File::write(std::string_view bytes) {
    if (_fd < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The system may take fewer bytes than offered; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> File::readAll(std::size_t limit) {
    if (_fd < 0) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    // Reads until the end of the file or the limit without asking for the size, so it also works
    // where the reported size is 0. A longer file is cut at the limit without an error.
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t n = ::read(_fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool File::sync() {
    return _fd >= 0 && ::fsync(_fd) == 0;
}

std::optional<std::uint64_t> File::size() const {
    struct stat st {};
    if (_fd < 0 || ::fstat(_fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void File::close() {
    if (_fd >= 0) ::close(_fd);
    // Makes a second close, or the destructor after a close, do nothing.
    _fd = -1;
}

int File::release() {
    const int fd = _fd;
    _fd = -1;
    return fd;
}

File openFile(const Path& path, OpenMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case OpenMode::Truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return File(fd);
}

std::optional<std::string> readFile(const Path& path, std::size_t limit) {
    File f = openFile(path, OpenMode::Read);
    if (!f) return std::nullopt;
    auto size = f.size();
    // Checked before reading, because readAll would return a file over the limit cut short as if
    // it were whole.
    if (!size || *size > limit) return std::nullopt;
    return f.readAll(limit);
}

Path temporarySibling(const Path& path) {
    // The name does not repeat the target's: a target of up to 255 bytes
    // must stay writable, and its temporary lies in the same folder.
    static std::atomic<unsigned> counter{0};
    std::string name(kTemporaryPrefix);
    name += std::to_string(::getpid());
    name += '_';
    // The process id keeps names of running processes apart, the atomic counter those of threads:
    // process 812 gives ".tmp812_0", then ".tmp812_1".
    name += std::to_string(counter++);
    return (path.has_parent_path() ? path.parent_path() : Path(".")) / name;
}

bool isTemporarySiblingName(std::string_view name, long* pid) {
    // ".tmp" + digits + "_" + digits, or as older versions named them,
    // "." + a name of at least one character + ".tmp" + digits + "_" + digits
    auto digitsBefore = [&](std::size_t end) {
        // Walks back over the digits that end at `end` and returns where they start, or `end`
        // itself when there are none.
        std::size_t begin = end;
        while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
            --begin;
        return begin;
    };
    // Parsed from the right, since the older form can hold any text in front. For ".tmp812_0" the
    // counter starts at 8, the pid ends at 7 and starts at 4, which is the short form.
    const std::size_t counterStart = digitsBefore(name.size());
    if (counterStart == name.size() || counterStart == 0 || name[counterStart - 1] != '_')
        return false;
    const std::size_t pidEnd = counterStart - 1;
    const std::size_t pidStart = digitsBefore(pidEnd);
    // Nine digits at most, so that the number fits a 32-bit pid and std::stol cannot overflow.
    if (pidStart == pidEnd || pidEnd - pidStart > 9) return false;
    constexpr std::string_view kTmp = ".tmp";
    const bool shortForm = pidStart == kTmp.size();
    // The older form needs a dot and one more character before ".tmp", so its pid starts at 6 or
    // later. This also keeps the subtraction in the next check from wrapping below zero.
    if (!shortForm && pidStart < kTmp.size() + 2) return false;
    if (name.substr(pidStart - kTmp.size(), kTmp.size()) != kTmp || name[0] != '.') return false;
    if (pid) *pid = std::stol(std::string(name.substr(pidStart, pidEnd - pidStart)));
    return true;
}

int removeStaleTemporaries(const Path& folder) {
    const Path dirPath = folder.empty() ? Path(".") : folder;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return 0;
    int removed = 0;
    // Temporaries with this process's own id count as leftovers too, so the call must not overlap
    // a replaceFile in the same folder.
    const long self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (!isTemporarySiblingName(entry->d_name, &pid)) continue;
        // A rewrite of another process that still runs may be under way.
        if (pid != self && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            continue;
        struct stat st {};
        // Looks at the entry itself and not at a link's target, so a symbolic link with a matching
        // name is left alone.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed) syncDirectory(dirPath);
    return removed;
}

File replaceFile(const Path& path, std::string_view bytes, bool keepOpen, bool& ok) {
    ok = false;
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    // A write-protected file stays as it is, also for a process that could
    // replace it all the same (the folder is writable, or it runs as root).
    struct stat old {};
    // A target that does not exist passes this check and is created by the rename.
    if (::stat(path.c_str(), &old) == 0 &&
        ((old.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0))
        return File();
    const Path temp = temporarySibling(path);
    int fd;
    do {
        // O_EXCL makes the open fail if the name is already taken, so no existing file is
        // overwritten. Read access is for a caller that keeps the handle.
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    File f(fd);
    if (!f) return File();
    // Keep the mode of the file being replaced.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(f.fd(), st.st_mode & 07777);
    // The order matters: the data must be on the disk before the rename makes it visible under the
    // target's name. The first step that fails skips the others, so the target keeps its old
    // content and only the temporary is removed.
    if (!f.write(bytes) || !f.sync() || ::rename(temp.c_str(), path.c_str()) != 0) {
        f.close();
        ::unlink(temp.c_str());
        return File();
    }
    syncDirectory(folder);
    ok = true;
    if (!keepOpen) return File();
    // The descriptor follows the file through the rename, so it now refers to the content at
    // `path`.
    return f;
}

bool replaceFile(const Path& path, std::string_view bytes) {
    bool ok = false;
    replaceFile(path, bytes, false, ok);
    return ok;
}

bool appendToFile(const Path& path, std::string_view bytes) {
    File f = openFile(path, OpenMode::Append);
    return f && f.write(bytes);
}

bool fileExists(const Path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const Path& path) {
    struct stat st {};
    // Follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> fileSize(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool removeFile(const Path& path) {
    return ::unlink(path.c_str()) == 0;
}

bool renameFile(const Path& from, const Path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool makeDirectories(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The return value of create_directories is false for a folder that already existed, so
    // success is judged by the error code and the result on disk.
    return !ec && isDirectory(path);
}

bool syncDirectory(const Path& folder) {
    File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.fd()) == 0;
}

}  // namespace platform
