#pragma once
// SchemePainter: the schematic drawing of the rotor on the parameter editor:
// the supports (bearings on their stands, numbered I to IV), the rotor body
// between and beyond them, the correction planes with their letters, the
// dimension lines with their arrowheads, the crankshaft dimensions, the
// test-rotor view with its radii and the vertical machine. It also says where
// the editor's value fields stand on the drawing.
//
// The editor sets the inputs, calls layout and then the draw operations in
// the order it needs; every coordinate is a logical pixel of the canvas.
// The painter reads nothing but its own fields, the View's fonts and the
// View's plane-column layout.
#include <array>
#include <string>

#include "ui/Canvas.h"

class View;

class SchemePainter {
public:
    // A solid pen: colour and width in pixels.
    struct Pen {
        ui::Color color;
        int width;
    };
    // Value-field kinds of fieldAnchor and inLowerRow.
    enum FieldKind : int { kPlaneField = 1, kSupportField = 3 };

    // Computes the axis, the dimension lines, the supports and the planes
    // from the inputs.
    void layout();
    // Whether the value field of a plane (kind 1) or a support (kind 3)
    // stands in the lower row.
    bool inLowerRow(int kind, int index) const;
    // Position of that value field; other kinds, and indexes that are no
    // plane of the layout, give (0, 0).
    void fieldAnchor(int kind, int index, int& x, int& y) const;

    // The drawing, in the order the editor uses it: drawVertical alone for
    // the vertical machine, otherwise drawSupports, drawDimensions, drawBody,
    // drawPlaneLabels and, for the test rotor, drawRadii.
    void drawSupports();
    void drawDimensions();
    void drawBody();
    // The centre line of the rotor from x a to x b: a line with two small
    // gaps at every inner division point, so that it reads as dash-dot.
    void drawAxis(int a, int b);
    void drawPlaneLabels();
    // The arrowheads of plane i on the lower dimension line.
    void drawPlaneArrows(int i);
    void drawRadii();
    void drawVertical();

    // Layout inputs of the editor: the rows of the value fields; _top is also
    // the half-height of the overhung rotor parts.
    int _top = 33;
    int _upperRowY = 127;
    int _lowerRowY = 252;
    // Targets, set before drawing.
    ui::Canvas* _canvas = nullptr;
    const ui::Image* _uiBitmap = nullptr;
    const View* _view = nullptr;
    // One letter per plane: plane i uses character i.
    std::wstring _labels;
    Pen _pen2{ui::rgb(42, 40, 41), 2};
    Pen _pen4{ui::rgb(42, 40, 41), 4};
    Pen _penLight{ui::rgb(241, 241, 242), 2};
    // Planes in use, 1 to 4; as many supports are laid out.
    int _planeCount = 0;
    // Computed by layout.
    int _upperLineY = 0;
    int _axisY = 0;
    int _lowerLineY = 0;
    std::array<int, 4> _supportX{};  // left edge of support picture i
    std::array<int, 4> _planeX{};
    // Inputs: the support that is not drawn (1 when the plane mode is not 0,
    // else -1), and the scheme flags.
    int _skippedSupport = -1;
    bool _twoPlaneLayout = false;    // planes may stand outside the supports
    bool _firstOverhung = false;     // the first plane left of the first support
    bool _lastOverhung = false;      // the last plane right of the last support
    bool _supportVariant = false;    // the overhung end carries the other planes too
    bool _crankshaftLayout = false;  // axes picture and crankshaft dimensions
    bool _radiusView = false;        // the test rotor with its radii
    bool _jointPlanes = false;       // no dimension lines and no plane arrowheads

private:
    void sprite(int id, int x, int y);
    void line(int x1, int y1, int x2, int y2, const Pen& pen);
    void rectangle(int left, int top, int right, int bottom, const Pen& pen);
    // The journal: a three-sided frame from x `from` out to x `to`, 30
    // pixels high around the axis.
    void journal(int from, int to);
    void text(std::wstring_view text, int font, const ui::Rect& box, unsigned flags);
    bool hasPlane(int i) const { return i >= 0 && i < _planeCount; }
    wchar_t label(int i) const;
};
