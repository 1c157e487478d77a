#pragma once
// PieceController: the workpiece parameter editor. The general values, the
// values of every plane in use and the crankshaft values stand as fields on
// the drawing of the rotor; pressing a field edits its value through the
// keyboard or a choice list, and the buttons save the workpiece, determine
// its influence coefficients, continue to balancing or leave.
//
// The editor is opened in one of the creation modes below (title, editable,
// back id, column mask, alternative set). It owns the workpiece it is given
// unless the workpiece belongs to the calling screen: the balancing screen's
// alternative parameter set, or a geometry entry (column mask not 0), where
// the caller keeps it and gets it back. Deleted while it still owns one, the
// editor first tells the machine that there is no workpiece, then deletes
// it.
//
// Sections of PieceController.cpp: layout and commands, creation and
// ownership, building the screen, the field layout (general row, crankshaft
// values, plane fields, labels, positions), editing, saving, continuing and
// leaving, painting.
#include <memory>
#include <string>

#include "ui/Controller.h"
#include "ui/SchemePainter.h"

class WorkpieceBase;

class PieceController : public Controller {
public:
    // Back ids the opening screens give; the editor replies with them when
    // it is left.
    static constexpr int kBackNewPiece = 0;  // main menu
    static constexpr int kBackBalanceList = 107;
    static constexpr int kBackEditList = 110;
    static constexpr int kBackHistory = 111;
    static constexpr int kBackBalanceGeometry = 18;  // balancing screen, geometry entry
    static constexpr int kBackAltParams = 21;        // balancing screen, alternative set
    static constexpr int kBackProcessGeometry = 301;
    // The confirmation reply of a geometry entry is the back id itself unless
    // the caller names one: back id + 1 is a command of its own on both
    // screens that enter geometry (it would open a second editor on the
    // balancing screen and cancel the process on the process screen).
    static constexpr int kConfirmWithBackId = -1;

    // Column masks.
    static constexpr int kMaskNone = 0;
    static constexpr int kMaskArrangement = 2;  // column 1: plane arrangement
    static constexpr int kMaskGeometry = 10;    // columns 1 and 3: distances

    // Commands of the editor.
    enum Command : int {
        kLeave = 0,
        kFactors = 6,
        kContinue = 7,
        kNumericField = 8,
        kDirectionField = 9,
        kChoiceField = 10,
        kPopupCancel = 11,
        kAutoTolerance = 12,
        kFactorsForCheckDone = 13,
        kDetermineFactors = 14,
        kUnitButton = 15,
        kGoBalance = 16,
        kParamSetLamp = 17,
        kCrankField = 18,
        kFactorsDone = 19,
    };

    // Allocates the editor and its painter; it is not shown: the caller
    // makes it current and calls show.
    static PieceController* create(Controller* parent, WorkpieceBase* piece, const wchar_t* title,
                                   bool editable, int backId, int columnMask, bool altSet,
                                   int confirmId = kConfirmWithBackId);
    ~PieceController() override;

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // Saves the workpiece (asking for the coefficients first when `check`),
    // asking for a name when it has none.
    void save(bool check);
    // "Готово" / "Продолжить".
    void continueToBalance();
    // Whether the editor would delete the workpiece it holds.
    bool ownsPiece() const { return _piece && !_altSet && _columnMask == 0; }
    WorkpieceBase* piece() const { return _piece; }

    // The field layout, public so that a test can read where a field goes.
    // Position of a plane field: column c of the layout, row n, k planes in
    // use before the plane.
    void fieldPosition(int column, int row, int k, int& x, int& y) const;
    // The label of a numeric plane field (plane index i, flat index).
    std::wstring makeFieldLabel(int i, int row, int index) const;
    // The value text of a numeric plane field.
    std::wstring numericValueText(int row, int index) const;

    WorkpieceBase* _piece = nullptr;  // null once handed back or over
    bool _editable = false;
    bool _altSet = false;
    int _backId = 0;
    int _confirmId = 0;
    int _editIndex = 0;
    int _columnMask = 0;
    double _maxSpeed = 0;
    std::unique_ptr<SchemePainter> _painter;

private:
    struct Flags {
        unsigned a = 0, b = 0;
    };

    // Building the screen.
    void preparePainter();
    Flags fieldFlags() const;
    void addGeneralFields(unsigned g1, unsigned g2);
    void addCrankFields(unsigned g1);
    void addPlaneFields(const Flags& flags);
    // Adds the field of one row of plane i; false when the plane has no more
    // rows.
    bool addPlaneField(int column, int i, int row, int k, const Flags& flags);
    void addNumericField(int i, int row, int index, int x, int y, int k, unsigned style,
                         const Flags& flags, const wchar_t* label);
    void addButtons();

    // Commands.
    // Deletes what lies over the editor and makes it current (without and
    // with showing it).
    void closeAbove();
    void becomeCurrent();
    void editField(int id);
    void numericOk(const std::wstring& text);
    void choiceOk(int choice);
    void editCrankValue();
    void askMaxSpeed();
    void showGradeList();
    // Saves under the name and goes on; a save that wrote nothing keeps the
    // editor open with a message.
    void saveUnder(const std::wstring& name);
    static std::wstring notWrittenText(const std::wstring& name);
    // A message with a single "OK" over the editor.
    void tell(const wchar_t* text);
    void askAboutBalancing();
    void openFactors(int replyId);
    void openBalance();
    void leave();
    void toggleParamSet();
    // The coefficient screen has finished: 19 asks for a name, 13 saves a
    // changed workpiece.
    void factorsDone(bool askName);

    bool crankshaftCase() const;
    bool alternativeParamsOn() const;
    int latchedValue(int id) const;
};
