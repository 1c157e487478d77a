#pragma once
// The list of settings copies: those on the external drive and those kept
// on the machine. "Загрузить" puts the selected copy in place of the machine
// settings and reloads them; "Удалить" deletes a copy kept on the machine.
#include "service/SettingsCopies.h"
#include "ui/ListController.h"

class CfgFileListController : public ListController {
public:
    enum Command : int {
        kDelete = 103,         // "Удалить": the confirmation
        kConfirmDelete = 104,  // "Удалить" of the confirmation
        kClosePopup = 105,     // "Отмена" of the confirmation, "OK" of the message
        kLoad = 106,           // "Загрузить"
    };

    // Made with the rows of the copies found now, linked to `parent`; the
    // caller makes it current and shows it.
    static CfgFileListController* create(Controller* parent, const wchar_t* title);

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // The copy of a row.
    service::SettingsCopy copy(int row) const;

private:
    void confirmDelete();
    void deleteSelected();
    void loadSettingsFile();
    void closePopup();
};
