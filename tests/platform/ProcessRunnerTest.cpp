/*
 * Starts real programs through platform::systemProcessRunner() and checks the status, exit code,
 * signal and output that come back. Tests that need shell behaviour go through runSh; those about
 * argument passing, program lookup and failed starts build their own request, so that no shell
 * stands between. The last test covers the scripted runner instead, which starts nothing. The real
 * runs need the usual Unix tools and, for the descriptor count, /proc.
 */
#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/TempDir.h"
#include "tests/platform/ScriptedProcessRunner.h"

using platform::ProcessRequest;
using platform::ProcessResult;
using Status = platform::ProcessResult::Status;

namespace {

// The script travels as one argument after -c, so its quotes, pipes and redirections are handled
// by /bin/sh and not by the runner. The result is returned unchecked, because several tests expect
// a failure.
ProcessResult runSh(const std::string& script, bool capture = false,
                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    ProcessRequest request;
    request.argv = {"/bin/sh", "-c", script};
    request.captureOutput = capture;
    request.timeLimit = limit;
    return platform::systemProcessRunner().run(request);
}

}  // namespace

TEST(ProcessRunner, ReportsHowTheProgramEnded) {
    struct Case {
        const char* script;
        Status status;
        int exitCode;
        int signal;
    };
    // $$ is the shell's own process id, so the last script ends its shell by signal. Its exit code
    // is then expected as -1, which no real exit can give: 255 is the highest exit status and must
    // stay apart from it.
    const Case cases[] = {
        {"exit 0", Status::Exited, 0, 0},
        {"exit 3", Status::Exited, 3, 0},
        {"exit 255", Status::Exited, 255, 0},
        {"kill -TERM $$", Status::Signalled, -1, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProcessResult r = runSh(c.script);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.succeeded(), c.status == Status::Exited && c.exitCode == 0);
    }
}

TEST(ProcessRunner, ArgumentsArriveAsGivenWithoutAShell) {
    // Each argument reaches the program whole, with its blanks, quotes and
    // shell characters untouched.
    const std::vector<std::string> args = {"a b", "'q'", "$(touch pwned)", "; rm -rf x", "", "ё"};
    TempDir dir;
    // If anything did expand $(touch pwned), the file would appear in the current folder. Moving
    // into the temporary one puts it where the final check looks and keeps it out of the source
    // tree.
    ScopedWorkingDir cwd(dir.path());
    ProcessRequest request;
    // The doubled backslash hands printf a backslash and an n, which printf itself turns into a
    // newline. It repeats the format for each further argument, so the six values give six
    // bracketed lines, the first being [a b].
    request.argv = {"/usr/bin/printf", "[%s]\\n"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.captureOutput = true;
    const ProcessResult r = platform::systemProcessRunner().run(request);
    ASSERT_TRUE(r.succeeded());
    std::string expected;
    for (const std::string& a : args)
        expected += "[" + a + "]\n";
    EXPECT_EQ(r.output, expected);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST(ProcessRunner, CapturesOutputAndErrorOnlyWhenAsked) {
    // Both streams must land in the one output string in the order they were written. The exit
    // code of 1 shows that a failing program keeps its output as well.
    const ProcessResult captured = runSh("echo out; echo err >&2; exit 1", true);
    EXPECT_EQ(captured.exitCode, 1);
    EXPECT_EQ(captured.output, "out\nerr\n");

    const ProcessResult silent = runSh("echo out; echo err >&2", false);
    EXPECT_TRUE(silent.succeeded());
    EXPECT_EQ(silent.output, "");

    // Standard input is empty, never the caller's.
    EXPECT_EQ(runSh("cat; echo end", true).output, "end\n");
}

TEST(ProcessRunner, LargeOutputIsCutNotBlocking) {
    // The runner has to go on reading after it has stored its maximum. A full pipe that nobody
    // reads would block head, and a closed one would make it fail, so succeeded() could not hold.
    const ProcessResult r = runSh("head -c 3000000 /dev/zero", true);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output.size(), platform::ProcessRunner::kMaxOutputBytes);
}

TEST(ProcessRunner, ProgramThatCannotStart) {
    // Covers both ways of looking up a program: a name with a slash is taken as a path, a bare
    // name is searched for on PATH.
    for (const char* program : {"/nonexistent/tool", "tvk-no-such-tool", ""}) {
        SCOPED_TRACE(program);
        ProcessRequest request;
        request.argv = {program};
        EXPECT_EQ(platform::systemProcessRunner().run(request).status, Status::NotStarted);
    }
    EXPECT_EQ(platform::systemProcessRunner().run(ProcessRequest{}).status, Status::NotStarted);
}

TEST(ProcessRunner, BareNameIsFoundOnPath) {
    ProcessRequest request;
    request.argv = {"true"};
    EXPECT_TRUE(platform::systemProcessRunner().run(request).succeeded());
}

TEST(ProcessRunner, TimeLimitKillsTheProgramAndWhatItStarted) {
    TempDir dir;
    const std::string marker = (dir.path() / "late").string();
    const auto start = std::chrono::steady_clock::now();
    // The background child would write the marker after 0.5 s unless the
    // whole group is killed.
    const ProcessResult r = runSh("(sleep 0.5; touch '" + marker + "') & echo started; sleep 30",
                                  true, std::chrono::milliseconds(200));
    // Measured before the later sleep, so it covers the run alone. With a 200 ms limit the run
    // must end far sooner than the 30 s the foreground sleep asks for; 5 s leaves room for a slow
    // machine.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_FALSE(r.succeeded());
    // What was printed before the kill is still delivered with the timeout.
    EXPECT_EQ(r.output, "started\n");
    EXPECT_LT(took, std::chrono::seconds(5));
    // At least 200 + 800 = 1000 ms have then passed since the start, well beyond the 500 ms at
    // which a surviving child would write the marker. Checking sooner would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunner, ProgramWithinItsLimitEndsNormally) {
    const ProcessResult r = runSh("sleep 0.05; echo done", true, std::chrono::seconds(20));
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "done\n");
}

TEST(ProcessRunner, DescriptorsOfTheCallerAreNotInherited) {
    TempDir dir;
    const std::string path = (dir.path() / "open").string();
    // Opened without close-on-exec on purpose.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // ls lists its own descriptors, which it gets through the shell. An inherited descriptor of
    // the test would show up as a fifth entry.
    const ProcessResult r = runSh("ls /proc/self/fd | wc -l", true);
    ::close(fd);
    // Must come before std::stoi, which throws when the text holds no number.
    ASSERT_TRUE(r.succeeded());
    // 0, 1, 2, and the folder ls itself opens.
    EXPECT_LE(std::stoi(r.output), 4);
}

TEST(ScriptedProcessRunner, AnswersInOrderAndRecords) {
    // Two steps serve three runs. The third finds the script used up and returns NotStarted, yet
    // it is recorded, which is why /bin/b is expected twice. Only the first step has an action, so
    // the counter stops at 1.
    ScriptedProcessRunner runner;
    int acted = 0;
    runner.then(ScriptedProcessRunner::exited(0, "ok"), [&](const ProcessRequest&) { ++acted; })
        .then(ScriptedProcessRunner::exited(2));
    ProcessRequest a{{"/bin/a", "1"}, true, std::nullopt};
    ProcessRequest b{{"/bin/b"}, false, std::nullopt};
    EXPECT_EQ(runner.run(a).output, "ok");
    EXPECT_EQ(runner.run(b).exitCode, 2);
    EXPECT_EQ(runner.run(b).status, Status::NotStarted);
    EXPECT_EQ(acted, 1);
    const std::vector<std::vector<std::string>> expected = {
        {"/bin/a", "1"}, {"/bin/b"}, {"/bin/b"}};
    EXPECT_EQ(runner.argvs(), expected);
}
