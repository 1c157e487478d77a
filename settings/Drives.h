#pragma once
// The removable-drive convention and the file helpers that go with it. A
// "drive" is a volume root (platform/MountTable.h): the working folder's file
// system first, then the removable mounts; the drive for protocols, copies,
// logs and updates is the last one that holds the program's folder.
#include <string>

// Finds the last volume root on which `folder` (empty: the program's folder
// "tvk"; or a path below the root such as "tvk/configs") is a directory. On
// success `folder` becomes that root joined with the folder and the result is
// true; otherwise false and `folder` is left as it was.
bool findProgramDrive(std::wstring& folder);

// Copies a file. The copy is written to a temporary file beside the target,
// flushed and renamed over it, so that a failed copy leaves the old target
// (or no target) and never a partial one. A copy of a file onto itself is
// refused. False when anything fails.
bool copyFileTo(const std::wstring& source, const std::wstring& target);

// Flushes everything buffered for the volume that holds `pathOnVolume`, so
// that a drive can be pulled out at once. False when the path cannot be
// opened or the flush fails.
bool flushVolume(const std::wstring& pathOnVolume);
