/*
 * Tells through a null check whether a snapshot taker is registered.
 */
#include "ServiceHooks.h"

#include "service/SnapshotTaker.h"

namespace testing_app {
bool serviceSnapshotTakerRegistered() {
    return snapshotTaker() != nullptr;
}
}  // namespace testing_app
