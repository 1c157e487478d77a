// The workpiece lists: the filter, the balance list, renaming, copying and
// deleting stored workpieces, and the history of balancing series.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "ScreenFixture.h"
#include "platform/Text.h"
#include "screens/BalanceListController.h"
#include "screens/EditListController.h"
#include "screens/HistoryListController.h"
#include "ui/PopupController.h"
#include "workpiece/WorkpieceBase.h"

namespace {

using namespace testing_screens;
namespace fs = std::filesystem;

// Drives the workpiece and history lists through their buttons and checks the outcome in the rows
// shown and in the files on disk. Each test writes its files into the temporary `db` or `history`
// folder first and then opens the list from the main menu. `select` and `press` act on whichever
// controller is current, so a question or notice has to be answered before the list can be used
// again. Opening a workpiece is caught by a replaced `pieceEditor` opener, which notes its
// arguments and returns null.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
fs::path u8path(const std::wstring& name) {
    return platform::pathFromWide(name);
}
// A workpiece file and a series record that read back.
std::string pieceBytes() {
    // The 700 in this line is what `getSpeed` returns once the file has been read, which the
    // unreadable-files test uses to recognise it.
    return platform::toUtf16Le(L"tvk = 1\nparams = 700,0,5\n");
}
std::string seriesBytes() {
    // The `d_history` lines matter: a record with the plane line alone is refused by the history
    // list.
    return platform::toUtf16Le(
        L"tvk = 1\nplane = 1,100,0,0,10,100,0,0,1\nd_history_time = 10:00\n"
        L"d_history_vals2 = 1,2,3,4\n");
}

class Lists : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Added after the base `SetUp`, which clears the operators, and without a password, so the
        // login below has no password prompt to answer.
        addOperator(L"Мастер!");
        start();
        press(L"Начать работу оператора станка");
        current()->onCommand(Controller::kFirstRow);
        press(L"Готово");
        ASSERT_EQ(loggedIn(), L"Мастер!");
    }
    // The content may be anything, as listing, renaming, copying and deleting are tested on files
    // that hold no valid workpiece.
    void piece(const std::wstring& name, const std::string& content) {
        writeFile(_dir.path() / "db" / u8path(name + L".dat"), content);
    }
    void record(const std::wstring& name, const std::string& content = seriesBytes()) {
        writeFile(_dir.path() / "history" / u8path(name + L".dat"), content);
    }
    std::vector<std::wstring> rows() {
        std::vector<std::wstring> out;
        auto* list = dynamic_cast<FilterListController*>(_view->controller());
        // Climbs from the current controller to its parents, so the rows can also be read while a
        // popup covers the list. Without any list the result is empty.
        for (Controller* c = _view->controller(); c && !list; c = c->_parent)
            list = dynamic_cast<FilterListController*>(c);
        if (list)
            for (const TListItem& row : list->_rows)
                out.push_back(row.text);
        return out;
    }
    std::vector<std::string> files(const char* folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(_dir.path() / folder))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted by bytes: `_` comes before Latin
        // small letters, and those before Cyrillic in UTF-8. Hence `_Вал_2.dat`, `tvk.cfg_`,
        // `Вал.dat`.
        std::sort(out.begin(), out.end());
        return out;
    }
    void select(int row) { current()->onCommand(Controller::kFirstRow + row); }
};

TEST_F(Lists, FilterIsEmptiedOutsideTheServiceModeAndTypedIntoTheVolatileFile) {
    piece(L"Вал", "a");
    piece(L"Ротор", "b");
    piece(L"Вал длинный", "c");
    // Left in force, this filter would hide `Ротор`; all three rows below show that it was emptied
    // on opening.
    volatileConfig().item(setting::filter).setStr(L"Вал");
    press(L"Редактировать базу данных станка");
    // In the order of the file names.
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"Вал длинный", L"Вал", L"Ротор"}));
    press(L"Фильтр");
    type(L"дл");
    press(L"Готово");
    EXPECT_EQ(rows(), std::vector<std::wstring>{L"Вал длинный"});
    EXPECT_NE(readFile(_dir.path() / "db" / "tvk.cfg_").size(), 0u);
    // The settings file is UTF-16LE and has to be decoded before the search.
    EXPECT_NE(platform::fromUtf16Le(readFile(_dir.path() / "db" / "tvk.cfg_")).find(L"filter = дл"),
              std::wstring::npos);
    snap("lists-edit-filtered");
    press(L"Выход");
    // In the service mode the stored filter stays.
    mainConfig().item(setting::serviceMode).setBool(true);
    press(L"Балансировать изделие из базы данных");
    // The filter typed in the editing list applies here too, since both lists use the same
    // setting.
    EXPECT_EQ(rows(), std::vector<std::wstring>{L"Вал длинный"});
}

TEST_F(Lists, BalanceListOpensTheSelectedWorkpieceForChecking) {
    piece(L"Вал", pieceBytes());
    std::wstring title;
    int backId = -1;
    screenOpeners().pieceEditor = [&](Controller*, WorkpieceBase*, const wchar_t* t, bool, int id,
                                      int, bool) -> Controller* {
        title = t;
        backId = id;
        // A null result means no editor was made, so the list remains the current controller and
        // the test can go on pressing its buttons.
        return nullptr;
    };
    press(L"Балансировать изделие из базы данных");
    press(L"Готово");  // no selection: nothing
    EXPECT_EQ(title, L"");
    select(0);
    snap("lists-balance-selected");
    press(L"Готово");
    EXPECT_EQ(title, L"Проверьте параметры балансировки изделия:");
    EXPECT_EQ(backId, BalanceListController::kEditorReturned);
}

TEST_F(Lists, RenameToAnExistingNameAsksToOverwrite) {
    // The two contents differ, so that after the overwrite the bytes show which file survived.
    piece(L"Вал", "old shaft");
    piece(L"Ротор", "rotor");
    press(L"Редактировать базу данных станка");
    select(0);
    press(L"Название");
    EXPECT_EQ(currentAs<PopupInputController>()->_text, L"Вал");
    type(L"Ротор");
    press(L"Готово");
    auto* question = currentAs<PopupConfirmController>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->_title, L"Перезаписать?");
    snap("lists-edit-overwrite");
    press(L"Нет");
    EXPECT_NE(currentAs<EditListController>(), nullptr);
    EXPECT_EQ(files("db"), (std::vector<std::string>{"tvk.cfg_", "Вал.dat", "Ротор.dat"}));
    // The row is selected anew for the second attempt; the first one, declined, left both files in
    // place.
    select(0);
    press(L"Название");
    type(L"Ротор");
    press(L"Готово");
    press(L"Да");
    EXPECT_NE(currentAs<EditListController>(), nullptr);
    EXPECT_EQ(files("db"), (std::vector<std::string>{"tvk.cfg_", "Ротор.dat"}));
    // The renamed file's content replaces the other's: `Ротор.dat` now holds what was in
    // `Вал.dat`, and the old name is gone.
    EXPECT_EQ(readFile(_dir.path() / "db" / "Ротор.dat"), "old shaft");
    EXPECT_EQ(rows(), std::vector<std::wstring>{L"Ротор"});
}

TEST_F(Lists, CopyKeepsTheSourceAndRefusesEmptyAndOwnNames) {
    piece(L"Вал", "shaft");
    press(L"Редактировать базу данных станка");
    select(0);
    // Empty, blanks only, and the workpiece's own name are refused.
    for (const wchar_t* typed : {L"", L"Вал", L"..."}) {
        press(L"Копировать");
        type(typed);
        press(L"Готово");
        EXPECT_NE(currentAs<EditListController>(), nullptr);
        EXPECT_EQ(files("db"), (std::vector<std::string>{"tvk.cfg_", "Вал.dat"}));
        // Each pass needs a selected row for the copy button to act on.
        select(0);
    }
    // A name with separators stays in the folder db.
    press(L"Копировать");
    // Comes out as `_Вал_2`: the leading dots disappear and each slash turns into an underscore,
    // so the name cannot lead out of the folder.
    type(L"../Вал/2");
    press(L"Готово");
    EXPECT_EQ(files("db"), (std::vector<std::string>{"_Вал_2.dat", "tvk.cfg_", "Вал.dat"}));
    EXPECT_EQ(readFile(_dir.path() / "db" / "_Вал_2.dat"), "shaft");
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"_Вал_2", L"Вал"}));
    auto* list = currentAs<EditListController>();
    ASSERT_NE(list, nullptr);
    // The selection moves to the new copy, not back to the source.
    EXPECT_EQ(list->selectedItem()->text, L"_Вал_2");
}

TEST_F(Lists, DeleteAsksAndKeepsTheSelectionAtItsPlace) {
    piece(L"А", "");
    piece(L"Б", "");
    piece(L"В", "");
    press(L"Редактировать базу данных станка");
    select(1);
    press(L"Удалить");
    snap("lists-edit-delete");
    press(L"Отмена");
    EXPECT_EQ(rows().size(), 3u);
    press(L"Удалить");
    // The question's confirming button has the same caption as the list's. `press` searches only
    // the current controller, so the first press opens the question and this one answers it.
    press(L"Удалить");
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"А", L"В"}));
    auto* list = currentAs<EditListController>();
    // The selection stays on row 1, now taken by the next workpiece. When the last row is deleted
    // it moves up instead, to `А`.
    EXPECT_EQ(list->selectedItem()->text, L"В");
    press(L"Удалить");
    press(L"Удалить");
    EXPECT_EQ(list->selectedItem()->text, L"А");
    EXPECT_FALSE(fs::exists(_dir.path() / "db" / "Б.dat"));
}

TEST_F(Lists, HistoryListsNewestFirstUnderTheNameBeforeTheStamp) {
    record(L"Вал(Завод#12)_20240101120000");
    record(L"Вал(Завод#12)_20240301120000");
    record(L"Ротор_20240201120000");
    press(L"История выполненных балансировок");
    // Ordered by stamp, not by name: March, February, January. The underscore and the stamp are
    // cut off, so two rows read alike and only `fileName` tells them apart.
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"Вал(Завод#12)", L"Ротор", L"Вал(Завод#12)"}));
    auto* list = currentAs<HistoryListController>();
    EXPECT_EQ(list->_rows[0].fileName, L"Вал(Завод#12)_20240301120000.dat");
    select(0);
    snap("lists-history-selected");
}

TEST_F(Lists, ResumeContinuesInANewStampedCopyAndViewWritesNothing) {
    // A stamp from a past year cannot coincide with the one given to the resumed copy.
    record(L"Вал_20200101120000");
    std::wstring title;
    int opened = 0;
    screenOpeners().pieceEditor = [&](Controller*, WorkpieceBase*, const wchar_t* t, bool, int, int,
                                      bool) -> Controller* {
        title = t;
        ++opened;
        return nullptr;
    };
    press(L"История выполненных балансировок");
    select(0);
    press(L"Просмотр");
    EXPECT_EQ(title, L"Параметры балансировки изделия:");
    // Viewing has opened the editor, but the folder still holds the one record.
    EXPECT_EQ(files("history"), std::vector<std::string>{"Вал_20200101120000.dat"});
    // The replaced opener put no screen over the list, so the list is shown again by hand and its
    // row selected again.
    current()->show();
    select(0);
    press(L"Возобновить");
    EXPECT_EQ(opened, 2);
    const auto names = files("history");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Вал_20200101120000.dat");
    // The new stamp has 14 digits, the fixed `20` and twelve more. It sorts after the 2020 record,
    // which is why the copy is `names[1]`.
    EXPECT_TRUE(std::regex_match(names[1], std::regex("Вал_20\\d{12}\\.dat"))) << names[1];
    EXPECT_EQ(readFile(_dir.path() / "history" / "Вал_20200101120000.dat"), seriesBytes());
}

TEST_F(Lists, DeleteOneOrEveryOlderRecord) {
    for (const wchar_t* stamp :
         {L"_20240101000000", L"_20240102000000", L"_20240103000000", L"_20240104000000"})
        record(std::wstring(L"Вал") + stamp);
    record(L"Ротор_20240105000000");
    press(L"История выполненных балансировок");
    select(1);  // Вал of the 4th
    press(L"Удалить");
    press(L"Удалить");
    EXPECT_EQ(files("history").size(), 4u);
    auto* list = currentAs<HistoryListController>();
    // The 4th has gone from row 1 and the 3rd has moved up into it.
    EXPECT_EQ(list->selectedItem()->fileName, L"Вал_20240103000000.dat");
    // The selected record is deleted along with the older ones: from the 3rd this takes the 3rd,
    // 2nd and 1st and leaves only the newer `Ротор`.
    press(L"Удалить до");
    snap("lists-history-delete-older");
    press(L"Удалить");
    EXPECT_EQ(files("history"), std::vector<std::string>{"Ротор_20240105000000.dat"});
    EXPECT_EQ(list->selectedItem()->fileName, L"Ротор_20240105000000.dat");
    // "Удалить до" on the newest deletes every listed record.
    press(L"Удалить до");
    press(L"Удалить");
    EXPECT_TRUE(files("history").empty());
    // With no rows left there is no selected item, so callers have to expect null.
    EXPECT_EQ(list->selectedItem(), nullptr);
}

TEST_F(Lists, PrintingARecordCancelledShowsTheListAgain) {
    record(L"Вал_20200101120000");
    press(L"История выполненных балансировок");
    select(0);
    press(L"Печать");
    // Printing starts with the protocol wizard's first prompt; cancelling it must lead back to the
    // list.
    EXPECT_NE(currentAs<PopupInputController>(), nullptr);
    press(L"Отмена");
    EXPECT_NE(currentAs<HistoryListController>(), nullptr);
}

// The title of the message over the list, empty when there is none.
std::wstring noticeOver(Controller* current) {
    auto* notice = dynamic_cast<PopupConfirmController*>(current);
    return notice ? notice->_title : std::wstring();
}

// A file that cannot be read is said so and opens nothing; one whose
// extension is in capitals opens as it is.
TEST_F(Lists, UnreadableFilesAreToldAndOpenNothing) {
    // The length is given explicitly because the bytes include a zero, at which a plain C string
    // would end.
    piece(L"Битый", std::string("\x13\xF7\x00\x9A", 4));
    piece(L"Пустой", "");
    // Written directly, as `piece` would append a lower-case extension.
    writeFile(_dir.path() / "db" / "Ротор.DAT", pieceBytes());
    record(L"Битый_20240101120000", std::string("\x01\xD8\x7F\x00", 4));
    // Well-formed text, but without the `d_history` lines of `seriesBytes`. The history list
    // treats it as unreadable too.
    record(L"Без запусков_20240102120000",
           platform::toUtf16Le(L"tvk = 1\nplane = 1,100,0,0,10,100,0,0,1\n"));
    std::vector<double> opened;
    screenOpeners().pieceEditor = [&](Controller*, WorkpieceBase* p, const wchar_t*, bool, int, int,
                                      bool) -> Controller* {
        // Reads the speed inside the call, so the test keeps no pointer to the workpiece
        // afterwards.
        opened.push_back(p->getSpeed());
        return nullptr;
    };
    press(L"Балансировать изделие из базы данных");
    ASSERT_EQ(rows(), (std::vector<std::wstring>{L"Битый", L"Пустой", L"Ротор"}));
    for (int row : {0, 1}) {
        select(row);
        press(L"Готово");
        EXPECT_TRUE(noticeOver(current()).starts_with(L"Ошибка!\nНевозможно прочитать файл:\n"))
            << row;
        press(L"OK");
        EXPECT_NE(currentAs<BalanceListController>(), nullptr);
    }
    select(2);
    press(L"Готово");
    EXPECT_EQ(opened, std::vector<double>{700});
    // The refused file still has its original bytes: a failed read must not be followed by a
    // write.
    EXPECT_EQ(readFile(_dir.path() / "db" / "Битый.dat"), std::string("\x13\xF7\x00\x9A", 4));

    press(L"Выход");
    press(L"История выполненных балансировок");
    // Taken before the actions, so that the comparison at the end shows a refused resume leaves no
    // stamped copy behind.
    const auto before = files("history");
    for (const wchar_t* action : {L"Просмотр", L"Запись", L"Печать", L"Возобновить"})
        for (int row : {0, 1}) {
            select(row);
            press(action);
            EXPECT_TRUE(noticeOver(current()).starts_with(L"Ошибка!\nНевозможно прочитать файл:\n"))
                << platform::toUtf8(action) << row;
            press(L"OK");
            ASSERT_NE(currentAs<HistoryListController>(), nullptr);
        }
    // Still the single workpiece from the balance list: none of the eight attempts, four actions
    // on two records, reached the editor.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(files("history"), before);
}

// A file that is still there after a delete keeps its row, and the operator
// is told.
TEST_F(Lists, AFailedDeleteKeepsItsRowAndSaysSo) {
    piece(L"А", pieceBytes());
    piece(L"Б", pieceBytes());
    // Holds the file undeletable for as long as the object lives, here to the end of the test.
    UndeletableFile kept(_dir.path() / "db" / "Б.dat");
    if (!kept.active()) GTEST_SKIP() << "no file here can be made undeletable";
    press(L"Редактировать базу данных станка");
    select(1);
    press(L"Удалить");
    press(L"Удалить");
    EXPECT_EQ(noticeOver(current()), L"Ошибка!\nНевозможно удалить файл:\nБ.dat");
    press(L"OK");
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"А", L"Б"}));
    EXPECT_EQ(readFile(_dir.path() / "db" / "Б.dat"), pieceBytes());
    press(L"Выход");

    record(L"Вал_20240101000000");
    record(L"Вал_20240102000000");
    record(L"Вал_20240103000000");
    // From here on this local hides the fixture's `record` method, so the three records have to be
    // written above it.
    UndeletableFile record(_dir.path() / "history" / "Вал_20240102000000.dat");
    press(L"История выполненных балансировок");
    select(1);  // newest first: the protected one
    press(L"Удалить");
    press(L"Удалить");
    EXPECT_EQ(noticeOver(current()), L"Ошибка!\nНевозможно удалить файл:\nВал_20240102000000.dat");
    press(L"OK");
    // Both the folder and the list keep all three: the row may disappear only when the file does.
    EXPECT_EQ(files("history").size(), 3u);
    EXPECT_EQ(rows().size(), 3u);
}

// A name the workpiece could not be opened under is refused where it is
// typed; the file keeps its name.
TEST_F(Lists, RenameRefusesANameTheStoreRefuses) {
    piece(L"Вал", pieceBytes());
    press(L"Редактировать базу данных станка");
    // Two dots in a row are refused at the start of the second part as well as in the middle of a
    // Latin name.
    for (const wchar_t* typed : {L"A..B", L"Вал..2"}) {
        // Selected again on each pass, after the notice of the previous one was closed.
        select(0);
        press(L"Название");
        type(typed);
        press(L"Готово");
        EXPECT_EQ(noticeOver(current()), L"Ошибка!\nНедопустимое название изделия!");
        press(L"OK");
        EXPECT_EQ(files("db"), (std::vector<std::string>{"tvk.cfg_", "Вал.dat"}));
    }
}

// The texts typed for a protocol of a finished record go into the protocol
// only: the record and its date in the list stay as they were.
TEST_F(Lists, APrintedRecordNeverChanges) {
    record(L"Вал_20200101120000");
    const fs::path file = _dir.path() / "history" / "Вал_20200101120000.dat";
    const auto written = fs::last_write_time(file);
    press(L"История выполненных балансировок");
    select(0);
    press(L"Печать");
    // The answers follow the ordinary chain: the number first, then the customer.
    type(L"17");
    press(L"Готово");
    type(L"ООО Ромашка");
    press(L"Готово");
    EXPECT_EQ(readFile(file), seriesBytes());
    // The time is compared as well as the bytes, since rewriting the same content would go
    // unnoticed by the first check.
    EXPECT_EQ(fs::last_write_time(file), written);
}

}  // namespace
