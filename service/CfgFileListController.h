#pragma once
// The list of settings copies: those on the external drive and those kept
// on the machine. "Загрузить" puts the selected copy in place of the machine
// settings and reloads them; "Удалить" deletes a copy kept on the machine.
#include "service/KeptFileListController.h"
#include "service/SettingsCopies.h"

class CfgFileListController : public KeptFileListController {
public:
    enum Command : int {
        kLoad = kAction,  // "Загрузить"
    };

    // Made with the rows of the copies found now, linked to `parent`; the
    // caller makes it current and shows it.
    static CfgFileListController* create(Controller* parent, const wchar_t* title);

    // The copy of a row.
    service::SettingsCopy copy(int row) const;

private:
    CfgFileListController();

    bool kept(int row) const override;
    bool deleteKept(int row) override;
    // Loads the copy and tells how that went.
    void act(int row) override;
    // The rows: the copies on the drive, then those on the machine.
    void listCopies();
};
