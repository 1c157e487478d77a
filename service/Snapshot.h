#pragma once
// System-state snapshots: one folder errors/<name>_YYYYMMDDhhmmss holding
// what a service engineer needs to understand a problem: the machine's raw
// sample buffers (dump001.dat ...), the recent screen images (pic001.jpg
// ...), a copy of the current series' history file, of the main settings
// file and of every log file.
//
// The screens take a snapshot through takeSnapshot (code): 0 asks for a
// description, 1 takes it with the typed description, n + 2 names it after
// the number n (a machine error when it is acknowledged, 9999 for the lost
// USB link). This file holds everything below the screens: the names, the
// folder and its contents.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Files.h"

class MachineBase;

// The folder of the snapshots, in the working folder.
inline constexpr const char* kSnapshotsFolder = "errors";
// The name of a snapshot whose description was left empty (its "E" is the
// Latin letter, as in the names of existing snapshot folders).
inline constexpr const wchar_t* kUnnamedSnapshot = L"\u0411E\u0417 \u0418\u041C\u0415\u041D\u0418";
// "_YYYYMMDDhhmmss" at the end of every snapshot folder's name.
inline constexpr std::size_t kSnapshotStampChars = 15;
// Bytes kept free after a typed name: the snapshot's own stamp and the one
// its copy on the USB drive adds, so that both folder names stay within the
// longest file name.
inline constexpr std::size_t kSnapshotNameReserve = 2 * kSnapshotStampChars;
// The code of the snapshot named after the number n is n + kSnapshotNumberCode.
inline constexpr int kSnapshotNumberCode = 2;
// takeSnapshot codes below the numbered ones.
inline constexpr int kSnapshotAskDescription = 0;
inline constexpr int kSnapshotDescribed = 1;

// Local time to the second.
struct SnapshotTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    static SnapshotTime now();
    static SnapshotTime fromTime(std::int64_t secondsSinceEpoch);
};

// "YYYYMMDDhhmmss".
std::wstring snapshotStamp(const SnapshotTime& time);

// The name of the snapshot of a code: 1 the typed description made a safe
// name (empty: kUnnamedSnapshot), n + 2 the number n in decimal. Empty for
// the codes below 1, which take no snapshot by themselves.
std::wstring snapshotName(int code, std::wstring_view typed = {});

// "<name>_YYYYMMDDhhmmss".
std::wstring snapshotFolderName(std::wstring_view name, const SnapshotTime& time);

// What a snapshot is taken from.
struct SnapshotSources {
    // The machine object: its raw buffers, its logging (paused while the logs
    // are copied) and its workpiece, whose series file is copied. Not owned;
    // null: none of these.
    MachineBase* machine = nullptr;
    // Writes the recent screen images into the folder as pic001.jpg ...,
    // oldest first (the view's snapshot ring); false when one of them was not
    // written. Empty: no screen images.
    std::function<bool(const std::wstring& folder)> dumpScreens;
    // Runs before anything is written: the wait overlay is painted and the
    // machine is given a moment. Empty: nothing.
    std::function<void()> prepare;
    // The local time that stamps the folder. Empty: the clock.
    std::function<SnapshotTime()> now;
};

// Writes the snapshot `name` (made a safe name as snapshotName does) into
// errors/<name>_<now>, or the next free second's folder when that one is
// taken. Returns the folder made, empty when the folder could not be made; a
// single picture or copy that fails is left out and the rest is written,
// and `whole` (when given) tells whether everything was.
platform::Path writeSnapshot(std::wstring_view name, const SnapshotSources& sources,
                             bool* whole = nullptr);

// Snapshots from one set of sources.
class SnapshotWriter {
public:
    explicit SnapshotWriter(SnapshotSources sources) : _sources(std::move(sources)) {}

    // The snapshot of a code (1 with the typed description, or n + 2); the
    // folder made, empty for none; `whole` as writeSnapshot gives it.
    platform::Path take(int code, std::wstring_view typed = {}, bool* whole = nullptr);

private:
    SnapshotSources _sources;
};
