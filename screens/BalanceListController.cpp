// The list of stored workpieces to balance.
#include "screens/BalanceListController.h"

#include <memory>

#include "screens/ScreenOpeners.h"
#include "service/ServiceFunctions.h"
#include "ui/Element.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {
constexpr const wchar_t* kSubtitle = L"Список изделий, сохраненных в памяти станка:";
}

void BalanceListController::show() {
    showFilterList();
    _view->addCommandElement(50, 944, 200, 60, kDone, L"Готово", 0, ElementFlags::NoLatch, nullptr,
                             true);
}

// The workpiece is read before the editor is opened, so an unreadable file ends in a message and
// the list stays current. Without a selected row or a registered opener the press does nothing.
void BalanceListController::openSelected() {
    const TListItem* row = selectedItem();
    const auto& open = screenOpeners().pieceEditor;
    if (!row || !open) return;
    std::unique_ptr<WorkpieceBase> piece = createPiece();
    if (!piece->loadOrSave(row->name(), false, true)) {
        tell(service::text::kCannotReadFile + row->fileName);
        return;
    }
    Controller* editor = open(this, piece.get(), kEditorTitle, false, kEditorReturned, 0, false);
    // With no editor created, the unique_ptr still holds the workpiece and frees it on return.
    // That is why release() may come only after this check.
    if (!editor) return;
    piece.release();  // the editor owns it now
    _view->setController(editor);
    editor->show();
    _view->redraw(-1);
}

void BalanceListController::onCommand(int id) {
    switch (id) {
        case kDone:
            openSelected();
            break;
        case kEditorReturned:
            closeAbove();
            break;
        default:
            FilterListController::onCommand(id);
            break;
    }
}

void BalanceListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // The pointer is null while nothing is selected; the fixed subtitle then takes the first line
    // and the second stays empty. The views refer to the row's own text, so the row must outlive
    // the drawing call.
    const TListItem* row = selectedItem();
    drawFilterList(canvas, uiBitmap, elementCount,
                   row ? std::wstring_view(row->text) : std::wstring_view(kSubtitle),
                   row ? std::wstring_view(row->text2) : std::wstring_view());
}
