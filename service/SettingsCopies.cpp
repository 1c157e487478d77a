#include "service/SettingsCopies.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/Files.h"
#include "platform/Text.h"
#include "service/ServiceFiles.h"
#include "settings/Config.h"
#include "settings/Drives.h"
#include "settings/Settings.h"

namespace service {

namespace {

// The copies on the machine; on the drive the folder of the same name below
// the program's folder.
const platform::Path kMachineFolder = "configs";
constexpr std::wstring_view kExtension = L".cfg";
// Longest file name a list row holds.
constexpr std::size_t kMaxFileNameChars = 127;

// The copies of one folder, sorted by name in descending order.
std::vector<SettingsCopy> copiesIn(const platform::Path& folder, const std::wstring& shownFolder) {
    std::vector<SettingsCopy> copies;
    for (const FolderEntry& entry : listFolder(folder)) {
        if (entry.kind != FolderEntry::Kind::file || entry.name.front() == L'.' ||
            entry.name.size() <= kExtension.size() || entry.name.size() > kMaxFileNameChars ||
            !hasExtension(entry.name, kExtension))
            continue;
        copies.push_back(
            {entry.name.substr(0, entry.name.size() - kExtension.size()), shownFolder});
    }
    std::sort(copies.begin(), copies.end(),
              [](const SettingsCopy& a, const SettingsCopy& b) { return a.name > b.name; });
    return copies;
}

// A listed name stands for one file in its folder.
bool isPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == name.npos;
}

platform::Path copyPath(const SettingsCopy& copy) {
    const platform::Path folder =
        copy.onMachine() ? kMachineFolder : platform::pathFromWide(copy.folder);
    return platform::joinPath(folder, platform::pathFromWide(copy.name + std::wstring(kExtension)));
}

// Whether the bytes are a settings file that gives machine settings: at
// least one line is taken in by a setting of the schema.
bool holdsMachineSettings(const std::string& bytes) {
    Config scratch;
    buildSchema(scratch, kStandardResetCode);
    scratch.parse(platform::fromUtf16Le(bytes));
    for (const auto& item : scratch.items())
        if (item->id() != Config::kUndeclaredId && item->readCount() > 0) return true;
    return false;
}

}  // namespace

std::vector<SettingsCopy> listSettingsCopies() {
    std::vector<SettingsCopy> copies;
    std::wstring drive = programFolderBelow(platform::wideFromPath(kMachineFolder));
    if (findProgramDrive(drive)) copies = copiesIn(platform::pathFromWide(drive), drive);
    const std::vector<SettingsCopy> machine = copiesIn(kMachineFolder, L"");
    copies.insert(copies.end(), machine.begin(), machine.end());
    return copies;
}

LoadCopyResult loadSettingsCopy(const SettingsCopy& copy) {
    LoadCopyResult result;
    result.message = text::kCopyNotLoaded;
    const std::wstring mainFile = mainSettingsPath();
    if (!isPlainName(copy.name) || mainFile.empty()) return result;

    // The bytes checked are the bytes put in place: the copy is read once.
    const std::optional<std::string> bytes =
        platform::readFile(copyPath(copy), Config::kMaxFileBytes);
    if (!bytes) return result;
    if (bytes->empty() || !holdsMachineSettings(*bytes)) {
        result.message = text::kCopyDamaged;
        return result;
    }
    if (!platform::replaceFile(platform::pathFromWide(mainFile), *bytes)) return result;

    // The write filter's state is the system's, whatever the copy says.
    const bool writeFilterOff = mainConfig().item(setting::writeFilterOff).getBool();
    reloadSettings();
    mainConfig().item(setting::writeFilterOff).setBool(writeFilterOff);
    result.ok = true;
    result.message = text::kSettingsLoaded;
    return result;
}

bool deleteSettingsCopy(const SettingsCopy& copy) {
    if (!copy.onMachine() || !isPlainName(copy.name)) return false;
    const platform::Path path = copyPath(copy);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !platform::removeFile(path))
        return false;
    platform::syncDirectory(kMachineFolder);
    return true;
}

}  // namespace service
