#pragma once
// CalibrationController: the calibration of the machine's built-in influence
// coefficients on a balanced control rotor. A speed-sweep run without trial
// masses, then for the first and the last correction plane in turn a sweep
// with a trial mass in that plane and the counter-mass in the other; from
// the stored sweeps the workpiece fits the eight coefficients K0-K3 of both
// planes, which the operator may correct and print and which "Сохранить ВКВ"
// writes to the built-in coefficient file. The screen reports its end to the
// parent only by its reply id.
#include <array>

#include "screens/CoefficientScreen.h"

class WorkpieceBase;

class CalibrationController : public CoefficientScreen {
public:
    enum Command : int {
        kCancel = 0,
        kRunDone = 6,     // the calibration run ended with new data
        kRunFailed = 7,   // it ended without
        kReturn = 8,      // turn or test ended, settings editor or notice closed
        kConfirm = 9,     // "Готово" of the step plane
        kMassField = 10,  // trial mass of the step plane
        kPopupCancel = 11,
        kStop = 12,  // "СТОП" of a turn (handled by the process screen)
        kSave = 13,  // "Сохранить ВКВ"
        kStepUp = 14,
        kStepDown = 15,
        kFactorField = 16,
        kConfirmOther = 18,  // "Готово" of the other plane
    };

    // Makes the screen over `parent` and makes it current: the control
    // rotor (not owned) and the id the parent gets when the screen is left.
    static CalibrationController* create(Controller* parent, WorkpieceBase* piece, int replyId);

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    bool otherReady() const { return _otherReady; }
    const std::array<double, 8>& builtInFactors() const { return _builtInFactors; }
    int requiredRuns() const;
    bool complete() const { return _doneRuns == requiredRuns(); }
    const wchar_t* titleText() const;
    // The plane other than the step plane (first or last correction plane).
    int otherPlane() const;
    // The counter-mass of the other plane for the step plane's trial mass.
    double counterMass() const;

private:
    CalibrationController() = default;

    void timerTick();
    void becomeCurrent();
    void recordRun();
    void runFailed();
    void confirmMass();
    void chooseStep(bool down);
    void enterStep();
    void save();
    void startRun();
    void startTurn(int plane);
    void openMassPopup();
    void openFactorPopup(int index);

    void addProcedureView();
    void addPlaneControls(int plane);
    void addFactorView();
    unsigned planeMask() const;
    int stepPosition() const;

    bool _otherReady = true;
    std::array<double, 8> _builtInFactors{};
};
