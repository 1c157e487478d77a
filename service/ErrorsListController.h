#pragma once
// ErrorsListController: the system-state snapshots of the folder "errors",
// newest first, from the service menu. A selected snapshot can be copied to
// the USB drive ("Копировать"), deleted ("Удалить") or deleted with every
// older one ("Удалить до"), each deletion after a confirmation.
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "ui/ListController.h"

class ErrorsListController : public ListController {
public:
    enum Command : int {
        kDeleteOne = 104,     // "Удалить": asks
        kDeleteOlder = 105,   // "Удалить до": asks
        kConfirmOne = 106,    // deletes the snapshot the question names
        kConfirmOlder = 107,  // deletes it and every older one
        kClosePopup = 108,
    };
    // The wait overlay stands this long before the files are copied.
    static constexpr int kCopyWaitMs = 500;

    // The rows of "errors" under `parent` (the service screen) with its
    // title; the caller makes it current and shows it.
    static ErrorsListController* create(Controller* parent, const wchar_t* title,
                                        platform::Clock& clock = platform::steadyClock());

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // Reads the rows again, newest first.
    void readRows();
    void copyToDrive();
    // Asks before deleting the selected snapshot (with every older one);
    // what the answer deletes is fixed now.
    void confirmDelete(bool andOlder);
    // Deletes the snapshots the question named when it opened.
    void deleteSnapshots(bool andOlder);

private:
    void closePopup();
    void selectRow(int row);

    // The row the open question names and the folders its answer deletes.
    int _askedRow = -1;
    std::vector<std::wstring> _asked;

    platform::Clock* _clock = &platform::steadyClock();
};
