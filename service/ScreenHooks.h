#pragma once
// The service screens open a few operator screens (the process screen of a
// tare run, for one). The operator screens stand above the service library,
// so those openings go through these functions, which the program fills at
// start-up; an empty one opens nothing.
#include <functional>

class Controller;

namespace service {

struct ScreenHooks {};

// The process-wide hooks.
ScreenHooks& screenHooks();

}  // namespace service
