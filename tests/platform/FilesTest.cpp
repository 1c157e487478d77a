/*
 * Exercises the file helpers on real files in a temporary folder for each test. The central rule
 * is that a replacement either takes effect completely or leaves the old file untouched, with no
 * temporary file left over. The later tests cover the names of those temporaries and the clean-up
 * of the ones that ended processes left behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "tests/TempDir.h"

using namespace platform;

TEST(Files, ReplaceKeepsOldFileOnFailureAndReplacesOnSuccess) {
    TempDir dir;
    const Path target = dir.path() / "a.cfg";
    ASSERT_TRUE(replaceFile(target, "old"));
    EXPECT_EQ(readFile(target).value(), "old");
    ASSERT_TRUE(replaceFile(target, "new content"));
    EXPECT_EQ(readFile(target).value(), "new content");
    // A folder that does not exist: the replacement fails, nothing is made.
    EXPECT_FALSE(replaceFile(dir.path() / "missing" / "b.cfg", "x"));
    // No temporary files are left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++entries;
    // Only a.cfg may remain, after two successful replacements and a failed one.
    EXPECT_EQ(entries, 1);
}

TEST(Files, ReplaceKeepOpenAppendsToTheNewFile) {
    TempDir dir;
    const Path target = dir.path() / "h.dat";
    bool ok = false;
    // Success is reported through ok, while the returned file stays open at the end of the new
    // content, so later writes follow "items".
    File f = replaceFile(target, "items\n", true, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.write("run\n"));
    f.close();
    EXPECT_EQ(readFile(target).value(), "items\nrun\n");
}

TEST(Files, ReadLimitAndBasics) {
    TempDir dir;
    const Path p = joinPath(dir.path(), "sub", "x.bin");
    EXPECT_FALSE(readFile(p));
    ASSERT_TRUE(makeDirectories(p.parent_path()));
    ASSERT_TRUE(appendToFile(p, "abc"));
    ASSERT_TRUE(appendToFile(p, "def"));
    EXPECT_EQ(fileSize(p).value(), 6u);
    // The limit is inclusive, and a larger file is refused rather than cut: 6 bytes fail with a
    // limit of 5 and pass with 6.
    EXPECT_FALSE(readFile(p, 5));
    EXPECT_EQ(readFile(p, 6).value(), "abcdef");
    EXPECT_TRUE(removeFile(p));
    EXPECT_FALSE(fileExists(p));
    // Cyrillic letters check that the conversion to a path and back loses nothing outside ASCII.
    EXPECT_EQ(wideFromPath(pathFromWide(L"db/Ротор.dat")), L"db/Ротор.dat");
}

TEST(Files, ReplaceLeavesAWriteProtectedFileAsItWas) {
    TempDir dir;
    const Path target = dir.path() / "main.cfg";
    ASSERT_TRUE(replaceFile(target, "old"));
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // On POSIX a rename over a file needs write permission for the folder only, so the target's
    // own protection has to be respected separately.
    EXPECT_FALSE(replaceFile(target, "new"));
    EXPECT_EQ(readFile(target).value(), "old");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Files, TemporarySiblingNames) {
    long pid = 0;
    ASSERT_TRUE(isTemporarySiblingName(temporarySibling("db/tvk.cfg").filename().string(), &pid));
    EXPECT_EQ(pid, ::getpid());
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {".tmp123_0", true},
        {".tvk.cfg.tmp123_0", true},
        {".a.tmp1_22", true},
        {"tvk.cfg.tmp123_0", false},
        {"..tmp123_0", false},
        {".tvk.cfg.tmp_0", false},
        {".tvk.cfg.tmp123_", false},
        {".tvk.cfg.tmp12a_0", false},
        {".tvk.cfg.tm123_0", false},
        {".tvk.cfg.tmp123_0~", false},
        {".tvk.cfg.tmp1234567890_0", false},
    };
    // A name passes only with a leading dot, ".tmp", digits, an underscore and digits up to the
    // very end. A name part between the dots is optional but may not be empty, and a ten-digit
    // process number is refused.
    for (const Case& c : cases)
        EXPECT_EQ(isTemporarySiblingName(c.name), c.temporary) << c.name;
}

// Every name the folder can hold can be rewritten: the temporary name does
// not grow with the target's.
TEST(Files, ANameOfTheLongestLengthIsReplaced) {
    TempDir dir;
    std::string name;
    // Each letter takes two bytes, so the loop stops at 250. The extension makes 254 and the "a"
    // in front 255, the usual limit for a file name in bytes.
    while (name.size() + 2 <= 251)
        name += "\xD0\x96";  // "Ж"
    name += ".pdf";
    ASSERT_EQ(name.size(), 254u);
    name.insert(0, "a");
    const Path target = dir.path() / name;
    ASSERT_TRUE(replaceFile(target, "first"));
    ASSERT_TRUE(replaceFile(target, "second"));
    EXPECT_EQ(readFile(target).value(), "second");
    EXPECT_LE(temporarySibling(target).filename().string().size(), 26u);
}

TEST(Files, StaleTemporariesOfEndedProcessesAreRemovedAndNothingElse) {
    TempDir dir;
    // Yields a process number that is known to have ended. The child leaves through _exit so that
    // it runs none of the test program's exit handlers, and waitpid reaps it, because an unreaped
    // child still holds its number.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string dead = std::to_string(child);
    // The parent process is running and is not this one, so its temporaries stand for those of
    // another live program.
    const std::string live = std::to_string(::getppid());
    const std::string stale[] = {".a.cfg.tmp" + dead + "_0", ".b.dat.tmp" + dead + "_12"};
    // Each name fails one condition: the owner is still running, there is no temporary suffix with
    // or without a leading dot, or the leading dot is missing.
    const std::string kept[] = {".a.cfg.tmp" + live + "_0", "a.cfg", ".a.cfg",
                                "x.tmp" + dead + "_1"};
    for (const auto& name : stale)
        ASSERT_TRUE(replaceFile(dir.path() / name, "x"));
    for (const auto& name : kept)
        ASSERT_TRUE(replaceFile(dir.path() / name, "x"));
    // A folder and a link of the name stay too.
    std::filesystem::create_directory(dir.path() / (".c.tmp" + dead + "_1"));
    // The link points to an existing file, which must survive as well.
    std::filesystem::create_symlink(dir.path() / "a.cfg", dir.path() / (".d.tmp" + dead + "_1"));

    EXPECT_EQ(removeStaleTemporaries(dir.path()), 2);
    for (const auto& name : stale)
        EXPECT_FALSE(fileExists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fileExists(dir.path() / name)) << name;
    EXPECT_TRUE(isDirectory(dir.path() / (".c.tmp" + dead + "_1")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / (".d.tmp" + dead + "_1")));
    // A folder that doesn't exist counts as nothing removed.
    EXPECT_EQ(removeStaleTemporaries(dir.path() / "missing"), 0);
}
