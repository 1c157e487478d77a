/*
 * Checks which programs LinuxSystemCommands asks its runner to start, how the answer becomes a
 * bool, and which line it logs. The runner is scripted, so neither a reboot nor a clock change
 * takes place. A test queues an answer, makes the call, then compares the log and the recorded
 * arguments. The last test covers the registration of process-wide commands.
 */
#include "platform/SystemCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/ScriptedProcessRunner.h"

namespace {

class SystemCommandsTest : public ::testing::Test {
protected:
    // The runner and the log come before the commands, which refer to both; being destroyed in
    // reverse order, the commands go first.
    ScriptedProcessRunner runner;
    std::vector<std::string> lines;
    platform::LinuxSystemCommands commands{runner,
                                           [this](const std::string& l) { lines.push_back(l); }};
};

TEST_F(SystemCommandsTest, RebootAsksSystemdAndReportsItsAnswer) {
    struct Case {
        platform::ProcessResult answer;
        bool accepted;
        const char* logged;
    };
    // Only exit 0 counts as accepted. A refusal and a failed start both return false and can be
    // told apart by the log alone.
    const Case cases[] = {
        {ScriptedProcessRunner::exited(0), true, "reboot: systemctl reboot, exit 0"},
        {ScriptedProcessRunner::exited(1), false, "reboot: systemctl reboot, exit 1"},
        {ScriptedProcessRunner::notStarted(), false, "reboot: systemctl reboot, not started"},
    };
    for (const Case& c : cases) {
        // Each pass queues exactly the one step it uses. The log is cleared every time, while the
        // runner keeps its record, so three argument vectors are there after the loop.
        runner.then(c.answer);
        lines.clear();
        EXPECT_EQ(commands.reboot(), c.accepted) << c.logged;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.logged);
    }
    const auto argvs = runner.argvs();
    ASSERT_EQ(argvs.size(), 3u);
    for (const auto& argv : argvs)
        EXPECT_EQ(argv, (std::vector<std::string>{"systemctl", "reboot"}));
    // Bounded, so that a hanging systemd cannot hang the screen.
    EXPECT_TRUE(runner.requests()[0].timeLimit.has_value());
}

TEST_F(SystemCommandsTest, WriteFilterIsNotAvailableAndNeverReportedSwitched) {
    // An optional without a value says that the state is not known; a plain false would claim that
    // the filter is on.
    EXPECT_FALSE(commands.writeFilterOff().has_value());
    EXPECT_FALSE(commands.setWriteFilter(true));
    EXPECT_FALSE(commands.setWriteFilter(false));
    // Both directions are refused, and each attempt still leaves its own line.
    EXPECT_EQ(lines, (std::vector<std::string>{"setWriteFilter = On, result: -33",
                                               "setWriteFilter = Off, result: -33"}));
    // Nothing is run for a tool that does not exist here.
    EXPECT_TRUE(runner.argvs().empty());
}

TEST_F(SystemCommandsTest, DiskCheckIsNotAvailableAndNeverReportedScheduled) {
    EXPECT_FALSE(commands.scheduleDiskCheck());
    EXPECT_EQ(lines, std::vector<std::string>{"scheduleDiskCheck: not available"});
    EXPECT_TRUE(runner.argvs().empty());
}

TEST_F(SystemCommandsTest, LocalTimeGoesToTimedatectlAndItsExitStatusCounts) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 stand for February 2024, a leap
    // year in which the 29th exists. The single-digit hour, minute and second must come out
    // padded, as 07:05:03.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 1;  // February
    local.tm_mday = 29;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 3;
    struct Case {
        platform::ProcessResult answer;
        bool accepted;
        const char* logged;
    };
    const Case cases[] = {
        {ScriptedProcessRunner::exited(0), true,
         "setLocalTime: timedatectl set-time \"2024-02-29 07:05:03\", exit 0"},
        {ScriptedProcessRunner::exited(1), false,
         "setLocalTime: timedatectl set-time \"2024-02-29 07:05:03\", exit 1"},
        {ScriptedProcessRunner::notStarted(), false,
         "setLocalTime: timedatectl set-time \"2024-02-29 07:05:03\", not started"},
    };
    for (const Case& c : cases) {
        runner.then(c.answer);
        lines.clear();
        EXPECT_EQ(commands.setLocalTime(local), c.accepted) << c.logged;
        EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
    // Date and time form one argument with a blank inside. The quotes in the logged line are for
    // the reader and must not reach the program.
    for (const auto& argv : runner.argvs())
        EXPECT_EQ(argv,
                  (std::vector<std::string>{"timedatectl", "set-time", "2024-02-29 07:05:03"}));
    EXPECT_TRUE(runner.requests()[0].timeLimit.has_value());
}

TEST_F(SystemCommandsTest, RegisteredCommandsReplaceTheDefaultUntilUnregistered) {
    // Kept by reference, so that the end of the test can compare addresses and show that the very
    // same default object is back.
    platform::SystemCommands& fallback = platform::systemCommands();
    EXPECT_EQ(platform::setSystemCommands(&commands), nullptr);
    EXPECT_EQ(&platform::systemCommands(), &commands);
    // The call returns what was registered before. Unregistering here also matters for later
    // tests, since the fixture's object dies with this test while the registration holds its
    // address.
    EXPECT_EQ(platform::setSystemCommands(nullptr), &commands);
    EXPECT_EQ(&platform::systemCommands(), &fallback);
}

}  // namespace
