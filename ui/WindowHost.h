#pragma once
// WindowHost: the window the View shows its canvas in. The program's host is
// an SDL window with a texture; tests use a host with a settable client size
// that keeps what it was shown. The View never sees the window system.
#include "ui/Canvas.h"

namespace ui {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The client area in window pixels (0 x 0 while minimised).
    virtual Size clientSize() = 0;
    // Shows the frame over the whole client area: copied 1:1 when the sizes
    // agree, scaled otherwise. Only the rows from 0 to `rows` changed when
    // rows > 0; the whole frame when rows <= 0.
    virtual void present(const Image& frame, int rows) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void setTopMost(bool topMost) = 0;
    // Resizes the client area without moving the window.
    virtual void resize(int width, int height) = 0;
    // Ends the event loop with the exit code.
    virtual void quit(int code) = 0;
};

}  // namespace ui
