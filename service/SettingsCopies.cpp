#include "service/SettingsCopies.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/Files.h"
#include "platform/Text.h"
#include "service/ServiceFiles.h"
#include "service/Snapshot.h"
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

// The first line of every main settings file the program writes.
constexpr std::wstring_view kHeaderKey = L"tvk_config =";

enum class CopyCheck { whole, noSettings, incomplete };

// Whether the copy's settings, parsed into `store` (the schema's items), are
// a whole main settings file: a file that gives no setting of the schema is
// none; one whose header line is missing, whose last line is cut or that
// gives fewer than half of the schema's written settings is a cut or
// damaged copy, which would put factory values in place of the rest.
CopyCheck checkCopy(Config& store, const std::string& bytes) {
    const std::wstring text = platform::fromUtf16Le(bytes);
    store.parse(text);
    std::size_t keyed = 0, read = 0;
    for (const auto& item : store.items()) {
        if (item->key().empty() || item->id() == Config::kUndeclaredId) continue;
        ++keyed;
        if (item->readCount() > 0) ++read;
    }
    if (read == 0) return CopyCheck::noSettings;
    const bool cut = bytes.size() % 2 != 0 || text.back() != L'\n';
    if (cut || !text.starts_with(kHeaderKey) || 2 * read < keyed) return CopyCheck::incomplete;
    return CopyCheck::whole;
}

// Keeps the bytes of the main settings file a load is about to replace as a
// machine copy; the name it was kept under, empty when there was no file.
std::optional<std::wstring> keepReplaced(const std::wstring& mainFile) {
    const std::optional<std::string> current =
        platform::readFile(platform::pathFromWide(mainFile), Config::kMaxFileBytes);
    if (!current || current->empty()) return std::wstring();
    // Two loads within one second each keep their own copy.
    const std::wstring stamped = text::kReplacedCopyName + snapshotStamp(SnapshotTime::now());
    std::wstring name = stamped;
    for (int n = 2; std::filesystem::exists(copyPath({name, L""})); ++n)
        name = stamped + L"_" + std::to_wstring(n);
    const SettingsCopy kept{name, L""};
    std::error_code error;
    std::filesystem::create_directories(kMachineFolder, error);
    if (!platform::replaceFile(copyPath(kept), *current)) return std::nullopt;
    return name;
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
    Config copied;
    buildSchema(copied, kStandardResetCode);
    switch (bytes->empty() ? CopyCheck::noSettings : checkCopy(copied, *bytes)) {
        case CopyCheck::noSettings:
            result.message = text::kCopyDamaged;
            return result;
        case CopyCheck::incomplete:
            result.message = text::kCopyIncomplete;
            return result;
        case CopyCheck::whole:
            break;
    }

    // The serial number and the service access code are this machine's: a
    // copy from another machine, or one made to give service mode to whoever
    // wrote it, never sets them.
    Config& config = mainConfig();
    for (const setting::Id id : {setting::devSerial, setting::serviceAccessCode}) {
        std::wstring value;
        config.item(id).toText(value, Config::kMaxLineChars);
        copied.item(id).fromText(value);
    }
    const std::string newBytes = copied.serialize();
    if (newBytes.size() > Config::kMaxFileBytes) return result;

    const std::optional<std::wstring> kept = keepReplaced(mainFile);
    if (!kept) {
        result.message = text::kCurrentNotKept;
        return result;
    }
    if (!platform::replaceFile(platform::pathFromWide(mainFile), newBytes)) {
        if (!kept->empty()) deleteSettingsCopy({*kept, L""});
        return result;
    }

    // The write filter's state is the system's, whatever the copy says.
    const bool writeFilterOff = config.item(setting::writeFilterOff).getBool();
    reloadSettings();
    config.item(setting::writeFilterOff).setBool(writeFilterOff);
    result.ok = true;
    result.message = text::kSettingsLoaded;
    result.keptName = *kept;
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
