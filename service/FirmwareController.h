#pragma once
// The board firmware update screen. While it is current the program's
// window is a thin top-most strip, so that the engineer sees what the
// update does; the strip shows the blinking state of the update (waiting
// for the board's DFU device, flashing, finished). A key forces the next
// state, and in the finished state returns to the screen below. The update
// itself (FirmwareUpdate) outlives the screen while its thread runs.
#include <memory>
#include <string>

#include "service/FirmwareUpdate.h"
#include "ui/Controller.h"

class FirmwareController : public Controller {
public:
    // The update of `file` in `dfuFolder`, with `parent` (the service menu)
    // below; the caller makes it current and shows it.
    FirmwareController(Controller* parent, std::wstring dfuFolder, std::wstring file,
                       FirmwareEnvironment environment = {});

    // Shrinks the window to the strip, remembering the View's height.
    void show() override;
    // The tick polls the update, restores the height once it has finished
    // (with "Выход" to touch) and repaints every half second; a key forces
    // the next state or leaves, and so does "Выход".
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    const FirmwareStrip& strip() const { return _strip; }
    int savedHeight() const { return _savedHeight; }

private:
    void tick();
    void key();
    void leave();
    void restoreHeight();
    void addLeaveButton();

    FirmwareStrip _strip;
    int _savedHeight = 0;
};
