#pragma once
// EditListController: the stored workpieces to rename, copy, edit or delete.
#include <string>

#include "screens/FilterListController.h"

class EditListController : public FilterListController {
public:
    enum Command : int {
        kNameButton = 106,  // "Название" (value 0) and "Копировать" (value 1)
        kParameters = 107,
        kDelete = 108,
        kDeleteConfirmed = 109,
        kCloseAbove = 110,
        kNameTyped = 111,
        kOverwriteConfirmed = 112,
    };
    static constexpr const wchar_t* kEditorTitle = L"Введите параметры балансировки изделия:";

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // Renames or copies the workpiece the name prompt was opened for to the
    // name typed in it; `overwrite` after the confirmed question.
    void renameOrCopy(bool overwrite);

private:
    void openNamePrompt(bool copy);
    void openParameters();
    void askDelete();
    void deleteSelected();
    void selectByName(const std::wstring& name);
    // The row whose whole name is `name`, or -1.
    int rowOf(const std::wstring& name) const;

    bool _copying = false;  // the name prompt was opened by "Копировать"
    // The workpiece the open prompt or question acts on, fixed when it
    // opened: the answer never takes whatever row is selected by then.
    std::wstring _subject;
};
