/*
 * Guides the operator through the runs that yield a workpiece's built-in influence coefficients,
 * and lets those coefficients be viewed, edited, printed and saved. Step 0 is the run without
 * trial masses; any other step is the 1-based number of the correction plane whose trial mass is
 * under test, with a counter mass in the other plane at 180°. Confirming both masses enables the
 * run, the machine controller reports back through onCommand, and recordRun stores the result,
 * moves on or computes the coefficients. Bit masks indexed by step remember finished runs and
 * known angles. State changes come first, then show() rebuilds the elements from them.
 */
#include "screens/CalibrationController.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cwchar>
#include <string>

#include "machine/MachineBase.h"
#include "screens/ProtocolWizard.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/Coefficients.h"
#include "workpiece/Extraction.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr int kBottomY = 944;
constexpr int kBottomW = 200, kBottomH = 60;
constexpr int kSideButtonW = 272, kSideButtonH = 40;
constexpr int kToolX = 380;
constexpr int kStepButtonX = 835;
constexpr int kClampX = 973;
constexpr int kPlaneRow0 = 500, kPlaneRow1 = 660;
constexpr int kPlaneButtonW = 273;
// A trial mass at or below this counts as not entered: confirmMass then opens the entry popup
// instead of accepting it.
constexpr double kMinTrialMass = 1e-5;

constexpr const wchar_t* kRunTitle = L"Внимание! Идёт замер коэффициентов влияния";
constexpr const wchar_t* kNoDataText = L"Измерение не было произведено до конца!";

// The rows of the coefficient view: letter and index in a plane's set of
// four (K0, K1, K3, K2 from top to bottom).
struct FactorRow {
    wchar_t letter;
    int index;
    int y;
};
// The rows follow the display order, not the array order. For the second plane, whose set starts
// at 4, they address elements 4, 5, 7 and 6 from top to bottom.
constexpr FactorRow kFactorRows[4] = {
    {L'K', 0, 400}, {L'k', 1, 460}, {L'B', 3, 520}, {L'b', 2, 580}};

}  // namespace

CalibrationController* CalibrationController::create(Controller* parent, WorkpieceBase* piece,
                                                     int replyId) {
    auto* screen = new CalibrationController;
    screen->init(parent, L"");
    screen->_piece = piece;
    screen->_replyId = replyId;
    // The setting outlives a single screen, so it is cleared here to make the procedure view come
    // up first.
    mainConfig().item(setting::showBuiltInFactors).setBool(false);
    // Stored coefficients are read at once, so the coefficient view has values to show before any
    // run is made.
    piece->loadOrSaveFactors(screen->_builtInFactors.data(), false);
    // Selects the belt or the other drive's entry in the settings kept per drive: brake, automatic
    // turns and external control.
    screen->_driveIndex = piece->isBeltDrive() ? 1 : 0;
    piece->setTrialMass(0, 0);
    if (MachineBase* machine = screen->_view->machine()) machine->setPiece(piece);
    screen->_view->setController(screen);
    screen->show();
    screen->_view->redraw(-1);
    return screen;
}

// ---------------------------------------------------------------------------
// Steps

int CalibrationController::requiredRuns() const {
    // Builds a mask in the layout of _doneRuns: bit 0 for the run without masses, bit p for plane
    // p. Planes 1 and 3 give 1 | 2 | 8 = 11. The walk ends when nextPlane returns 0.
    int runs = 1;
    for (int p = _piece->nextPlane(0, true); p != 0; p = _piece->nextPlane(p, true))
        runs |= 1 << p;
    return runs;
}

// Turns a plane number into a place in the sequence, since plane numbers may have gaps. With
// planes 1 and 3, step 3 is position 2. The early stop relies on nextPlane giving ascending
// numbers.
int CalibrationController::stepPosition() const {
    if (_step == 0) return 0;
    int position = 0;
    for (int p = _piece->nextPlane(0, true); p != 0 && p <= _step; p = _piece->nextPlane(p, true))
        ++position;
    return position;
}

// The first and last correction planes form the pair. With a single correction plane both are the
// same, and that plane itself is returned.
int CalibrationController::otherPlane() const {
    const int first = _piece->nextPlane(0, true);
    return _step == first ? _piece->lastPlane(true) : first;
}

// Scales the step plane's trial mass by the plane geometry to get the mass for the opposite plane.
// For a mass of 10 in the first plane with g[0] = 100 and g[1] = 300, the result is 10 * 100 / 400
// = 2.5. Needs _step > 0, because trial masses are indexed from plane number minus one.
double CalibrationController::counterMass() const {
    const double m = _piece->getTrialMass(_step - 1);
    PlaneGeometry g;
    _piece->getGeometry(&g);
    // Without a positive g[1] the ratio has no meaning, so both planes get the same mass.
    if (g.g[1] <= 0) return m;
    if (otherPlane() == _piece->lastPlane(true)) return m * g.g[0] / (g.g[0] + g.g[1]);
    return m * g.g[2] / (g.g[2] + g.g[1]);
}

// ---------------------------------------------------------------------------
// Commands

void CalibrationController::onCommand(int id) {
    switch (id) {
        case kCancel:
            passToParent(_replyId);
            break;
        case kTick:
            timerTick();
            break;
        case kRunDone:
            recordRun();
            break;
        case kRunFailed:
            runFailed();
            break;
        case kReturn:
            // Must be cleared before becomeCurrent, whose show() would otherwise lay out the lone
            // stop button again.
            _turning = false;
            becomeCurrent();
            break;
        case kConfirm:
            confirmMass();
            break;
        case kMassField:
            openMassPopup();
            break;
        case kPopupCancel:
            becomeCurrent();
            break;
        case kSave:
            save();
            break;
        case kStepUp:
        case kStepDown:
            chooseStep(id == kStepDown);
            break;
        case kConfirmOther:
            // The second confirmation; its button is enabled only once _ready is set, so from here
            // the start button becomes available.
            _otherReady = true;
            show();
            _view->redraw(-1);
            break;
        default:
            passToParent(id);
            break;
    }
}

void CalibrationController::timerTick() {
    _view->_clockSecond = int(std::time(nullptr) % 60);
    if (MachineBase* machine = _view->machine()) {
        const double angle = machine->getAngle();
        if (angle != _view->_dialValue) _view->_dialValue = angle;
        machine->checkBrakeTimeout();
    }
    _view->redraw(-1);
}

// Takes the view back from whatever controller lies on top and deletes that one. It is detached
// first, while still alive, and the view is pointed here before the delete so that it does not
// keep a dangling pointer. When this screen is already current, the call just lays it out afresh.
void CalibrationController::becomeCurrent() {
    Controller* current = _view->controller();
    if (current != this && current) {
        current->detach(this);
        _view->setController(this);
        delete current;
    }
    _view->setController(this);
    show();
    _view->redraw(-1);
}

// Puts a newly chosen step into its starting state: the trial mass angle is 0° and counts as
// known. Callers set _step beforehand.
void CalibrationController::enterStep() {
    if (_step > 0) {
        _piece->setTrialAngle(_step - 1, 0);
        _angleKnown |= 1 << _step;
    }
    // Step 0 needs no masses, so it can start at once; a plane step waits for both confirmations.
    _ready = _otherReady = _step == 0;
}

void CalibrationController::recordRun() {
    // The averaged vector is there even when the run extracted nothing; a
    // run without a single sample set is a run without data.
    const workpiece::SignalSample* v = _piece->getSampleSet(0) ? _piece->getAveraged() : nullptr;
    // A run without an averaged vector is not a run of this step: the step
    // stays, so the operator repeats it instead of leaving a sweep out.
    if (v) {
        _doneRuns |= 1 << _step;
        // The averaged vector is packed by correction plane while results are stored by plane
        // index, hence two counters. With planes 1 and 3, v[0] goes to index 0 and v[1] to index
        // 2.
        int k = 0;
        for (int i = 0; i < workpiece::kPlanes; ++i)
            if (_piece->isCorrectionPlane(i + 1)) {
                _piece->setResult(_step, i, v[k].amplitude, v[k].phaseDeg);
                ++k;
            }
        _piece->storeSeries(_step);
        // Tested before advancing: once every needed run is in, the step stays where it is and the
        // coefficients are computed from the stored results. Clearing the two flags disables the
        // start button until masses are confirmed again or a step is chosen.
        if (complete()) {
            _autoAdvance = false;
            _ready = _otherReady = false;
            _piece->computeInternalFactors(_builtInFactors.data());
        }
        if (_autoAdvance) {
            _step = _piece->nextPlane(_step, true);
            enterStep();
        }
    }
    becomeCurrent();
}

void CalibrationController::runFailed() {
    auto* popup = new PopupConfirmController;
    popup->init(this, kNoDataText);
    // Closing the message comes back as kReturn, which leads to becomeCurrent and leaves the step
    // unchanged, so the run can be repeated.
    popup->_cancelId = kReturn;
    popup->open();
}

// Accepts the step plane's mass. Step 0 has no trial mass, and _step - 1 would be a negative index
// there.
void CalibrationController::confirmMass() {
    if (_step <= 0) return;
    if (!(_angleKnown & (1 << _step))) {
        _piece->setTrialAngle(_step - 1, _view->machine() ? _view->machine()->getAngle() : 0.0);
        _angleKnown |= 1 << _step;
    }
    if (_piece->getTrialMass(_step - 1) > kMinTrialMass) {
        _ready = true;
        show();
        _view->redraw(-1);
    } else {
        openMassPopup();
    }
}

// Moves through a ring of step 0 and the correction planes: down with planes 1 and 3 goes 0, 1, 3,
// 0. Upwards, step 0 needs its own case to reach the last plane. A manual choice ends automatic
// advancing, while _doneRuns is kept, so earlier runs still count.
void CalibrationController::chooseStep(bool down) {
    _autoAdvance = false;
    if (down)
        _step = _piece->nextPlane(_step, true);
    else
        _step = _step == 0 ? _piece->lastPlane(true) : _piece->prevPlane(_step, true);
    enterStep();
    becomeCurrent();
}

void CalibrationController::save() {
    // The good file stays when the values are none, or when nothing was
    // written; the screen stays with its values.
    if (!workpiece::areSavableFactors(_builtInFactors.data(), _builtInFactors.size())) {
        tell(kUnsavableFactors, kPopupCancel);
        return;
    }
    if (!_piece->loadOrSaveFactors(_builtInFactors.data(), true)) {
        tell(kFactorsNotWritten, kPopupCancel);
        return;
    }
    // After hand edits the first save keeps the screen open and just clears the mark; a save with
    // nothing edited leaves it. The parent gets the same reply id as on cancel, so the id does not
    // tell whether anything was saved.
    if (_edited) {
        _edited = false;
        show();
        _view->redraw(-1);
    } else {
        passToParent(_replyId);
    }
}

// The step number is handed over only after the run without masses is recorded; until then the
// last argument is 0. The outcome arrives as kRunDone or kRunFailed.
void CalibrationController::startRun() {
    if (auto& open = screenOpeners().machineController)
        open(this, kProcessSpeedSteps, kRunTitle, kRunDone, kRunFailed, _piece, 0,
             (_doneRuns & 1) ? _step : 0);
}

void CalibrationController::startTurn(int plane) {
    _turning = true;
    show();
    // The opposite plane's mass sits half a turn away. A trial angle of 250° gives 430°, wrapped
    // to 70°; one subtraction is enough while the trial angle is below 360°.
    double target = _piece->getTrialAngle(_step - 1);
    if (plane != _step) target += 180.0;
    if (target >= 360.0) target -= 360.0;
    // The target is set before the turn process is opened. Both outcomes of that process reply
    // with kReturn, which ends the turning state.
    if (MachineBase* machine = _view->machine()) machine->setTurnTarget(target, 0, 0);
    if (auto& open = screenOpeners().machineController)
        open(this, kProcessTurn, nullptr, kReturn, kReturn, _piece, kStop, 0);
}

void CalibrationController::openMassPopup() {
    const std::wstring text = format(L"%lg", _piece->getTrialMass(_step - 1));
    auto* popup = PopupInputController::createWithOk(
        this, L"Введите массу пробного груза:", kPopupCancel, true, false, text.c_str(), nullptr);
    // The text is read first because becomeCurrent deletes the controller on top. A new mass also
    // changes the counter mass, so both confirmations are withdrawn.
    popup->_onOk = [this, popup] {
        _piece->setTrialMass(_step - 1, readNumber(popup->_text));
        _ready = _otherReady = false;
        becomeCurrent();
    };
    popup->open();
}

void CalibrationController::openFactorPopup(int index) {
    const std::wstring text = format(L"%lg", _builtInFactors[std::size_t(index % 8)]);
    auto* popup = PopupInputController::createWithOk(
        this, L"Введите коэффициент влияния:", kPopupCancel, true, false, text.c_str(), nullptr);
    // The index covers both planes' sets, 0 to 7, and is captured by value because the popup
    // confirms later. Setting _edited enables the save button in the coefficient view.
    popup->_onOk = [this, popup, index] {
        _builtInFactors[std::size_t(index % 8)] = readNumber(popup->_text);
        _edited = true;
        becomeCurrent();
    };
    popup->open();
}

// ---------------------------------------------------------------------------
// Layout

void CalibrationController::show() {
    // Old elements go first, so show() can be called after any state change without leaving
    // duplicates.
    _view->removeElements(*this);
    _view->layoutColumns(false, false);
    const int width = _view->logicalWidth();
    // During a turn only the stop button is offered; returning here keeps every other action out
    // of reach.
    if (_turning) {
        _view->addCommandElement(width / 2 - 100, kBottomY, kBottomW, kBottomH, kStop, L"СТОП", 0,
                                 ElementFlags::Red, nullptr, true);
        return;
    }
    _view->addActionElement(_view->_leftMargin + 20, 270, kSideButtonW, kSideButtonH,
                            L"Отобразить ВКВ", setting::showBuiltInFactors, ElementFlags::Lamp,
                            nullptr, true, [this] { flipShowFactors(); });
    _view->addCommandElement(width - 250, kBottomY, kBottomW, kBottomH, kCancel, L"Отмена", 0, 0,
                             nullptr, true);
    if (settingItem(setting::showBuiltInFactors).getBool())
        addFactorView();
    else
        addProcedureView();
}

void CalibrationController::addProcedureView() {
    const int width = _view->logicalWidth();
    _view->addActionElement(kToolX, 150, 70, 70, L"", 0,
                            ElementFlags::Service | ElementFlags::NoLatch, nullptr, true,
                            [this] { openSettings(kReturn); });
    _view->addActionElement(kToolX, 240, 70, 70, L"Тест", 0, 0, nullptr, true,
                            [this] { startTest(kReturn); });
    if (complete() || _edited)
        _view->addCommandElement((width - 250) / 2, kBottomY, 250, kBottomH, kSave,
                                 L"Сохранить ВКВ", 0, 0, nullptr, true);
    const bool external = settingItem(setting::extControl).getBool(_driveIndex);
    _view->addActionElement(50, kBottomY, kBottomW, kBottomH, external ? L"Замер" : L"Пуск", 0,
                            ElementFlags::Green, nullptr, _ready && _otherReady,
                            [this] { startRun(); });
    _view->addActionElement(kToolX, 60, 120, 40, L"Снимок!", 0, ElementFlags::NoLatch, nullptr,
                            true, [this] {
                                if (auto& take = screenOpeners().systemSnapshot) take(this, 0);
                            });
    // The plane controls read the trial mass and angle at _step - 1, so they exist from the first
    // plane step on.
    if (_step > 0) {
        _view->addActionElement(kClampX, 270, kSideButtonW, kSideButtonH, L"Зажим",
                                setting::clampOn, ElementFlags::Lamp, nullptr,
                                settingItem(setting::brake).getBool(_driveIndex), [this] {
                                    if (MachineBase* machine = _view->machine())
                                        machine->setBrake(!settingItem(setting::clampOn).getBool());
                                    show();
                                });
        addPlaneControls(_piece->nextPlane(0, true));
        addPlaneControls(_piece->lastPlane(true));
    }
    _view->addCommandElement(kStepButtonX, 150, 50, 40, kStepUp, L"↑", 0, 0, nullptr, true);
    _view->addCommandElement(kStepButtonX, 268, 50, 40, kStepDown, L"↓", 0, 0, nullptr, true);
}

void CalibrationController::addPlaneControls(int plane) {
    const int x0 = columnX(plane);
    const int y0 = columnY(plane, kPlaneRow0);
    // With planes stacked vertically the mass row is placed 60 above the plane's own row; side by
    // side, it has a fixed height.
    const int y1 = settingItem(setting::vertPlanes).getBool() ? y0 - 60 : kPlaneRow1;
    const int w = _view->_columnWidth;
    const int bx = x0 + (w - kPlaneButtonW) / 2;
    const int bw = kPlaneButtonW + plane % 2;
    const bool stepPlane = plane == _step;
    // Turning needs a known angle, a belt drive, and either the brake or automatic turns enabled
    // for that drive.
    const bool canTurn = (_angleKnown & (1 << _step)) && _piece->isBeltDrive() &&
                         (settingItem(setting::brake).getBool(_driveIndex) ||
                          settingItem(setting::autoTurns).getBool(_driveIndex));
    _view->addActionElement(bx, y0 + 60, bw, 40, L"Довернуть на угол", 0, ElementFlags::Green,
                            nullptr, canTurn, [this, plane] { startTurn(plane); });
    // The two confirmations are ordered: the step plane's button works until _ready is set, and
    // only then does the opposite one open.
    _view->addCommandElement(bx, y1 + 60, bw, 40, stepPlane ? kConfirm : kConfirmOther, L"Готово",
                             0, ElementFlags::GreenCaption, nullptr,
                             stepPlane ? !_ready : (_ready && !_otherReady));
    std::wstring label = L"0m;;г";
    label[0] = planeChar(plane);
    // Only the step plane's mass is stored; the opposite one is derived from it on each layout and
    // shown with the Label flag.
    const double mass = stepPlane ? _piece->getTrialMass(_step - 1) : counterMass();
    _view->addCommandElement(
        x0 + (w - 89) / 2 - 10, y1, 109 + plane % 2, 40, kMassField, format(L"%lg", mass), 0,
        ElementFlags::Technic | (stepPlane ? 0u : ElementFlags::Label), label.c_str(), true);
}

void CalibrationController::addFactorView() {
    _view->addActionElement(_view->_leftMargin + 20, 150, kSideButtonW, kSideButtonH, L"Печать", 0,
                            0, nullptr, settingItem(setting::printer).getBool(),
                            [this] { reportPrint(*_view, printProtocol(*_view, *_piece, true)); });
    _view->addCommandElement(50, kBottomY, kBottomW, kBottomH, kSave, L"Сохранить ВКВ", 0, 0,
                             nullptr, _edited);
    const bool vertical = settingItem(setting::vertPlanes).getBool();
    const int w = _view->_columnWidth;
    int offset = 0;
    // The offset limit stops after two planes, which keeps the highest index at 4 + 3 = 7, the
    // last of the eight coefficients.
    for (int p = _piece->nextPlane(0, true); p != 0 && offset <= 4;
         p = _piece->nextPlane(p, true), offset += 4) {
        const int x = _view->_leftMargin - 60 + (w - 89) / 2 + (vertical ? 0 : (p - 1) * w);
        for (const FactorRow& row : kFactorRows) {
            const int index = offset + row.index;
            // In the vertical layout plane 1 is shifted down by half a band and plane 3 up by half
            // a band, around the rows' base heights.
            const int y = vertical ? row.y + (2 - p) * _view->_bandHeight / 2 : row.y;
            std::wstring label(1, row.letter);
            label += planeChar(p);
            label += L";;";
            // The id names the fields for their labels; the action opens the
            // entry of the field's own coefficient.
            _view
                ->addActionElement(x, y, 200, 40,
                                   format(L"%lg", _builtInFactors[std::size_t(index)]), index,
                                   ElementFlags::Technic, label.c_str(), true,
                                   [this, index] { openFactorPopup(index); })
                .id = kFactorField;
        }
    }
}

// ---------------------------------------------------------------------------
// Painting

const wchar_t* CalibrationController::titleText() const {
    // The order decides the prompt: step 0 is tested before complete(), so choosing it again asks
    // for a run even when all runs are recorded.
    if (_turning) return L"Осуществляется поворот на заданный угол";
    if (_step == 0) return L"Запустите вращение изделия без пробных грузов";
    if (complete()) return L"Сохраните встроенные коэффициенты влияния";
    if (_ready && _otherReady) return L"Запустите вращение изделия с пробными грузами";
    // Names the plane still to be confirmed: the step plane first, then its opposite.
    const int plane = _ready ? otherPlane() : _step;
    return plane == _piece->nextPlane(0, true) ? L"Установите пробный груз в левой плоскости"
                                               : L"Установите пробный груз в правой плоскости";
}

// Marks the planes whose mounting position the dial has reached within the delta setting, one bit
// per plane number minus one. At step 1 with planes 1 and 3 and a trial angle of 0°, the dial at
// 0° gives 1 and at 180° gives 4.
unsigned CalibrationController::planeMask() const {
    if (_step <= 0 || !(_angleKnown & (1 << _step))) return 0;
    const double delta = settingItem(setting::delta).getFloat();
    const double angle = _piece->getTrialAngle(_step - 1);
    unsigned mask = 0;
    if (near(_view->_dialValue, angle, delta)) mask |= 1u << (_step - 1);
    if (near(_view->_dialValue, angle + 180.0, delta)) mask |= 1u << (otherPlane() - 1);
    return mask;
}

void CalibrationController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    const bool factorView = settingItem(setting::showBuiltInFactors).getBool();
    // Computed once per repaint so that titles, dial panel and elements agree on which plane is in
    // position.
    const unsigned mask = planeMask();
    drawPlaneTitles(canvas, ui::Rect{0, 0, _view->logicalWidth(), 46}, titleText(),
                    _piece->getPlaneLabels(), mask, nullptr, _piece->isSinglePlaneFactors(), false);
    drawHeader(canvas);
    const std::wstring name = _piece->getName(false);
    // The speed-range painter writes one line: the two words stay on it.
    drawSpeedRange(canvas, 0, name.c_str(), L"Определение встроенных коэффициентов влияния");
    if (factorView) {
        _view->drawDial(canvas, false, false);
        drawValue(canvas, 532, 150, 218, false, nullptr, _view->_dialValue);
        _view->drawKeyLabels(canvas, kFactorField, false);
    } else if (!_turning) {
        drawDialPanel(canvas, false, 0, mask != 0);
        const ui::Font& font = _view->font(6);
        for (int p : {_piece->nextPlane(0, true), _piece->lastPlane(true)}) {
            // A plane number of 0 means there is no such plane, so it has no column to draw in.
            if (p <= 0) continue;
            const int x = columnX(p);
            canvas.drawText(L"Угол установки груза:", font, ui::rgb(0, 0, 0),
                            ui::Rect{x, columnY(p, 370), _view->_columnWidth, 30},
                            ui::TextFlags::Center | ui::TextFlags::SingleLine);
            canvas.drawText(L"Масса пробного груза:", font, ui::rgb(0, 0, 0),
                            ui::Rect{x, columnY(p, 620), _view->_columnWidth, 30},
                            ui::TextFlags::Center | ui::TextFlags::SingleLine);
        }
        if (_step > 0 && (_angleKnown & (1 << _step))) {
            const double angle = _piece->getTrialAngle(_step - 1);
            drawAngleMark(canvas, planeChar(_step), 0, angle);
            drawAngleMark(canvas, planeChar(otherPlane()), 0, angle + 180.0);
            drawColumnValue(angle, canvas, _step);
            // Wrapped for display: a trial angle of 250° is shown here as 70°, not 430°.
            drawColumnValue(wrapDegrees(angle + 180.0), canvas, otherPlane());
        }
        _view->drawKeyLabels(canvas, kMassField, false);
        // The total is one more than the plane count because the run without masses is a step too:
        // two planes make three runs.
        drawStepCounter(canvas, stepPosition(), 1 + _piece->countPlanes(true));
    }
    _view->drawElements(canvas, uiBitmap, 0, elementCount, mask);
}
