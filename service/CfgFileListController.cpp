// The list of settings copies.
#include "service/CfgFileListController.h"

#include "ui/PopupController.h"
#include "ui/View.h"

namespace {

using ui::Rect;

constexpr Rect kLoadButton{920, 200, 150, 40};
constexpr Rect kDeleteButton{1090, 200, 150, 40};

const wchar_t* const kSubtitle = L"Конфигурации:";
const wchar_t* const kLoadText = L"Загрузить";
const wchar_t* const kDeleteText = L"Удалить";
const wchar_t* const kConfirmText =
    L"Подтвердите, что хотите удалить из базы данных станка настройки:";

}  // namespace

CfgFileListController* CfgFileListController::create(Controller* parent, const wchar_t* title) {
    auto* screen = new CfgFileListController;
    screen->init(parent, title);
    for (const service::SettingsCopy& found : service::listSettingsCopies()) {
        TListItem row;
        row.text = found.name;
        row.text2 = found.folder;
        screen->_rows.push_back(std::move(row));
    }
    return screen;
}

service::SettingsCopy CfgFileListController::copy(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TListItem& item = _rows[std::size_t(row)];
    return {item.text, item.text2};
}

void CfgFileListController::show() {
    showList();
    const int row = selectedRow();
    if (row < 0) return;
    _view->addCommandElement(kLoadButton.x, kLoadButton.y, kLoadButton.width, kLoadButton.height,
                             kLoad, kLoadText, 0, 0, nullptr, true);
    _view->addCommandElement(kDeleteButton.x, kDeleteButton.y, kDeleteButton.width,
                             kDeleteButton.height, kDelete, kDeleteText, 0, ElementFlags::Red,
                             nullptr, copy(row).onMachine());
}

void CfgFileListController::onCommand(int id) {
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
        case kLoad:
            loadSettingsFile();
            return;
        default:
            handleCommand(id);
            return;
    }
}

void CfgFileListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    const int row = selectedRow();
    drawSubtitle(canvas, row >= 0 ? std::wstring_view(_rows[std::size_t(row)].text) : kSubtitle,
                 L"");
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}

void CfgFileListController::confirmDelete() {
    const int row = selectedRow();
    if (row < 0 || !copy(row).onMachine()) return;
    auto* popup = new PopupConfirmController;
    popup->init(this, kConfirmText);
    popup->_deleteItemText = _rows[std::size_t(row)].text;
    popup->_okId = kConfirmDelete;
    popup->_cancelId = kClosePopup;
    popup->open();
}

void CfgFileListController::closePopup() {
    Controller* current = _view->controller();
    if (current && current != this) {
        current->detach(this);
        delete current;
    }
    _view->setController(this);
    show();
}

void CfgFileListController::deleteSelected() {
    closePopup();
    const int row = selectedRow();
    if (row < 0) return;
    // A copy that could not be deleted keeps its row.
    if (!service::deleteSettingsCopy(copy(row))) return;
    _rows.erase(_rows.begin() + row);
    _selected = -1;
    _firstRow = 0;
    moveSelection(std::min(row, rowCount() - 1), true);
}

void CfgFileListController::loadSettingsFile() {
    const int row = selectedRow();
    if (row < 0) return;
    const service::LoadCopyResult result = service::loadSettingsCopy(copy(row));
    auto* popup = new PopupConfirmController;
    popup->init(this, result.message.c_str());
    popup->_cancelId = kClosePopup;
    popup->open();
}
