#pragma once
// Setting the system clock from the settings editor. The program fills the
// hook with its system commands at start-up; an empty hook sets nothing.
#include <ctime>
#include <functional>

namespace service {

// Sets the system clock to the given local time; false when the system
// refuses it (the clock then stays as it was).
using SetLocalTime = std::function<bool(const std::tm& local)>;

// The process-wide hook.
SetLocalTime& setLocalTimeHook();

}  // namespace service
