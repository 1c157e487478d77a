#pragma once
// Outside programs. A program is started from an argument vector (never a
// shell string, so no argument can change what runs), hidden: its standard
// input is /dev/null and its output goes either nowhere or into a pipe that
// the caller reads. The caller gets how the program ended, so that every
// outside program's result is checked.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessRequest {
    // argv[0] is the program: a path with a "/" is run as given, a bare name
    // is looked up on PATH.
    std::vector<std::string> argv;
    // Collect standard output and standard error (interleaved) into
    // ProcessResult::output.
    bool captureOutput = false;
    // Past this the program is killed and the result is TimedOut; none: wait
    // for as long as it runs.
    std::optional<std::chrono::milliseconds> timeLimit;
};

struct ProcessResult {
    enum class Status {
        Exited,      // ended by itself; exitCode holds its status
        Signalled,   // killed by a signal it did not catch; signal holds it
        TimedOut,    // killed when the time limit ran out
        NotStarted,  // could not be started (missing program, no resources)
    };

    Status status = Status::NotStarted;
    int exitCode = -1;
    int signal = 0;
    // The program's output when captured (cut at kMaxOutputBytes).
    std::string output;

    // The program ran to its end and said it succeeded.
    bool succeeded() const { return status == Status::Exited && exitCode == 0; }
};

// A short description of a result for log lines ("exit 0", "signal 9",
// "timed out", "not started").
std::string describe(const ProcessResult& result);

class ProcessRunner {
public:
    // Output beyond this is read and dropped, so that a chatty program can
    // neither block on a full pipe nor fill the memory.
    static constexpr std::size_t kMaxOutputBytes = 1u << 20;

    virtual ~ProcessRunner() = default;
    // Runs the program to its end (or its time limit). Safe to call from
    // several threads at once.
    virtual ProcessResult run(const ProcessRequest& request) = 0;
};

// Starts real programs with posix_spawn.
class SystemProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request) override;
};

// The process's real runner.
ProcessRunner& systemProcessRunner();

}  // namespace platform
