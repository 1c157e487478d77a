#pragma once
// Openings between operator screens whose classes stand in files of their
// own: a screen opens another through these members, which the program
// fills at start-up with the real screens; an empty member opens nothing.
#include <functional>

class Controller;
class WorkpieceBase;

struct ScreenOpeners {
    // The workpiece parameter editor for the geometry (read-only, geometry
    // mode) over `parent` with `title`; it sends `backId`, or backId + 1
    // after a confirmed geometry entry, and hands the workpiece back.
    std::function<void(Controller* parent, WorkpieceBase* piece, const wchar_t* title, int backId)>
        pieceGeometry;
    // The built-in coefficient calibration screen over `parent` with the
    // workpiece; it replies with `replyId` when it is left.
    std::function<void(Controller* parent, WorkpieceBase* piece, int replyId)> builtInCalibration;
};

// The process-wide openers.
ScreenOpeners& screenOpeners();
