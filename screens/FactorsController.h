#pragma once
// FactorsController: the determination of a workpiece's influence
// coefficients by trial-mass runs. A run without trial masses, then one run
// with the trial mass in each correction plane (single-plane kind: one trial
// run; disc-shaped rotors: two runs with masses on fixed angles); after the
// last run the workpiece computes its coefficient matrix. The operator may
// enter trial masses and angles, let the machine turn the rotor to the
// trial angle, view and edit the coefficients, print them, refine them on
// the balancing screen, and keep ("Сохранить КВ") or discard ("Отмена")
// the result. The screen reports its end to the parent only by its reply
// id.
#include <array>
#include <string>

#include "screens/CoefficientScreen.h"

class WorkpieceBase;

class FactorsController : public CoefficientScreen {
public:
    // Command ids of the screen, its popups and the screens it opens.
    enum Command : int {
        kCancel = 0,
        kRunDone = 6,       // the measuring run ended with new data
        kReturn = 7,        // no data, turn ended, notice, settings editor closed
        kConfirm = 8,       // "Готово" of the trial plane
        kMassField = 9,     // the trial-mass field
        kPopupCancel = 10,  // cancel of the screen's popups
        kStop = 11,         // "СТОП" of a turn (handled by the process screen)
        kSave = 12,         // "Сохранить КВ"
        kStepUp = 13,
        kStepDown = 14,
        kFactorField = 15,
        kBearingField = 16,
        kCurrentAngle = 17,  // "Текущий" of the angle popup
    };

    // Makes the screen over `parent` (not yet current): the workpiece (not
    // owned) and the id the parent gets when the screen is left.
    static FactorsController* create(Controller* parent, WorkpieceBase* piece, int replyId);
    ~FactorsController() override;

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // The state the screen shows; changed only by the commands.
    int angleKnown() const { return _angleKnown; }
    bool turning() const { return _turning; }
    // Every step's bit: 0 and each correction plane (single-plane: 0 and 2).
    int requiredRuns() const;
    bool complete() const { return _doneRuns == requiredRuns(); }
    // The title of the plane band for the current state.
    const wchar_t* titleText() const;
    // The trial angle shown in the column of the plane (the step plane, or
    // the other plane of a disc-shaped rotor), which "Довернуть на угол" of
    // that plane turns to.
    double shownTrialAngle(int plane) const;

private:
    FactorsController() = default;

    void cancel();
    // Whether the coefficients may go over the workpiece's (finite, not all zero).
    bool savableFactors();
    void timerTick();
    void backToScreen();
    void recordRun();
    // Why the runs gave no coefficients (a plane without a radius or a
    // trial mass), as the operator is told.
    std::wstring factorsFailureText();
    void confirmMass();
    void chooseStep(bool down);
    void startRun();
    void startTurn(int plane);
    void openRefine();
    void openMassPopup();
    void openAnglePopup();
    void openFactorPopup(int code);
    void openBearingPopup(int index);
    void takeCurrentAngle();
    void showHintNotice();
    void becomeCurrent();

    bool hintConditions() const;
    void proposeMasses();
    void addProcedureView();
    void addPlaneControls(int plane);
    void addFactorView();
    unsigned planeMask() const;
    int stepPosition() const;
    int stepCount() const;
    void drawCells(ui::Canvas& canvas, bool factorView);

    bool _hintShown = false;
    double* _factorBackup = nullptr;
    // What else the determination changes and "Отмена" puts back: the
    // result table and the stored calibration runs, the trial masses and
    // angles, and whether the workpiece counted as calibrated.
    double* _resultsBackup = nullptr;
    double* _calibRunsBackup = nullptr;
    std::array<double, 4> _trialMassBackup{};
    std::array<double, 4> _trialAngleBackup{};
    bool _wasCalibrated = false;
};
