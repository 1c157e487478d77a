#pragma once
// BalanceController: the balancing screen over one workpiece. The operator
// starts measuring runs, reads the correction per plane, confirms each
// plane's correction, lets the machine turn the rotor to a correction angle
// or mill, and repeats until the workpiece is in tolerance; "Завершить" then
// counts it and a new series starts for the next workpiece of the same type.
// The same screen runs the machine test on the test rotor (the workpiece's
// test scheme) and the refinement of influence coefficients.
//
// Files: BalanceController.cpp (state, commands, processing, the tick),
// BalanceActions.cpp (turning, milling, confirming, entries, mandrel,
// summing), BalanceDisplay.cpp (layout, instruction line, painting),
// BalanceMachineTest.cpp (what each machine-test step asks of the planes).
#include <cstdint>
#include <functional>
#include <string>

#include "ui/Controller.h"

class WorkpieceBase;
class MachineBase;
struct Element;

namespace platform {
class Clock;
}

class BalanceController : public Controller {
public:
    // Command ids of the screen; the process screen, the parameter editor
    // and the protocol wizard reply with the ids chosen here.
    enum Command : int {
        kFinish = 0,
        kRunDone = 6,         // process screen: run finished with new data
        kRunEnded = 7,        // run or turn ended without data; popup cancels
        kTurn = 8,            // "Довернуть на угол"
        kEnterAngle = 9,      // "Ввести значение угла"
        kNewBalancing = 10,   // "Да" of "Начать новую балансировку?"
        kRestartConstr = 11,  // restart of a constructive plane
        kMandrelClear = 12,   // mandrel values: clear
        kMandrelKeep = 13,    // mandrel values: keep
        kRunUp = 14,          // "↑"
        kRunDown = 15,        // "↓"
        kConfirm = 16,        // "Готово" / "Следующий угол"
        kSetAngles = 17,      // "Настроить углы"
        kGeometryDone = 18,   // parameter editor returned after the geometry
        kGeometry = 19,       // geometry entry
        kInstalledMass = 20,  // installed-mass field
        kParamsDone = 21,     // parameter editor returned after the parameters
        kPrintDone = 22,      // protocol wizard ended after printing
        kNumberDone = 23,     // protocol wizard ended after number and customer
        kFeedSpeed = 24,      // feed-speed slider
        kSummingOk = 25,      // OK of the summing choice
    };

    // The screen over `piece` with the parent's View, made current and shown.
    static BalanceController* create(Controller* parent, WorkpieceBase* piece);
    // The screen in its refining state over the coefficient screen, after
    // the workpiece has computed the unbalance of the stored results: made
    // current and shown; when left it closes back to `parent`.
    static BalanceController* createRefining(Controller* parent, WorkpieceBase* piece);

    ~BalanceController() override;
    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // ---- State (read by the display; changed by the command functions) ----
    WorkpieceBase* _piece = nullptr;  // owned only for a history view
    bool _ownsPiece = false;          // the workpiece was opened for viewing
    bool _refreshPending = true;
    bool _balanced = false;
    bool _angleMode = false;
    bool _angleEntered = false;
    bool _mandrelStep = false;
    bool _refining = false;
    int _anglePlane = 0;  // 1..4, 0 none
    int _measureCount = 0;
    int _turnPlane = 0;  // 1..4, -1 manual sweep, 0 none
    unsigned _anglesSet = 0;
    unsigned _donePlanes = 0;
    unsigned _inPosition = 0;
    int _drive = 0;
    int _isoTurn = 0;
    double _isoAngle = 10.0;
    double _isoMass1 = 0, _isoMass2 = 0;
    bool _isoBalancedShown = false;
    bool _millingMode = false;
    bool _sweeping = false;
    int _millPlane = 0;
    std::uint32_t _modeLockTick = 0;
    int _commandPlane = 0;  // plane index of the per-plane button that sent the command
    // The tick count of the 5-second lock; the steady clock unless a test
    // sets its own.
    platform::Clock* _clock = nullptr;

    // ---- Processing ----
    void processResults(bool stored);
    void recalc();
    // `previous`: the four correction angles to stay near, or null.
    void placeCorrections(const double* previous);
    void finish();
    void reset(bool newSeries);
    void onTick();
    // The in-position planes for the rotor angle (bit p - 1 for plane p).
    unsigned computeInPosition(double rotorAngle);

    // ---- Correction actions ----
    void turnToAngle(int plane);
    void startMilling(int plane);
    void startManualSweep();
    void toggleCutter(int k);
    void confirmPlane(int plane);
    void enterAngle(double value);
    void enterInstalledMass(int plane, double value);
    void setIsoMass(int testPlane, double value);
    void enterGeometry();
    void setPlaneDataComplete(bool on);
    // source: kMandrelClear, kMandrelKeep or 0 for the button.
    void compensateMandrel(int source, bool flag);
    void toggleSumming();

    // ---- Display helpers ----
    std::wstring instruction();
    // Umar and r of the test scheme.
    double isoUmar();
    double isoRadius();
    // The correction angle the rotor turns to for plane index `plane`.
    double turningAngle(int plane);
    bool isoFirstPhase();

    // The correction panel of a plane as it is shown: the angle label and
    // its value, the second label and its value (empty when there is none).
    struct PlaneInstruction {
        bool shown = false;
        std::wstring first, angle, second, value;
    };
    PlaneInstruction planeInstruction(int plane);

    // ---- Machine-test steps (BalanceMachineTest.cpp) ----
    // What the current step of the machine test asks of a plane column.
    enum class IsoTask { None, Mass, Stationary, Travelling, Remove };
    // The step: Piece::countTestRuns of the runs up to the shown one.
    int isoStep();
    // Steps at which the test planes carry a stationary and a travelling mass.
    bool isoTwoMassStep();
    IsoTask isoTask(int index);
    double isoControlMass();
    double isoRemovalAngle();

private:
    // The screen with its fields set from the workpiece, not yet shown.
    static BalanceController* make(Controller* parent, WorkpieceBase* piece);
    void becomeShown();
    MachineBase* machine();
    std::uint32_t tickCount();
    void closeAbove();
    void requestSnapshot();
    void startRun();
    void startProcess(int process, const wchar_t* title, int ok, int fail, int stop, int reference);
    void notice(const wchar_t* text, int id);
    void prompt(const wchar_t* title, std::function<void(double)> ok);
    void stepRun(bool forward);
    void deleteRun();
    void togglePrecise();
    void toggleParams(bool longPress);
    void afterParamsChanged();
    void testNotices();
    bool historyView();
    bool planeShown(int plane);
    bool needsCorrectionButtons(int plane);
    void addPlaneButtons();
    void addPlaneCorrectionButtons(int p, int x, int y, int width);
    void addTurnButtons(int p, int x, int y, int width, bool turning, bool withCorrection);
    void addResultButtons(int x);
    void addModeButtons();
    void addBottomButtons(const wchar_t* modeCaption);
    void addCutterButtons();
    // A per-plane button: it sends `id` with the plane index in _commandPlane.
    Element& addPlaneCommand(int x, int y, int width, int height, int id,
                             const std::wstring& caption, int plane, std::uint32_t flags,
                             bool enabled);
    void drawPlanes(ui::Canvas& canvas);
    void drawTolerance(ui::Canvas& canvas, int plane, int x, int y);
    void drawPlaneInstruction(ui::Canvas& canvas, int plane, int x, int y);
    void drawTestTable(ui::Canvas& canvas);
    void drawAngleMarks(ui::Canvas& canvas);
    int columnX(int p) const;
    int rowY(int p, int row) const;
};

// The angle folded into [0, 360).
double wrapAngle(double degrees);
// The in-position test of a plane: the rotor angle lies within `window`
// degrees of `target`, across 0/360.
bool angleWithin(double target, double rotor, double window);
// Raises the balanced-items counter by one in memory and rewrites the
// volatile settings file with it.
void countBalancedWorkpiece();
