#pragma once
// The snapshots as the list of the service menu shows them, and what is done
// to them: deleting one or it and all older ones, copying one to the USB
// drive, and the start-up cleanup of snapshots older than 14 days.
#include <functional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "service/Snapshot.h"

// One row of the snapshot list.
struct SnapshotEntry {
    std::wstring folder;    // the whole entry name, "<name>_YYYYMMDDhhmmss"
    std::wstring name;      // the row text: the folder without its time stamp
    std::wstring modified;  // local last-write time "DD.MM.YYYY hh:mm"
};

// The entries of errors/ whose names are longer than the time stamp, newest
// first by the stamp at the end of their names (equal stamps by name).
std::vector<SnapshotEntry> listSnapshots();

// Deletes the snapshot of row `selected`, or with `andOlder` it and every row
// after it. In each snapshot folder the files not beginning with "." are
// deleted and then the folder, which stays when anything is left in it. An
// entry that is no real folder (a file, a symbolic link) is removed itself,
// never what a link points to. Returns the number of entries removed.
int deleteSnapshots(const std::vector<SnapshotEntry>& rows, int selected, bool andOlder);

// The row selected after a deletion, in the list read again with `count`
// rows: the old position (or the last row) after deleting one, the last row
// after deleting all older ones; -1 for an empty list.
int selectionAfterDelete(int selected, int count, bool andOlder);

// The outcome of copying a snapshot to the USB drive.
struct SnapshotCopy {
    int error = 0;  // 0, 9904 (no drive) or 9905 (no folder could be made)
    int copied = 0;
    int failed = 0;
    platform::Path target;  // the folder made on the drive
    // The text to show; empty when the snapshot held no files to copy (the
    // list is simply shown again).
    std::wstring message;
};

// Copies the files of the snapshot `folder` into
// <drive>/tvk/errors/<folder>_<now>/ on the program's USB drive. `beforeCopy`
// runs once the target folder exists and there is something to copy (the
// wait overlay is painted and the drive given a moment). The drive is
// flushed afterwards.
SnapshotCopy copySnapshotToDrive(const std::wstring& folder, const SnapshotTime& now,
                                 const std::function<void()>& beforeCopy = {});

// The date 14 days before `today` as "YYYYMMDD", with the simplified month
// lengths of the cleanup (30 days, February 28, the turn of the year exact).
std::wstring snapshotCutOff(const SnapshotTime& today);

// Whether an entry name of errors/ is that of a snapshot: a name, "_" and a
// 14-digit time stamp.
bool isSnapshotFolderName(std::wstring_view name);

// The start-up cleanup: removes from errors/ every entry named like a
// snapshot whose date lies before snapshotCutOff(today), a folder with
// everything in it, a link as the link alone. Nothing else in errors/ is
// touched, and an entry that cannot be removed stays. Returns the number of
// entries removed.
int cleanErrorsFolder(const SnapshotTime& today = SnapshotTime::now());
