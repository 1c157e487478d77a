/*
 * Exercises the snapshot folders under errors/ from listing through deletion and copying to a
 * drive to cleanup by age. The disk tests build a small tree by relative path inside the fixture's
 * working folder, call the service functions and compare the names left on disk. A snapshot folder
 * is a name, an underscore and a fourteen-digit stamp of date and time. Deletion works on the rows
 * and the index that a listing gave, so it depends on the list's newest-first order. The copy
 * tests also put a mount table of plain folders in place, so that a subfolder plays the drive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "platform/MountTable.h"
#include "platform/Text.h"
#include "service/SnapshotFixture.h"
#include "service/SnapshotList.h"

namespace {

// Sets the entry's own last-write time (not a link's target) to a local time.
void setModified(const fs::path& path, int year, int month, int day, int hour, int minute) {
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A negative value lets mktime work out whether summer time applies on that date; a fixed 0
    // could shift the hour.
    local.tm_isdst = -1;
    // utimensat takes the access time first and the modification time second; both get the same
    // moment.
    const timespec times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A snapshot folder with the given files.
fs::path makeSnapshot(const std::string& folder, const std::vector<std::string>& files = {"a"}) {
    // The path is relative, so the test's working folder must be in place before this is called.
    const fs::path path = fs::path("errors") / folder;
    fs::create_directories(path);
    // Each file holds its own name as its text, which lets a copy be checked by content. A name
    // such as sub/inner.txt also creates the subfolder.
    for (const std::string& file : files)
        writeText(path / file, file);
    return path;
}

std::vector<std::wstring> rowNames(const std::vector<SnapshotEntry>& rows) {
    std::vector<std::wstring> names;
    for (const SnapshotEntry& row : rows)
        names.push_back(row.name);
    return names;
}

using SnapshotListTest = SnapshotTest;

// Two folders share the stamp 10:00:00, so the expected order also pins how a tie comes out: БEЗ
// ИМЕНИ ahead of Б, although it was created later.
TEST_F(SnapshotListTest, NewestFirstByTheStampWhateverTheNames) {
    makeSnapshot("Б_20261219100000");
    makeSnapshot("А_20261219110000");
    makeSnapshot("В_20261219090000");
    makeSnapshot("БEЗ ИМЕНИ_20261219100000");
    // Names no longer than the stamp are no rows.
    makeSnapshot("_20261219120000");
    writeText("errors/short", "x");
    // Must come after the folder is filled, since adding a file renews the folder's write time.
    // The stamp says 11:00 and the write time 11:05, so the row's text shows which of the two it
    // is made from.
    setModified("errors/А_20261219110000", 2026, 12, 19, 11, 5);

    const std::vector<SnapshotEntry> rows = listSnapshots();
    EXPECT_EQ(rowNames(rows), (std::vector<std::wstring>{L"А", L"БEЗ ИМЕНИ", L"Б", L"В"}));
    // Stops the test here on a wrong count, before rows[0] is read.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].folder, L"А_20261219110000");
    EXPECT_EQ(rows[0].modified, L"19.12.2026 11:05");
}

TEST_F(SnapshotListTest, DeleteOneOrItAndAllOlder) {
    struct Case {
        const char* what;
        int selected;
        bool andOlder;
        std::vector<std::wstring> left;
        int selection;
    };
    // Rows are d, c, b, a at indexes 0 to 3. Deleting only index 1 removes c and the selection
    // stays at 1, now b; deleting index 3 leaves three rows, so it moves to 2. With everything
    // gone it is -1. A selection of -1 deletes nothing, even with andOlder set, and ends on the
    // last row, 3.
    const Case cases[] = {
        {"one in the middle", 1, false, {L"d", L"b", L"a"}, 1},
        {"the oldest", 3, false, {L"d", L"c", L"b"}, 2},
        {"to the end from the middle", 1, true, {L"d"}, 0},
        {"to the end from the newest", 0, true, {}, -1},
        {"no row selected", -1, true, {L"d", L"c", L"b", L"a"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from its own four folders. The working folder guard is declared after
        // the directory, so it is destroyed first.
        TempDir dir;
        ScopedWorkingDir cwd(dir.path());
        for (const char* folder :
             {"a_20261201000000", "b_20261202000000", "c_20261203000000", "d_20261204000000"})
            makeSnapshot(folder, {"dump001.dat", "tvk.cfg"});
        const std::vector<SnapshotEntry> rows = listSnapshots();
        deleteSnapshots(rows, c.selected, c.andOlder);
        const std::vector<SnapshotEntry> after = listSnapshots();
        EXPECT_EQ(rowNames(after), c.left);
        EXPECT_EQ(selectionAfterDelete(c.selected, static_cast<int>(after.size()), c.andOlder),
                  c.selection);
    }
}

TEST_F(SnapshotListTest, DeletingKeepsWhatIsNotTheSnapshotsOwnFiles) {
    TempDir outside;
    writeText(outside.path() / "keep.txt", "keep");
    // A folder with a subfolder is emptied of its files but stays; a
    // hidden file keeps its folder too.
    const fs::path nested = makeSnapshot("n_20261201000000", {"dump001.dat", "sub/inner.txt"});
    const fs::path hidden = makeSnapshot("h_20261202000000", {"tvk.cfg", ".keep"});
    // A link inside goes as the link; a link in the list goes itself.
    const fs::path linked = makeSnapshot("l_20261203000000", {"tvk.cfg"});
    fs::create_directory_symlink(outside.path(), linked / "dir");
    fs::create_symlink(outside.path() / "keep.txt", linked / "file");
    fs::create_directory_symlink(outside.path(), "errors/x_20261204000000");

    // All four rows are tried, but only the link x and the folder l disappear; h and n lose files
    // yet remain, so they do not count.
    EXPECT_EQ(deleteSnapshots(listSnapshots(), 0, true), 2);
    EXPECT_EQ(rowNames(listSnapshots()), (std::vector<std::wstring>{L"h", L"n"}));
    EXPECT_EQ(namesIn(nested), (std::set<std::string>{"sub"}));
    EXPECT_EQ(namesIn(nested / "sub"), (std::set<std::string>{"inner.txt"}));
    EXPECT_EQ(namesIn(hidden), (std::set<std::string>{".keep"}));
    EXPECT_EQ(namesIn(outside.path()), (std::set<std::string>{"keep.txt"}));
    // Rows that did not come from the list never reach outside it.
    SnapshotEntry escape;
    escape.folder = L"../" + platform::wideFromPath(outside.path().filename());
    EXPECT_EQ(deleteSnapshots({escape}, 0, false), 0);
}

// Mounts the folders c and d. Only d holds a tvk folder, and that is where the copies are
// expected.
class SnapshotCopyTest : public SnapshotTest {
protected:
    SnapshotCopyTest() {
        for (const char* name : {"c", "d"})
            fs::create_directories(dir() / name);
        fs::create_directories(dir() / "d/tvk");
    }

    // The base class is built first, so dir() is usable here. The table must stay ahead of the
    // scoped object that refers to it, so that it is built earlier and destroyed later.
    platform::FolderMountTable _table{{dir() / "c", dir() / "d"}};
    platform::ScopedMountTable _scoped{_table};
};

TEST_F(SnapshotCopyTest, CopiesTheFilesIntoAFolderStampedWithTheCopyTime) {
    TempDir outside;
    writeText(outside.path() / "secret", "secret");
    const fs::path source = makeSnapshot("9902_20261219100000", {"dump001.dat", "tvk.cfg"});
    writeText(source / ".hidden", "x");
    fs::create_symlink(outside.path() / "secret", source / "link.log");
    fs::create_directories(source / "sub");

    int overlays = 0;
    const SnapshotCopy first =
        copySnapshotToDrive(L"9902_20261219100000", {2026, 12, 19, 12, 0, 0}, [&] { ++overlays; });
    const SnapshotCopy second =
        copySnapshotToDrive(L"9902_20261219100000", {2026, 12, 19, 12, 0, 7});

    const fs::path drive = dir() / "d/tvk/errors";
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.message, L"Скопировано файлов: 2, ошибок: 0");
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(first.target, drive / "9902_20261219100000_20261219120000");
    // The hidden file, the link and the subfolder are passed over without counting as errors,
    // which is why the message reports two copied and none failed.
    EXPECT_EQ(namesIn(first.target), (std::set<std::string>{"dump001.dat", "tvk.cfg"}));
    EXPECT_EQ(readText(first.target / "tvk.cfg"), "tvk.cfg");
    // The copy time is appended to the source's full name, so a second copy seven seconds later
    // gets a folder of its own.
    EXPECT_EQ(namesIn(drive), (std::set<std::string>{"9902_20261219100000_20261219120000",
                                                     "9902_20261219100000_20261219120007"}));
    EXPECT_EQ(second.copied, 2);
}

TEST_F(SnapshotCopyTest, TheLongestTypedNameCanStillBeCopied) {
    // The keyboard takes 127 characters; in Cyrillic they are 254 bytes.
    const std::wstring name = snapshotName(1, std::wstring(127, L'Я'));
    // The cut leaves room for two stamps. 112 Cyrillic letters take 224 bytes, and the snapshot's
    // stamp and the copy's stamp add 15 each, giving 254; one more letter would make 256, over the
    // usual limit of 255 bytes for a file name.
    EXPECT_EQ(name, std::wstring(112, L'Я'));
    const std::wstring folder = snapshotFolderName(name, {2026, 12, 19, 10, 0, 0});
    makeSnapshot(platform::toUtf8(folder));
    const SnapshotCopy copy = copySnapshotToDrive(folder, {2026, 12, 19, 12, 0, 0});
    EXPECT_EQ(copy.error, 0);
    EXPECT_EQ(copy.copied, 1);
}

// The steps build on each other: the drive loses first its errors folder, then the whole tvk
// folder, so their order matters.
TEST_F(SnapshotCopyTest, FailuresGiveTheirMessages) {
    makeSnapshot("a_20261219100000");
    const SnapshotTime now{2026, 12, 19, 12, 0, 0};
    // A source that is gone: the folder is made, no message.
    const SnapshotCopy gone = copySnapshotToDrive(L"gone_20261219100000", now);
    EXPECT_EQ(gone.error, 0);
    EXPECT_TRUE(gone.message.empty());
    EXPECT_TRUE(fs::is_directory(gone.target));

    // Twice within one second: the folder of the first copy is not reused.
    EXPECT_EQ(copySnapshotToDrive(L"a_20261219100000", now).error, 0);
    const SnapshotCopy again = copySnapshotToDrive(L"a_20261219100000", now);
    EXPECT_EQ(again.error, 9905);
    EXPECT_EQ(again.message, L"Ошибка!\nНевозможно создать каталог на внешнем носителе! (9905)");

    fs::remove_all(dir() / "d/tvk/errors");
    // A plain file now holds the name errors, so no folder can be created beneath it.
    writeText(dir() / "d/tvk/errors", "a file");
    EXPECT_EQ(copySnapshotToDrive(L"a_20261219100000", now).error, 9905);

    // Without tvk on either mount no drive is found, which gives a different code from a folder
    // that cannot be created.
    fs::remove_all(dir() / "d/tvk");
    const SnapshotCopy none = copySnapshotToDrive(L"a_20261219100000", now);
    EXPECT_EQ(none.error, 9904);
    EXPECT_EQ(none.message, L"Ошибка!\nНе найден внешний носитель для записи! (9904)");
}

TEST(SnapshotCleanupTest, CutOffIsFourteenDaysBackWithSimpleMonths) {
    struct Case {
        SnapshotTime today;
        const wchar_t* cutOff;
    };
    // When the day minus 14 is below 1, the length of the previous month is added. For 10 March,
    // 10 - 14 = -4, and 28 more gives 24 February; 14 March gives 0 and so 28 February. January
    // goes back into December of the previous year: 5 - 14 + 31 = 22. For 10 April the expected
    // day is -4 + 30 = 26 March. 15 May gives exactly 1 and stays in its month.
    const Case cases[] = {
        {{2026, 5, 20}, L"20260506"}, {{2026, 5, 10}, L"20260426"}, {{2026, 3, 10}, L"20260224"},
        {{2026, 1, 5}, L"20251222"},  {{2026, 4, 10}, L"20260326"}, {{2026, 5, 15}, L"20260501"},
        {{2026, 3, 14}, L"20260228"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.cutOff));
        EXPECT_EQ(snapshotCutOff(c.today), c.cutOff);
    }
}

TEST_F(SnapshotTest, CleanupRemovesOnlyOldSnapshotsAndNeverFollowsLinks) {
    TempDir outside;
    writeText(outside.path() / "old_20200101000000/keep.txt", "keep");
    writeText(outside.path() / "keep.txt", "keep");

    // Unlike deletion from the list, cleanup takes the whole tree, subfolder included; the link
    // inside goes without its target being touched.
    makeSnapshot("9999_20200101120000", {"dump001.dat", "sub/deep.txt"});
    fs::create_directory_symlink(outside.path(), "errors/9999_20200101120000/outside");
    makeSnapshot("БEЗ ИМЕНИ_20261204235959");
    makeSnapshot("kept_20261205000000");
    makeSnapshot("future_99991231000000");
    writeText("errors/file_20200101000000", "old file");
    writeText("errors/x", "short");
    writeText("errors/notes_2020010100000x", "not a stamp");
    makeSnapshot("_20200101000000");
    fs::create_directory_symlink(outside.path() / "old_20200101000000",
                                 "errors/link_20200101000000");

    // The cut-off for 19 December is the 5th. The four removed are the 9999 folder, the one
    // stamped a second before midnight on the 4th, the plain file and the link. A stamp on the
    // cut-off day itself is kept, as are entries with no name before the stamp or a non-digit in
    // it.
    EXPECT_EQ(cleanErrorsFolder({2026, 12, 19, 8, 0, 0}), 4);
    EXPECT_EQ(namesIn("errors"),
              (std::set<std::string>{"kept_20261205000000", "future_99991231000000", "x",
                                     "notes_2020010100000x", "_20200101000000"}));
    EXPECT_EQ(namesIn(outside.path()), (std::set<std::string>{"old_20200101000000", "keep.txt"}));
    EXPECT_EQ(namesIn(outside.path() / "old_20200101000000"), (std::set<std::string>{"keep.txt"}));
    // Without the folder there is nothing to do.
    fs::remove_all("errors");
    EXPECT_EQ(cleanErrorsFolder({2026, 12, 19, 8, 0, 0}), 0);
}

}  // namespace
