#pragma once
// The list of software update packages: those on the external drive and
// those kept on the machine. "Обновить" unpacks the selected package and
// ends the program for the launcher to put the new image in place;
// "Удалить" deletes a package kept on the machine.
#include "service/KeptFileListController.h"
#include "service/UpdatePackages.h"

class UpdateListController : public KeptFileListController {
public:
    enum Command : int {
        kApply = kAction,  // "Обновить"
    };

    // Made with the rows of the packages found now, linked to `parent`; the
    // caller makes it current and shows it.
    static UpdateListController* create(Controller* parent, const wchar_t* title);

    // The package of a row.
    UpdatePackage package(int row) const;

private:
    UpdateListController();

    bool kept(int row) const override;
    bool deleteKept(int row) override;
    // Installs the package and ends the program, or tells it is damaged.
    void act(int row) override;
};
