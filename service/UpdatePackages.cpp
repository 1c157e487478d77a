#include "service/UpdatePackages.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Text.h"
#include "service/Listing.h"
#include "service/ZipReader.h"
#include "settings/Drives.h"
#include "settings/Logger.h"

namespace {

// The packages of one folder, named without ".tvk".
std::vector<UpdatePackage> packagesIn(const platform::Path& folder,
                                      const std::wstring& shownFolder) {
    std::vector<UpdatePackage> found;
    for (std::wstring& name : filesWithExtension(folder, kUpdateExtension)) {
        name.resize(name.size() - std::wstring_view(kUpdateExtension).size());
        found.push_back({std::move(name), shownFolder});
    }
    // Sorted again without the extension: the list sorts its row texts.
    std::sort(found.begin(), found.end(),
              [](const UpdatePackage& a, const UpdatePackage& b) { return a.name > b.name; });
    return found;
}

void appendDrivePackages(const std::wstring& below, std::vector<UpdatePackage>& rows) {
    std::wstring folder = below;
    if (!findProgramDrive(folder)) return;
    std::vector<UpdatePackage> found = packagesIn(platform::pathFromWide(folder), folder);
    rows.insert(rows.end(), found.begin(), found.end());
}

platform::Path keptPath(const std::wstring& name) {
    return platform::joinPath(kUpdatesFolder, platform::pathFromWide(name + kUpdateExtension));
}

// A row's name is a file name from a listing; anything else would reach
// outside its folder.
bool plainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"/\\") == std::wstring::npos;
}

void removeImage() {
    std::error_code ec;
    std::filesystem::remove(kUpdateImage, ec);
}

}  // namespace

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

UpdateResult applyUpdate(const UpdatePackage& package) {
    const std::wstring image = platform::fromUtf8(kUpdateImage);
    if (!plainName(package.name)) return UpdateResult::Damaged;
    const std::wstring source = updatePackagePath(package);
    platform::makeDirectories(kUpdatesFolder);
    // Whatever an earlier attempt left must not be taken for an update: a
    // stale image, or the empty folder an old folder entry made.
    removeImage();

    ZipResult result = kZipReadFailed;
    int entries = -1;
    if (std::unique_ptr<ZipReader> zip = openZip(source)) {
        ZipItem item;
        if (zip->getItem(-1, item) == kZipOk) entries = item.index;
        if (entries == 1) {
            result = getZipItem(zip.get(), 0, item);
            // The package must carry a program image: a folder entry is no
            // update, and would leave a folder where the launcher expects
            // the new program.
            // An empty image is no program either.
            if (result == kZipOk &&
                ((item.attributes & kZipDirectory) || item.uncompressedSize == 0)) {
                result = kZipBadArgument;
            }
            if (result == kZipOk) result = zip->unzipItem(0, image);
        }
    }
    logLine(mainLog(), "applyUpdate: %S, entries: %d, result: %d", source.c_str(), entries, result);

    if (result != kZipOk) {
        removeImage();
        return UpdateResult::Damaged;
    }
    if (!package.kept()) {
        const std::wstring copy = platform::wideFromPath(keptPath(package.name));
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
