// The settings editor and the operators and materials lists, driven as a
// user drives them: rows and buttons pressed through the View, numbers and
// names typed into the keyboard popup.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "machine/KApi.h"
#include "platform/Text.h"
#include "service/ConfigListController.h"
#include "service/ScreenHooks.h"
#include "service/ServiceFunctions.h"
#include "service/ServiceListController.h"
#include "service/SettingsListController.h"
#include "settings/SettingRanges.h"
#include "settings/Settings.h"
#include "settings/Version.h"
#include "tests/platform/RecordingSystemCommands.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/ViewFixture.h"

namespace {

namespace fs = std::filesystem;
using S = SettingsListController;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string and
// no error.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string utf16(const std::wstring& text) {
    return platform::toUtf16Le(text);
}

// Searches raw bytes, so the text has to match in case and spacing. Ending the searched text with
// the line break makes a value exact: "measurePreRevs = 12\n" does not match a line with 127.
bool holds(const std::string& bytes, const std::wstring& text) {
    return bytes.find(utf16(text)) != std::string::npos;
}

Config::Item& item(int id) {
    return mainConfig().item(id);
}

// A setting's value as a real, whole-number settings included.
double valueOf(int id, int index) {
    // The item's class decides which getter is used, so a table of cases can compare whole and
    // real settings alike as doubles.
    const Config::Item& it = item(id);
    return dynamic_cast<const ItemInt*>(&it) ? double(it.getInt(index)) : it.getFloat(index);
}

std::wstring inverterName(int index) {
    return kInverterTable[index].name;
}

// A cast to a reference throws std::bad_cast if the item is of another type, so callers need no
// null check.
OperatorList& operators() {
    return dynamic_cast<OperatorList&>(item(setting::o));
}

// Runs the real editor in a view, with its settings files in a temporary folder. open() builds an
// editor on a page; find() and findId() look up what the current controller has drawn; press()
// clicks it and type() answers the keyboard popup. Tests then compare the editor's rows, the
// settings in memory and the bytes of the files.
class SettingsEditorTest : public testing_ui::ViewTest {
protected:
    // The working directory, the "db" folder and the program file name are set before
    // startSettings(), so that the settings live in the files which mainFile() and volatileFile()
    // read.
    void SetUp() override {
        ViewTest::SetUp();
        _cwd = std::make_unique<ScopedWorkingDir>(_dir.path());
        fs::create_directory("db");
        setProgramFile("tvk");
        startSettings();
        _screen = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The view goes first, while the temporary folder is still the working directory. The screen
    // hooks and the program file name outlive the test object, so they are put back: a hook may
    // hold references to local variables of a finished test.
    void TearDown() override {
        _view.reset();
        _cwd.reset();
        service::screenHooks() = service::ScreenHooks{};
        setProgramFile(kProgramStem);
        ViewTest::TearDown();
    }

    // The back argument is the command id of the "Выход" button: 0 by default, 7 where a test
    // opens the short page. Opening again deletes the current controller, so a reference from an
    // earlier call must not be used afterwards.
    S& open(int page, int back = 0,
            const wchar_t* title =
                L"Измените параметры и настройте "
                L"балансировочный станок:") {
        // What an earlier step left open goes first, as the main menu closes it.
        if (Controller* current = _view->controller(); current != _root) {
            // The view is switched to the root before the delete, so it does not keep pointing at
            // a deleted controller.
            current->detach(_root);
            _view->setController(_root);
            delete current;
        }
        S* editor = createSettingsEditor(_root, title, back, page);
        _view->setController(editor);
        editor->show();
        // The row helpers read this editor directly, so they work even while a popup is the
        // current controller.
        _editor = editor;
        return *editor;
    }
    // The captions of the visible rows, in order.
    std::vector<std::wstring> rows() const {
        std::vector<std::wstring> out;
        for (const Element& e : _view->elements())
            if ((e.flags & ElementFlags::ListRow) && e.owner == _view->controller())
                out.push_back(e.caption);
        return out;
    }
    // Every row's caption, not only the visible page's.
    std::vector<int> rowIds() const {
        std::vector<int> out;
        for (const TServiceListItem& row : _editor->_rows)
            out.push_back(row._id);
        return out;
    }
    // Matches the whole caption, and only among elements of the current controller; what lies
    // behind a popup is not found. The pointer leads into the view's own list, so look the element
    // up again after a step that redraws.
    const Element* find(const std::wstring& caption) const {
        for (const Element& e : _view->elements())
            if (e.caption == caption && e.owner == _view->controller()) return &e;
        return nullptr;
    }
    // Several buttons can share an id, and the value tells them apart: the minimum and maximum of
    // a range are both kNumber, with values 0 and 1.
    const Element* findId(int id, int value = 0) const {
        for (const Element& e : _view->elements())
            if (e.id == id && e.value == value && e.owner == _view->controller()) return &e;
        return nullptr;
    }
    // Clicks the middle of the element, so the press takes the same way as a user's. The assertion
    // for a missing element leaves only this helper; the test itself goes on.
    void press(const Element* e) {
        ASSERT_NE(e, nullptr);
        click(e->x + e->width / 2, e->y + e->height / 2);
    }
    void pressRow(const std::wstring& caption) { press(find(caption)); }
    // Selects the row of the setting, wherever it is on the page.
    void selectItem(int id) {
        // Uses the full list of rows and not the visible ones, so the position is right on a
        // scrolled page too.
        const auto ids = rowIds();
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << "no row for setting " << id;
        _editor->moveSelection(int(at - ids.begin()), true);
    }
    // A missing row gives an empty one, so the caller's comparison fails with a readable message
    // where a null pointer would crash.
    const TServiceListItem& rowOf(int id) const {
        for (const TServiceListItem& row : _editor->_rows)
            if (row._id == id) return row;
        static TServiceListItem none;
        return none;
    }
    // False for a greyed element and equally for one that is not on the screen.
    bool enabled(const std::wstring& caption) const {
        const Element* e = find(caption);
        return e && e->enabled;
    }
    // Types into the keyboard popup that is current and presses Enter.
    void type(const std::wstring& text) {
        auto* input = dynamic_cast<PopupInputController*>(_view->controller());
        ASSERT_NE(input, nullptr) << "no keyboard open";
        input->_text = text;
        _view->onKey(13);
    }
    // 27 is the Escape key, which cancels the popup.
    void escape() { _view->onKey(27); }
    std::wstring currentTitle() const { return _view->controller()->_title; }
    void shot(const std::string& state) {
        testing_ui::saveScreen(render(), "settings-" + _screen + "-" + state);
    }
    std::string mainFile() const { return fileBytes(_dir.path() / "db/tvk.cfg"); }
    std::string volatileFile() const { return fileBytes(_dir.path() / "db/tvk.cfg_"); }

    // Follows the order of the dialogue: name, then rights, then password. Each answer opens the
    // next question, so the steps cannot be swapped. The rights are sent to the list as a command,
    // without a click on their button.
    void addOperator(const std::wstring& name, bool extended, const std::wstring& password) {
        auto* list = dynamic_cast<ConfigListController*>(_view->controller());
        ASSERT_NE(list, nullptr);
        list->onCommand(ConfigListController::kAddRow);
        type(name);
        list->onCommand(extended ? ConfigListController::kExtendedRights
                                 : ConfigListController::kOrdinaryRights);
        type(password);
    }

    // The clock rows reach these, never the system's clock.
    RecordingSystemCommands _system;
    // Declared before _cwd, so it is destroyed after it and the folder is no longer the working
    // directory when it goes.
    TempDir _dir;
    std::unique_ptr<ScopedWorkingDir> _cwd;
    // Set by open() and not owned here; the next open() deletes the controller that is current.
    S* _editor = nullptr;
    std::string _screen;
};

// ---- Navigation and pages ------------------------------------------------------

TEST_F(SettingsEditorTest, PagesOpenAndExitStepsBackToTheMainMenu) {
    // _pages is a stack with the current page last: opening the drives and then the axial page
    // makes {0}, {0, 2} and {0, 2, 3}.
    S& editor = open(kPageHome);
    shot("home");
    pressRow(L"Настройки привода, разгон и торможение");
    EXPECT_EQ(editor._pages, (std::vector<int>{0, 2}));
    pressRow(L"Настройки осевого привода");
    EXPECT_EQ(editor._pages, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(editor._drive, 0);
    EXPECT_EQ(rowIds().front(), setting::driveSourceRow);
    shot("axial");

    press(findId(0));  // "Выход"
    EXPECT_EQ(editor._pages, (std::vector<int>{0, 2}));
    // Stepping back leaves no row selected.
    EXPECT_EQ(editor._selected, -1);
    press(findId(0));
    EXPECT_EQ(editor._pages, (std::vector<int>{0}));
    EXPECT_EQ(editor._pageTitle, std::wstring(L"Основные настройки"));
    // With only the first page left there is nothing to step back to, so the same button sends its
    // command 0 on to the root.
    press(findId(0));
    EXPECT_NE(std::find(_root->commands.begin(), _root->commands.end(), 0), _root->commands.end());
}

TEST_F(SettingsEditorTest, ServiceMenuOpensOverTheHomePageAndItsExitGoesOn) {
    S& editor = open(kPageHome);
    pressRow(L"Обновление и отладка");
    auto* menu = dynamic_cast<ServiceListController*>(_view->controller());
    ASSERT_NE(menu, nullptr);
    // The editor stays alive below the menu as its parent, which is how the menu's commands reach
    // it.
    EXPECT_EQ(menu->_parent, &editor);
    EXPECT_EQ(menu->_title, L"Обновление и отладка");
    EXPECT_EQ(menu->rowCount(), 11);
    // Its "Выход" sends its own back command, which the editor passes on.
    press(findId(ServiceListController::kBackCommand));
    EXPECT_NE(std::find(_root->commands.begin(), _root->commands.end(),
                        int(ServiceListController::kBackCommand)),
              _root->commands.end());
    // Passing the command on does not touch the editor's own page stack.
    EXPECT_EQ(editor._pages, std::vector<int>{kPageHome});
}

TEST_F(SettingsEditorTest, RestrictedModeHidesRowsByOperatorServiceModeAndList) {
    struct Case {
        const wchar_t* operatorName;
        bool serviceMode;
        bool operatorsListed;
        bool restricted;
    };
    // Three conditions together restrict the editor: a name without the final "!", service mode
    // off, and at least one operator in the list. The first row meets them all, and each other row
    // breaks exactly one.
    const Case cases[] = {
        {L"Петров", false, true, true},
        {L"Петров!", false, true, false},
        {L"Петров", true, true, false},
        {L"Петров", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.operatorName));
        // The operators are kept in the shared settings, so the list of the round before has to be
        // cleared.
        operators().records().clear();
        if (c.operatorsListed) operators().fromText(L"Петров");
        item(setting::operatorName).setStr(c.operatorName);
        item(setting::serviceMode).setBool(c.serviceMode);
        S& editor = open(kPageHome);
        EXPECT_EQ(editor._restricted, c.restricted);
        // The home page has eight rows, of which a restricted operator sees two.
        EXPECT_EQ(editor.rowCount(), c.restricted ? 2 : 8);
        if (c.restricted) {
            EXPECT_EQ(rows(),
                      (std::vector<std::wstring>{L"Настройки привода, разгон и торможение",
                                                 L"Вызов авторизованного сервисного инженера"}));
            shot("restricted");
        }
    }
}

TEST_F(SettingsEditorTest, RestrictedDrivePagesKeepTheirListedRows) {
    operators().fromText(L"Петров");
    item(setting::operatorName).setStr(L"Петров");
    // Opened with back command 7, which is why onCommand(7) below steps from a drive page back to
    // the short one.
    S& editor = open(kPageShort, 7, L"Измените настройки:");
    ASSERT_TRUE(editor._restricted);
    EXPECT_EQ(editor.rowCount(), 2);
    editor.onCommand(S::kAxialDrive);
    // The restricted list is the full one of the next test with rows left out; the order of the
    // rest stays the same.
    EXPECT_EQ(rowIds(), (std::vector<int>{116, 77, 58, 79, 128, 114}));
    editor.onCommand(7);
    editor.onCommand(S::kBeltDrive);
    EXPECT_EQ(rowIds(), (std::vector<int>{85, 134, 116, 77, 58, 79, 128, 114}));
    editor.onCommand(7);
    editor.onCommand(S::kMillingDrive);
    // None of the milling rows is open to a restricted operator, so the page comes up empty.
    EXPECT_EQ(editor.rowCount(), 0);
}

TEST_F(SettingsEditorTest, DrivePagesListTheirRowsInOrder) {
    S& editor = open(kPageDrives);
    editor.onCommand(S::kAxialDrive);
    // The order is part of the check, since users find rows by position. The axial page has 24
    // rows and the belt page 22, with 85 and 134 moved near the top.
    EXPECT_EQ(rowIds(),
              (std::vector<int>{111, 110, 115, 116, 77,  33, 58, 79, 128, 114, 117, 130,
                                46,  44,  85,  134, 112, 92, 39, 35, 36,  94,  119, 131}));
    editor.onCommand(0);
    editor.onCommand(S::kBeltDrive);
    EXPECT_EQ(rowIds(), (std::vector<int>{111, 110, 85, 134, 115, 116, 77, 33, 58, 79, 128,
                                          114, 117, 47, 44,  46,  112, 92, 39, 35, 36, 94}));
    editor.onCommand(0);
    editor.onCommand(S::kMillingDrive);
    EXPECT_EQ(rowIds(), (std::vector<int>{111, 110, 134, 141}));
}

TEST_F(SettingsEditorTest, SystemPageGrowsInServiceMode) {
    S& editor = open(kPageSystem);
    EXPECT_EQ(editor.rowCount(), 12);
    item(setting::serviceMode).setBool(true);
    // The rows are chosen when a page is opened, so after switching service mode the page has to
    // be opened again.
    editor.openPage(kPageSystem, true);
    EXPECT_EQ(editor.rowCount(), 15);
    EXPECT_EQ(editor._rows[7]._id, setting::invTypes);
}

TEST_F(SettingsEditorTest, EnablingRulesGreyRows) {
    S& editor = open(kPageHome);
    EXPECT_FALSE(enabled(L"Вызов авторизованного сервисного инженера"));
    item(setting::serviceContacts).setStr(L"+7 000 000-00-00");
    // Redraws the page: whether a row is enabled is seen in the drawn elements, and those were
    // made before the contacts were filled in.
    editor.show();
    EXPECT_TRUE(enabled(L"Вызов авторизованного сервисного инженера"));
    pressRow(L"Вызов авторизованного сервисного инженера");
    EXPECT_EQ(currentTitle(), L"+7 000 000-00-00");
    shot("contacts");
    press(findId(S::kComeBack));
    EXPECT_EQ(_view->controller(), &editor);

    // The counter has edit flag 2: grey and without editor outside service mode.
    editor.openPage(kPageSystem, true);
    selectItem(setting::itemsCount);
    // The row can be selected, but no number button appears for it.
    EXPECT_EQ(findId(S::kNumber), nullptr);
    const auto& ids = editor._rows;
    const int counterRow =
        int(std::find_if(ids.begin(), ids.end(),
                         [](const auto& r) { return r._id == setting::itemsCount; }) -
            ids.begin());
    // Elements of rows are numbered by their place on the visible page. With _firstRow at 4, the
    // row with index 9 has the id kFirstRow + 5.
    EXPECT_FALSE(findId(Controller::kFirstRow + counterRow - editor._firstRow)->enabled);

    // The tare run only from the short page and in service mode.
    item(setting::serviceMode).setBool(true);
    editor.openPage(kPageMeasuring, true);
    // Service mode alone is not enough. The same page opened from the short page allows the run,
    // three lines further down.
    EXPECT_FALSE(editor.isRowEnabled(S::kTare, false));
    S& short_ = open(kPageShort, 7, L"Измените настройки:");
    short_.openPage(kPageMeasuring, true);
    EXPECT_TRUE(short_.isRowEnabled(S::kTare, false));
}

TEST_F(SettingsEditorTest, TareRunOpensTheProcessScreenThroughTheHook) {
    int process = 0, okId = 0, failId = 0;
    std::wstring title;
    // The lambda only records its arguments, so the test sees what would be started without a
    // process screen. It refers to local variables, which is safe to call only while this test
    // runs.
    service::screenHooks().startProcess = [&](Controller* parent, int p, const wchar_t* t, int ok,
                                              int fail, WorkpieceBase*) {
        EXPECT_EQ(parent, _editor);
        process = p;
        title = t;
        okId = ok;
        failId = fail;
    };
    item(setting::serviceMode).setBool(true);
    S& editor = open(kPageShort, 7, L"Измените настройки:");
    editor.openPage(kPageMeasuring, true);
    // Selecting the last row scrolls the page down. The row must be visible, because pressRow()
    // finds only what is drawn.
    editor.moveSelection(editor.rowCount() - 1, true);
    ASSERT_TRUE(enabled(L"Тарировка"));
    pressRow(L"Тарировка");
    EXPECT_EQ(process, S::kTareProcess);
    EXPECT_EQ(title, L"Внимание! Режим тарировки!");
    // Success and failure use the same command, so the user comes back to the editor either way.
    EXPECT_EQ(okId, S::kComeBack);
    EXPECT_EQ(failId, S::kComeBack);
}

// ---- Row editors ---------------------------------------------------------------

TEST_F(SettingsEditorTest, ValueTextsOfTheRowKinds) {
    struct Case {
        int page;
        int drive;
        int id;
        const wchar_t* value;
    };
    item(setting::turnAngle).setFloat(10, 0);
    item(setting::delta).setFloat(6);
    item(setting::beltD).setFloat(70);
    // Channel 0 gets level 3 and the others 0; only channel 1 has boostInt on. The expected text
    // "1000, 1*, 1, 1" shows the level as a power of ten (3 gives 1000, 0 gives 1) and marks
    // boostInt with an asterisk.
    for (int c = 0; c < 4; ++c) {
        item(setting::boostLev).setInt(c ? 0 : 3, c);
        item(setting::boostInt).setBool(c == 1, c);
    }
    const Case cases[] = {
        {kPageMachine, 0, setting::revolution, L"400 — 2000 минˉ¹"},
        {kPageDisplay, 0, setting::delta, L"6°"},
        {kPageBelt, 1, setting::beltD, L"70 мм"},
        {kPageAxial, 0, setting::turnAngle, L"10 °"},
        {kPageMachine, 0, setting::boostLev, L"1000, 1*, 1, 1"},
        {kPageAxial, 0, setting::defaultDirection, L"@1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        S& editor = open(kPageHome);
        // The drive has to be set before the page is opened, because the rows take their values
        // for that drive.
        editor._drive = c.drive;
        editor.openPage(c.page, true);
        EXPECT_EQ(rowOf(c.id)._value, c.value);
    }
}

TEST_F(SettingsEditorTest, RangeRowGetsMinimumAndMaximumButtons) {
    open(kPageMachine);
    selectItem(setting::revolution);
    shot("revolution");
    const Element* minimum = findId(S::kNumber, 0);
    const Element* maximum = findId(S::kNumber, 1);
    ASSERT_TRUE(minimum && maximum);
    EXPECT_EQ(minimum->caption, L"400");
    // The second text has the label before the two semicolons and the unit after them.
    EXPECT_EQ(minimum->text2, L"min;;минˉ¹");
    EXPECT_EQ(maximum->caption, L"2000");
    EXPECT_EQ(maximum->text2, L"max;;минˉ¹");
}

TEST_F(SettingsEditorTest, CommittedNumberRewritesTheMainFile) {
    open(kPageMeasuring);
    selectItem(setting::speedBuffer);
    press(findId(S::kNumber));
    type(L"64");
    EXPECT_EQ(item(setting::speedBuffer).getInt(), 64);
    selectItem(setting::measurePreRevs);
    press(findId(S::kNumber));
    type(L"12.7");
    EXPECT_EQ(_view->controller(), _editor);
    // A whole-number setting drops the fraction and does not round: 12.7 becomes 12, not 13.
    EXPECT_EQ(item(setting::measurePreRevs).getInt(), 12);
    // The file holds exactly what the store writes, the new value with it.
    const std::string bytes = mainFile();
    EXPECT_EQ(bytes, mainConfig().serialize());
    EXPECT_TRUE(holds(bytes, L"measurePreRevs = 12\n"));
    EXPECT_EQ(rowOf(setting::measurePreRevs)._value, L"12");

    // A cancelled entry writes nothing.
    press(findId(S::kNumber));
    escape();
    EXPECT_EQ(_view->controller(), _editor);
    EXPECT_EQ(mainFile(), bytes);
}

TEST_F(SettingsEditorTest, CounterGoesToTheVolatileFileOnly) {
    // Needed to edit at all: outside service mode the counter has no number button.
    item(setting::serviceMode).setBool(true);
    open(kPageSystem);
    const std::string main = mainFile();
    selectItem(setting::itemsCount);
    press(findId(S::kNumber));
    type(L"42");
    // The main file must not be rewritten for a counter change; only the volatile one takes the
    // new value.
    EXPECT_EQ(mainFile(), main);
    EXPECT_EQ(volatileConfig().item(setting::itemsCount).getInt(), 42);
    EXPECT_TRUE(holds(volatileFile(), L"itemsCount = 42\n"));
}

TEST_F(SettingsEditorTest, NumbersThatDivideOrSizeAreRangeChecked) {
    struct Case {
        int page;
        int drive;
        int id;
        int index;
        const wchar_t* typed;
        bool accepted;
    };
    // Zero, or a number too large, is refused by the range of the setting. The revolution rows are
    // checked against each other: with 400 to 2000 stored, a minimum of 3000 and a maximum of 300
    // are refused, and a maximum of 2500 is accepted. Accepted values stay for the rows that
    // follow.
    const Case cases[] = {
        {kPageMilling, 2, setting::nominalSpeed, 2, L"0", false},
        {kPageMilling, 2, setting::nominalSpeed, 2, L"1450", true},
        {kPageDisplay, 0, setting::testPoints, 0, L"0", false},
        {kPageMeasuring, 0, setting::speedBuffer, 0, L"70000", false},
        {kPageMeasuring, 0, setting::speedBuffer, 0, L"64", true},
        {kPageAxial, 0, setting::zTimeout, 0, L"0", false},
        {kPageMachine, 0, setting::revolution, 0, L"3000", false},
        {kPageMachine, 0, setting::revolution, 1, L"300", false},
        {kPageMachine, 0, setting::revolution, 1, L"2500", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.typed) + " for " + std::to_string(c.id));
        S& editor = open(kPageHome);
        editor._drive = c.drive;
        editor.openPage(c.page, true);
        selectItem(c.id);
        const double before = valueOf(c.id, c.index);
        const std::string file = mainFile();
        // The index picks the button: for the range it is minimum or maximum, for a setting kept
        // per drive it is the drive.
        press(findId(S::kNumber, c.index));
        type(c.typed);
        if (c.accepted) {
            EXPECT_EQ(_view->controller(), &editor);
            EXPECT_DOUBLE_EQ(valueOf(c.id, c.index), std::wcstod(c.typed, nullptr));
            EXPECT_EQ(mainFile(), mainConfig().serialize());
        } else {
            // A message, nothing stored, nothing written.
            EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
            // Decides which message is expected. A setting with a range of its own names its
            // limits; without one, the refusal can only be about minimum against maximum.
            const auto range = settingRange(c.id);
            EXPECT_EQ(currentTitle(),
                      range ? L"Значение вне допустимого диапазона: от " +
                                  std::to_wstring(int(range->minimum)) + L" до " +
                                  std::to_wstring(int(range->maximum))
                            : std::wstring(L"Минимум не может быть больше максимума"));
            EXPECT_DOUBLE_EQ(valueOf(c.id, c.index), before);
            EXPECT_EQ(mainFile(), file);
            shot("refused-" + std::to_string(c.id));
            // Closing the message leads back to the editor, not to the keyboard, so a refused
            // number has to be entered anew.
            press(findId(S::kComeBack));
            EXPECT_EQ(_view->controller(), &editor);
        }
    }
}

TEST_F(SettingsEditorTest, SwitchesGainsAndDriveChoice) {
    item(setting::boostLev).setInt(3, 0);
    item(setting::boostInt).setBool(false, 0);
    open(kPageMachine);
    selectItem(setting::boostLev);
    press(findId(S::kSwitch, 0));
    // One press takes the gain from level 3 back to 0, and the machine is told at once, not only
    // the file.
    EXPECT_EQ(item(setting::boostLev).getInt(0), 0);
    EXPECT_EQ(_machine->boosted, 1);
    press(findId(S::kSwitch, 1));
    EXPECT_TRUE(item(setting::boostInt).getBool(0));
    // The caption gains the asterisk as soon as the switch is on, so the row was redrawn after the
    // commit.
    EXPECT_EQ(findId(S::kSwitch, 1)->caption, L"auto*");
    EXPECT_TRUE(holds(mainFile(), L"boostInt = "));
    EXPECT_EQ(mainFile(), mainConfig().serialize());

    // The milling page offers no external drive.
    S& editor = open(kPageHome);
    editor._drive = 2;
    editor.openPage(kPageMilling, true);
    selectItem(setting::driveSourceRow);
    press(findId(S::kDriveChoice));
    auto* choice = dynamic_cast<PopupListController*>(_view->controller());
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->rowCount(), 3);
    EXPECT_EQ(choice->_rows[1].text, L"Привод #1");
    shot("drive-choice");
    // Row 0 is the choice without a numbered drive, so a row's number is one more than the stored
    // index: row 2 sets gearType and stores index 1, shown as "Привод #2".
    choice->moveSelection(2, true);
    press(find(L"Готово"));
    EXPECT_EQ(_view->controller(), &editor);
    EXPECT_TRUE(item(setting::gearType).getBool(2));
    EXPECT_EQ(item(setting::gearTypeIdx).getInt(2), 1);
    EXPECT_EQ(rowOf(setting::driveSourceRow)._value, L"Привод #2");

    // The default direction's check box.
    item(setting::defaultDirection).setInt(0, 0);
    editor._drive = 0;
    editor.openPage(kPageAxial, true);
    selectItem(setting::defaultDirection);
    press(findId(S::kCheckBox, 0));
    EXPECT_EQ(item(setting::defaultDirection).getInt(0), 1);
    // The text differs from the number stored: 1 is shown as "@0".
    EXPECT_EQ(rowOf(setting::defaultDirection)._value, L"@0");
}

TEST_F(SettingsEditorTest, DrivePageRowsFollowTheirSwitches) {
    struct Case {
        int drive;
        int id;
        std::function<void()> set;
        bool enabled;
    };
    // Each row sets one switch and names the setting that depends on it. nominalSpeed on the axial
    // drive is open at a calibrateSpeed of 0.005 and closed at 0.01, while on the milling drive it
    // is open even at 5. The switches are not reset between rows, so a row must set what it relies
    // on.
    const Case cases[] = {
        {1, setting::beltD, [] { item(setting::gearType).setBool(false, 1); }, false},
        {1, setting::beltD, [] { item(setting::gearType).setBool(true, 1); }, true},
        {0, setting::nominalSpeed, [] { item(setting::calibrateSpeed).setFloat(0.01); }, false},
        {0, setting::nominalSpeed, [] { item(setting::calibrateSpeed).setFloat(0.005); }, true},
        {2, setting::nominalSpeed, [] { item(setting::calibrateSpeed).setFloat(5); }, true},
        {0, setting::brakeDelay, [] { item(setting::brake).setBool(false, 0); }, false},
        {0, setting::turnAngle, [] { item(setting::brake).setBool(true, 0); }, true},
        {0, setting::waitZK, [] { item(setting::invStabSignal).setBool(true, 0); }, false},
        {1, setting::turningHz, [] { item(setting::autoTurns).setBool(true, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        c.set();
        S& editor = open(kPageHome);
        // The three drive commands have consecutive ids in the order axial, belt, milling, the
        // same order as the drive numbers.
        editor.onCommand(S::kAxialDrive + c.drive);
        EXPECT_EQ(editor.isRowEnabled(c.id, true), c.enabled);
        selectItem(c.id);
        // For a setting kept per drive the button's value is the drive number, otherwise 0. A
        // greyed row must show no such button at all.
        const bool perDrive = item(c.id).flags() & Config::Item::kPerDrive;
        EXPECT_EQ(findId(S::kNumber, perDrive ? c.drive : 0) != nullptr, c.enabled);
    }
}

TEST_F(SettingsEditorTest, ExternalMarkerShowsAndEditsTheSecondAccuracy) {
    // The setting holds two values, 2 and 5, so the text of the row tells which of them the page
    // is using.
    item(setting::encoderAccs).setInt(2, 0);
    item(setting::encoderAccs).setInt(5, 1);
    S& editor = open(kPageDrives);
    editor.onCommand(S::kAxialDrive);
    EXPECT_EQ(rowOf(setting::encoderAccs)._value, L"2");
    selectItem(setting::useExternalMarker);
    press(findId(S::kSwitch, 0));
    EXPECT_TRUE(item(setting::useExternalMarker).getBool());
    // Switching the marker on moves the axial page to the second value at once, without reopening
    // it.
    EXPECT_EQ(rowOf(setting::encoderAccs)._value, L"5");
    editor.onCommand(0);
    editor.onCommand(S::kBeltDrive);
    selectItem(setting::encoderAccs);
    EXPECT_EQ(rowOf(setting::encoderAccs)._value, L"5");
    press(findId(S::kNumber, 1));
    type(L"7");
    EXPECT_EQ(item(setting::encoderAccs).getInt(1), 7);
    // Editing the second value must leave the first one alone.
    EXPECT_EQ(item(setting::encoderAccs).getInt(0), 2);
}

TEST_F(SettingsEditorTest, InverterTypeChosenFromTheTable) {
    item(setting::serviceMode).setBool(true);
    open(kPageSystem);
    selectItem(setting::invTypes);
    // Both inverters start with the same table entry, so their buttons have equal captions and
    // this finds the first of them.
    const Element* second = find(inverterName(0));
    ASSERT_NE(second, nullptr);
    // The second button edits the second inverter.
    for (const Element& e : _view->elements())
        if (e.text2 == L"#2") second = &e;
    press(second);
    auto* choice = dynamic_cast<PopupListController*>(_view->controller());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->rowCount(), kInverterCount);
    choice->moveSelection(2, true);
    press(find(L"Готово"));
    EXPECT_EQ(item(setting::invTypes).getInt(1), 2);
    EXPECT_EQ(rowOf(setting::invTypes)._value,
              L"#1: " + inverterName(0) + L", #2: " + inverterName(2));
    // Only the second number changes: the file keeps entry 0 for the first inverter and takes 2
    // for the second.
    EXPECT_TRUE(holds(mainFile(), L"invTypes = 0,2\n"));
}

TEST_F(SettingsEditorTest, DateRowSetsTheClockThroughTheHook) {
    // A reference to the recorder's list, so it grows with every clock change made below.
    const std::vector<std::tm>& set = _system.times;
    open(kPageSystem);
    _editor->moveSelection(0, true);
    press(findId(S::kNumber, 1));
    type(L"1");  // January has every day of the month the test may run on
    ASSERT_EQ(set.size(), 1u);
    // std::tm counts months from 0, so the typed 1 is stored as 0.
    EXPECT_EQ(set[0].tm_mon, 0);
    // A 32nd day does not exist: the clock is left alone.
    _editor->moveSelection(0, true);
    press(findId(S::kNumber, 0));
    type(L"32");
    // The count is still 1, so the system was not asked at all; the impossible day was caught
    // before.
    EXPECT_EQ(set.size(), 1u);
    // The time row edits the minute.
    _editor->moveSelection(1, true);
    press(findId(S::kNumber, 1));
    type(L"30");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1].tm_min, 30);
}

// Writes past this many bytes fail in the scope, as on a full disk: the
// main settings file cannot be rewritten (it is longer).
class FullDisk {
public:
    // The signal is ignored before the limit is lowered, since SIGXFSZ would otherwise end the
    // process at the first long write. The old handler is kept for the destructor.
    FullDisk() : _handler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &_old);
        struct rlimit limited = _old;
        // Only the soft limit changes, so the destructor can raise it again without special
        // rights.
        limited.rlim_cur = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in the reverse order: the limit is lifted first, so there is no moment in which a
    // long write could raise the signal with its old handler.
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _handler);
    }

private:
    void (*_handler)(int);
    struct rlimit _old {};
};

// Every commit tells when its file was not written, and the clock rows
// when the system refused the time; the editor stays.
TEST_F(SettingsEditorTest, ChangesTheFileOrTheSystemRefusedAreShown) {
    const std::wstring notWritten = service::text::kSettingsNotWritten;
    // Checks the message and closes it as well, so that the next step starts from the editor.
    auto expectMessage = [&](const std::wstring& text) {
        EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
        EXPECT_EQ(currentTitle(), text);
        press(findId(S::kComeBack));
        EXPECT_EQ(_view->controller(), _editor);
    };
    open(kPageMeasuring);
    const std::string before = mainFile();
    {
        // The scope ends before shot() is called, because the picture is a file too and would hit
        // the same limit.
        FullDisk full;
        selectItem(setting::speedBuffer);
        press(findId(S::kNumber));
        type(L"64");
    }
    // The new value stays in memory although the file kept its old bytes. The program goes on with
    // 64, and the message tells the user that it is not stored.
    EXPECT_EQ(item(setting::speedBuffer).getInt(), 64);
    EXPECT_EQ(mainFile(), before);
    shot("not-written");
    expectMessage(notWritten);

    open(kPageSystem);
    // Makes the recorder refuse the time. The command is still counted below, which shows that the
    // system was asked and its answer was passed on.
    _system.clockSet = false;
    _editor->moveSelection(1, true);
    press(findId(S::kNumber, 1));
    type(L"30");
    EXPECT_EQ(_system.count("set-time"), 1);
    expectMessage(service::text::kClockNotSet);
}

// ---- Operators and materials ---------------------------------------------------

TEST_F(SettingsEditorTest, SpecialistAddedWithPasswordLogsInAndTheFileHoldsTheHash) {
    S& editor = open(kPageAccess);
    pressRow(L"Операторы станка");
    ASSERT_TRUE(dynamic_cast<ConfigListController*>(_view->controller()));
    EXPECT_EQ(editor._pages.back(), kPageRecordList);
    addOperator(L"Иванов", true, L"4711");
    shot("operator-added");

    ASSERT_EQ(operators().rows(), 1);
    const Operator& added = operators().records()[0];
    // The final "!" marks extended rights and is part of the stored name. The list hides it and
    // shows a row flag in its place.
    EXPECT_EQ(added.name, L"Иванов!");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    wchar_t today[16];
    // std::tm counts months from 0 and years from 1900, hence the two corrections. Day and month
    // are padded to two digits.
    std::swprintf(today, 16, L"%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    EXPECT_EQ(added.created, today);
    auto* list = dynamic_cast<ConfigListController*>(_view->controller());
    EXPECT_EQ(list->_rows[0].text, L"Иванов");
    EXPECT_EQ(list->_rows[0].flags, ConfigListController::kExtendedRowFlag);

    // The file holds the hash, never the password; read back, it checks.
    const std::string bytes = mainFile();
    EXPECT_FALSE(holds(bytes, L"4711"));
    EXPECT_TRUE(passwords::isHash(added.password));
    EXPECT_TRUE(holds(bytes, added.password));
    // Reads the settings back from the file, so the password checks below test what was stored.
    // The reference "added" points into the old records and is not used after this line.
    loadSettings();
    // The password check applies to the selected row, so the operator is selected first.
    operators().selectRow(0);
    EXPECT_TRUE(operators().checkOperatorPassword(L"4711"));
    EXPECT_FALSE(operators().checkOperatorPassword(L"4712"));
    // Logged in, the specialist gets the whole editor.
    item(setting::operatorName).setStr(operators().records()[0].name);
    // The name taken from the record includes the "!", and with it the editor opens unrestricted
    // even though the operator list is not empty.
    EXPECT_FALSE(open(kPageHome)._restricted);
}

TEST_F(SettingsEditorTest, NewSpecialistCannotBeLeftWithoutPassword) {
    S& editor = open(kPageAccess);
    editor.openConfigList(setting::o);
    auto* list = dynamic_cast<ConfigListController*>(_view->controller());
    list->onCommand(ConfigListController::kAddRow);
    type(L"Сидоров");
    list->onCommand(ConfigListController::kExtendedRights);
    escape();  // the password input cancelled
    EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
    shot("password-required");
    // Closing the message leads back to the password prompt and not to the list, so there is no
    // way round it.
    press(findId(ConfigListController::kCancel));
    auto* input = dynamic_cast<PopupInputController*>(_view->controller());
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->_password);
    type(L"");  // an empty password is no password either
    EXPECT_TRUE(dynamic_cast<PopupInputController*>(_view->controller()));
    type(L"1357");
    EXPECT_EQ(_view->controller(), list);
    EXPECT_TRUE(passwords::isHash(operators().records()[0].password));

    // An ordinary operator may stay without one.
    // A typed "!" does not make one a specialist.
    list->onCommand(ConfigListController::kAddRow);
    type(L"Кузнецов!");
    list->onCommand(ConfigListController::kOrdinaryRights);
    // Here Escape goes straight back to the list, without the message a specialist gets.
    escape();
    EXPECT_EQ(_view->controller(), list);
    // The typed "!" is removed before storing. Left in, it would give extended rights to an
    // operator entered as ordinary.
    EXPECT_EQ(operators().records()[1].name, L"Кузнецов");
    EXPECT_EQ(operators().records()[1].password, L"");
}

// An operator record that could not be written, or a password whose hash
// could not be made (a password too long for the hash), is told; the old
// password stays, and a new specialist is still asked for one.
TEST_F(SettingsEditorTest, OperatorChangesThatWereNotStoredAreShown) {
    S& editor = open(kPageAccess);
    editor.openConfigList(setting::o);
    auto* list = dynamic_cast<ConfigListController*>(_view->controller());
    ASSERT_NE(list, nullptr);
    // Closing the message is part of the check: what appears next depends on it, either the list
    // or a new password prompt.
    auto expectMessage = [&](const wchar_t* text) {
        EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
        EXPECT_EQ(currentTitle(), text);
        press(findId(ConfigListController::kCancel));
    };
    auto expectPasswordPrompt = [&] {
        auto* input = dynamic_cast<PopupInputController*>(_view->controller());
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(input->_password);
    };
    const std::wstring tooLong(600, L'x');

    {
        // Covers only the adding of the record. The password is typed after the scope has ended
        // and can be written.
        FullDisk full;
        list->onCommand(ConfigListController::kAddRow);
        type(L"Иванов");
        list->onCommand(ConfigListController::kExtendedRights);
    }
    expectMessage(service::text::kSettingsNotWritten);
    expectPasswordPrompt();
    type(L"4711");
    EXPECT_EQ(_view->controller(), list);
    // The name missed by the first write is in the file now, because storing the password rewrote
    // the whole file with the record in it.
    EXPECT_TRUE(holds(mainFile(), L"Иванов!"));

    list->moveSelection(0, true);
    list->onCommand(ConfigListController::kPassword);
    type(tooLong);
    expectMessage(service::text::kPasswordNotSet);
    // An operator who already has a password is not asked again. The list comes back, and the old
    // password still works.
    EXPECT_EQ(_view->controller(), list);
    operators().selectRow(0);
    EXPECT_TRUE(operators().checkOperatorPassword(L"4711"));

    list->onCommand(ConfigListController::kAddRow);
    type(L"Петров");
    list->onCommand(ConfigListController::kExtendedRights);
    type(tooLong);
    expectMessage(service::text::kPasswordNotSet);
    // A new specialist has no older password to fall back on, so the prompt must return until one
    // is stored.
    expectPasswordPrompt();
    type(L"1357");
    EXPECT_EQ(_view->controller(), list);
    EXPECT_TRUE(passwords::isHash(operators().records()[1].password));
}

TEST_F(SettingsEditorTest, CommaIsRefusedInNamesAndDensities) {
    S& editor = open(kPageDisplay);
    // Counted before the attempt, because the list already has materials of its own.
    const int materials = dynamic_cast<MaterialList&>(item(setting::m)).rows();
    editor.openConfigList(setting::m);
    auto* list = dynamic_cast<ConfigListController*>(_view->controller());
    list->onCommand(ConfigListController::kAddRow);
    type(L"Сталь,7");
    EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
    // The refused name must not leave a row behind. The file also uses commas to separate values,
    // as in "invTypes = 0,2".
    EXPECT_EQ(dynamic_cast<MaterialList&>(item(setting::m)).rows(), materials);
    shot("comma");
    press(findId(ConfigListController::kCancel));
    EXPECT_EQ(_view->controller(), list);
    press(findId(0));
    EXPECT_EQ(_view->controller(), &editor);

    editor.openConfigList(setting::o);
    // The materials list was closed above, so the pointer has to be taken anew from the current
    // controller.
    list = dynamic_cast<ConfigListController*>(_view->controller());
    list->onCommand(ConfigListController::kAddRow);
    type(L"Иванов,1");
    EXPECT_TRUE(dynamic_cast<PopupConfirmController*>(_view->controller()));
    EXPECT_EQ(operators().rows(), 0);
}

TEST_F(SettingsEditorTest, LeavingTheMaterialsListComesBackToItsPage) {
    S& editor = open(kPageHome);
    pressRow(L"Параметры отображения и корректировки дисбалансов");
    // The rows of the page before the list is opened, to compare with what is there after leaving
    // it.
    const auto before = rowIds();
    pressRow(L"Материалы, использованные в изделиях");
    auto* list = dynamic_cast<ConfigListController*>(_view->controller());
    ASSERT_NE(list, nullptr);
    shot("materials");
    // Delete the first material, then leave.
    list->moveSelection(0, true);
    const int materials = dynamic_cast<MaterialList&>(item(setting::m)).rows();
    press(findId(ConfigListController::kDelete));
    // Deleting asks first; the row goes only when this button is pressed.
    press(find(L"Удалить"));
    EXPECT_EQ(dynamic_cast<MaterialList&>(item(setting::m)).rows(), materials - 1);
    // The deletion is written at once, not when the list is left.
    EXPECT_EQ(mainFile(), mainConfig().serialize());
    press(findId(0));
    EXPECT_EQ(_view->controller(), &editor);
    // The list put a page of its own on the stack while it was open. Leaving must take off just
    // that one and bring back the display page with the same rows.
    EXPECT_EQ(editor._pages, (std::vector<int>{0, 8}));
    EXPECT_EQ(rowIds(), before);
}

}  // namespace
