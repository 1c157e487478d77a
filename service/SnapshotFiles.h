#pragma once
// File walks of the snapshots. Entries are judged by their own type, never by
// what a symbolic link points to: a link is neither copied through nor
// descended into nor deleted through.
#include <string>
#include <vector>

#include "platform/Files.h"

namespace snapshot_files {

// A directory itself, not a link to one.
bool isRealDirectory(const platform::Path& path);
// A regular file itself, not a link to one.
bool isRegularFile(const platform::Path& path);

// The names of the regular files in `folder` that do not begin with ".",
// sorted; none when the folder cannot be read.
std::vector<std::string> plainFiles(const platform::Path& folder);

// Makes one folder (its parent must exist). An existing real directory is
// fine when `existingOk`; anything else in its place is a failure.
bool makeFolder(const platform::Path& path, bool existingOk);

// Copies the regular file `from` to `to`; false for anything else.
bool copyRegularFile(const platform::Path& from, const platform::Path& to);

}  // namespace snapshot_files
