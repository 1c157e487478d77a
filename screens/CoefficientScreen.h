#pragma once
// CoefficientScreen: what the two screens that find influence coefficients
// by runs share (the workpiece's coefficients, the machine's built-in
// ones): the state of the procedure's steps, the plane columns, the
// settings editor, the test mode and the switch between the procedure and
// the coefficient table.
#include <string>

#include "settings/Config.h"
#include "ui/Controller.h"

class WorkpieceBase;

class CoefficientScreen : public Controller {
public:
    int step() const { return _step; }
    bool ready() const { return _ready; }
    int doneRuns() const { return _doneRuns; }
    bool edited() const { return _edited; }

protected:
    static const Config::Item& settingItem(int id);
    // A typed number: the decimal point or comma, the rest ignored.
    static double readNumber(std::wstring text);
    static std::wstring format(const wchar_t* pattern, double value);
    static double wrapDegrees(double a);
    // Whether two angles lie within `delta` degrees of each other across 0/360.
    static bool near(double a, double b, double delta);

    // The label of a correction plane, its digit without one.
    wchar_t planeChar(int plane) const;
    // Where the column of a plane starts, and a row of it at `base`, with
    // the planes side by side or one above the other.
    int columnX(int plane) const;
    int columnY(int plane, int base) const;

    // The test mode and the settings editor, over the screen; both answer
    // with `replyId` when closed.
    void startTest(int replyId);
    void openSettings(int replyId);
    // Between the procedure and the coefficient table.
    void flipShowFactors();

    // Why coefficients are not saved: all zero or not numbers, as runs
    // without a signal leave them, or a file that was not written.
    static constexpr const wchar_t* kUnsavableFactors =
        L"Ошибка!\nКоэффициенты равны нулю или не определены!\nСохранение невозможно.";
    static constexpr const wchar_t* kFactorsNotWritten =
        L"Ошибка!\nНевозможно записать файл коэффициентов!";
    // A message with a single "OK" over the screen; the OK sends `closeId`.
    void tell(const wchar_t* text, int closeId);

    WorkpieceBase* _piece = nullptr;
    int _replyId = 0;
    int _step = 0;
    bool _ready = true;
    int _doneRuns = 0;
    int _angleKnown = 0;
    bool _turning = false;
    bool _autoAdvance = true;
    bool _edited = false;
    int _driveIndex = 0;
};
