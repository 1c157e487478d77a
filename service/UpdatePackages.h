#pragma once
// Software update packages: zip archives "<name>.tvk" holding exactly one
// entry, the new program image. They are found on the external drive and in
// the machine's folder "updates"; applying one unpacks its entry into
// "tvk.tmp" in the working folder, keeps a copy of a drive package in
// "updates", and lets the program end with exit code 0. The launcher that
// started the program puts "tvk.tmp" in its place once it has exited.
#include <string>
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
// The exit code that tells the launcher an update waits in "tvk.tmp".
inline constexpr int kUpdateExitCode = 0;
inline constexpr int kUpdateDamagedError = 9908;
inline constexpr const wchar_t* kUpdateDamagedMessage =
    L"Ошибка!\nФайл обновления повреждён! (9908)";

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
    // The package could not be used (missing, not a zip archive, not
    // exactly one file entry, damaged data, no room): "tvk.tmp" is gone and
    // the error kUpdateDamagedMessage is shown; the program runs on.
    Damaged,
};

// Unpacks the package's one entry into "tvk.tmp" and, for a drive package,
// keeps a copy in "updates" (a failed copy does not stop the update).
UpdateResult applyUpdate(const UpdatePackage& package);

// Deletes a package kept in "updates"; false for a drive package or when the
// file cannot be deleted.
bool deleteKeptUpdate(const UpdatePackage& package);
