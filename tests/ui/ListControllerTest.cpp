// The list screen base: selection, paging, row ids, keys, the layout and
// frame, the directory scan and file deletion.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "ScreenShots.h"
#include "TempDir.h"
#include "ViewFixture.h"
#include "platform/Files.h"
#include "ui/ListController.h"
#include "ui/PopupController.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

// Drives a list screen laid over a root screen and checks what it selects, lays out, paints and
// passes on. openList() fills the rows and shows the list; a test then acts through key(), click()
// or onCommand() and reads the result back. The selection is kept in two parts: _firstRow is the
// top row of the page and _selected the place on that page, -1 for none, so row 17 is 12 + 5. What
// the list does not take itself ends up in _root->commands. ScanTest adds a temporary folder whose
// files scanFiles() turns into rows.
class ListTest : public ViewTest {
protected:
    // A list screen of `rows` rows "Ряд i" opened over the root screen.
    ListController& openList(int rows) {
        auto* list = new ListController;
        list->init(_root, L"Список изделий");
        for (int i = 0; i < rows; ++i) {
            TListItem row;
            row.text = L"Ряд " + std::to_wstring(i);
            row.text2 = L"01.02.2026 10:00";
            list->_rows.push_back(row);
        }
        // The rows are in place before the list is shown, since show() lays the page out from
        // them. The view gets the list here and no test deletes it.
        _view->setController(list);
        list->show();
        return *list;
    }
    void key(int code) { _view->onKey(code); }
};

// A page holds eight rows. The wanted row is clamped to the list, then put at place 4 of the page
// where the ends allow it: row 10 of 20 gives first row 10 - 4 = 6. Row 17 would give 13, but the
// last page starts at 20 - 8 = 12, so the place becomes 5.
TEST_F(ListTest, MovingTheSelection) {
    // The meaning of `a` follows the kind: a key code, a row or an offset, or a slider value.
    // `absolute` matters to Move alone.
    struct Step {
        enum Kind { Key, Move, Slider } kind;
        int a;
        bool absolute = false;
    };
    struct Case {
        const char* name;
        int rows;
        std::vector<Step> steps;
        int first, selected;
    };
    // A slider value is a percentage of the last row index: 50 of 11 rows is row 5, shown as 1 +
    // 4. Page down from row 0 lands on row 8, shown as 4 + 4.
    const Case cases[] = {
        {"end, then up twice", 20, {{Step::Key, 5}, {Step::Key, 1}, {Step::Key, 1}}, 12, 5},
        {"relative -8 from row 3", 20, {{Step::Move, 3, true}, {Step::Move, -8}}, 0, 0},
        {"relative from nothing selected starts at 0", 20, {{Step::Move, 6}}, 0, 0},
        {"middle of the page", 20, {{Step::Move, 10, true}}, 6, 4},
        {"page down from the top", 20, {{Step::Key, 6}, {Step::Key, 4}}, 4, 4},
        {"past the end is clamped", 20, {{Step::Move, 50, true}}, 12, 7},
        {"below zero is clamped", 5, {{Step::Move, 3, true}, {Step::Move, -9}}, 0, 0},
        {"short list never scrolls", 5, {{Step::Move, 4, true}}, 0, 4},
        {"slider at 50 of 11 rows", 11, {{Step::Slider, 50}}, 1, 4},
        {"slider at 100", 20, {{Step::Slider, 100}}, 12, 7},
        {"slider of one row", 1, {{Step::Slider, 100}}, 0, 0},
        {"empty list", 0, {{Step::Key, 2}, {Step::Move, 3, true}, {Step::Slider, 40}}, 0, -1},
        {"other keys do nothing", 20, {{Step::Key, L'x'}}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListController& list = openList(c.rows);
        for (const Step& s : c.steps) {
            switch (s.kind) {
                case Step::Key:
                    key(s.a);
                    break;
                case Step::Move:
                    list.moveSelection(s.a, s.absolute);
                    break;
                case Step::Slider:
                    // The command carries just an id, so the position has to be in the slider
                    // element first. An empty list has no slider: the loop changes nothing and the
                    // command must still leave the selection at -1.
                    for (auto& e : _view->elements())
                        if (e.id == Controller::kPagerSlider) e.value = s.a;
                    list.onCommand(Controller::kPagerSlider);
                    break;
            }
        }
        EXPECT_EQ(list._firstRow, c.first);
        EXPECT_EQ(list._selected, c.selected);
        // Closed before the next case, so that each list opens over the root screen and not over
        // the list before it.
        list.returnToParent();
    }
}

TEST_F(ListTest, LayoutOfAListScreen) {
    ListController& list = openList(9);
    list._rows[2].flags = EF::BoldCaption;
    list.moveSelection(2, true);
    const auto& e = _view->elements();
    // Exit, three pager elements and eight of the nine rows; the rows therefore start at index 4.
    ASSERT_EQ(e.size(), 1u + 3u + 8u);
    EXPECT_EQ(e[0].caption, L"Выход");
    EXPECT_EQ((std::vector<int>{e[0].x, e[0].y, e[0].width, e[0].height, e[0].id}),
              (std::vector<int>{1030, 944, 200, 60, 0}));
    // The last row index is 8, so 2 * 100 / 8 = 25.
    EXPECT_EQ(e[2].value, 25);  // row 2 of 9 on the slider
    for (int i = 0; i < 8; ++i) {
        const Element& row = e[std::size_t(4 + i)];
        EXPECT_EQ((std::vector<int>{row.x, row.y, row.width, row.height, row.id}),
                  (std::vector<int>{40, 266 + 80 * i, 1100, 60, 200 + i}));
        EXPECT_EQ(row.caption, L"Ряд " + std::to_wstring(i));
        EXPECT_EQ(row.text2, L"01.02.2026 10:00");
    }
    // Index 6 is row 2: the row's own flags are kept, and the list adds its row flag and the latch
    // of the selected row.
    EXPECT_EQ(e[6].flags, EF::BoldCaption | EF::ListRow | EF::Latched);
    EXPECT_EQ(e[7].flags, EF::ListRow);
    ui::Canvas& canvas = render();
    saveScreen(canvas, "list-nine-rows");
    // The probed points lie beside the rows, which span x from 40 to 1140, so they show the frame
    // and not a row.
    EXPECT_TRUE(pixelIs(canvas, 30, 60, View::paletteColor(2), "list-nine-rows"));
    EXPECT_TRUE(pixelIs(canvas, 30, 200, View::paletteColor(4), "list-nine-rows"));
    EXPECT_TRUE(pixelIs(canvas, 30, 900, View::paletteColor(3), "list-nine-rows"));
    EXPECT_TRUE(pixelIs(canvas, 1255, 900, View::paletteColor(2), "list-nine-rows"));
}

TEST_F(ListTest, AnEmptyListHasOnlyExit) {
    ListController& list = openList(0);
    EXPECT_EQ(_view->elementCount(), 1);
    // The command can arrive without a pager on the screen and must not select anything.
    list.onCommand(Controller::kPagerDown);
    EXPECT_EQ(list._selected, -1);
    saveScreen(render(), "list-empty");
}

TEST_F(ListTest, PressingARowSelectsIt) {
    ListController& list = openList(12);
    list.moveSelection(11, true);  // rows 4 to 11 on the page
    // The middle of the third row on the page, which is row 4 + 2 = 6. A press leaves the page
    // where it is; centring as moveSelection() does would give 2 + 4.
    click(500, 266 + 80 * 2 + 30);
    EXPECT_EQ(list.selectedRow(), 6);
    EXPECT_EQ(list._selected, 2);
}

TEST_F(ListTest, RowIdsAreTakenOnlyForVisibleRows) {
    ListController& list = openList(3);
    list.moveSelection(1, true);
    // Row ids count from 200 by place on the page. With three rows 203 and 207 have no row behind
    // them, so they go to the parent like 250 and 300.
    for (int id : {203, 207, 250, 300})
        list.onCommand(id);
    EXPECT_EQ(list.selectedRow(), 1);
    EXPECT_EQ(_root->commands, (std::vector<int>{203, 207, 250, 300}));
    list.onCommand(202);
    EXPECT_EQ(list.selectedRow(), 2);
}

TEST_F(ListTest, KeysStayWithTheListOtherIdsGoToTheParent) {
    ListController& list = openList(5);
    for (int code :
         {Controller::kKeyDown, Controller::kKeyDown, Controller::kKeyDown, Controller::kKeyUp})
        key(code);  // the first Down selects row 0
    EXPECT_EQ(list.selectedRow(), 1);
    list.onCommand(Controller::kBack);
    list.onCommand(Controller::kExit);
    EXPECT_EQ(_root->commands, (std::vector<int>{5, 0}));
    // The list keeps the keys it handled; the root saw the two ids alone.
    EXPECT_TRUE(_root->keys.empty());
}

TEST_F(ListTest, AListOverAListMovesAloneAndTheOneBelowKeepsItsRows) {
    ListController& below = openList(8);
    below.moveSelection(3, true);
    ListController& over = openList(8);
    over.init(&below, L"Снимки");  // opened from the list below
    over.show();
    auto* popup = new PopupListController;
    popup->init(&over, L"Выберите");
    for (int i = 0; i < 3; ++i)
        popup->addItem(L"Вариант " + std::to_wstring(i));
    popup->open();
    // A copy, because the key press below may change the view's own elements.
    const std::vector<Element> before = _view->elements();
    key(Controller::kKeyDown);
    EXPECT_EQ(popup->selectedRow(), 0);
    EXPECT_EQ(over.selectedRow(), -1);
    EXPECT_EQ(below.selectedRow(), 3);
    // The lists under the popup laid out nothing again: the same elements,
    // the popup's first row now latched.
    ASSERT_EQ(_view->elementCount(), int(before.size()));
    for (int i = 0; i < _view->elementCount(); ++i)
        EXPECT_EQ(_view->elements()[std::size_t(i)].owner, before[std::size_t(i)].owner);
    popup->returnToParent();
    // With the popup gone the same key reaches the list under it, and still not the list below
    // that one.
    key(Controller::kKeyDown);
    EXPECT_EQ(over.selectedRow(), 0);
    EXPECT_EQ(below.selectedRow(), 3);
}

TEST_F(ListTest, TheTickRepaintsAndIsNotPassedOn) {
    openList(2);
    // Counted after opening, so that drawing the list for the first time is not taken for the
    // tick's repaint.
    const int presents = _host.presents;
    _view->onTimer();
    EXPECT_GT(_host.presents, presents);
    EXPECT_TRUE(_root->commands.empty());
}

TEST_F(ListTest, WildcardsIgnoreCase) {
    struct Case {
        const wchar_t *name, *mask;
        bool match;
    };
    // Case is ignored beyond ASCII too, including ё, which lies outside the а to я block. A ?
    // needs exactly one character, a * may stand for none, and an empty mask does not match a
    // name.
    const Case cases[] = {
        {L"a.dat", L"*.dat", true},
        {L"A.DAT", L"*.dat", true},
        {L"Ротор.Dat", L"*.DAT", true},
        {L"РОТОР.dat", L"ротор.*", true},
        {L"ёж.dat", L"ЁЖ.dat", true},
        {L"a.dat.bak", L"*.dat", false},
        {L"abc", L"a?c", true},
        {L"ac", L"a?c", false},
        {L"x2024y.log", L"x*y.log", true},
        {L"anything", L"*", true},
        {L"", L"*", true},
        {L"a", L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesWildcard(c.name, c.mask), c.match)
            << platform::pathFromWide(c.name) << " " << platform::pathFromWide(c.mask);
}

class ScanTest : public ListTest {
protected:
    void touch(const std::wstring& name) {
        // The stream is a temporary, so the file is written and closed before the next statement.
        std::ofstream(_dir.path() / platform::pathFromWide(name)) << "x";
    }
    std::wstring pattern(const wchar_t* mask) {
        return platform::wideFromPath(_dir.path()) + L"/" + mask;
    }
    TempDir _dir;
};

TEST_F(ScanTest, FilesBecomeRowsInNameOrder) {
    // 200 characters, near the longest name the file system takes.
    const std::wstring longName = std::wstring(196, L'a') + L".dat";
    for (const wchar_t* name :
         {L"b.dat", L"A.DAT", L"Ротор.dat", L".hidden.dat", L"abcd", L"x.txt", L"e.dat"})
        touch(name);
    touch(longName);
    ListController& list = openList(0);
    // The arguments ask to cut 4 characters from the end of the shown name, to filter nothing, to
    // show the file's date and to skip dot-names. The mask drops abcd and x.txt, which leaves five
    // files.
    list.scanFiles(pattern(L"*.dat"), 4, L"", nullptr, true);
    std::vector<std::wstring> texts;
    for (const auto& row : list._rows)
        texts.push_back(row.text);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts,
              (std::vector<std::wstring>{L"A", std::wstring(127, L'a'), L"b", L"e", L"Ротор"}));
    // The long name: shown cut to 127 characters, kept whole for opening,
    // sorting by its tail and deleting.
    const TListItem& row = list._rows[1];
    EXPECT_EQ(row.fileName, longName);
    EXPECT_EQ(row.tail(), L".dat");
    EXPECT_EQ(list._rows[0].fileName, L"A.DAT");
    EXPECT_EQ(list._rows[0].tail(), L".DAT");
    EXPECT_TRUE(std::regex_match(platform::pathFromWide(row.text2).string(),
                                 std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)")));
    EXPECT_EQ(row.flags, 0u);

    const std::wstring folder = platform::wideFromPath(_dir.path()) + L"/";
    // The name and its ending are joined to the folder: first a whole name with no ending, then a
    // cut name with the ending given apart. The repeated call returns false because the file is
    // gone.
    EXPECT_TRUE(deleteFile(folder, row.fileName, L""));
    EXPECT_FALSE(platform::fileExists(_dir.path() / platform::pathFromWide(longName)));
    EXPECT_TRUE(deleteFile(folder, L"b", L".dat"));
    EXPECT_FALSE(deleteFile(folder, L"b", L".dat"));
}

TEST_F(ScanTest, CutFilterAndFixedText) {
    for (const wchar_t* name : {L"abcd", L"abcde", L"ротор-1.dat", L"Ротор-2.dat", L".xyzw1"})
        touch(name);
    ListController& list = openList(0);
    list.scanFiles(pattern(L"*"), 4, L"", L"копия", false);
    std::vector<std::wstring> texts;
    for (const auto& row : list._rows) {
        texts.push_back(row.text);
        EXPECT_EQ(row.text2, L"копия");
    }
    // "abcd" has no more than the cut: skipped. Without the skip flag
    // dot-names are rows too.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L".x", L"a", L"Ротор-2", L"ротор-1"}));
    // Emptied so that the rows counted next come from the next scan alone.
    list._rows.clear();
    list.scanFiles(pattern(L"*.dat"), 4, L"ротор", nullptr, true);  // the filter minds case
    ASSERT_EQ(list._rows.size(), 1u);
    EXPECT_EQ(list._rows[0].text, L"ротор-1");
    list._rows.clear();
    // A folder that does not exist gives no rows and no error.
    list.scanFiles(pattern(L"nothing/*"), 0, L"", nullptr, true);
    EXPECT_TRUE(list._rows.empty());
}

}  // namespace
