#pragma once
// HistoryListController: the stored balancing series, newest first. A series
// can be resumed in a new copy, viewed, printed, saved as a protocol on the
// USB drive, or deleted alone or with every older one.
#include <string>

#include "screens/FilterListController.h"

class HistoryListController : public FilterListController {
public:
    enum Command : int {
        kDelete = 107,       // "Удалить"
        kDeleteOlder = 108,  // "Удалить до"
        kDeleteConfirmed = 109,
        kDeleteOlderConfirmed = 110,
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
    // Deletes the selected record, or (all) it and every listed one after it.
    void deleteRecords(bool all);

private:
    void askDelete(bool all);
};
