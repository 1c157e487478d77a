// What the balancing screen lays out and paints from its state: the buttons
// by state, the plane columns with their correction buttons, the instruction
// line, the tolerance and correction panels, the angle marks and the machine
// test's table.
#include <algorithm>
#include <cmath>
#include <cwchar>

#include "machine/MachineBase.h"
#include "screens/BalanceController.h"
#include "screens/ProtocolWizard.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/Element.h"
#include "ui/View.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

namespace TF = ui::TextFlags;
namespace EF = ElementFlags;

// Two numberings run side by side: a plane number is 1 to 4, a column index p is 0 to 3. Bit p of
// _donePlanes and _inPosition belongs to plane p + 1. Check which one a WorkpieceBase call takes
// before passing it on; isExceeded and getResultValue take the index, isOutOfTolerance and
// getTolerance the number.
constexpr int kPlanes = 4;
constexpr int kPaletteBlack = 1;
constexpr int kPaletteRed = 9;
constexpr int kPaletteGreen = 10;
constexpr ui::Color kBlue = ui::rgb(0, 0, 255);

// Layout (logical pixels).
constexpr int kBottomY = 944, kBottomW = 200, kBottomH = 60;
constexpr int kButtonW = 272, kButtonH = 40;
constexpr int kRightX = 973;
constexpr int kRow1 = 150, kRow2 = 210, kRow3 = 270;
// The turn row and the correction row of planes standing side by side. Stacked planes use only the
// first of the two, as the base from which rowY works out each plane's place.
constexpr int kFirstPlaneRow = 490, kSecondPlaneRow = 720;
constexpr int kToleranceY = 790, kToleranceRow = 40;
// Stacked planes (vertical interface): the correction row under the turn
// row, and the instruction and tolerance panels beside the buttons, from
// this far above the turn row.
constexpr int kVerticalRowStep = 60, kVerticalPanelRise = 106;
constexpr int kInstructionFont = 7, kSmallInstructionFont = 6;

// The machine test's step titles by run index within the first phase, and
// the titles of the later phases.
constexpr const wchar_t* kIsoSteps[] = {
    L"контрольный замер", L"начальный дисбаланс", L"корректировка №1", L"корректировка №2",
    L"корректировка №3",  L"корректировка №4",    L"со смещением"};
constexpr const wchar_t* kIsoPhases[] = {L"", L"оценка Umar", L"URR испытание",
                                         L"компенсационная проверка"};

// Returns a reference into the main configuration, so setBool through it changes the setting
// itself, and the lamps and later flag() calls see the new value.
Config::Item& item(int id) {
    return mainConfig().item(id);
}
// The index picks one entry of a setting that holds several, such as one per drive (autoTurns,
// brake) or one per plane (planes).
bool flag(int id, int index = 0) {
    return item(id).getBool(index);
}

// The pattern must hold exactly one floating-point conversion, because the argument goes to
// swprintf unchecked.
std::wstring format(const wchar_t* pattern, double a) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, pattern, a);
    return buffer;
}
// The pattern must take the integer first and the floating value second, as in "%dxØ%lg"; swapped
// conversions would read the wrong arguments.
std::wstring format(const wchar_t* pattern, int a, double b) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, pattern, a, b);
    return buffer;
}
// The star in the pattern takes the number of decimals from the argument, so the value is rounded
// to that many places: 2.346 with two decimals gives "2.35".
std::wstring fixed(double v, int decimals) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.*lf", decimals, v);
    return buffer;
}

// Decimals of a shown correction value one unit of which moves the plane's
// unbalance by `perUnit` g·mm: at least `base`, and enough that one step of
// the shown value stays within a quarter of the tolerance, so that placing
// the value as shown (rounding included) reaches the tolerance.
int resolutionDecimals(int base, double perUnit, double tolerance) {
    constexpr int kMostDecimals = 4;
    int d = base;
    // Written as negated comparisons so that NaN is caught as well as zero and negative input.
    // Without a usable ratio or tolerance the base number of decimals stands.
    if (!(perUnit > 0) || !(tolerance > 0) || !std::isfinite(perUnit)) return d;
    // With base 1, perUnit 50 and tolerance 10 the limit is 2.5: one decimal gives a step of 0.1 x
    // 50 = 5, too coarse, two decimals give 0.5, so the result is 2. The cap ends the search when
    // the tolerance is very small.
    while (d < kMostDecimals && std::pow(10.0, -d) * perUnit > tolerance / 4)
        ++d;
    return d;
}

// The unbalance per unit of a shown value that grows with the unbalance
// (a depth, a length, an offset, an arc): the plane's own ratio.
double perUnitOf(double unbalance, double value) {
    // A zero value yields 0, which resolutionDecimals takes as "no ratio" and answers with the
    // base decimals. The absolute value matters for milled flats, whose value can be negative. An
    // unbalance of 120 at a depth of 3 gives 40 per millimetre.
    return std::fabs(value) > 0 ? unbalance / std::fabs(value) : 0.0;
}

// Lamps read the boolean setting whose id is the element's value.
constexpr std::uint32_t lamp(bool entry1 = false) {
    // With entry1 set the lamp reads entry 1 of the setting instead of entry 0, which lets the two
    // cutter buttons share one setting.
    return EF::Lamp | (entry1 ? EF::LampIndex1 : 0u);
}

// Width of a "name;sub" label as View::drawLabel paints it: the name in
// font 4, the subscript in font 0 and the closing character in font 2.
int labelExtent(ui::Canvas& canvas, View& view, std::wstring_view text, wchar_t closing) {
    // Without a semicolon the whole text counts as the name and the subscript stays empty, since
    // substr accepts npos as "to the end".
    const auto split = text.find(L';');
    const std::wstring_view name = text.substr(0, split);
    const std::wstring_view sub =
        split == std::wstring_view::npos ? std::wstring_view{} : text.substr(split + 1);
    const wchar_t closingText[2] = {closing, 0};
    int width = canvas.measureText(name, view.font(4)).width;
    // The subscript ends at the next semicolon, so a third part, such as the unit in "m;1;г", is
    // left out of the width.
    width += canvas.measureText(sub.substr(0, sub.find(L';')), view.font(0)).width;
    if (closing > L' ') width += canvas.measureText(closingText, view.font(2)).width;
    return width;
}

}  // namespace

// Stacked planes all start at the left margin and differ only in their row; planes side by side
// are one column width apart.
int BalanceController::columnX(int p) const {
    return flag(setting::vertPlanes) ? _view->_leftMargin
                                     : _view->_leftMargin + p * _view->_columnWidth;
}

// For stacked planes the index counts upwards from the bottom: with a band height of 400, plane
// index 0 has its turn row at 490 + 200 = 690, index 1 at 490 and index 2 at 290, and each
// correction row lies 60 below. Side by side the rows are the same for every plane.
int BalanceController::rowY(int p, int row) const {
    // Stacked planes have one row each; the correction buttons go one button
    // row below the turn buttons there, so that both can be pressed.
    if (flag(setting::vertPlanes))
        return kFirstPlaneRow + (1 - p) * _view->_bandHeight / 2 +
               (row == 0 ? 0 : kVerticalRowStep);
    return row == 0 ? kFirstPlaneRow : kSecondPlaneRow;
}

// ---------------------------------------------------------------------------
// Layout

void BalanceController::show() {
    // The layout is rebuilt from nothing each time, so handlers only change state and call show()
    // again. Leaving the old elements in place would double the buttons.
    _view->removeElements(*this);
    const int w = _view->logicalWidth();
    // The columns are laid out before any button is placed, because columnX and rowY read the
    // view's margin, column width and band height.
    _view->layoutColumns(_piece->getPlaneMode() != 0, false);
    if (_millingMode) addCutterButtons();
    // While the rotor turns, only the stop button stays, plus the cutters and the feed slider in
    // milling mode. The early return also leaves _balanced and _donePlanes as the last full layout
    // set them.
    if (_turnPlane != 0) {
        _view->addCommandElement(w / 2 - 100, kBottomY, kBottomW, kBottomH, kRunEnded, L"СТОП", 0,
                                 EF::Red, nullptr, true);
        if (_millingMode)
            _view->addCommandElement(800, 210, 445, 40, kFeedSpeed, L"Скорость подачи", 0,
                                     EF::HSlider, nullptr, true);
        return;
    }
    const bool history = historyView();
    const bool tableView = flag(setting::testTableView);
    if (_measureCount > 0 || _millingMode) {
        // Starts as true, and addPlaneButtons clears it at the first shown plane that is out of
        // tolerance. The table view lays out no planes and so checks none, which is why it starts
        // from false there.
        _balanced = !tableView;
        // Must come before addModeButtons, which looks through the placed confirm buttons, and
        // before the exit caption, which reads _balanced.
        if (!tableView) addPlaneButtons();
        if (!history)
            _view->addActionElement(380, 60, 120, 40, L"Снимок!", 0, 0, nullptr, true, [this] {
                if (auto& open = screenOpeners().systemSnapshot) open(this, 0);
            });
        // Milling mode ends the layout here: it has no result buttons, no start button and no
        // exit, only the bottom row with the mode button captioned for balancing.
        if (_millingMode) {
            addBottomButtons(L"Балансировка");
            return;
        }
        // While a constructive angle is being set or the mandrel step is waiting for its run, the
        // result buttons are left out, so the shown run and the view cannot be changed from here
        // in the middle of that step.
        if (_anglePlane == 0 && !_mandrelStep) addResultButtons(_view->_leftMargin + 20);
    } else {
        _view->addActionElement(_view->_leftMargin + 20, kRow1, kButtonW, kButtonH,
                                L"Номер/Заказчик", 0, 0, nullptr, true, [this] {
                                    if (auto& open = screenOpeners().protocolWizard)
                                        open(this, _piece, false, kNumberDone, 10);
                                });
    }
    if (!history) addModeButtons();
    int runs = 0;
    _piece->getRunIndex(&runs);
    // Refinement is offered only from the second run on. The coefficients are refined before the
    // screen is left, so the parent gets control with the new values in place.
    if (_refining && runs > 1)
        _view->addActionElement((w - 200) / 2, kBottomY, kBottomW, kBottomH, L"Уточнить", 0, 0,
                                nullptr, true, [this] {
                                    _piece->refineFactors();
                                    returnToParent();
                                });
    // Overrides what addPlaneButtons found: the test rotor is never reported as a balanced item,
    // neither in the exit caption nor later in the instruction line or the dial colour.
    if (_piece->isTestScheme()) _balanced = false;
    const wchar_t* exit = L"Выход";
    // All three captions send the same kFinish; only the wording follows the state. The cancel
    // cases are tested first, so a refining screen within tolerance still reads "Отмена", and a
    // history view keeps "Выход" even when the item is balanced.
    if (_refining || _mandrelStep || _measureCount == 0)
        exit = L"Отмена";
    else if (_balanced && !history)
        exit = L"Завершить";
    _view->addCommandElement(w - 250, kBottomY, kBottomW, kBottomH, kFinish, exit, 0, 0, nullptr,
                             true);
}

// Both buttons carry the same setting id and differ by the lamp entry: cutter 0 lights from entry
// 0, cutter 1 from entry 1, matching the number handed to toggleCutter.
void BalanceController::addCutterButtons() {
    _view->addActionElement(24, 150, kButtonW, kButtonH, L"Фреза № 1", setting::cutterOn, lamp(),
                            nullptr, true, [this] { toggleCutter(0); });
    _view->addActionElement(kRightX, 150, kButtonW, kButtonH, L"Фреза № 2", setting::cutterOn,
                            lamp(true), nullptr, true, [this] { toggleCutter(1); });
}

void BalanceController::addResultButtons(int x) {
    const bool history = historyView();
    const bool test = _piece->isTestScheme();
    if (!history)
        _view->addActionElement(x, kRow1, kButtonW, kButtonH, L"Печать", 0, 0, nullptr,
                                flag(setting::printer), [this] {
                                    // While refining, the protocol is printed directly, without
                                    // the wizard. The result is kept so that it can be reported
                                    // after the screens above this one are closed.
                                    if (_refining) {
                                        const int result = printProtocol(*_view, *_piece, true);
                                        closeAbove();
                                        reportPrint(*_view, result);
                                    } else if (auto& open = screenOpeners().protocolWizard) {
                                        open(this, _piece, true, kPrintDone, 0);
                                    }
                                });
    _view->addActionElement(x, kRow2, kButtonW, kButtonH, L"Точно", setting::preciseView, lamp(),
                            nullptr, true, [this] { togglePrecise(); });
    if (!flag(setting::testTableView))
        _view->addActionElement(
            x, kRow3, kButtonW, kButtonH, L"Дисбалансы", setting::unbalanceView, lamp(), nullptr,
            true, [this] {
                // The switch needs a full show(), not just a repaint: the unbalance view has no
                // confirm buttons, and the start button is enabled in it without confirmations.
                item(setting::unbalanceView).setBool(!flag(setting::unbalanceView));
                requestSnapshot();
                show();
            });
    if (!test) {
        // The mandrel button needs at least one used plane. In a history view it also needs stored
        // mandrel data (hasNoMandrel() false), and the long press is not offered there.
        bool used = false;
        for (int plane = 1; plane <= kPlanes; ++plane)
            used = used || _piece->isPlaneUsed(plane);
        Element& m = _view->addActionElement(kRightX, kRow1, kButtonW, kButtonH, L"Влияние оправки",
                                             setting::mandrelCompensation,
                                             lamp() | (history ? 0u : EF::LongPress), nullptr,
                                             used && (!history || !_piece->hasNoMandrel()),
                                             [this] { compensateMandrel(0, _view->_longPress); });
        (void)m;
        _view->addActionElement(kRightX, kRow3, kButtonW, kButtonH, L"Суммирование",
                                setting::summingOn, lamp(), nullptr, true,
                                [this] { toggleSumming(); });
    }
    if (!history && !_refining) addBottomButtons(L"Фрезеровка");
    if (!_refining) {
        // getRunIndex returns the shown run and writes the number of runs through the pointer.
        // With 3 runs and index 2 the last run is shown, so "↑" is enabled and "↓" is not.
        int runs = 0;
        const int index = _piece->getRunIndex(&runs);
        _view->addCommandElement(835, 150, 50, 40, kRunUp, L"↑", 0, 0, nullptr, index > 0);
        _view->addCommandElement(835, 268, 50, 40, kRunDown, L"↓", 0, 0, nullptr, index + 1 < runs);
        // One run must remain, so deletion needs at least two. For the test rotor only the last
        // run may go: its phases are looked up by run index, and removing one in the middle would
        // shift every later run into another step.
        if (!history)
            _view->addActionElement(903, 210, 42, 40, L"X", 0, EF::Red, nullptr,
                                    runs >= 2 && (!test || index + 1 == runs),
                                    [this] { deleteRun(); });
    }
}

void BalanceController::addModeButtons() {
    const bool test = _piece->isTestScheme();
    // The mandrel step hides the table, parameter and settings buttons, while the test and start
    // buttons below stay available.
    if (!_mandrelStep) {
        if (test)
            _view->addActionElement(
                kRightX, kRow1, kButtonW, kButtonH, L"Таблица", setting::testTableView, lamp(),
                nullptr, true, [this] {
                    item(setting::testTableView).setBool(!flag(setting::testTableView));
                    show();
                });
        else
            _view->addActionElement(kRightX, kRow2, kButtonW, kButtonH, L"Параметры",
                                    setting::alternativeParams, lamp() | EF::LongPress, nullptr,
                                    true, [this] { toggleParams(_view->_longPress); });
        _view->addActionElement(380, 150, 70, 70, L"⚙", 0, EF::Service, nullptr, true, [this] {
            if (auto& open = screenOpeners().settingsList)
                open(this, L"Измените настройки:", kRunEnded, 9);
        });
    }
    _view->addActionElement(380, 240, 70, 70, L"Тест", 0, 0, nullptr, true, [this] {
        // Success and failure both reply kRunEnded, the id for a run without data, so a run
        // started here does not go through the kRunDone path.
        startProcess(kProcessTest, L"Внимание! Режим тестирования!", kRunEnded, kRunEnded, kFinish,
                     0);
    });
    if (_anglePlane == 0) {
        // Looks for this screen's confirm buttons among the placed elements; the element value is
        // the plane index. If planes 1 and 2 have buttons and _donePlanes is 0b01, plane 2 still
        // blocks the start. Planes without a button do not count, so with none placed the start is
        // free.
        bool allDone = true;
        for (const Element& e : _view->elements())
            if (e.owner == this && e.id == kConfirm && !(_donePlanes & (1u << e.value)))
                allDone = false;
        // The unbalance view and the mandrel step allow a run without confirmations, as neither of
        // them offers the operator a correction to confirm.
        const bool enabled = allDone || flag(setting::unbalanceView) || _mandrelStep;
        const bool external = flag(setting::extControl, _drive);
        _view->addActionElement(50, kBottomY, kBottomW, kBottomH, external ? L"Замер" : L"Пуск", 0,
                                EF::Green, nullptr, enabled, [this] { startRun(); });
    }
}

void BalanceController::addBottomButtons(const wchar_t* modeCaption) {
    const int w = _view->logicalWidth();
    // Without a plane set up for milling an arc there is no mode button, and the clamp button
    // takes its place in the middle of the bottom row instead of standing 300 further right.
    const bool mode = _piece->hasMillingArc();
    if (mode)
        _view->addActionElement((w - 200) / 2, kBottomY, kBottomW, kBottomH, modeCaption, 0, 0,
                                nullptr, _modeLockTick == 0, [this] {
                                    // A zero _modeLockTick means unlocked. Storing the tick and
                                    // laying out again shows the button disabled at once, so a
                                    // second press cannot follow the first.
                                    _modeLockTick = tickCount();
                                    show();
                                });
    if (flag(setting::brake, _drive) && !flag(setting::gearType, 2))
        _view->addActionElement((w - 200) / 2 + (mode ? 300 : 0), kBottomY, kBottomW, kBottomH,
                                L"Зажим", setting::clampOn, lamp(), nullptr, true, [this] {
                                    // Asks the machine for the opposite of the present clamp
                                    // setting and writes nothing itself; the lamp follows the
                                    // setting. Without a machine the press has no effect.
                                    if (MachineBase* m = machine())
                                        m->setBrake(!flag(setting::clampOn));
                                });
    if (_millingMode)
        _view->addActionElement(50, kBottomY, 220, kBottomH, L"Ручной режим", 0, EF::Green, nullptr,
                                true, [this] { startManualSweep(); });
}

// Decides whether a plane has buttons and panels at all. An unused plane never does; milling mode
// keeps only planes with a milling arc, and single-plane factors keep only the V planes.
bool BalanceController::planeShown(int plane) {
    if (!_piece->isPlaneUsed(plane)) return false;
    if (_millingMode && !_piece->isMillingArc(plane)) return false;
    if (_piece->isSinglePlaneFactors() && !_piece->isVPlane(plane)) return false;
    return true;
}

// Tells whether the plane gets the correction row. An exceeded plane gets none, since its
// correction cannot be carried out, except while its own constructive angle is being set. The test
// rotor follows the task of the step, and a workpiece within tolerance has the row only in the
// precise view or during angle entry.
bool BalanceController::needsCorrectionButtons(int plane) {
    const int index = plane - 1;
    if (_piece->isExceeded(index) && _anglePlane != plane) return false;
    if (_piece->isTestScheme()) return isoTask(index) != IsoTask::None;
    if (_mandrelStep) return _piece->isPlaneUsed(plane) || _anglePlane != 0;
    return _piece->isOutOfTolerance(plane) || flag(setting::preciseView) || _anglePlane != 0;
}

void BalanceController::addPlaneButtons() {
    // Turning to an angle needs milling mode, automatic turns or a brake on the current drive.
    // Otherwise the turn buttons are still drawn, but disabled.
    const bool turning =
        _millingMode || flag(setting::autoTurns, _drive) || flag(setting::brake, _drive);
    for (int p = 0; p < _view->_columnCount && p < kPlanes; ++p) {
        const int plane = p + 1;
        const unsigned bit = 1u << p;
        const bool needs = planeShown(plane) && needsCorrectionButtons(plane);
        // A plane with correction buttons waits for "Готово" again once its
        // correction is no longer the one confirmed (a new run, another
        // run shown, a changed view of the correction); a plane without
        // them needs no confirmation.
        if (!needs) {
            // The stored correction is emptied as the bit is set. If a later run puts the plane
            // out of tolerance, its new correction differs from the empty one and the branch below
            // asks for confirmation again.
            _donePlanes |= bit;
            _confirmed[std::size_t(p)] = Correction{};
        } else if ((_donePlanes & bit) && !(_confirmed[std::size_t(p)] == correctionOf(p))) {
            _donePlanes &= ~bit;
        }
        // Skipping comes after the bits are updated, so a hidden plane counts as done and does not
        // hold up the next run.
        if (!planeShown(plane)) continue;
        if (_piece->isOutOfTolerance(plane)) _balanced = false;
        const int x = columnX(p);
        const int width = p % 2 == 0 ? 273 : 274;
        if (needs) addPlaneCorrectionButtons(p, x, rowY(p, 1), width);
        addTurnButtons(p, x, rowY(p, 0), width, turning, needs);
        // Drilled planes are split over hole positions in the same way as constructive ones, so
        // both get the angle button. An exceeded plane is left out because it has no correction to
        // split.
        const bool constr =
            (_piece->isConstrAngles(plane) || _piece->isDrilling(plane)) && !_piece->isExceeded(p);
        if (constr && _anglePlane == 0 && !_mandrelStep && !flag(setting::unbalanceView))
            addPlaneCommand(x, rowY(p, 0) - 60, width, kButtonH, kSetAngles, L"Настроить углы", p,
                            0, true);
        else if (_angleMode && _anglePlane == plane)
            _view->addActionElement(x, rowY(p, 0) - 60, width, kButtonH, L"Отмена", p, 0, nullptr,
                                    true, [this] {
                                        // Both fields are cleared together: _anglePlane alone
                                        // would bring back the other planes' buttons but leave the
                                        // angle mode on for the next plane.
                                        _anglePlane = 0;
                                        _angleMode = false;
                                        show();
                                    });
    }
}

void BalanceController::addPlaneCorrectionButtons(int p, int x, int y, int width) {
    const int plane = p + 1;
    const bool done = _donePlanes & (1u << p);
    // In milling mode the row holds a single milling button, enabled only when _millPlane names
    // this plane; milling takes the place of "Готово".
    if (_millingMode) {
        _view->addActionElement(x, y, width, kButtonH, L"Фрезеровка", p, 0, nullptr,
                                _millPlane == plane, [this, p] { startMilling(p); });
        return;
    }
    // No confirm button is placed in the unbalance view or the mandrel step, so the scan in
    // addModeButtons finds nothing to wait for there.
    if (!flag(setting::unbalanceView) && !_mandrelStep) {
        const IsoTask task = isoTask(p);
        // Steps with a stationary and a travelling mass use the split form of the buttons, with
        // restart and next angle, even when the plane itself is neither constructive nor drilled.
        const bool twoMasses = task == IsoTask::Stationary || task == IsoTask::Travelling;
        // Drilled planes are split over their hole positions like the
        // constructive ones.
        const bool constr =
            (_piece->isConstrAngles(plane) || _piece->isDrilling(plane) || twoMasses) &&
            _anglePlane == 0;
        if (!constr) {
            addPlaneCommand(x, y, width, kButtonH, kConfirm, L"Готово", p, EF::GreenCaption, !done);
        } else {
            // Restart needs positions that have been split already and a plane not yet confirmed;
            // after confirmation the placed masses are taken as final.
            addPlaneCommand(x, y, 40, 40, kRestartConstr, L"↺", p, 0,
                            _piece->hasConstrPositions(p) && !done);
            // As long as isConstrPlaced holds, the button leads on to the next angle; otherwise it
            // confirms the whole plane. Both captions send kConfirm, so the handler must tell the
            // cases apart itself.
            addPlaneCommand(x + 40, y, width - 40, kButtonH, kConfirm,
                            _piece->isConstrPlaced(p) ? L"Следующий угол" : L"Готово", p,
                            EF::GreenCaption, !done);
        }
        // In the first phase the operator chooses the starting masses, one in each outer column;
        // the middle column (index 1) has no mass of its own. The button stands 60 above the
        // correction row, clear of the confirm button.
        if (isoFirstPhase() && task == IsoTask::Mass && p != 1)
            _view->addActionElement(
                x, y - 60, width, kButtonH, L"Ввести значение массы", p, 0, nullptr, true,
                [this, p] { prompt(L"", [this, p](double v) { setIsoMass(p, v); }); });
    }
    if (_refining && _anglePlane == 0) {
        const double mass = _piece->getInstalledMass(p);
        // A negative installed mass means that none has been entered, and it is shown as "?.?"
        // rather than as a number.
        const std::wstring text = mass < 0 ? std::wstring(L"?.?") : format(L"%lg", mass);
        const std::wstring label = L"m;" + std::to_wstring(plane) + L";г";
        addPlaneCommand(x + 100, y + 96, p % 2 == 0 ? 160 : 161, kButtonH, kInstalledMass, text, p,
                        0, true)
            .text2 = label;
    }
}

void BalanceController::addTurnButtons(int p, int x, int y, int width, bool turning,
                                       bool withCorrection) {
    const int plane = p + 1;
    const bool done = _donePlanes & (1u << p);
    // In the first phase of the machine test one angle serves all planes, so only the first column
    // has the entry button and no column has a turn button. The display derives the angle of the
    // other planes by adding 90°.
    if (isoFirstPhase()) {
        if (p == 0)
            addPlaneCommand(x, y, width, kButtonH, kEnterAngle, L"Ввести значение угла", p, 0,
                            true);
        return;
    }
    if (_anglePlane == plane && withCorrection) {
        addPlaneCommand(x, y, width, kButtonH, kEnterAngle, L"Ввести значение угла", p, 0, true);
        // Stacked planes have their correction row right below: the turn
        // button goes under it.
        const int below = flag(setting::vertPlanes) ? 2 * kVerticalRowStep : 60;
        // Side by side the turn button goes 60 below the entry button. Stacked, the correction row
        // already occupies that place, so it goes 120 below: entry at 490, confirm at 550, turn at
        // 610.
        addPlaneCommand(x, y + below, width, kButtonH, kTurn, L"Довернуть на угол", p, 0,
                        turning && !done);
        return;
    }
    // While one plane's angle is being set, the other planes have no turn button, so the rotor
    // cannot be sent to another plane's angle from here.
    if (_anglePlane == 0 && !_mandrelStep && !historyView())
        addPlaneCommand(x, y, width, kButtonH, kTurn, L"Довернуть на угол", p, 0, turning && !done);
}

Element& BalanceController::addPlaneCommand(int x, int y, int width, int height, int id,
                                            const std::wstring& caption, int plane,
                                            std::uint32_t flags, bool enabled) {
    // The action stores the plane before calling onCommand, since a command id alone does not say
    // which plane's button was pressed. The id is also written into the element, which lets
    // addModeButtons find the confirm buttons and the painting find the mass fields.
    Element& e = _view->addActionElement(x, y, width, height, caption, plane, flags, nullptr,
                                         enabled, [this, id, plane] {
                                             _commandPlane = plane;
                                             onCommand(id);
                                         });
    e.id = id;
    return e;
}

// ---------------------------------------------------------------------------
// Instruction line

std::wstring BalanceController::instruction() {
    const bool test = _piece->isTestScheme();
    const std::wstring def =
        test ? L"Убедитесь в безопасности и запустите вращение контрольного ротора:"
             : L"Убедитесь в безопасности и запустите вращение изделия:";
    // The checks run from the most pressing state to the least: a turn in progress hides
    // everything else, then come the table title, the state before the first run, the mandrel step
    // and milling. Moving a check changes which text wins when several states hold at once.
    if (_turnPlane != 0)
        return _sweeping ? L"Внимание, идет фрезеровка!"
                         : L"Осуществляется поворот на заданный угол";
    int runs = 0;
    const int index = _piece->getRunIndex(&runs);
    if (flag(setting::testTableView)) {
        int start = 0, length = 0;
        const int phase = _piece->getTestPhase(index, &start, &length);
        std::wstring title;
        // The step titles cover only run indexes 0 to 6 of the first phase. The range check keeps
        // an index of -1, or one past the table, from reading outside the array; the title is then
        // empty.
        if (phase == 0)
            title = index >= 0 && index < 7 ? kIsoSteps[index] : L"";
        else if (phase > 0 && phase < 4)
            title = kIsoPhases[phase];
        // Run index 6 has a general title in the table; once the turn of the coordinate system is
        // chosen, the title names it: 1 stands for 60°, any other non-zero value for 90°.
        if (phase == 0 && index == 6 && _isoTurn != 0)
            title = _isoTurn == 1 ? L"со смещением 60°" : L"со смещением 90°";
        return L"Таблица результатов испытаний (" + title + L")";
    }
    if (_measureCount == 0) return def;
    if (_mandrelStep)
        return L"Переверните изделие на 180° относительно оправок и запустите вращение:";
    if (_millingMode) return L"Выберите плоскость для фрезеровки сделав доворот";
    if (test) {
        // Counts the runs up to and including the shown one, so stepping back to an earlier run
        // brings back the instruction that belonged to it. The ranges below are test steps, not
        // workpiece runs.
        const int n = _piece->countTestRuns(index + 1);
        if (n == 0) return L"Установите корректирующие массы в торцевых плоскостях ротора:";
        if (n == 1) return L"Установите массы в плоскостях около контрольных плоскостей:";
        if (n >= 2 && n <= 5)
            return L"Корректировка №" + std::to_wstring(index) + L" дисбаланса контрольного ротора";
        if (n == 6)
            return _isoTurn == 1 ? L"Выполните поворот системы координат на 60°:"
                   : _isoTurn == 2 ? L"Выполните поворот системы координат на 90°:"
                                   : L"Выполните поворот системы координат:";
        if (n == 7) return L"Установите контрольный груз в третьей плоскости:";
        if (n >= 8 && n <= 18) return L"Перенесите контрольный груз в третьей плоскости:";
        if (n == 19 || n == 31) return L"Установите стационарные и перемещаемые контрольные грузы:";
        if (n >= 20 && n <= 29) return L"Перенесите перемещаемые контрольные грузы:";
        if (n == 30) return L"Снимите все контрольные грузы и добейтесть D < 5 × Umar:";
        if (n == 32) return L"Перенесите перемещаемые контрольные грузы на 180°:";
        if (n == 33) return L"Уберите перемещаемые контрольные грузы:";
        if (n == -1) return L"Не достигнута необходимая точность!";
        return L"Испытания контрольного ротора завершены:";
    }
    if (_anglePlane != 0)
        return L"Установите любой конструктивный угол изделия в плоскости " +
               std::to_wstring(_anglePlane) + L" в позицию коррекции:";
    // The view is tested before the balanced state: an operator looking at the measured unbalances
    // keeps that title even when the item is within tolerance.
    if (flag(setting::unbalanceView)) return L"Измеренные дисбалансы изделия:";
    if (_balanced) return L"Изделие сбалансировано!";
    // A result below 1 means that there is no such plane, so isCentring is asked only for a valid
    // plane number.
    const int last = _piece->lastPlane(true);
    if (last >= 1 && _piece->isCentring(last)) return L"Смещение главной центральной оси инерции";
    return L"Скорректируйте дисбалансы на изделии:";
}

// ---------------------------------------------------------------------------
// Painting

void BalanceController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // The line is worked out afresh at each paint, so a state change needs no separate update of
    // the title.
    _title = instruction();
    // Milling works on the correction angle, so the unbalance view is ignored in milling mode even
    // if its setting is still on.
    const bool view = flag(setting::unbalanceView) && !_millingMode;
    // In the mandrel step the item waits for a run, not for a correction, so no title, dial or
    // button may signal that a plane is in position.
    const unsigned inPosition = _mandrelStep ? 0 : _inPosition;
    const ui::Rect band{0, 0, _view->logicalWidth(), _view->logicalHeight()};
    drawPlaneTitles(canvas, band, _title, _piece->getPlaneLabels(), inPosition,
                    _refining ? L" (уточнение КВ)" : nullptr, false,
                    _piece->isSinglePlaneFactors());
    drawHeader(canvas);
    const std::wstring name = _piece->getName(false);
    drawSpeedRange(canvas, int(_piece->getSpeed()), name.c_str(), nullptr);
    drawOperator(canvas, true, false);
    // The dial turns green in two cases: a plane stands at its correction angle, or the item is
    // balanced. The second is dropped in the unbalance view, the first is not.
    const bool green = !_mandrelStep && (inPosition != 0 || (_balanced && !view));
    _view->drawDial(canvas, false, green);
    drawValue(canvas, 532, 150, 218, false, nullptr, _view->_dialValue);
    int runs = 0;
    const int index = _piece->getRunIndex(&runs);
    if (_measureCount > 0 && _anglePlane == 0 && !_mandrelStep && !_refining && !_millingMode)
        drawStepCounter(canvas, index, runs);
    drawAngleMarks(canvas);
    drawPlanes(canvas);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, inPosition);
}

void BalanceController::drawAngleMarks(ui::Canvas& canvas) {
    if (_measureCount == 0 || flag(setting::testTableView)) return;
    const bool view = flag(setting::unbalanceView) && !_millingMode;
    const std::wstring labels = _piece->getPlaneLabels();
    // Goes from the last plane to the first, so that where marks overlap the mark of plane 1 is
    // painted last and lies on top.
    for (int p = std::min(_view->_columnCount, kPlanes) - 1; p >= 0; --p) {
        const int plane = p + 1;
        if (!_piece->isPlaneUsed(plane) || _anglePlane == plane) continue;
        // During a turn only the target plane keeps its mark. A manual sweep has _turnPlane at -1,
        // which is not above zero, so all marks stay.
        if (_turnPlane > 0 && _turnPlane != plane) continue;
        // A confirmed plane loses its mark, and so does one within tolerance, because
        // addPlaneButtons sets its bit too. The unbalance view shows them regardless, as it
        // reports the measurement and not the work left.
        if ((_donePlanes & (1u << p)) && !view) continue;
        if (_piece->isTestScheme() && _piece->isVPlane(plane) && view) continue;
        if (_millingMode && !_piece->isMillingArc(plane)) continue;
        if (_piece->isSinglePlaneFactors() && !_piece->isVPlane(plane)) continue;
        double angle = _piece->getResultAngle(p, view);
        // The first phase of the machine test uses the operator's angle instead of a result: with
        // _isoAngle at 300 the first plane is marked at 300° and the others at 390°, folded to
        // 30°.
        if (isoFirstPhase() && !view) angle = wrapAngle(_isoAngle + (p == 0 ? 0 : 90));
        // A milling arc is drawn with its own angular length, but no shorter than 6°, so that a
        // small arc remains visible. In the unbalance view and for other kinds of correction the
        // length is 0.
        const double arc = _piece->isMillingArc(plane) && !view
                               ? std::max(6.0, _piece->getResultValue(p, false))
                               : 0.0;
        // A plane beyond the label string falls back to its digit: index 2 gives '3'.
        drawAngleMark(canvas, p < int(labels.size()) ? labels[std::size_t(p)] : L'1' + p, arc,
                      wrapAngle(angle));
    }
}

void BalanceController::drawPlanes(ui::Canvas& canvas) {
    if (flag(setting::testTableView)) {
        drawTestTable(canvas);
        return;
    }
    for (int p = 0; p < _view->_columnCount && p < kPlanes; ++p) {
        const int plane = p + 1;
        if (!planeShown(plane)) continue;
        const int x = columnX(p);
        int toleranceX = x, toleranceY = kToleranceY, instructionX = x,
            instructionY = kFirstPlaneRow + 50;
        if (flag(setting::vertPlanes)) {
            // Each stacked plane's panels beside its buttons, in its own row.
            instructionX = x + _view->_columnWidth;
            toleranceX = x + 2 * _view->_columnWidth;
            instructionY = toleranceY = rowY(p, 0) - kVerticalPanelRise;
        }
        // While refining, the place of the tolerance is taken by the labels of the installed-mass
        // fields, except during the entry of a constructive angle.
        if (!_refining || _anglePlane != 0)
            drawTolerance(canvas, plane, toleranceX, toleranceY);
        else
            _view->drawKeyLabels(canvas, kInstalledMass, false);
        if (_measureCount > 0 && !_mandrelStep)
            drawPlaneInstruction(canvas, plane, instructionX, instructionY);
    }
}

void BalanceController::drawTolerance(ui::Canvas& canvas, int plane, int x, int y) {
    std::wstring unitName;
    // No machine, or a machine that reports 0, ends in a unit factor of 1, which keeps the
    // divisions below defined and shows the values unscaled.
    double units = machine() ? machine()->getUnits(&unitName) : 0.0;
    if (units == 0) units = 1;
    const bool test = _piece->isTestScheme();
    const std::wstring labels = _piece->getPlaneLabels();
    const wchar_t c = plane - 1 < int(labels.size()) ? labels[std::size_t(plane - 1)] : L'1';
    const std::wstring sub(1, wchar_t(std::towlower(c)));
    const double tolerance = _piece->getTolerance(plane);
    const double shown = tolerance / units;
    const ui::Font& font = _view->font(7);
    const int width = _view->_columnWidth;
    // "D" with "tol" and the plane letter lowered as a subscript ("U", "mar"
    // for the test rotor), closed by "=", then the tolerance in units.
    const std::wstring label = std::wstring(test ? L"U;mar" : L"D;tol") + sub;
    // The label's name stands on the line of the larger value text.
    const int lift = std::max(
        0, canvas.measureText(L"D", font).height - canvas.measureText(L"D", _view->font(4)).height);
    _view->drawLabel(canvas, x + 2, y + lift, label, L'=', true, 0);
    // drawLabel paints the name, subscript and closing sign in three fonts, so the tolerance value
    // can only be placed after measuring them the same way. A change in how labels are painted
    // must be made in labelExtent too.
    const int labelWidth = labelExtent(canvas, *_view, label, L'=');
    canvas.drawText(L" " + fixed(shown, shown >= 1000 ? 0 : 2) + L" " + unitName, font,
                    View::paletteColor(kPaletteBlack),
                    ui::Rect{x + labelWidth, y, width - labelWidth, 40},
                    TF::Left | TF::Top | TF::SingleLine);
    // The tolerance alone is shown before the first run. On the test rotor the measured lines are
    // painted only for correction planes.
    if (_measureCount == 0 || (test && !_piece->isCorrectionPlane(plane))) return;
    const double d = _piece->getResultValue(plane - 1, true);
    int runs = 0;
    const int index = _piece->getRunIndex(&runs);
    bool out = _piece->isOutOfTolerance(plane);
    if (test && index == 0) out = tolerance > 0 && d / tolerance > 5;
    // For a workpiece red means out of tolerance and green within it; blue replaces green while
    // the rotor stands at the correction angle of that plane.
    ui::Color color = View::paletteColor(out ? kPaletteRed : kPaletteGreen);
    if (!out && (_inPosition & (1u << (plane - 1)))) color = kBlue;
    // For the test rotor this replaces the colours chosen above: red while the last run is shown
    // and countTestRuns(-1) differs from the number of runs, black otherwise.
    if (test)
        color = View::paletteColor(
            index + 1 == runs && _piece->countTestRuns(-1) != runs ? kPaletteRed : kPaletteBlack);
    canvas.drawText(L"D = " + fixed(d / units, 2) + L" " + unitName, font, color,
                    ui::Rect{x, y + kToleranceRow, width, 40}, TF::Left | TF::Top | TF::SingleLine);
    // The unbalance as a multiple of the tolerance: 25 against a tolerance of 10 reads "D = 2.50
    // x", followed by the tolerance label. A zero tolerance shows a dash instead of dividing.
    const std::wstring ratio =
        L"D = " + (tolerance > 0 ? fixed(d / tolerance, 2) : std::wstring(L"-")) + L" x ";
    const int rowY = y + 2 * kToleranceRow;
    canvas.drawText(ratio, font, color, ui::Rect{x, rowY, width, 40},
                    TF::Left | TF::Top | TF::SingleLine);
    const int ratioWidth = canvas.measureText(ratio, font).width;
    _view->drawLabel(canvas, x + ratioWidth + 2, rowY + lift,
                     std::wstring(test ? L"U;mar" : L"D;tol") + sub, 0, true, 0);
}

// Builds the texts of one plane's panel without painting, and an empty result means that nothing
// is drawn. The branches run from the state of the screen (angle entry, turn, unbalance view,
// machine test) to the plane's kind of correction, so a screen state wins over the kind.
BalanceController::PlaneInstruction BalanceController::planeInstruction(int plane) {
    const int p = plane - 1;
    const bool view = flag(setting::unbalanceView) && !_millingMode;
    const bool precise = flag(setting::preciseView);
    const int decimals = precise ? 2 : 1;
    // With true getResultValue gives the unbalance, with false the correction in its own unit:
    // depth, arc or offset. Their ratio drives the number of decimals in the branches below.
    const double unbalance = _piece->getResultValue(p, true);
    const double tolerance = _piece->getTolerance(plane);
    std::wstring first, second, value;
    double angle = wrapAngle(_piece->getResultAngle(p, view));
    bool hasSecond = true;
    int supports = 0;
    // Counts the planes switched on in the settings. With more than two the drilling text uses its
    // short form.
    for (int s = 0; s < kPlanes; ++s)
        supports += flag(setting::planes, s) ? 1 : 0;
    const bool moreSupports = supports > 2;
    if (_anglePlane != 0) {
        if (_anglePlane != plane) return {};
        first = L"Конструктивный угол:";
        // Until an angle has been entered the panel follows the live dial, so the operator can
        // turn the rotor and read the angle; afterwards it holds the entered one.
        angle = _angleEntered ? wrapAngle(_piece->getTrialAngle(p)) : wrapAngle(_view->_dialValue);
        hasSecond = false;
    } else if (_turnPlane != 0) {
        // A manual sweep has _turnPlane at -1, which matches no plane, so every panel stays empty
        // during it.
        if (_turnPlane != plane) return {};
        first = L"Угол доворота:";
        angle = turningAngle(p);
        hasSecond = false;
    } else if (view) {
        first = L"Угол дисбаланса:";
        second = L"Величина дисбаланса:";
        value = fixed(_piece->getResultValue(p, true), decimals) + L" г";
    } else if (_piece->isTestScheme()) {
        // Only what the step asks for: a column without a task stays empty.
        const IsoTask task = isoTask(p);
        if (task == IsoTask::None) return {};
        first = L"Угол установки:";
        second = task == IsoTask::Stationary   ? L"Установите стац. груз:"
                 : task == IsoTask::Travelling ? L"Установите перем. груз:"
                 : task == IsoTask::Remove     ? L"Удалите массу:"
                                               : L"Установите груз:";
        // The test masses are placed as computed: the mass step of the test
        // scheme would round away the resolution the test needs.
        double mass = _piece->getCorrectionMass(p, true);
        // Removal concerns the control mass placed in an earlier step, so both the mass and the
        // angle come from the test and not from the latest result.
        if (task == IsoTask::Remove) {
            mass = isoControlMass();
            angle = isoRemovalAngle();
        }
        // The first placement is not computed from a measurement: outer columns show the
        // operator's masses, the first at the entered angle and the third 90° further on.
        if (isoFirstPhase() && p != 1) {
            angle = wrapAngle(_isoAngle + (p == 0 ? 0 : 90));
            mass = p == 0 ? _isoMass1 : _isoMass2;
        }
        // One gram at radius r moves the unbalance by r g·mm, so the radius is the ratio, and half
        // of Umar is the goal. With r = 100 and Umar = 40 the limit is 20 / 4 = 5: a step of 0.1 g
        // moves 10, a step of 0.01 g moves 1, so two decimals are shown.
        value = fixed(mass, resolutionDecimals(decimals, isoRadius(), 0.5 * isoUmar())) + L" г";
    } else if (_piece->isDrilling(plane)) {
        first = L"Угол корректировки:";
        const double diameter = _piece->getDrillDiameter(plane);
        if (_piece->isRadialDrilling(plane)) {
            // The parameter holds the holes beyond the first, hence the added one: a stored 2
            // reads as 3 holes.
            const int holes = int(_piece->getParamByIndex(_piece->getRowIndex(plane) +
                                                          workpiece::column::kExtraHoles)) +
                              1;
            second = format(moreSupports ? L"Сверлить %dxØ%lg на h:"
                                         : L"Высверлите %d отверстий Ø%lg на глубину:",
                            holes, diameter);
        } else {
            second = format(moreSupports ? L"Сверлить Ø%lg на h:" : L"Высверлите Ø%lg на глубину:",
                            diameter);
        }
        const double depth = _piece->getResultValue(p, false);
        value = fixed(depth, resolutionDecimals(decimals, perUnitOf(unbalance, depth), tolerance)) +
                L" мм";
    } else if (_piece->isMillingFlat(plane)) {
        first = L"Угол корректировки:";
        second = L"Фрезеровать лыску:";
        const double v = _piece->getResultValue(p, false);
        const int row = _piece->getRowIndex(plane);
        // The sign of the value tells which dimension was computed. Zero or more is a depth, with
        // the width read from the parameters; a negative value is a width, so -12 means 12 mm wide
        // at the depth from the parameters.
        const double depth = v >= 0 ? v : _piece->getParamByIndex(row + 9);
        const double width = v >= 0 ? _piece->getParamByIndex(row + 8) : -v;
        const int d = resolutionDecimals(decimals, perUnitOf(unbalance, v), tolerance);
        value = L"Глубина: " + fixed(depth, d) + L" мм\nШирина: " + fixed(width, d) + L" мм";
    } else if (_piece->isMillingArc(plane)) {
        const double v = _piece->getResultValue(p, false);
        // The correction angle is the middle of the arc, so half the arc lies on each side. An
        // angle of 10° with an arc of 40° gives a start of -10°, shown as 350°, and an end of
        // 390°, shown as 30°.
        double start = angle - v / 2;
        if (start < 0) start += 360;
        double end = start + v;
        if (end > 360) end -= 360;
        first = L"Нач.угол фрезеровки:";
        angle = wrapAngle(start);
        second = L"Кон.угол фрезеровки:";
        value = fixed(wrapAngle(end),
                      resolutionDecimals(decimals, perUnitOf(unbalance, v), tolerance)) +
                L"°";
    } else if (_piece->isCentring(plane)) {
        first = L"Угол смещения:";
        second = L"Величина смещения:";
        const double offset = _piece->getResultValue(p, false);
        // Starts with one decimal more than the other corrections, so an offset has two places
        // normally and three in the precise view, before the tolerance asks for more.
        value = fixed(offset,
                      resolutionDecimals(decimals + 1, perUnitOf(unbalance, offset), tolerance)) +
                L" мм";
    } else {
        const double mass = _piece->getCorrectionMass(p, precise);
        // The radius is the g·mm moved by one gram. At a radius of 80 with a tolerance of 16 the
        // limit is 4: a step of 0.1 g moves 8 and a step of 0.01 g moves 0.8, so the mass is shown
        // with two decimals.
        const int massDecimals = resolutionDecimals(decimals, _piece->getRadius(plane), tolerance);
        // A plane within tolerance whose mass rounds to nothing needs no
        // correction: no "Установите массу: 0.0 г".
        if (!_piece->isOutOfTolerance(plane) &&
            std::round(std::abs(mass) * std::pow(10, massDecimals)) == 0)
            return {};
        first = L"Угол корректировки:";
        second = _piece->isRemovingMass(plane) ? L"Удалите массу:" : L"Установите массу:";
        value = fixed(mass, massDecimals) + L" г";
        // A mass on an arc is spread evenly along it: its length follows from
        // the plane's mass per millimetre of arc.
        const double perMm =
            _piece->getParamByIndex(_piece->getRowIndex(plane) + workpiece::column::kArcLinearMass);
        // The check for a positive mass per millimetre also guards the division. A mass of 30 g at
        // 0.5 g per millimetre is spread over 60 mm.
        if (_piece->isArcMass(plane) && perMm > 0)
            second = L"Распределите массу по дуге " + fixed(mass / perMm, 0) + L" мм:";
    }
    // The angle stays, but the amount gives way to the warning, because it cannot be carried out.
    // The unbalance view keeps its number, since that is a measurement and not a correction.
    if (hasSecond && !view && _piece->isExceeded(p))
        value = L"Дисбаланс превышает\nпредел корректировки!";
    PlaneInstruction shown;
    shown.shown = true;
    shown.first = first;
    shown.angle = fixed(angle, decimals) + L"°";
    if (hasSecond) {
        shown.second = second;
        shown.value = value;
    }
    return shown;
}

void BalanceController::drawPlaneInstruction(ui::Canvas& canvas, int plane, int x, int y) {
    const int p = plane - 1;
    const PlaneInstruction shown = planeInstruction(plane);
    if (!shown.shown) return;
    const ui::Font& font = _view->font(7);
    const ui::Color black = View::paletteColor(kPaletteBlack);
    const int width = _view->_columnWidth - 10;
    // Label and value on lines of their own: the column is narrow. A text of
    // three lines (a wrapped drilling label, the milled flat's depth and
    // width) is set smaller, so that it ends above the correction buttons.
    // The angle plane's "Довернуть на угол" lies where the angle would be:
    // the angle moves down to the second place, which that plane leaves free.
    const bool underTurnButton = _anglePlane == plane && !flag(setting::vertPlanes);
    // With the planes side by side y is 540 and the turn button begins at 550, so the angle is
    // moved to 620. Stacked planes have the panel beside the buttons and need no shift.
    const ui::Rect firstBox{x + 10, underTurnButton ? y + 80 : y, width, 80};
    drawWrapped(canvas, shown.first + L"\n" + shown.angle, firstBox,
                {kInstructionFont, kSmallInstructionFont}, black, TF::Left | TF::Top);
    if (!shown.second.empty())
        drawWrapped(canvas, shown.second + L"\n" + shown.value,
                    ui::Rect{x + 10, y + 80, width, 100}, {kInstructionFont, kSmallInstructionFont},
                    black, TF::Left | TF::Top);
    // The bearing warning appears only while the unbalance is below the tolerance raised by the
    // threshold in percent: a tolerance of 20 and a threshold of 50 give a limit of 30.
    if (_piece->isBearingFactors() && _piece->getBearingAlarms() != 0 &&
        _piece->getResultValue(p, true) <
            _piece->getTolerance(plane) * (100 + item(setting::dftThresholdD).getFloat()) / 100) {
        // The bearing frequencies are numbered over the used planes only, so the used planes
        // before this one are counted: with planes 1, 3 and 4 in use, plane 3 has position 1.
        int position = 0;
        for (int q = 1; q < plane; ++q)
            position += _piece->isPlaneUsed(q) ? 1 : 0;
        const double stored = _piece->getDftFreq(position, true);
        const double now = _piece->getDftFreq(position, false);
        // Shows the present value as a multiple of the stored one, or the present value itself
        // when nothing is stored, which avoids a division by zero.
        canvas.drawText(L"Подшипник неисправен\n" + fixed(stored != 0 ? now / stored : now, 2),
                        font, View::paletteColor(kPaletteRed), ui::Rect{x, y + 140, width, 80},
                        TF::Left | TF::Top);
    }
}

void BalanceController::drawTestTable(ui::Canvas& canvas) {
    int runs = 0;
    const int index = _piece->getRunIndex(&runs);
    // Both start at 0, so if getTestPhase leaves them unset the loops below draw the headings and
    // no rows.
    int start = 0, length = 0;
    const int phase = _piece->getTestPhase(index, &start, &length);
    const bool precise = flag(setting::preciseView);
    const ui::Font& font = _view->font(7);
    const int x0 = _view->_leftMargin;
    const int cw = _view->_columnWidth > 0 ? _view->_columnWidth : 380;
    const int top = 380, rowH = 40;
    auto cell = [&](const std::wstring& text, int x, int y, int w, ui::Color c) {
        canvas.drawText(text, font, c, ui::Rect{x, y, w, rowH},
                        TF::Center | TF::VCenter | TF::SingleLine);
    };
    const ui::Color black = View::paletteColor(kPaletteBlack);
    for (int col = 0; col < 3; ++col) {
        const bool middle = col == 1;
        // The middle column exists only in phase 1, where it lists the position and size of the
        // travelling mass. The third column needs phase 1 or 2; in other phases the first column
        // stands alone at full width.
        if (middle && phase != 1) continue;
        if (!middle && phase != 1 && phase != 2 && col != 0) continue;
        const int x = x0 + col * cw;
        const bool relative = phase == 1 || phase == 2;
        if (middle) {
            cell(L"Угол, °", x, top, cw / 2, black);
            cell(L"Груз, г", x + cw / 2, top, cw / 2, black);
        } else {
            cell(L"Дисб., гмм", x, top, relative ? cw / 2 : cw, black);
            if (relative) cell(L"U относ.", x + cw / 2, top, cw / 2, black);
        }
        const int testPlane = col;
        double sum = 0;
        int made = 0;
        // Only runs already made enter the mean, so during the phase it shifts with every new run,
        // and the relative values of earlier rows change with it.
        for (int r = 0; r < length; ++r)
            if (start + r < runs) {
                sum += _piece->getRunUnbalance(start + r, testPlane, nullptr);
                ++made;
            }
        const double mean = made > 0 ? sum / made : 0;
        for (int r = 0; r < length; ++r) {
            const int run = start + r;
            const int y = top + rowH * (r + 1);
            ui::Color c = black;
            // The shown run is painted inverted, but only when it is not the last one: on the last
            // run the operator is at the current state and no row needs marking.
            if (run == index && index + 1 != runs) {
                canvas.fillRect(ui::Rect{x, y, cw, rowH}, View::paletteColor(kPaletteBlack));
                c = View::paletteColor(0);
            }
            if (middle) {
                // The mass moves on by 30° per row, so row index 4 reads 120°.
                cell(std::to_wstring(30 * r), x, y, cw / 2, c);
                // The test mass that travels round the third plane: the
                // middle test plane's first test value, the same on every row.
                cell(fixed(_piece->getTestParam(1, 0), 1), x + cw / 2, y, cw / 2, c);
                continue;
            }
            // Rows of the phase that have no run yet show a dash, and their relative cell stays
            // blank.
            if (run >= runs) {
                cell(L"-", x, y, relative ? cw / 2 : cw, c);
                continue;
            }
            const double u = _piece->getRunUnbalance(run, testPlane, nullptr);
            cell(fixed(u, precise ? 2 : 1), x, y, relative ? cw / 2 : cw, c);
            // Without a positive mean there is nothing to relate to and the cell is left empty.
            // With a mean of 12 a run of 14 reads 1.17.
            if (relative && mean > 0) {
                const double rel = u / mean;
                ui::Color rc = c;
                // In phase 1 a run more than 12 percent away from the mean is marked red: 14
                // against a mean of 12 deviates by 0.167 and is marked, 13 deviates by 0.083 and
                // is not. Phase 2 shows the ratio without this check.
                if (phase == 1 && std::fabs(rel - 1) > 0.12) rc = View::paletteColor(kPaletteRed);
                cell(fixed(rel, precise ? 3 : 2), x + cw / 2, y, cw / 2, rc);
            }
        }
    }
}
