#pragma once
// Controller: the base of every screen, popup and overlay. A controller owns
// its parent, the screen it was opened over, so the open screens hang as one
// chain from the View's current controller down to the root screen; deleting
// a controller deletes the chain below it unless its parent link was cut
// first.
//
// Controllers talk through one integer command protocol (onCommand); the ids
// every screen shares are the enumerators of Controller::CommandId. A
// controller handles the ids it knows and passes every other id to its
// parent, except keys: the current controller (a screen or the popup over
// it) is the only one that hears them.
//
// The shared painters of the measuring screens (header, operator line,
// measured value, dial panel and marks, plane titles and column values,
// speed range, step counter, title box) are operations of the base: they draw
// into the given canvas with the View's fonts and palette and read only the
// settings and the machine object of the View (ControllerPainters.cpp).
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/Canvas.h"

class View;

class Controller {
public:
    // Command ids shared by all screens.
    enum CommandId : int {
        kExit = 0,            // every "Выход" and many cancels; the receiver decides
        kTick = 1,            // every 100 ms
        kMachineSession = 2,  // a measuring block, the wait for the start, the minus key
        kMachineEnded = 3,    // a machine process has ended
        kKey = 4,             // the code is in _key
        kBack = 5,            // return to the parent; every screen passes it on
        kPagerUp = 100,       // paging column: one row up
        kPagerSlider = 101,   // the slider moved
        kPagerDown = 102,     // one row down
        kFirstRow = 200,      // 200 + i: row i of the visible page
        kKeyDelete = 1000,    // on-screen keyboard: delete
        kKeyLayout = 1001,    // layout switch
        kFirstKey = 1002,     // 1002 + i: key i
    };
    // Codes in _key with command 4 (others are the character).
    enum KeyCode : int {
        kKeyUp = 1,
        kKeyDown = 2,
        kKeyPageUp = 3,
        kKeyPageDown = 4,
        kKeyEnd = 5,
        kKeyHome = 6,
    };

    Controller() = default;
    // Removes this controller's elements from the View, then deletes the
    // parent when it is still linked.
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Rebuilds the elements: View::removeElements(*this), then the adds.
    virtual void show() = 0;
    // One command id (CommandId, an element's id, or id + 1 for a long
    // press). Ids a controller does not handle go to its parent.
    virtual void onCommand(int id) = 0;
    // Paints the content and then the elements below `elementCount` (a
    // layer passes its first own element to its parent's draw).
    virtual void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) = 0;
    // Popups and overlays are layers: they lie over the screen below, which
    // stays painted with its elements. A screen's show replaces the elements
    // of the screens it was opened over.
    virtual bool isLayer() const { return false; }

    // Index of this controller's first element in the View's list (where its
    // elements would go when it has none): 0 for a screen, the layer's own
    // start otherwise. The View computes it from the owner each element
    // records, so it stays right when a screen below rebuilds.
    int firstOwnElement() const;

    // Links the controller to its parent and takes the parent's View.
    void init(Controller* parent, const wchar_t* title);
    // Closes this controller (and whatever lies above it) and shows the
    // parent: the View's current controller, when it is not the parent, is
    // unlinked from its parent and deleted; the parent becomes current.
    void returnToParent();
    // With null: cuts this controller's own parent link. Otherwise cuts the
    // link in the chain from this controller down that points to `target`
    // (nothing when none does), so that deleting the chain above keeps
    // `target` alive.
    void detach(Controller* target);
    // Deletes the View's current controller with whatever lies over this
    // one (the link to this one cut first, so that it lives) and makes this
    // one current; nothing when this one is current already.
    void closeAbove();
    // Sends the id to the parent's onCommand; nothing without a parent and
    // nothing for command 4 (keys stay with the current controller).
    void passToParent(int id);
    // A system-state snapshot asked for on this screen: 0 asks for a short
    // description (its OK takes snapshot 1, its cancel closes it), 1 takes
    // the one described in the input popup current now, n + 2 the one named
    // after the number n. The wait overlay lies over the current controller
    // while the files are written (viewHooks().writeSnapshot) and is taken
    // away afterwards; after code 1 this screen is current and shown again.
    void takeSnapshot(int code);

    // The paging column beside a list: "↑" (id firstId), the position slider
    // (firstId + 1) and "↓" (firstId + 2; firstId + 1 with one row per
    // page). Nothing when all rows fit. `selected` is the row the slider
    // shows (-1: none); `popupLayout` places the column of a popup list.
    void addPager(int rowCount, int rowsPerPage, int selected, int firstId, bool popupLayout);

    // ---- Shared painters (ControllerPainters.cpp) ----
    // Clock, date, the service banner and the board letter, top right.
    void drawHeader(ui::Canvas& canvas);
    // "Оператор:" and the operator's name, on two lines or one, upper or
    // lower position.
    void drawOperator(ui::Canvas& canvas, bool twoLines, bool lower);
    // A filled box around the text, centred in `rect` at its top - 16, the
    // text in white (length -1: the whole text).
    void drawTextBox(ui::Canvas& canvas, std::wstring_view text, int length, const ui::Rect& rect,
                     int paletteIndex, int fontIndex = 7);

    // A measured value split for display: the integer part, the fraction
    // (the point and the digits after it, or empty) and the unit.
    struct ValueText {
        std::wstring integer, fraction, unit;
        int integerFont = 18;
    };
    // The text drawValue shows for the value (`unit` null: "°").
    ValueText valueText(bool massValue, const wchar_t* unit, double value) const;
    // The big measured value with its unit, centred in the block from x,
    // `width` wide and 100 high from `top`.
    void drawValue(ui::Canvas& canvas, int x, int top, int width, bool massValue,
                   const wchar_t* unit, double value);
    // The dial with the angle (rotor standing) or the speed (turning), and
    // the angle again in plane column `column` when it is not 0.
    void drawDialPanel(ui::Canvas& canvas, bool rotating, int column, bool inPosition);
    // A mark on the dial at `angle` degrees: an arc `arcWidth` degrees wide,
    // or a disc when it is 0 or less, with the label character.
    void drawAngleMark(ui::Canvas& canvas, wchar_t label, double arcWidth, double angle);
    // The title over the plane band and one titled cell per plane column.
    // `planes` holds one plane character per column; bit i of
    // `selectionMask` marks column i selected; `suffix` (or null) follows
    // the title in red.
    void drawPlaneTitles(ui::Canvas& canvas, const ui::Rect& rect, std::wstring_view title,
                         std::wstring_view planes, unsigned selectionMask, const wchar_t* suffix,
                         bool alternate, bool supports);
    // The value in plane column k (from 1).
    void drawColumnValue(double value, ui::Canvas& canvas, int column);
    // "n=... минˉ¹" (the speed, or the speed range of the settings when 0)
    // and up to two lines of text at the top left.
    void drawSpeedRange(ui::Canvas& canvas, int speed, const wchar_t* first, const wchar_t* second);
    // "step + 1/count".
    void drawStepCounter(ui::Canvas& canvas, int step, int count);

    View* _view = nullptr;
    Controller* _parent = nullptr;  // owned; null for the root or after unlinking
    std::wstring _title;
    int _key = 0;  // code of the last key, stored before command 4
};
