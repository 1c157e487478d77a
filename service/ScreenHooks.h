#pragma once
// The service screens open a few operator screens (the process screen of a
// tare run, for one). The operator screens stand above the service library,
// so those openings go through these functions, which the program fills at
// start-up; an empty one opens nothing.
#include <functional>

class Controller;
class WorkpieceBase;

namespace service {

struct ScreenHooks {
    // Opens the process status screen over `parent` for machine process
    // `process` with the title, the ids it sends back when it ends well or
    // not, and the workpiece it runs on; the screen is made current and shown.
    std::function<void(Controller* parent, int process, const wchar_t* title, int okId, int failId,
                       WorkpieceBase* piece)>
        startProcess;
    // Opens the service menu over the settings editor `parent` and makes it
    // current.
    std::function<void(Controller* parent)> openServiceMenu;
    // The list of system-state snapshots, made with `parent` as its parent
    // and `title`, made current and shown.
    std::function<void(Controller& parent, const wchar_t* title)> openErrorsList;
    // Takes a system-state snapshot from `screen` (code 0: the description
    // is asked for first).
    std::function<void(Controller& screen, int code)> takeSnapshot;
};

// The process-wide hooks.
ScreenHooks& screenHooks();

}  // namespace service
