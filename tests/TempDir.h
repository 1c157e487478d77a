#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvk-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Runs a test body inside a folder, as the program runs in its working folder.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir)
        : _old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(_old, ec);
    }

private:
    std::filesystem::path _old;
};

// Makes a file that this process cannot delete while the guard lives: the
// file itself immutable when the tests run as root (whom file modes do not
// stop), else its folder read-only. `active()` is false where neither works.
class UndeletableFile {
public:
    explicit UndeletableFile(const std::filesystem::path& file) : _file(file) {
        if (::geteuid() == 0) {
            _immutable = setImmutable(true);
        } else {
            std::error_code ec;
            std::filesystem::permissions(
                file.parent_path(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec, ec);
            _readOnlyFolder = !ec;
        }
    }
    ~UndeletableFile() {
        if (_immutable) setImmutable(false);
        if (_readOnlyFolder) {
            std::error_code ec;
            std::filesystem::permissions(_file.parent_path(), std::filesystem::perms::owner_all,
                                         ec);
        }
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    bool active() const { return _immutable || _readOnlyFolder; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path _file;
    bool _immutable = false;
    bool _readOnlyFolder = false;
};
