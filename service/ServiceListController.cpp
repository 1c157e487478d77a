// The service menu.
//
// Sections: layout and texts - rows, show and draw - commands - the row
// operations (logging, files, firmware, write filter, reset, copies, reboot).
#include "service/ServiceListController.h"

#include "service/CfgFileListController.h"
#include "service/FirmwareController.h"
#include "service/ScreenHooks.h"
#include "platform/SystemCommands.h"
#include "service/UpdateListController.h"
#include "settings/Drives.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "ui/WelderController.h"

namespace {

using ui::Rect;

// The rows, and the band of the selected row's buttons above them.
constexpr int kRowsPerPage = 8;
constexpr int kRowX = 40, kRowTop = 266, kRowPitch = 80, kRowWidth = 1100, kRowHeight = 60;
constexpr int kExitRight = 250, kExitY = 944, kExitWidth = 200, kExitHeight = 60;
constexpr int kButtonY = 200, kButtonWidth = 160, kButtonHeight = 40;
constexpr int kValueButtonX = 1080, kCopyButtonX = 900, kSnapshotButtonX = 720;

const wchar_t* const kTitle = L"Обновление и отладка";
const wchar_t* const kOpen = L"Открыть";
const wchar_t* const kCopyLogs = L"Копировать";
const wchar_t* const kSnapshot = L"Снимок!";
const wchar_t* const kChooseFilesFolder = L"Выберите каталог с файлами для обновления";
const wchar_t* const kNoFirmwareFolder = L"Не найден каталог с прошивками";
const wchar_t* const kChooseFirmware = L"Выберите прошивку";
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
// Rows, show and draw

ServiceListController* ServiceListController::create(Controller* parent) {
    auto* screen = new ServiceListController;
    screen->init(parent, kTitle);
    ServiceListController& s = *screen;
    s.addRow(L"Обновить программное обеспечение", 0, [&s] { s.openUpdates(); });
    s.addRow(L"Обновить дополнительные файлы", 0, [&s] { s.chooseFilesFolder(); });
    s.addRow(L"Обновить прошивку платы", kFirmwareRow, [&s] { s.chooseFirmware(); });
    s.addRow(L"Регистрация событий", kLoggingRow, nullptr);
    s.addRow(L"Снимки состояний системы", 0, [&s] { s.openSnapshots(); });
    s.addRow(L"Отключить блокировку записи на диск", 0, [&s] { s.confirmWriteFilterOff(); });
    s.addRow(L"Сброс на настройки по умолчанию", 0, [&s] { s.askResetCode(); });
    s.addRow(L"Сохранить настройки станка", 0, [&s] { s.askCopyName(); });
    s.addRow(L"Загрузить настройки станка", 0, [&s] { s.openSettingsCopies(); });
    s.addRow(L"Перезагрузить", 0, [&s] { s.confirmReboot(); });
    s.addRow(L"Выход в ОС", 0, [&s] { s.exitToSystem(); });
    return screen;
}

void ServiceListController::addRow(const wchar_t* title, int id, std::function<void()> action) {
    ServiceRow row;
    row._title = std::wstring(title).substr(0, Element::kMaxText);
    row._id = id;
    row._action = std::move(action);
    _rows.push_back(std::move(row));
    updateRow(rowCount() - 1, false);
}

void ServiceListController::updateRow(int row, bool edit) {
    if (row < 0 || row >= rowCount()) return;
    ServiceRow& r = _rows[std::size_t(row)];
    if (r._id != kLoggingRow) {
        if (!edit) r._value.clear();
        return;
    }
    r._value = service::loggingStateText();
    if (!edit) return;
    _view->addActionElement(kValueButtonX, kButtonY, kButtonWidth, kButtonHeight, r._value, 0, 0,
                            nullptr, true, [this] { switchLogging(false); });
    _view->addActionElement(kCopyButtonX, kButtonY, kButtonWidth, kButtonHeight, kCopyLogs, 0, 0,
                            nullptr, true, [this] { switchLogging(true); });
    _view->addActionElement(kSnapshotButtonX, kButtonY, kButtonWidth, kButtonHeight, kSnapshot, 0,
                            0, nullptr, true, [this] { takeSnapshot(); });
}

bool ServiceListController::isRowEnabled(int id, bool isItem) const {
    // The firmware rows are closed while the write filter is reported off.
    if (!isItem && (id == kFirmwareRow || id == kFirmwareRow2))
        return !mainConfig().item(setting::writeFilterOff).getBool();
    return true;
}

void ServiceListController::show() {
    _view->removeElements(*this);
    _view->addCommandElement(_view->logicalWidth() - kExitRight, kExitY, kExitWidth, kExitHeight,
                             _backCommand, L"Выход", 0, 0, nullptr, true);
    addPager(rowCount(), kRowsPerPage, selectedRow(), kPagerUp, false);
    for (int i = 0; i < visibleRows(); ++i) {
        const int index = _firstRow + i;
        const ServiceRow& row = _rows[std::size_t(index)];
        const bool enabled = isRowEnabled(row._id, row._isItem);
        const int y = kRowTop + kRowPitch * i;
        if (row._isItem || !row._value.empty()) {
            const std::uint32_t latched =
                i == _selected && enabled ? std::uint32_t(ElementFlags::Latched) : 0u;
            _view->addCommandElement(kRowX, y, kRowWidth, kRowHeight, kFirstRow + i, row._title, 0,
                                     ElementFlags::ListRow | ElementFlags::BoldText2 | latched,
                                     row._value.c_str(), enabled);
        } else {
            _view->addCommandElement(
                kRowX, y, kRowWidth, kRowHeight, row._action ? int(kOpenRow) : row._id, row._title,
                row._action ? index : 0, ElementFlags::ListRow | ElementFlags::RowOnRelease, kOpen,
                enabled);
        }
    }
    const int selected = selectedRow();
    if (selected >= 0 &&
        isRowEnabled(_rows[std::size_t(selected)]._id, _rows[std::size_t(selected)]._isItem))
        updateRow(selected, true);
}

void ServiceListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    const int selected = selectedRow();
    drawSubtitle(canvas,
                 selected >= 0 ? std::wstring_view(_rows[std::size_t(selected)]._title)
                               : std::wstring_view(_pageTitle),
                 L"");
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}

// ---------------------------------------------------------------------------
// Commands

void ServiceListController::onCommand(int id) {
    switch (id) {
        case kExit:  // a child list has finished
        case kPopupBack:
            closeAbove(true);
            return;
        case kTick:
            ListController::handleCommand(kTick);
            return;
        case kOpenRow:
            openRow();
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
            // Navigation; "Выход" and the other ids below the rows go to the
            // settings editor.
            TListController::onCommand(id);
            return;
    }
}

void ServiceListController::openRow() {
    // The pressed row is the latched element of this screen with the row
    // command; the latch is cleared, so that a row whose opening shows
    // nothing new is not taken for the next one pressed.
    int index = -1;
    for (Element& e : _view->elements()) {
        if (e.owner != this || e.id != kOpenRow || !(e.flags & ElementFlags::Latched)) continue;
        if (index < 0) index = e.value;
        e.flags &= ~std::uint32_t(ElementFlags::Latched);
    }
    if (index < 0 || index >= rowCount()) return;
    const std::function<void()> action = _rows[std::size_t(index)]._action;
    if (action) action();
}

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

void ServiceListController::showMessage(const std::wstring& text, int okId) {
    closeAbove(true);
    auto* popup = new PopupConfirmController;
    popup->init(this, text.c_str());
    popup->_cancelId = okId;
    popup->open();
}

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
    if (auto& open = service::screenHooks().openErrorsList) open(*this, _title.c_str());
}

void ServiceListController::switchLogging(bool copy) {
    const std::wstring message = service::switchLogging(copy, workHooks());
    if (!copy)
        for (int row = 0; row < rowCount(); ++row)
            if (_rows[std::size_t(row)]._id == kLoggingRow) updateRow(row, false);
    showMessage(message);
}

void ServiceListController::takeSnapshot() {
    if (auto& take = service::screenHooks().takeSnapshot) take(*this, kSnapshotAskDescription);
}

void ServiceListController::chooseFilesFolder() {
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
    if (!findFirmwareFiles(folder, files)) {
        showMessage(kNoFirmwareFolder);
        return;
    }
    auto* popup = new PopupListController;
    popup->setupWithOk(this, kChooseFirmware, kPopupBack, [this, popup, files] {
        const int row = popup->selectedRow();
        startFirmwareUpdate(row >= 0 ? files[std::size_t(row)] : L"");
    });
    for (const std::wstring& file : files)
        popup->addItem(file);
    popup->open();
}

void ServiceListController::startFirmwareUpdate(const std::wstring& file) {
    std::wstring folder = L"tvk/dfu";
    MachineBase* machine = _view->machine();
    // No drive, no file, or a board that cannot be handed over: back to the
    // menu.
    if (!findProgramDrive(folder) || file.empty() || !machine || !machine->setUpdateMode()) {
        closeAbove(true);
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
    mainConfig().item(setting::writeFilterOff).setBool(true);
    showMessage(kWriteFilterOff, kReboot);
}

void ServiceListController::askResetCode() {
    PopupInputController* popup =
        PopupInputController::create(this, kResetPrompt, 0, kPopupBack, true, true, nullptr);
    popup->_onOk = [this, popup] { resetSettings(popup->_text); };
    popup->open();
}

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
    _copyName = name;
    closeAbove(true);
    auto* popup = new PopupConfirmController;
    popup->init(this, kWhereToSave);
    popup->_yesText = L"Станок";
    popup->_okId = kSaveToMachine;
    popup->_noText = L"Флешка";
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
    popup->_okId = kReboot;
    popup->_cancelId = kPopupBack;
    popup->open();
}

void ServiceListController::reboot() {
    closeAbove(false);
    platform::systemCommands().reboot();
    quit(kExitCode);
    passToParent(kExit);
}

void ServiceListController::exitToSystem() {
    quit(kExitCode);
    passToParent(kExit);
}
