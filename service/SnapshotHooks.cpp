/*
 * Fills two view hooks: one forwards a code to the view's current controller, the other gathers
 * sources from the view and writes the snapshot before returning.
 */
#include "service/SnapshotHooks.h"

#include <string>

#include "service/Snapshot.h"
#include "ui/Controller.h"
#include "ui/View.h"
#include "ui/ViewHooks.h"

namespace service {

void installSnapshotHooks(platform::Clock& clock) {
    ViewHooks& hooks = viewHooks();
    hooks.takeSnapshot = [](View& view, int code) {
        if (Controller* current = view.controller()) current->takeSnapshot(code);
    };
    // Keeps a reference to `clock`, which must therefore outlive the registered hook.
    hooks.writeSnapshot = [&clock](View& view, int code, std::wstring_view typed) {
        SnapshotSources sources;
        sources.machine = view.machine();
        sources.dumpScreens = [&view](const std::wstring& folder) {
            // One image fewer than the ring's frames already makes the snapshot incomplete.
            return view.dumpSnapshots(folder) == view.snapshots().frames();
        };
        sources.prepare = [&clock] { clock.sleepMs(kSnapshotWaitMs); };
        bool whole = false;
        SnapshotWriter(std::move(sources)).take(code, typed, &whole);
        return whole;
    };
}

}  // namespace service
