#pragma once
// FilterListController: the base of the workpiece lists. It lists the stored
// workpieces (db/*.dat) whose name holds the name filter of the volatile
// settings, and lets the operator type a new filter.
#include <string>
#include <string_view>

#include "ui/ListController.h"

class FilterListController : public ListController {
public:
    enum Command : int {
        kFilter = 103,           // "Фильтр"
        kFilterTyped = 104,      // the filter prompt's "Готово"
        kFilterCancelled = 105,  // the filter prompt's "Отмена"
        kNoticeClosed = 120,     // the "OK" of a message over the list
    };
    static constexpr int kPieceCut = 4;  // ".dat"

    // Empties the filter (in memory) unless the service mode is on.
    FilterListController();

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
    // Fills the rows from the files; called by show when there are none.
    virtual void fillList();

    // The selected row, or null.
    const TListItem* selectedItem() const;
    // Selects the row (absolute), the page placed around it; not shown.
    void moveSelectionTo(int row);
    // Empties the rows so that the next show fills them again.
    void emptyRows();
    // Deletes whatever is current above the list and shows the list.
    void closeAbove();
    // Deletes whatever is current above the list and makes `next` current.
    void replaceAbove(Controller* next);
    // A message with a single "OK" in place of whatever is above the list.
    void tell(const std::wstring& text);

protected:
    void showFilterList();
    void drawFilterList(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount,
                        std::wstring_view subtitle, std::wstring_view rightText);
    static std::wstring filterText();

private:
    void openFilterPrompt();
    void filterTyped();
};
