// The board firmware update screen: the strip window and its state text.
#include "service/FirmwareController.h"

#include "ui/View.h"

namespace {

namespace TF = ui::TextFlags;

constexpr int kTextFont = 9;
constexpr int kBackgroundPalette = 0;
constexpr int kTextPalette = 1;
constexpr int kRedPalette = 9;
// "Выход" of the finished screen, below the centred text, for a machine
// that has only its touch screen.
constexpr int kLeaveWidth = 200, kLeaveHeight = 60, kLeaveBelowCentre = 80;

}  // namespace

FirmwareController::FirmwareController(Controller* parent, std::wstring dfuFolder,
                                       std::wstring file, FirmwareEnvironment environment)
    : _strip(
          FirmwareUpdate::create(std::move(dfuFolder), std::move(file), std::move(environment))) {
    init(parent, L"");
}

void FirmwareController::show() {
    _view->removeElements(*this);
    // Shown again while already a strip, the full height stays the one to
    // go back to.
    if (_view->logicalHeight() != FirmwareStrip::kHeight) {
        _savedHeight = _view->logicalHeight();
        _view->setHeight(FirmwareStrip::kHeight);
    }
}

void FirmwareController::onCommand(int id) {
    switch (id) {
        case kTick:
            tick();
            return;
        case kKey:
            key();
            return;
        case kExit:
            if (_strip.update().state() == FirmwareState::Finished) leave();
            return;
        default:
            passToParent(id);
            return;
    }
}

void FirmwareController::tick() {
    bool repaint = _strip.tick();
    if (_strip.update().state() == FirmwareState::Finished &&
        _view->logicalHeight() == FirmwareStrip::kHeight) {
        restoreHeight();
        addLeaveButton();
        repaint = true;
    }
    if (repaint) _view->redraw(-1);
}

void FirmwareController::addLeaveButton() {
    _view->removeElements(*this);
    const int width = _view->logicalWidth();
    const int height = _view->logicalHeight();
    _view->addCommandElement((width - kLeaveWidth) / 2, height / 2 + kLeaveBelowCentre, kLeaveWidth,
                             kLeaveHeight, kExit, L"Выход", 0, 0, nullptr, true);
}

void FirmwareController::key() {
    if (_strip.key()) leave();
}

void FirmwareController::leave() {
    // Left before a tick gave the window its height back: the screen below
    // must not be drawn into the strip.
    if (_view->logicalHeight() == FirmwareStrip::kHeight) restoreHeight();
    View* view = _view;
    returnToParent();  // deletes this screen
    view->redraw(-1);
}

void FirmwareController::restoreHeight() {
    if (_savedHeight > 0) _view->setHeight(_savedHeight);
}

void FirmwareController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    const ui::Rect client{0, 0, _view->logicalWidth(), _view->logicalHeight()};
    canvas.fillRect(client, View::paletteColor(kBackgroundPalette));
    if (_strip.textVisible())
        canvas.drawText(_strip.text(), _view->font(kTextFont),
                        View::paletteColor(_strip.textRed() ? kRedPalette : kTextPalette), client,
                        TF::Center | TF::VCenter | TF::SingleLine);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
}
