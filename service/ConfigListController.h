#pragma once
// The operators and the materials of the machine settings as a list screen:
// operators are added with a name, an extended-rights mark ("!" at the end of
// the name) and a password, materials with a name and a density. Every change
// rewrites the main settings file at once.
#include <functional>
#include <string>

#include "settings/Config.h"
#include "ui/ListController.h"

class ConfigListController : public ListController {
public:
    enum Command : int {
        kName = 103,
        kDensity = 104,
        kDensityEntered = 105,
        kPassword = 106,
        kPasswordEntered = 107,
        kNameEntered = 108,
        kCancel = 109,
        kOrdinaryRights = 110,
        kExtendedRights = 111,
        kAddRow = 112,
        kDelete = 113,
        kToggleRights = 114,
        kDeleteConfirmed = 115,
    };
    // Row flag of an operator with extended rights (bold caption).
    static constexpr std::uint32_t kExtendedRowFlag = 0x400000;

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // One row per record, then the add row.
    void fillRows();
    bool isOperators() const { return _itemId == 7; }

    int _itemId = 0;
    Config::Item* _list = nullptr;  // not owned
    std::wstring _input;

private:
    void rowText(int index, TListItem& row);
    bool addRowSelected() const;
    void enterName();
    void enterDensity();
    void enterPassword();
    void storeDensity();
    void storePassword();
    void applyInput(int id);
    void cancelInput();
    void toggleRights();
    void askDelete();
    void deleteRow();
    // The typed text of the popup over this screen, then this screen made
    // current again (the popup deleted).
    std::wstring takeInput();
    void closePopup();
    void showMessage(const wchar_t* text);
    // Writes the main settings file, then goes on with `next`; when the file
    // cannot be written the message says so first, and `next` runs once its
    // OK is pressed.
    void saveMain(std::function<void()> next = {});
    // A message whose OK goes on with this (a password still to be set).
    std::function<void()> _afterMessage;
    std::wstring shownName(int index) const;
    bool carriesMark(int index) const;

    // The record the open delete question names, fixed when it opened.
    int _askedRow = -1;
};
