#include "platform/ProcessLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

Path ProcessLock::defaultPath(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const Path folder = runtime && *runtime && isDirectory(runtime) ? Path(runtime) : Path("/tmp");
    return joinPath(folder, std::string(name) + ".lock");
}

ProcessLock::ProcessLock(Path path) : _path(std::move(path)) {}

ProcessLock::~ProcessLock() {
    unlock();
}

bool ProcessLock::tryLock() {
    if (_file.valid()) return true;
    // Read-only is enough for flock, so a lock file that another user created
    // (in /tmp) still works; O_NOFOLLOW keeps a planted link from creating a
    // file elsewhere.
    int fd;
    do {
        fd = ::open(_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    File file(fd);
    int rc;
    do {
        rc = ::flock(file.fd(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    _file = std::move(file);
    return true;
}

void ProcessLock::unlock() {
    if (!_file.valid()) return;
    ::flock(_file.fd(), LOCK_UN);
    _file.close();
}

bool holdProcessLock(const Path& path) {
    static std::mutex lock;
    // Never destroyed: the locks stay held until the process ends.
    static auto* held = new std::map<Path, std::unique_ptr<ProcessLock>>;
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = (*held)[path];
    if (!entry) entry = std::make_unique<ProcessLock>(path);
    return entry->tryLock();
}

}  // namespace platform
