/*
 * Checks how a mount table in the form of /proc/self/mountinfo is turned into an ordered list of
 * volume roots, and how the process-wide mount table can be swapped. One constant table serves the
 * parsing cases, which differ in the working folder alone. The later tests read the real table of
 * the machine, and install a folder-backed table through a scoped object.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shaped like /proc/self/mountinfo of a machine with the program on /opt, two
// USB sticks and some mounts that are no drives.
constexpr const char* kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 8:3 / /opt rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
    "25 22 0:5 / /dev rw,nosuid shared:3 - devtmpfs udev rw\n"
    "40 22 8:17 / /media/user/STICK rw,nosuid shared:40 - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /mnt/usb\\040drive rw shared:41 - vfat /dev/sdc1 rw\n"
    "42 22 8:49 / /media/disk rw shared:42 - vfat /dev/sdd1 rw\n"
    "43 22 8:65 / /media/a/b/c rw shared:43 - vfat /dev/sde1 rw\n"
    "44 22 8:81 / /run/media/user/КАРТА rw shared:44 - vfat /dev/sdf1 rw\n"
    "45 22 0:40 / /run/media/user rw shared:45 - tmpfs tmpfs rw\n"
    "46 22 0:41 / /mnt rw shared:46 - tmpfs tmpfs rw\n"
    "47 40 8:17 / /media/user/STICK rw shared:47 - vfat /dev/sdb1 rw\n"
    "broken line\n"
    "48 22 8:97 / /mnt/late rw shared:48 - vfat /dev/sdg1 rw";

std::vector<fs::path> paths(std::initializer_list<const char*> texts) {
    std::vector<fs::path> out;
    for (const char* text : texts)
        out.emplace_back(text);
    return out;
}

TEST(MountTable, WorkingVolumeFirstThenRemovableMountsInMountOrder) {
    struct Case {
        const char* working;
        std::vector<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"/opt/tvk", paths({"/opt", "/media/user/STICK", "/mnt/usb drive", "/media/disk",
                            "/run/media/user/КАРТА", "/mnt/late"})},
        {"/home/user/tvk", paths({"/", "/media/user/STICK", "/mnt/usb drive", "/media/disk",
                                  "/run/media/user/КАРТА", "/mnt/late"})},
        {"/optional", paths({"/", "/media/user/STICK", "/mnt/usb drive", "/media/disk",
                             "/run/media/user/КАРТА", "/mnt/late"})},
        // The program run from a stick: that stick is the system volume once.
        {"/media/disk/tvk", paths({"/media/disk", "/media/user/STICK", "/mnt/usb drive",
                                   "/run/media/user/КАРТА", "/mnt/late"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working);
        EXPECT_EQ(platform::volumeRootsFromMountInfo(kMountInfo, c.working), c.expected);
    }
}

TEST(MountTable, UnreadableTableStillGivesTheRoot) {
    EXPECT_EQ(platform::volumeRootsFromMountInfo("", "/opt/tvk"), paths({"/"}));
}

TEST(MountTable, SystemTableStartsWithTheWorkingFoldersVolume) {
    const std::vector<fs::path> roots = platform::SystemMountTable().volumeRoots();
    ASSERT_FALSE(roots.empty());
    const fs::path working = fs::current_path();
    // Iterating a path yields components, not letters. The root holds the working folder only if
    // the comparison gets to the root's end without meeting a difference.
    const auto [end, _] = std::mismatch(roots[0].begin(), roots[0].end(), working.begin());
    EXPECT_EQ(end, roots[0].end()) << roots[0] << " does not hold " << working;
}

TEST(MountTable, InstalledTableReplacesTheSystemOneForItsLifetime) {
    const platform::FolderMountTable folders(paths({"/tmp/c", "/tmp/d"}));
    {
        // The inner block sets the lifetime under test: its closing brace removes the installed
        // table. The folder table is declared outside it, so it outlives its own installation.
        const platform::ScopedMountTable scoped(folders);
        EXPECT_EQ(&platform::mountTable(), &folders);
        EXPECT_EQ(platform::mountTable().volumeRoots(), paths({"/tmp/c", "/tmp/d"}));
    }
    EXPECT_NE(&platform::mountTable(), &folders);
}

}  // namespace
