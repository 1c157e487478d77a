#pragma once
// The welding and wait overlay: a veil and a white panel with a red
// "Внимание!" title, a one-line message (the title of the controller) and,
// while the machine reports one, a progress bar over the current screen. It
// adds no elements, so nothing can be touched while it is current; every
// command but the tick still reaches the screen below.
#include <string>
#include <string_view>

#include "ui/Controller.h"

class WelderController : public Controller {
public:
    // Lays the overlay with `text` over the View's current controller, makes
    // it current, shows it and repaints at once (so that a wait notice is
    // visible before the long work starts). Returns the handle that take
    // away needs.
    static WelderController* lay(View& view, std::wstring_view text);
    // Takes exactly this overlay away: when it is current its parent becomes
    // current and is shown; when something lies over it, that stays and is
    // linked to the overlay's parent. The overlay is deleted either way.
    void takeAway();

    bool isLayer() const override { return true; }
    void show() override;
    // The tick repaints (the bar follows the machine); every other id goes
    // to the parent.
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
    // The painter: veil, panel, title, the text and the bar for `percent`
    // (none below 0).
    void drawOverlay(ui::Canvas& canvas, std::wstring_view text, int percent);
};
