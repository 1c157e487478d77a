// The balancing screen's state, commands, processing of a measurement and
// the tick (the in-position window and the milling-mode tracking).
#include "screens/BalanceController.h"

#include <cmath>
#include <ctime>

#include "machine/MachineBase.h"
#include "platform/Clock.h"
#include "screens/ScreenOpeners.h"
#include "settings/Drives.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/View.h"
#include "workpiece/Extraction.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

// Runs the balancing screen for one workpiece: construction, command dispatch, turning a finished
// run into corrections, and the tick. A run started by startRun() comes back as kRunDone and
// passes through processResults(), recalc() and placeCorrections(), which ends by rebuilding the
// screen. Where both are called, recalc() goes first, because it settles _anglePlane and the
// _anglesSet mask that placeCorrections() reads. Bit p of the plane masks stands for plane p + 1.
// onTick() works beside this path: it copies the machine's angle to the view, tests the plane
// windows and follows changes of the milling mode.
constexpr int kPlanes = 4;
// The mode button stays disabled this long after a press, so that the
// machine has switched before the operator can switch back.
constexpr std::uint32_t kModeLockMs = 5000;
// The machine test's run index after which the mandrel values are taken.
constexpr int kIsoMandrelRun = 32;
constexpr const wchar_t* kInvalidText = L"Ошибка в расчете дисбалансов!";
// A parameter set whose correction planes differ from those the
// coefficients were determined for gives no valid result.
constexpr const wchar_t* kUnmatchedFactorsText =
    L"Коэффициенты влияния определены для других плоскостей коррекции!\n"
    L"Включите плоскости, для которых они определены,\nили определите коэффициенты заново.";

Config::Item& item(int id) {
    return mainConfig().item(id);
}
bool flag(int id, int index = 0) {
    return item(id).getBool(index);
}
void setFlag(int id, bool on, int index = 0) {
    item(id).setBool(on, index);
}

}  // namespace

// Brings an angle into the range from 0 up to but not including 360: 725 becomes 5 and -30 becomes
// 330. Infinity and NaN become 0.
double wrapAngle(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    // fmod of a tiny negative value plus 360 rounds to 360 itself.
    if (a >= 360.0) a = 0.0;
    return a;
}

// Measures the shorter way round: target 359 and rotor 2 differ by 357, and 360 - 357 = 3 lies in
// a window of 5. Both angles must come from the same turn, since a difference above 360 would pass
// the second test. A window of 0 matches nothing.
bool angleWithin(double target, double rotor, double window) {
    const double d = std::fabs(target - rotor);
    return d < window || 360.0 - d < window;
}

// Raises the counter in the main settings and copies the number to the volatile store, which is
// the one saved here. With an empty file name the count stays in memory.
void countBalancedWorkpiece() {
    const int count = item(setting::itemsCount).getInt() + 1;
    item(setting::itemsCount).setInt(count);
    Config& store = volatileConfig();
    store.item(setting::itemsCount).setInt(count);
    // A failed rewrite is ignored: the counter stays raised in memory.
    const std::wstring file = volatileSettingsFile();
    if (!file.empty()) store.save(&file);
}

// ---------------------------------------------------------------------------
// Construction

BalanceController* BalanceController::create(Controller* parent, WorkpieceBase* piece) {
    BalanceController* screen = make(parent, piece);
    screen->reset(false);
    // Current before the stored run is processed: a notice of an invalid
    // result lies over this screen, not over the screen that opened it.
    screen->becomeShown();
    // With true, the results already in the piece are used and no averaged signals are taken over.
    if (piece->isFactorsComputed()) screen->processResults(true);
    return screen;
}

BalanceController* BalanceController::createRefining(Controller* parent, WorkpieceBase* piece) {
    // The coefficient screen has computed the unbalance of its stored
    // results; the series and the trial angles stay as they are.
    BalanceController* screen = make(parent, piece);
    // Keeps finish() from counting the workpiece or closing its history, and kPrintDone from
    // offering a new balancing.
    screen->_refining = true;
    // The stored results count as one measurement: onTick() tests the plane windows only for a
    // count above 0, and startRun() then passes -1 instead of 0.
    screen->_measureCount = 1;
    screen->_anglesSet = unsigned(piece->buildConstrPositions());
    if (piece->isResultValid()) {
        screen->recalc();
        screen->placeCorrections(nullptr);
    }
    screen->becomeShown();
    return screen;
}

void BalanceController::becomeShown() {
    _view->setController(this);
    show();
    _view->redraw(-1);
}

BalanceController* BalanceController::make(Controller* parent, WorkpieceBase* piece) {
    auto* screen = new BalanceController;
    screen->init(parent, L"");
    screen->_piece = piece;
    screen->_ownsPiece = piece->isHistoryView();
    screen->_isoAngle = 10.0;
    const bool testView = piece->isTestScheme() && piece->isHistoryView();
    // Written in both cases, so that a true left by an earlier screen does not keep onTick() from
    // testing the windows.
    setFlag(setting::testTableView, testView);
    if (testView) {
        // testNotices() stores "60" or "90" here; the first character is enough to restore the
        // choice as 1 or 2. Other text leaves _isoTurn alone.
        const std::wstring w = piece->getString("isow");
        if (!w.empty() && w[0] == L'6') screen->_isoTurn = 1;
        if (!w.empty() && w[0] == L'9') screen->_isoTurn = 2;
    }
    const double r = screen->isoRadius();
    // 7.5 is the middle of the 5 to 10 times Umar that setIsoMass() allows. Umar 2 and radius 50
    // give 0.3; without a radius the mass is 0.
    const double m = r > 0 ? 7.5 * screen->isoUmar() / r : 0.0;
    screen->_isoMass1 = screen->_isoMass2 = m;
    // Picks the wording in testNotices(): 0 asks to turn the rotor against the drive shaft, 1 to
    // move the mark of the turn sensor.
    screen->_drive = piece->isBeltDrive() ? 1 : 0;
    if (MachineBase* machine = screen->machine()) machine->setPiece(piece);
    screen->_view->layoutColumns(piece->getPlaneMode() != 0, false);
    return screen;
}

BalanceController::~BalanceController() {
    // A workpiece opened for viewing is ours; the machine forgets it first,
    // so that its worker never reaches a deleted workpiece.
    if (_piece && _ownsPiece) {
        if (MachineBase* m = machine(); m && m->getPiece() == _piece) m->setPiece(nullptr);
        delete _piece;
    }
    _piece = nullptr;
}

MachineBase* BalanceController::machine() {
    return _view ? _view->machine() : nullptr;
}

// The milliseconds are cut to 32 bits, which start again after about 49.7 days. onTick() subtracts
// them unsigned, so the elapsed time stays right across that point.
std::uint32_t BalanceController::tickCount() {
    platform::Clock& clock = _clock ? *_clock : platform::steadyClock();
    // Never 0: 0 means that no lock runs.
    const auto t = static_cast<std::uint32_t>(clock.nowMs());
    return t == 0 ? 1 : t;
}

bool BalanceController::historyView() {
    return _piece->isHistoryView();
}

// Removes the controller on top, if it is not this one, and rebuilds this screen. The removed
// popup or prompt is deleted here, so whatever is needed from it must be read before the call.
void BalanceController::closeAbove() {
    Controller* current = _view->controller();
    if (current && current != this) {
        current->detach(this);
        delete current;
    }
    _view->setController(this);
    show();
    _view->redraw(-1);
}

void BalanceController::requestSnapshot() {
    _view->_snapshotRequest = true;
}

// The given id goes to the cancel side, while the OK side gets id 0 and no handler. The parent is
// whatever controller is current, so callers bring the right one to the front first.
void BalanceController::notice(const wchar_t* text, int id) {
    auto* popup = new PopupConfirmController;
    popup->setupWithOk(_view->controller(), text, id, nullptr);
    popup->_okId = 0;
    popup->_onOk = nullptr;
    popup->_cancelId = id;
    popup->open();
}

// The three ids are the commands for success, failure and stop, which come back through
// onCommand(). Without a registered opener the call does nothing.
void BalanceController::startProcess(int process, const wchar_t* title, int ok, int fail, int stop,
                                     int reference) {
    if (auto& open = screenOpeners().machineController)
        open(this, process, title, ok, fail, _piece, stop, reference);
}

// ---------------------------------------------------------------------------
// Commands

void BalanceController::onCommand(int id) {
    switch (id) {
        case kFinish:
            finish();
            return;
        case kTick:
            onTick();
            return;
        case kMachineSession:
        case kMachineEnded:
        case kKey:
        case kBack:
            passToParent(id);
            return;
        case kRunDone:
            requestSnapshot();
            // The measuring screen goes first: processResults() may raise a notice, which must lie
            // over this screen and which a later closeAbove() would delete.
            closeAbove();
            processResults(false);
            if (_piece->isTestScheme() && _piece->getRunIndex(nullptr) == kIsoMandrelRun)
                _piece->computeMandrels(false);
            return;
        case kRunEnded:
            requestSnapshot();
            // 0 lifts the limit to one plane that a turn or sweep has set.
            _turnPlane = 0;
            closeAbove();
            return;
        case kTurn:
            turnToAngle(_commandPlane);
            return;
        case kEnterAngle:
            prompt(L"", [this](double v) { enterAngle(v); });
            return;
        case kRestartConstr:
            _piece->restartConstr(_commandPlane, flag(setting::preciseView));
            // The plane starts over, so its done mark goes too and its window is tested again.
            _donePlanes &= ~(1u << _commandPlane);
            show();
            return;
        case kConfirm:
            confirmPlane(_commandPlane);
            return;
        case kSetAngles:
            // Makes the next recalc() end with no plane selected, so that choosing one plane's
            // angle does not lead on to the others. _angleEntered is cleared so that
            // confirmPlane() takes the dial angle unless a number is typed.
            _angleMode = true;
            _angleEntered = false;
            _anglePlane = _commandPlane + 1;
            show();
            return;
        case kInstalledMass: {
            // Copied, because _commandPlane may have changed by the time the prompt's OK runs.
            const int plane = _commandPlane;
            prompt(L"Введите массу установленного груза:",
                   [this, plane](double v) { enterInstalledMass(plane, v); });
            return;
        }
        case kNewBalancing:
            // As "Завершить": counted once, and the next workpiece gets a new
            // series (and history file) of its own.
            countBalancedWorkpiece();
            _piece->closeHistory();
            reset(true);
            closeAbove();
            return;
        case kMandrelClear:
        case kMandrelKeep:
            compensateMandrel(id, id == kMandrelKeep);
            return;
        case kRunUp:
        case kRunDown:
            stepRun(id == kRunDown);
            return;
        case kGeometryDone:
            // Complete means that both arrangements have their distances. The call also closes the
            // geometry screen. The positions are then built anew, because the mask they return
            // tells recalc() which planes need no angle.
            setPlaneDataComplete(_piece->hasAltDistances() && _piece->hasDistances());
            _anglesSet = unsigned(_piece->buildConstrPositions());
            recalc();
            placeCorrections(nullptr);
            return;
        case kGeometry:
            enterGeometry();
            return;
        case kParamsDone:
            // toggleParams() selected set 1 before opening the editor; without changes the piece
            // goes back to set 0 here.
            _piece->selectParamSet(_piece->hasAltChanges());
            _anglesSet = unsigned(_piece->buildConstrPositions());
            recalc();
            placeCorrections(nullptr);
            closeAbove();
            // Comes last, because closeAbove() would delete the notice it may raise.
            checkFactorsMatch();
            return;
        case kPrintDone:
            // OK sends kNewBalancing, which counts the piece and starts a series; cancel sends
            // kRunEnded, which closes the popup. An unbalanced or refined piece returns to the
            // screen without the question.
            if (_balanced && !_refining) {
                Controller* current = _view->controller();
                auto* popup = new PopupConfirmController;
                popup->setupWithOk(this, L"Начать новую балансировку?", kRunEnded, nullptr);
                popup->_onOk = nullptr;
                popup->_okId = kNewBalancing;
                popup->_cancelId = kRunEnded;
                // The popup replaces what lies above this screen.
                if (current && current != this) {
                    current->detach(this);
                    delete current;
                }
                _view->setController(popup);
                popup->show();
                _view->redraw(-1);
            } else {
                closeAbove();
            }
            return;
        case kNumberDone:
            closeAbove();
            return;
        case kFeedSpeed:
            // The command carries no value, so the speed is read from this screen's own feed
            // element; the search ends at the first match.
            for (const Element& e : _view->elements())
                if (e.id == kFeedSpeed && e.owner == this) {
                    if (MachineBase* m = machine()) m->setTurnSpeed(e.value, 0);
                    break;
                }
            return;
        // The work is done by the popup's handler set in toggleSumming().
        case kSummingOk:
            return;
        default:
            passToParent(id);
            return;
    }
}

void BalanceController::startRun() {
    // Drops an angle choice in progress, which recalc() after the run would otherwise take as
    // made.
    _anglePlane = 0;
    _piece->setDftTag(-1);
    // Stopping the run sends kFinish and so leads to finish(), while a failed run sends kRunEnded
    // and stays on this screen.
    startProcess(kProcessMeasure, L"", kRunDone, kRunEnded, kFinish, _measureCount > 0 ? -1 : 0);
}

void BalanceController::stepRun(bool forward) {
    requestSnapshot();
    // The arc correction is calculated for the run now current, so it follows the step and
    // precedes recalc(); deleteRun() keeps the same order.
    _piece->stepRun(forward);
    _piece->calcArcCorrection();
    recalc();
    placeCorrections(nullptr);
}

void BalanceController::deleteRun() {
    auto* popup = new PopupConfirmController;
    popup->setupWithOkCancel(
        this, L"Удалить текущий замер?",
        [this] {
            closeAbove();
            _piece->deleteRun();
            _piece->calcArcCorrection();
            recalc();
            placeCorrections(nullptr);
        },
        [this] { closeAbove(); });
    popup->open();
}

void BalanceController::togglePrecise() {
    double previous[kPlanes];
    // Read before the switch, because recalc() replaces the angles that placeCorrections() needs
    // for comparison.
    for (int p = 0; p < kPlanes; ++p)
        previous[p] = _piece->getResultAngle(p, false);
    setFlag(setting::preciseView, !flag(setting::preciseView));
    recalc();
    placeCorrections(previous);
    requestSnapshot();
}

// A short press flips between sets 0 and 1 if the piece has a changed set. A long press, or a
// piece without one, selects set 1 and opens the editor, which ends in kParamsDone.
void BalanceController::toggleParams(bool longPress) {
    if (!longPress && _piece->hasAltChanges()) {
        _piece->selectParamSet(flag(setting::alternativeParams) ? 0 : 1);
        // The sets may differ in plane mode, which decides the columns.
        _view->layoutColumns(_piece->getPlaneMode() != 0, false);
        _anglesSet = unsigned(_piece->buildConstrPositions());
        recalc();
        placeCorrections(nullptr);
        checkFactorsMatch();
        return;
    }
    _piece->selectParamSet(1);
    if (auto& open = screenOpeners().pieceController)
        open(this, _piece, L"Измените необходимые параметры изделия:", 1, kParamsDone, 0, true);
}

// ---------------------------------------------------------------------------
// Processing a measurement

void BalanceController::processResults(bool stored) {
    if (!factorsMatchPlanes()) {
        // A result of coefficients for other planes would be wrong: the run
        // is not computed, and the operator is told why.
        notice(kUnmatchedFactorsText, kRunEnded);
        return;
    }
    if (!stored) {
        // The samples are packed, one per correction plane in ascending order. With planes 1 and 3
        // in use, averaged[0] goes to index 0 and averaged[1] to index 2.
        if (const workpiece::SignalSample* averaged = _piece->getAveraged()) {
            int k = 0;
            for (int plane = 1; plane <= kPlanes; ++plane)
                if (_piece->isCorrectionPlane(plane)) {
                    _piece->setResult(0, plane - 1, averaged[k].amplitude, averaged[k].phaseDeg);
                    ++k;
                }
        }
    }
    _piece->clearExceeded();
    _piece->computeDisbalance();
    if (_piece->isResultValid()) {
        // A mandrel run is not counted as a measurement: it gives the mandrel values, which are
        // saved. The step must be over and the setting on before recalc() below, which otherwise
        // leaves the compensation out.
        if (_mandrelStep) {
            _piece->computeMandrels(false);
            _piece->loadOrSave(_piece->getName(false), true, true);
            _mandrelStep = false;
            setFlag(setting::mandrelCompensation, true);
        } else {
            ++_measureCount;
        }
        _piece->calcArcCorrection();
        recalc();
        placeCorrections(nullptr);
    } else {
        // The measurement count and a mandrel step in progress stay as they are, so the run can be
        // repeated.
        notice(kInvalidText, kRunEnded);
    }
    flushVolume(L".");
    testNotices();
}

void BalanceController::testNotices() {
    if (!_piece->isTestScheme() || historyView()) return;
    // The value serves as a code as well as a count: -1 means that the accuracy was missed, while
    // 6 and 1 mark the points where the operator has to act.
    const int runs = _piece->countTestRuns(-1);
    if (runs == -1) {
        notice(
            L"Необходимая точность (D < Umar/2) не была достигнута!\n"
            L"Повторите последнее измерение.",
            kRunEnded);
    } else if (runs == 6 && _isoTurn == 0) {
        auto* popup = new PopupConfirmController;
        popup->setupWithOk(_view->controller(),
                           _drive == 0 ? L"Поверните ротор относительно приводного вала\n"
                                         L"на выбранный угол в любом направлении"
                                       : L"Переместите метку отметчика оборотов\n"
                                         L"на выбранный угол в любом направлении",
                           -1, nullptr);
        // OK and cancel are both answers here, 60° and 90°, so neither aborts. The choice keeps
        // the question from coming back, and its stored text lets make() restore it.
        popup->_yesText = L"60°";
        popup->_noText = L"90°";
        popup->_onOk = [this] {
            _isoTurn = 1;
            _piece->setString("isow", L"60");
            closeAbove();
        };
        popup->_onCancel = [this] {
            _isoTurn = 2;
            _piece->setString("isow", L"90");
            closeAbove();
        };
        popup->open();
    } else if (runs == 1 && !_isoBalancedShown) {
        _isoBalancedShown = true;
        notice(
            L"Контрольный ротор сбалансирован!\nВнесите дисбалансы в двух плоскостях "
            L"ротора!\n\nПри необходимости измените массы и угол.",
            kRunEnded);
    }
}

bool BalanceController::factorsMatchPlanes() {
    // Only coefficients that are there can be for other planes.
    if (!_piece->isCalibrated() || _piece->isBuiltInFactors() || _piece->isTestScheme() ||
        _piece->isSinglePlaneFactors() || _piece->isDiscRotorFactors())
        return true;
    // A determined plane has an influence on its own channel: the planes
    // with one must be the correction planes in use. A matrix of zeros
    // tells nothing about its planes.
    bool determined[kPlanes] = {};
    bool any = false;
    for (int i = 0; i < kPlanes; ++i) {
        double magnitude = 0;
        // Compares by the diagonal of the matrix. With influences found for planes 1 and 2 but
        // planes 1 and 3 in use, plane 2 fails the test below and the result is false.
        _piece->getFactor(i, i, &magnitude, nullptr);
        determined[i] = magnitude > 0;
        any = any || determined[i];
    }
    for (int i = 0; any && i < kPlanes; ++i)
        if (determined[i] != _piece->isCorrectionPlane(i + 1)) return false;
    return true;
}

void BalanceController::checkFactorsMatch() {
    if (factorsMatchPlanes()) return;
    // The shown correction was computed with the coefficients that no
    // longer apply: the screen shows no result until a run gives one.
    _measureCount = 0;
    // With the count at 0 onTick() tests no window, and finish() returns to the parent without
    // counting the piece or closing its history.
    show();
    notice(kUnmatchedFactorsText, kRunEnded);
}

bool BalanceController::isoFirstPhase() {
    return _piece->isTestScheme() && isoStep() == 1;
}

// Computes the results, closes an open angle choice, then looks for the next plane that needs an
// angle. In the history view no angle is asked for and the positions are placed for the four
// planes directly.
void BalanceController::recalc() {
    const bool mandrel =
        flag(setting::mandrelCompensation) && !_mandrelStep && !_piece->hasNoMandrel();
    _piece->recalcResults(mandrel, flag(setting::planeDataComplete), flag(setting::summingOn),
                          true);
    if (_anglePlane != 0) {
        // The chosen plane gets its positions now, and the planes that share them are marked as
        // set, so the loop below does not ask for their angles.
        _piece->placeConstrPositions(_anglePlane - 1);
        _anglesSet |= unsigned(_piece->getSharedConstrPlanes(_anglePlane - 1));
        _anglePlane = 0;
    }
    if (historyView()) {
        for (int p = 0; p < kPlanes; ++p)
            _piece->placeConstrPositions(p);
        return;
    }
    const bool precise = flag(setting::preciseView);
    // Picks the first plane in use that has no angle yet and is out of tolerance or shown
    // precisely. With planes 1 and 2 out of tolerance and _anglesSet equal to 1, plane 1 is
    // skipped and plane 2 chosen.
    for (int plane = 1; plane <= kPlanes; ++plane) {
        if (!_piece->isPlaneUsed(plane)) continue;
        if (!(_piece->isOutOfTolerance(plane) || precise)) continue;
        if (_anglesSet & (1u << (plane - 1))) continue;
        _anglePlane = plane;
        _angleEntered = false;
        break;
    }
    // kSetAngles asked for one plane's angle, so the plane found above is dropped again.
    if (_angleMode) {
        _angleMode = false;
        _anglePlane = 0;
    }
}

// The results are computed again here because compensateMandrel() changes its setting and comes
// without recalc(). Then the planes that have an angle and need a correction get their masses; the
// test scheme counts as precise.
void BalanceController::placeCorrections(const double* previous) {
    const bool mandrel =
        flag(setting::mandrelCompensation) && !_mandrelStep && !_piece->hasNoMandrel();
    _piece->recalcResults(mandrel, flag(setting::planeDataComplete), flag(setting::summingOn),
                          true);
    const bool precise = flag(setting::preciseView) || _piece->isTestScheme();
    for (int p = 0; p < kPlanes; ++p) {
        if (!(_anglesSet & (1u << p))) continue;
        if (!(_piece->isOutOfTolerance(p + 1) || precise)) continue;
        _piece->placeTestMass(p, precise);
        if (!previous) continue;
        auto distance = [&] {
            // From 350 to 10 the difference is -340, wrapped to 20; from 10 to 350 it is 340,
            // which the next line turns into 20.
            const double d = std::fabs(wrapAngle(_piece->getResultAngle(p, false) - previous[p]));
            return d > 180 ? 360 - d : d;
        };
        // Stay near the angle the operator saw: step on while it comes closer.
        double best = distance();
        // The limit of 64 steps ends the search even if the piece keeps offering further masses.
        for (int guard = 0; guard < 64 && _piece->isConstrPlaced(p); ++guard) {
            _piece->placeNextConstrMass(p, precise);
            const double d = distance();
            if (d >= best) {
                _piece->restartConstr(p, precise);
                break;
            }
            best = d;
        }
    }
    show();
}

// ---------------------------------------------------------------------------
// Finishing, counting, reset

void BalanceController::finish() {
    // In the mandrel step, finishing gives up that step and the screen stays open.
    if (_mandrelStep) {
        _mandrelStep = false;
        recalc();
        placeCorrections(nullptr);
        return;
    }
    if (!_refining && _measureCount > 0) {
        // A balanced piece that is not from the history is counted, and the same screen goes on
        // with a new series instead of closing.
        if (_balanced && !historyView()) {
            countBalancedWorkpiece();
            reset(true);
            show();
            _view->redraw(-1);
            return;
        }
        _piece->closeHistory();
        // Kept in a local variable, because this object may be gone after returnToParent() and
        // _parent could no longer be read.
        Controller* parent = _parent;
        if (!historyView()) {
            returnToParent();
            // The parent deletes this screen on command 0 (or keeps it).
        }
        if (parent) parent->onCommand(kExit);
        return;
    }
    // Reached when refining or without a measurement: the screen closes, nothing is counted and
    // the history is left as it is.
    returnToParent();
}

void BalanceController::reset(bool newSeries) {
    // Cleared before recalc() below, which would take an open angle choice as made.
    _anglePlane = 0;
    _measureCount = 0;
    setFlag(setting::unbalanceView, false);
    setFlag(setting::preciseView, false);
    setFlag(setting::planeDataComplete, false);
    setFlag(setting::alternativeParams, false);
    setFlag(setting::mandrelCompensation, !_piece->hasNoMandrel());
    int runs = 0;
    _piece->getRunIndex(&runs);
    // A piece without runs that is not from the history, or an explicit request, starts a series.
    // Otherwise the stored runs count as one measurement and their corrections are placed at once.
    if ((!historyView() && runs == 0) || newSeries) {
        _piece->newSeries();
        _piece->clearTrialAngles();
        _anglesSet = unsigned(_piece->buildConstrPositions());
        item(setting::spareText).setStr(L"");
    } else {
        _measureCount = 1;
        _piece->clearTrialAngles();
        _anglesSet = unsigned(_piece->buildConstrPositions());
        recalc();
        placeCorrections(nullptr);
    }
    _balanced = false;
}

// ---------------------------------------------------------------------------
// The tick

unsigned BalanceController::computeInPosition(double rotorAngle) {
    if (_millingMode) return 0;
    unsigned mask = 0;
    const bool view = flag(setting::unbalanceView);
    const bool iso = isoFirstPhase() && !view;
    for (int p = 1; p <= _view->_columnCount && p <= kPlanes; ++p) {
        if (!_piece->isPlaneUsed(p)) continue;
        if (_piece->isSinglePlaneFactors() && _piece->isCorrectionPlane(p)) continue;
        // 0 leaves the planes unrestricted, a plane number limits the test to that plane, and the
        // -1 of a manual sweep matches none.
        if (_turnPlane != 0 && _turnPlane != p) continue;
        if (!view && (_donePlanes & (1u << (p - 1)))) continue;
        double target = _piece->getResultAngle(p - 1, view);
        // The first test mass belongs at _isoAngle and the other 90 degrees further: the initial
        // 10 gives 10 and 100.
        if (iso) target = wrapAngle(_isoAngle + (p == 1 ? 0 : 90));
        double window = item(setting::delta).getFloat();
        // The arc extends to both sides of its middle: a delta of 2 and a result of 40 make a
        // window of 22.
        if (_piece->isMillingArc(p)) window += _piece->getResultValue(p - 1, view) * 0.5;
        if (angleWithin(target, rotorAngle, window)) mask |= 1u << (p - 1);
    }
    return mask;
}

void BalanceController::onTick() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) && local.tm_sec != _view->_clockSecond)
        _view->_clockSecond = local.tm_sec;
    MachineBase* m = machine();
    if (m) {
        const double angle = m->getAngle();
        if (angle != _view->_dialValue) _view->_dialValue = angle;
        m->checkBrakeTimeout();
    }
    // No plane is reported before the first measurement, while an angle is being chosen, or in the
    // table view of a stored test.
    if (_measureCount > 0 && _anglePlane == 0 && !flag(setting::testTableView))
        _inPosition = computeInPosition(_view->_dialValue);
    else
        _inPosition = 0;
    _view->redraw(-1);
    // The mode follows what the machine reports, not the button press. On entering milling the
    // brake is released. The button lock ends early because the switch has happened, and plane
    // choices made in the old mode are dropped.
    if (m && m->isFrezerActive() != _millingMode) {
        if (!_millingMode) m->setBrake(false);
        _millingMode = !_millingMode;
        _modeLockTick = 0;
        _millPlane = 0;
        _anglePlane = 0;
        show();
    }
    // Covers the case where the machine did not switch: after more than 5000 ms the lock ends and
    // the screen is rebuilt without it.
    if (_modeLockTick != 0 && tickCount() - _modeLockTick > kModeLockMs) {
        _modeLockTick = 0;
        show();
    }
}
