// The settings editor: construction, the page stack, show, the commands, the
// enabling rule and draw.
#include "service/SettingsListController.h"

#include <ctime>

#include "machine/MachineBase.h"
#include "service/ConfigListController.h"
#include "service/ScreenHooks.h"
#include "service/ServiceFunctions.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/View.h"

namespace {

// Layout: the "Выход" button, the rows and the editor band above them.
constexpr int kExitRight = 250, kExitY = 944, kExitWidth = 200, kExitHeight = 60;
// Rows start at 266 and repeat every 80, so an eighth row would start at 826 and end at 886, clear
// of the exit button at 944.
constexpr int kRowX = 40, kRowY = 266, kRowStep = 80, kRowWidth = 1100, kRowHeight = 60;
constexpr std::uint32_t kItemRowFlags = ElementFlags::ListRow | ElementFlags::BoldText2;
constexpr std::uint32_t kOpenRowFlags = ElementFlags::ListRow | ElementFlags::RowOnRelease;
// The title of the tare run's process screen.
const wchar_t* const kTareTitle = L"Внимание! Режим тарировки!";
// Edit ids whose key labels the screen draws.
constexpr int kLabelledIds[] = {SettingsListController::kNumber, SettingsListController::kText,
                                SettingsListController::kSwitch, 0};

Config::Item& item(int id) {
    return mainConfig().item(id);
}

bool serviceMode() {
    return item(setting::serviceMode).getBool();
}

}  // namespace

// The restriction is worked out once, at construction. It applies only when the operator's name
// has no "!", service mode is off and the operators list has at least one record. If the item is
// not an OperatorList, the cast gives null and the editor is unrestricted.
SettingsListController::SettingsListController() {
    const std::wstring name = item(setting::operatorName).getStr();
    const auto* operators = dynamic_cast<const OperatorList*>(&item(setting::o));
    _restricted = name.find(L'!') == std::wstring::npos && !serviceMode() && operators &&
                  !operators->records().empty();
}

SettingsListController::~SettingsListController() = default;

// The page given here becomes the bottom of the page stack: leaving it sends backCommand to the
// base list instead of opening another page. A bottom page of kPageShort is also what lets the
// tare row be enabled.
SettingsListController* createSettingsEditor(Controller* parent, const wchar_t* title,
                                             int backCommand, int page) {
    auto* editor = new SettingsListController;
    editor->init(parent, title);
    editor->_backCommand = backCommand;
    editor->openPage(page, false);
    return editor;
}

// ---- Pages --------------------------------------------------------------------

void SettingsListController::openPage(int page, bool show) {
    // The scroll position and the selection are indices into _rows, so they are reset together
    // with it.
    _firstRow = 0;
    _selected = -1;
    _rows.clear();
    // Every call pushes, also on the way back, so pageBack must first pop the page it returns to
    // or it would be on the stack twice.
    _pages.push_back(page);
    switch (page) {
        case kPageHome:
            addHomeRows();
            break;
        case kPageSystem:
        case kPageShort:
        case kPageAccess:
        case kPageErrors:
            addSystemRows(page);
            break;
        case kPageDrives:
            addDriveChoiceRows();
            break;
        case kPageAxial:
        case kPageBelt:
        case kPageMilling:
            addDriveRows();
            break;
        case kPageMachine:
            addMachineRows();
            break;
        case kPageMeasuring:
            addMeasuringRows();
            break;
        case kPageDisplay:
            addDisplayRows();
            break;
        default:
            break;
    }
    if (show) this->show();
}

void SettingsListController::addItemRow(int itemId) {
    const Config::Item& it = item(itemId);
    // An id without a setting or without a description adds no row and reports nothing, so a page
    // can come out shorter than its table.
    if (&it == &mainConfig().none() || !it.desc()) return;
    addRow(it.label(), itemId, true, nullptr);
}

void SettingsListController::addRow(const std::wstring& caption, int id, bool isItem,
                                    std::function<void()> action) {
    TServiceListItem row;
    row._title = caption.substr(0, TServiceListItem::kMaxText);
    row._id = id;
    row._isItem = isItem;
    row._action = std::move(action);
    // The value text is filled in before the row is stored, because show() chooses the row's form
    // by it: a non-item row with an empty value becomes an "Открыть" row.
    updateRow(row, false);
    _rows.push_back(std::move(row));
}

void SettingsListController::addActionRow(const std::wstring& caption,
                                          std::function<void()> action) {
    addRow(caption, 0, false, std::move(action));
}

void SettingsListController::openConfigList(int itemId) {
    // This marker has no rows of its own. It makes the stack at least two deep, so that pageBack
    // closes the list rather than leaving the editor.
    _pages.push_back(kPageRecordList);
    auto* list = new ConfigListController;
    list->_itemId = itemId;
    // The list works on the main configuration's own item, not on a copy.
    list->_list = &item(itemId);
    list->init(this, _title.c_str());
    list->fillRows();
    _view->setController(list);
    list->show();
}

void SettingsListController::pageBack() {
    // With this screen current and the stack {0, 2, 3}, 3 is dropped, 2 is read and dropped too,
    // and openPage pushes 2 again, giving {0, 2} with freshly built rows.
    if (_pages.size() >= 2 && _view->controller() == this) {
        _pages.pop_back();
        const int page = _pages.back();
        _pages.pop_back();
        openPage(page, true);
        return;
    }
    // Another controller is on top, such as a record list over {0, 12}: only the marker is popped,
    // and this screen's existing rows are shown again.
    if (_pages.size() >= 2) {
        _pages.pop_back();
        comeBack();
        return;
    }
    // The base is called explicitly, since this class's own onCommand would send _backCommand
    // straight back here without end.
    TListController::onCommand(_backCommand);
}

void SettingsListController::comeBack() {
    Controller* current = _view->controller();
    if (current && current != this) {
        // The view is switched to this screen before the child is deleted, so it never holds a
        // dead controller. The page stack is left alone: a popup adds nothing to it, and for a
        // record list pageBack pops the marker first.
        current->detach(this);
        _view->setController(this);
        delete current;
    }
    _view->setController(this);
    show();
}

// ---- Show ---------------------------------------------------------------------

void SettingsListController::show() {
    // The elements are rebuilt from nothing each time, so latches are lost here and the selected
    // row has to be latched again below.
    _view->removeElements(*this);
    _view->addCommandElement(_view->logicalWidth() - kExitRight, kExitY, kExitWidth, kExitHeight,
                             _backCommand, L"Выход", 0, 0, nullptr, true);
    addPager(rowCount(), _rowsPerPage, selectedRow(), kPagerUp, false);
    bool selectedEnabled = false;
    for (int i = 0; i < visibleRows(); ++i) {
        const int index = _firstRow + i;
        TServiceListItem& row = _rows[std::size_t(index)];
        const bool enabled = isRowEnabled(row._id, row._isItem);
        if (row._isItem || !row._value.empty()) {
            // _selected counts from the top of the visible rows, not of the list: with _firstRow 8
            // and _selected 2 the row is 10. A disabled row is never latched, and so gets no
            // editor buttons.
            const bool latched = i == _selected && enabled;
            selectedEnabled |= latched;
            _view->addCommandElement(kRowX, kRowY + kRowStep * i, kRowWidth, kRowHeight,
                                     kFirstRow + i, row._title, 0,
                                     kItemRowFlags | (latched ? ElementFlags::Latched : 0u),
                                     row._value.c_str(), enabled);
        } else {
            // Rows with an action share one command and carry their index in _rows as the element
            // value, which openRowAction reads back. The others send their own id.
            const bool action = bool(row._action);
            _view->addCommandElement(kRowX, kRowY + kRowStep * i, kRowWidth, kRowHeight,
                                     action ? int(kOpenAction) : row._id, row._title,
                                     action ? index : 0, kOpenRowFlags, L"Открыть", enabled);
        }
    }
    if (selectedEnabled) updateRow(_rows[std::size_t(selectedRow())], true);
}

// ---- Commands -----------------------------------------------------------------

void SettingsListController::onCommand(int id) {
    // The back command is set at run time, so it cannot be a case label. Tested first, it wins
    // over any equal id below.
    if (id == _backCommand) {
        pageBack();
        return;
    }
    switch (id) {
        case kTick:
            handleCommand(kTick);
            return;
        case kOpenAction:
            openRowAction();
            return;
        case kServiceContacts:
            showServiceContacts();
            return;
        case kAxialDrive:
        case kBeltDrive:
        case kMillingDrive:
            // Ids 107, 108 and 109 give drives 0, 1 and 2 and pages 3, 4 and 5. The drive is set
            // before the page opens because the enabling rule reads it while the rows are shown.
            _drive = id - kAxialDrive;
            openPage(id - 104, true);
            return;
        case kNumber:
            enterNumber();
            return;
        case kSwitch:
            toggleValue();
            return;
        case kText:
            enterText();
            return;
        case kComeBack:
            comeBack();
            return;
        case kCheckBox:
            toggleBool();
            return;
        case kDriveChoice:
        case kTurnDriveChoice:
            chooseDrive(id);
            return;
        case kTare:
            runTare();
            return;
        default:
            TListController::onCommand(id);
            return;
    }
}

// A result of 0 may also be the value of the pressed button, so a caller cannot tell it from no
// button being latched.
int SettingsListController::pressedValue(int id) const {
    for (const Element& e : _view->elements())
        if (e.id == id && (e.flags & ElementFlags::Latched)) return e.value;
    return 0;
}

void SettingsListController::openRowAction() {
    // The pressed row is the latched element of this screen with the row
    // command; the latch is cleared, so that a row whose opening shows
    // nothing new is not taken for the next one pressed.
    int index = -1;
    for (Element& e : _view->elements()) {
        if (e.owner != this || e.id != kOpenAction || !(e.flags & ElementFlags::Latched)) continue;
        // The first match decides, but the loop goes on so that every such latch is cleared.
        if (index < 0) index = e.value;
        e.flags &= ~std::uint32_t(ElementFlags::Latched);
    }
    if (index < 0 || index >= rowCount()) return;
    // The action may rebuild the rows: it runs from a copy.
    const std::function<void()> action = _rows[std::size_t(index)]._action;
    if (action) action();
}

// The popup is not kept here: its kComeBack command reaches comeBack, which deletes the current
// controller.
void SettingsListController::showMessage(const std::wstring& text) {
    auto* popup = new PopupConfirmController;
    popup->init(this, text.c_str());
    popup->_cancelId = kComeBack;
    popup->open();
}

void SettingsListController::showServiceContacts() {
    showMessage(item(setting::serviceContacts).getStr());
}

void SettingsListController::runTare() {
    const auto& open = service::screenHooks().startProcess;
    // Without a registered hook the command does nothing. A missing machine does not stop the run;
    // the process then gets a null piece.
    if (!open) return;
    MachineBase* machine = _view->machine();
    open(this, kTareProcess, kTareTitle, kComeBack, kComeBack,
         machine ? machine->getPiece() : nullptr);
}

// On false the message is already open, so the caller need not report the failure again. The value
// in memory is not rolled back.
bool SettingsListController::saveMain() {
    if (mainConfig().save().ok) return true;
    logLine(mainLog(), "settings editor: %S could not be written", mainConfig().fileName().c_str());
    showMessage(service::text::kSettingsNotWritten);
    return false;
}

bool SettingsListController::saveSetting(int itemId) {
    if (itemId != setting::itemsCount) return saveMain();
    if (volatileConfig().save().ok) return true;
    logLine(mainLog(), "settings editor: %S could not be written",
            volatileConfig().fileName().c_str());
    showMessage(service::text::kSettingsNotWritten);
    return false;
}

// The pointer is good only until _rows changes: openPage clears the rows and addRow may move them.
TServiceListItem* SettingsListController::selectedItemRow() {
    const int row = selectedRow();
    return row >= 0 && row < rowCount() ? &_rows[std::size_t(row)] : nullptr;
}

void SettingsListController::refreshSelected() {
    // The stored text must be renewed before show(), which copies it into the row's element before
    // it adds the editor buttons.
    if (TServiceListItem* row = selectedItemRow()) updateRow(*row, false);
    show();
    _view->redraw(-1);
}

// ---- Enabling rule ------------------------------------------------------------

bool SettingsListController::isRowEnabled(int id, bool isItem) {
    // For these rows the id is a command or row id, not a setting, so it must not be looked up in
    // the configuration.
    if (!isItem) {
        if (id == kServiceContacts) return !item(setting::serviceContacts).getStr().empty();
        if (id == kTare) return !_pages.empty() && _pages.front() == kPageShort && serviceMode();
        return true;
    }
    // For a service-only setting this alone decides; the rules below are not applied to it.
    if (item(id).flags() & Config::Item::kServiceOnly) return serviceMode();
    const int d = _drive;
    switch (id) {
        case setting::brakeDelay:
            return item(setting::brake).getBool(d);
        case setting::turnAngle:
            return item(setting::autoTurns).getBool(d) || item(setting::brake).getBool(d);
        case setting::beltD:
            // Index 1 is fixed here, whichever drive's page is open.
            return item(setting::gearType).getBool(1);
        case setting::waitZK:
        case setting::accStabK:
            return !item(setting::invStabSignal).getBool(d);
        case setting::turningHz:
            return item(setting::autoTurns).getBool(d);
        case setting::nominalSpeed:
            // A calibration speed below 0.01 counts as not set. Drive 2, the milling drive, can be
            // edited either way.
            return item(setting::calibrateSpeed).getFloat(0) < 0.01 || d == 2;
        case setting::thermalPrinter:
            return item(setting::printer).getBool(0);
        default:
            return true;
    }
}

// ---- Draw ---------------------------------------------------------------------

void SettingsListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // The frame spans the whole view, so it is drawn first and the rest goes over it.
    drawFrame(canvas, ui::Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    // With no row selected, or an index past the end of the list, the subtitle falls back to the
    // page's title.
    const TServiceListItem* row =
        _selected >= 0 && selectedRow() < rowCount() ? &_rows[std::size_t(selectedRow())] : nullptr;
    drawSubtitle(canvas, row ? std::wstring_view(row->_title) : std::wstring_view(_pageTitle), L"");
    for (int id : kLabelledIds)
        _view->drawKeyLabels(canvas, id, false);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}
