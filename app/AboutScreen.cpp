/*
 * Draws a full static screen on each call to draw: title, filled panel, one logo, the About text
 * and finally the View's elements. Everything but the constants comes from the View or the bitmap
 * passed in, so the screen keeps no state of its own.
 */
#include "app/AboutScreen.h"

#include "resources/Sprites.h"
#include "ui/View.h"

namespace app {

namespace {

// The header as the main menu lays it out.
constexpr int kTitleFont = 12;
constexpr int kAboutFont = 3;
constexpr int kMargin = 22;
constexpr int kPanelTop = 46, kPanelBottom = 330;
constexpr int kPanelColour = 2;
constexpr int kTextColour = 1;
constexpr int kLogoX = 36, kLogoY = 60, kLogoWidth = 148, kLogoHeight = 52;
// A loaded logo wider than this fills the panel's corner whole.
constexpr int kWideLogo = 180;
// Left, top, right and bottom edges: the text box starts at y 912, far below the panel, which ends
// at 330.
const ui::Rect kAboutBox = ui::Rect::fromEdges(38, 912, 1100, 1000);

}  // namespace

void AboutScreen::show() {
    _view->removeElements(*this);
}

void AboutScreen::onCommand(int) {}

void AboutScreen::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    View& view = *_view;
    const int width = view.logicalWidth();
    canvas.drawText(_title, view.font(kTitleFont), View::paletteColor(kTextColour),
                    ui::Rect{0, 8, width, kPanelTop - 8}, ui::TextFlags::Center);
    canvas.fillRect(ui::Rect::fromEdges(kMargin, kPanelTop, width - kMargin, kPanelBottom),
                    View::paletteColor(kPanelColour));
    // A logo that is missing or not valid falls through to the built-in sprite; with no valid UI
    // bitmap either, the corner stays empty.
    if (const ui::Image* logo = view.logo(); logo && logo->valid()) {
        // A logo 181 wide is drawn whole at 22, 46; one 180 wide shows only its top left 148 x 52,
        // at 36, 60.
        if (logo->width() > kWideLogo) {
            canvas.drawImage(*logo, kMargin, kPanelTop);
        } else {
            canvas.drawImage(*logo, ui::Rect{0, 0, kLogoWidth, kLogoHeight}, kLogoX, kLogoY);
        }
    } else if (uiBitmap.valid()) {
        const resources::Sprite& s = resources::sprite(resources::kSpriteLogo);
        canvas.drawImage(uiBitmap, ui::Rect{s.x, s.y, s.width, s.height}, kLogoX, kLogoY);
    }
    canvas.drawText(view.aboutText(), view.font(kAboutFont), View::paletteColor(kTextColour),
                    kAboutBox, ui::TextFlags::Left);
    view.drawElements(canvas, uiBitmap, 0, elementCount, 0);
}

}  // namespace app
