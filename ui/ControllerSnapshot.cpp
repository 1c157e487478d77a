// Controller::takeSnapshot: the description popup and the wait overlay
// around the snapshot writer the program registers.
#include <string>

#include "ui/Controller.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "ui/ViewHooks.h"
#include "ui/WelderController.h"

namespace {

constexpr int kAskDescription = 0;
constexpr int kDescribed = 1;
constexpr const wchar_t* kDescriptionPrompt =
    L"Введите краткое описание причины создания снимка состояния системы:";
constexpr const wchar_t* kCopyingText = L"Подождите, идёт копирование файлов...";

// Deletes whatever lies over `screen`, if anything does, and makes it
// current again.
void closeOver(View& view, Controller& screen) {
    Controller* current = view.controller();
    if (!current || current == &screen) return;
    screen.closeAbove();
}

}  // namespace

void Controller::takeSnapshot(int code) {
    if (!_view || code < kAskDescription) return;
    View& view = *_view;
    if (code == kAskDescription) {
        PopupInputController* popup = PopupInputController::createWithOkCancel(
            this, kDescriptionPrompt, false, false, L"", [this] { takeSnapshot(kDescribed); },
            [this] {
                closeOver(*_view, *this);
                show();
                _view->redraw(-1);
            });
        view.setController(popup);
        popup->show();
        view.redraw(-1);
        return;
    }
    std::wstring typed;
    if (code == kDescribed) {
        if (auto* input = dynamic_cast<PopupInputController*>(view.controller()))
            typed = input->_text;
        closeOver(view, *this);
    }
    WelderController* overlay = WelderController::lay(view, kCopyingText);
    // The operator learns of a snapshot that was not written at the next
    // tick, over whatever screen the caller has gone on to.
    if (auto& write = viewHooks().writeSnapshot)
        if (!write(view, code, typed)) view._snapshotNotWritten = true;
    // The overlay goes whatever lies over it now; the controller below it
    // is current again and shown (a numbered snapshot's caller goes on from
    // there).
    overlay->takeAway();
    view.redraw(-1);
}
