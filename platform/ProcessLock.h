#pragma once
// A named lock that one running copy of the program holds at a time: an
// exclusive flock on a lock file named after it. The lock goes with the open
// file, so it is released when its holder closes it or the process ends,
// however it ends; a stale file left behind locks nothing.
//
// The lock file lies in $XDG_RUNTIME_DIR (private to the user) when that is
// set, else in /tmp: it must not depend on the working folder, since two
// copies started from different folders must still see each other.
#include <string_view>

#include "platform/Files.h"

namespace platform {

class ProcessLock {
public:
    // The lock file of a lock name: "<runtime folder>/<name>.lock".
    static Path defaultPath(std::string_view name);

    explicit ProcessLock(Path path);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock without waiting; true when it is held (also when this
    // object already held it). False when another holder has it or the lock
    // file cannot be opened.
    bool tryLock();
    bool held() const { return _file.valid(); }
    void unlock();
    const Path& path() const { return _path; }

private:
    Path _path;
    File _file;
};

// The named lock of this process, taken once and kept until the process ends
// (its file is never closed). True when this process holds it (taken now or
// before); false while another running copy holds it.
bool holdProcessLock(const Path& path);

}  // namespace platform
