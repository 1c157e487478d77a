// The welding and wait overlay.
#include "ui/WelderController.h"

#include <algorithm>

#include "ui/View.h"

namespace {

using ui::Rect;
namespace TF = ui::TextFlags;

constexpr int kPanelLeft = 180, kPanelTop = 248, kPanelBottom = 774;
constexpr int kBarTop = 536, kBarBottom = 576;
// The text's box: under the title box, inside the panel's sides.
constexpr int kTextTop = kPanelTop + 116, kTextInset = 20;
constexpr int kTitlePalette = 13;

}  // namespace

// The overlay is made on the heap and goes on top of the current controller, which becomes its
// parent; takeAway() later deletes it.
WelderController* WelderController::lay(View& view, std::wstring_view text) {
    auto* overlay = new WelderController;
    const std::wstring title(text);
    if (Controller* current = view.controller()) {
        overlay->init(current, title.c_str());
    } else {
        // With no current controller there is no parent to pass to init, so the view and title are
        // set by hand; draw() tests for the missing parent.
        overlay->_view = &view;
        overlay->_title = title;
    }
    view.setController(overlay);
    overlay->show();
    view.redraw(-1);
    return overlay;
}

// Every path ends with the overlay deleted, so a caller must drop its pointer, as View::onTimer
// does before calling.
void WelderController::takeAway() {
    if (!_view) {
        delete this;
        return;
    }
    if (_view->controller() == this) {
        returnToParent();  // deletes this overlay
        return;
    }
    // Something lies over the overlay: the controller directly above it is relinked to the
    // overlay's parent, so the chain stays whole.
    for (Controller* c = _view->controller(); c; c = c->_parent) {
        if (c->_parent != this) continue;
        c->_parent = _parent;
        break;
    }
    // Whatever lay below now hangs from the controller over the overlay; an
    // overlay outside the chain must not take live screens with it either.
    _parent = nullptr;
    delete this;
}

void WelderController::show() {
    _view->removeElements(*this);
}

// The tick stops here and only repaints, which keeps the progress bar moving; other commands go on
// to the parent.
void WelderController::onCommand(int id) {
    if (id == kTick) {
        _view->redraw(-1);
        return;
    }
    passToParent(id);
}

// Painted bottom up: the parent gets only the elements below the overlay's own, then come the
// shade and panel, then the overlay's elements.
void WelderController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    if (_parent) _parent->draw(canvas, uiBitmap, firstOwnElement());
    MachineBase* machine = _view->machine();
    drawOverlay(canvas, _title, machine ? machine->getWeldingProgress() : -1);
    _view->drawElements(canvas, uiBitmap, firstOwnElement(), elementCount, 0);
}

void WelderController::drawOverlay(ui::Canvas& canvas, std::wstring_view text, int percent) {
    const int width = _view->logicalWidth();
    canvas.fillRect(Rect{0, 0, width, 1024}, ui::rgb(0, 0, 0, 0x50));
    const Rect panel = Rect::fromEdges(kPanelLeft, kPanelTop, width - kPanelLeft, kPanelBottom);
    canvas.fillRect(panel, View::paletteColor(0));
    drawTextBox(canvas, L"Внимание!", -1, Rect{panel.x, panel.y + 40, panel.width, 60},
                kTitlePalette, 7);
    // Between the title and the bar, a long text wrapped and set smaller.
    drawWrapped(
        canvas, text,
        Rect::fromEdges(panel.x + kTextInset, kTextTop, panel.right() - kTextInset, kBarTop - 4),
        {8, 7, 5}, View::paletteColor(1), TF::Center | TF::Bottom);
    if (percent < 0) return;
    const int inset = panel.width / 10;
    const Rect bar = Rect::fromEdges(panel.x + inset, kBarTop, panel.right() - inset, kBarBottom);
    canvas.fillRect(bar, View::paletteColor(1));
    const int inner = bar.width - 4;
    // Capped so that a percentage above 100 cannot pass the bar's end. At a logical width of 1024
    // the panel is 664 wide, the bar 532 and inner 528, so 50 percent fills 264.
    const int filled = std::min(inner, percent * inner / 100);
    // The bar was painted full, so the unfilled rest is painted back in the panel's colour,
    // leaving a 2-unit frame.
    canvas.fillRect(
        Rect::fromEdges(bar.x + 2 + filled, bar.y + 2, bar.right() - 2, bar.bottom() - 2),
        View::paletteColor(0));
}
