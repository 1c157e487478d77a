#pragma once
// The settings copies of the list "Загрузить настройки станка": the copies
// on the drive (tvk/configs) and on the machine (configs), loading one in
// place of the main settings file, and deleting a copy on the machine.
#include <string>
#include <vector>

namespace service {

namespace text {
inline constexpr const wchar_t* kSettingsLoaded = L"Настройки загружены!";
inline constexpr const wchar_t* kCopyNotLoaded =
    L"Ошибка!\nНе удалось загрузить настройки!\nТекущие настройки не изменены.";
inline constexpr const wchar_t* kCopyDamaged =
    L"Ошибка!\nФайл не содержит настроек станка!\nТекущие настройки не изменены.";
inline constexpr const wchar_t* kCopyIncomplete =
    L"Ошибка!\nФайл настроек неполный или повреждён!\nТекущие настройки не изменены.";
inline constexpr const wchar_t* kCurrentNotKept =
    L"Ошибка!\nНе удалось сохранить копию текущих настроек!\nТекущие настройки не изменены.";
// The name of the machine copy that keeps the settings a load replaced,
// followed by the time of the load ("YYYYMMDDhhmmss").
inline constexpr const wchar_t* kReplacedCopyName = L"До загрузки ";
}  // namespace text

struct SettingsCopy {
    // The copy's name: its file name without ".cfg".
    std::wstring name;
    // The drive folder that holds it (the row's second text); empty for a
    // copy on the machine.
    std::wstring folder;

    bool onMachine() const { return folder.empty(); }
    bool operator==(const SettingsCopy&) const = default;
};

// The copies on the drive, then those on the machine; each group sorted by
// name in descending order. Names beginning with "." are left out.
std::vector<SettingsCopy> listSettingsCopies();

struct LoadCopyResult {
    bool ok = false;
    std::wstring message;
    // The machine copy that now holds the replaced main settings file (empty
    // when there was none to keep).
    std::wstring keptName;
};

// Reads the copy and checks that it is a whole settings file of this machine
// type (it starts with the header line, ends with a line end and gives most
// of the schema's settings); keeps the current main settings file as a
// machine copy named kReplacedCopyName and the time, so that the load can be
// undone from the same list; puts the copy's settings in place of the main
// settings file atomically (a failure leaves the old file) and reloads all
// settings. What belongs to this machine stays whatever the copy says: its
// serial number and service access code, the logged-in operator, the service
// mode, the board information, the program version and the write filter
// state.
LoadCopyResult loadSettingsCopy(const SettingsCopy& copy);

// Deletes a copy on the machine; false for a copy on the drive and when the
// file could not be deleted.
bool deleteSettingsCopy(const SettingsCopy& copy);

}  // namespace service
