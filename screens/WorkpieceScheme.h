#pragma once
// The rotor scheme of a workpiece, shared by the screens that show it (the
// parameter editor and the process status screen): how the painter's inputs
// follow from the workpiece, and the drawing in the order both screens use.
#include <string>

#include "ui/Canvas.h"

class SchemePainter;
class View;
class WorkpieceBase;

// Sets the painter up from the workpiece: pens, rows, the number of planes,
// the skipped support, the scheme flags and the plane letters; then lays it
// out.
void setUpScheme(SchemePainter& painter, WorkpieceBase& piece, const View* view);

// Draws a painter set up by setUpScheme with the letters `labels`: the
// vertical machine with `vertPlanes`, else supports, dimensions, body, plane
// marks, the joined-planes mark in that plane mode and the radius view of the
// test rotor. Nothing without a plane.
void drawScheme(SchemePainter& painter, WorkpieceBase& piece, const View& view, ui::Canvas& canvas,
                const ui::Image& uiBitmap, const std::wstring& labels);
