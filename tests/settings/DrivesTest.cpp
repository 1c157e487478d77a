/*
 * Runs findProgramDrive, copyFileTo and flushVolume against real files in temporary folders. The
 * drive search sees four plain folders through a mount table installed for the life of the
 * fixture, so no real volume is involved. The copy tests check three things after a call: the
 * result, the content of the target and the list of names in the folder, which gives away a
 * leftover temporary file. Failures are provoked with bad paths, with a lowered file size limit
 * and with a target that is the source itself.
 */
#include "settings/Drives.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/MountTable.h"

namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& path) {
    return platform::wideFromPath(path);
}

// Volume folders c, d, e, f standing in for the drives, c as the system one.
class DrivesTest : public ::testing::Test {
protected:
    // Static because it runs while the members are still being initialised. The order of the names
    // is the order of the volumes in the table, which decides the winner when several hold the
    // folder.
    static std::vector<fs::path> makeRoots(const fs::path& dir) {
        std::vector<fs::path> roots;
        for (const char* name : {"c", "d", "e", "f"}) {
            fs::create_directory(dir / name);
            roots.push_back(dir / name);
        }
        return roots;
    }

    fs::path root(const char* name) const { return _dir.path() / name; }

    // The order of these four members matters: the roots are made inside _dir, the table takes the
    // roots and _scoped takes the table. Destruction runs backwards, so the table outlives its
    // installation.
    TempDir _dir;
    std::vector<fs::path> _roots = makeRoots(_dir.path());
    platform::FolderMountTable _table{_roots};
    platform::ScopedMountTable _scoped{_table};
};

TEST_F(DrivesTest, LastVolumeHoldingTheFolderWins) {
    struct Case {
        std::vector<const char*> holders;  // volumes that hold tvk/configs
        std::wstring folder;
        const char* expected;  // null: not found
    };
    // An empty folder asks for tvk itself, and a leading slash changes nothing. With d and f both
    // holding it, f comes later in the table, so the answer is f/tvk. A volume that has tvk but
    // not the wanted subfolder does not count.
    const std::vector<Case> cases = {
        {{"d", "f"}, L"", "f/tvk"},
        {{"c"}, L"", "c/tvk"},
        {{"c", "e"}, L"tvk/configs", "e/tvk/configs"},
        {{"d"}, L"/tvk/configs", "d/tvk/configs"},
        {{}, L"", nullptr},
        {{"d", "f"}, L"tvk/updates", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.holders.size() << " holders, folder "
                                        << platform::pathFromWide(c.folder));
        // The roots are shared by the whole loop, so holders of the previous case have to go
        // first.
        for (const fs::path& r : _roots)
            fs::remove_all(r / "tvk");
        for (const char* holder : c.holders)
            fs::create_directories(root(holder) / "tvk/configs");
        // The argument is both input and output, so the call gets a copy and c.folder stays
        // available for comparison.
        std::wstring folder = c.folder;
        EXPECT_EQ(findProgramDrive(folder), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(folder, wide(_dir.path() / c.expected));
        } else {
            // A failed search must leave the caller's text as it was.
            EXPECT_EQ(folder, c.folder);
        }
    }
}

// f is later than d and would win if a plain file named tvk were accepted, so getting d proves
// that the type of the entry is checked.
TEST_F(DrivesTest, FileOfTheFolderNameIsNoDrive) {
    fs::create_directories(root("d") / "tvk");
    platform::replaceFile(root("f") / "tvk", "not a folder");
    std::wstring folder;
    ASSERT_TRUE(findProgramDrive(folder));
    EXPECT_EQ(folder, wide(root("d") / "tvk"));
}

TEST(Drives, NoVolumesFindNothing) {
    const platform::FolderMountTable none({});
    const platform::ScopedMountTable scoped(none);
    std::wstring folder;
    EXPECT_FALSE(findProgramDrive(folder));
}

class CopyFileTest : public ::testing::Test {
protected:
    fs::path path(const char* name) const { return _dir.path() / name; }
    // The marker keeps a missing file apart from an empty one, which would otherwise both read as
    // "".
    std::string content(const char* name) const {
        return platform::readFile(path(name)).value_or("<missing>");
    }
    // Names in the folder, to see that no temporary file is left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(_dir.path()))
            out.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Repeatable bytes without a random source. Only the low 11 bits of the product reach the
    // char, so the pattern repeats every 2048 bytes; data shifted by any other distance shows up
    // in a comparison. For i = 1, 7919 >> 3 is 989, stored as byte 221.
    static std::string bigContent(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>((i * 7919) >> 3);
        return text;
    }

    TempDir _dir;
};

TEST_F(CopyFileTest, CopiesOntoNewAndExistingTargets) {
    struct Case {
        std::string source;
        bool targetExists;
    };
    // The odd size 3'500'001 is no multiple of an even buffer size, so the copy has to handle a
    // short last piece.
    for (const Case& c : {Case{"", false}, Case{"", true}, Case{bigContent(3'500'001), false},
                          Case{bigContent(3'500'001), true}, Case{"Настройки\n", true}}) {
        SCOPED_TRACE(testing::Message() << c.source.size() << " bytes, target " << c.targetExists);
        fs::remove(path("to.cfg"));
        ASSERT_TRUE(platform::replaceFile(path("from.cfg"), c.source));
        if (c.targetExists) {
            ASSERT_TRUE(platform::replaceFile(path("to.cfg"), "old content"));
        }
        EXPECT_TRUE(copyFileTo(wide(path("from.cfg")), wide(path("to.cfg"))));
        EXPECT_EQ(content("to.cfg"), c.source);
        EXPECT_EQ(names(), (std::vector<std::string>{"from.cfg", "to.cfg"}));
    }
}

TEST_F(CopyFileTest, CopyUnderARussianName) {
    ASSERT_TRUE(platform::replaceFile(path("from.cfg"), "abc"));
    const std::wstring target = wide(_dir.path()) + L"/Копия.cfg";
    EXPECT_TRUE(copyFileTo(wide(path("from.cfg")), target));
    EXPECT_EQ(platform::readFile(platform::pathFromWide(target)), "abc");
}

TEST_F(CopyFileTest, FailedCopyKeepsTheOldTargetOrLeavesNone) {
    // Serves both as a source that is no regular file and as a target that cannot be replaced by
    // one.
    fs::create_directory(path("folder"));
    ASSERT_TRUE(platform::replaceFile(path("from.cfg"), "source"));
    struct Case {
        const char* source;
        const char* target;
    };
    for (const Case& c : {Case{"missing.cfg", "to.cfg"}, Case{"folder", "to.cfg"},
                          Case{"from.cfg", "no-such-folder/to.cfg"}, Case{"from.cfg", "folder"}}) {
        for (const bool targetExists : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.source << " -> " << c.target << ", " << targetExists);
            fs::remove(path("to.cfg"));
            if (targetExists) {
                ASSERT_TRUE(platform::replaceFile(path("to.cfg"), "old"));
            }
            EXPECT_FALSE(copyFileTo(wide(path(c.source)), wide(path(c.target))));
            // In the last two cases the target is elsewhere, and to.cfg must still be unaffected.
            EXPECT_EQ(fs::exists(path("to.cfg")), targetExists);
            if (targetExists) {
                EXPECT_EQ(content("to.cfg"), "old");
            }
            // Already in sorted order, and to.cfg sorts last, so appending it matches what names()
            // returns.
            std::vector<std::string> expected = {"folder", "from.cfg"};
            if (targetExists) expected.push_back("to.cfg");
            EXPECT_EQ(names(), expected);
        }
    }
}

// A write that fails half way: the file size limit stops the copy after the
// first megabyte, as a full drive would.
TEST_F(CopyFileTest, CopyFailingHalfWayKeepsTheOldTarget) {
    ASSERT_TRUE(platform::replaceFile(path("from.cfg"), bigContent(3'000'000)));
    // By default SIGXFSZ ends the process. Ignored, the write past the limit fails with an error
    // that the copy can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists);
        fs::remove(path("to.cfg"));
        if (targetExists) {
            ASSERT_TRUE(platform::replaceFile(path("to.cfg"), "old"));
        }
        struct rlimit limited = old;
        // Only the soft limit is lowered; the hard one stays, so an unprivileged process may raise
        // it again. The value is half the source size.
        limited.rlim_cur = 1'500'000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool copied = copyFileTo(wide(path("from.cfg")), wide(path("to.cfg")));
        // Restored before anything is checked, so that the limit covers the copy alone.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);

        EXPECT_FALSE(copied);
        if (targetExists) {
            EXPECT_EQ(content("to.cfg"), "old");
        } else {
            EXPECT_FALSE(fs::exists(path("to.cfg")));
        }
        EXPECT_EQ(names().size(), targetExists ? 2u : 1u);
    }
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(CopyFileTest, CopyOntoItselfIsRefused) {
    ASSERT_TRUE(platform::replaceFile(path("from.cfg"), "keep me"));
    fs::create_hard_link(path("from.cfg"), path("link.cfg"));
    // Three spellings of one file: the same path, a second hard link and a path with a "." in it.
    // Comparing the path texts would recognise only the first.
    for (const fs::path& target :
         {path("from.cfg"), path("link.cfg"), _dir.path() / "." / "from.cfg"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(copyFileTo(wide(path("from.cfg")), wide(target)));
        // A target opened for writing before the check would already have emptied the source.
        EXPECT_EQ(content("from.cfg"), "keep me");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"from.cfg", "link.cfg"}));
}

TEST(FlushVolume, FlushesAnExistingPathOnly) {
    TempDir dir;
    EXPECT_TRUE(flushVolume(platform::wideFromPath(dir.path())));
    EXPECT_FALSE(flushVolume(platform::wideFromPath(dir.path() / "missing")));
}

}  // namespace
