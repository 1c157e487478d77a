// Popups: the base with its panel painters, the confirmation with its button
// rules, the single-choice list and the choice of runs to sum.
#include "ui/PopupController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cwchar>

#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {

using ui::Rect;
namespace TF = ui::TextFlags;

constexpr ui::Color kBlack = ui::rgb(0, 0, 0);
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
// The one colour here with a fourth component: the screen below is painted first and has to stay
// visible through it.
constexpr ui::Color kVeil = ui::rgb(0, 0, 0, 0x50);

// The white panel of every popup, from its top left to (width - 180, 774).
constexpr int kPanelLeft = 180, kPanelTop = 248, kPanelBottom = 774;
// The row of buttons.
constexpr int kButtonY = 689, kButtonHeight = 60;
// A password of 25 characters is shown as 20 dots; only the picture is capped, the text itself
// keeps its length.
constexpr int kMaxDots = 20;
// Between a text and the panel's edge or the buttons.
constexpr int kTextInset = 10;
// Palette entries for the title box: the first when the message brings its own title, the second
// when kWarning stands in for it.
constexpr int kTitlePaletteOwn = 9, kTitlePaletteWarning = 13;
const wchar_t* const kWarning = L"Внимание!";

}  // namespace

// ---------------------------------------------------------------------------
// PopupController

void PopupController::addButton(int x, int width, const std::wstring& caption,
                                const std::function<void()>& action, int id) {
    // A stored action wins and the id then goes unused. An empty std::function selects the id, so
    // callers pass both and need not choose.
    if (action)
        _view->addActionElement(x, kButtonY, width, kButtonHeight, caption, 0, 0, nullptr, true,
                                action);
    else
        _view->addCommandElement(x, kButtonY, width, kButtonHeight, id, caption, 0, 0, nullptr,
                                 true);
}

// Removing the popup's elements first makes show repeatable. Derived popups call it again after a
// key, a page step or a tick, and without the removal each call would add a second set of buttons.
void PopupController::show() {
    _view->removeElements(*this);
    addButton(234, 128, L"Готово", _onOk, _okId);
    addButton(918, 128, L"Отмена", _onCancel, _cancelId);
}

void PopupController::onCommand(int id) {
    passToParent(id);
}

// The popup's first element index is passed as the parent's element count, so the parent paints
// its own elements and not the popup's. When the parent is itself a popup, its draw comes back
// here for its own parent, so a stack is painted from the bottom up.
void PopupController::drawBelow(ui::Canvas& canvas, const ui::Image& uiBitmap) {
    if (_parent) _parent->draw(canvas, uiBitmap, firstOwnElement());
}

void PopupController::drawOwnElements(ui::Canvas& canvas, const ui::Image& uiBitmap,
                                      int elementCount) {
    _view->drawElements(canvas, uiBitmap, firstOwnElement(), elementCount, 0);
}

// The order is the stacking order: the panel has to cover the parent, and the buttons have to lie
// on the panel.
void PopupController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawBelow(canvas, uiBitmap);
    drawPanel(canvas, _title, nullptr, false, false, false);
    drawOwnElements(canvas, uiBitmap, elementCount);
}

// Cancel gets no action here, so its button sends cancelId to the parent, while OK runs the given
// function.
void PopupController::setupWithOk(Controller* parent, const wchar_t* title, int cancelId,
                                  std::function<void()> ok) {
    init(parent, title);
    _cancelId = cancelId;
    _onOk = std::move(ok);
}

void PopupController::setupWithOkCancel(Controller* parent, const wchar_t* title,
                                        std::function<void()> ok, std::function<void()> cancel) {
    init(parent, title);
    _onOk = std::move(ok);
    _onCancel = std::move(cancel);
}

// The id of -1 together with the empty _onCancel is what PopupConfirmController::show tests to put
// up a single centred OK button.
void PopupController::setupWithOkNoCancel(Controller* parent, const wchar_t* title,
                                          std::function<void()> ok) {
    init(parent, title);
    _cancelId = -1;
    _onOk = std::move(ok);
}

void PopupController::open() {
    _view->setController(this);
    show();
    _view->redraw(-1);
}

void PopupController::drawPanel(ui::Canvas& canvas, std::wstring_view title, const wchar_t* input,
                                bool numericFont, bool password, bool multiLine, bool typed) {
    const int width = _view->logicalWidth();
    canvas.fillRect(Rect{0, 0, width, 1024}, kVeil);
    const Rect panel = Rect::fromEdges(kPanelLeft, kPanelTop, width - kPanelLeft, kPanelBottom);
    canvas.fillRect(panel, View::paletteColor(0));
    // The null pointer, not an empty text, selects the message. An empty string still gets its
    // box, as in a list without a choice or an entry with nothing typed.
    if (!input) {
        drawMessage(canvas, title, multiLine, panel);
        return;
    }
    // A long prompt takes two lines of a smaller font above the box.
    drawWrapped(
        canvas, title,
        Rect::fromEdges(kPanelLeft + kTextInset, kPanelTop, width - kPanelLeft - kTextInset, 300),
        {5, 0}, kBlack, TF::Center | TF::VCenter);
    const Rect box = Rect::fromEdges(232, 300, 1048, 364);
    canvas.fillRect(box, kWhite);
    canvas.strokeRect(box, kBlack, 3);
    const std::wstring_view text(input);
    const std::wstring shown =
        password ? std::wstring(std::min<std::size_t>(text.size(), kMaxDots), L'•')
                 : std::wstring(text);
    // Typing goes on at the end, which stays in sight; a text only shown
    // (the name to delete, the choice of a list) keeps its start.
    canvas.drawText(
        shown, _view->font(numericFont ? 16 : 7), kBlack, Rect::fromEdges(252, 300, 1036, 364),
        TF::Left | TF::VCenter | TF::SingleLine | (typed ? TF::StartEllipsis : TF::EndEllipsis));
}

// Works out positions only and paints nothing. With the popup panel, whose y is 248, top starts at
// 288. Results are absolute screen coordinates.
PopupController::MessageLayout PopupController::messageLayout(std::wstring_view text,
                                                              bool multiLine, const Rect& rect) {
    MessageLayout out;
    int top = rect.y + 40;
    const auto first = text.find(L'\n');
    if (!multiLine) {
        // A message without a line break, or one that begins with it, gets no title box. On the
        // popup panel its body starts at 408.
        if (first == std::wstring_view::npos || first == 0) {
            out.body = text;
            out.bodyTop = top + 120;
            return out;
        }
        // The first line break is the last character: still no title, but the body moves up to
        // 258, which leaves the panel free for content such as the rows of PopupMListController,
        // starting at 320. The subtraction cannot wrap, as a break was found and the text is not
        // empty.
        if (first == text.size() - 1) {
            out.body = text;
            out.bodyTop = top - 30;
            return out;
        }
    }
    out.titled = true;
    out.titleTop = top;
    // A first line of 1 to 16 characters becomes the title. For "Ошибка!\nA" the break is at 7, so
    // the title is "Ошибка!" and the body "\nA". The body keeps its leading break, which counts as
    // a line below.
    if (first != std::wstring_view::npos && first >= 1 && first <= 16) {
        out.title = text.substr(0, first);
        out.body = text.substr(first);
        out.titlePalette = kTitlePaletteOwn;
    } else {
        out.title = kWarning;
        out.body = text;
        out.titlePalette = kTitlePaletteWarning;
        // Without a leading line break the body needs extra space under the warning title. On the
        // popup panel a single-line layout then puts it at 288 + 60 + 120 = 468. The test for
        // empty text guards the access to text[0].
        if (text.empty() || text[0] != L'\n') top += 60;
    }
    if (multiLine) {
        // The more line breaks, the higher the body starts; four or more share the last entry.
        // "Ошибка!\nA\nB" leaves the body "\nA\nB" with two breaks, so it starts at 440. These
        // tops are fixed and do not follow rect or the shift of top above.
        static constexpr std::array<int, 5> kTops = {480, 460, 440, 420, 410};
        const auto breaks = std::count(out.body.begin(), out.body.end(), L'\n');
        out.bodyTop = kTops[std::size_t(std::min<std::ptrdiff_t>(breaks, 4))];
    } else {
        out.bodyTop = top + 120;
    }
    return out;
}

void PopupController::drawMessage(ui::Canvas& canvas, std::wstring_view text, bool multiLine,
                                  const Rect& rect) {
    const MessageLayout layout = messageLayout(text, multiLine, rect);
    const int left = rect.x + 50, right = rect.right() - 50;
    if (layout.titled)
        drawTextBox(canvas, layout.title, -1,
                    Rect::fromEdges(left, layout.titleTop, right, layout.titleTop + 60),
                    layout.titlePalette, 7);
    // The body keeps above the row of buttons: a long one is set smaller.
    drawWrapped(canvas, layout.body,
                Rect::fromEdges(left, layout.bodyTop, right,
                                std::max(kButtonY - kTextInset, layout.bodyTop + 1)),
                {7, 5, 0}, kBlack, TF::Center | TF::Top);
}

// ---------------------------------------------------------------------------
// PopupConfirmController

void PopupConfirmController::show() {
    PopupController::show();
    // The base has just added its two standard buttons; they go again, because the rules below
    // choose the buttons anew.
    _view->removeElements(*this);
    const int centred = (_view->logicalWidth() - 200) / 2;
    // With neither an OK id nor an OK action this is a plain message, and its one OK button acts
    // as cancel. Here a cancel id other than 0 takes precedence over a cancel action.
    if (_okId == 0 && !_onOk) {
        if (_cancelId != 0)
            addButton(centred, 200, L"OK", nullptr, _cancelId);
        else if (_onCancel)
            addButton(centred, 200, L"OK", _onCancel, 0);
        // Otherwise no button: only the parent closes the popup.
        return;
    }
    // A third button overrides the rules below, including the delete captions. It has no action of
    // its own and sends _thirdId to the parent.
    if (_thirdText) {
        addButton(234, 260, _yesText, _onOk, _okId);
        if (_thirdText->size() <= 3)
            addButton(590, 100, _noText, _onCancel, _cancelId);
        else
            addButton(550, 180, _noText, _onCancel, _cancelId);
        addButton(786, 260, *_thirdText, nullptr, _thirdId);
        return;
    }
    // The state setupWithOkNoCancel leaves behind: an action for OK and no way to cancel. The id
    // passed is unused, since the action is set.
    if (_onOk && !_onCancel && _cancelId < 0) {
        addButton(centred, 200, L"OK", _onOk, 0);
        return;
    }
    addButton(234, 160, _deleteItemText ? std::wstring(L"Удалить") : _yesText, _onOk, _okId);
    const std::wstring no = _deleteItemText ? std::wstring(L"Отмена") : _noText;
    // A cancel id of 0 still gives a button, which sends 0; only a negative id without an action
    // leaves it out.
    if (_onCancel || _cancelId >= 0) addButton(886, 160, no, _onCancel, _cancelId);
}

void PopupConfirmController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawBelow(canvas, uiBitmap);
    // With an item to delete, the title becomes the prompt above the box. Otherwise it is laid out
    // as a multi-line message.
    drawPanel(canvas, _title, _deleteItemText ? _deleteItemText->c_str() : nullptr, false, false,
              true);
    drawOwnElements(canvas, uiBitmap, elementCount);
}

// ---------------------------------------------------------------------------
// PopupListController

void PopupListController::show() {
    // The rows are placed after the pager because they depend on _firstRow. _selected counts
    // within the visible page, whereas selectedRow() is an index into _rows. Four rows from 394 in
    // steps of 66 end at 652, above the buttons at 689.
    PopupController::show();
    addPager(rowCount(), _rowsPerPage, selectedRow(), kPagerUp, false);
    for (int i = 0; i < visibleRows(); ++i)
        _view->addCommandElement(
            234, 394 + 66 * i, 740, 60, kFirstRow + i, _rows[std::size_t(_firstRow + i)].text, 0,
            ElementFlags::ListRow | (i == _selected ? ElementFlags::Latched : 0u), nullptr, true);
}

void PopupListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawBelow(canvas, uiBitmap);
    const int row = selectedRow();
    // A negative row means no choice; the empty string keeps the box on the panel.
    const std::wstring choice = row >= 0 ? _rows[std::size_t(row)].text : std::wstring();
    drawPanel(canvas, _title, choice.c_str(), false, false, false);
    drawOwnElements(canvas, uiBitmap, elementCount);
}

void PopupListController::addItem(std::wstring_view text) {
    _rows.push_back(TPopupListItem{std::wstring(text.substr(0, TPopupListItem::kMaxText))});
}

// Appends to the rows already present. If the setting is not a list of operators, the cast gives
// null and nothing is added.
void PopupListController::fillWithOperators() {
    auto* operators = dynamic_cast<ItemList<Operator>*>(&mainConfig().item(setting::o));
    if (!operators) return;
    for (const Operator& entry : operators->records()) {
        std::wstring_view name = entry.name;
        // Only the view is shortened, the stored name stays as it is. One mark is removed: "A!!"
        // becomes "A!".
        if (!name.empty() && name.back() == L'!') name.remove_suffix(1);
        addItem(name);
    }
}

// ---------------------------------------------------------------------------
// PopupMListController

void PopupMListController::fillFromPiece() {
    // Cleared before the test for a piece, so that a refill does not double the rows and a missing
    // piece leaves an empty list.
    _rows.clear();
    if (!_piece) return;
    int runs = 0;
    _piece->getRunIndex(&runs);
    for (int i = 0; i < runs; ++i) {
        Row row;
        if (const RunRecord* run = _piece->getRun(i)) {
            row.text = run->time;
            row.ticked = run->flag != 0;
        }
        // Planes are numbered from 1 and 0 ends the walk, hence plane - 1 in the call for the
        // result.
        for (int plane = _piece->nextPlane(0, true); plane != 0;
             plane = _piece->nextPlane(plane, true)) {
            double angle = 0;
            std::uint8_t flag = 0;
            double value = _piece->getRunResult(i, plane - 1, &angle, false, &flag);
            row.ticked = flag != 0;
            const wchar_t* unit = L"г";
            if (_piece->isDrilling(plane)) {
                value = _piece->calcDrillDepth(plane, value);
                unit = L"мм";
            }
            wchar_t text[96];
            // Plane 1 with 12.4 g at 89.6° gives "   1: 12г/90°". A negative return means the text
            // failed or did not fit, and that plane is then left out of the row.
            const int n = std::swprintf(text, std::size(text), L"   %d: %.0lf%ls/%.0lf°", plane,
                                        value, unit, angle);
            if (n > 0) row.text.append(text, std::size_t(n));
        }
        _rows.push_back(std::move(row));
    }
}

// Relies on row i standing for run i, so _rows must keep the order and number fillFromPiece gave
// it.
void PopupMListController::storeSelection() {
    if (!_piece) return;
    for (std::size_t i = 0; i < _rows.size(); ++i)
        _piece->setRunFlag(int(i), _rows[i].ticked);
}

void PopupMListController::show() {
    PopupController::show();
    const int n = int(_rows.size());
    addPager(n, _rowsPerPage, _firstRow, kPagerUp, true);
    for (int i = 0; i < _rowsPerPage && _firstRow + i < n; ++i) {
        const Row& row = _rows[std::size_t(_firstRow + i)];
        // The id carries the place on the page, not the run; onCommand adds _firstRow back.
        _view->addCommandElement(234, 320 + 66 * i, 740, 60, kFirstRow + i, row.text, 0,
                                 ElementFlags::ListRow | (row.ticked ? ElementFlags::Latched : 0u),
                                 nullptr, true);
    }
}

void PopupMListController::onCommand(int id) {
    const int n = int(_rows.size());
    switch (id) {
        case kPagerUp:
            if (_firstRow > 0) --_firstRow;
            show();
            return;
        case kPagerDown:
            // Steps by one row and stops when the last page is full: with 7 rows and 5 per page
            // _firstRow goes no further than 2.
            if (_firstRow + _rowsPerPage < n) ++_firstRow;
            show();
            return;
        case kPagerSlider:
            if (n > _rowsPerPage) {
                int value = 0;
                const auto& elements = _view->elements();
                // The search starts at the popup's own elements, as the parent's list below may
                // hold a slider with the same id. The value has to be read before show, which
                // replaces the elements.
                for (std::size_t i = std::size_t(firstOwnElement()); i < elements.size(); ++i)
                    if (elements[i].id == kPagerSlider) {
                        value = elements[i].value;
                        break;
                    }
                // The slider value is taken as a percentage of the possible first rows, rounded to
                // the nearest: 12 rows, 5 per page and value 50 give 3.5, so row 4.
                _firstRow = int(std::floor((n - _rowsPerPage) * value / 100.0 + 0.5));
            }
            show();
            return;
        default:
            break;
    }
    // With _firstRow 3, the second visible row is run 4. The index is used only after the checks
    // below, which also reject places past the last row.
    const int row = _firstRow + id - kFirstRow;
    if (id >= kFirstRow && id < kFirstRow + _rowsPerPage && row < n) {
        _rows[std::size_t(row)].ticked = !_rows[std::size_t(row)].ticked;
        show();
        return;
    }
    // The flags are written before the parent hears of OK, so it finds them up to date. Other ids
    // leave the runs untouched.
    if (id == _okId) storeSelection();
    passToParent(id);
}
