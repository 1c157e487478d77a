#pragma once
// The service menu "Обновление и отладка": a list of eleven maintenance
// rows opened from the home page of the settings editor. It is the settings
// editor's list with these rows in place of settings pages, and shows, draws
// and navigates as the editor does: each row either opens something
// ("Открыть") or, for event logging, shows a value and, when selected, the
// buttons that act on it in the band above the list. Long file work runs on
// the window thread under the wait overlay; every outcome ends in a message
// whose "OK" brings this screen back.
#include <string>

#include "platform/Clock.h"
#include "service/FirmwareUpdate.h"
#include "service/ServiceFunctions.h"
#include "service/SettingsListController.h"

class ServiceListController : public SettingsListController {
public:
    // Commands of the rows, the buttons and the popups.
    enum Command : int {
        kBackCommand = 5,        // "Выход": back to the settings editor
        kOpenRow = kOpenAction,  // a row with an action; the element's value is the row
        kPopupBack = kComeBack,  // a popup comes back
        kSaveToMachine = 124,    // "Станок" of the question where to save a copy
        kSaveToDrive = 125,      // "Флешка"
        kReboot = 126,           // reboot confirmed
    };
    // Row ids with their own rules.
    enum RowId : int {
        kFirmwareRow = 121,
        kFirmwareRow2 = 122,
        kLoggingRow = 123,
    };
    // The window's exit code for a reboot and for the exit to the system.
    static constexpr int kExitCode = 33;

    // Made with its rows, linked to `parent` (the settings editor); the
    // caller makes it current and shows it.
    static ServiceListController* create(Controller* parent);

    void onCommand(int id) override;
    // Only the logging row has a value; with `edit` (the selected row) its
    // buttons.
    void updateRow(TServiceListItem& row, bool edit) override;
    bool isRowEnabled(int id, bool isItem) override;

    // The name typed for the next settings copy.
    std::wstring _copyName;
    // Paces the pause of the board's logging (null: the steady clock).
    platform::Clock* _clock = nullptr;
    // What the firmware update reaches outside itself (the real system by
    // default).
    FirmwareEnvironment _firmwareEnvironment;

private:
    // Closes whatever lies above this screen (popups, the overlay, a child
    // list) and makes this screen current; `showAgain` shows it.
    void closeAbove(bool showAgain);
    void showMessage(const std::wstring& text, int okId = kPopupBack);
    service::WorkHooks workHooks();
    void quit(int code);

    void openUpdates();
    void switchLogging(bool copy);
    void openSnapshots();
    void chooseFilesFolder();
    void copyAdditionalFiles(const std::wstring& choice);
    void chooseFirmware();
    void startFirmwareUpdate(const std::wstring& file);
    void confirmWriteFilterOff();
    void switchWriteFilterOff();
    void askResetCode();
    void resetSettings(const std::wstring& typed);
    void askCopyName();
    void askWhereToSave(const std::wstring& name);
    void saveSettingsCopy(bool toDrive);
    void openSettingsCopies();
    void confirmReboot();
    void reboot();
    void exitToSystem();
};
