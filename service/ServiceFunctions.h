#pragma once
// The file work behind the service menu: event logging and the log export,
// the additional files from the USB drive, the reset of all settings to a
// machine profile and saving a copy of the machine settings.
//
// Each operation runs to completion on the calling (window) thread and
// answers the text of the popup that reports its outcome (first line the
// title, as the popups show it), together with the plain facts a caller or a
// test may want. The screen lays its overlay through the hooks, so the order
// "overlay painted, then the long work" stays here.
//
// Folders: "logs", "history", "configs" and the settings files are relative
// to the working folder; the drive is the one findProgramDrive finds.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace service {

namespace text {
inline constexpr const wchar_t* kNoDrive =
    L"Ошибка!\nНе найден внешний носитель для записи! (9904)";
inline constexpr const wchar_t* kCannotCreateFolder =
    L"Ошибка!\nНевозможно создать каталог на внешнем носителе! (9905)";
inline constexpr const wchar_t* kCannotRemoveLogFolder =
    L"Ошибка!\nНевозможно удалить каталог регистрации! (9906)";
// A file that could not be deleted, read or written; the file's name follows.
inline constexpr const wchar_t* kCannotDeleteFile = L"Ошибка!\nНевозможно удалить файл:\n";
inline constexpr const wchar_t* kCannotReadFile = L"Ошибка!\nНевозможно прочитать файл:\n";
inline constexpr const wchar_t* kCannotWriteFile = L"Ошибка!\nНевозможно записать файл:\n";
// A name typed for a workpiece that cannot become its file's name.
inline constexpr const wchar_t* kNameRefused = L"Ошибка!\nНедопустимое название изделия!";
inline constexpr const wchar_t* kLoggingOn = L"Регистрация событий включена!";
inline constexpr const wchar_t* kLoggingOff = L"Регистрация событий отключена!";
inline constexpr const wchar_t* kLoggingOnValue = L"Включена";
inline constexpr const wchar_t* kLoggingOffValue = L"Отключена";
inline constexpr const wchar_t* kDeletingLogs = L"Подождите, идёт удаление лог-файлов...";
inline constexpr const wchar_t* kCopyingLogs = L"Подождите, идёт копирование лог-файлов...";
inline constexpr const wchar_t* kUpdatingFiles =
    L"Подождите, идёт обновление дополнительных файлов...";
inline constexpr const wchar_t* kNoFilesFolder = L"Не найден каталог с файлами для обновлений";
inline constexpr const wchar_t* kWrongResetCode =
    L"Ошибка\nВведён неверный код сброса настроек! (9912)";
inline constexpr const wchar_t* kSettingsReset = L"Настройки сброшены!";
inline constexpr const wchar_t* kResetNotWritten =
    L"Ошибка!\nНастройки сброшены, но файл настроек не записан!";
inline constexpr const wchar_t* kSettingsSaved = L"Настройки сохранены";
inline constexpr const wchar_t* kCopyNotSaved = L"Ошибка!\nНе удалось сохранить настройки!";
inline constexpr const wchar_t* kBadCopyName = L"Ошибка!\nНедопустимое имя для настроек!";
// What the settings editor and the service menu say when the file or the
// system did not take a change.
inline constexpr const wchar_t* kSettingsNotWritten =
    L"Ошибка!\nФайл настроек не записан!\nИзменение действует до выключения станка.";
inline constexpr const wchar_t* kPasswordNotSet =
    L"Ошибка!\nНе удалось задать пароль!\nПароль оператора не изменён.";
inline constexpr const wchar_t* kClockNotSet = L"Ошибка!\nСистема не приняла новые дату и время!";

}  // namespace text

// What the long operations need from the screen and the machine.
struct WorkHooks {
    // Lays the message overlay with this text over the screen and paints the
    // window at once (before the work starts).
    std::function<void(const std::wstring& text)> showOverlay;
    // Pauses (false) and resumes (true) the board's logging around the work
    // on the log files (Machine::setLogging).
    std::function<void(bool on)> setBoardLogging;
    // Paces the wait after pausing the board's logging; null: the steady clock.
    platform::Clock* clock = nullptr;
};

// ---------------------------------------------------------------------------
// Event logging: on exactly while the folder "logs" exists.

bool isLoggingOn();
// The row value: "Включена" or "Отключена".
std::wstring loggingStateText();

struct LogExportResult {
    bool ok = false;
    std::wstring message;
    int copied = 0;
    int failed = 0;
};

// Copy mode: every entry of "logs" (names beginning with "." left out), the
// main settings file, "db/factors.cfg" when there is one and the newest
// history record are copied into `folder`, counted, and its volume flushed.
// Delete mode (`folder` unused): the log files are deleted, the first one that
// cannot be ends the walk; then the folder "logs" is removed.
LogExportResult exportLogs(bool copy, const std::wstring& folder);

// The buttons of the logging row. Without `copy` logging is switched: on by
// creating "logs", off by deleting the log files and the folder (board
// logging paused meanwhile). With `copy` the logs are exported into a folder
// "tvk/logs/YYYYMMDDhhmmss" on the drive. Returns the message to show.
std::wstring switchLogging(bool copy, const WorkHooks& hooks);

// ---------------------------------------------------------------------------
// Additional files: plain files from "tvk/files" (or one of its sub-folders)
// on the drive put into the working folder.

struct FilesFolderChoice {
    bool found = false;
    // The text to show when the folder was not found.
    std::wstring message;
    // The rows to choose from ("." for the plain files of the folder itself,
    // then the sub-folders), sorted; empty: copy from the folder at once.
    std::vector<std::wstring> rows;
};
FilesFolderChoice chooseFilesFolder();

struct FilesUpdateResult {
    bool driveFound = false;
    std::wstring message;
    int updated = 0;
    int failed = 0;
    // Targets deleted by a source of size 0 (not part of the message).
    int deleted = 0;
};

// `choice`: the chosen row ("." or a sub-folder's name), or empty when no
// choice was offered. Only regular files of the source are taken (symbolic
// links and folders are passed over); a file whose name begins with "2hist"
// goes into "history" without those five characters; a file of size 0
// deletes its target. Targets are plain names in the working folder (or in
// "history"), never the program file or a settings file, and each is written
// through a temporary file and a rename.
FilesUpdateResult copyAdditionalFiles(const std::wstring& choice, const WorkHooks& hooks);

// ---------------------------------------------------------------------------
// Settings reset and settings copies.

struct ResetResult {
    enum class Outcome { reset, wrongCode, notWritten };
    Outcome outcome = Outcome::wrongCode;
    std::wstring message;
};

// The text typed at the reset prompt is read as a decimal integer (its
// leading digits; none give 0). A reset code resets the machine settings to
// its profile and writes the main settings file; the logged-in operator, the
// service mode, the board information, the program version and the write
// filter state stay, and so do the counter and the list filter of the
// volatile settings. Any other number changes nothing.
ResetResult resetSettings(std::wstring_view typedCode);

struct SaveCopyResult {
    bool ok = false;
    std::wstring message;
    // The copy's file, when it was written.
    std::wstring file;
};

// Copies the main settings file to "configs/<name>.cfg" on the machine or to
// "tvk/configs/<name>.cfg" on the drive (folders made when missing) and
// flushes the volume. The name must pass isSafeFileName.
SaveCopyResult saveSettingsCopy(bool toDrive, std::wstring_view name);

}  // namespace service
