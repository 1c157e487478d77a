#pragma once
// The service screens open an operator screen: the process screen of a tare
// run. The operator screens stand above the service library, so that
// opening goes through this function, which the program fills at start-up;
// an empty one opens nothing.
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
};

// The process-wide hooks.
ScreenHooks& screenHooks();

}  // namespace service
