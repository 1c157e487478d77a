/*
 * Finds ".tvk" update packages on the drive and in "updates", and turns a chosen one into
 * "tvk.tmp" for the launcher. A row's name and folder are all that travels from the listing to
 * applyUpdate, which rebuilds the path from them, clears any old image, insists on a single
 * archive entry and has it unpacked and checked. A refusal removes the image again; success copies
 * a drive package into "updates". The image and "updates" are relative paths, so these functions
 * count on the working folder staying the same between calls.
 */
#include "service/UpdatePackages.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Text.h"
#include "service/Listing.h"
#include "service/ProgramImage.h"
#include "service/ZipReader.h"
#include "settings/Drives.h"
#include "settings/Logger.h"
#include "settings/Version.h"

namespace {

// The packages of one folder, named without ".tvk".
std::vector<UpdatePackage> packagesIn(const platform::Path& folder,
                                      const std::wstring& shownFolder) {
    // The order can change once the extension is gone. With it, "a.tvk" sorts above "a-1.tvk"
    // because "." is greater than "-"; without it, "a-1" sorts above "a".
    std::vector<UpdatePackage> found;
    for (std::wstring& name : filesWithExtension(folder, kUpdateExtension)) {
        // Relies on each listed name being at least as long as the extension, since the unsigned
        // subtraction would wrap otherwise. "abc.tvk" has 7 characters and keeps 3.
        name.resize(name.size() - std::wstring_view(kUpdateExtension).size());
        found.push_back({std::move(name), shownFolder});
    }
    // Sorted again without the extension: the list sorts its row texts.
    std::sort(found.begin(), found.end(),
              [](const UpdatePackage& a, const UpdatePackage& b) { return a.name > b.name; });
    return found;
}

// Whatever findProgramDrive leaves in the local copy is both searched and stored as the rows'
// folder. It must not be empty, because kept() takes an empty folder to mean a package on the
// machine.
void appendDrivePackages(const std::wstring& below, std::vector<UpdatePackage>& rows) {
    std::wstring folder = below;
    if (!findProgramDrive(folder)) return;
    std::vector<UpdatePackage> found = packagesIn(platform::pathFromWide(folder), folder);
    rows.insert(rows.end(), found.begin(), found.end());
}

// Joins the name without checking it, so code that writes or deletes at this path has to call
// plainName first.
platform::Path keptPath(const std::wstring& name) {
    return platform::joinPath(kUpdatesFolder, platform::pathFromWide(name + kUpdateExtension));
}

// A row's name is a file name from a listing; anything else would reach
// outside its folder.
bool plainName(const std::wstring& name) {
    // An empty name is what the list controller hands over for a row out of range. Its folder is
    // empty too, so kept() is true for it and only this test stops it.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\") == std::wstring::npos;
}

// A missing image is the normal case and no error. The error_code overload keeps a failure from
// throwing, and remove also takes away an empty folder of that name.
void removeImage() {
    std::error_code ec;
    std::filesystem::remove(kUpdateImage, ec);
}

std::optional<std::uint64_t> freeSpaceHere() {
    struct statvfs fs {};
    if (::statvfs(".", &fs) != 0) return std::nullopt;
    // Widened before multiplying so that a large disk cannot overflow a narrower type: 1000 blocks
    // of 4096 bytes give 4096000.
    return std::uint64_t(fs.f_bavail) * fs.f_frsize;
}

UpdateResult fromProgramCheck(ProgramCheck check) {
    switch (check) {
        case ProgramCheck::Program:
            return UpdateResult::Installed;
        case ProgramCheck::NotAProgram:
            return UpdateResult::NotAProgram;
        case ProgramCheck::ForeignMachine:
            return UpdateResult::ForeignProgram;
        case ProgramCheck::NotExecutable:
            break;
    }
    // Also catches a value outside the enumeration, so an unknown check result is refused and
    // never counts as Installed.
    return UpdateResult::NotExecutable;
}

// Looks at the one entry before anything is written, then unpacks it.
UpdateResult unpackEntry(ZipReader& zip, const UpdateLimits& limits) {
    ZipItem item;
    if (getZipItem(&zip, 0, item) != kZipOk) return UpdateResult::Damaged;
    // A folder entry is no update, and would leave a folder where the
    // launcher expects the new program; an empty image is no program either.
    if ((item.attributes & kZipDirectory) || item.uncompressedSize == 0)
        return UpdateResult::Damaged;
    // The data of a link is only the path it points to, so unpacking it would give a small text
    // file.
    if (item.symbolicLink) return UpdateResult::Link;
    // A zip64 entry's sizes may read as 0xFFFFFFFF: past the limit as well.
    if (item.uncompressedSize > limits.maxImageBytes) return UpdateResult::TooLarge;
    const std::optional<std::uint64_t> room =
        limits.freeSpace ? limits.freeSpace() : freeSpaceHere();
    // When the free space cannot be found out, the update goes ahead. Otherwise a 30 MiB image
    // with the default reserve needs at least 46 MiB free.
    if (room && *room < std::uint64_t(item.uncompressedSize) + limits.reserveBytes)
        return UpdateResult::NoSpace;

    // The limit is passed on although the declared size has passed it, because the data may unpack
    // to more than the entry declares.
    const ZipResult result =
        zip.unzipItem(0, platform::fromUtf8(kUpdateImage), limits.maxImageBytes);
    if (result == kZipTooLarge) return UpdateResult::TooLarge;
    if (result != kZipOk) return UpdateResult::Damaged;
    // The check reads the unpacked file, so a refused image is on the disk at this point and
    // applyUpdate has to remove it.
    return fromProgramCheck(checkProgramImage(kUpdateImage));
}

}  // namespace

// Compares the bare name exactly and with case: "tvk.tmp" matches, "./tvk.tmp" and "TVK.TMP" do
// not.
bool isProgramFileName(std::string_view name) {
    for (const char* program : {kProgramStem, kUpdateImage, kOldImage, kLauncherFile})
        if (name == program) return true;
    return false;
}

// Duplicates are not merged. A drive package that has been applied and copied shows up twice, and
// the folder tells the two rows apart.
std::vector<UpdatePackage> findUpdatePackages() {
    std::vector<UpdatePackage> rows;
    appendDrivePackages(L"tvk/updates", rows);
    appendDrivePackages(L"tvk_updates", rows);
    std::vector<UpdatePackage> kept = packagesIn(kUpdatesFolder, L"");
    rows.insert(rows.end(), kept.begin(), kept.end());
    return rows;
}

std::wstring updatePackagePath(const UpdatePackage& package) {
    if (package.kept()) return platform::wideFromPath(keptPath(package.name));
    return platform::wideFromPath(
        platform::joinPath(platform::pathFromWide(package.folder),
                           platform::pathFromWide(package.name + kUpdateExtension)));
}

// Installed shares the text for a damaged file, so callers must deal with success before asking
// for a text.
const wchar_t* updateErrorText(UpdateResult result) {
    switch (result) {
        case UpdateResult::Installed:
        case UpdateResult::Damaged:
            break;
        case UpdateResult::Link:
            return L"Ошибка!\nВ файле обновления ссылка вместо программы! (9908)";
        case UpdateResult::NotAProgram:
            return L"Ошибка!\nВ файле обновления нет программы для станка! (9908)";
        case UpdateResult::ForeignProgram:
            return L"Ошибка!\nПрограмма в файле обновления для другого процессора! (9908)";
        case UpdateResult::NotExecutable:
            return L"Ошибка!\nВ файле обновления библиотека, а не программа! (9908)";
        case UpdateResult::TooLarge:
            return L"Ошибка!\nФайл обновления слишком велик для программы! (9908)";
        case UpdateResult::NoSpace:
            return L"Ошибка!\nНедостаточно места на диске для обновления! (9908)";
    }
    return kUpdateDamagedMessage;
}

UpdateResult applyUpdate(const UpdatePackage& package, const UpdateLimits& limits) {
    if (!plainName(package.name)) return UpdateResult::Damaged;
    const std::wstring source = updatePackagePath(package);
    platform::makeDirectories(kUpdatesFolder);
    // Whatever an earlier attempt left must not be taken for an update: a
    // stale image, or the empty folder an old folder entry made.
    removeImage();

    // Stays Damaged when the archive cannot be opened or does not hold exactly one entry; the
    // count of -1 then shows in the log that no count was read.
    UpdateResult result = UpdateResult::Damaged;
    int entries = -1;
    // The reader lives only inside this block, so the archive is closed before the image is
    // removed or the package copied.
    if (std::unique_ptr<ZipReader> zip = openZip(source)) {
        ZipItem item;
        if (zip->getItem(-1, item) == kZipOk) entries = item.index;
        if (entries == 1) result = unpackEntry(*zip, limits);
    }
    logLine(mainLog(), "applyUpdate: %S, entries: %d, result: %d", source.c_str(), entries,
            static_cast<int>(result));

    if (result != UpdateResult::Installed) {
        removeImage();
        return result;
    }
    // A kept package already is the file in "updates"; copying it would make source and
    // destination the same.
    if (!package.kept()) {
        const std::wstring copy = platform::wideFromPath(keptPath(package.name));
        // A failed copy is only logged, because the checked image is already in place and the
        // update can go on.
        if (!copyFileTo(source, copy)) {
            logLine(mainLog(), "applyUpdate: keeping a copy in %S failed", copy.c_str());
        }
    }
    return UpdateResult::Installed;
}

bool deleteKeptUpdate(const UpdatePackage& package) {
    if (!package.kept() || !plainName(package.name)) return false;
    return platform::removeFile(keptPath(package.name));
}
