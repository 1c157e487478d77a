#pragma once
// The settings editor: a list screen over a stack of settings pages. Each row
// shows one machine setting with its value (and, when selected, the editor
// buttons of that setting in the band above the list) or leads to another
// page, a record list or an action. Every committed change rewrites the main
// settings file at once; the balanced-items counter goes to the volatile file.
//
// Sections of the implementation: SettingsListController.cpp (construction,
// pages stack, show, commands, enabling rule, draw), SettingsPages.cpp (the
// page tables and their builders), SettingsRows.cpp (value texts, row editors
// and what their buttons store).
#include <functional>
#include <string>
#include <vector>

#include "ui/ListController.h"

// One row of the settings editor.
struct TServiceListItem {
    static constexpr std::size_t kMaxText = 127;
    std::wstring _title;  // the caption on the left
    std::wstring _value;  // the value text on the right; empty for rows that lead somewhere
    int _id = 0;          // the settings item id for item rows, else the row's command id
    std::function<void()> _action;  // run when the row is opened
    bool _isItem = false;
};

// The pages of the settings editor.
enum SettingsPage : int {
    kPageHome = 0,
    kPageSystem = 1,
    kPageDrives = 2,
    kPageAxial = 3,
    kPageBelt = 4,
    kPageMilling = 5,
    kPageMachine = 6,
    kPageMeasuring = 7,
    kPageDisplay = 8,
    kPageShort = 9,
    kPageNone = 10,
    kPageAccess = 11,
    kPageRecordList = 12,  // on the stack: an operators or materials list is open
    kPageErrors = 13,
};

class SettingsListController : public TListController<TServiceListItem, ListController, 8> {
public:
    // Command ids of the rows, editors, popups and child screens.
    enum Command : int {
        kOpenAction = 105,
        kServiceContacts = 106,
        kAxialDrive = 107,
        kBeltDrive = 108,
        kMillingDrive = 109,
        kNumber = 110,
        kSwitch = 111,
        kText = 112,
        kComeBack = 113,  // popups and child screens coming back
        kCheckBox = 114,
        kDriveChoice = 118,
        kTurnDriveChoice = 119,
        kTare = 120,
    };
    // Row ids that are not settings.
    static constexpr int kDateRow = 103;
    static constexpr int kTimeRow = 104;
    // The machine process of the tare run.
    static constexpr int kTareProcess = 12;

    SettingsListController();
    ~SettingsListController() override;

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
    // The row's value text; with `edit` also its editor elements.
    virtual void updateRow(TServiceListItem& row, bool edit);
    virtual bool isRowEnabled(int id, bool isItem);

    void openPage(int page, bool show);
    void addItemRow(int itemId);
    void addRow(const std::wstring& caption, int id, bool isItem, std::function<void()> action);
    void addActionRow(const std::wstring& caption, std::function<void()> action);
    // Opens the operators (7) or materials (8) list over this screen.
    void openConfigList(int itemId);

    // The row builders of the pages.
    void addHomeRows();
    void addSystemRows(int page);
    void addDriveChoiceRows();
    void addDriveRows();
    void addMachineRows();
    void addMeasuringRows();
    void addDisplayRows();

    int _backCommand = 0;
    std::vector<int> _pages;
    bool _restricted = false;
    int _drive = 0;
    const wchar_t* _pageTitle = L"";

protected:
    // Closes whatever lies above this screen and shows it again.
    void comeBack();
    void pageBack();
    void openRowAction();
    void showServiceContacts();
    void runTare();
    // A message with a single OK that brings this screen back.
    void showMessage(const std::wstring& text);
    // Writes the main settings file; when it cannot be written the message
    // says so (the change stays in effect until the program ends).
    bool saveMain();
    // Writes the file a committed setting lives in: the volatile file for the
    // counter, else the main settings file.
    bool saveSetting(int itemId);
    // The selected row, or null.
    TServiceListItem* selectedItemRow();
    // The element value of the first latched element with that id (0 when
    // none): which of an editor's buttons was pressed.
    int pressedValue(int id) const;
    // Rebuilds the selected row's value text and shows the screen.
    void refreshSelected();

    // ---- Row editors (SettingsRows.cpp) ----
    void itemRow(int itemId, std::wstring& value, bool edit);
    void dateTimeRow(int id, std::wstring& value, bool edit);
    void defaultRow(int itemId, std::wstring& value, bool edit);
    void numberRow(int itemId, const std::wstring& text, bool edit);
    void perDriveRow(int itemId, std::wstring& value, bool edit);
    void perPlaneRow(int itemId, std::wstring& value, bool edit);
    void enterNumber();
    void onNumberEntered();
    // Stores the typed number for the row (the date and time rows set the
    // clock); false (and a message) when the number is outside the setting's
    // range or the system refused the clock. The caller saves the setting.
    bool applyNumber(TServiceListItem& row, const std::wstring& text, int index);
    void toggleValue();
    void toggleBool();
    void enterText();
    void applyText();
    void chooseDrive(int id);
    void applyDriveChoice(int choice);
    void applyTurnDriveChoice(int choice);
    void chooseInverterType(int inverter);
    void applyInverterType(int inverter, int choice);
    // The editor value of the pressed number button, kept while its popup is
    // open.
    int _editIndex = 0;
};

// Makes the settings editor over `parent`, opened on `page`; the caller makes
// it current and shows it.
SettingsListController* createSettingsEditor(Controller* parent, const wchar_t* title,
                                             int backCommand, int page);
