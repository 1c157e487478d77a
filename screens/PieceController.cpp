// The parameter editor. Sections: layout and texts; creation and ownership;
// building the screen; the field layout (general row, crankshaft values,
// plane fields, value texts, labels, positions); buttons; commands and
// editing; saving; continuing and leaving; painting.
#include "screens/PieceController.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "machine/MachineBase.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "screens/ScreenOpeners.h"
#include "screens/WorkpieceScheme.h"
#include "service/ServiceFunctions.h"
#include "settings/Settings.h"
#include "ui/Element.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/Storage.h"
#include "workpiece/WorkpieceBase.h"

namespace {

using EF = std::uint32_t;
// The read-only state is the element's Label flag. It is only ever added with "or", so several
// independent reasons may close the same field.
constexpr EF kReadOnly = ElementFlags::Label;
constexpr EF kTechnic = ElementFlags::Technic;
constexpr EF kRotation = ElementFlags::Rotation;
constexpr EF kCounterClockwise = ElementFlags::CounterClockwise;

// ---------------------------------------------------------------------------
// Layout

// The general row.
constexpr int kGeneralY = 71;
constexpr int kFieldHeight = 40;
// `value` becomes the element's value, which is the parameter index that editField reads back
// through latchedValue; `id` decides which command a press sends.
struct GeneralField {
    int id, x, width, value;
};
constexpr GeneralField kSpeedField{8, 42, 89, 0};
constexpr GeneralField kDirectionBox{9, 202, 89, 1};
constexpr GeneralField kMassField{8, 348, 89, 2};
constexpr GeneralField kDriveField{10, 480, 148, 3};
constexpr GeneralField kPulleyField{8, 640, 79, 7};
constexpr GeneralField kSurfaceField{8, 730, 79, 6};
// With a belt drive the pulley and surface fields take the space up to 730 + 79 = 809, so the
// accuracy field starts at 828. Without a belt the same parameter uses a wider field further left.
constexpr GeneralField kAccuracyBelt{10, 828, 173, 4};
constexpr GeneralField kAccuracyAxial{10, 658, 273, 4};
constexpr GeneralField kFactorKindBelt{10, 1022, 223, 5};
constexpr GeneralField kFactorKindAxial{10, 972, 273, 5};
constexpr int kBeltSurface = 0, kBeltPulley = 1;  // getBeltDiameter's `which`

// Plane fields.
constexpr int kChoiceWidth = 273;
constexpr int kNumericWidth = 89;
constexpr int kRowPitch = 60;    // rows from 4 on
constexpr int kLabelShift = 92;  // numeric fields from row 4 on
constexpr int kPairLeft = 65;    // first field of a pair of method rows
constexpr int kPairRight = 83;   // second field, from the first one's place
constexpr int kMaxLabel = 15;
constexpr int kTestDistanceY = 190;  // row 1 of plane 2 in the test scheme
constexpr int kUnitWidthOdd = 85, kUnitWidthEven = 86;

// Crankshaft values.
constexpr int kCrankX = 594;
constexpr int kCrankCount = 7;

// Buttons.
constexpr int kButtonY = 944, kButtonHeight = 60;

// Texts.
constexpr const wchar_t* kTitleAltOn = L"Альтернативные параметры балансировки изделия:";
constexpr const wchar_t* kTitleAltOff = L"Исходные параметры балансировки изделия:";
constexpr const wchar_t* kTitleTest = L"Введите параметры контрольного ротора:";
constexpr const wchar_t* kAskMaxSpeed =
    L"Введите максимальную эксплуатационную частоту вращения изделия, минˉ¹:";
constexpr const wchar_t* kAskGrade =
    L"Выберите класс точности балансировки изделия по MS ISO 1940:";
constexpr const wchar_t* kNoFactorsSave =
    L"Коэффициенты влияния не определены!\nСохранить всё равно?";
constexpr const wchar_t* kNoFactorsDetermine = L"Коэффициенты влияния не определены!\nОпределить?";
constexpr const wchar_t* kAskName = L"Введите название изделия";
constexpr const wchar_t* kAskOverwrite = L"Перезаписать?";
constexpr const wchar_t* kUseTheseData = L"Использовать эти данные для балансировки?";
constexpr const wchar_t* kGoToBalancing = L"Перейти к балансировке?";
constexpr double kPreselectedGrade = 6.3;

// The scheme of the test rotor and the plane mode that joins planes.
constexpr int kTestScheme = 6;
constexpr int kJoinedPlanesMode = 2;

const Config::Item& settingItem(int id) {
    return mainConfig().item(id);
}

// Six significant digits without trailing zeros: 2.50 becomes "2.5", and 1234567 becomes
// "1.23457e+06".
std::wstring formatValue(double v) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%lg", v);
    return text;
}

// The typed text as a decimal number (a comma is taken for the point); an
// empty or unreadable text gives 0.
double parseNumber(std::wstring text) {
    // "12,5" is read as 12.5. Conversion stops at the first character that does not fit, so a
    // number followed by other text still yields the number.
    for (wchar_t& c : text)
        if (c == L',') c = L'.';
    return std::wcstod(text.c_str(), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and ownership

PieceController* PieceController::create(Controller* parent, WorkpieceBase* piece,
                                         const wchar_t* title, bool editable, int backId,
                                         int columnMask, bool altSet, int confirmId) {
    // The editor is only filled in here; making it current and showing it is up to the caller.
    auto* editor = new PieceController;
    editor->_painter = std::make_unique<SchemePainter>();
    editor->init(parent, title);
    editor->_piece = piece;
    editor->_editable = editable;
    editor->_backId = backId;
    // kConfirmWithBackId stands for "the same id as back", so the confirm reply need not be known
    // separately by a caller that treats both alike.
    editor->_confirmId = confirmId == kConfirmWithBackId ? backId : confirmId;
    editor->_columnMask = columnMask;
    editor->_altSet = altSet;
    return editor;
}

// leave and continueToBalance set _piece to null when the workpiece goes back or on to another
// screen, so that the delete here cannot reach it.
PieceController::~PieceController() {
    if (ownsPiece()) {
        // The machine's worker must not meet a freed workpiece.
        if (_view && _view->machine()) _view->machine()->setPiece(nullptr);
        delete _piece;
    }
    _piece = nullptr;
}

// Wider than the condition in addCrankFields, which asks for exactly two planes; here one is
// enough to change the column layout.
bool PieceController::crankshaftCase() const {
    return _piece->isCentring(_piece->lastPlane(true)) && _piece->countPlanes(false) > 0;
}

// The choice is a setting of the whole program and not a state of this editor; toggleParamSet
// changes it together with the workpiece's own selection.
bool PieceController::alternativeParamsOn() const {
    return settingItem(setting::alternativeParams).getBool();
}

// ---------------------------------------------------------------------------
// Building the screen

void PieceController::show() {
    WorkpieceBase& p = *_piece;
    const int planeMode = p.getPlaneMode();
    // The layout comes first, since all field positions are computed from the View's column
    // measures. The painter must likewise be set up before the fields, because it supplies their
    // anchors in the scheme.
    _view->layoutColumns(planeMode != 0 || crankshaftCase(), p.isTestScheme());
    _view->removeElements(*this);
    preparePainter();

    const Flags flags = fieldFlags();
    // g1 covers what the alternative set may change, g2 what it may not. In the alternative view
    // g2 is always closed, and g1 opens only while the alternative parameters are switched on.
    unsigned g1 = flags.a, g2 = flags.a;
    if (_altSet) g2 = kReadOnly;
    if (_altSet && !alternativeParamsOn()) g1 = kReadOnly;
    addGeneralFields(g1, g2);
    addCrankFields(g1);
    addPlaneFields(flags);
    addButtons();
    _view->_snapshotRequest = true;
}

void PieceController::preparePainter() {
    setUpScheme(*_painter, *_piece, _view);
}

// The first flag governs choices and rows from 4 on, the second the numeric rows up to 3. With the
// alternative set shown but switched off, those upper rows stay open just until the distances are
// complete; all else is closed.
PieceController::Flags PieceController::fieldFlags() const {
    if (_altSet) {
        if (alternativeParamsOn()) return {_editable ? 0u : kReadOnly, 0u};
        return {kReadOnly, _piece->hasDistances() ? kReadOnly : 0u};
    }
    if (_editable) return {0, 0};
    return {kReadOnly, kReadOnly};
}

void PieceController::addGeneralFields(unsigned g1, unsigned g2) {
    WorkpieceBase& p = *_piece;
    View& v = *_view;
    auto add = [&](const GeneralField& f, const std::wstring& caption, const wchar_t* label,
                   EF flags) {
        v.addCommandElement(f.x, kGeneralY, f.width, kFieldHeight, f.id, caption, f.value, flags,
                            label, true);
    };
    const bool belt = p.isBeltDrive();
    // The speed may differ in the alternative set only with built-in factors; otherwise it follows
    // g2 and is closed there.
    add(kSpeedField, formatValue(p.getSpeed()), L" n;;минˉ¹",
        (p.isBuiltInFactors() ? g1 : g2) | kTechnic);
    // The box has no caption and shows its state through the flags alone, so they have to be
    // worked out again on each show.
    EF direction = kRotation | g2;
    if (!p.isReverseRotation()) direction |= kCounterClockwise;
    // The setting has one value per kind of drive, index 1 for belt and 0 otherwise. Where it is
    // set, the direction cannot be changed.
    if (settingItem(setting::oneDirection).getBool(belt ? 1 : 0)) direction |= kReadOnly;
    add(kDirectionBox, L"", nullptr, direction);
    add(kMassField, formatValue(p.getMass()), L" m;;кг", g1 | kTechnic);
    // The second argument of getParamText selects the text: -1 the current value, -2 the prompt,
    // -3 the label, and 0 upwards the entries of a choice list until null ends it.
    const wchar_t* drive = p.getParamText(kDriveField.value, -1);
    add(kDriveField, drive ? drive : L"", nullptr, g2);
    if (belt) {
        add(kPulleyField, formatValue(p.getBeltDiameter(kBeltPulley, false)), nullptr,
            g1 | kTechnic);
        add(kSurfaceField, formatValue(p.getBeltDiameter(kBeltSurface, false)), nullptr,
            g1 | kTechnic);
    }
    const wchar_t* accuracy = p.getParamText(kAccuracyAxial.value, -1);
    add(belt ? kAccuracyBelt : kAccuracyAxial, accuracy ? accuracy : L"", nullptr, g1);
    const wchar_t* kind = p.getParamText(kFactorKindAxial.value, -1);
    add(belt ? kFactorKindBelt : kFactorKindAxial, kind ? kind : L"", nullptr, g1);
}

// Shown only with a centring last plane and exactly two planes. The seven values are numbered on
// their own, apart from the parameter indices of the plane fields.
void PieceController::addCrankFields(unsigned g1) {
    WorkpieceBase& p = *_piece;
    if (!p.isCentring(p.lastPlane(true)) || p.countPlanes(false) != 2) return;
    const int style = p.getParamStyle(p.getRowIndex(1) + 1);
    // The fields follow the height at which the painter has put the support field, so
    // preparePainter must have run.
    const int y = _painter->inLowerRow(SchemePainter::kSupportField, 0) ? _painter->_lowerRowY
                                                                        : _painter->_upperRowY;
    for (int j = 0; j < kCrankCount; ++j) {
        std::wstring prompt, label;
        const double value = p.getCrankParam(j, &prompt, &label);
        int x, top;
        int width = kNumericWidth;
        // Values 0 to 2 stand around the crank in the scheme. From 3 on they form a column: value
        // 3 asks for row 4, and the 60 taken off moves it up by one row pitch, to the height of
        // the column's first line.
        if (j == 0) {
            x = kCrankX - 120;
            top = y - 58;
        } else if (j == 1) {
            x = kCrankX - 140;
            top = y;
        } else if (j == 2) {
            x = kCrankX + 140;
            top = y;
        } else {
            int px;
            fieldPosition(0, j + 1, 0, px, top);
            x = kCrankX + 1;
            top -= 60;
            width = 90;
        }
        _view->addCommandElement(x, top, width, kFieldHeight, kCrankField, formatValue(value), j,
                                 g1 | EF(style) | kTechnic, label.c_str(), true);
    }
}

void PieceController::addPlaneFields(const Flags& flags) {
    WorkpieceBase& p = *_piece;
    for (int c = 0; c < _view->_columnCount; ++c) {
        // Counts the active planes before this column: for column 2 with plane 1 on and plane 2
        // off it is 1. The scheme numbers its anchors by active planes, not by columns.
        int k = 0;
        for (int plane = 1; plane <= c; ++plane)
            k += p.isPlaneOn(plane) ? 1 : 0;
        // The body is empty because addPlaneField does the work. It must return true for a row it
        // leaves out, since false ends the whole column.
        for (int row = 0; addPlaneField(c, c, row, k, flags); ++row) {
        }
    }
}

bool PieceController::addPlaneField(int column, int i, int row, int k, const Flags& given) {
    WorkpieceBase& p = *_piece;
    // A plane's rows lie between its own start index and that of the next plane. If plane 1 starts
    // at 20 and plane 2 at 33, row 12 is the last of plane 1.
    const int index = p.getRowIndex(i + 1) + row;
    if (index >= p.getRowIndex(i + 2)) return false;
    const wchar_t* text = p.getParamText(index, -1);
    if (!text) return false;
    const bool crank = crankshaftCase();
    // In the crankshaft case there are two groups of fields, and the second moves to the third
    // column, which leaves the middle free for the crank values.
    if (crank && i >= 2) return false;
    const int position = crank && i >= 1 ? i + 1 : column;

    Flags flags = given;
    const bool test = p.isTestScheme();
    // The test rotor's data are fixed from row 4 on, as is the support choice of plane 2. Rows 5
    // to 8 of plane 1 are the exception and keep the flags they were given.
    if (test && (row > 3 || (row == 0 && i == 1)) && !(i == 0 && row >= 5 && row <= 8))
        flags.a = flags.b = kReadOnly;

    int x, y;
    fieldPosition(position, row, k, x, y);
    const EF style = EF(p.getParamStyle(index));

    // Three answers are told apart: null has ended the rows above, a text marks a choice field and
    // is its caption, and an empty text marks a number.
    if (*text) {
        EF f = style | flags.a;
        if (row == 0) {
            const Config::Item& supports = settingItem(setting::planes);
            int active = 0;
            for (int s = 0; s < 4; ++s)
                active += supports.getBool(s) ? 1 : 0;
            // With three or four supports switched on, the planes whose own support is off are
            // closed; with one, all but the first plane are. With two, none is closed for this
            // reason.
            const bool unavailable =
                (active > 2 && !supports.getBool(i)) || (active == 1 && i != 0);
            if (_altSet || unavailable ||
                (p.getPlaneMode() != 0 && p.changeScheme(0) != kTestScheme))
                f |= kReadOnly;
        }
        _view->addCommandElement(x, y, kChoiceWidth, kFieldHeight, kChoiceField, text, index, f,
                                 nullptr, true);
        return true;
    }

    // Row 2 has no field of its own when it is a number; true lets the loop go on to the next row.
    if (row == 2) return true;
    // In the last plane, row 3 appears only with two correction planes and then carries a fixed
    // label instead of a computed one.
    if (row == 3 && p.lastPlane(false) == i + 1) {
        if (p.countPlanes(true) == 2)
            addNumericField(i, row, index, x, y, k, style, flags, L" A;;мм");
        return true;
    }
    if (row == 1 && i == 1 && test) {
        addNumericField(i, row, index, x - 30, kTestDistanceY, k, style, flags, L" D;;мм");
        return true;
    }
    addNumericField(i, row, index, x, y, k, style, flags, nullptr);
    return true;
}

void PieceController::addNumericField(int i, int row, int index, int x, int y, int k,
                                      unsigned style, const Flags& flags, const wchar_t* label) {
    WorkpieceBase& p = *_piece;
    View& v = *_view;
    const int plane = i + 1;
    // In the first active column this row gives way to two buttons that step through the plane
    // arrangements. They need an editable workpiece with two correction planes, no centring last
    // plane and no joined planes.
    if (row == 3 && k == 0 && p.countPlanes(true) == 2 && !p.isCentring(p.lastPlane(true)) &&
        _editable && p.getPlaneMode() != kJoinedPlanesMode) {
        v.addActionElement(x + 1, y + 10, 40, 40, L"◂", 0, 0, nullptr, true, [this] {
            _piece->changeScheme(-1);
            show();
        });
        v.addActionElement(x + 51, y + 10, 39, 40, L"◃", 0, 0, nullptr, true, [this] {
            _piece->changeScheme(+1);
            show();
        });
        return;
    }
    if (row == 3 && p.isVPlane(plane)) return;
    if (row == 1 && p.getPlaneMode() == kJoinedPlanesMode) return;

    std::wstring caption = numericValueText(row, index);
    std::wstring text = label ? std::wstring(label) : makeFieldLabel(i, row, index);
    // Fields with a given label keep the place chosen by the caller; pairing and shifting apply
    // only to those whose label is computed here.
    if (!label) {
        // Method rows shown in pairs on one line.
        int first = -1, second = -1;
        // For the first row of a pair `first` is set; for the second row `second` receives the
        // number of the first one, which is needed to climb back to its line.
        auto pair = [&](int a, int b) {
            if (row == a) first = a;
            if (row == b) second = a;
        };
        if (p.isBearingFactors()) pair(9, 12);
        if (p.isDrilling(plane)) {
            pair(8, 12);
            if (p.isRadialDrilling(plane)) pair(9, 13);
        }
        if (second >= 0) {
            // Beside the first field of the pair, on its line.
            x += kPairRight - kPairLeft;
            y -= (row - second) * kRowPitch;
            // The plane letter is blanked, since the first field on the same line already shows
            // it.
            if (!text.empty()) text[0] = L' ';
        } else if (first >= 0) {
            x -= kPairLeft;
        }
        // Only the caption is replaced; the workpiece keeps its 0 until a value is entered.
        if (row == 12 && p.isDrilling(plane) && caption == L"0") caption = L"120";
        if (row >= 4) x += kLabelShift;
    }

    // Bit n of the mask opens row n whatever the general flags say: a mask of 16 opens row 4 only.
    // With a mask of 0 the flags decide alone.
    const int col = _columnMask;
    const bool open = (col >> row) & 1;
    if (row == 4 && !p.isTestScheme()) {
        std::wstring unit;
        p.getUnits(&unit);
        const int width = (i % 2 == 0) ? kUnitWidthOdd : kUnitWidthEven;
        const EF unitFlags = style | (((col >> 4) & 1) ? 0u : flags.a);
        v.addCommandElement(x + 95, y, width, kFieldHeight, kUnitButton, unit, index, unitFlags,
                            nullptr, true);
        // The unit button beside the field shows the unit, so it is cut from the label after the
        // last semicolon: " n;;g" becomes " n;;".
        const auto cut = text.rfind(L';');
        if (cut != std::wstring::npos) text.erase(cut + 1);
    }
    const EF f = style | (open ? 0u : (row <= 3 ? flags.b : flags.a)) | kTechnic;
    v.addCommandElement(x, y, kNumericWidth, kFieldHeight, kNumericField, caption, index, f,
                        text.c_str(), true);
}

std::wstring PieceController::numericValueText(int row, int index) const {
    double value = _piece->getParamByIndex(index);
    if (row == 4) {
        std::wstring unit;
        const double factor = _piece->getUnits(&unit);
        // Stored values are independent of the chosen unit and are divided for display only; a
        // factor of 0 leaves the value as it is.
        if (factor != 0) value /= factor;
    }
    std::wstring text = formatValue(value);
    const auto point = text.find(L'.');
    if (point != std::wstring::npos && text.find(L'e') == std::wstring::npos) {
        const std::size_t p = point;
        // The position of the point sets the number of decimals, and the rest is cut, not rounded:
        // 1.23456 shows "1.234", 12.3456 shows "12.34" and 1234.56 shows "1234.5". A minus sign
        // counts as a place.
        std::size_t decimals = p > 5 ? 0 : p >= 4 ? 1 : p >= 2 ? 2 : 3;
        const std::size_t end = decimals == 0 ? p : p + 1 + decimals;
        if (end < text.size()) text.erase(end);
    }
    return text;
}

std::wstring PieceController::makeFieldLabel(int i, int row, int index) const {
    WorkpieceBase& p = *_piece;
    const wchar_t* raw = p.getParamText(index, -3);
    const std::wstring base = raw ? raw : L"";
    const int planeMode = p.getPlaneMode();
    const bool twoCorrection = p.countPlanes(true) == 2;
    std::wstring label;
    // These labels belong to no single plane and stay without a plane letter. All others get the
    // lower-case letter of their plane in front, or a blank if there is none.
    if ((row == 3 && (twoCorrection || planeMode != 0)) || (row > 3 && p.isTestScheme())) {
        label = base;
    } else {
        const std::wstring planes = p.getPlaneLabels();
        const wchar_t lead =
            std::size_t(i) < planes.size() ? wchar_t(std::towlower(planes[std::size_t(i)])) : L' ';
        label = lead + base;
    }
    // The distance row replaces its first two characters: a plane number or a blank, then the
    // letter by plane. With two correction planes the last plane is C and any other B.
    if (row == 1 && label.size() >= 2) {
        label[0] = (planeMode != 0 && p.changeScheme(0) != kTestScheme && i < 2) ? wchar_t(L'1' + i)
                                                                                 : L' ';
        label[1] = wchar_t(L'A' + i);
        if (twoCorrection) label[1] = p.lastPlane(false) == i + 1 ? L'C' : L'B';
    }
    if (label.size() > std::size_t(kMaxLabel)) label.resize(std::size_t(kMaxLabel));
    return label;
}

void PieceController::fieldPosition(int column, int row, int k, int& x, int& y) const {
    const View& v = *_view;
    if (settingItem(setting::vertPlanes).getBool()) {
        x = v._verticalLeft + 40;
        // Column 1 lies at the top and column 0 one band below it, the reverse of the column
        // count.
        y = v._verticalTop + 80 + (1 - column) * v._bandMiddle;
        if (row > 3) y += (row - 3) * kRowPitch;
        if (row >= 1 && row <= 3) {
            // Row 1 stands at the left and climbs 160 per active plane, from 560 to 400 and so on.
            // Rows 2 and 3 go far to the right of the general row, which ends at 1245.
            x = row == 1 ? 52 : 2000;
            y = 560 - 160 * k;
        }
        // Rows from 7 on continue in a second column: row 7 has moved down 4 * 60 = 240, which is
        // taken off again, so it starts level with row 0.
        if (row > 6) {
            x += v._columnWidth;
            y -= 240;
        }
        return;
    }
    x = v._leftMargin + (v._columnWidth - kChoiceWidth) / 2 + v._columnWidth * column;
    y = v._bandTop + 53;
    if (row > 3) y += (row - 3) * kRowPitch;
    // The painter overwrites both coordinates, so the rows that belong to the scheme stay attached
    // to it.
    if (row >= 1 && row <= 3) _painter->fieldAnchor(row, k, x, y);
}

void PieceController::addButtons() {
    WorkpieceBase& p = *_piece;
    View& v = *_view;
    const int w = v.logicalWidth();
    const bool ok = p.checkParams();
    if (_altSet) {
        v.addCommandElement(50, kButtonY, 250, kButtonHeight, kParamSetLamp, L"Параметры",
                            setting::alternativeParams, ElementFlags::Lamp | ElementFlags::NoLatch,
                            nullptr, true);
        const bool on = alternativeParamsOn();
        // The caption tells what leaving will do: nothing, keep the alternative values in force,
        // or, with the set switched off, overwrite them with the original ones as leave does.
        const wchar_t* exit = !p.hasAltChanges() ? L"Выход" : on ? L"Установить" : L"Сбросить";
        v.addCommandElement(w - 250, kButtonY, 200, kButtonHeight, kLeave, exit, 0, 0, nullptr, ok);
        return;
    }
    if (_editable) {
        // Saving needs changes as well as valid parameters, so after a successful save the rebuilt
        // screen should offer it no longer unless the workpiece is still changed.
        v.addActionElement(50, kButtonY, 200, kButtonHeight, L"Сохранить", 0, 0, nullptr,
                           p.isDirty() && ok, [this] { save(true); });
        v.addCommandElement((w - 250) / 2, kButtonY, 250, kButtonHeight, kFactors, L"Определить КВ",
                            0, 0, nullptr, ok && !p.isBuiltInFactors());
    } else if (p.isHistoryView()) {
        v.addCommandElement(50, kButtonY, 200, kButtonHeight, kContinue, L"Продолжить", 0, 0,
                            nullptr, true);
    } else {
        // When opened with a column mask the editor asks for missing data, so going on also
        // requires the distances to be complete.
        v.addCommandElement(50, kButtonY, 200, kButtonHeight, kContinue, L"Готово", 0, 0, nullptr,
                            ok && (_columnMask == 0 || p.hasDistances()));
    }
    // Cancelling is possible whatever the parameters are; otherwise an invalid entry could lock
    // the operator in.
    v.addCommandElement(w - 250, kButtonY, 200, kButtonHeight, kLeave, L"Отмена", 0, 0, nullptr,
                        true);
}

// ---------------------------------------------------------------------------
// Commands

void PieceController::onCommand(int id) {
    if (!_piece) {
        // Handed back or over: the parent's handling deletes the editor.
        passToParent(id);
        return;
    }
    switch (id) {
        case kLeave:
            leave();
            return;
        case kFactors:
            openFactors(kFactorsDone);
            return;
        case kContinue:
            continueToBalance();
            return;
        case kNumericField:
        case kChoiceField:
            editField(id);
            return;
        // The latched element carries the parameter index, so the toggle needs no popup and takes
        // effect with the next show.
        case kDirectionField:
            _piece->toggleParam(latchedValue(id));
            show();
            return;
        case kPopupCancel:
            becomeCurrent();
            return;
        case kAutoTolerance:
            askMaxSpeed();
            return;
        case kFactorsForCheckDone:
            factorsDone(false);
            return;
        // The question has to be removed before the factors screen is opened over the editor. This
        // reply id leads to factorsDone(false), which saves without asking for a name.
        case kDetermineFactors:
            becomeCurrent();
            openFactors(kFactorsForCheckDone);
            return;
        case kUnitButton:
            _piece->nextUnits();
            show();
            return;
        case kGoBalance:
            becomeCurrent();
            openBalance();
            return;
        case kParamSetLamp:
            toggleParamSet();
            return;
        case kCrankField:
            editCrankValue();
            return;
        case kFactorsDone:
            factorsDone(true);
            return;
        default:
            passToParent(id);
            return;
    }
}

// Removes what lies above without rebuilding the fields, for callers that open another popup
// straight away; becomeCurrent adds the rebuild and the redraw.
void PieceController::closeAbove() {
    Controller* current = _view->controller();
    if (current && current != this) {
        // Cut the chain just above the editor, so that deleting what lies
        // over it keeps the editor alive.
        current->detach(this);
        delete current;
    }
    _view->setController(this);
}

void PieceController::becomeCurrent() {
    closeAbove();
    show();
    _view->redraw(-1);
}

// Many fields share one id, and only the latched one tells which was pressed. Without a latched
// element the result is 0, which is itself a valid index, so this must be called while handling a
// press.
int PieceController::latchedValue(int id) const {
    for (const Element& e : _view->elements())
        if (e.owner == this && e.id == id && (e.flags & ElementFlags::Latched)) return e.value;
    return 0;
}

void PieceController::editField(int id) {
    // Kept in a member because the popup's callbacks use it after this function has returned.
    _editIndex = latchedValue(id);
    const wchar_t* prompt = _piece->getParamText(_editIndex, -2);
    if (!prompt) prompt = L"";
    if (id == kNumericField) {
        auto* popup = PopupInputController::createWithOk(this, prompt, kPopupCancel, true, false,
                                                         nullptr, nullptr);
        popup->_onOk = [this, popup] { numericOk(popup->_text); };
        // Tolerance fields get a third button; its id comes back to onCommand, which starts the
        // calculation from speed and grade in askMaxSpeed.
        if (_piece->isToleranceIndex(_editIndex)) {
            popup->_extraId = kAutoTolerance;
            popup->_extraText = L"Авторасчёт";
        }
        popup->open();
        return;
    }
    auto* list = new PopupListController;
    list->setupWithOk(this, prompt, kPopupCancel, nullptr);
    for (int j = 0;; ++j) {
        const wchar_t* row = _piece->getParamText(_editIndex, j);
        if (!row) break;
        list->addItem(row);
    }
    list->_onOk = [this, list] {
        const int choice = list->selectedRow();
        // Without a selection nothing happens and the list stays open.
        if (choice >= 0) choiceOk(choice);
    };
    list->open();
}

void PieceController::numericOk(const std::wstring& text) {
    // Read before the value is stored, since the condition below looks for the very entry that
    // completes the distances.
    const bool hadDistances = _piece->hasDistances();
    _piece->setPlaneParam(_editIndex, parseNumber(text));
    // Only with the original set shown in the alternative view: once the distances are complete
    // fieldFlags closes their fields, so they are written at this moment.
    if (_altSet && !alternativeParamsOn() && !hadDistances && _piece->hasDistances())
        _piece->loadOrSave(_piece->getName(false), true, false);
    // `text` refers into the popup, which is deleted here, so nothing may use it afterwards.
    becomeCurrent();
}

void PieceController::choiceOk(int choice) {
    _piece->setParam(_editIndex, choice);
    becomeCurrent();
}

void PieceController::editCrankValue() {
    _editIndex = latchedValue(kCrankField);
    std::wstring prompt, label;
    _piece->getCrankParam(_editIndex, &prompt, &label);
    auto* popup = PopupInputController::createWithOk(this, prompt.c_str(), kPopupCancel, true,
                                                     false, nullptr, nullptr);
    popup->_onOk = [this, popup] {
        _piece->setCrankParam(_editIndex, parseNumber(popup->_text));
        becomeCurrent();
    };
    popup->open();
}

void PieceController::askMaxSpeed() {
    auto* popup = PopupInputController::createWithOk(this, kAskMaxSpeed, kPopupCancel, true, false,
                                                     nullptr, nullptr);
    popup->_onOk = [this, popup] {
        // The speed waits in a member while the grade is chosen, because its popup is deleted in
        // between. The tolerances change only when a grade is confirmed.
        _maxSpeed = parseNumber(popup->_text);
        showGradeList();
    };
    // In place of the tolerance popup.
    closeAbove();
    popup->open();
}

void PieceController::showGradeList() {
    auto* list = new PopupListController;
    list->setupWithOk(this, kAskGrade, kPopupCancel, nullptr);
    const double* grades = _piece->getQualityGrades();
    int preselected = -1;
    // The table ends at a 0 or after 11 entries, and a null table gives an empty list. The list
    // must keep the table's order, since applyQualityGrade receives the row number.
    for (int j = 0; grades && j < 11 && grades[j] != 0; ++j) {
        list->addItem(L"G " + formatValue(grades[j]));
        if (grades[j] == kPreselectedGrade) preselected = j;
    }
    if (preselected >= 0) {
        // The page that shows the preselected row near its middle.
        const int n = list->rowCount();
        // With 11 rows, 6 to a page and row 4 preselected, the page starts at min(4 - 3, 11 - 6) =
        // 1. The selection counts from the page's first row, so it becomes 3.
        const int first =
            std::max(std::min(preselected - list->_rowsPerPage / 2, n - list->_rowsPerPage), 0);
        list->_firstRow = first;
        list->_selected = preselected - first;
    }
    list->_onOk = [this, list] {
        const int row = list->selectedRow();
        if (row < 0) return;
        _piece->applyQualityGrade(_maxSpeed, row);
        becomeCurrent();
    };
    closeAbove();
    list->open();
}

// ---------------------------------------------------------------------------
// Saving

void PieceController::save(bool check) {
    // The warning comes only on the first pass; its confirmation calls save again with `check`
    // false and thereby goes on to the name.
    if (check && !_piece->isCalibrated()) {
        auto* confirm = new PopupConfirmController;
        confirm->setupWithOk(this, kNoFactorsSave, kPopupCancel, [this] {
            closeAbove();
            save(false);
        });
        confirm->open();
        return;
    }
    const std::wstring name = _piece->getName(false);
    if (!name.empty()) {
        saveUnder(name);
        return;
    }
    auto* prompt = PopupInputController::createWithOk(this, kAskName, kPopupCancel, false, false,
                                                      nullptr, nullptr);
    prompt->_onOk = [this, prompt] {
        const std::wstring typed = prompt->_text;
        if (typed.empty()) {
            becomeCurrent();
            return;
        }
        if (!Storage::isValidName(typed)) {
            // The prompt must go before the notice is laid, because becomeCurrent deletes
            // everything above the editor.
            becomeCurrent();
            tell(service::text::kNameRefused);
            return;
        }
        const std::wstring file = Storage::pieceFileName(typed);
        if (!file.empty() && platform::fileExists(platform::pathFromWide(file))) {
            // A new workpiece must not silently replace another one's file.
            auto* overwrite = new PopupConfirmController;
            // This popup is a child of the prompt, so both lie over the editor and are removed
            // together. The name is captured by value and does not depend on the prompt's text.
            overwrite->setupWithOk(prompt, kAskOverwrite, kPopupCancel,
                                   [this, typed] { saveUnder(typed); });
            overwrite->open();
            return;
        }
        saveUnder(typed);
    };
    prompt->open();
}

void PieceController::saveUnder(const std::wstring& name) {
    // Saved before the screen is rebuilt, so that the Save button reflects the result; any notice
    // or question has to follow becomeCurrent, which would delete it.
    const bool saved = _piece->loadOrSave(name, true, true);
    becomeCurrent();
    // Nothing was written: the editor stays, with the workpiece and its
    // changes, and says so.
    if (!saved) {
        tell(notWrittenText(name).c_str());
        return;
    }
    askAboutBalancing();
}

std::wstring PieceController::notWrittenText(const std::wstring& name) {
    return service::text::kCannotWriteFile + name + L".dat";
}

void PieceController::tell(const wchar_t* text) {
    auto* notice = new PopupConfirmController;
    notice->init(this, text);
    notice->_cancelId = kPopupCancel;
    notice->open();
}

// Reached after a successful save. Without computed or built-in factors there is nothing to
// balance with, and the editor returns to its parent at once.
void PieceController::askAboutBalancing() {
    const wchar_t* question = nullptr;
    if (_piece->isFactorsComputed())
        question = kUseTheseData;
    else if (_piece->isBuiltInFactors())
        question = kGoToBalancing;
    if (!question) {
        passToParent(_backId);
        return;
    }
    auto* confirm = new PopupConfirmController;
    confirm->init(this, question);
    confirm->_okId = kGoBalance;
    // Declining leaves the editor altogether, since the workpiece has just been saved.
    confirm->_cancelId = kLeave;
    confirm->open();
}

void PieceController::factorsDone(bool askName) {
    const std::wstring name = _piece->getName(false);
    // Saving is put off when a name may still be asked for and needless without changes; both
    // count as success. Only a write that was really tried can fail here.
    const bool saved = askName || !_piece->isDirty() || _piece->loadOrSave(name, true, true);
    becomeCurrent();
    if (!saved) {
        tell(notWrittenText(name).c_str());
        return;
    }
    // A new workpiece with fresh factors has no name yet, so the saving dialogue follows on its
    // own; the check for missing factors is skipped as already answered.
    if (askName && _piece->isCalibrated() && _piece->getName(false).empty()) save(false);
}

// Without a registered opener, or when it returns null, the editor simply stays current. The
// factors screen reports its end with `replyId`, which picks the branch in factorsDone.
void PieceController::openFactors(int replyId) {
    auto& open = screenOpeners().factorsScreen;
    if (!open) return;
    Controller* screen = open(this, _piece, replyId);
    if (!screen) return;
    _view->setController(screen);
    screen->show();
    _view->redraw(-1);
}

void PieceController::openBalance() {
    auto& open = screenOpeners().balanceScreen;
    if (!open) return;
    Controller* screen = open(this, _piece);
    if (!screen) return;
    _view->setController(screen);
    screen->show();
    _view->redraw(-1);
}

// ---------------------------------------------------------------------------
// Continuing and leaving

void PieceController::continueToBalance() {
    WorkpieceBase* piece = _piece;
    // Three ways on: data requested by a caller go back to it, a workpiece from the history moves
    // to a balancing screen that replaces the editor, and any other is balanced over the editor.
    if (_columnMask != 0) {
        int reply = _confirmId;
        // In the arrangement mode the distances are swapped on leaving by either button, here and
        // in leave, so the two exits must stay in step.
        if (_columnMask == kMaskArrangement) {
            reply = _backId;
            piece->swapPlaneDistances();
            piece->writeParamsToHistory();
        }
        piece->loadOrSave(piece->getName(false), true, true);
        // Cleared before the reply, as the parent's handling may delete the editor; the workpiece
        // then survives its destructor.
        _piece = nullptr;
        passToParent(reply);
        return;
    }
    if (piece->isHistoryView()) {
        auto& open = screenOpeners().balanceScreen;
        if (!open) return;
        Controller* parent = _parent;
        Controller* screen = open(parent, piece);
        if (!screen) return;
        // The balancing screen takes the viewed workpiece and the editor's
        // parent; the editor goes.
        _piece = nullptr;
        _parent = nullptr;
        // Members are gone after the delete below, so the View is kept in a local. It gets its new
        // controller first and thus never points at the deleted editor.
        View* view = _view;
        view->setController(screen);
        delete this;
        screen->show();
        view->redraw(-1);
        return;
    }
    if (piece->isCalibrated()) {
        openBalance();
        return;
    }
    auto* confirm = new PopupConfirmController;
    confirm->init(this, kNoFactorsDetermine);
    confirm->_okId = kDetermineFactors;
    confirm->_cancelId = kPopupCancel;
    confirm->open();
}

void PieceController::leave() {
    // With a mask the workpiece goes back to the caller and is let go before the reply. On the
    // normal path it stays set, and the destructor decides about it.
    if (_columnMask != 0) {
        if (_columnMask == kMaskArrangement) _piece->swapPlaneDistances();
        _piece = nullptr;
        passToParent(_backId);
        return;
    }
    // Leaving with the alternative set switched off discards its differences by copying the
    // original values over it.
    if (_piece->hasAltChanges() && !alternativeParamsOn()) _piece->copyToAlt();
    passToParent(_backId);
}

void PieceController::toggleParamSet() {
    Config::Item& item = mainConfig().item(setting::alternativeParams);
    const bool on = !item.getBool();
    // The setting and the workpiece's selection must change together before show, which takes the
    // flags from the one and the values from the other.
    item.setBool(on);
    _piece->selectParamSet(on ? 1 : 0);
    show();
}

// ---------------------------------------------------------------------------
// Painting

void PieceController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // After the workpiece has been handed on, the editor may still be painted until its parent
    // deletes it; the elements need no workpiece.
    if (!_piece) {
        _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
        return;
    }
    WorkpieceBase& p = *_piece;
    std::wstring title = _title;
    if (_altSet) title = alternativeParamsOn() ? kTitleAltOn : kTitleAltOff;
    // The test rotor's title comes last and so wins over the two titles of the alternative view.
    if (p.isTestScheme()) title = kTitleTest;
    std::wstring planes = p.getPlaneLabels();
    if (p.countPlanes(false) == 2 && p.isCentring(p.lastPlane(true))) planes = L"1-2";
    drawPlaneTitles(canvas, ui::Rect{0, 0, _view->logicalWidth(), View::kLogicalHeight}, title,
                    planes, 0, nullptr, false, p.isSinglePlaneFactors());

    // The scheme is painted first, then the labels of the fields, then the fields themselves, so
    // that the drawing does not cover them.
    drawScheme(*_painter, p, *_view, canvas, uiBitmap, planes);
    if (!p.isTestScheme()) _view->drawKeyLabels(canvas, kNumericField, true);
    _view->drawKeyLabels(canvas, kCrankField, true);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
}
