#pragma once
// Openings between operator screens whose classes stand in files of their
// own: a screen opens another through these members, which the program
// fills at start-up with the real screens; an empty member opens nothing.
#include <functional>

class Controller;
class WorkpieceBase;

struct ScreenOpeners {
    // Starts a machine process on the process status screen, which is made
    // over `parent` and becomes current: the process, the title (null: none),
    // the id the parent gets when the workpiece has new data, the id it gets
    // otherwise, the workpiece, the stop id (0: the process screen's own stop
    // button) and the reference.
    std::function<void(int process, Controller* parent, const wchar_t* title, int okId, int failId,
                       WorkpieceBase* piece, int stopId, int reference)>
        processScreen;
    // The settings editor over `parent`, not yet current: the title, the
    // command it sends back at its end and the page it opens on.
    std::function<Controller*(Controller* parent, const wchar_t* title, int backCommand, int page)>
        settingsEditor;
    // The protocol wizard over `parent` for the workpiece: the print flag,
    // the id it returns with and the step it opens on.
    std::function<void(Controller* parent, WorkpieceBase* piece, int printFlag, int returnId,
                       int step)>
        protocolWizard;
    // The balancing screen in its refine mode over `parent`, after the
    // workpiece has computed the unbalance of its stored results; it takes
    // the results, becomes current and, when left, makes `parent` current
    // again and shows it.
    std::function<void(Controller* parent, WorkpieceBase* piece)> refineBalance;
    // A system-state snapshot of the screen with the description prompt
    // (code 0).
    std::function<void(Controller* screen, int code)> takeSnapshot;
};

// The process-wide openers.
ScreenOpeners& screenOpeners();
