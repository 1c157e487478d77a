/*
 * Runs the program's start sequence in a temporary folder made the working folder, and judges it
 * by the files left, the log and the settings. The tests lay out files first, call startUp and
 * then look at what changed. System commands go to a scripted runner, which records them instead
 * of touching the machine. The settings object is shared by the whole process, so tests set the
 * values they depend on before the start.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/TempDir.h"
#include "tests/platform/ScriptedProcessRunner.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the log's \r\n for the searches below. A missing file gives an empty string,
// so the search fails instead of throwing.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StartupTest : public ::testing::Test {
protected:
    // The fixture makes "logs" because a working folder that has "db" but no "logs" counts as one
    // with logging switched off, and the log checks would find nothing.
    void SetUp() override {
        for (const char* folder : {"logs", "db", "errors"})
            fs::create_directories(dir.path() / folder);
    }
    // The parent folder must exist already: ofstream makes no folders, and a failed open goes
    // unnoticed here.
    void touch(const fs::path& path) { std::ofstream(dir.path() / path) << "x"; }

    TempDir dir;
    // Declared after dir, so the old working folder is restored before the temporary one is
    // removed. startUp gets no path and works on the current folder.
    ScopedWorkingDir cwd{dir.path()};
    ScriptedProcessRunner runner;
    platform::LinuxSystemCommands commands{runner};
};

TEST_F(StartupTest, StepsRunInOrderAndLeaveTheWorkingFolderClean) {
    touch(app::kOldProgramFile);
    // An update killed while it unpacked, and a file that only looks hidden.
    touch(".tvk.tmp.tmp999999999_0");
    // The part after ".tmp" is no process id and number, so the file stays. The 999999999 of the
    // file above is beyond the highest process id Linux gives out, so no running process can own
    // that one.
    touch(".tvk.tmp.keep");
    fs::create_directories(dir.path() / "errors" / "9901_20200101120000");
    // With a picture inside, the old snapshot can go only if its folder is removed with its
    // contents.
    touch("errors/9901_20200101120000/pic001.jpg");
    fs::create_directories(dir.path() / "errors" / "9999_99991231235959");
    touch("errors/notes_that_are_no_snapshot.txt");
    // Set the opposite way beforehand, so the false found afterwards must come from startUp.
    mainConfig().item(setting::writeFilterOff).setBool(true);

    app::startUp("-f", commands);

    // The old image and the old snapshot are gone, the rest is kept.
    EXPECT_FALSE(fs::exists(dir.path() / app::kOldProgramFile));
    EXPECT_FALSE(fs::exists(dir.path() / ".tvk.tmp.tmp999999999_0"));
    EXPECT_TRUE(fs::exists(dir.path() / ".tvk.tmp.keep"));
    EXPECT_FALSE(fs::exists(dir.path() / "errors" / "9901_20200101120000"));
    EXPECT_TRUE(fs::exists(dir.path() / "errors" / "9999_99991231235959"));
    EXPECT_TRUE(fs::exists(dir.path() / "errors" / "notes_that_are_no_snapshot.txt"));
    // No write filter here: as with the filter on, and nothing run for it.
    EXPECT_FALSE(mainConfig().item(setting::writeFilterOff).getBool());
    EXPECT_TRUE(runner.argvs().empty());
    // The settings: the version, and a serial made and written at once.
    EXPECT_EQ(mainConfig().item(setting::programVersion).getStr(), L"4.367");
    const std::wstring serial = mainConfig().item(setting::devSerial).getStr();
    // Checked before the first character is read; an "R" with nothing after it would not do as a
    // serial.
    ASSERT_GE(serial.size(), 2u);
    EXPECT_EQ(serial[0], L'R');
    EXPECT_TRUE(fs::exists(dir.path() / "db" / "tvk.cfg"));

    const std::string log = readText(dir.path() / "logs" / "tvk.log");
    const auto start = log.find("Application start: 4.367 17.12.2020");
    const auto line = log.find("Command line: -f\r\n");
    const auto deleted = log.find("tvk.old was deleted!");
    // find returns npos, the largest value, for a missing line, and the order checks below would
    // then pass for a missing "deleted" line. Hence these checks come first.
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(line, std::string::npos) << log;
    ASSERT_NE(deleted, std::string::npos) << log;
    EXPECT_LT(start, line);
    EXPECT_LT(line, deleted);
}

TEST_F(StartupTest, AbsentOldImageIsNotLoggedAndAKnownSerialStays) {
    buildSchema(mainConfig(), kStandardResetCode);
    // The serial lacks the "R" of a made one, so keeping it shows that a serial already present is
    // left alone, whatever its form.
    mainConfig().item(setting::devSerial).setStr(L"AB");
    ASSERT_TRUE(mainConfig().save(mainSettingsFile()));
    // An unchanged write time after the start shows that the settings file was not written again
    // when there was nothing new to store.
    const auto written = fs::last_write_time(dir.path() / "db" / "tvk.cfg");

    app::startUp("", commands);

    EXPECT_EQ(mainConfig().item(setting::devSerial).getStr(), L"AB");
    EXPECT_EQ(fs::last_write_time(dir.path() / "db" / "tvk.cfg"), written);
    const std::string log = readText(dir.path() / "logs" / "tvk.log");
    EXPECT_NE(log.find("Command line: \r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("tvk.old"), std::string::npos) << log;
}

// A process id that no process has any more.
pid_t deadPid() {
    const pid_t child = ::fork();
    // _exit ends the child at once, without running the test program's exit handlers a second
    // time. The waitpid that follows matters too: an ended child that is not waited for keeps its
    // process id and would still seem to run.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Temporary files of interrupted rewrites go at start from every folder the
// program rewrites into, by one rule: files of a process that still runs and
// every other file stay.
TEST_F(StartupTest, TemporariesOfInterruptedRewritesGoFromEveryFolder) {
    const std::string dead = std::to_string(deadPid());
    // The parent is another process that is still running, so its temporary file may be in use and
    // must stay.
    const std::string live = std::to_string(::getppid());
    // The test's own id counts as stale: at its start the program has written nothing yet, so such
    // a file must come from an earlier process that had the same id.
    const std::string own = std::to_string(::getpid());
    for (const char* folder : {"history", "configs", "errors/9901_20991231235959"})
        fs::create_directories(dir.path() / folder);
    // The names are a dot, optionally the target's name, then ".tmp", the process id, an
    // underscore and a number.
    const std::string stale[] = {".tmp" + dead + "_0",
                                 "db/.tvk.cfg.tmp" + dead + "_3",
                                 "db/.tmp" + own + "_7",
                                 "history/.tmp" + dead + "_1",
                                 "configs/.tmp" + dead + "_2",
                                 "logs/.tmp" + dead + "_4",
                                 "errors/9901_20991231235959/.tmp" + dead + "_5"};
    // Each name misses the rule in one way: a running owner, no leading dot, no number after the
    // underscore, or no temporary name at all.
    const std::string kept[] = {"db/.tmp" + live + "_1", "history/tmp" + dead + "_1",
                                "history/.tmp" + dead + "_", "configs/notes.txt",
                                "errors/9901_20991231235959/pic001.jpg"};
    for (const auto& name : stale)
        touch(name);
    for (const auto& name : kept)
        touch(name);
    // The name fits the rule with a dead owner, but it is a folder, and only files are removed.
    fs::create_directory(dir.path() / "db" / (".tmp" + dead + "_2"));

    app::startUp("", commands);

    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / "db" / (".tmp" + dead + "_2")));
}

// A first start in an empty working folder keeps its settings, its serial
// and its log; a folder without "logs" (event logging switched off) stays so.
TEST(StartupFolders, AnEmptyWorkingFolderGetsSettingsAndLogAndLoggingStaysOff) {
    // A plain TEST without the fixture, whose SetUp would make the very folders whose absence
    // matters here.
    ScriptedProcessRunner runner;
    platform::LinuxSystemCommands commands{runner};
    {
        // The inner block ends the first temporary folder and restores the working folder before
        // the second pair is set up.
        TempDir dir;
        ScopedWorkingDir cwd{dir.path()};
        app::startUp("", commands);
        EXPECT_TRUE(fs::exists(dir.path() / "db" / "tvk.cfg"));
        EXPECT_NE(readText(dir.path() / "logs" / "tvk.log").find("Application start"),
                  std::string::npos);
        const std::wstring serial = mainConfig().item(setting::devSerial).getStr();
        // A second start in the same folder must find the serial and not make another.
        app::startUp("", commands);
        EXPECT_EQ(mainConfig().item(setting::devSerial).getStr(), serial);
    }
    TempDir dir;
    ScopedWorkingDir cwd{dir.path()};
    // "db" alone marks a folder already in use, where a missing "logs" is a choice to respect. In
    // the empty folder above, startUp makes both.
    fs::create_directories(dir.path() / "db");
    app::startUp("", commands);
    EXPECT_FALSE(fs::exists(dir.path() / "logs"));
    EXPECT_TRUE(fs::exists(dir.path() / "db" / "tvk.cfg"));
}

}  // namespace
