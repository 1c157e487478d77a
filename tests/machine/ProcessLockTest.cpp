// The named lock of a running copy: an exclusive flock on its lock file.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "platform/ProcessLock.h"

using platform::ProcessLock;

// Two lock objects in one process can still exclude each other, because flock belongs to each
// opened file and not to the process.
TEST(ProcessLock, OneHolderAtATime) {
    TempDir dir;
    const platform::Path path = dir.path() / "KalvoTvk4Api.lock";
    ProcessLock first(path), second(path);
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.tryLock());  // already held
    EXPECT_FALSE(second.tryLock());
    first.unlock();
    EXPECT_TRUE(second.tryLock());
}

TEST(ProcessLock, TheProcessKeepsItsNamedLock) {
    TempDir dir;
    const platform::Path path = dir.path() / "KalvoTvk4Api.lock";
    {
        ProcessLock other(path);
        ASSERT_TRUE(other.tryLock());
        // The inner scope matters: the named lock can be had only after the other holder is
        // destroyed and has let go.
        EXPECT_FALSE(platform::holdProcessLock(path));  // another copy has it
    }
    EXPECT_TRUE(platform::holdProcessLock(path));
    // A repeated call succeeds because the process holds the lock already, and a separate object
    // is still refused afterwards.
    EXPECT_TRUE(platform::holdProcessLock(path));
    ProcessLock late(path);
    EXPECT_FALSE(late.tryLock());
}

TEST(ProcessLock, APlantedLinkIsNotFollowed) {
    TempDir dir;
    const platform::Path target = dir.path() / "elsewhere";
    const platform::Path path = dir.path() / "KalvoTvk4Api.lock";
    std::filesystem::create_symlink(target, path);
    ProcessLock lock(path);
    EXPECT_FALSE(lock.tryLock());
    // The link points at a file that does not exist, so opening through it with creation would
    // leave that file behind.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(ProcessLock, DefaultPathIsNamedAfterTheLock) {
    EXPECT_EQ(ProcessLock::defaultPath("KalvoTvk4Api").filename(), "KalvoTvk4Api.lock");
}
