#include "service/SnapshotTaker.h"

namespace {

// Set once on the window thread at start-up and read there.
SnapshotTaker* registered = nullptr;

}  // namespace

SnapshotTaker* snapshotTaker() {
    return registered;
}

SnapshotTaker* setSnapshotTaker(SnapshotTaker* taker) {
    SnapshotTaker* previous = registered;
    registered = taker;
    return previous;
}
