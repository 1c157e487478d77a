#pragma once
// HistoryListController: the stored balancing series, newest first. A series
// can be resumed in a new copy, viewed, printed, saved as a protocol on the
// USB drive, or deleted alone or with every older one.
#include <string>
#include <vector>

#include "screens/FilterListController.h"

class HistoryListController : public FilterListController {
public:
    enum Command : int {
        kDelete = 107,       // "Удалить"
        kDeleteOlder = 108,  // "Удалить до"
        kCloseAbove = 111,
    };
    // "_", the 14 digits of the time stamp and ".dat".
    static constexpr int kSeriesCut = 19;
    static constexpr const wchar_t* kEditorTitle = L"Параметры балансировки изделия:";

    enum class Action { parameters, print, save };

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
    void fillList() override;

    // Opens the selected record for the action; `resume` continues the
    // series in a copy stamped with the current time.
    void openRecord(Action action, bool resume);

private:
    // Deletes the record files named when the question opened (row `first`
    // and, with `all`, every one listed after it) and selects the row that
    // takes its place.
    void deleteRecords(int first, bool all, const std::vector<std::wstring>& files);
    void askDelete(bool all);
};
