#pragma once
// Volume roots, the "drives" of the program. The first is the file system
// that holds the working folder (the system drive); removable mounts follow
// in mount order, so that the last one that has a folder wins. The table is
// injectable: tests stand temporary folders in for drives.
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace platform {

class MountTable {
public:
    virtual ~MountTable() = default;
    // The volume roots in drive order, read at the moment of the call.
    virtual std::vector<Path> volumeRoots() const = 0;
};

// The system's table from /proc/self/mountinfo.
class SystemMountTable : public MountTable {
public:
    std::vector<Path> volumeRoots() const override;
};

// Fixed folders standing in for volume roots, the first as the system drive.
class FolderMountTable : public MountTable {
public:
    explicit FolderMountTable(std::vector<Path> roots) : _roots(std::move(roots)) {}
    std::vector<Path> volumeRoots() const override { return _roots; }

private:
    std::vector<Path> _roots;
};

// The volume roots from the text of a mountinfo file: the mount point that
// holds `workingFolder` (absolute), then the mount points under /media/*/*,
// /run/media/*/*, /media/* and /mnt/* in the order they were mounted. A
// mount point appears once.
std::vector<Path> volumeRootsFromMountInfo(std::string_view mountInfo, const Path& workingFolder);

// The table in use: the system's unless a test has put another in place.
const MountTable& mountTable();
// Puts `table` in place (null: the system's again); returns the previous one
// (null for the system's). Not for use while another thread reads the table.
const MountTable* setMountTable(const MountTable* table);

// Puts a table in place for the lifetime of the object.
class ScopedMountTable {
public:
    explicit ScopedMountTable(const MountTable& table) : _previous(setMountTable(&table)) {}
    ~ScopedMountTable() { setMountTable(_previous); }
    ScopedMountTable(const ScopedMountTable&) = delete;
    ScopedMountTable& operator=(const ScopedMountTable&) = delete;

private:
    const MountTable* _previous;
};

}  // namespace platform
