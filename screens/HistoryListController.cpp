// The list of balancing series: resume, view, print, save and delete.
#include "screens/HistoryListController.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <memory>

#include "platform/Files.h"
#include "screens/ProtocolWizard.h"
#include "screens/ScreenOpeners.h"
#include "service/ServiceFunctions.h"
#include "settings/Drives.h"
#include "ui/Element.h"
#include "ui/PopupController.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr const wchar_t* kSubtitle = L"Список балансированных изделий:";
constexpr const wchar_t* kDeleteQuestion = L"Подтвердите, что хотите удалить текущую историю:";
constexpr const wchar_t* kDeleteOlderQuestion =
    L"Подтвердите, что хотите удалить всю историю до этой (включительно):";
constexpr const wchar_t* kFolder = L"history/";

}  // namespace

void HistoryListController::fillList() {
    // The tail holds the digits of the time at a fixed width with the year first, so comparing it
    // as text orders by time: "_20240131..." is greater than "_20231231...". Records with equal
    // stamps keep the order of the scan.
    scanFiles(L"history/*.dat", kSeriesCut, filterText(), nullptr, true);
    // Newest first: by the time stamp in the cut tail.
    std::stable_sort(_rows.begin(), _rows.end(),
                     [](const TListItem& a, const TListItem& b) { return a.tail() > b.tail(); });
}

void HistoryListController::show() {
    showFilterList();
    // Without a selected row only the filter button and the list stand; the record buttons come
    // with a selection.
    if (!selectedItem()) return;
    _view->addActionElement(70, 200, 170, 40, L"Возобновить", 0, 0, nullptr, true,
                            [this] { openRecord(Action::parameters, true); });
    _view->addActionElement(290, 200, 150, 40, L"Просмотр", 0, 0, nullptr, true,
                            [this] { openRecord(Action::parameters, false); });
    _view->addActionElement(490, 200, 150, 40, L"Печать", 0, 0, nullptr, true,
                            [this] { openRecord(Action::print, false); });
    _view->addActionElement(690, 200, 150, 40, L"Запись", 0, 0, nullptr, true,
                            [this] { openRecord(Action::save, false); });
    _view->addCommandElement(890, 200, 150, 40, kDeleteOlder, L"Удалить до", 0, ElementFlags::Red,
                             nullptr, true);
    _view->addCommandElement(1090, 200, 150, 40, kDelete, L"Удалить", 0, ElementFlags::Red, nullptr,
                             true);
}

void HistoryListController::onCommand(int id) {
    switch (id) {
        case kExit:
            // With a popup or another screen above the list, the exit command closes just that
            // one; the list itself is left by the next exit.
            if (_view->controller() != this)
                closeAbove();
            else
                passToParent(id);
            break;
        case kDelete:
            askDelete(false);
            break;
        case kDeleteOlder:
            askDelete(true);
            break;
        case kCloseAbove:
            closeAbove();
            break;
        default:
            FilterListController::onCommand(id);
            break;
    }
}

// The workpiece stays in the unique_ptr until the editor exists or the wizard is called, so each
// early return deletes it.
void HistoryListController::openRecord(Action action, bool resume) {
    const TListItem* row = selectedItem();
    if (!row) return;
    // A copy is needed: emptyRows() below destroys the row that `row` points to, and the name is
    // still used after that.
    std::wstring fileName = row->fileName;
    std::unique_ptr<WorkpieceBase> piece = createPiece();
    if (resume) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        wchar_t stamp[32];
        // The stamp is "_" plus 14 digits plus ".dat", 19 characters as in kSeriesCut, so the list
        // can cut and sort the new file like the others.
        std::swprintf(stamp, std::size(stamp), L"_%04d%02d%02d%02d%02d%02d.dat",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
        // A record stamped within this same second would get its own name again. That is treated
        // as a failed copy, so a file is not copied onto itself.
        const std::wstring copy = row->name() + stamp;
        // The series goes on in the copy; the record stays as it was.
        if (copy == fileName || !copyFileTo(kFolder + fileName, kFolder + copy)) {
            tell(service::text::kCannotWriteFile + copy);
            return;
        }
        // The folder now holds one file more, so the rows are dropped and the next show() scans
        // again.
        emptyRows();
        if (!piece->loadHistory(copy, true)) {
            // The copy of a record that is no series goes again.
            piece.reset();
            // The workpiece that tried to load the copy is already deleted here, so nothing of it
            // is left when its file goes.
            platform::removeFile(platform::pathFromWide(kFolder + copy));
            tell(service::text::kCannotReadFile + fileName);
            return;
        }
        fileName = copy;
    } else if (!piece->loadHistory(fileName, false)) {
        tell(service::text::kCannotReadFile + fileName);
        return;
    }
    if (action == Action::parameters) {
        const auto& open = screenOpeners().pieceEditor;
        if (!open) {
            show();
            return;
        }
        Controller* editor = open(this, piece.get(), kEditorTitle, false, kCloseAbove, 0, false);
        // Without an editor the workpiece has not been handed over and is deleted on return.
        if (!editor) return;
        piece.release();  // the editor owns it now
        _view->setController(editor);
        editor->show();
        _view->redraw(-1);
        return;
    }
    runProtocolWizard(this, piece.release(), action == Action::print, 0, 0, true);
}

// Gathers the file names before asking. With row 3 of 10 selected, "Удалить" takes row 3 alone and
// "Удалить до" takes rows 3 to 9, which are the older ones because of the sort order.
void HistoryListController::askDelete(bool all) {
    const TListItem* row = selectedItem();
    if (!row) return;
    // The records to delete are fixed now: the named one, and with "Удалить
    // до" every older one listed below it.
    const int first = selectedRow();
    std::vector<std::wstring> files;
    for (int i = first; i < (all ? rowCount() : first + 1); ++i)
        files.push_back(_rows[std::size_t(i)].fileName);
    auto* question = new PopupConfirmController;
    question->init(this, all ? kDeleteOlderQuestion : kDeleteQuestion);
    question->_deleteItemText = row->text;
    // The names are captured by value, so the answer deletes what was listed when the question
    // opened, whatever happens to the rows meanwhile.
    question->_onOk = [this, first, all, files] { deleteRecords(first, all, files); };
    question->_cancelId = kCloseAbove;
    replaceAbove(question);
}

// Runs from the question's own callback. `files` can die with the question, so it must not be read
// after tell() or closeAbove().
void HistoryListController::deleteRecords(int first, bool all,
                                          const std::vector<std::wstring>& files) {
    std::wstring failed;
    // One failure does not stop the loop: the remaining files are still tried, and the first name
    // that failed is reported at the end.
    for (const std::wstring& file : files)
        if (!platform::removeFile(platform::pathFromWide(kFolder + file)) && failed.empty())
            failed = file;
    emptyRows();
    // The rows are filled here, not left to show(), because the new selection depends on their new
    // count.
    fillList();
    if (first >= 0) {
        const int n = rowCount();
        if (n == 0) {
            _firstRow = 0;
            _selected = -1;
        } else if (all) {
            // Everything from the chosen row on is gone, so the last remaining row is selected on
            // the last page: 25 rows left at 10 per page give _firstRow 15 and _selected 9.
            _firstRow = std::max(n - _rowsPerPage, 0);
            _selected = n - 1 - _firstRow;
        } else {
            // The row that moved up into the gap is selected. After deleting the last of 10 rows,
            // index 9 is cut to 8.
            moveSelectionTo(std::min(first, n - 1));
        }
    }
    // The rows come from the folder again: a record still there keeps its row.
    if (!failed.empty()) {
        tell(service::text::kCannotDeleteFile + failed);
        return;
    }
    closeAbove();
}

void HistoryListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    const TListItem* row = selectedItem();
    drawFilterList(canvas, uiBitmap, elementCount,
                   row ? std::wstring_view(row->text) : std::wstring_view(kSubtitle), L"");
}
