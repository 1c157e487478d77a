// The list of software update packages.
#include "service/UpdateListController.h"

#include "ui/PopupController.h"
#include "ui/View.h"

namespace {

using ui::Rect;

// The buttons of the selected row, in the band above the list.
constexpr Rect kApplyButton{920, 200, 150, 40};
constexpr Rect kDeleteButton{1090, 200, 150, 40};

const wchar_t* const kSubtitle = L"Обновления:";
const wchar_t* const kApplyText = L"Обновить";
const wchar_t* const kDeleteText = L"Удалить";
const wchar_t* const kConfirmText =
    L"Подтвердите, что хотите удалить из базы данных станка обновление:";

}  // namespace

UpdateListController* UpdateListController::create(Controller* parent, const wchar_t* title) {
    auto* screen = new UpdateListController;
    screen->init(parent, title);
    for (const UpdatePackage& found : findUpdatePackages()) {
        TListItem row;
        row.text = found.name;
        row.text2 = found.folder;
        screen->_rows.push_back(std::move(row));
    }
    return screen;
}

UpdatePackage UpdateListController::package(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TListItem& item = _rows[std::size_t(row)];
    return {item.text, item.text2};
}

void UpdateListController::show() {
    showList();
    const int row = selectedRow();
    if (row < 0) return;
    _view->addCommandElement(kApplyButton.x, kApplyButton.y, kApplyButton.width,
                             kApplyButton.height, kApply, kApplyText, 0, 0, nullptr, true);
    _view->addCommandElement(kDeleteButton.x, kDeleteButton.y, kDeleteButton.width,
                             kDeleteButton.height, kDelete, kDeleteText, 0, ElementFlags::Red,
                             nullptr, package(row).kept());
}

void UpdateListController::onCommand(int id) {
    switch (id) {
        case kDelete:
            confirmDelete();
            return;
        case kConfirmDelete:
            deleteSelected();
            return;
        case kClosePopup:
            closePopup();
            return;
        case kApply:
            apply();
            return;
        default:
            handleCommand(id);
            return;
    }
}

void UpdateListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    const int row = selectedRow();
    drawSubtitle(canvas, row >= 0 ? std::wstring_view(_rows[std::size_t(row)].text) : kSubtitle,
                 L"");
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}

void UpdateListController::confirmDelete() {
    const int row = selectedRow();
    if (row < 0 || !package(row).kept()) return;
    auto* popup = new PopupConfirmController;
    popup->init(this, kConfirmText);
    popup->_deleteItemText = _rows[std::size_t(row)].text;
    popup->_okId = kConfirmDelete;
    popup->_cancelId = kClosePopup;
    popup->open();
}

void UpdateListController::closePopup() {
    Controller* current = _view->controller();
    if (current && current != this) {
        current->detach(this);
        delete current;
    }
    _view->setController(this);
    show();
}

void UpdateListController::deleteSelected() {
    closePopup();
    const int row = selectedRow();
    if (row < 0) return;
    // A file that is still there keeps its row.
    if (!deleteKeptUpdate(package(row))) return;
    _rows.erase(_rows.begin() + row);
    _selected = -1;
    _firstRow = 0;
    moveSelection(std::min(row, rowCount() - 1), true);
}

void UpdateListController::apply() {
    const int row = selectedRow();
    if (row < 0) return;
    if (applyUpdate(package(row)) == UpdateResult::Installed) {
        // The program ends through its normal teardown; the launcher then
        // puts the new image in place.
        if (ui::WindowHost* window = _view->window()) window->quit(kUpdateExitCode);
        return;
    }
    auto* popup = new PopupConfirmController;
    popup->init(this, kUpdateDamagedMessage);
    popup->_cancelId = kClosePopup;
    popup->open();
}
