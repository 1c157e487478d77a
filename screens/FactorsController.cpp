/*
 * Guides the operator through finding influence coefficients: one run without trial masses, then
 * one run per correction plane with a trial mass in it. The step number is both the plane carrying
 * the mass, 0 meaning none, and the bit that marks the finished run in _doneRuns. A mass has to be
 * confirmed before the start button works; the measuring screen then answers with a command that
 * records the run, moves to the next step or computes the coefficients. Popups and the turning
 * screen hand control back through becomeCurrent, which rebuilds the buttons. The workpiece is
 * changed as the steps proceed, so create takes backups and cancel puts them back.
 */
#include "screens/FactorsController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <cwchar>
#include <numbers>
#include <string>
#include <vector>

#include "machine/MachineBase.h"
#include "screens/ProtocolWizard.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/Coefficients.h"
#include "workpiece/Piece.h"
#include "workpiece/Solver.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

// Layout of the screen, logical pixels.
constexpr int kBottomY = 944;  // row of "Пуск", "Сохранить КВ", "Отмена"
constexpr int kBottomW = 200, kBottomH = 60;
constexpr int kSideButtonW = 272, kSideButtonH = 40;
constexpr int kToolX = 380;        // "⚙", "Тест", "Снимок!"
constexpr int kStepButtonX = 835;  // "↑" and "↓"
constexpr int kClampX = 973;
constexpr int kPlaneRow0 = 500, kPlaneRow1 = 660;
constexpr int kPlaneButtonW = 273;
// confirmMass accepts a mass only when it is strictly greater than this; anything up to it, zero
// included, opens the mass entry instead.
constexpr double kMinTrialMass = 1e-5;

constexpr const wchar_t* kRunTitle = L"Внимание! Идёт замер коэффициентов влияния";
// A trial run whose vibration differs from the run without trial masses by
// no more than this share of the larger amplitude changed nothing
// measurable: its coefficients would be noise (or 0 on the demo machine).
constexpr double kMeasurableChange = 0.01;
constexpr const wchar_t* kNoEffectText =
    L"Пробный груз не дал измеримого изменения вибрации!\n"
    L"Установите пробный груз большей массы\nи повторите замер.";
constexpr const wchar_t* kHintText =
    L"Установлены рекомендуемые значения\nмассы и угла пробного груза!\n\n"
    L"При необходимости измените эти параметры.";

}  // namespace

// Builds the screen and takes the backups that cancel needs. The order matters: trial masses,
// angles and coefficients are copied before anything below alters the workpiece. replyId is the
// command sent to the parent both when the coefficients are kept and when the work is cancelled.
FactorsController* FactorsController::create(Controller* parent, WorkpieceBase* piece,
                                             int replyId) {
    auto* screen = new FactorsController;
    screen->init(parent, L"");
    screen->_piece = piece;
    screen->_replyId = replyId;
    // Selects the element of the settings that hold one value per drive kind, such as extControl,
    // brake and autoTurns: 1 for a belt drive, 0 otherwise.
    screen->_driveIndex = piece->isBeltDrive() ? 1 : 0;
    screen->_wasCalibrated = piece->isCalibrated();
    piece->copyResults(&screen->_factorBackup, false, true);
    for (int i = 0; i < workpiece::kPlanes; ++i) {
        screen->_trialMassBackup[std::size_t(i)] = piece->getTrialMass(i);
        screen->_trialAngleBackup[std::size_t(i)] = piece->getTrialAngle(i);
    }
    // Makes the screen start with the measuring steps and not with the coefficient table, whatever
    // was shown the last time.
    mainConfig().item(setting::showBuiltInFactors).setBool(false);
    // Only the first plane's mass is cleared, after its backup was taken. A mass of exactly zero
    // is also what lets proposeMasses fill in a recommended one.
    piece->setTrialMass(0, 0);
    // Two sets pass through the same working results. The current results are saved first, then
    // copyCalibRuns(false) replaces them with the stored calibration runs, and those are saved in
    // turn. Swapping the first two calls would lose the results the workpiece came with.
    piece->copyResults(&screen->_resultsBackup, false, false);
    piece->copyCalibRuns(false);
    piece->copyResults(&screen->_calibRunsBackup, false, false);
    if (MachineBase* machine = screen->_view->machine()) machine->setPiece(piece);
    // For the disc kind both trial angles are fixed at 0 and every plane bit of _angleKnown is
    // set, so confirmMass never replaces them with the shaft's present angle.
    if (piece->isDiscRotorFactors()) {
        piece->setTrialAngle(0, 0);
        piece->setTrialAngle(1, 0);
        screen->_angleKnown = 0xFF;
    }
    return screen;
}

// The screen owns the three buffers that copyResults handed out through the pointers in create.
// They live as long as the screen, since cancel may need them at any step.
FactorsController::~FactorsController() {
    delete[] _factorBackup;
    delete[] _resultsBackup;
    delete[] _calibRunsBackup;
}

// ---------------------------------------------------------------------------
// Steps

int FactorsController::requiredRuns() const {
    // Bits of the runs needed for a full determination, laid out like _doneRuns. With correction
    // planes 1 and 2 the result is 1 | 2 | 4 = 7. The single-plane kind uses steps 0 and 2, hence
    // 1 | 4 = 5.
    if (_piece->isSinglePlaneFactors()) return 1 | (1 << 2);
    int runs = 1;
    for (int p = _piece->nextPlane(0, true); p != 0; p = _piece->nextPlane(p, true))
        runs |= 1 << p;
    return runs;
}

// Turns the step, which is a plane number, into a position for the step counter by counting the
// correction planes up to it. If only planes 1 and 3 took part, step 3 would be position 2. It
// relies on nextPlane going upwards and ending with 0.
int FactorsController::stepPosition() const {
    if (_piece->isSinglePlaneFactors()) return _step == 0 ? 0 : 1;
    int position = 0;
    for (int p = _piece->nextPlane(0, true); p != 0 && p <= _step; p = _piece->nextPlane(p, true))
        ++position;
    return _step == 0 ? 0 : position;
}

int FactorsController::stepCount() const {
    if (_piece->isSinglePlaneFactors()) return 2;
    return 1 + _piece->countPlanes(true);
}

// Hints need the weightHint setting, a last correction plane that is not a centring one, and a
// finished run without trial masses. Both the proposal of masses and the highlighting in planeMask
// depend on this.
bool FactorsController::hintConditions() const {
    const int last = _piece->lastPlane(true);
    return settingItem(setting::weightHint).getBool() && !(last != 0 && _piece->isCentring(last)) &&
           (_doneRuns & 1) != 0;
}

// ---------------------------------------------------------------------------
// Commands

void FactorsController::onCommand(int id) {
    switch (id) {
        case kCancel:
            cancel();
            break;
        case kTick:
            timerTick();
            break;
        case kRunDone:
            recordRun();
            break;
        // Reached when a turn ends, when a run is left without data, and from notices. Clearing
        // _turning first matters, because becomeCurrent calls show, which would otherwise lay out
        // nothing but the stop button.
        case kReturn:
            _turning = false;
            _view->_snapshotRequest = true;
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
            // Coefficients that are none never go over the workpiece's.
            if (!savableFactors()) {
                tell(kUnsavableFactors, kPopupCancel);
                break;
            }
            passToParent(_replyId);
            break;
        case kStepUp:
        case kStepDown:
            chooseStep(id == kStepDown);
            break;
        case kCurrentAngle:
            takeCurrentAngle();
            break;
        default:
            passToParent(id);
            break;
    }
}

// Checks the whole matrix before kSave lets it through. Angles are tested here, while the
// magnitudes are gathered for areSavableFactors. The index 4 * row + column assumes at most four
// planes: row 1, column 2 goes to element 6, and entries not filled stay 0.
bool FactorsController::savableFactors() {
    std::array<double, 16> magnitudes{};
    for (int row = 0; row < workpiece::kPlanes; ++row)
        for (int column = 0; column < workpiece::kPlanes; ++column) {
            double magnitude = 0, angle = 0;
            _piece->getFactor(row, column, &magnitude, &angle);
            if (!std::isfinite(angle)) return false;
            magnitudes[std::size_t(4 * row + column)] = magnitude;
        }
    return workpiece::areSavableFactors(magnitudes.data(), magnitudes.size());
}

void FactorsController::cancel() {
    // Everything the determination changed goes back, so that the workpiece
    // is not left counting as calibrated with a matrix it never had.
    auto* piece = dynamic_cast<Piece*>(_piece);
    if (piece && !_wasCalibrated && _piece->isCalibrated())
        piece->storage().invalidateCalibration(workpiece::general::kFactorKind, true);
    _piece->copyResults(&_factorBackup, true, true);
    // The coefficients just computed are gone: the balancing screen must not
    // take the stored run for their first measurement.
    if (piece) piece->discardComputedFactors();
    // Undoes the swap made in create, in the opposite order. The saved calibration runs go into
    // the working results, copyCalibRuns(true) stores them from there, and only then do the
    // original results return. Restoring those earlier would let the calibration runs overwrite
    // them.
    _piece->copyResults(&_calibRunsBackup, true, false);
    _piece->copyCalibRuns(true);
    _piece->copyResults(&_resultsBackup, true, false);
    for (int i = 0; i < workpiece::kPlanes; ++i) {
        _piece->setTrialMass(i, _trialMassBackup[std::size_t(i)]);
        _piece->setTrialAngle(i, _trialAngleBackup[std::size_t(i)]);
    }
    passToParent(_replyId);
}

// Periodic refresh of the clock and the dial. The brake timeout is checked here as well, so while
// this screen gets the ticks it depends on this call; without a machine only the clock moves on.
void FactorsController::timerTick() {
    _view->_clockSecond = int(std::time(nullptr) % 60);
    if (MachineBase* machine = _view->machine()) {
        const double angle = machine->getAngle();
        if (angle != _view->_dialValue) _view->_dialValue = angle;
        machine->checkBrakeTimeout();
    }
    _view->redraw(-1);
}

// Takes the view back from whatever popup or process screen is current and deletes that screen. It
// is detached and replaced before the delete, so the view never points at a freed controller. A
// popup handler must therefore read the popup's fields before calling this.
void FactorsController::becomeCurrent() {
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

// Handles the end of a measuring run. With planes 1 and 2 and automatic advance, _doneRuns goes 1,
// 3, 7 while the step goes 0, 1, 2; the last run computes the coefficients and leaves the step at
// 2. A run without data or effect sets no new bit and does not advance.
void FactorsController::recordRun() {
    // The averaged vector is there even when the run extracted nothing; a
    // run without a single sample set is a run without data.
    const workpiece::SignalSample* v = _piece->getSampleSet(0) ? _piece->getAveraged() : nullptr;
    _view->_snapshotRequest = true;
    std::wstring failure;
    // A run that left no averaged vector is not a run of this step: the
    // step stays, so the operator repeats it instead of skipping it.
    bool noEffect = false;
    if (v) {
        if (_step == 0) _piece->saveDftFreqs();
        // The averaged vector holds entries for correction planes only, packed together, whereas
        // results are stored by plane index. If plane 1 took no part and plane 2 did, v[0] would
        // go to column index 1, so k moves separately from i.
        int k = 0;
        for (int i = 0; i < workpiece::kPlanes; ++i)
            if (_piece->isCorrectionPlane(i + 1)) {
                _piece->setResult(_step, i, v[k].amplitude, v[k].phaseDeg);
                ++k;
            }
        // The comparison needs the run without trial masses as its reference, so it is skipped
        // until bit 0 is set. The results were already written above, because trialHadEffect reads
        // them back from the workpiece.
        noEffect = _step > 0 && (_doneRuns & 1) && !trialHadEffect();
    }
    if (noEffect) {
        // The step stays, with its trial mass to be confirmed again.
        v = nullptr;
        // Turns the start button off until confirmMass accepts the mass again. Since v is now
        // null, the run is neither marked as done nor stored among the calibration runs.
        _ready = false;
    }
    if (v) {
        _doneRuns |= 1 << _step;
        _piece->copyCalibRuns(true);
        if (complete()) {
            // Nothing is left to advance to. Switching this off also keeps the step in place when
            // the computation below fails, so the operator stays at the run to be repeated.
            _autoAdvance = false;
            _ready = false;
            // Earlier computed coefficients are dropped before the new computation, so the
            // isFactorsComputed check below speaks about these runs and not about an older
            // success.
            if (auto* piece = dynamic_cast<Piece*>(_piece)) piece->discardComputedFactors();
            _piece->computeFactors(false);
            if (_piece->isFactorsComputed()) {
                _piece->keepConstrAngles();
            } else {
                // No coefficients follow from these runs: the determination is
                // not complete, the step stays for its run once the reason is
                // mended, and the operator is told why.
                _doneRuns &= ~(1 << _step);
                // Takes back the bit set a few lines above. After the last of three runs 7 becomes
                // 3, so requiredRuns is no longer covered.
                failure = factorsFailureText();
            }
        }
        if (_autoAdvance) {
            if (_piece->isSinglePlaneFactors())
                _step = _step == 0 ? 2 : 0;
            else
                _step = _piece->nextPlane(_step, true);
            // nextPlane returns 0 after the last plane, which leads back to the run without trial
            // masses. That run has no mass to confirm and is ready at once; other steps wait for
            // confirmMass.
            _ready = _step == 0;
        }
    }
    _turning = false;
    // Must come before the messages: becomeCurrent deletes the current controller, so a popup
    // opened earlier would be closed again at once.
    becomeCurrent();
    if (noEffect) warnNoEffect();
    if (!failure.empty()) tell(failure.c_str(), kReturn);
}

// Compares the current run with run 0 as vectors, so a pure phase shift counts too. With 10 at 0°
// and 10 at 1° the change is about 0.17, above the limit of 0.1. With 10 and 10.05 at the same
// phase it is 0.05 and counts as nothing. One correction plane with a change is enough, and two
// zero amplitudes give no effect.
bool FactorsController::trialHadEffect() {
    for (int i = 0; i < workpiece::kPlanes; ++i) {
        if (!_piece->isCorrectionPlane(i + 1)) continue;
        double a0 = 0, p0 = 0, a1 = 0, p1 = 0;
        _piece->getResult(0, i, &a0, &p0);
        _piece->getResult(_step, i, &a1, &p1);
        const double change =
            std::abs(workpiece::fromPolarDegrees(a1, p1) - workpiece::fromPolarDegrees(a0, p0));
        if (change > kMeasurableChange * std::max(a0, a1)) return true;
    }
    return false;
}

void FactorsController::warnNoEffect() {
    // "Увеличить" offers twice the mass in the trial mass entry.
    auto* popup = new PopupConfirmController;
    popup->setupWithOk(this, kNoEffectText, kPopupCancel, [this] {
        // The workpiece keeps its present mass here. The doubled value, 10 for a mass of 5, is
        // only the text offered in the entry, and it takes effect when that entry is confirmed.
        const double larger = 2 * _piece->getTrialMass(_step - 1);
        becomeCurrent();
        openMassPopup(larger);
    });
    popup->_yesText = L"Увеличить";
    popup->_noText = L"Отмена";
    popup->open();
}

// Looks for the reason why no coefficients came out and names the first correction plane that has
// one, the radius being checked before the mass. If every radius and mass is positive, the runs
// themselves are blamed.
std::wstring FactorsController::factorsFailureText() {
    const bool test = _piece->isTestScheme();
    for (int plane = 1; plane <= workpiece::kPlanes; ++plane) {
        if (!_piece->isCorrectionPlane(plane)) continue;
        const double radius = test ? _piece->getParamByIndex(_piece->getRowIndex(plane) +
                                                             workpiece::column::kTestMassRadius)
                                   : _piece->getRadius(plane);
        const std::wstring number = std::to_wstring(plane);
        // Written as a negated comparison so that a radius that is not a number is reported as
        // missing too, just like zero or a negative one.
        if (!(radius > 0))
            return L"Коэффициенты влияния не вычислены:\nне задан радиус коррекции в плоскости " +
                   number + L"!";
        if (!(_piece->getTrialMass(plane - 1) > 0))
            return L"Коэффициенты влияния не вычислены:\nне задана масса пробного груза в "
                   L"плоскости " +
                   number + L"!";
    }
    return L"Коэффициенты влияния не вычислены:\nпробные грузы не изменили показаний!";
}

// Makes the step ready to start. If no angle is known for it, the shaft's present angle is taken
// as the place of the trial mass, or 0 without a machine; so the operator may fit the mass and
// confirm without typing an angle. Step 0 has nothing to confirm.
void FactorsController::confirmMass() {
    if (_step <= 0) return;
    if (!(_angleKnown & (1 << _step))) {
        const double angle = _view->machine() ? _view->machine()->getAngle() : 0.0;
        _piece->setTrialAngle(_step - 1, angle);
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

void FactorsController::chooseStep(bool down) {
    _view->_snapshotRequest = true;
    // Once a step is picked by hand, recordRun no longer moves on by itself and leaves the step
    // where the operator put it.
    _autoAdvance = false;
    // The single-plane kind has just steps 0 and 2, so both arrows do the same. Otherwise the
    // steps form a ring through 0: down from the last plane gives 0, and up from 0 gives the last
    // plane.
    if (_piece->isSinglePlaneFactors())
        _step = _step == 0 ? 2 : 0;
    else if (down)
        _step = _piece->nextPlane(_step, true);
    else
        _step = _step == 0 ? _piece->lastPlane(true) : _piece->prevPlane(_step, true);
    _ready = _step == 0;
    becomeCurrent();
}

// Hands the measurement to the machine screen, which reports a finished run with kRunDone and
// thereby leads to recordRun; kReturn only brings this screen back. The last argument stays 0
// until the run without trial masses exists.
void FactorsController::startRun() {
    _piece->setDftTag(_step);
    if (auto& open = screenOpeners().machineController)
        open(this, kProcessMeasure, kRunTitle, kRunDone, kReturn, _piece, 0,
             (_doneRuns & 1) ? _step : 0);
}

// Disc-shaped rotors: the first trial run puts both masses on the same
// angle (a static trial unbalance), the second on opposite angles (a
// couple), which is how the coefficients of the disc kind are computed; the
// other plane is shown and turned to alike.
double FactorsController::shownTrialAngle(int plane) const {
    // The stored angle is that of the current step's plane. In step 2 an angle of 30 is shown as
    // it is for plane 2 and as 30 + 180 for plane 1; in step 1 both planes show the same angle.
    const double angle = _piece->getTrialAngle(_step - 1);
    if (plane == _step || !_piece->isDiscRotorFactors()) return angle;
    return wrapDegrees(angle + (_step == 2 ? 180.0 : 0.0));
}

// Turns the rotor to the angle shown for this plane, which for the second disc plane is not the
// stored one. show runs with _turning set, so the buttons give way to the stop button before the
// turn starts. Both reply ids are kReturn, so however it ends, _turning is cleared.
void FactorsController::startTurn(int plane) {
    _turning = true;
    show();
    if (MachineBase* machine = _view->machine())
        machine->setTurnTarget(shownTrialAngle(plane), 0, 0);
    if (auto& open = screenOpeners().machineController)
        open(this, kProcessTurn, nullptr, kReturn, kReturn, _piece, kStop, 0);
}

// Prepares the workpiece before the refining screen opens: old limit marks are cleared, the
// unbalance is computed from the present coefficients, and the arc correction follows only if that
// result is valid.
void FactorsController::openRefine() {
    auto& open = screenOpeners().refineBalance;
    if (!open) return;
    _piece->clearExceeded();
    _piece->computeDisbalance();
    if (_piece->isResultValid()) _piece->calcArcCorrection();
    open(this, _piece);
}

// A negative argument means that the entry starts with the present mass; zero or more is offered
// instead of it, as warnNoEffect does.
void FactorsController::openMassPopup(double proposed) {
    const std::wstring text =
        format(L"%lg", proposed >= 0 ? proposed : _piece->getTrialMass(_step - 1));
    auto* popup = PopupInputController::createWithOk(
        this, L"Введите массу пробного груза:", kPopupCancel, true, false, text.c_str(), nullptr);
    popup->_onOk = [this, popup] {
        _piece->setTrialMass(_step - 1, readNumber(popup->_text));
        // A changed mass has to be confirmed again before the start button works. The typed text
        // was read above, while the popup still existed.
        _ready = false;
        becomeCurrent();
    };
    popup->open();
}

void FactorsController::openAnglePopup() {
    const std::wstring text = format(L"%lg", _piece->getTrialAngle(_step - 1));
    auto* popup =
        PopupInputController::createWithOk(this, L"Введите угол установки пробного груза:",
                                           kPopupCancel, true, false, text.c_str(), nullptr);
    // Gives the popup a further button whose command comes back to onCommand and ends in
    // takeCurrentAngle, so the angle can be taken from the shaft instead of typed.
    popup->_extraId = kCurrentAngle;
    popup->_extraText = L"Текущий";
    popup->_onOk = [this, popup] {
        _piece->setTrialAngle(_step - 1, wrapDegrees(readNumber(popup->_text)));
        _angleKnown |= 1 << _step;
        _ready = false;
        becomeCurrent();
    };
    popup->open();
}

void FactorsController::takeCurrentAngle() {
    const double angle = _view->machine() ? _view->machine()->getAngle() : 0.0;
    _piece->setTrialAngle(_step - 1, angle);
    _angleKnown |= 1 << _step;
    becomeCurrent();
}

// code packs the place of a value as 8 * row + 2 * column, plus 1 for the angle. Code 11 means row
// 1, column 1, angle: 11 / 8 = 1, 11 % 8 = 3, 3 / 2 = 1, and the number is odd. setFactor takes
// the row and the undivided remainder, here 3.
void FactorsController::openFactorPopup(int code) {
    double magnitude = 0, angle = 0;
    _piece->getFactor(code / 8, (code % 8) / 2, &magnitude, &angle);
    const std::wstring text = format(code % 2 ? L"%.1lf" : L"%lg", code % 2 ? angle : magnitude);
    auto* popup = PopupInputController::createWithOk(
        this, L"Введите коэффициент влияния:", kPopupCancel, true, false, text.c_str(), nullptr);
    popup->_onOk = [this, popup, code] {
        _piece->setFactor(code / 8, code % 8, readNumber(popup->_text));
        // Lets the edited coefficients be saved even when not all runs were made, since the save
        // buttons look at this flag.
        _edited = true;
        becomeCurrent();
    };
    popup->open();
}

void FactorsController::openBearingPopup(int index) {
    const std::wstring text = format(L"%.0lf", _piece->getDftFreq(index, true));
    auto* popup =
        PopupInputController::createWithOk(this, L"Введите амплитуду вибрации подшипника:",
                                           kPopupCancel, true, false, text.c_str(), nullptr);
    popup->_onOk = [this, popup, index] {
        // The order is load, change one entry, save. The save is the same call recordRun makes
        // after the run without trial masses, so a typed value replaces one entry of that set.
        _piece->loadDftFreqs();
        _piece->setDftFreq(index, readNumber(popup->_text));
        _piece->saveDftFreqs();
        _edited = true;
        becomeCurrent();
    };
    popup->open();
}

// Fills in recommended trial masses once run 0 is there. A mass that is not zero is the operator's
// and stays untouched. The angle bit is set with it, so confirmMass will not overwrite the
// proposed angle with the shaft's present one.
void FactorsController::proposeMasses() {
    const bool allPlanes = _piece->getPlaneMode() == 2;
    for (int p = 1; p <= workpiece::kPlanes; ++p) {
        const bool taking = allPlanes ? _piece->isPlaneUsed(p) : _piece->isCorrectionPlane(p);
        if (!taking || _piece->getTrialMass(p - 1) != 0) continue;
        _piece->proposeTrialMass(p - 1);
        _angleKnown |= 1 << p;
    }
}

void FactorsController::showHintNotice() {
    auto* popup = new PopupConfirmController;
    popup->init(this, kHintText);
    popup->_cancelId = kReturn;
    popup->open();
}

// ---------------------------------------------------------------------------
// Layout

void FactorsController::show() {
    // Old elements go first, then the columns are laid out, because the positions below are worked
    // out from the margin and column width that belong to the present plane mode.
    _view->removeElements(*this);
    _view->layoutColumns(_piece->getPlaneMode() != 0, false);
    const int width = _view->logicalWidth();
    if (_turning) {
        _view->addCommandElement(width / 2 - 100, kBottomY, kBottomW, kBottomH, kStop, L"СТОП", 0,
                                 ElementFlags::Red, nullptr, true);
        return;
    }
    _view->addActionElement(_view->_leftMargin + 20, 270, kSideButtonW, kSideButtonH,
                            L"Отобразить КВ", setting::showBuiltInFactors, ElementFlags::Lamp,
                            nullptr, true, [this] { flipShowFactors(); });
    _view->addCommandElement(width - 250, kBottomY, kBottomW, kBottomH, kCancel, L"Отмена", 0, 0,
                             nullptr, true);
    if (settingItem(setting::showBuiltInFactors).getBool()) {
        addFactorView();
        return;
    }
    _view->addActionElement(_view->_leftMargin + 20, 150, kSideButtonW, kSideButtonH,
                            L"Номер/Заказчик", 0, 0, nullptr, true, [this] {
                                if (auto& open = screenOpeners().protocolWizard)
                                    open(this, _piece, false, kPopupCancel, 10);
                            });
    addProcedureView();
}

void FactorsController::addProcedureView() {
    const int width = _view->logicalWidth();
    const bool hint = hintConditions() && !_hintShown;
    // Comes before the controls are added, since the mass field shows the proposed value and the
    // turn button depends on the angle bits set with it.
    if (hint) proposeMasses();
    _view->addActionElement(kToolX, 150, 70, 70, L"", 0,
                            ElementFlags::Service | ElementFlags::NoLatch, nullptr, true,
                            [this] { openSettings(kReturn); });
    _view->addActionElement(kToolX, 240, 70, 70, L"Тест", 0, 0, nullptr, true,
                            [this] { startTest(kReturn); });
    // Saving is offered after all runs or after a manual edit. Refining is added only for up to
    // two correction planes.
    if (complete() || _edited) {
        _view->addCommandElement(350, kBottomY, kBottomW, kBottomH, kSave, L"Сохранить КВ", 0, 0,
                                 nullptr, true);
        if (_piece->countPlanes(true) <= 2)
            _view->addActionElement(width - 550, kBottomY, kBottomW, kBottomH, L"Уточнить КВ", 0, 0,
                                    nullptr, true, [this] { openRefine(); });
    }
    const bool external = settingItem(setting::extControl).getBool(_driveIndex);
    _view->addActionElement(50, kBottomY, kBottomW, kBottomH, external ? L"Замер" : L"Пуск", 0,
                            ElementFlags::Green, nullptr, _ready, [this] { startRun(); });
    _view->addActionElement(kToolX, 60, 120, 40, L"Снимок!", 0, ElementFlags::NoLatch, nullptr,
                            true, [this] {
                                if (auto& take = screenOpeners().systemSnapshot) take(this, 0);
                            });
    if (_step > 0) {
        if (!settingItem(setting::gearType).getBool(2))
            _view->addActionElement(
                kClampX, 270, kSideButtonW, kSideButtonH, L"Зажим", setting::clampOn,
                ElementFlags::Lamp, nullptr, settingItem(setting::brake).getBool(_driveIndex),
                [this] {
                    if (MachineBase* machine = _view->machine())
                        machine->setBrake(!settingItem(setting::clampOn).getBool());
                    show();
                });
        addPlaneControls(_step);
        // In the disc kind both planes carry a mass in each trial run. 3 - _step is the other one:
        // 2 in step 1 and 1 in step 2.
        if (_piece->isDiscRotorFactors()) addPlaneControls(3 - _step);
    }
    _view->addCommandElement(kStepButtonX, 150, 50, 40, kStepUp, L"↑", 0, 0, nullptr, true);
    _view->addCommandElement(kStepButtonX, 268, 50, 40, kStepDown, L"↓", 0, 0, nullptr, true);
    if (hint) {
        // Set before the notice opens: closing it sends kReturn, which calls show again, and
        // without the flag the notice would come back each time.
        _hintShown = true;
        showHintNotice();
    }
}

// Adds the controls of one plane. The values come from the current step, even when plane is the
// second one of a disc rotor; plane itself decides the position and the angle to turn to.
void FactorsController::addPlaneControls(int plane) {
    const int x0 = columnX(plane);
    const int y0 = columnY(plane, kPlaneRow0);
    const bool vertical = settingItem(setting::vertPlanes).getBool();
    const int y1 = vertical ? y0 - 60 : kPlaneRow1;
    // Stacked planes have "Ввести значение угла" where "Готово" would come:
    // "Готово" goes above the mass field there.
    const int confirmY = vertical ? y1 - 60 : y1 + 60;
    const int w = _view->_columnWidth;
    const int bx = x0 + (w - kPlaneButtonW) / 2;
    const int bw = kPlaneButtonW + plane % 2;
    const bool disc = _piece->isDiscRotorFactors();
    // Typing an angle is disabled for disc rotors, whose angles were fixed in create and are
    // paired by shownTrialAngle.
    _view->addActionElement(bx, y0, bw, 40, L"Ввести значение угла", 0, 0, nullptr, !disc,
                            [this] { openAnglePopup(); });
    // Turning needs a known target angle and, for the present drive, either a brake or automatic
    // turns.
    const bool canTurn =
        (_angleKnown & (1 << _step)) && (settingItem(setting::brake).getBool(_driveIndex) ||
                                         settingItem(setting::autoTurns).getBool(_driveIndex));
    _view->addActionElement(bx, y0 + 60, bw, 40, L"Довернуть на угол", 0, ElementFlags::Green,
                            nullptr, canTurn, [this, plane] { startTurn(plane); });
    _view->addCommandElement(bx, confirmY, bw, 40, kConfirm, L"Готово", 0,
                             ElementFlags::GreenCaption, nullptr, !_ready);
    std::wstring label = L"0m;;г";
    // Puts the character of the step's plane in place of the leading 0 of the label. For the
    // second disc plane the field repeats the same mass but is disabled, as there is one trial
    // mass value per step.
    label[0] = planeChar(_step);
    _view->addCommandElement(x0 + (w - 89) / 2 - 10, y1, 109 + plane % 2, 40, kMassField,
                             format(L"%lg", _piece->getTrialMass(_step - 1)), 0,
                             ElementFlags::Technic, label.c_str(), plane == _step);
}

void FactorsController::addFactorView() {
    _view->addActionElement(_view->_leftMargin + 20, 150, kSideButtonW, kSideButtonH, L"Печать", 0,
                            0, nullptr, settingItem(setting::printer).getBool(),
                            [this] { reportPrint(*_view, printProtocol(*_view, *_piece, true)); });
    _view->addCommandElement(50, kBottomY, kBottomW, kBottomH, kSave, L"Сохранить КВ", 0, 0,
                             nullptr, _edited);
    const bool vertical = settingItem(setting::vertPlanes).getBool();
    const int w = _view->_columnWidth;
    std::vector<int> planes;
    // Plane mode 2 shows a single coefficient, that of plane 2 with itself; the other modes show
    // each pair of correction planes.
    if (_piece->getPlaneMode() == 2)
        planes.push_back(2);
    else
        for (int p = _piece->nextPlane(0, true); p != 0; p = _piece->nextPlane(p, true))
            planes.push_back(p);
    for (int t : planes)
        for (int s : planes) {
            double magnitude = 0, angle = 0;
            _piece->getFactor(t - 1, s - 1, &magnitude, &angle);
            // The packing that openFactorPopup takes apart. For t = 2 and s = 1 the magnitude gets
            // code 8 and the angle 9. Side by side, t chooses the column and s the row, here y =
            // 400.
            const int code = 8 * (t - 1) + 2 * (s - 1);
            const int x = vertical ? _view->_leftMargin - 60 + (w - kPlaneButtonW) / 2
                                   : _view->_leftMargin - 60 + (w - 89) / 2 + (t - 1) * w;
            const int y = vertical ? 340 + (2 - t) * _view->_bandHeight / 2 + 60 * s : 340 + 60 * s;
            std::wstring label = L"K";
            label += planeChar(t);
            label += planeChar(s);
            label += L";;/";
            // The id names the fields for their labels; the action opens the
            // entry of the field's own value.
            _view
                ->addActionElement(x, y, 132, 40, format(L"%lg", magnitude), code,
                                   ElementFlags::Technic, label.c_str(), true,
                                   [this, code] { openFactorPopup(code); })
                .id = kFactorField;
            _view
                ->addActionElement(x + 150, y, 79, 40, format(L"%.1lf", angle), code + 1,
                                   ElementFlags::Technic, L";;°", true,
                                   [this, code] { openFactorPopup(code + 1); })
                .id = kFactorField;
        }
    if (_piece->isBearingFactors()) {
        int j = 0;
        // j counts the correction planes from 0 and addresses the bearing value, while t is the
        // plane number used for the label and the position. They differ by more than one if a
        // plane is skipped.
        for (int t = _piece->nextPlane(0, true); t != 0; t = _piece->nextPlane(t, true), ++j) {
            const int x = vertical ? _view->_leftMargin + (w - kPlaneButtonW) / 2
                                   : _view->_leftMargin - 60 + (w - 89) / 2 + (t - 1) * w;
            const int y = vertical ? 400 + (2 - t) * _view->_bandHeight / 2 : 660;
            std::wstring label = L"B";
            label += wchar_t(L'0' + t);
            label += L";;";
            _view
                ->addActionElement(x, y, 229, 40, format(L"%.0lf", _piece->getDftFreq(j, true)), j,
                                   ElementFlags::Technic, label.c_str(), true,
                                   [this, j] { openBearingPopup(j); })
                .id = kBearingField;
        }
    }
}

// ---------------------------------------------------------------------------
// Painting

const wchar_t* FactorsController::titleText() const {
    if (_turning) return L"Осуществляется поворот на заданный угол";
    if (_step == 0) return L"Запустите вращение изделия без пробных грузов";
    if (complete())
        return _piece->countPlanes(true) > 2 ? L"Сохраните коэффициенты влияния"
                                             : L"Сохраните или уточните коэффициенты влияния";
    if (_piece->isDiscRotorFactors())
        return L"Установите пробные грузы на указанные углы и запустите вращение изделия";
    return L"Установите пробный груз в указанную плоскость и запустите вращение изделия";
}

// Returns the bit of the step's plane while the dial is within delta of the trial angle, 2 for
// step 2, and 0 otherwise. It stays 0 without a known angle or when hints do not apply, so nothing
// lights up then.
unsigned FactorsController::planeMask() const {
    if (_step <= 0 || !(_angleKnown & (1 << _step)) || !hintConditions()) return 0;
    const double delta = settingItem(setting::delta).getFloat();
    return near(_view->_dialValue, _piece->getTrialAngle(_step - 1), delta) ? 1u << (_step - 1)
                                                                            : 0u;
}

void FactorsController::drawCells(ui::Canvas& canvas, bool factorView) {
    const bool vertical = settingItem(setting::vertPlanes).getBool();
    const int w = _view->_columnWidth;
    const ui::Font& font = _view->font(6);
    for (int t = _piece->nextPlane(0, true); t != 0; t = _piece->nextPlane(t, true)) {
        std::vector<int> runs{0};
        if (factorView)
            for (int s = _piece->nextPlane(0, true); s != 0; s = _piece->nextPlane(s, true))
                runs.push_back(s);
        else if (_step > 0)
            runs.push_back(_step);
        // Each line shows the vibration of plane t in run s. Side by side, the measuring view puts
        // run 0 at 800 and the current trial run at 850, while the coefficient view lists the runs
        // 30 pixels apart from 750.
        for (int s : runs) {
            const int x = vertical ? _view->_leftMargin + 2 * w : _view->_leftMargin + (t - 1) * w;
            const int y = vertical ? _view->_bandTop + 66 + (2 - t) * _view->_bandHeight / 2 +
                                         (s == 0 ? 0 : 50)
                                   : 750 + (factorView ? 30 * s : (s == 0 ? 50 : 100));
            std::wstring text = L"A";
            text += s == 0 ? L'0' : planeChar(s);
            text += planeChar(t);
            text += L" = ";
            // A run not made yet shows an empty value, unless the workpiece is calibrated: then
            // the results still hold the stored runs loaded in create, and those are shown.
            const bool pending = !(_doneRuns & (1 << s)) && !_piece->isCalibrated();
            if (!pending) {
                double value = 0, angle = 0;
                _piece->getResult(s, t - 1, &value, &angle);
                // Converts value in place and tells whether it did, so the unit is added only to a
                // converted number.
                const bool converted = _piece->accelToDisplacement(t - 1, &value, true);
                wchar_t buffer[96];
                std::swprintf(buffer, 96, L"%.1lf%ls / %.1lf°", value, converted ? L" мкм" : L"",
                              angle);
                text += buffer;
            }
            canvas.drawText(text, font, ui::rgb(0, 0, 0), ui::Rect{x + 10, y, w - 10, 30},
                            ui::TextFlags::Left | ui::TextFlags::SingleLine);
        }
    }
}

void FactorsController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    const bool factorView = settingItem(setting::showBuiltInFactors).getBool();
    // Worked out once per frame and passed to the titles, the dial panel and the elements, so all
    // of them light up for the same dial position.
    const unsigned mask = planeMask();
    drawPlaneTitles(canvas, ui::Rect{0, 0, _view->logicalWidth(), 46}, titleText(),
                    _piece->getPlaneLabels(), mask, nullptr, _piece->isSinglePlaneFactors(), false);
    drawHeader(canvas);
    // Kept in a local variable because drawSpeedRange gets a pointer into it, which must stay
    // valid during the call.
    const std::wstring name = _piece->getName(false);
    drawSpeedRange(canvas, int(_piece->getSpeed()), name.c_str(),
                   L"Определение коэффициентов влияния");
    if (factorView) {
        _view->drawDial(canvas, false, false);
        drawValue(canvas, 532, 150, 218, false, nullptr, _view->_dialValue);
        _view->drawKeyLabels(canvas, kFactorField, false);
        _view->drawKeyLabels(canvas, kBearingField, false);
    } else if (!_turning) {
        drawDialPanel(canvas, false, 0, mask != 0);
        if (_step > 0 && (_angleKnown & (1 << _step))) {
            if (mask) drawAngleMark(canvas, planeChar(_step), 0, _piece->getTrialAngle(_step - 1));
            // The second entry is the other disc plane, or 0 for the remaining kinds, which the
            // loop skips. The angle drawn for it comes from shownTrialAngle, so it matches what
            // startTurn aims at.
            const int planes[2] = {_step, _piece->isDiscRotorFactors() ? 3 - _step : 0};
            for (int p : planes) {
                if (p <= 0) continue;
                drawColumnValue(shownTrialAngle(p), canvas, p);
                const int x = columnX(p);
                const ui::Font& font = _view->font(6);
                canvas.drawText(L"Угол установки груза:", font, ui::rgb(0, 0, 0),
                                ui::Rect{x, columnY(p, 370), _view->_columnWidth, 30},
                                ui::TextFlags::Center | ui::TextFlags::SingleLine);
                canvas.drawText(L"Масса пробного груза:", font, ui::rgb(0, 0, 0),
                                ui::Rect{x, columnY(p, 620), _view->_columnWidth, 30},
                                ui::TextFlags::Center | ui::TextFlags::SingleLine);
            }
        }
        _view->drawKeyLabels(canvas, kMassField, false);
        drawStepCounter(canvas, stepPosition(), stepCount());
    }
    if (!_turning) drawCells(canvas, factorView);
    // The elements are painted last, over the panels and texts drawn above.
    _view->drawElements(canvas, uiBitmap, 0, elementCount, mask);
}
