// Additional files from tvk/files on the drive into the working folder.
#include <sys/stat.h>

#include "ServiceFixture.h"

namespace {

using service::copyAdditionalFiles;
namespace text = service::text;

// Lays source files in tvk/files on the drive and targets in the working folder, runs the copy,
// and compares the message, the counters and what is left on disk. Paths under files() are
// sources, while bare relative names are targets in the working folder. An empty source asks for
// its target to be deleted, and a refused target counts as an error. The recorder's hooks gather
// the calls made during the copy, so the tests can also check what was announced. Folder selection
// is tested apart from the copy, then through the folder name handed to it.
class AdditionalFilesTest : public ServiceTest {
protected:
    fs::path files() {
        // Each call makes the folder again if it is gone, so a test may remove it and go on
        // writing sources through files().
        fs::create_directories(driveFolder() / "files");
        return _usb / "tvk" / "files";
    }
};

TEST_F(AdditionalFilesTest, FilesOfTheFolderAsATable) {
    enum class Source { plain, empty, symlink, folder };
    enum class Expect { copied, deleted, absent, unchanged };
    struct Case {
        const char* source;
        Source kind;
        const char* before;  // the target's content before, null: no target
        const char* target;
        Expect expect;
    };
    // All rows share one run of the copy, so a new row also changes the totals and the folder
    // listing checked below. Links and folders as sources count neither as updated nor as failed.
    const std::vector<Case> cases = {
        {"new.txt", Source::plain, nullptr, "new.txt", Expect::copied},
        {"logo.bmp", Source::plain, "old logo", "logo.bmp", Expect::copied},
        {"2histrotor_20201217101010.dat", Source::plain, nullptr,
         "history/rotor_20201217101010.dat", Expect::copied},
        // Only these five characters, case as written.
        {"2HISTx.dat", Source::plain, nullptr, "2HISTx.dat", Expect::copied},
        {"old.cfg", Source::empty, "old settings", "old.cfg", Expect::deleted},
        {"gone.cfg", Source::empty, nullptr, "gone.cfg", Expect::absent},
        {"2histold.dat", Source::empty, "old record", "history/old.dat", Expect::deleted},
        {"link.txt", Source::symlink, nullptr, "link.txt", Expect::absent},
        {"linked.txt", Source::symlink, "mine", "linked.txt", Expect::unchanged},
        {"folder.d", Source::folder, nullptr, "folder.d", Expect::absent},
        // Never the program file.
        {"tvk", Source::plain, "program", "tvk", Expect::unchanged},
        // Names that give no file name of their own.
        {"2hist", Source::plain, nullptr, "2hist", Expect::absent},
        {"2hist..", Source::plain, nullptr, "2hist..", Expect::absent},
    };
    fs::create_directory("history");
    writeText(_dir.path() / "outside.txt", "outside");
    for (const Case& c : cases) {
        const fs::path source = files() / c.source;
        switch (c.kind) {
            case Source::plain:
                // The content carries the source's name, so a target filled from the wrong source
                // is noticed: history/rotor_20201217101010.dat must hold "new
                // 2histrotor_20201217101010.dat".
                writeText(source, std::string("new ") + c.source);
                break;
            case Source::empty:
                writeText(source, "");
                break;
            case Source::symlink:
                // The link leads to a file with content, so following it would show up as a new
                // link.txt or a changed linked.txt.
                fs::create_symlink(_dir.path() / "outside.txt", source);
                break;
            case Source::folder:
                fs::create_directory(source);
                writeText(source / "inner.txt", "inner");
                break;
        }
        if (c.before) writeText(c.target, c.before);
    }

    const service::FilesUpdateResult result = copyAdditionalFiles(L"", _recorder.hooks());
    // Copied: new.txt, logo.bmp, 2hist..., 2HISTx.dat; failed: tvk, 2hist, 2hist..
    EXPECT_EQ(utf8(result.message), "Обновлено файлов: 4, ошибок: 3");
    // old.cfg and history/old.dat. gone.cfg had no target, so its empty source adds nothing to
    // this count or to the errors.
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(_recorder.calls, (std::vector<std::string>{"overlay " + utf8(text::kUpdatingFiles)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        switch (c.expect) {
            case Expect::copied:
                EXPECT_EQ(readText(c.target), std::string("new ") + c.source);
                break;
            case Expect::deleted:
            case Expect::absent:
                // symlink_status looks at the entry itself, so a link left dangling would still be
                // found. Deleted and absent look alike here; the count of deletions tells them
                // apart.
                EXPECT_FALSE(fs::exists(fs::symlink_status(c.target)));
                break;
            case Expect::unchanged:
                EXPECT_EQ(readText(c.target), c.before);
                break;
        }
    }
    EXPECT_EQ(readText(_dir.path() / "outside.txt"), "outside");
    EXPECT_TRUE(fs::is_directory("history"));
    // Nothing but the targets was written: no temporary files stay.
    EXPECT_EQ(namesIn("."), (std::vector<std::string>{"2HISTx.dat", "db", "history", "linked.txt",
                                                      "logo.bmp", "new.txt", "tvk"}));
}

// Both links lead to the same outside file. Writing through notes.txt would change that file, and
// deleting through empty.txt would remove it, so its content is checked at the end.
TEST_F(AdditionalFilesTest, ATargetLinkIsReplacedNotFollowed) {
    writeText(_dir.path() / "outside.txt", "outside");
    fs::create_symlink(_dir.path() / "outside.txt", "notes.txt");
    fs::create_symlink(_dir.path() / "outside.txt", "empty.txt");
    writeText(files() / "notes.txt", "new notes");
    writeText(files() / "empty.txt", "");
    // A folder stands where the empty source's target would be; this is the one error in the
    // message. The removed link empty.txt is counted neither as updated nor as an error.
    fs::create_directory("folder.txt");
    writeText(files() / "folder.txt", "");

    const service::FilesUpdateResult result = copyAdditionalFiles(L"", _recorder.hooks());
    // An empty source never deletes a folder.
    EXPECT_EQ(utf8(result.message), "Обновлено файлов: 1, ошибок: 1");
    EXPECT_FALSE(fs::is_symlink("notes.txt"));
    EXPECT_EQ(readText("notes.txt"), "new notes");
    EXPECT_FALSE(fs::exists(fs::symlink_status("empty.txt")));
    EXPECT_TRUE(fs::is_directory("folder.txt"));
    EXPECT_EQ(readText(_dir.path() / "outside.txt"), "outside");
}

// The target names give no hint of settings, so comparing names would not be enough to refuse
// them. One source has content and the other is empty, which covers both overwriting and deleting.
TEST_F(AdditionalFilesTest, SettingsFilesAreNeverTargets) {
    // Hard links to the settings files under plain names.
    fs::create_hard_link("db/tvk.cfg", "main.cfg");
    fs::create_hard_link("db/tvk.cfg_", "volatile.cfg");
    const std::string mainBefore = readText("db/tvk.cfg");
    const std::string volatileBefore = readText("db/tvk.cfg_");
    writeText(files() / "main.cfg", "not settings");
    writeText(files() / "volatile.cfg", "");

    const service::FilesUpdateResult result = copyAdditionalFiles(L"", _recorder.hooks());
    EXPECT_EQ(utf8(result.message), "Обновлено файлов: 0, ошибок: 2");
    EXPECT_EQ(readText("db/tvk.cfg"), mainBefore);
    EXPECT_EQ(readText("db/tvk.cfg_"), volatileBefore);
    // Deleting a hard link removes just that name and leaves db/tvk.cfg_ readable, so the
    // comparison above would not notice it.
    EXPECT_TRUE(fs::exists("volatile.cfg"));
}

// Only an update package replaces a program: the launcher, any file that
// may be run, and the images of an update stay as they are, and an empty
// source deletes none of them.
TEST_F(AdditionalFilesTest, ProgramFilesAreNeverTargets) {
    struct Target {
        const char* name;
        // helper has an ordinary name, so its run permission is what marks it as a program. The
        // two image files are not runnable and must be known by their names.
        bool runnable;
        const char* source;
    };
    const Target targets[] = {
        {"tvk-launcher.sh", true, "#!/bin/sh\necho replaced\n"},
        {"helper", true, "#!/bin/sh\necho replaced\n"},
        {"tvk.tmp", false, "image"},
        {"tvk.old", false, ""},
    };
    for (const Target& t : targets) {
        writeText(t.name, "mine");
        // Permissions are set on the target alone; the source on the drive keeps those it was
        // written with.
        if (t.runnable) fs::permissions(t.name, fs::perms::owner_all | fs::perms::group_read);
        writeText(files() / t.name, t.source);
    }
    const service::FilesUpdateResult result = copyAdditionalFiles(L"", _recorder.hooks());
    // The empty source for tvk.old is refused like the other three, so it counts as an error and
    // not as a deletion.
    EXPECT_EQ(utf8(result.message), "Обновлено файлов: 0, ошибок: 4");
    EXPECT_EQ(result.deleted, 0);
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(readText(t.name), "mine");
    }
    // The content check would miss a launcher that kept its text but lost the right to run.
    EXPECT_NE(fs::status("tvk-launcher.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Rows are offered when there are subfolders to choose from. "." stands for the folder itself and
// appears when plain files lie beside the subfolders; hidden folders are left out and the rest are
// sorted by name.
TEST_F(AdditionalFilesTest, ChoiceOfTheFolder) {
    struct Case {
        const char* what;
        std::vector<const char*> plainFiles;
        std::vector<const char*> folders;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"plain files only", {"a.txt"}, {}, {}},
        {"plain files and folders", {"a.txt"}, {"B", "A", ".hidden"}, {".", "A", "B"}},
        {"folders only", {}, {"B", "A"}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; the writes below make the folder again.
        fs::remove_all(files());
        for (const char* name : c.plainFiles)
            writeText(files() / name, "x");
        for (const char* name : c.folders)
            fs::create_directories(files() / name);
        const service::FilesFolderChoice choice = service::chooseFilesFolder();
        // Found stays true with no rows: the folder is there, but it leaves nothing to choose.
        EXPECT_TRUE(choice.found);
        std::vector<std::string> rows;
        for (const std::wstring& row : choice.rows)
            rows.push_back(utf8(row));
        EXPECT_EQ(rows, c.rows);
    }

    // files() must not be called from here on, as it would bring the folder back.
    fs::remove_all(_usb / "tvk");
    const service::FilesFolderChoice none = service::chooseFilesFolder();
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.message, text::kNoFilesFolder);
}

TEST_F(AdditionalFilesTest, FromTheChosenFolder) {
    writeText(files() / "top.txt", "top");
    writeText(files() / "A" / "a.txt", "a");
    writeText(_dir.path() / "secret.txt", "secret");

    EXPECT_EQ(utf8(copyAdditionalFiles(L"A", _recorder.hooks()).message),
              "Обновлено файлов: 1, ошибок: 0");
    EXPECT_EQ(readText("a.txt"), "a");
    EXPECT_FALSE(fs::exists("top.txt"));
    // "." takes the files directly in tvk/files. The subfolder A beside top.txt is neither entered
    // nor counted.
    EXPECT_EQ(utf8(copyAdditionalFiles(L".", _recorder.hooks()).message),
              "Обновлено файлов: 1, ошибок: 0");
    EXPECT_EQ(readText("top.txt"), "top");

    // A choice is one folder below tvk/files.
    for (const wchar_t* choice : {L"..", L"../..", L"A/../.."}) {
        const service::FilesUpdateResult result = copyAdditionalFiles(choice, _recorder.hooks());
        EXPECT_EQ(result.message, text::kNoFilesFolder);
    }
    EXPECT_FALSE(fs::exists("secret.txt"));

    withoutDrive();
    // The copies above left their overlay calls in the recorder; without clearing them the last
    // check would fail.
    _recorder.calls.clear();
    const service::FilesUpdateResult result = copyAdditionalFiles(L"", _recorder.hooks());
    EXPECT_FALSE(result.driveFound);
    EXPECT_EQ(result.message, text::kNoDrive);
    // A missing drive is reported before the overlay is shown.
    EXPECT_TRUE(_recorder.calls.empty());
}

}  // namespace
