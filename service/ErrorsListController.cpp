/*
 * The screen keeps one row per snapshot folder in memory, and its buttons either send a command id
 * to onCommand or, for copying, call the method directly. A deletion question fixes its row in
 * _askedRow and its folders in _asked when it opens, and the confirming command works from those
 * instead of the current selection. Both are cleared when the question is answered or closed.
 * After a deletion the folders are read again first, and only then is a row selected, because the
 * new selection depends on the new row count.
 */
#include "service/ErrorsListController.h"

#include <string>
#include <vector>

#include "service/SnapshotList.h"
#include "ui/Element.h"
#include "ui/PopupController.h"
#include "ui/View.h"
#include "ui/WelderController.h"

using ui::Rect;

namespace {

constexpr int kButtonTop = 200;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 40;
constexpr int kCopyX = 690;
constexpr int kDeleteOlderX = 890;
constexpr int kDeleteX = 1090;

constexpr const wchar_t* kSubtitle = L"Список снимков зарегистрированных состояний системы:";
constexpr const wchar_t* kConfirmOneText = L"Подтвердите, что хотите удалить текущую историю:";
constexpr const wchar_t* kConfirmOlderText =
    L"Подтвердите, что хотите удалить всю историю до этой (включительно):";
constexpr const wchar_t* kCopyingText = L"Подождите, идёт копирование файлов...";

}  // namespace

ErrorsListController* ErrorsListController::create(Controller* parent, const wchar_t* title,
                                                   platform::Clock& clock) {
    auto* list = new ErrorsListController;
    list->init(parent, title);
    list->_clock = &clock;
    list->readRows();
    return list;
}

void ErrorsListController::readRows() {
    _rows.clear();
    for (const SnapshotEntry& entry : listSnapshots()) {
        TListItem row;
        row.text = entry.name;
        row.text2 = entry.modified;
        // Copying and deletion go by this folder name; the other texts are for display.
        row.fileName = entry.folder;
        row.cut = kSnapshotStampChars;
        _rows.push_back(std::move(row));
    }
}

void ErrorsListController::show() {
    showList();
    // The buttons act on a selected row, so without one the bare list is left.
    if (selectedRow() < 0) return;
    _view->addActionElement(kCopyX, kButtonTop, kButtonWidth, kButtonHeight, L"Копировать", 0, 0,
                            nullptr, true, [this] { copyToDrive(); });
    _view->addCommandElement(kDeleteOlderX, kButtonTop, kButtonWidth, kButtonHeight, kDeleteOlder,
                             L"Удалить до", 0, ElementFlags::Red, nullptr, true);
    _view->addCommandElement(kDeleteX, kButtonTop, kButtonWidth, kButtonHeight, kDeleteOne,
                             L"Удалить", 0, ElementFlags::Red, nullptr, true);
}

void ErrorsListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    const int row = selectedRow();
    drawSubtitle(canvas, row < 0 ? std::wstring_view(kSubtitle) : _rows[std::size_t(row)].text,
                 L"");
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
}

void ErrorsListController::onCommand(int id) {
    switch (id) {
        case kDeleteOne:
        case kDeleteOlder:
            // Ignored while a popup is above this screen, since a second question would replace
            // the folders fixed for the first.
            if (_view->controller() == this) confirmDelete(id == kDeleteOlder);
            return;
        case kConfirmOne:
        case kConfirmOlder:
            deleteSnapshots(id == kConfirmOlder);
            return;
        case kClosePopup:
            closePopup();
            return;
        case kExit:
            // With a popup open, exit closes the popup alone; otherwise it goes on to the common
            // handling below.
            if (_view->controller() != this) {
                closePopup();
                return;
            }
            break;
        default:
            break;
    }
    handleCommand(id);
}

// Forgets the question first, so a confirm command arriving later would find no folders to delete.
void ErrorsListController::closePopup() {
    _askedRow = -1;
    _asked.clear();
    Controller* current = _view->controller();
    if (current && current != this) closeAbove();
    show();
    _view->redraw(-1);
}

void ErrorsListController::confirmDelete(bool andOlder) {
    const int row = selectedRow();
    if (row < 0) return;
    _askedRow = row;
    _asked.clear();
    // Rows run newest first, so older snapshots lie below: with 5 rows and row 2 selected, "older"
    // collects rows 2, 3 and 4, the single deletion just row 2.
    for (int i = row; i < (andOlder ? rowCount() : row + 1); ++i)
        _asked.push_back(_rows[std::size_t(i)].fileName);
    auto* popup = new PopupConfirmController;
    popup->init(this, andOlder ? kConfirmOlderText : kConfirmOneText);
    popup->_okId = andOlder ? kConfirmOlder : kConfirmOne;
    popup->_cancelId = kClosePopup;
    popup->_deleteItemText = _rows[std::size_t(row)].text;
    popup->open();
}

void ErrorsListController::deleteSnapshots(bool andOlder) {
    const int row = _askedRow;
    std::vector<SnapshotEntry> asked;
    for (const std::wstring& folder : _asked)
        asked.push_back({folder, L"", L""});
    // The leading :: picks the free function; inside the class the bare name would find this
    // method.
    if (!asked.empty()) ::deleteSnapshots(asked, 0, true);
    _askedRow = -1;
    _asked.clear();
    if (_view->controller() != this) closeAbove();
    readRows();
    // rowCount() is already the count after the reread; a row of -1, when no question was open,
    // leaves nothing selected.
    selectRow(row < 0 ? -1 : selectionAfterDelete(row, rowCount(), andOlder));
    _view->redraw(-1);
}

// Drops the old selection and scroll position first, as both belong to the rows before the reread.
void ErrorsListController::selectRow(int row) {
    _selected = -1;
    _firstRow = 0;
    if (row < 0) {
        show();
        return;
    }
    moveSelection(row, true);
}

void ErrorsListController::copyToDrive() {
    const int row = selectedRow();
    if (row < 0) return;
    const std::wstring folder = _rows[std::size_t(row)].fileName;
    // Set inside the callback, so it stays null when the copy ends without calling it.
    WelderController* overlay = nullptr;
    const SnapshotCopy copy = copySnapshotToDrive(folder, SnapshotTime::now(), [&] {
        overlay = WelderController::lay(*_view, kCopyingText);
        _clock->sleepMs(kCopyWaitMs);
    });
    if (overlay) overlay->takeAway();
    // An empty message means there is nothing to report, so the screen is rebuilt without a popup.
    if (copy.message.empty()) {
        show();
        _view->redraw(-1);
        return;
    }
    auto* popup = new PopupConfirmController;
    popup->setupWithOkNoCancel(this, copy.message.c_str(), nullptr);
    popup->_okId = kClosePopup;
    popup->_yesText = L"OK";
    popup->open();
}
