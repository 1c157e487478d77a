// The list of stored workpieces to edit: rename, copy, parameters, delete.
#include "screens/EditListController.h"

#include <memory>

#include "platform/Files.h"
#include "screens/ScreenOpeners.h"
#include "service/SafeName.h"
#include "service/ServiceFunctions.h"
#include "settings/Drives.h"
#include "ui/Element.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/Storage.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr const wchar_t* kSubtitle = L"Список изделий, сохраненных в памяти станка:";
constexpr const wchar_t* kNamePrompt = L"Введите новое название изделия:";
constexpr const wchar_t* kDeleteQuestion =
    L"Подтвердите, что хотите удалить из базы данных станка:";
constexpr const wchar_t* kExtension = L".dat";

// Names the file a rename or copy will create, always with the standard extension; existing files
// go through rowPath instead.
std::wstring piecePath(const std::wstring& name) {
    return L"db/" + name + kExtension;
}

// The file of a row as the list found it (its extension as it is written).
std::wstring rowPath(const TListItem& row) {
    return L"db/" + row.fileName;
}

}  // namespace

// The four buttons act on the selected row, so without a selection only the list itself is built.
// Name and copy open the same prompt and differ only in the flag they pass.
void EditListController::show() {
    showFilterList();
    if (!selectedItem()) return;
    _view->addActionElement(490, 200, 150, 40, L"Название", 0, 0, nullptr, true,
                            [this] { openNamePrompt(false); });
    _view->addCommandElement(690, 200, 150, 40, kParameters, L"Параметры", 0, 0, nullptr, true);
    _view->addActionElement(890, 200, 150, 40, L"Копировать", 1, 0, nullptr, true,
                            [this] { openNamePrompt(true); });
    _view->addCommandElement(1090, 200, 150, 40, kDelete, L"Удалить", 0, ElementFlags::Red, nullptr,
                             true);
}

// Popups and the editor opened here answer with these ids. A typed name enters renameOrCopy
// without permission to overwrite, and a confirmed overwrite enters it a second time with that
// permission. Ids not handled here go to the base list.
void EditListController::onCommand(int id) {
    switch (id) {
        case kNameButton:
            openNamePrompt(_copying);
            break;
        case kParameters:
            openParameters();
            break;
        case kDelete:
            askDelete();
            break;
        case kDeleteConfirmed:
            deleteSelected();
            break;
        case kCloseAbove:
            closeAbove();
            break;
        case kNameTyped:
            renameOrCopy(false);
            break;
        case kOverwriteConfirmed:
            renameOrCopy(true);
            break;
        default:
            FilterListController::onCommand(id);
            break;
    }
}

void EditListController::openNamePrompt(bool copy) {
    const TListItem* row = selectedItem();
    if (!row) return;
    _copying = copy;
    // The name is kept rather than the row, because the answer arrives in a later command; rowOf
    // then finds the row again by that name.
    _subject = row->name();
    replaceAbove(PopupInputController::create(this, kNamePrompt, kNameTyped, kCloseAbove, false,
                                              false, _subject.c_str()));
}

void EditListController::openParameters() {
    const TListItem* row = selectedItem();
    const auto& open = screenOpeners().pieceEditor;
    if (!row || !open) return;
    std::unique_ptr<WorkpieceBase> piece = createPiece();
    // The workpiece is loaded before the editor exists, so an unreadable file ends in a message
    // and the unique_ptr frees the piece.
    if (!piece->loadOrSave(row->name(), false, true)) {
        tell(service::text::kCannotReadFile + row->fileName);
        return;
    }
    Controller* editor = open(this, piece.get(), kEditorTitle, true, kCloseAbove, 0, false);
    // Ownership passes only once there is an editor; on this return the piece is still freed here.
    if (!editor) return;
    piece.release();  // the editor owns it now
    _view->setController(editor);
    editor->show();
    _view->redraw(-1);
}

void EditListController::askDelete() {
    const TListItem* row = selectedItem();
    if (!row) return;
    _subject = row->name();
    auto* question = new PopupConfirmController;
    question->init(this, kDeleteQuestion);
    question->_deleteItemText = row->text;
    question->_okId = kDeleteConfirmed;
    question->_cancelId = kCloseAbove;
    replaceAbove(question);
}

// Works on the name remembered by askDelete, not on the current selection. If no row has that name
// any more, nothing is deleted and the popup just closes.
void EditListController::deleteSelected() {
    const int row = rowOf(_subject);
    if (row >= 0) {
        const TListItem& item = _rows[std::size_t(row)];
        // A file that is still there keeps its row.
        if (!platform::removeFile(platform::pathFromWide(rowPath(item)))) {
            tell(service::text::kCannotDeleteFile + item.fileName);
            return;
        }
        // The erase comes after the last use of item, which refers into _rows and is invalid from
        // here on.
        _rows.erase(_rows.begin() + row);
        // _selected counts from the first visible row. With _firstRow 2, deleting row 3 of 0-4
        // moves row 4 into its place and sets _selected to 1. Deleting row 4 instead selects the
        // new last row, 3, and an emptied list has no selection.
        if (row < rowCount())
            _selected = row - _firstRow;
        else if (rowCount() > 0)
            moveSelectionTo(rowCount() - 1);
        else
            _selected = -1;
    }
    closeAbove();
}

int EditListController::rowOf(const std::wstring& name) const {
    for (int i = 0; i < rowCount(); ++i)
        if (_rows[std::size_t(i)].name() == name) return i;
    return -1;
}

// A name that isn't in the list clears the selection instead of leaving it on an unrelated row.
void EditListController::selectByName(const std::wstring& name) {
    const int row = rowOf(name);
    if (row >= 0)
        moveSelectionTo(row);
    else
        _selected = -1;
}

// Carries out the name prompt for both renaming and copying, as _copying says. The first pass
// reads the typed name and, if the target file exists, puts a question over the prompt and
// returns. The confirmed second pass removes that question and reads the same prompt again, so the
// prompt must stay alive in between.
void EditListController::renameOrCopy(bool overwrite) {
    if (overwrite) {
        // The question goes; the name prompt under it, with the typed name,
        // is current again.
        Controller* question = _view->controller();
        // Only a popup whose parent is another popup is removed: a prompt opened directly from
        // this screen has this as its parent and must survive, since its text is read below.
        if (question && question != this && question->_parent && question->_parent != this) {
            Controller* prompt = question->_parent;
            question->detach(prompt);
            delete question;
            _view->setController(prompt);
            prompt->show();
        }
    }
    // The typed text is taken from whatever is current, so the cast makes sure that it really is a
    // name prompt; otherwise everything above the list is closed.
    auto* prompt = dynamic_cast<PopupInputController*>(_view->controller());
    const int at = rowOf(_subject);
    if (!prompt || at < 0) {
        closeAbove();
        return;
    }
    // Points into _rows, so it may be used only until emptyRows below.
    const TListItem* row = &_rows[std::size_t(at)];
    const std::wstring source = _subject;
    // The typed text becomes a file name only through the safe-name rule; an
    // empty name and the workpiece's own name are refused.
    const std::wstring target = safeFileName(prompt->_text, L"", 4);
    if (target.empty() || target == source) {
        closeAbove();
        return;
    }
    // A name the workpiece could not be opened under again.
    if (!Storage::isValidName(target)) {
        tell(service::text::kNameRefused);
        return;
    }
    // The source keeps the extension found on disk while the target gets the standard one, so
    // renaming a file with a differently written extension also normalises it.
    const std::wstring from = rowPath(*row), to = piecePath(target);
    if (!overwrite && platform::fileExists(platform::pathFromWide(to))) {
        auto* question = new PopupConfirmController;
        // The prompt, not this screen, is the question's parent; that link is how the second pass
        // finds its way back to the typed name.
        question->init(prompt, L"Перезаписать?");
        question->_okId = kOverwriteConfirmed;
        question->_cancelId = kCloseAbove;
        _view->setController(question);
        question->show();
        _view->redraw(-1);
        return;
    }
    const bool done =
        _copying ? copyFileTo(from, to)
                 : platform::renameFile(platform::pathFromWide(from), platform::pathFromWide(to));
    // On failure the rows and the selection stay as they were, because the list is reloaded only
    // after the file operation succeeded.
    if (!done) {
        tell(service::text::kCannotWriteFile + target + kExtension);
        return;
    }
    // The list is filled anew rather than patched, as a copy adds a row and an overwrite replaces
    // one. The selection is set by name afterwards, since row numbers from before no longer hold.
    emptyRows();
    fillList();
    selectByName(target);
    closeAbove();
}

void EditListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // The heading shows the selected workpiece's text, or the general subtitle without a
    // selection. The view doesn't copy the text, so the row must stay unchanged during the call.
    const TListItem* row = selectedItem();
    drawFilterList(canvas, uiBitmap, elementCount,
                   row ? std::wstring_view(row->text) : std::wstring_view(kSubtitle), L"");
}
