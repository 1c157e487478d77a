#pragma once
// Connects the screens to the snapshot writer: Controller::takeSnapshot and
// the View's lost-USB popup write their snapshots through these hooks.
#include "platform/Clock.h"

class View;

namespace service {

// How long the wait overlay stands before the files are written.
inline constexpr int kSnapshotWaitMs = 500;

// Registers in viewHooks(): takeSnapshot (the View's numbered snapshots go
// to the current controller's Controller::takeSnapshot) and writeSnapshot
// (the files, from the View's machine object and screen ring, after the
// wait on `clock`).
void installSnapshotHooks(platform::Clock& clock = platform::steadyClock());

}  // namespace service
