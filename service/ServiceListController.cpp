// The service menu.
//
// Sections: layout and texts - rows - commands - the row
// operations (logging, files, firmware, write filter, reset, copies, reboot).
#include "service/ServiceListController.h"

#include "platform/SystemCommands.h"
#include "service/CfgFileListController.h"
#include "service/ErrorsListController.h"
#include "service/FirmwareController.h"
#include "service/UpdateListController.h"
#include "settings/Drives.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "ui/WelderController.h"

namespace {

// The buttons of the selected logging row, in the band above the list.
constexpr int kButtonY = 200, kButtonWidth = 160, kButtonHeight = 40;
// The three buttons share one band and must not overlap: each is 160 wide and starts 180 after its
// neighbour, so 720 ends at 880 and 900 ends at 1060, which leaves gaps of 20.
constexpr int kValueButtonX = 1080, kCopyButtonX = 900, kSnapshotButtonX = 720;

const wchar_t* const kTitle = L"Обновление и отладка";
const wchar_t* const kSubtitle = L"Обновления и отладка";
const wchar_t* const kCopyLogs = L"Копировать";
const wchar_t* const kSnapshot = L"Снимок!";
const wchar_t* const kChooseFilesFolder = L"Выберите каталог с файлами для обновления";
const wchar_t* const kNoFirmwareFolder = L"Не найден каталог с прошивками";
const wchar_t* const kChooseFirmware = L"Выберите прошивку";
const wchar_t* const kUpdateModeRefused = L"Ошибка!\nПлата не перешла в режим обновления прошивки!";
const wchar_t* const kConfirmWriteFilter = L"Отключить блокировку?";
const wchar_t* const kWriteFilterOff =
    L"Блокировка записи отключена!\nСейчас будет произведена перезагрузка!";
const wchar_t* const kWriteFilterNotSwitched = L"Ошибка!\nНе удалось отключить блокировку записи!";
const wchar_t* const kResetPrompt = L"Введите код для сброса настроек:";
const wchar_t* const kCopyNamePrompt = L"Введите имя для записываемых настроек:";
const wchar_t* const kWhereToSave = L"Где сохранить текущие настройки?";
const wchar_t* const kConfirmReboot = L"Перезагрузить?";

// A snapshot taken from the menu asks for its description first.
constexpr int kSnapshotAskDescription = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Rows

ServiceListController* ServiceListController::create(Controller* parent) {
    // The screen lives on the heap and the row actions capture it by reference, so they stay valid
    // exactly as long as the screen does. The caller gets a raw pointer to a screen that has its
    // rows but is not yet shown.
    auto* screen = new ServiceListController;
    screen->init(parent, kTitle);
    ServiceListController& s = *screen;
    s._backCommand = kBackCommand;
    s._pageTitle = kSubtitle;
    s.addActionRow(L"Обновить программное обеспечение", [&s] { s.openUpdates(); });
    s.addActionRow(L"Обновить дополнительные файлы", [&s] { s.chooseFilesFolder(); });
    s.addRow(L"Обновить прошивку платы", kFirmwareRow, false, [&s] { s.chooseFirmware(); });
    // There is no row action here: the work of this row hangs on the buttons that updateRow lays
    // out, and its id is how updateRow and switchLogging find it.
    s.addRow(L"Регистрация событий", kLoggingRow, false, nullptr);
    s.addActionRow(L"Снимки состояний системы", [&s] { s.openSnapshots(); });
    s.addActionRow(L"Отключить блокировку записи на диск", [&s] { s.confirmWriteFilterOff(); });
    s.addActionRow(L"Сброс на настройки по умолчанию", [&s] { s.askResetCode(); });
    s.addActionRow(L"Сохранить настройки станка", [&s] { s.askCopyName(); });
    s.addActionRow(L"Загрузить настройки станка", [&s] { s.openSettingsCopies(); });
    s.addActionRow(L"Перезагрузить", [&s] { s.confirmReboot(); });
    s.addActionRow(L"Выход в ОС", [&s] { s.exitToSystem(); });
    return screen;
}

// With `edit` set, the logging row also gets its buttons; without it only the value text is
// refreshed. The other rows carry no value, so theirs is cleared.
void ServiceListController::updateRow(TServiceListItem& row, bool edit) {
    if (row._id != kLoggingRow) {
        if (!edit) row._value.clear();
        return;
    }
    // The state is asked anew on each call instead of being kept in a flag, so the row shows what
    // is on the disk even after a switch that failed.
    row._value = service::loggingStateText();
    if (!edit) return;
    // The caption is the present state, not the action: a button reading "Включена" switches
    // logging off when pressed.
    _view->addActionElement(kValueButtonX, kButtonY, kButtonWidth, kButtonHeight, row._value, 0, 0,
                            nullptr, true, [this] { switchLogging(false); });
    _view->addActionElement(kCopyButtonX, kButtonY, kButtonWidth, kButtonHeight, kCopyLogs, 0, 0,
                            nullptr, true, [this] { switchLogging(true); });
    _view->addActionElement(kSnapshotButtonX, kButtonY, kButtonWidth, kButtonHeight, kSnapshot, 0,
                            0, nullptr, true,
                            [this] { Controller::takeSnapshot(kSnapshotAskDescription); });
}

// Queries with `isItem` set are answered true for every id. Otherwise the two firmware ids depend
// on the flag that switchWriteFilterOff sets, so those rows close once the filter has been
// switched off.
bool ServiceListController::isRowEnabled(int id, bool isItem) {
    // The firmware rows are closed while the write filter is reported off.
    if (!isItem && (id == kFirmwareRow || id == kFirmwareRow2))
        return !mainConfig().item(setting::writeFilterOff).getBool();
    return true;
}

// ---------------------------------------------------------------------------
// Commands

void ServiceListController::onCommand(int id) {
    // The save and reboot ids come from the popups of this screen, which hand back just a number.
    // Whatever else an operation needs must already be stored here, as _copyName is.
    switch (id) {
        case kExit:  // a child list has finished
            closeAbove(true);
            return;
        case kSaveToMachine:
            saveSettingsCopy(false);
            return;
        case kSaveToDrive:
            saveSettingsCopy(true);
            return;
        case kReboot:
            reboot();
            return;
        default:
            // The tick, the rows, the popups coming back and the navigation
            // as in the settings editor; "Выход" and the other ids below the
            // rows go to the settings editor.
            SettingsListController::onCommand(id);
            return;
    }
}

// Makes this screen the view's controller again and destroys the one that was current. Strings
// owned by a popup die with it, so callers must copy what they still need first. Pass false for
// `showAgain` when another screen or the end of the program follows, which spares a needless
// repaint.
void ServiceListController::closeAbove(bool showAgain) {
    Controller* current = _view->controller();
    if (current && current != this) {
        // Cut below what lies above, so that deleting it keeps this screen.
        current->detach(this);
        delete current;
    }
    _view->setController(this);
    if (showAgain) show();
}

// Whatever lies above is closed first, so the message stands directly on this screen. `okId` is
// installed as the cancel id and arrives in onCommand when the message is dismissed;
// switchWriteFilterOff passes kReboot to chain the restart that way.
void ServiceListController::showMessage(const std::wstring& text, int okId) {
    closeAbove(true);
    auto* popup = new PopupConfirmController;
    popup->init(this, text.c_str());
    popup->_cancelId = okId;
    popup->open();
}

// The hooks capture this screen and are meant for a call that finishes before it goes away.
// Without a machine the logging hook does nothing, and a null _clock is passed on because the
// service code then takes the steady clock itself.
service::WorkHooks ServiceListController::workHooks() {
    service::WorkHooks hooks;
    hooks.showOverlay = [this](const std::wstring& text) { WelderController::lay(*_view, text); };
    hooks.setBoardLogging = [this](bool on) {
        if (MachineBase* machine = _view->machine()) machine->setLogging(on);
    };
    hooks.clock = _clock;
    return hooks;
}

void ServiceListController::quit(int code) {
    if (ui::WindowHost* window = _view->window()) window->quit(code);
}

// ---------------------------------------------------------------------------
// The row operations

void ServiceListController::openUpdates() {
    // The child gets this screen as its parent and becomes the view's controller before it is
    // shown. When it finishes, kExit reaches onCommand and closeAbove deletes it; the other two
    // list screens follow the same path.
    UpdateListController* screen = UpdateListController::create(this, _title.c_str());
    _view->setController(screen);
    screen->show();
}

void ServiceListController::openSettingsCopies() {
    CfgFileListController* screen = CfgFileListController::create(this, _title.c_str());
    _view->setController(screen);
    screen->show();
}

void ServiceListController::openSnapshots() {
    // This call needs a clock object, not a pointer that may be null, so the fallback to the
    // steady clock is made here, unlike in workHooks.
    ErrorsListController* screen = ErrorsListController::create(
        this, _title.c_str(), _clock ? *_clock : platform::steadyClock());
    _view->setController(screen);
    screen->show();
}

void ServiceListController::switchLogging(bool copy) {
    // The row is refreshed before the message because showMessage shows this screen again and
    // would otherwise paint the old state. Copying leaves the state alone, so it skips the
    // refresh.
    const std::wstring message = service::switchLogging(copy, workHooks());
    if (!copy)
        for (int row = 0; row < rowCount(); ++row)
            if (_rows[std::size_t(row)]._id == kLoggingRow)
                updateRow(_rows[std::size_t(row)], false);
    showMessage(message);
}

void ServiceListController::chooseFilesFolder() {
    // Three outcomes: no folder gives a message, a folder without rows is copied at once with an
    // empty choice, and anything else asks through a popup.
    service::FilesFolderChoice choice = service::chooseFilesFolder();
    if (!choice.found) {
        showMessage(choice.message);
        return;
    }
    if (choice.rows.empty()) {
        copyAdditionalFiles(L"");
        return;
    }
    auto* popup = new PopupListController;
    // The whole names are kept: a shown row is cut to the popup's width.
    popup->setupWithOk(this, kChooseFilesFolder, kPopupBack, [this, popup, rows = choice.rows] {
        const int row = popup->selectedRow();
        copyAdditionalFiles(row >= 0 ? rows[std::size_t(row)] : L"");
    });
    // Items are added in the order of the captured names, since the selected index is used to look
    // the whole name up again.
    for (const std::wstring& row : choice.rows)
        popup->addItem(row);
    popup->open();
}

void ServiceListController::copyAdditionalFiles(const std::wstring& choice) {
    const service::FilesUpdateResult result = service::copyAdditionalFiles(choice, workHooks());
    showMessage(result.message);
}

void ServiceListController::chooseFirmware() {
    std::wstring folder;
    std::vector<std::wstring> files;
    // The folder found here serves the listing alone; startFirmwareUpdate looks for the drive
    // again, because it may have been pulled out while the popup was open.
    if (!findFirmwareFiles(folder, files)) {
        showMessage(kNoFirmwareFolder);
        return;
    }
    auto* popup = new PopupListController;
    popup->setupWithOk(this, kChooseFirmware, kPopupBack, [this, popup, files] {
        const int row = popup->selectedRow();
        // The two branches differ in type, so the result is a temporary string that lives until
        // the call returns. The name therefore outlasts the popup and its captured list, which
        // closeAbove deletes before the firmware screen is created.
        startFirmwareUpdate(row >= 0 ? files[std::size_t(row)] : L"");
    });
    for (const std::wstring& file : files)
        popup->addItem(file);
    popup->open();
}

void ServiceListController::startFirmwareUpdate(const std::wstring& file) {
    // Goes in as the path relative to the drive; after findProgramDrive succeeds, it is the folder
    // the file name is joined to.
    std::wstring folder = L"tvk/dfu";
    MachineBase* machine = _view->machine();
    // No drive or no file: back to the menu.
    if (!findProgramDrive(folder) || file.empty()) {
        closeAbove(true);
        return;
    }
    // The board is handed over only for a file that it can take: once in
    // its update mode it stays there until the machine is switched off.
    const platform::Path path =
        platform::joinPath(platform::pathFromWide(folder), platform::pathFromWide(file));
    // A null result means the file was accepted; otherwise it is the text to show, and the board
    // has not been touched yet.
    if (const wchar_t* error =
            firmwareFileError(checkFirmwareFile(path, _firmwareEnvironment.tools))) {
        showMessage(error);
        return;
    }
    // A missing machine is reported like a refusal. The call has its effect right in the
    // condition, so it must stay behind the file check.
    if (!machine || !machine->setUpdateMode()) {
        showMessage(kUpdateModeRefused);
        return;
    }
    closeAbove(false);
    auto* screen = new FirmwareController(this, folder, file, _firmwareEnvironment);
    _view->setController(screen);
    screen->show();
    _view->redraw(-1);
}

void ServiceListController::confirmWriteFilterOff() {
    auto* popup = new PopupConfirmController;
    popup->init(this, kConfirmWriteFilter);
    popup->_onOk = [this] { switchWriteFilterOff(); };
    popup->_cancelId = kPopupBack;
    popup->open();
}

void ServiceListController::switchWriteFilterOff() {
    // Announcing the reboot for a filter that is still on would lose every
    // change made after it.
    if (!platform::systemCommands().setWriteFilter(false)) {
        showMessage(kWriteFilterNotSwitched);
        return;
    }
    // Set after the system accepted the change, so the flag never claims a switch that was
    // refused.
    mainConfig().item(setting::writeFilterOff).setBool(true);
    showMessage(kWriteFilterOff, kReboot);
}

void ServiceListController::askResetCode() {
    PopupInputController* popup =
        PopupInputController::create(this, kResetPrompt, 0, kPopupBack, true, true, nullptr);
    // The text is read when OK is pressed, not when the popup is built.
    popup->_onOk = [this, popup] { resetSettings(popup->_text); };
    popup->open();
}

// A wrong code, a completed reset and a reset that could not be written all end in the same way
// here: the service supplies the matching text.
void ServiceListController::resetSettings(const std::wstring& typed) {
    const service::ResetResult result = service::resetSettings(typed);
    showMessage(result.message);
}

void ServiceListController::askCopyName() {
    PopupInputController* popup =
        PopupInputController::create(this, kCopyNamePrompt, 0, kPopupBack, false, false, nullptr);
    popup->_onOk = [this, popup] { askWhereToSave(popup->_text); };
    popup->open();
}

void ServiceListController::askWhereToSave(const std::wstring& name) {
    // `name` refers to the text inside the input popup, which closeAbove deletes, so it is copied
    // before the popup is closed. The member also carries it across to saveSettingsCopy, as the
    // next popup answers with an id alone.
    _copyName = name;
    closeAbove(true);
    auto* popup = new PopupConfirmController;
    popup->init(this, kWhereToSave);
    popup->_yesText = L"Станок";
    popup->_okId = kSaveToMachine;
    popup->_noText = L"Флешка";
    // The cancel id is a real choice here: "Флешка" saves to the drive, and backing out is left to
    // the third button.
    popup->_cancelId = kSaveToDrive;
    popup->_thirdText = L"Отмена";
    popup->_thirdId = kPopupBack;
    popup->open();
}

void ServiceListController::saveSettingsCopy(bool toDrive) {
    const service::SaveCopyResult result = service::saveSettingsCopy(toDrive, _copyName);
    showMessage(result.message);
}

void ServiceListController::confirmReboot() {
    auto* popup = new PopupConfirmController;
    popup->init(this, kConfirmReboot);
    // Confirming sends kReboot to onCommand, the same way into reboot() that the write filter
    // message uses.
    popup->_okId = kReboot;
    popup->_cancelId = kPopupBack;
    popup->open();
}

void ServiceListController::reboot() {
    // A refused restart must not leave the machine without its program.
    if (!platform::systemCommands().reboot()) {
        showMessage(ui::text::kRebootRefused);
        return;
    }
    // The popup is removed without a repaint, as the program is ending.
    closeAbove(false);
    quit(kExitCode);
    // This comes last because a parent may delete its child on kExit, as this class does with its
    // own; no member may be used afterwards.
    passToParent(kExit);
}

// Ends the program as reboot() does, but without a system command and without closing anything
// above, since it starts directly from a row.
void ServiceListController::exitToSystem() {
    quit(kExitCode);
    passToParent(kExit);
}
