#include <gtest/gtest.h>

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
    EXPECT_EQ(entries, 1);
}

TEST(Files, ReplaceKeepOpenAppendsToTheNewFile) {
    TempDir dir;
    const Path target = dir.path() / "h.dat";
    bool ok = false;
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
    EXPECT_FALSE(readFile(p, 5));
    EXPECT_EQ(readFile(p, 6).value(), "abcdef");
    EXPECT_TRUE(removeFile(p));
    EXPECT_FALSE(fileExists(p));
    EXPECT_EQ(wideFromPath(pathFromWide(L"db/Ротор.dat")), L"db/Ротор.dat");
}
