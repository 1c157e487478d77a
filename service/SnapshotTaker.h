#pragma once
// The hook through which the view takes a system-state snapshot (the OK of
// the lost-USB popup takes the one named "9999" with code 10001) without
// depending on the service library: the program registers the
// implementation (SnapshotWriter, service/Snapshot.h) at start-up.

class SnapshotTaker {
public:
    virtual ~SnapshotTaker() = default;
    // Takes the snapshot of `code`: n + 2 names it after the number n.
    // Returns true when the snapshot folder was made.
    virtual bool takeSnapshot(int code) = 0;
};

// The registered taker, null until the program sets one (not owned).
SnapshotTaker* snapshotTaker();
// Registers `taker` (null: none); returns the previous one.
SnapshotTaker* setSnapshotTaker(SnapshotTaker* taker);
