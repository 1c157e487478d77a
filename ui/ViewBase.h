#pragma once
// ViewBase: the View as the program's shell sees it. The window host and the
// timer call these operations; the one implementation is View (ui/View.h).
// The operations keep one fixed order.
#include <memory>
#include <string_view>

#include "ui/Canvas.h"

class MachineBase;
namespace ui {
class WindowHost;
}

class ViewBase {
public:
    virtual ~ViewBase() = default;
    // Binds the View to its window, the UI bitmap (not owned), the logo
    // ("logo.bmp", or null) and the machine object, makes the drawing
    // resources and shows the root screen.
    virtual void init(ui::WindowHost* window, const ui::Image* uiBitmap,
                      std::unique_ptr<ui::Image> logo, std::unique_ptr<MachineBase> machine) = 0;
    virtual void setAboutText(std::wstring_view version, std::wstring_view date,
                              bool connected) = 0;
    // Every 100 ms.
    virtual void onTimer() = 0;
    // A notification of the machine's worker: 0 a session or phase change,
    // otherwise the code of the process that ended.
    virtual void onMachineNotify(int wParam, long lParam) = 0;
    // Pointer input in client pixels (signed: a drag may leave the window).
    virtual void onMouseButton(int x, int y, bool released) = 0;
    // 1 up, 2 down, 3 page up, 4 page down, 5 end, 6 home, else the character.
    virtual void onKey(int code) = 0;
    virtual void onMouseMove(int x, int y) = 0;
    virtual void onCaptureLost() = 0;
    virtual void paint() = 0;
    virtual ui::WindowHost* window() = 0;
    virtual int logicalWidth() const = 0;
    virtual int logicalHeight() const = 0;
};
