/*
 * Takes snapshots in temporary working folders and compares the resulting files with exact lists.
 * Each test lays out logs, settings and history by relative path, passes the fixture's machine, a
 * screen dumper and a fixed clock to the writer, then reads back the folder under "errors".
 * Because the clock stands still, folder names are known in advance and name clashes can be
 * provoked at will. An empty path from the writer means that no snapshot was made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "machine/FakeWorkpiece.h"
#include "platform/Text.h"
#include "service/Snapshot.h"
#include "service/SnapshotFixture.h"
#include "settings/Settings.h"

namespace {

// This time gives the folder suffix "_20261219103000" that the tests below spell out.
constexpr SnapshotTime kTime{2026, 12, 19, 10, 30, 0};
const std::wstring kSeries = L"Ротор(ООО Вал#17)_20261219093000";

class SnapshotWriterTest : public SnapshotTest {
protected:
    // Builds the writer's inputs around the fixture's machine. The pointer leads to a fixture
    // member, so the result must not be used after the test. With 0 screens the dump still
    // succeeds but leaves no picture.
    SnapshotSources sources(int screens = 2) {
        SnapshotSources s;
        s.machine = &_machine;
        // The count is captured by value because the callback runs after this function has
        // returned.
        s.dumpScreens = [screens](const std::wstring& folder) {
            for (int n = 1; n <= screens; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "pic%03d.jpg", n);
                writeText(platform::pathFromWide(folder) / name, "jpeg");
            }
            return true;
        };
        s.now = [] { return kTime; };
        return s;
    }

    SnapshotMachine _machine;
    FakeWorkpiece _piece;
};

TEST_F(SnapshotWriterTest, FolderHoldsDumpsScreensSeriesSettingsAndLogs) {
    const std::string series = platform::toUtf8(kSeries) + ".dat";
    // Names that do not depend on the row: the two pictures come from the default of sources(),
    // the settings file from the loop below.
    const std::set<std::string> always = {"dump001.dat", "dump002.dat", "pic001.jpg", "pic002.jpg",
                                          "tvk.cfg"};
    struct Case {
        const char* what;
        bool piece;
        std::wstring seriesName;
        bool historyFile;
        bool logs;
        std::set<std::string> more;  // beyond `always`
    };
    // The series file is expected only when a workpiece is set, its series has a name and the file
    // exists in "history". "../db/tvk" would lead out of that folder, so nothing is copied for it.
    const Case cases[] = {
        {"everything", true, kSeries, true, true, {series, "api_k.log", "tvk.log"}},
        {"no workpiece", false, kSeries, true, true, {"api_k.log", "tvk.log"}},
        {"series file missing, logging off", true, kSeries, false, false, {}},
        {"no series yet", true, L"", true, true, {"api_k.log", "tvk.log"}},
        {"series name leaving the folder", true, L"../db/tvk", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Declared after the temporary folder, so it is destroyed first and the process has left
        // the folder before that goes.
        ScopedWorkingDir cwd(dir.path());
        writeText("db/tvk.cfg", "settings");
        if (c.historyFile) writeText("history/" + series, "runs");
        if (c.logs) {
            writeText("logs/api_k.log", "board\n");
            writeText("logs/tvk.log", "main\n");
            // No row expects this name, so a copy of a hidden temporary log would fail the exact
            // comparison.
            writeText("logs/.api_k.log.tmp1", "temp");
        }
        _piece.seriesName = c.seriesName;
        // The machine is shared by the rows, so the switches recorded for the previous row have to
        // go.
        _machine.logging.clear();
        _machine.setPiece(c.piece ? &_piece : nullptr);

        const platform::Path folder = writeSnapshot(L"Вибрация", sources());
        EXPECT_EQ(folder, platform::Path("errors") / "Вибрация_20261219103000");
        std::set<std::string> expected = always;
        expected.insert(c.more.begin(), c.more.end());
        EXPECT_EQ(namesIn(folder), expected);
        EXPECT_EQ(readText(folder / "tvk.cfg"), "settings");
        // Logging goes off once and comes back on once, also in the rows without log files.
        EXPECT_EQ(_machine.logging, (std::vector<bool>{false, true}));
        if (c.logs) {
            // The test wrote only "board", so the copy has to be taken after the line "closed" has
            // reached the log.
            EXPECT_EQ(readText(folder / "api_k.log"), "board\nclosed\n");
        }
        if (expected.count(series)) {
            EXPECT_EQ(readText(folder / series), "runs");
        }
    }
}

TEST_F(SnapshotWriterTest, SettingsFileIsTheOneTheMainSettingsCameFrom) {
    writeText("db/machine.cfg", "loaded");
    writeText("db/other.cfg", "program stem");
    writeText("db/tvk.cfg", "default");
    // Three settings files exist here, and only the loaded one may be copied, although "tvk.cfg"
    // is the usual name.
    mainConfig().load(L"db/machine.cfg");
    const platform::Path loaded = writeSnapshot(L"a", sources());
    // Without a loaded file the name follows the program's settings stem.
    mainConfig().load(L"");
    // The stem is the last part of the program path: "/opt/other" leads to "db/other.cfg".
    setProgramFile("/opt/other");
    const platform::Path stem = writeSnapshot(L"b", sources());
    // The program file is set for the whole process, so it is put back for the tests that follow.
    setProgramFile("tvk");

    EXPECT_EQ(readText(loaded / "machine.cfg"), "loaded");
    EXPECT_FALSE(fs::exists(loaded / "tvk.cfg"));
    EXPECT_EQ(readText(stem / "other.cfg"), "program stem");
}

TEST_F(SnapshotWriterTest, SymbolicLinksAreNeverCopiedThroughNorWrittenThrough) {
    TempDir outside;
    writeText(outside.path() / "secret.txt", "secret");
    fs::create_directories("logs/sub");
    // Folders inside "logs" are not descended into: neither "sub" nor "inner.log" is in the
    // expected list.
    writeText("logs/sub/inner.log", "inner");
    writeText("logs/tvk.log", "main");
    fs::create_symlink(outside.path() / "secret.txt", "logs/link.log");
    writeText("db/real.cfg", "settings");
    // The target is made absolute because a relative one would be resolved from "db", where the
    // link lies. The link is left out even though its target is in the working folder.
    fs::create_symlink(fs::absolute("db/real.cfg"), "db/tvk.cfg");
    _piece.seriesName = kSeries;
    _machine.setPiece(&_piece);
    fs::create_directories("history");
    fs::create_symlink(outside.path() / "secret.txt",
                       "history/" + platform::toUtf8(kSeries) + ".dat");

    const platform::Path folder = writeSnapshot(L"link", sources(0));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"dump001.dat", "dump002.dat", "tvk.log"}));

    // A link standing where the snapshot folder goes is refused: nothing is
    // written into what it points to.
    fs::create_directories("errors");
    // The name has to match the fixed time exactly, or the writer would not meet the link. Unlike
    // a real folder of that name, a link does not make it try the next second.
    fs::create_directory_symlink(outside.path(), "errors/trap_20261219103000");
    EXPECT_TRUE(writeSnapshot(L"trap", sources()).empty());
    EXPECT_EQ(namesIn(outside.path()), (std::set<std::string>{"secret.txt"}));
}

TEST_F(SnapshotWriterTest, TypedNamesStayInsideTheSnapshotsFolder) {
    SnapshotWriter writer(sources(0));
    EXPECT_EQ(writer.take(1, L"../../escape"),
              platform::Path("errors") / "_.._escape_20261219103000");
    EXPECT_EQ(writer.take(1, L""), platform::Path("errors") / "БEЗ ИМЕНИ_20261219103000");
    // Calling writeSnapshot directly cleans the name as well, without going through take().
    EXPECT_EQ(writeSnapshot(L"a/b", sources(0)), platform::Path("errors") / "a_b_20261219103000");
    // Only "errors" may appear in the working folder; a name that climbed out of it would leave a
    // folder elsewhere.
    EXPECT_EQ(namesIn(dir()), (std::set<std::string>{"errors"}));
    EXPECT_EQ(namesIn("errors").size(), 3u);
}

// Two snapshots of one name within one second keep both: the later takes
// the next free second.
TEST_F(SnapshotWriterTest, EverySnapshotGetsAFolderOfItsOwn) {
    const platform::Path first = writeSnapshot(L"9901", sources(1));
    // The log appears between the two snapshots, so finding it only in the second folder shows
    // that the first was not written to again.
    writeText("logs/tvk.log", "later\n");
    const platform::Path second = writeSnapshot(L"9901", sources(1));
    EXPECT_EQ(first, platform::Path("errors") / "9901_20261219103000");
    EXPECT_EQ(second, platform::Path("errors") / "9901_20261219103001");
    EXPECT_FALSE(fs::exists(first / "tvk.log"));
    EXPECT_EQ(readText(second / "tvk.log"), "later\n");
}

TEST_F(SnapshotWriterTest, SnapshotsFolderMayBeALinkToAFolderElsewhere) {
    TempDir elsewhere;
    // A link is accepted for the parent folder, while one in place of a single snapshot folder is
    // refused.
    fs::create_directory_symlink(elsewhere.path(), "errors");
    EXPECT_FALSE(writeSnapshot(L"9999", sources(0)).empty());
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"9999_20261219103000"}));
}

TEST_F(SnapshotWriterTest, NumberedCodesAreNamedAfterTheirNumber) {
    int prepared = 0;
    SnapshotSources s = sources(1);
    s.prepare = [&] {
        // The overlay is up before anything is written.
        if (prepared++ == 0) {
            EXPECT_FALSE(fs::exists("errors"));
        }
    };
    SnapshotWriter writer(s);
    EXPECT_EQ(writer.take(10001), platform::Path("errors") / "9999_20261219103000");
    EXPECT_EQ(writer.take(9904), platform::Path("errors") / "9902_20261219103000");
    // Code 0 asks for a description on screen: nothing is written for it.
    EXPECT_TRUE(writer.take(0).empty());
    // Two snapshots were prepared; code 0 must return before the prepare step too.
    EXPECT_EQ(prepared, 2);
}

}  // namespace
