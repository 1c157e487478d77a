#pragma once
// A small X client for the smoke test, kept apart because Xlib's macros clash
// with ordinary C++ names.
#include <memory>
#include <string>

namespace testing_app {

class XDisplay {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XDisplay> open(const std::string& name);
    ~XDisplay();

    // The mapped top-level window titled "TVK", or 0.
    unsigned long findProgramWindow();
    // The 0xRRGGBB of a pixel of the screen.
    unsigned long rootPixel(int x, int y);
    // Asks the window to close, as a window manager's close button does.
    void closeWindow(unsigned long window);

private:
    explicit XDisplay(void* display) : _display(display) {}
    void* _display;
};

}  // namespace testing_app
