// The settings editor's rows: value texts, the editor elements of each kind
// of row, and what their buttons store.
#include <cmath>
#include <ctime>
#include <cwchar>

#include "machine/KApi.h"
#include "machine/MachineBase.h"
#include "platform/SystemCommands.h"
#include "service/ServiceFunctions.h"
#include "service/SettingsListController.h"
#include "settings/Schema.h"
#include "settings/SettingRanges.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"

namespace {

using S = SettingsListController;

// The editor band above the rows.
constexpr int kBandY = 200, kBandHeight = 40;
constexpr int kNumberWidth = 90, kSwitchWidth = 70, kWideButton = 200;
constexpr std::size_t kLongestUnit = 6;
constexpr int kTextBuffer = 512;

const wchar_t* const kYes = L"Да";
const wchar_t* const kNo = L"Нет";
// Indexed by the stored boostLev value, so a stored 2 reads as 100. The switch steps the index,
// not the gain.
const wchar_t* const kGains[] = {L"1", L"10", L"100", L"1000"};
// Indexed by the stored drvIntTypes value. itemRow and toggleValue both wrap with the literal 3,
// so a new entry here needs both of them changed.
const wchar_t* const kRampTypes[] = {L"Normal", L"S-type", L"U-type"};
const wchar_t* const kDriveOff = L"Выключен";
const wchar_t* const kDriveExternal = L"Внешний";
// The order fixes the stored numbers: chooseDrive lists the names in this order, and driveName
// maps 0 and 1 back to them.
const wchar_t* const kDrives[] = {L"Привод #1", L"Привод #2"};
const wchar_t* const kSessionLabels[] = {L"Высокая", L"Средняя", L"Низкая"};
const wchar_t* const kDateLabels[] = {L"День", L"Месяц", L"Год"};
const wchar_t* const kTimeLabels[] = {L"Час", L"Минуты"};
const wchar_t* const kChooseDrive = L"Выберите привод";
const wchar_t* const kChooseInverter = L"Выберите тип частотного преобразователя";
// Both places take texts made by real, so the bounds look like the values in the rows.
const wchar_t* const kOutOfRange = L"Значение вне допустимого диапазона: от %ls до %ls";
const wchar_t* const kMinimumAboveMaximum = L"Минимум не может быть больше максимума";
// The settings edited as text, besides errMsg0 to errMsg7, which isTextItem accepts by range.
// numberRow gives a setting that is in neither group a number field, and its entry is then stored
// as a number.
constexpr int kTextItems[] = {setting::orgName, setting::devName,   setting::devSerial,
                              setting::appName, setting::appSerial, setting::serviceContacts};

// Gives a reference into the main configuration, so a value set through it is seen by the next
// read. Writing the file is a separate step, saveMain or saveSetting.
Config::Item& item(int id) {
    return mainConfig().item(id);
}

// The pattern must take exactly one double, and the result has to fit 64 characters including the
// closing zero.
std::wstring format(const wchar_t* pattern, double value) {
    wchar_t text[64];
    std::swprintf(text, std::size(text), pattern, value);
    return text;
}

// Keeps six significant digits and drops trailing zeros: 2.50 becomes 2.5 and 1234567 becomes
// 1.23457e+06. The stored value is not touched by this rounding.
std::wstring real(double value) {
    return format(L"%lg", value);
}

std::wstring textAt(const Config::Item& it, int index) {
    std::wstring out;
    it.toTextAt(index, out, kTextBuffer);
    return out;
}

// The unit of a setting: the part of its description before "|" when that
// has 1 to 6 characters.
std::wstring unitOf(const Config::Item& it) {
    std::wstring unit = it.unit();
    return unit.size() <= kLongestUnit ? unit : std::wstring();
}

bool isTextItem(int id) {
    // Relies on the ids of the eight messages following one another without a gap.
    if (id >= setting::errMsg0 && id <= setting::errMsg7) return true;
    for (int t : kTextItems)
        if (t == id) return true;
    return false;
}

std::wstring driveName(int index) {
    // An index other than 0 and 1 reads as switched off, which also keeps the array access in
    // bounds.
    return index == 0 || index == 1 ? kDrives[index] : kDriveOff;
}

std::wstring inverterName(int index) {
    if (index >= 0 && index < kInverterCount) return kInverterTable[index].name;
    // Only a hand-edited file holds another index: it is shown as it is.
    return std::to_wstring(index);
}

int wrap(int value, int count) {
    // The remainder takes the sign of value, so a plain value % count could be negative and miss
    // an array. For -1 and 4 it is -1, plus 4 is 3, and 3 stays; 4 and 4 give 0. count must be
    // positive.
    return ((value % count) + count) % count;
}

}  // namespace

// ---- Value texts and editors --------------------------------------------------

void SettingsListController::updateRow(TServiceListItem& row, bool edit) {
    // The text is rewritten in either case; edit also adds the editing elements to the view. With
    // edit false the call can therefore refresh a row that is not selected, as toggleValue does. A
    // row that is neither a setting nor the date or time has no value text.
    if (row._isItem)
        itemRow(row._id, row._value, edit);
    else if (row._id == kDateRow || row._id == kTimeRow)
        dateTimeRow(row._id, row._value, edit);
    else
        row._value.clear();
}

// Fills value and, with edit set, puts the editors of the row into the band. Rows with a case of
// their own return from the switch, so the tests on flags and type after it see only the remaining
// settings. The index given to an element comes back through pressedValue and tells enterNumber,
// toggleValue or toggleBool which slot or part is meant.
void SettingsListController::itemRow(int itemId, std::wstring& value, bool edit) {
    Config::Item& it = item(itemId);
    View& v = *_view;
    const int d = _drive;
    // The label may hold a unit after two semicolons. The index goes with kNumber to enterNumber,
    // which keeps it for applyNumber.
    const auto number = [&](int x, int width, const std::wstring& caption, int index,
                            const std::wstring& label) {
        v.addCommandElement(x, kBandY, width, kBandHeight, kNumber, caption, index,
                            ElementFlags::Technic, label.c_str(), true);
    };
    const auto toggle = [&](int x, const std::wstring& caption, int index, const wchar_t* label,
                            std::uint32_t flags = 0) {
        v.addCommandElement(x, kBandY, kSwitchWidth, kBandHeight, kSwitch, caption, index, flags,
                            label, true);
    };
    switch (itemId) {
        case setting::rotationD:
        case setting::defaultDirection: {
            // rotationD has one slot; defaultDirection has one for each drive and is shown
            // inverted, so a stored 0 appears as 1.
            const int index = itemId == setting::rotationD ? 0 : d;
            const int shown = itemId == setting::rotationD ? it.getInt(0) : 1 - it.getInt(index);
            value = shown == 1 ? L"@1" : L"@0";
            if (edit)
                v.addCommandElement(
                    1170, kBandY, kSwitchWidth, kBandHeight, kCheckBox, L"", index,
                    ElementFlags::Rotation | (shown == 1 ? ElementFlags::CounterClockwise : 0u),
                    nullptr, true);
            return;
        }
        case setting::timeStart:
        case setting::minAccTime: {
            // One row edits two settings: minAccTime with minDecTime, or timeStart with timeStop.
            // The first field carries the drive index, the second the fixed index 2, by which
            // applyNumber knows the partner; on the belt page these are 1 and 2. This holds
            // because the milling page, where _drive is 2, lists neither row.
            const bool times = itemId == setting::minAccTime;
            const Config::Item& partner = item(times ? setting::minDecTime : setting::timeStop);
            value =
                real(it.getFloat(d)) + L" - " + real(partner.getFloat(d)) + (times ? L" с" : L"");
            if (edit) {
                number(840, kNumberWidth, real(it.getFloat(d)), d,
                       times ? L"Разгон;;с" : L"Разгон");
                number(1100, kNumberWidth, real(partner.getFloat(d)), 2,
                       times ? L"Торможение;;с" : L"Торможение");
            }
            return;
        }
        case setting::brake:
        case setting::oneDirection:
        case setting::invStabSignal:
            value = it.getBool(d) ? kYes : kNo;
            if (edit) toggle(1170, value, d, nullptr);
            return;
        case setting::planes:
        case setting::sbSensors:
        case setting::frezaDirection: {
            // Both layouts end at the same place: four switches from 810 or two from 1050, set 120
            // apart, put the last one at 1170.
            const int count = itemId == setting::frezaDirection ? 2 : 4;
            const int firstX = count == 2 ? 1050 : 810;
            value.clear();
            // Lists the slots that are on, counted from 1: slots 0 and 2 give "1, 3". With none on
            // the text is empty.
            for (int i = 0; i < count; ++i)
                if (it.getBool(i)) value += (value.empty() ? L"" : L", ") + std::to_wstring(i + 1);
            if (edit)
                for (int i = 0; i < count; ++i) {
                    const bool on = it.getBool(i);
                    const wchar_t* caption =
                        itemId == setting::planes ? (on ? L"On" : L"Off") : (on ? kYes : kNo);
                    const std::wstring label = std::to_wstring(i + 1);
                    toggle(firstX + 120 * i, caption, i, label.c_str());
                }
            return;
        }
        case setting::boostLev: {
            // boostLev holds a gain index for each channel and boostInt whether the channel is
            // automatic, shown by a star. The two switches of a channel share one command, so the
            // index tells them apart: 2 * c for the gain, 2 * c + 1 for the automatic mode. The
            // channel labelled 3 has c = 2 and sends 4 or 5.
            const Config::Item& automatic = item(setting::boostInt);
            value.clear();
            for (int c = 0; c < 4; ++c) {
                // wrap keeps a stored value outside 0 to 3 from reading past the end of kGains.
                std::wstring gain = kGains[wrap(it.getInt(c), 4)];
                if (automatic.getBool(c)) gain += L"*";
                value += (c ? L", " : L"") + gain;
                if (!edit) continue;
                const std::wstring label = std::to_wstring(c + 1);
                toggle(420 + 220 * c, kGains[wrap(it.getInt(c), 4)], 2 * c, label.c_str(),
                       ElementFlags::Technic);
                toggle(500 + 220 * c, automatic.getBool(c) ? L"auto*" : L"-", 2 * c + 1, nullptr);
            }
            return;
        }
        case setting::drvIntTypes:
            value = kRampTypes[wrap(it.getInt(d), 3)];
            // The switch carries 0 for either drive, because toggleValue ignores the index for
            // this setting and uses _drive.
            if (edit)
                v.addCommandElement(1040, kBandY, kWideButton, kBandHeight, kSwitch, value, 0, 0,
                                    nullptr, true);
            return;
        case setting::driveSourceRow:
        case setting::autoTurnSourceRow: {
            // This row stands for three settings. gearType is tested first, so a drive that is off
            // reads as off whatever the others hold. extControl comes before gearTypeIdx, so an
            // external drive hides the drive number that is still stored.
            if (itemId == setting::driveSourceRow) {
                if (!item(setting::gearType).getBool(d))
                    value = kDriveOff;
                else if (item(setting::extControl).getBool(d))
                    value = kDriveExternal;
                else
                    value = driveName(item(setting::gearTypeIdx).getInt(d));
            } else {
                // The turning drive has two settings, a switch and a number, and no external
                // choice. The number is looked at only while the switch is on.
                value = item(setting::autoTurns).getBool(d)
                            ? driveName(item(setting::autoTurnerIdx).getInt(d))
                            : std::wstring(kDriveOff);
            }
            if (edit)
                v.addCommandElement(
                    1040, kBandY, kWideButton, kBandHeight,
                    itemId == setting::driveSourceRow ? kDriveChoice : kTurnDriveChoice, value, 0,
                    0, nullptr, true);
            return;
        }
        case setting::invTypes: {
            value = L"#1: " + inverterName(it.getInt(0)) + L", #2: " + inverterName(it.getInt(1));
            // These buttons call chooseInverterType directly instead of sending a command. n is
            // captured by value, since the action runs after the loop has ended.
            if (edit)
                for (int n = 0; n < 2; ++n)
                    v.addActionElement(740 + 300 * n, kBandY, kWideButton, kBandHeight,
                                       inverterName(it.getInt(n)), 0, 0, n ? L"#2" : L"#1", true,
                                       [this, n] { chooseInverterType(n); });
            return;
        }
        default:
            break;
    }
    // The order decides. A setting with the per-drive flag takes the first path even if it is an
    // ItemBool and would get a number field, so a switch with a slot for each drive needs a case
    // of its own above, as brake has.
    if (it.flags() & Config::Item::kPerDrive)
        perDriveRow(itemId, value, edit);
    else if (it.flags() & Config::Item::kPerChannel)
        perPlaneRow(itemId, value, edit);
    else if (dynamic_cast<const ItemBool*>(&it)) {
        value = it.getBool(0) ? kYes : kNo;
        if (edit) toggle(1170, value, 0, nullptr);
    } else {
        defaultRow(itemId, value, edit);
    }
}

void SettingsListController::defaultRow(int itemId, std::wstring& value, bool edit) {
    const Config::Item& it = item(itemId);
    const auto* values = dynamic_cast<const ItemNSize*>(&it);
    std::wstring text;
    // Several values whose separator contains a hyphen are joined again with a spaced dash, so 1
    // and 5 read "1 — 5". A single value or another separator is left to toText.
    if (values && values->count() > 1 && values->separator().find(L'-') != std::wstring::npos) {
        for (int i = 0; i < values->count(); ++i)
            text += (i ? L" — " : L"") + textAt(it, i);
    } else {
        it.toText(text, kTextBuffer);
    }
    const std::wstring unit = unitOf(it);
    value = text;
    // A degree sign follows the number directly, other units follow a blank. text stays without
    // the unit, because numberRow uses it as a caption and passes the unit in the label.
    if (!unit.empty()) value += (unit[0] == L'°' ? L"" : L" ") + unit;
    numberRow(itemId, text, edit);
}

void SettingsListController::numberRow(int itemId, const std::wstring& text, bool edit) {
    // defaultRow calls this whether or not the row is being edited, so the test is made here.
    if (!edit) return;
    const Config::Item& it = item(itemId);
    const std::wstring unit = unitOf(it);
    View& v = *_view;
    const auto number = [&](int x, int width, const std::wstring& caption, int index,
                            const std::wstring& label) {
        v.addCommandElement(x, kBandY, width, kBandHeight, kNumber, caption, index,
                            ElementFlags::Technic, label.c_str(), true);
    };
    // For a text setting the button names the act and the current text goes into the label; for a
    // number the value itself is the caption.
    if (isTextItem(itemId)) {
        v.addCommandElement(1100, kBandY, 140, kBandHeight, kText, L"Изменить", 0, 0, text.c_str(),
                            true);
    } else if (itemId == setting::weight || itemId == setting::revolution) {
        // applyNumber relies on these indexes: it compares an entry in field 0 with the stored
        // maximum in slot 1, and an entry in field 1 with the minimum in slot 0.
        number(880, kNumberWidth, textAt(it, 0), 0, L"min;;" + unit);
        number(1100, kNumberWidth, textAt(it, 1), 1, L"max;;" + unit);
    } else if (itemId == setting::sessions) {
        for (int i = 0; i < 3; ++i)
            number(730 + 210 * i, kNumberWidth, textAt(it, i), i, kSessionLabels[i]);
    } else {
        number(1080, itemId == setting::serviceInterval ? 130 : kNumberWidth, text, 0,
               L";;" + unit);
    }
}

void SettingsListController::perDriveRow(int itemId, std::wstring& value, bool edit) {
    const Config::Item& it = item(itemId);
    // With the external marker on, encoderAccs uses slot 1 on the axial page too, so both drive
    // pages show and edit the same number. The index is passed on with the field, so that the
    // entry is stored in the slot that was shown.
    const int index =
        itemId == setting::encoderAccs && item(setting::useExternalMarker).getBool(0) ? 1 : _drive;
    const std::wstring part = textAt(it, index);
    const std::wstring unit = unitOf(it);
    value = unit.empty() ? part : part + L" " + unit;
    if (edit)
        _view->addCommandElement(1100, kBandY, kNumberWidth, kBandHeight, kNumber, part, index,
                                 ElementFlags::Technic, (L";;" + unit).c_str(), true);
}

// The fields are labelled from 1 but carry the slots from 0, which applyNumber writes to directly.
void SettingsListController::perPlaneRow(int itemId, std::wstring& value, bool edit) {
    const Config::Item& it = item(itemId);
    value.clear();
    for (int c = 0; c < 4; ++c) {
        value += (c ? L", " : L"") + real(it.getFloat(c));
        if (!edit) continue;
        const std::wstring label = std::to_wstring(c + 1) + L";;";
        _view->addCommandElement(560 + 180 * c, kBandY, 140, kBandHeight, kNumber,
                                 real(it.getFloat(c)), c, ElementFlags::Technic, label.c_str(),
                                 true);
    }
}

// Reads the system clock at each call, so the text and the fields show the moment of the last
// update and do not run on by themselves.
void SettingsListController::dateTimeRow(int id, std::wstring& value, bool edit) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    wchar_t text[32];
    // tm counts months from 0 and years from 1900, so both are shifted for display; applyNumber
    // takes the same amounts off again.
    if (id == kDateRow)
        std::swprintf(text, std::size(text), L"%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900);
    else
        std::swprintf(text, std::size(text), L"%02d:%02d", local.tm_hour, local.tm_min);
    value = text;
    if (!edit) return;
    // The place of a part in these arrays becomes the index of its field and must match the fields
    // arrays in applyNumber: day 0, month 1, year 2, and hour 0, minutes 1.
    const int parts[] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
    const int times[] = {local.tm_hour, local.tm_min};
    if (id == kDateRow) {
        for (int i = 0; i < 3; ++i)
            _view->addCommandElement(790 + 180 * i, kBandY, kNumberWidth, kBandHeight, kNumber,
                                     std::to_wstring(parts[i]), i, ElementFlags::Technic,
                                     kDateLabels[i], true);
    } else {
        for (int i = 0; i < 2; ++i)
            _view->addCommandElement(950 + 200 * i, kBandY, kNumberWidth, kBandHeight, kNumber,
                                     std::to_wstring(times[i]), i, ElementFlags::Technic,
                                     kTimeLabels[i], true);
    }
}

// ---- Number entry -------------------------------------------------------------

void SettingsListController::enterNumber() {
    // Kept in the object because the index is used when the popup is confirmed, after this call
    // has returned.
    _editIndex = pressedValue(kNumber);
    PopupInputController::createWithOk(this, L"", kComeBack, true, false, nullptr, [this] {
        onNumberEntered();
    })->open();
}

void SettingsListController::onNumberEntered() {
    // The popup is found as the view's current controller, so its text has to be taken before
    // comeBack is called. If another controller is there, or no row is selected, the entry is
    // dropped.
    auto* popup = dynamic_cast<PopupInputController*>(_view->controller());
    TServiceListItem* row = selectedItemRow();
    if (!popup || !row) {
        comeBack();
        return;
    }
    const std::wstring text = popup->_text;
    // Copied here so that the save after refreshSelected does not depend on the row.
    const bool isItem = row->_isItem;
    const int id = row->_id;
    comeBack();
    // False means that nothing was stored, so neither a redraw nor a save follows, and a message
    // shown by applyNumber is not drawn over.
    if (!applyNumber(*row, text, _editIndex)) return;
    // The screen is rebuilt first, so that a message about the file lies
    // over it.
    refreshSelected();
    if (isItem) saveSetting(id);
}

// Checks and stores one entered number; index names the field it was typed in. True asks the
// caller to redraw, and to save if the row is a setting; false leaves the setting or the clock as
// it was. For the date and time the number replaces one part of the current local time. For a
// setting it must pass the range and, for weight and revolution, the comparison with the other
// bound before anything is written.
bool SettingsListController::applyNumber(TServiceListItem& row, const std::wstring& text,
                                         int index) {
    // The same reading as every real setting: no number gives 0.
    ItemFloat parsed(0, "", 0, 1, nullptr);
    parsed.fromText(text);
    const double number = parsed.getFloat(0);

    if (!row._isItem) {
        if (row._id != kDateRow && row._id != kTimeRow) return false;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // The clamp comes before the cast, since casting a double that does not fit an int is
        // undefined. It also leaves room for taking off 1900. Fractions are cut: 12.9 becomes 12.
        const int whole = std::isfinite(number) ? int(std::clamp(number, -1e6, 1e6)) : 0;
        if (row._id == kDateRow) {
            int* fields[] = {&local.tm_mday, &local.tm_mon, &local.tm_year};
            // Takes back the shifts made for display: month 3 is stored as tm_mon 2, year 2024 as
            // tm_year 124.
            const int offsets[] = {0, -1, -1900};
            if (index < 0 || index > 2) return false;
            *fields[index] = whole + offsets[index];
        } else {
            int* fields[] = {&local.tm_hour, &local.tm_min};
            if (index < 0 || index > 1) return false;
            *fields[index] = whole;
        }
        // A day, month, hour or minute that does not exist is refused as the
        // system would: the clock stays as it was.
        std::tm wanted = local;
        // Lets mktime find out whether summer time holds at the wanted moment; the flag read for
        // now may be wrong for a date in another season.
        wanted.tm_isdst = -1;
        // mktime rewrites its argument into a date that exists, so it gets a copy and any
        // difference shows a wrong entry: 31 April turns into 1 May, and day 1 is not 31. The
        // return value is then true, so that the caller redraws the row from the unchanged clock.
        std::tm check = wanted;
        if (std::mktime(&check) == -1 || check.tm_mday != wanted.tm_mday ||
            check.tm_mon != wanted.tm_mon || check.tm_year != wanted.tm_year ||
            check.tm_hour != wanted.tm_hour || check.tm_min != wanted.tm_min)
            return true;
        // wanted still holds the seconds and the parts that were not edited from the time read
        // above, so a new date keeps the current hour.
        if (!platform::systemCommands().setLocalTime(wanted)) {
            showMessage(service::text::kClockNotSet);
            return false;
        }
        return true;
    }

    const int id = row._id;
    // Tested before the range, because NaN would pass there: both comparisons with it are false.
    if (!std::isfinite(number)) return false;
    // Both bounds are themselves allowed. A setting without a range goes straight on.
    if (const auto range = settingRange(id)) {
        if (number < range->minimum || number > range->maximum) {
            wchar_t message[160];
            std::swprintf(message, std::size(message), kOutOfRange, real(range->minimum).c_str(),
                          real(range->maximum).c_str());
            showMessage(message);
            return false;
        }
    }
    Config::Item& it = item(id);
    if (id == setting::weight || id == setting::revolution) {
        // The new bound is compared with the other one as stored, and equal values are accepted.
        // With 10 to 50 stored, a minimum of 60 is refused, so moving both bounds up means
        // entering the maximum first.
        const bool refused =
            (index == 0 && number > it.getFloat(1)) || (index == 1 && number < it.getFloat(0));
        if (refused) {
            showMessage(kMinimumAboveMaximum);
            return false;
        }
    }
    // Index 2 names the second field of the pair, not a drive, so the value goes to slot _drive of
    // the partner setting. An index of 0 or 1 reaches the last branch, where it is the slot
    // itself.
    if (id == setting::timeStart && index > 1)
        item(setting::timeStop).setFloat(number, _drive);
    else if (id == setting::minAccTime && index >= 2)
        item(setting::minDecTime).setFloat(number, _drive);
    else
        it.setFloat(number, index);

    // The counter lives in the volatile file, which is rewritten often; the
    // main file is left alone.
    if (id == setting::itemsCount)
        volatileConfig().item(setting::itemsCount).setFloat(number, index);
    return true;
}

// ---- Switches and check boxes -------------------------------------------------

void SettingsListController::toggleValue() {
    TServiceListItem* row = selectedItemRow();
    if (!row || !row->_isItem) return;
    const int i = pressedValue(kSwitch);
    Config::Item& it = item(row->_id);
    MachineBase* machine = _view->machine();
    switch (row->_id) {
        case setting::boostLev: {
            // Splits the index built in itemRow: 5 gives channel 2 with remainder 1, the automatic
            // switch, and 4 gives the gain of the same channel. The gain index steps from 3 back
            // to 0.
            const int c = i / 2;
            if (i % 2)
                item(setting::boostInt).setBool(!item(setting::boostInt).getBool(c), c);
            else
                it.setInt(wrap(it.getInt(c) + 1, 4), c);
            // Called after the new value is stored. Without a machine the setting is changed and
            // saved all the same.
            if (machine) machine->updateBooster();
            break;
        }
        case setting::drvIntTypes:
            it.setInt(wrap(it.getInt(_drive) + 1, 3), _drive);
            break;
        default:
            // An ItemBool slot is negated. A number used as a switch goes from any nonzero value
            // to 0, and from 0 to 1.
            if (dynamic_cast<const ItemBool*>(&it))
                it.setBool(!it.getBool(i), i);
            else
                it.setInt(it.getInt(i) ? 0 : 1, i);
            if (row->_id == setting::useExternalMarker) {
                // perDriveRow picks the slot of encoderAccs by this marker, so the text of that
                // row is now out of date. It is updated without editors, since the band belongs to
                // the selected row.
                for (TServiceListItem& other : _rows)
                    if (other._isItem && other._id == setting::encoderAccs) updateRow(other, false);
            } else if (row->_id == setting::reverseAngle && machine) {
                machine->applySettings();
            }
            break;
    }
    // The redraw reads the value from the configuration, so the change has to be made by now.
    // Saving comes last, in the same order as in onNumberEntered.
    refreshSelected();
    saveMain();
}

void SettingsListController::toggleBool() {
    TServiceListItem* row = selectedItemRow();
    if (!row || !row->_isItem) return;
    const int i = pressedValue(kCheckBox);
    Config::Item& it = item(row->_id);
    // Swaps 0 and 1. This serves defaultDirection as well: flipping the stored value also flips
    // its inverted display.
    it.setInt(1 - it.getInt(i), i);
    refreshSelected();
    saveMain();
}

// ---- Text entry ---------------------------------------------------------------

void SettingsListController::enterText() {
    // No index is kept as in enterNumber, because a text setting is stored as one whole.
    PopupInputController::createWithOk(this, L"", kComeBack, false, false, nullptr, [this] {
        applyText();
    })->open();
}

void SettingsListController::applyText() {
    auto* popup = dynamic_cast<PopupInputController*>(_view->controller());
    TServiceListItem* row = selectedItemRow();
    // The text is copied while the popup is still at hand. comeBack then runs even if the entry
    // cannot be used, so the editor is left in the same state either way.
    const std::wstring text = popup ? popup->_text : std::wstring();
    comeBack();
    if (!popup || !row || !row->_isItem) return;
    item(row->_id).setStr(text);
    refreshSelected();
    saveMain();
}

// ---- Drive and inverter choices -----------------------------------------------

void SettingsListController::chooseDrive(int id) {
    // kDriveChoice edits the drive source; any other id edits the turning drive. The chosen row is
    // read before comeBack, and a negative one, meaning no choice, changes nothing.
    auto* popup = new PopupListController;
    const bool source = id == kDriveChoice;
    popup->setupWithOk(this, kChooseDrive, kComeBack, [this, popup, source] {
        const int choice = popup->selectedRow();
        comeBack();
        if (choice < 0) return;
        if (source)
            applyDriveChoice(choice);
        else
            applyTurnDriveChoice(choice);
    });
    // The position in this list is the number the apply functions receive. For an axial or belt
    // source, off is 0, external 1 and the two drives 2 and 3. The milling source and the turning
    // drive have no external entry, so their drives are 1 and 2. A new entry shifts these numbers
    // and needs the offsets changed there.
    popup->addItem(kDriveOff);
    if (source && _drive != 2) popup->addItem(kDriveExternal);
    for (const wchar_t* name : kDrives)
        popup->addItem(name);
    popup->open();
}

// Turns the list position into up to three settings of the current drive. On the axial page choice
// 3 is the second drive: gearType on, extControl off, gearTypeIdx 3 - 2 = 1. On the milling page
// the same drive is choice 2, and 2 - 1 gives 1 again.
void SettingsListController::applyDriveChoice(int c) {
    const int d = _drive;
    Config::Item& gearType = item(setting::gearType);
    if (c == 0) {
        // The external flag and the drive number keep their values; itemRow does not look at them
        // while gearType is off.
        gearType.setBool(false, d);
    } else if (d == 2) {
        // The milling drive's list has no external drive.
        gearType.setBool(true, d);
        item(setting::gearTypeIdx).setInt(c - 1, d);
    } else if (c == 1) {
        gearType.setBool(true, d);
        item(setting::extControl).setBool(true, d);
    } else {
        gearType.setBool(true, d);
        // Has to be cleared, or itemRow would go on showing the external drive in place of the
        // chosen one.
        item(setting::extControl).setBool(false, d);
        item(setting::gearTypeIdx).setInt(c - 2, d);
    }
    refreshSelected();
    saveMain();
}

void SettingsListController::applyTurnDriveChoice(int c) {
    // Position 0 is off, so the first drive, at position 1, is stored as 0. Switching off leaves
    // the stored number as it was.
    if (c == 0) {
        item(setting::autoTurns).setBool(false, _drive);
    } else {
        item(setting::autoTurns).setBool(true, _drive);
        item(setting::autoTurnerIdx).setInt(c - 1, _drive);
    }
    refreshSelected();
    saveMain();
}

// inverter is the slot in invTypes: 0 for the button labelled #1, 1 for #2.
void SettingsListController::chooseInverterType(int inverter) {
    auto* popup = new PopupListController;
    popup->setupWithOk(this, kChooseInverter, kComeBack, [this, popup, inverter] {
        const int choice = popup->selectedRow();
        comeBack();
        if (choice >= 0) applyInverterType(inverter, choice);
    });
    // The names are added in table order with nothing before them, so the chosen row is itself the
    // table index and is stored without an offset, ready for inverterName.
    for (int i = 0; i < kInverterCount; ++i)
        popup->addItem(kInverterTable[i].name);
    popup->open();
}

void SettingsListController::applyInverterType(int inverter, int choice) {
    item(setting::invTypes).setInt(choice, inverter);
    refreshSelected();
    saveMain();
}
