// The pages of the settings editor: one table per page and the builders that
// read them.
#include <algorithm>
#include <vector>

#include "machine/MachineBase.h"
#include "service/ServiceListController.h"
#include "service/SettingsListController.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/View.h"

namespace {

// How a row is marked in a page table.
enum Mark : unsigned {
    // The marks are bits that addTableRows tests one after the other. kAlways sets no bit, so
    // neither test can drop such a row; a row given both other bits would need an unrestricted
    // editor and the service mode at once.
    kAlways = 0,
    kNotRestricted = 1,  // left out of a restricted editor
    kServiceOnly = 2,    // added only while the service mode is on
};

// What a row that is not a setting does.
enum class Opens { nothing, page, recordList, serviceMenu };

// One row of a page table, read by addTableRows. isItem decides which fields count: a setting row
// is added by its id alone, and its caption, opens and target are not used. Any other row passes
// on its caption and id and gets an action built from opens and target. In these tables the rows
// that open something have id 0, while those with opens left at nothing carry a command id.
struct PageRow {
    const wchar_t* caption;  // null: the setting's own caption
    int id;                  // the setting, or the row's command id
    bool isItem;
    unsigned mark;
    Opens opens = Opens::nothing;
    int target = 0;  // the page or the record list it opens
};

struct PageTitle {
    int page;
    const wchar_t* title;
};

// Titles are looked up by page id, so the order here is free. kPageErrors has no entry.
constexpr PageTitle kTitles[] = {
    {kPageHome, L"Основные настройки"},
    {kPageSystem, L"Системные параметры станка"},
    {kPageDrives, L"Настройки привода, разгон и торможение"},
    {kPageAxial, L"Настройки осевого привода"},
    {kPageBelt, L"Настройки ременного привода"},
    {kPageMilling, L"Настройки фрезерного привода"},
    {kPageMachine, L"Параметры станка, опор и датчиков вибрации"},
    {kPageMeasuring, L"Точность и параметры измерений"},
    {kPageDisplay, L"Параметры отображения и корректировки дисбалансов"},
    {kPageShort, L"Системные настройки"},
    // With a trailing blank: not the text of the home page's row.
    {kPageAccess, L"Настройки доступа "},
};

// The home page and the short page share these three captions, so an edit here changes both. The
// titles in kTitles are separate literals and have to be edited on their own.
const wchar_t* const kDrivesRow = L"Настройки привода, разгон и торможение";
const wchar_t* const kMeasuringRow = L"Точность и параметры измерений";
const wchar_t* const kDisplayRow = L"Параметры отображения и корректировки дисбалансов";

// In a restricted editor two of these eight rows remain: the drive row and the last one, which has
// a command id in place of a page to open.
const PageRow kHomeRows[] = {
    {kDrivesRow, 0, false, kAlways, Opens::page, kPageDrives},
    {L"Параметры станка, опор и датчиков вибрации", 0, false, kNotRestricted, Opens::page,
     kPageMachine},
    {kMeasuringRow, 0, false, kNotRestricted, Opens::page, kPageMeasuring},
    {kDisplayRow, 0, false, kNotRestricted, Opens::page, kPageDisplay},
    {L"Системные параметры станка", 0, false, kNotRestricted, Opens::page, kPageSystem},
    {L"Настройки доступа", 0, false, kNotRestricted, Opens::page, kPageAccess},
    {L"Обновление и отладка", 0, false, kNotRestricted, Opens::serviceMenu},
    {L"Вызов авторизованного сервисного инженера", SettingsListController::kServiceContacts, false,
     kAlways},
};

// The date and the time are not settings: dateTimeRow takes their texts from the system clock.
// While the service mode is off the three kServiceOnly rows are left out, so twelve of the fifteen
// rows appear.
const PageRow kSystemRows[] = {
    {L"Дата", SettingsListController::kDateRow, false, kAlways},
    {L"Время", SettingsListController::kTimeRow, false, kAlways},
    {nullptr, setting::orgName, true, kAlways},
    {nullptr, setting::devName, true, kAlways},
    {nullptr, setting::devSerial, true, kAlways},
    {nullptr, setting::appName, true, kAlways},
    {nullptr, setting::appSerial, true, kAlways},
    {nullptr, setting::invTypes, true, kServiceOnly},
    {nullptr, setting::balanceEmar, true, kServiceOnly},
    {nullptr, setting::balanceURR, true, kServiceOnly},
    {nullptr, setting::serviceInterval, true, kAlways},
    {nullptr, setting::itemsCount, true, kAlways},
    {nullptr, setting::printer, true, kAlways},
    {nullptr, setting::thermalPrinter, true, kAlways},
    {nullptr, setting::serviceContacts, true, kAlways},
};

// The drive row has to stay first and marked kAlways, because addSystemRows changes the id of the
// front row without checking which row it is. The measuring row is open to a restricted editor
// here, although the home page withholds it.
const PageRow kShortRows[] = {
    // The drive row's id follows the machine's drive type (see addSystemRows).
    {kDrivesRow, SettingsListController::kAxialDrive, false, kAlways},
    {kMeasuringRow, 0, false, kAlways, Opens::page, kPageMeasuring},
    {kDisplayRow, 0, false, kNotRestricted, Opens::page, kPageDisplay},
};

const PageRow kAccessRows[] = {
    {L"Операторы станка", 0, false, kAlways, Opens::recordList, setting::o},
};

const PageRow kErrorRows[] = {
    {nullptr, setting::errMsg0, true, kAlways}, {nullptr, setting::errMsg1, true, kAlways},
    {nullptr, setting::errMsg2, true, kAlways}, {nullptr, setting::errMsg3, true, kAlways},
    {nullptr, setting::errMsg4, true, kAlways}, {nullptr, setting::errMsg5, true, kAlways},
    {nullptr, setting::errMsg6, true, kAlways}, {nullptr, setting::errMsg7, true, kAlways},
};

// The ids are commands, not pages. With opens left at nothing, addTableRows gives these rows an
// empty action.
const PageRow kDriveChoiceRows[] = {
    {L"Настройки осевого привода", SettingsListController::kAxialDrive, false, kAlways},
    {L"Настройки ременного привода", SettingsListController::kBeltDrive, false, kAlways},
    {L"Настройки фрезерного привода", SettingsListController::kMillingDrive, false, kAlways},
};

// The axial and the belt drive page: the row's position on each (0: not on
// that page) and whether a restricted editor leaves it out there.
struct DriveRow {
    int id;
    // Only the relative order counts, so gaps do no harm. Two rows with the same position on one
    // page would come out in an unspecified order, as std::sort is not stable.
    int axial, belt;
    bool restrictedAxial, restrictedBelt;
};

// The order of this table is not the order on the page. calibrateSpeed stands sixteenth here, yet
// its belt position 3 puts it right after maxRpm on the belt page, while the axial page has it at
// 15. A restricted editor misses it on the axial page but gets it on the belt page.
constexpr DriveRow kDriveRows[] = {
    {setting::driveSourceRow, 1, 1, true, true},
    {setting::maxRpm, 2, 2, true, true},
    {setting::drvPowers, 3, 5, true, true},
    {setting::drvIntTypes, 4, 6, false, false},
    {setting::minAccTime, 5, 7, false, false},
    {setting::timeStart, 6, 8, true, true},
    {setting::waitZK, 7, 9, false, false},
    {setting::accStabK, 8, 10, false, false},
    {setting::invStabSignal, 9, 11, false, false},
    {setting::encoderAccs, 10, 12, false, false},
    {setting::maxAdjusts, 11, 13, true, true},
    {setting::useExternalMarker, 12, 0, true, true},
    {setting::beltD, 0, 14, true, true},
    {setting::zTimeout, 13, 16, true, true},
    {setting::angleSpeedRpm, 14, 15, true, true},
    {setting::calibrateSpeed, 15, 3, true, false},
    {setting::nominalSpeed, 16, 4, true, false},
    {setting::autoTurnSourceRow, 17, 17, true, true},
    {setting::turningHz, 18, 18, true, true},
    {setting::turnAngle, 19, 19, true, true},
    {setting::brake, 20, 20, true, true},
    {setting::brakeDelay, 21, 21, true, true},
    {setting::defaultDirection, 22, 22, true, true},
    {setting::oneDirection, 23, 0, true, true},
    {setting::gearRatio, 24, 0, true, true},
};

// The milling page, shown only in an editor that is not restricted.
constexpr int kMillingRows[] = {setting::driveSourceRow, setting::maxRpm, setting::nominalSpeed,
                                setting::frezaDirection};

// No row here is marked kNotRestricted: the home page withholds the row that leads to this page,
// so the whole page is kept from a restricted editor there.
const PageRow kMachineRows[] = {
    {nullptr, setting::revolution, true, kAlways},
    {nullptr, setting::weight, true, kAlways},
    {nullptr, setting::planes, true, kAlways},
    {nullptr, setting::sbSensors, true, kAlways},
    {nullptr, setting::vertPlanes, true, kAlways},
    {nullptr, setting::boostLev, true, kAlways},
    {nullptr, setting::sensorsMkm, true, kAlways},
    {nullptr, setting::sensorsK, true, kAlways},
    {nullptr, setting::boardConvertK, true, kAlways},
    {nullptr, setting::phaseShift, true, kAlways},
    {nullptr, setting::boostThreshold, true, kAlways},
    {nullptr, setting::boostMinThreshold, true, kAlways},
    {nullptr, setting::stopOnBoostHit, true, kAlways},
    {nullptr, setting::errMsgS, true, kAlways},
    {nullptr, setting::errMsgN, true, kAlways},
    {L"Дополнительные сообщения об ошибках", 0, false, kAlways, Opens::page, kPageErrors},
};

const PageRow kMeasuringRows[] = {
    {nullptr, setting::sessions, true, kAlways},
    {nullptr, setting::measurePreRevs, true, kAlways},
    {nullptr, setting::measureDelta, true, kAlways},
    {nullptr, setting::measureNewSumAlg, true, kAlways},
    {nullptr, setting::resonantFilter, true, kAlways},
    {nullptr, setting::measureGraph, true, kAlways},
    {nullptr, setting::speedBuffer, true, kAlways},
    {nullptr, setting::dftFreqDelta, true, kAlways},
    {nullptr, setting::dftThreshold, true, kAlways},
    {nullptr, setting::dftThresholdD, true, kAlways},
    {L"Тарировка", SettingsListController::kTare, false, kAlways},
};

const PageRow kDisplayRows[] = {
    {L"Материалы, использованные в изделиях", 0, false, kAlways, Opens::recordList, setting::m},
    {nullptr, setting::rotationD, true, kAlways},
    {nullptr, setting::reverseAngle, true, kAlways},
    {nullptr, setting::delta, true, kAlways},
    {nullptr, setting::weightHint, true, kAlways},
    {nullptr, setting::testPoints, true, kAlways},
    {nullptr, setting::certShowMkm, true, kAlways},
    {nullptr, setting::certSpeedPeriod, true, kAlways},
    {nullptr, setting::startAngle, true, kAlways},
};

// The result is null for a page that has no entry, so a caller must either know that its page has
// one or test the result, as addSystemRows does.
const wchar_t* titleOf(int page) {
    for (const PageTitle& t : kTitles)
        if (t.page == page) return t.title;
    return nullptr;
}

}  // namespace

// Adds the rows of a page table that this editor shows.
template <std::size_t N>
static void addTableRows(SettingsListController& editor, const PageRow (&rows)[N]) {
    // Read once for the whole table, so a change of the service mode affects a page when its rows
    // are next added.
    const bool service = mainConfig().item(setting::serviceMode).getBool();
    for (const PageRow& row : rows) {
        if ((row.mark & kNotRestricted) && editor._restricted) continue;
        if ((row.mark & kServiceOnly) && !service) continue;
        if (row.isItem) {
            editor.addItemRow(row.id);
            continue;
        }
        // Stays empty for Opens::nothing; such a row is told apart by its id.
        std::function<void()> action;
        SettingsListController* self = &editor;
        // The actions run after this loop and its locals are gone, so they hold copies. The editor
        // itself is held by plain pointer and has to outlive the rows that carry these actions.
        const int target = row.target;
        switch (row.opens) {
            case Opens::page:
                action = [self, target] { self->openPage(target, true); };
                break;
            case Opens::recordList:
                action = [self, target] { self->openConfigList(target); };
                break;
            case Opens::serviceMenu:
                action = [self] {
                    ServiceListController* menu = ServiceListController::create(self);
                    // The menu is made the view's controller before show, so that show already
                    // runs with the menu in charge of the view.
                    self->_view->setController(menu);
                    menu->show();
                };
                break;
            case Opens::nothing:
                break;
        }
        editor.addRow(row.caption, row.id, false, std::move(action));
    }
}

void SettingsListController::addHomeRows() {
    _pageTitle = titleOf(kPageHome);
    addTableRows(*this, kHomeRows);
}

void SettingsListController::addSystemRows(int page) {
    // The error page has no title of its own and keeps the one already set; assigning the null
    // result would not do.
    if (const wchar_t* title = titleOf(page)) _pageTitle = title;
    switch (page) {
        case kPageSystem:
            addTableRows(*this, kSystemRows);
            break;
        case kPageShort: {
            addTableRows(*this, kShortRows);
            MachineBase* machine = _view ? _view->machine() : nullptr;
            // The table names the axial drive, which is right for drive type 0; any other type
            // turns the row into the belt drive command. front() is the drive row only if _rows
            // was empty when this page was begun. Without a view or a machine the row stays axial.
            if (machine && machine->getDriveType() != 0) _rows.front()._id = kBeltDrive;
            break;
        }
        case kPageAccess:
            addTableRows(*this, kAccessRows);
            break;
        case kPageErrors:
            addTableRows(*this, kErrorRows);
            break;
        default:
            break;
    }
}

void SettingsListController::addDriveChoiceRows() {
    _pageTitle = titleOf(kPageDrives);
    addTableRows(*this, kDriveChoiceRows);
}

// Builds the page of the drive in _drive: 0 axial, 1 belt, 2 milling. Milling has its own short
// list, already in page order. The other two share kDriveRows: the rows that belong to the page
// and may be shown are gathered, sorted by position and then added.
void SettingsListController::addDriveRows() {
    // The sum relies on the axial, belt and milling page ids following one another in this order:
    // _drive 2 must give kPageMilling.
    _pageTitle = titleOf(kPageAxial + _drive);
    if (_drive == 2) {
        // The title is set by now, so a restricted editor gets a milling page with a heading and
        // no rows.
        if (_restricted) return;
        for (int id : kMillingRows)
            addItemRow(id);
        return;
    }
    // These point into the static table, so sorting moves pointers and leaves the table as it is.
    std::vector<const DriveRow*> rows;
    for (const DriveRow& row : kDriveRows) {
        const int position = _drive == 0 ? row.axial : row.belt;
        const bool hidden = _drive == 0 ? row.restrictedAxial : row.restrictedBelt;
        // Position 0 means that the row is not on this page: beltD, with axial 0 and belt 14, is
        // dropped for the axial drive in any editor. maxRpm, at 2 on both pages, is dropped only
        // when the editor is restricted.
        if (position > 0 && !(hidden && _restricted)) rows.push_back(&row);
    }
    // The comparison must use the same column as the selection above; the other column may hold 0
    // for a row gathered here.
    std::sort(rows.begin(), rows.end(), [this](const DriveRow* a, const DriveRow* b) {
        return _drive == 0 ? a->axial < b->axial : a->belt < b->belt;
    });
    for (const DriveRow* row : rows)
        addItemRow(row->id);
}

void SettingsListController::addMachineRows() {
    _pageTitle = titleOf(kPageMachine);
    addTableRows(*this, kMachineRows);
}

void SettingsListController::addMeasuringRows() {
    _pageTitle = titleOf(kPageMeasuring);
    addTableRows(*this, kMeasuringRows);
}

void SettingsListController::addDisplayRows() {
    _pageTitle = titleOf(kPageDisplay);
    addTableRows(*this, kDisplayRows);
}
