/*
 * Swaps a snapshot writer into the process-wide taker slot on construction and puts the former
 * taker back on destruction, so nested instances must end in reverse order.
 */
#include "app/Snapshots.h"

#include "service/Snapshot.h"

namespace app {

struct SnapshotHooks::Writer {
    SnapshotWriter writer;
    SnapshotTaker* previous = nullptr;
};

SnapshotHooks::SnapshotHooks(MachineBase* machine,
                             std::function<void(const std::wstring&)> dumpScreens) {
    SnapshotSources sources;
    sources.machine = machine;
    sources.dumpScreens = std::move(dumpScreens);
    _writer = std::make_unique<Writer>(Writer{SnapshotWriter(std::move(sources)), nullptr});
    // The writer is registered only at its final heap address.
    _writer->previous = setSnapshotTaker(&_writer->writer);
}

SnapshotHooks::~SnapshotHooks() {
    setSnapshotTaker(_writer->previous);
}

bool SnapshotHooks::take(int code) {
    return _writer->writer.takeSnapshot(code);
}

}  // namespace app
