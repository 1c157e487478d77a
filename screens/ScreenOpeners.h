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
    // The workpiece parameter editor over `parent`, not yet current: the
    // workpiece (handed over: the editor owns it from now on), the title, the
    // new-workpiece flag, the id it reports its end with, the ownership mode
    // and the alternative-parameters flag. Null when no editor was made; the
    // caller then still owns the workpiece.
    std::function<Controller*(Controller* parent, WorkpieceBase* piece, const wchar_t* title,
                              bool newPiece, int backId, int ownership, bool alternative)>
        pieceEditor;
    // The settings editor over `parent`, not yet current: the title, the
    // command it sends back at its end and the page it opens on.
    std::function<Controller*(Controller* parent, const wchar_t* title, int backCommand, int page)>
        settingsEditor;
    // The balancing screen over `parent` for the workpiece (which stays owned
    // by whoever owned it), made but not shown; null when none was made.
    std::function<Controller*(Controller* parent, WorkpieceBase* piece)> balanceScreen;
    // The influence-coefficient determination screen over `parent`; it sends
    // `replyId` to the parent when it has finished. Made but not shown.
    std::function<Controller*(Controller* parent, WorkpieceBase* piece, int replyId)> factorsScreen;
    // The process status screen over `owner` running machine process
    // `process`; it replies to `owner` with `okId` when the workpiece has new
    // data, `failId` otherwise, and `stopId` for its stop button.
    std::function<void(Controller* owner, int process, const wchar_t* title, int okId, int failId,
                       WorkpieceBase* piece, int stopId, int reference)>
        machineController;
    // The workpiece parameter editor over `owner`; it replies with `backId`
    // (backId + 1 after a confirmed geometry entry).
    std::function<void(Controller* owner, WorkpieceBase* piece, const wchar_t* title, int flag,
                       int backId, int mode, bool alternativeParams)>
        pieceController;
    // The protocol wizard over `owner` from `firstStep`; it replies with
    // `returnId` (0: none).
    std::function<void(Controller* owner, WorkpieceBase* piece, bool print, int returnId,
                       int firstStep)>
        protocolWizard;
    // The settings editor over `owner`, titled, opened on `page`; it replies
    // with `backId`.
    std::function<void(Controller* owner, const wchar_t* title, int backId, int page)> settingsList;
    // A system-state snapshot of `owner`'s screen after asking for a
    // description.
    std::function<void(Controller* owner, int code)> systemSnapshot;
    // The balancing screen in its refine mode over `owner`, after the
    // workpiece has computed the unbalance of its stored results: it takes
    // the results, becomes current and, when left, makes `owner` current
    // again and shows it.
    std::function<void(Controller* owner, WorkpieceBase* piece)> refineBalance;
};

// The process-wide openers.
ScreenOpeners& screenOpeners();
