#pragma once
// Openings between operator screens whose classes stand in files of their
// own: a screen opens another through these members, which the program
// fills at start-up with the real screens; an empty member opens nothing.
#include <functional>

class Controller;
class WorkpieceBase;

struct ScreenOpeners {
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
};

// The process-wide openers.
ScreenOpeners& screenOpeners();
