#pragma once
// The program's system-state snapshots: one writer over the machine object
// and the View's ring of screen images, registered as the process-wide
// taker for as long as this object lives. Kept apart from the View's
// header, whose hook type shares the taker's name.
#include <functional>
#include <memory>
#include <string>

class MachineBase;

namespace app {

class SnapshotHooks {
public:
    // `dumpScreens` writes the recent screens into a folder as pic001.jpg ...
    SnapshotHooks(MachineBase* machine, std::function<void(const std::wstring&)> dumpScreens);
    ~SnapshotHooks();
    SnapshotHooks(const SnapshotHooks&) = delete;
    SnapshotHooks& operator=(const SnapshotHooks&) = delete;

    // The numbered snapshot of `code` (n + 2 for the number n); true when
    // its folder was made.
    bool take(int code);

private:
    struct Writer;
    std::unique_ptr<Writer> _writer;
};

}  // namespace app
