#pragma once
// A list of files found on the external drive and kept on the machine, with
// one action for the selected file and "Удалить" for a file kept on the
// machine: the settings copies and the software update packages. The row's
// caption is the file's name, its second text the drive folder (empty for a
// file kept on the machine).
#include <string>

#include "ui/ListController.h"

class KeptFileListController : public ListController {
public:
    // Commands of the screen's buttons and its popups.
    enum Command : int {
        kDelete = 103,         // "Удалить": the confirmation
        kConfirmDelete = 104,  // "Удалить" of the confirmation
        kClosePopup = 105,     // "Отмена" of the confirmation, "OK" of a message
        kAction = 106,         // the screen's action on the selected file
    };

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

protected:
    struct Texts {
        const wchar_t* subtitle;  // the subtitle while no row is selected
        const wchar_t* action;    // the caption of the action's button
        const wchar_t* confirm;   // the question before a kept file is deleted
    };
    explicit KeptFileListController(const Texts& texts) : _texts(texts) {}

    void addRow(const std::wstring& name, const std::wstring& folder);

    // Whether the file of a row is kept on the machine (and may be deleted).
    virtual bool kept(int row) const = 0;
    // Deletes the kept file of a row; false when it is still there.
    virtual bool deleteKept(int row) = 0;
    // The action on the file of the selected row.
    virtual void act(int row) = 0;

    // A message over the list; its "OK" closes it.
    void showMessage(const wchar_t* text);

private:
    void confirmDelete();
    void deleteAsked();
    void closePopup();
    // The row holding this name and folder, or -1.
    int rowOf(const std::wstring& name, const std::wstring& folder) const;

    Texts _texts;
    // The file the open confirmation names (its name and folder), fixed
    // when it opened.
    std::wstring _askedName, _askedFolder;
};
