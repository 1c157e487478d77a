// The balancing screen's correction actions: turning to a correction angle,
// milling sweeps and the manual sweep, the cutters, confirming a plane, the
// angle and mass entries, the geometry entry, the mandrel influence and the
// summing of measurements.
#include <cwchar>

#include "machine/MachineBase.h"
#include "screens/BalanceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

// Carries out the operator's correction steps on the balancing screen, working on the workpiece,
// the settings and, if there is one, the machine. Turning and milling give the machine a target
// and then open the machine screen through startProcess(), which reports back with kRunEnded.
// Typed numbers come through prompt(), whose OK handler stores them before the screen is rebuilt.
// Where a step needs both, recalc() runs before placeCorrections(), because it settles which plane
// still needs an angle. Plane arguments count from 0, while _turnPlane, _millPlane and _anglePlane
// count from 1, with 0 for no plane.
Config::Item& item(int id) {
    return mainConfig().item(id);
}
bool flag(int id, int index = 0) {
    return item(id).getBool(index);
}

// Typed text as a decimal number; text that is no number reads as 0.
double readNumber(const std::wstring& text) {
    wchar_t* end = nullptr;
    // Reading stops at the first character that does not fit: "12abc" gives 12, while "abc" leaves
    // end at the start of the text and gives 0.
    const double v = std::wcstod(text.c_str(), &end);
    return end == text.c_str() ? 0.0 : v;
}

std::wstring formatG(double v) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%lg", v);
    return buffer;
}

constexpr const wchar_t* kMandrelText =
    L"Включен режим компенсации влияния оправки.\n\nДля определения величины влияния "
    L"переверните\nизделие относительно оправок или технологической\nоснастки на 180° и "
    L"запустите вращение.";

}  // namespace

double BalanceController::isoUmar() {
    return _piece->getTolerance(1);
}

double BalanceController::isoRadius() {
    // The test scheme keeps the radius of the test masses in column 6.
    constexpr int kTestMassRadius = 6;
    return _piece->getParamByIndex(_piece->getRowIndex(1) + kTestMassRadius);
}

// Gives the angle to stop at, from 0 up to but not including 360. In the correction view a milled
// plane is approached at one edge of its arc, half the result value from the middle; otherwise the
// result angle itself is used.
double BalanceController::turningAngle(int plane) {
    const bool view = flag(setting::unbalanceView);
    double angle = _piece->getResultAngle(plane, view);
    if (!view && _piece->isMillingArc(plane + 1)) {
        const int entry = plane + 1 == _piece->lastPlane(true) ? 1 : 0;
        // Four switches are combined by exclusive or, so changing one of them swaps the edge and
        // changing two leaves it.
        const bool forwards =
            _piece->isReverseRotation() != (item(setting::rotationD).getInt() != 0);
        const bool dir =
            (forwards != flag(setting::reverseAngle)) != flag(setting::frezaDirection, entry);
        // With angle 350 and result 40, half is 20: dir true gives 370, wrapped to 10, and dir
        // false gives 330.
        const double half = _piece->getResultValue(plane, false) * 0.5;
        angle = wrapAngle(dir ? angle + half : angle - half);
    }
    return wrapAngle(angle);
}

void BalanceController::turnToAngle(int plane) {
    if (flag(setting::cutterOn, 0) || flag(setting::cutterOn, 1)) {
        notice(L"Фрезы должны быть выключены!", kBack);
        return;
    }
    // computeInPosition() then tests this plane alone, until kRunEnded sets the value back to 0.
    _turnPlane = plane + 1;
    show();
    const double target =
        _anglePlane != 0 ? wrapAngle(_piece->getTrialAngle(plane)) : turningAngle(plane);
    _sweeping = false;
    MachineBase* m = machine();
    if (_millingMode) {
        _millPlane = plane + 1;
        if (m) m->setTurnSpeed(100, 0);
        _view->setFeedSpeedValue(100);
    }
    if (m) m->setTurnTarget(target, 0, plane + 1);
    startProcess(kProcessTurn, nullptr, kRunEnded, kRunEnded, kRunEnded, 0);
}

void BalanceController::startMilling(int plane) {
    const int entry = plane + 1 == _piece->lastPlane(false) ? 1 : 0;
    if (!flag(setting::cutterOn, entry)) {
        notice(L"Фреза должна быть включена!", kBack);
        return;
    }
    _turnPlane = plane + 1;
    _sweeping = true;
    show();
    MachineBase* m = machine();
    if (m) {
        // Unlike in turnToAngle(), the target is the middle of the arc, and the second argument is
        // half the result plus 0.5: 40 gives 20.5.
        m->setTurnTarget(_piece->getResultAngle(plane, false),
                         _piece->getResultValue(plane, false) * 0.5 + 0.5, plane + 1);
        const double feed =
            _piece->getParamByIndex(_piece->getRowIndex(plane + 1) + workpiece::column::kFeed);
        const double percent = m->setTurnSpeed(feed, plane + 1);
        _view->setFeedSpeedValue(int(percent));
    }
    startProcess(kProcessTurn, nullptr, kRunEnded, kRunEnded, kRunEnded, 0);
}

void BalanceController::startManualSweep() {
    // -1 matches no plane, so computeInPosition() reports none during the sweep.
    _turnPlane = -1;
    _sweeping = true;
    show();
    if (MachineBase* m = machine()) {
        m->setTurnTarget(0, 360, _millPlane);
        m->setTurnSpeed(1, 0);
    }
    startProcess(kProcessTurn, nullptr, kRunEnded, kRunEnded, kRunEnded, 0);
}

void BalanceController::toggleCutter(int k) {
    const bool on = !flag(setting::cutterOn, k);
    // Written even without a machine: turnToAngle() and startMilling() judge the cutters by this
    // setting, not by the machine's state.
    item(setting::cutterOn).setBool(on, k);
    if (MachineBase* m = machine()) m->setFreza(on, k);
    show();
}

BalanceController::Correction BalanceController::correctionOf(int index) {
    return {_piece->getRunIndex(nullptr), _piece->getResultValue(index, false),
            _piece->getResultAngle(index, false)};
}

void BalanceController::markDone(int index) {
    // Plane index 1 sets the bit of value 2. computeInPosition() skips marked planes in the
    // correction view, and kRestartConstr clears the bit.
    _donePlanes |= 1u << index;
    _confirmed[std::size_t(index)] = correctionOf(index);
}

void BalanceController::confirmPlane(int plane) {
    if (_mandrelStep) {
        markDone(plane);
        show();
        return;
    }
    if (_anglePlane != 0) {
        // A typed angle was already stored by enterAngle(); without one the rotor's present dial
        // angle is taken.
        if (!_angleEntered) {
            _piece->setTrialAngle(plane, wrapAngle(_view->_dialValue));
            _angleEntered = true;
        }
        // Set before recalc(), which could otherwise pick this same plane again as the next one
        // without an angle.
        _anglesSet |= 1u << plane;
        recalc();
        placeCorrections(nullptr);
        return;
    }
    if (_piece->isConstrPlaced(plane))
        _piece->placeNextConstrMass(plane, flag(setting::preciseView));
    else
        markDone(plane);
    show();
}

// The number becomes the test angle in the test scheme, or else the trial angle of the plane whose
// angle is being chosen. Outside both cases it is dropped.
void BalanceController::enterAngle(double value) {
    if (_piece->isTestScheme()) {
        _isoAngle = wrapAngle(value);
        _piece->setString("isoAngle", formatG(_isoAngle));
    } else if (_anglePlane != 0) {
        _piece->setTrialAngle(_anglePlane - 1, wrapAngle(value));
        _angleEntered = true;
    }
}

void BalanceController::enterInstalledMass(int plane, double value) {
    _piece->setInstalledMass(plane, value);
    _piece->setInstalledAngle(plane, _piece->getResultAngle(plane, false));
}

// Keeps mass times radius between 5 and 10 times Umar. With Umar 2 and radius 50 the mass may be
// 0.2 to 0.4: typing 1 gives 50, above 20, and becomes 0.4; typing 0.1 gives 5, below 10, and
// becomes 0.2.
void BalanceController::setIsoMass(int testPlane, double value) {
    const double r = isoRadius();
    const double umar = isoUmar();
    double m = value;
    // Without a radius no unbalance follows from the mass: it stays as typed.
    if (r > 0) {
        const double u = m * r;
        if (u > 10 * umar) m = 10 * umar / r;
        if (u < 5 * umar) m = 5 * umar / r;
    }
    (testPlane == 0 ? _isoMass1 : _isoMass2) = m;
    _piece->setString(testPlane == 0 ? "isoMass1" : "isoMass2", formatG(m));
}

void BalanceController::enterGeometry() {
    const wchar_t* title;
    int mode;
    // Known distances are swapped before the screen asks about the arrangement; otherwise it asks
    // for the geometry. Both ways end in kGeometryDone.
    if (_piece->hasDistances()) {
        _piece->swapPlaneDistances();
        title = L"Измените расположение плоскостей коррекции изделия:";
        mode = 2;
    } else {
        title = L"Введите геометрические параметры изделия:";
        mode = 10;
    }
    if (auto& open = screenOpeners().pieceController)
        open(this, _piece, title, 0, kGeometryDone, mode, false);
}

void BalanceController::setPlaneDataComplete(bool on) {
    item(setting::planeDataComplete).setBool(on);
    const bool mandrel =
        flag(setting::mandrelCompensation) && !_mandrelStep && !_piece->hasNoMandrel();
    _piece->recalcResults(mandrel, on, flag(setting::summingOn), true);
    closeAbove();
}

void BalanceController::compensateMandrel(int source, bool flagValue) {
    if (source == kMandrelClear || source == kMandrelKeep) {
        if (source == kMandrelClear) {
            _piece->computeMandrels(true);
            _piece->loadOrSave(_piece->getName(false), true, true);
            item(setting::mandrelCompensation).setBool(false);
        } else {
            item(setting::mandrelCompensation).setBool(true);
        }
        closeAbove();
        placeCorrections(nullptr);
        return;
    }
    const bool longPress = flagValue;
    // A short press with mandrel values at hand switches compensation on or off. A long press, or
    // a piece without values, starts a new determination.
    if (!longPress && !_piece->hasNoMandrel()) {
        item(setting::mandrelCompensation).setBool(!flag(setting::mandrelCompensation));
        placeCorrections(nullptr);
        return;
    }
    auto* popup = new PopupConfirmController;
    popup->setupWithOk(this, kMandrelText, kRunEnded, [this] {
        // Set before closeAbove() rebuilds the screen. The next valid run in processResults()
        // gives the mandrel values and ends the step; finish() abandons it.
        _mandrelStep = true;
        closeAbove();
        placeCorrections(nullptr);
    });
    popup->_yesText = L"Готово";
    popup->_noText = L"Отмена";
    popup->open();
}

void BalanceController::toggleSumming() {
    if (!flag(setting::summingOn)) {
        auto* popup = new PopupMListController;
        popup->_piece = _piece;
        // Its OK has an id of its own: id 0 would end this screen.
        popup->setupWithOk(this, L"Отметьте суммируемые измерения\n", kRunEnded, nullptr);
        popup->_okId = kSummingOk;
        popup->_onOk = [this, popup] {
            // The selection is stored before closeAbove() deletes the popup. The setting is
            // switched on here and not when the list opens, so summing waits for the OK.
            popup->storeSelection();
            item(setting::summingOn).setBool(true);
            closeAbove();
            recalc();
            placeCorrections(nullptr);
        };
        popup->fillFromPiece();
        popup->open();
        return;
    }
    item(setting::summingOn).setBool(false);
    recalc();
    placeCorrections(nullptr);
}

// A numeric prompt without a title over this screen (cancel: id 7); its OK
// reads the typed number, closes the prompt and runs `ok` with it.
void BalanceController::prompt(const wchar_t* title, std::function<void(double)> ok) {
    PopupInputController* input =
        PopupInputController::createWithOk(this, title, kRunEnded, true, false, L"", nullptr);
    input->_onOk = [this, input, ok = std::move(ok)] {
        // The value takes effect before the screen is rebuilt under the
        // closing prompt, so that the rebuild already shows it.
        ok(readNumber(input->_text));
        closeAbove();
    };
    _view->setController(input);
    input->show();
    _view->redraw(-1);
}
