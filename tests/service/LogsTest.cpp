// Event logging switched on and off through the folder "logs", and the log
// export onto the drive.
#include <regex>

#include "ServiceFixture.h"

namespace {

using service::switchLogging;
namespace text = service::text;

class LogsTest : public ServiceTest {
protected:
    // The base must run first: it enters the temporary working folder, and the relative paths
    // below would otherwise write logs wherever the tests were started.
    void SetUp() override {
        ServiceTest::SetUp();
        writeText("logs/tvk.log", "main log\r\n");
        writeText("logs/api.log", "api log\r\n");
    }

    // The one folder below tvk/logs on the drive that an export made.
    fs::path exportFolder() {
        const std::vector<std::string> names = namesIn(_usb / "tvk" / "logs");
        EXPECT_EQ(names.size(), 1u);
        // Returns an empty path instead of indexing a list of the wrong length; the expectation
        // above has already recorded the failure.
        if (names.size() != 1) return {};
        EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{14}"))) << names[0];
        return _usb / "tvk" / "logs" / names[0];
    }
};

// The folder "logs" is the switch itself: with false as first argument, switchLogging makes it
// when it is absent and deletes it when it is there. Switching on needs no overlay and tells the
// board once.
TEST_F(LogsTest, SwitchingOnMakesTheFolder) {
    fs::remove_all("logs");
    EXPECT_EQ(service::loggingStateText(), text::kLoggingOffValue);
    EXPECT_EQ(switchLogging(false, _recorder.hooks()), text::kLoggingOn);
    EXPECT_TRUE(fs::is_directory("logs"));
    EXPECT_EQ(service::loggingStateText(), text::kLoggingOnValue);
    EXPECT_EQ(_recorder.calls, (std::vector<std::string>{"logging on"}));

    // A file in the way of the folder.
    fs::remove_all("logs");
    writeText("logs", "");
    EXPECT_EQ(switchLogging(false, _recorder.hooks()), text::kCannotCreateFolder);
    // A plain file named "logs" does not count as logging on; it has to be a folder.
    EXPECT_EQ(service::loggingStateText(), text::kLoggingOffValue);
}

// The board's logging is stopped for the deletion and resumed afterwards, so the recorded calls
// end with "logging on" even though the folder is gone.
TEST_F(LogsTest, SwitchingOffDeletesTheLogsWithTheBoardLoggingPaused) {
    const auto start = _recorder.clock.nowMs();
    EXPECT_EQ(switchLogging(false, _recorder.hooks()), text::kLoggingOff);
    EXPECT_FALSE(fs::exists("logs"));
    EXPECT_EQ(_recorder.calls, (std::vector<std::string>{"overlay " + utf8(text::kDeletingLogs),
                                                         "logging off", "logging on"}));
    // The half second passes on the recorder's virtual clock, so the test does not really wait.
    EXPECT_EQ(_recorder.clock.nowMs() - start, 500);
}

TEST_F(LogsTest, AFileThatCannotBeDeletedKeepsLoggingOn) {
    // Sorted between the two logs: api.log goes, tvk.log stays.
    writeText("logs/keep/inner.txt", "x");
    // Deleting stops at the first entry that cannot be removed, here a folder, and names it. Files
    // before it in the order are already gone, so the result is a partly emptied folder that still
    // counts as logging on.
    EXPECT_EQ(switchLogging(false, _recorder.hooks()), L"Ошибка!\nНевозможно удалить файл:\nkeep");
    EXPECT_EQ(namesIn("logs"), (std::vector<std::string>{"keep", "tvk.log"}));
    EXPECT_EQ(service::loggingStateText(), text::kLoggingOnValue);

    // A long name is cut to the 63 characters of the message buffer.
    const std::string longName(100, 'a');
    fs::create_directory("logs/" + longName);
    // The folder of the first part has to go, so that the long name is the entry that fails.
    fs::remove_all("logs/keep");
    const std::wstring message = switchLogging(false, _recorder.hooks());
    // The fixed text takes 33 characters with its two line breaks, which leaves room for 30 of the
    // 100 letters.
    EXPECT_EQ(message.size(), 63u);
    EXPECT_TRUE(message.starts_with(L"Ошибка!\nНевозможно удалить файл:\naaa"));
}

TEST_F(LogsTest, ExportCopiesTheLogsSettingsAndNewestRecord) {
    struct Case {
        const char* what;
        bool factors;
        std::vector<const char*> history;
        bool folderInLogs;  // a folder in "logs" is not a file: one failed copy
        std::vector<std::string> exported;
        const char* message;
    };
    // In the second case the record of 10:10:10 wins: one is a day older, one a second older, one
    // has no time stamp, and the long name is passed over although its 2030 stamp is the latest.
    // Two logs, two settings files and that record make 5 copies, and the folder in "logs" makes
    // the 1 error.
    const std::vector<Case> cases = {
        {"logs and settings only",
         false,
         {},
         false,
         {"api.log", "tvk.cfg", "tvk.log"},
         "Скопировано файлов: 3, ошибок: 0"},
        {"with factors and history",
         true,
         {"rotor_20201216235959.dat", "rotor_20201217101010.dat", "norecord.dat",
          "rotor_of_a_long_name_20301217101010.dat", "other_20201217101009.DAT"},
         true,
         {"api.log", "factors.cfg", "rotor_20201217101010.dat", "tvk.cfg", "tvk.log"},
         "Скопировано файлов: 5, ошибок: 1"},
        {"only records with an upper-case extension",
         false,
         {"b_20201217000000.DAT"},
         false,
         {"api.log", "b_20201217000000.DAT", "tvk.cfg", "tvk.log"},
         "Скопировано файлов: 4, ошибок: 0"},
    };
    driveFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one working folder and one drive, so traces of the previous case are
        // cleared first. An old export would also break exportFolder, which expects a single
        // folder.
        fs::remove_all(_usb / "tvk" / "logs");
        fs::remove_all("history");
        fs::remove("db/factors.cfg");
        fs::remove_all("logs/sub");
        if (c.factors) writeText("db/factors.cfg", "factors");
        // Each record holds its own name, so the comparison below also shows which record was
        // copied.
        for (const char* name : c.history)
            writeText(fs::path("history") / name, name);
        if (c.folderInLogs) fs::create_directory("logs/sub");
        _recorder.calls.clear();

        EXPECT_EQ(utf8(switchLogging(true, _recorder.hooks())), c.message);
        const fs::path folder = exportFolder();
        EXPECT_EQ(namesIn(folder), c.exported);
        for (const std::string& name : c.exported) {
            // The ending tells where an exported file came from: logs, settings, or otherwise the
            // history, which also catches ".DAT".
            const fs::path source = name.ends_with(".log")   ? fs::path("logs") / name
                                    : name.ends_with(".cfg") ? fs::path("db") / name
                                                             : fs::path("history") / name;
            EXPECT_EQ(readText(folder / name), readText(source)) << name;
        }
        // Exporting pauses the board's logging around the copying, as deleting does.
        EXPECT_EQ(_recorder.calls, (std::vector<std::string>{"overlay " + utf8(text::kCopyingLogs),
                                                             "logging off", "logging on"}));
        // The logs stay where they are.
        EXPECT_TRUE(fs::exists("logs/tvk.log"));
    }
}

// The drive is mounted here but has no program folder on it yet, and that already counts as no
// drive. Both failures are found before the overlay is shown or the board's logging is touched, so
// no hook is called.
TEST_F(LogsTest, ExportWithoutADrive) {
    EXPECT_EQ(switchLogging(true, _recorder.hooks()), text::kNoDrive);
    EXPECT_TRUE(_recorder.calls.empty());

    // tvk/logs is a file, so no folder can be made below it.
    writeText(driveFolder() / "logs", "");
    EXPECT_EQ(switchLogging(true, _recorder.hooks()), text::kCannotCreateFolder);
    EXPECT_TRUE(_recorder.calls.empty());
}

}  // namespace
