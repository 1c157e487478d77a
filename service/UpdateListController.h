#pragma once
// The list of software update packages: those on the external drive and
// those kept on the machine. "Обновить" unpacks the selected package and
// ends the program for the launcher to put the new image in place;
// "Удалить" deletes a package kept on the machine.
#include "service/UpdatePackages.h"
#include "ui/ListController.h"

class UpdateListController : public ListController {
public:
    // Commands of the screen's buttons and its popups.
    enum Command : int {
        kDelete = 103,         // "Удалить": the confirmation
        kConfirmDelete = 104,  // "Удалить" of the confirmation
        kClosePopup = 105,     // "Отмена" of the confirmation, "OK" of the error
        kApply = 106,          // "Обновить"
    };

    // Made with the rows of the packages found now, linked to `parent`; the
    // caller makes it current and shows it.
    static UpdateListController* create(Controller* parent, const wchar_t* title);

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // The package of a row.
    UpdatePackage package(int row) const;

private:
    void confirmDelete();
    void deleteSelected();
    void apply();
    void closePopup();
};
