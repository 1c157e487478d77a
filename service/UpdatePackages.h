#pragma once
// Software update packages: zip archives "<name>.tvk" holding exactly one
// entry, the new program image. They are found on the external drive and in
// the machine's folder "updates"; applying one unpacks its entry into
// "tvk.tmp" in the working folder, keeps a copy of a drive package in
// "updates", and lets the program end with exit code 0. The launcher that
// started the program puts "tvk.tmp" in its place once it has exited.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One package as the update list shows it: its name without ".tvk", and the
// drive folder it was found in (empty for a package kept on the machine).
struct UpdatePackage {
    std::wstring name;
    std::wstring folder;

    bool kept() const { return folder.empty(); }
};

inline constexpr const wchar_t* kUpdateExtension = L".tvk";
inline constexpr const char* kUpdatesFolder = "updates";
inline constexpr const char* kUpdateImage = "tvk.tmp";
// The program image the launcher keeps while a new one takes over.
inline constexpr const char* kOldImage = "tvk.old";
// The script that starts the program and puts an update in place.
inline constexpr const char* kLauncherFile = "tvk-launcher.sh";
// The exit code that tells the launcher an update waits in "tvk.tmp".
inline constexpr int kUpdateExitCode = 0;
inline constexpr int kUpdateDamagedError = 9908;
inline constexpr const wchar_t* kUpdateDamagedMessage =
    L"Ошибка!\nФайл обновления повреждён! (9908)";

// Whether a file of the working folder with this name is part of the
// program (the program, its update and old images, the launcher): only an
// update package replaces these.
bool isProgramFileName(std::string_view name);

// The packages in the order the list shows them: those in tvk/updates of the
// drive, then those in tvk_updates at the root of a drive, then those kept in
// "updates"; each group sorted by name in descending order of its wide
// characters. Names beginning with "." are left out.
std::vector<UpdatePackage> findUpdatePackages();

// Where a package's file is: below its drive folder, or in "updates".
std::wstring updatePackagePath(const UpdatePackage& package);

enum class UpdateResult {
    // "tvk.tmp" holds the new program image: the program now ends with
    // kUpdateExitCode through its normal teardown.
    Installed,
    // Every other result leaves no "tvk.tmp" and no copy in "updates"; the
    // program runs on unchanged and shows updateErrorText (error 9908).
    // The package could not be used (missing, not a zip archive, not
    // exactly one file entry, damaged data).
    Damaged,
    // The entry is a symbolic link.
    Link,
    // The entry is no program (a script, a Windows image, data).
    NotAProgram,
    // A program for another processor.
    ForeignProgram,
    // A library or object file, not a program.
    NotExecutable,
    // The entry is larger than any program is (declared or unpacked).
    TooLarge,
    // The working folder's disk has no room for the entry.
    NoSpace,
};

// The error text of a refused update.
const wchar_t* updateErrorText(UpdateResult result);

// What the unpacking may take. A program of this system is a few tens of
// megabytes; an entry past the limit is a damaged or crafted package.
struct UpdateLimits {
    std::uint64_t maxImageBytes = 256ull << 20;
    // Room that stays free on the disk after the image, for the settings
    // and logs that the program goes on writing.
    std::uint64_t reserveBytes = 16ull << 20;
    // Free bytes on the working folder's disk; null: asked of the system.
    std::function<std::optional<std::uint64_t>()> freeSpace;
};

// Unpacks the package's one entry into "tvk.tmp", keeps it only when it is a
// program for this machine and, for a drive package, keeps a copy in
// "updates" (a failed copy does not stop the update).
UpdateResult applyUpdate(const UpdatePackage& package, const UpdateLimits& limits = {});

// Deletes a package kept in "updates"; false for a drive package or when the
// file cannot be deleted.
bool deleteKeptUpdate(const UpdatePackage& package);
