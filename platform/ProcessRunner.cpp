/*
 * Runs one outside program per call and blocks until it has ended or been killed. The caller's
 * request becomes an argv array, an optional pipe and a set of spawn attributes; after the spawn,
 * a poll loop empties the pipe and watches for the child's end or the deadline. The child is then
 * reaped, the pipe is read one last time and the wait status is translated into a ProcessResult.
 * The descriptors and buffers of a run are local to it, so concurrent runs do not share them.
 */
#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Handed to both spawn calls, so the child inherits this process's environment.
extern char** environ;

namespace platform {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Without a pidfd (an old kernel) the wait falls back to polling the child
// at this period.
constexpr int kFallbackPollMs = 10;

// Owns the two posix_spawn objects for one start. It must outlive the spawn call, which reads them
// through actions() and attr().
class SpawnSetup {
public:
    SpawnSetup() {
        // Each init result is remembered, so that the destructor destroys just what was
        // initialised and prepare() can refuse a half-built setup.
        _actionsOk = ::posix_spawn_file_actions_init(&_actions) == 0;
        _attrOk = ::posix_spawnattr_init(&_attr) == 0;
    }
    ~SpawnSetup() {
        if (_actionsOk) ::posix_spawn_file_actions_destroy(&_actions);
        if (_attrOk) ::posix_spawnattr_destroy(&_attr);
    }
    // A copy would make two destructors release the same internals.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input from /dev/null; output into `outputFd` or /dev/null;
    // every other descriptor of this process closed in the child; signals
    // back to their defaults and unblocked; a process group of its own, so
    // that a time-out kills whatever the program started too.
    bool prepare(int outputFd) {
        if (!_actionsOk || !_attrOk) return false;
        // File actions run in the child in the order they are added, so the order below matters.
        bool ok = ::posix_spawn_file_actions_addopen(&_actions, 0, "/dev/null", O_RDONLY, 0) == 0;
        if (outputFd >= 0) {
            ok = ok && ::posix_spawn_file_actions_adddup2(&_actions, outputFd, 1) == 0;
            ok = ok && ::posix_spawn_file_actions_adddup2(&_actions, outputFd, 2) == 0;
        } else {
            ok = ok &&
                 ::posix_spawn_file_actions_addopen(&_actions, 1, "/dev/null", O_WRONLY, 0) == 0;
            ok = ok && ::posix_spawn_file_actions_adddup2(&_actions, 1, 2) == 0;
        }
        // Has to come last, since it also closes the original of the pipe's write end: descriptor
        // 7 is first duplicated onto 1 and 2, then closed with everything else from 3 up.
        ok = ok && ::posix_spawn_file_actions_addclosefrom_np(&_actions, 3) == 0;

        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // The system does not let the actions of these two signals be changed, so they stay out of
        // the set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        ok = ok && ::posix_spawnattr_setsigmask(&_attr, &none) == 0;
        ok = ok && ::posix_spawnattr_setsigdefault(&_attr, &all) == 0;
        // Group 0 makes the child's pid its group id as well, which is what lets run() kill the
        // group with -pid.
        ok = ok && ::posix_spawnattr_setpgroup(&_attr, 0) == 0;
        // Without its flag, an attribute set above is ignored.
        ok = ok &&
             ::posix_spawnattr_setflags(&_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETPGROUP) == 0;
        return ok;
    }

    const posix_spawn_file_actions_t* actions() const { return &_actions; }
    const posix_spawnattr_t* attr() const { return &_attr; }

private:
    posix_spawn_file_actions_t _actions;
    posix_spawnattr_t _attr;
    bool _actionsOk = false;
    bool _attrOk = false;
};

// Resetting the descriptor to -1 makes a second call harmless, so run() can close on each path
// without tracking what is still open.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what the pipe holds now; false once the pipe is closed or broken.
bool drainPipe(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // At the limit the room is 0 and reading goes on without storing. With 1048000 bytes
            // held, a read of 4096 adds 576 and drops the rest.
            const std::size_t room = ProcessRunner::kMaxOutputBytes - output.size();
            output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // An empty pipe that is still open counts as success. This relies on the descriptor being
        // non-blocking; otherwise the loop would wait in read().
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// The result is a timeout for poll(): -1 waits without limit, 0 means the deadline has passed. The
// cap of 1 << 30 keeps a distant deadline within int.
int remainingMs(const std::optional<SteadyTime>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *deadline - std::chrono::steady_clock::now())
                          .count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// True once the child has been collected and `status` filled. Without `block`, false can simply
// mean that it is still running.
bool reap(pid_t pid, int& status, bool block) {
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// Expects a status that waitpid filled in.
ProcessResult resultOf(int status) {
    ProcessResult result;
    if (WIFEXITED(status)) {
        result.status = ProcessResult::Status::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.status = ProcessResult::Status::Signalled;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

}  // namespace

std::string describe(const ProcessResult& result) {
    switch (result.status) {
        case ProcessResult::Status::Exited:
            return "exit " + std::to_string(result.exitCode);
        case ProcessResult::Status::Signalled:
            return "signal " + std::to_string(result.signal);
        case ProcessResult::Status::TimedOut:
            return "timed out";
        case ProcessResult::Status::NotStarted:
            break;
    }
    return "not started";
}

ProcessResult SystemProcessRunner::run(const ProcessRequest& request) {
    ProcessResult notStarted;
    if (request.argv.empty() || request.argv[0].empty()) return notStarted;

    // The pointers borrow the strings of `request`, which stays alive throughout the call; the
    // null at the end is the terminator that exec needs.
    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const std::string& arg : request.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile. An
    // inherited write end would delay the end of file seen here.
    if (request.captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return notStarted;
    int readFd = pipeFds[0];
    int writeFd = pipeFds[1];

    SpawnSetup setup;
    // Without capture writeFd is -1, which sends the output to /dev/null.
    if (!setup.prepare(writeFd)) {
        closeFd(readFd);
        closeFd(writeFd);
        return notStarted;
    }

    pid_t pid = -1;
    const bool searchPath = request.argv[0].find('/') == std::string::npos;
    const int spawned =
        searchPath
            ? ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), environ)
            : ::posix_spawn(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), environ);
    // The parent's copy must go, or the pipe would never report end of file while this process
    // holds it.
    closeFd(writeFd);
    // posix_spawn returns the error number itself, so the test is against 0.
    if (spawned != 0) {
        closeFd(readFd);
        return notStarted;
    }

    std::optional<SteadyTime> deadline;
    if (request.timeLimit) deadline = std::chrono::steady_clock::now() + *request.timeLimit;

    std::string output;
    // Just the read end becomes non-blocking; the program still writes to an ordinary blocking
    // pipe.
    if (readFd >= 0) ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    // A pidfd becomes readable when the process ends, so one poll() can wait for output and exit
    // together. On failure it is -1 and the loop polls instead.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    bool ended = false;
    bool timedOut = false;

    while (!ended) {
        pollfd fds[2];
        nfds_t count = 0;
        int pipeSlot = -1;
        int pidSlot = -1;
        if (readFd >= 0) {
            pipeSlot = static_cast<int>(count);
            fds[count++] = {readFd, POLLIN, 0};
        }
        if (pidFd >= 0) {
            pidSlot = static_cast<int>(count);
            fds[count++] = {pidFd, POLLIN, 0};
        }
        int timeout = remainingMs(deadline);
        // Nothing would wake poll() at the child's exit here, so the wait is shortened: -1 and 500
        // both become 10, while 4 stays 4.
        if (pidFd < 0 && (timeout < 0 || timeout > kFallbackPollMs)) timeout = kFallbackPollMs;

        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;
        // A hang-up sets revents too. Closing the finished pipe takes it out of the next poll,
        // which would otherwise return at once every time.
        if (ready > 0 && pipeSlot >= 0 && fds[pipeSlot].revents != 0 && !drainPipe(readFd, output))
            closeFd(readFd);
        if (pidSlot < 0 || (ready > 0 && fds[pidSlot].revents != 0))
            ended = reap(pid, status, false);
        // Checked after the reap, so a program that ended right at its limit still counts as
        // ended.
        if (!ended && deadline && remainingMs(deadline) == 0) {
            timedOut = true;
            break;
        }
    }

    if (!ended) {
        // Out of time (or poll failed): the whole group goes, then the child
        // is reaped so that no zombie stays behind.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(pid, status, true);
    }
    // What the program wrote before it ended; a grandchild that still holds
    // the pipe open does not keep the caller waiting.
    if (readFd >= 0) drainPipe(readFd, output);
    closeFd(readFd);
    closeFd(pidFd);

    ProcessResult result = resultOf(status);
    // The status now holds the effect of our own SIGKILL, so it is replaced. A failed poll is
    // reported as TimedOut as well, and output collected so far is kept.
    if (timedOut || !ended) {
        result = ProcessResult{};
        result.status = ProcessResult::Status::TimedOut;
    }
    result.output = std::move(output);
    return result;
}

ProcessRunner& systemProcessRunner() {
    static SystemProcessRunner runner;
    return runner;
}

}  // namespace platform
