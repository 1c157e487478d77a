#pragma once
// The service menu "Обновление и отладка": a list of eleven maintenance
// rows opened from the home page of the settings editor. It looks and
// navigates like the settings editor: each row either opens something
// ("Открыть") or, for event logging, shows a value and, when selected, the
// buttons that act on it in the band above the list. Long file work runs on
// the window thread under the wait overlay; every outcome ends in a message
// whose "OK" brings this screen back.
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "service/FirmwareUpdate.h"
#include "service/ServiceFunctions.h"
#include "ui/ListController.h"

// One row of the service menu.
struct ServiceRow {
    std::wstring _title;  // the caption on the left
    std::wstring _value;  // the value on the right; empty: the row opens something
    int _id = 0;          // the row's own id (0 for plain action rows)
    std::function<void()> _action;
    bool _isItem = false;  // the row shows a settings item (none here)
};

class ServiceListController : public TListController<ServiceRow, ListController, 8> {
public:
    // Commands of the rows, the buttons and the popups.
    enum Command : int {
        kBackCommand = 5,      // "Выход": back to the settings editor
        kOpenRow = 105,        // a row with an action; the element's value is the row
        kPopupBack = 113,      // a popup comes back
        kSaveToMachine = 124,  // "Станок" of the question where to save a copy
        kSaveToDrive = 125,    // "Флешка"
        kReboot = 126,         // reboot confirmed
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

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // The value of row `row`, and with `edit` (the selected row) its
    // buttons.
    void updateRow(int row, bool edit);
    bool isRowEnabled(int id, bool isItem) const;

    int _backCommand = kBackCommand;
    const wchar_t* _pageTitle = L"Обновления и отладка";
    // The name typed for the next settings copy.
    std::wstring _copyName;
    // Paces the pause of the board's logging (null: the steady clock).
    platform::Clock* _clock = nullptr;
    // What the firmware update reaches outside itself (the real system by
    // default).
    FirmwareEnvironment _firmwareEnvironment;

private:
    void addRow(const wchar_t* title, int id, std::function<void()> action);
    void openRow();
    // Closes whatever lies above this screen (popups, the overlay, a child
    // list) and makes this screen current; `showAgain` shows it.
    void closeAbove(bool showAgain);
    void showMessage(const std::wstring& text, int okId = kPopupBack);
    service::WorkHooks workHooks();
    void quit(int code);

    void openUpdates();
    void switchLogging(bool copy);
    void takeSnapshot();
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
