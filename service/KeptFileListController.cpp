// The list of files on the drive and on the machine.
#include "service/KeptFileListController.h"

#include "service/ServiceFunctions.h"
#include "ui/PopupController.h"
#include "ui/View.h"

namespace {

using ui::Rect;

// The buttons of the selected row, in the band above the list.
constexpr Rect kActionButton{920, 200, 150, 40};
constexpr Rect kDeleteButton{1090, 200, 150, 40};

const wchar_t* const kDeleteText = L"Удалить";

}  // namespace

// The name goes into the caption and the folder into the second text, and rowOf() later finds the
// file by this pair.
void KeptFileListController::addRow(const std::wstring& name, const std::wstring& folder) {
    TListItem row;
    row.text = name;
    row.text2 = folder;
    _rows.push_back(std::move(row));
}

// The list is built first, and with no row selected the screen gets neither button. kept(row) is
// the delete button's last argument, and confirmDelete() and deleteAsked() test it again
// themselves.
void KeptFileListController::show() {
    showList();
    const int row = selectedRow();
    if (row < 0) return;
    _view->addCommandElement(kActionButton.x, kActionButton.y, kActionButton.width,
                             kActionButton.height, kAction, _texts.action, 0, 0, nullptr, true);
    _view->addCommandElement(kDeleteButton.x, kDeleteButton.y, kDeleteButton.width,
                             kDeleteButton.height, kDelete, kDeleteText, 0, ElementFlags::Red,
                             nullptr, kept(row));
}

void KeptFileListController::onCommand(int id) {
    switch (id) {
        case kDelete:
            confirmDelete();
            return;
        case kConfirmDelete:
            deleteAsked();
            return;
        case kClosePopup:
            closePopup();
            return;
        case kAction: {
            const int row = selectedRow();
            if (row >= 0) act(row);
            return;
        }
        default:
            handleCommand(id);
            return;
    }
}

void KeptFileListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    const int row = selectedRow();
    drawSubtitle(canvas,
                 row >= 0 ? std::wstring_view(_rows[std::size_t(row)].text) : _texts.subtitle, L"");
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}

void KeptFileListController::showMessage(const wchar_t* text) {
    // The message takes the place of a wait overlay.
    closeAbove();
    auto* popup = new PopupConfirmController;
    popup->init(this, text);
    // The message's only id set here leads back through onCommand() to closePopup().
    popup->_cancelId = kClosePopup;
    popup->open();
}

void KeptFileListController::confirmDelete() {
    const int row = selectedRow();
    if (row < 0 || !kept(row)) return;
    // The pair is copied instead of the row index, so that deleteAsked() can look the file up anew
    // when the answer comes.
    _askedName = _rows[std::size_t(row)].text;
    _askedFolder = _rows[std::size_t(row)].text2;
    auto* popup = new PopupConfirmController;
    popup->init(this, _texts.confirm);
    popup->_deleteItemText = _askedName;
    popup->_okId = kConfirmDelete;
    popup->_cancelId = kClosePopup;
    popup->open();
}

// Detaches and deletes the view's current controller unless it is this list, then makes the list
// current and rebuilds its elements. The comparison with `this` keeps the list from deleting
// itself when no popup is open.
void KeptFileListController::closePopup() {
    Controller* current = _view->controller();
    if (current && current != this) {
        current->detach(this);
        delete current;
    }
    _view->setController(this);
    show();
}

int KeptFileListController::rowOf(const std::wstring& name, const std::wstring& folder) const {
    // Both texts must match, since a file on the drive and one kept on the machine may share a
    // name.
    for (int i = 0; i < rowCount(); ++i)
        if (_rows[std::size_t(i)].text == name && _rows[std::size_t(i)].text2 == folder) return i;
    return -1;
}

void KeptFileListController::deleteAsked() {
    // The confirmation goes first, so that a failure message opens over the list and not over the
    // answered popup.
    closePopup();
    const int row = rowOf(_askedName, _askedFolder);
    _askedName.clear();
    _askedFolder.clear();
    if (row < 0 || !kept(row)) return;
    // A file that could not be deleted keeps its row, and the operator is told.
    if (!deleteKept(row)) {
        showMessage((service::text::kCannotDeleteFile + _rows[std::size_t(row)].text).c_str());
        return;
    }
    // After the erase the selection stays at the same index, now the next file, or moves to the
    // new last row. Of four rows, deleting row 1 selects min(1, 2) = 1 and deleting row 3 selects
    // min(3, 2) = 2; deleting a single row gives -1.
    _rows.erase(_rows.begin() + row);
    _selected = -1;
    _firstRow = 0;
    moveSelection(std::min(row, rowCount() - 1), true);
}
