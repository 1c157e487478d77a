// The name filter of the workpiece lists and the list of stored workpieces.
#include "screens/FilterListController.h"

#include <algorithm>

#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"

namespace {

using ui::Rect;
namespace TF = ui::TextFlags;

// This text and the subtitle below are shown to the operator as they stand.
constexpr const wchar_t* kFilterPrompt = L"Введите фильтр по названию изделия:";
constexpr const wchar_t* kPieceSubtitle = L"Список изделий, сохраненных в памяти станка:";

// The filter lives in the volatile settings and not in the object, so filterText() reads whatever
// filterTyped() stored last, even when another list object took the input.
Config::Item& filterItem() {
    return volatileConfig().item(setting::filter);
}

}  // namespace

FilterListController::FilterListController() {
    if (!mainConfig().item(setting::serviceMode).getBool()) filterItem().setStr(L"");
}

std::wstring FilterListController::filterText() {
    return filterItem().getStr();
}

void FilterListController::fillList() {
    scanFiles(L"db/*.dat", kPieceCut, filterText(), nullptr, true);
}

// The selection can outlive the rows: emptyRows() clears _rows but leaves _selected, so the range
// check gives null here instead of an index into an empty vector. The pointer goes into _rows and
// is invalid as soon as the rows are emptied or filled again.
const TListItem* FilterListController::selectedItem() const {
    const int row = selectedRow();
    return row >= 0 && row < rowCount() ? &_rows[std::size_t(row)] : nullptr;
}

void FilterListController::moveSelectionTo(int row) {
    const int n = rowCount();
    if (row < 0 || row >= n) {
        _selected = -1;
        return;
    }
    // Puts the row in the middle of the page where possible. With 10 rows per page and 30 rows,
    // row 12 gives first 7 and _selected 5, while row 28 gives 23, cut to 20, and _selected 8.
    const int half = _rowsPerPage / 2;
    int first = row <= half ? 0 : row - half;
    // The lower bound must be applied last: in a list shorter than a page n - _rowsPerPage is
    // negative, and max() brings it back to 0.
    first = std::max(std::min(first, n - _rowsPerPage), 0);
    _firstRow = first;
    _selected = row - first;
}

void FilterListController::emptyRows() {
    _rows.clear();
}

void FilterListController::showFilterList() {
    if (_rows.empty()) {
        fillList();
        // After a refill the old selection may lie past the end, for example when files have gone;
        // it is dropped then.
        if (selectedRow() >= rowCount()) _selected = -1;
    }
    showList();
    _view->addCommandElement(30, 60, 200, 58, kFilter, L"Фильтр", 0, 0, nullptr, true);
}

void FilterListController::show() {
    showFilterList();
}

void FilterListController::closeAbove() {
    Controller::closeAbove();
    // show() is virtual, so a derived list puts its own buttons back here.
    show();
    _view->redraw(-1);
}

void FilterListController::replaceAbove(Controller* next) {
    Controller::closeAbove();
    _view->setController(next);
    next->show();
    _view->redraw(-1);
}

void FilterListController::tell(const std::wstring& text) {
    auto* notice = new PopupConfirmController;
    notice->init(this, text.c_str());
    notice->_cancelId = kNoticeClosed;
    replaceAbove(notice);
}

void FilterListController::openFilterPrompt() {
    auto* prompt = PopupInputController::create(this, kFilterPrompt, kFilterTyped, kFilterCancelled,
                                                false, false, L"");
    replaceAbove(prompt);
}

void FilterListController::filterTyped() {
    // The prompt is still the current controller when its reply arrives. Its text has to be read
    // before closeAbove() deletes it.
    auto* prompt = dynamic_cast<PopupInputController*>(_view->controller());
    if (prompt) {
        filterItem().setStr(prompt->_text);
        volatileConfig().save();
    }
    // Empty rows make the show() inside closeAbove() scan again with the new filter. The old page
    // and selection belong to the old rows and are reset with them.
    emptyRows();
    _firstRow = 0;
    _selected = -1;
    closeAbove();
}

void FilterListController::onCommand(int id) {
    switch (id) {
        case kFilter:
            openFilterPrompt();
            break;
        case kFilterTyped:
            filterTyped();
            break;
        case kFilterCancelled:
        case kNoticeClosed:
            closeAbove();
            break;
        default:
            handleCommand(id);
            break;
    }
}

void FilterListController::drawFilterList(ui::Canvas& canvas, const ui::Image& uiBitmap,
                                          int elementCount, std::wstring_view subtitle,
                                          std::wstring_view rightText) {
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    drawSubtitle(canvas, subtitle, rightText);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    // The text starts at x 250, right of the filter button, which ends at 230.
    canvas.drawText(filterText(), _view->font(12), View::paletteColor(1),
                    Rect::fromEdges(250, 60, 950, 120), TF::Left | TF::VCenter | TF::SingleLine);
}

void FilterListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    const TListItem* row = selectedItem();
    drawFilterList(canvas, uiBitmap, elementCount,
                   row ? std::wstring_view(row->text) : std::wstring_view(kPieceSubtitle), L"");
}
