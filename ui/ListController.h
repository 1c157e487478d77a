#pragma once
// The list screen base: a paged list of rows with a selected row, the paging
// column with its position slider, keyboard navigation, the standard frame
// (title, header, operator line) and a directory scan that turns files into
// rows. TListController is the template over the row type, the base class
// and the rows per page; ListController is the list screen, the popup list
// (ui/PopupController.h) and the settings lists use the same template.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Controller.h"
#include "ui/View.h"

// A row of a list screen.
struct TListItem {
    std::wstring text;        // the caption (for a file: its name without the cut tail)
    std::wstring text2;       // right-hand text
    std::uint32_t flags = 0;  // ElementFlags added to the row's element
    // Rows made from files: the whole file name, and how many characters at
    // its end the caption leaves out. Screens open, sort and delete by it.
    std::wstring fileName;
    std::size_t cut = 0;

    // The whole name behind the row: the file name without its cut end, or
    // the caption for a row not made from a file. Row actions go by it; the
    // caption may be cut short.
    std::wstring name() const {
        if (fileName.empty()) return text;
        return fileName.substr(0, cut <= fileName.size() ? fileName.size() - cut : 0);
    }
    // The cut end of the file name ("20240131.dat" style stamps and the
    // extension), or empty.
    std::wstring_view tail() const {
        const std::wstring_view name = fileName;
        return cut <= name.size() ? name.substr(name.size() - cut) : std::wstring_view();
    }
};

template <class Item, class Base, int R>
class TListController : public Base {
public:
    std::vector<Item> _rows;
    int _rowsPerPage = R;
    int _firstRow = 0;   // the first visible row
    int _selected = -1;  // the selected row counted from _firstRow, -1: none

    int rowCount() const { return int(_rows.size()); }
    // The selected row's index, or -1.
    int selectedRow() const { return _selected < 0 ? -1 : _firstRow + _selected; }
    // Rows on the visible page.
    int visibleRows() const { return std::clamp(rowCount() - _firstRow, 0, _rowsPerPage); }

    // Navigation: keys, the paging column and the rows of the visible page;
    // every other id goes to the parent.
    void onCommand(int id) override {
        switch (id) {
            case Controller::kKey:
                switch (this->_key) {
                    case Controller::kKeyUp:
                        moveSelection(-1, false);
                        break;
                    case Controller::kKeyDown:
                        moveSelection(1, false);
                        break;
                    case Controller::kKeyPageUp:
                        moveSelection(-8, false);
                        break;
                    case Controller::kKeyPageDown:
                        moveSelection(8, false);
                        break;
                    case Controller::kKeyEnd:
                        moveSelection(rowCount() - 1, true);
                        break;
                    case Controller::kKeyHome:
                        moveSelection(0, true);
                        break;
                    default:
                        break;
                }
                return;
            case Controller::kPagerUp:
                moveSelection(-1, false);
                return;
            case Controller::kPagerDown:
                moveSelection(1, false);
                return;
            case Controller::kPagerSlider: {
                const int n = rowCount();
                const int v = sliderValue();
                moveSelection(n >= 2 ? int(std::floor((n - 1) * v / 100.0 + 0.5)) : 0, true);
                return;
            }
            default:
                break;
        }
        // Only rows that are on the page: a stale or foreign id in the row
        // range is not a row.
        if (id >= Controller::kFirstRow && id < Controller::kFirstRow + visibleRows()) {
            _selected = id - Controller::kFirstRow;
            this->show();
            return;
        }
        this->passToParent(id);
    }

    // Moves the selection to `row` (absolute) or by `row` rows, keeping it in
    // the middle of the page where it can, and shows the list again.
    void moveSelection(int row, bool absolute) {
        const int n = rowCount();
        const int current = selectedRow();
        if (!absolute) row = current < 0 ? 0 : row + current;
        row = n == 0 ? -1 : std::clamp(row, 0, n - 1);
        if (row != current) {
            if (n == 0) {
                _selected = -1;
                _firstRow = 0;
            } else {
                const int half = _rowsPerPage / 2;
                int first = row <= half ? 0 : row - half;
                first = std::max(std::min(first, n - _rowsPerPage), 0);
                _firstRow = first;
                _selected = row - first;
            }
        }
        this->show();
    }

protected:
    // The value of the position slider of this controller (0 when none).
    int sliderValue() const {
        const auto& elements = this->_view->elements();
        for (std::size_t i = std::size_t(this->firstOwnElement()); i < elements.size(); ++i)
            if (elements[i].id == Controller::kPagerSlider) return elements[i].value;
        return 0;
    }
};

// A list screen of 8 rows per page: "Выход", the paging column and the rows,
// under the standard frame.
class ListController : public TListController<TListItem, Controller, 8> {
public:
    // The common parts of a list screen; derived screens call them from
    // their own show, onCommand and draw.
    void show() override { showList(); }
    void onCommand(int id) override { handleCommand(id); }
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        drawList(canvas, uiBitmap, elementCount);
    }

    void showList();
    void drawList(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount);
    // The tick (clock second, brake timeout, repaint); everything else is
    // navigation.
    void handleCommand(int id);
    // Appends one row per directory entry matching `pattern` ("db/*.dat":
    // wildcards in the last part, matched case-insensitively; entries in
    // name order). The caption leaves out the last `cut` characters of the
    // name (names of `cut` characters or fewer are skipped); rows whose
    // caption lacks `filter` are dropped; text2 is `rightText`, or the last
    // write time "dd.mm.yyyy hh:mm". With `skipDot` names beginning with
    // "." are skipped.
    void scanFiles(std::wstring_view pattern, int cut, std::wstring_view filter,
                   const wchar_t* rightText, bool skipDot);
    // The title and the grey bands of a list screen in `rect`.
    void drawFrame(ui::Canvas& canvas, const ui::Rect& rect, std::wstring_view title);
    // A subtitle under the top band, with a right-hand text at its bottom
    // right.
    void drawSubtitle(ui::Canvas& canvas, std::wstring_view text, std::wstring_view rightText);
};

// Deletes the file folder + name + extension (the three texts joined as they
// are); false when it could not be removed.
bool deleteFile(std::wstring_view folder, std::wstring_view name, std::wstring_view extension);

// True when the name matches the wildcard mask ("*" any run, "?" one
// character), letters compared without case (Latin and Cyrillic).
bool matchesWildcard(std::wstring_view name, std::wstring_view mask);
