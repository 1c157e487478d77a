#pragma once
// Arrival and removal of HID devices (a mouse, a keyboard, a touch screen, the
// board itself), so that the window shows the mouse cursor while one is
// plugged in. The program watches udev; tests script the changes.
#include <memory>
#include <vector>

namespace app {

enum class HidChange { Arrived, Removed };

class HidWatch {
public:
    virtual ~HidWatch() = default;
    // The changes since the last call, oldest first; never waits.
    virtual std::vector<HidChange> poll() = 0;
};

// A udev monitor of the "hid" subsystem; null when none can be made.
std::unique_ptr<HidWatch> makeUdevHidWatch();

}  // namespace app
