// The lists the service menu opens: the update packages and the settings
// copies, with their buttons, confirmations and messages.
#include "ScreenFixture.h"
#include "service/CfgFileListController.h"
#include "service/UpdateListController.h"
#include "tests/service/ZipBuilder.h"
#include "ui/PopupController.h"

namespace {

namespace text = service::text;

// Fixture for the two lists. SetUp leaves the service menu open, the helpers put files on the
// drive or into the working directory, and openUpdates or openCopies then presses the menu row and
// hands back the list. Files are written before the list is opened, so the rows a test expects
// come from that one opening.
class ServiceListsTest : public ServiceScreenTest {
protected:
    // The base part runs first. After it the menu is current, so a test can press a menu row
    // without opening anything itself.
    void SetUp() override {
        ServiceScreenTest::SetUp();
        openMenu();
    }
    // Adds ".tvk" to the name, while the list row shows the name without it. A failed ASSERT
    // leaves only this helper: the test is marked failed but its body goes on.
    void drivePackage(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
        fs::create_directories(driveFolder() / "updates");
        ASSERT_TRUE(writeZip(driveFolder() / "updates" / (name + ".tvk"), entries));
    }
    // The same for a package kept on the machine. The path is relative, so it lies in "updates"
    // under the working directory, where the tests also look for deleted and newly kept packages.
    void keptPackage(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
        fs::create_directories("updates");
        ASSERT_TRUE(writeZip(fs::path("updates") / (name + ".tvk"), entries));
    }
    // EXPECT and not ASSERT, because the fatal form needs a function returning void and this one
    // returns the list.
    UpdateListController& openUpdates() {
        EXPECT_TRUE(press(L"Обновить программное обеспечение"));
        return *currentAs<UpdateListController>();
    }
    // The row is the ninth of the menu and a page holds eight, so it has to be scrolled into view
    // before it can be pressed.
    CfgFileListController& openCopies() {
        scrollToEnd();
        EXPECT_TRUE(press(L"Загрузить настройки станка"));
        return *currentAs<CfgFileListController>();
    }
    // Gives name and second column by value. The result does not follow later changes of the list,
    // so it can serve as a "before" picture of the rows.
    std::vector<std::pair<std::wstring, std::wstring>> rowsOf(const ListController& list) const {
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        for (const TListItem& r : list._rows)
            rows.emplace_back(r.text, r.text2);
        return rows;
    }
    // The pixels of a rectangle are the same in both pictures.
    static bool samePixels(const ui::Image& a, const ui::Image& b, const ui::Rect& r) {
        // The right and bottom edges are excluded: Rect{1090, 200, 150, 40} compares x 1090 to
        // 1239 and y 200 to 239. The first differing pixel ends the search.
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
        return true;
    }
    // A real program for this machine.
    const std::string _image = readBytes("/bin/true");
};

}  // namespace

// ---------------------------------------------------------------------------
// Update packages

TEST_F(ServiceListsTest, PackagesOfTheDriveThenTheKeptOnes) {
    drivePackage("A", {{"tvk", _image}});
    drivePackage("B", {{"tvk", _image}});
    keptPackage("C", {{"tvk", _image}});
    UpdateListController& list = openUpdates();
    // The second column of a drive row is the full folder of the package; for a kept one it is
    // empty.
    const std::wstring drive = platform::wideFromPath(_usb / "tvk/updates");
    // Names run backwards within one source, B before A. The source counts before the name,
    // otherwise C would stand first.
    EXPECT_EQ(rowsOf(list), (std::vector<std::pair<std::wstring, std::wstring>>{
                                {L"B", drive}, {L"A", drive}, {L"C", L""}}));
    // Without a selection: no buttons, the subtitle "Обновления:".
    EXPECT_EQ(find(L"Обновить"), nullptr);
    EXPECT_EQ(find(L"Удалить"), nullptr);
    render("update-list");

    // A drive package cannot be deleted here, a kept one can.
    ASSERT_TRUE(press(L"B"));
    ASSERT_NE(find(L"Обновить"), nullptr);
    EXPECT_EQ(find(L"Обновить")->x, 920);
    EXPECT_EQ(find(L"Удалить")->x, 1090);
    // Masked, so that other flags on the button do not matter.
    EXPECT_EQ(find(L"Удалить")->flags & ElementFlags::Red, ElementFlags::Red);
    EXPECT_FALSE(find(L"Удалить")->enabled);
    const auto drivePicture = picture("update-list-drive-package");
    ASSERT_TRUE(press(L"C"));
    EXPECT_TRUE(find(L"Удалить")->enabled);
    const auto keptPicture = picture("update-list-kept-package");
    // The rectangle starts at the x of "Удалить" checked above: the disabled button must also look
    // different, not only carry another flag.
    EXPECT_FALSE(
        samePixels(drivePicture->image(), keptPicture->image(), ui::Rect{1090, 200, 150, 40}));
    // The subtitle is the selected package.
    EXPECT_FALSE(
        samePixels(drivePicture->image(), keptPicture->image(), ui::Rect{70, 156, 400, 40}));
}

TEST_F(ServiceListsTest, KeptPackageDeletedAfterTheConfirmation) {
    keptPackage("A", {{"tvk", _image}});
    keptPackage("B", {{"tvk", _image}});
    UpdateListController& list = openUpdates();
    // Names run backwards, so the rows are B, A and this selects the last one, index 1.
    ASSERT_TRUE(press(L"A"));
    // The button of the list only opens the question; the file goes after the second "Удалить",
    // the one in the popup.
    ASSERT_TRUE(press(L"Удалить"));
    auto* confirm = currentAs<PopupConfirmController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->_title,
              L"Подтвердите, что хотите удалить из базы данных станка обновление:");
    EXPECT_EQ(confirm->_deleteItemText, L"A");
    render("update-list-delete-question");
    ASSERT_TRUE(press(L"Отмена"));
    // The address is compared: the same list object is current again, not a new one.
    EXPECT_EQ(current(), &list);
    EXPECT_TRUE(fs::exists("updates/A.tvk"));

    // The last row goes: the new last row is selected.
    ASSERT_TRUE(press(L"Удалить"));
    // This press lands in the confirmation, whose button has the same caption as that of the list.
    // A was still selected after "Отмена", so it needed no new press.
    ASSERT_TRUE(press(L"Удалить"));
    EXPECT_EQ(current(), &list);
    EXPECT_FALSE(fs::exists("updates/A.tvk"));
    EXPECT_EQ(rowsOf(list), (std::vector<std::pair<std::wstring, std::wstring>>{{L"B", L""}}));
    // Index 1 is gone and one row is left, so the selection moves to 0.
    EXPECT_EQ(list.selectedRow(), 0);

    // B is not pressed first: the selection made by the deletion must be good enough for the
    // button.
    ASSERT_TRUE(press(L"Удалить"));
    ASSERT_TRUE(press(L"Удалить"));
    EXPECT_TRUE(list._rows.empty());
    // -1 means no selection, and the buttons go with it.
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(find(L"Удалить"), nullptr);
}

TEST_F(ServiceListsTest, UpdateEndsTheProgramWithCodeZero) {
    // The entry carries a foreign path and name. They must not decide where the program lands: it
    // is expected as tvk.tmp in the working directory, with the bytes unchanged.
    drivePackage("tvk-4.368", {{"C:/../../tvk.exe", _image}});
    openUpdates();
    ASSERT_TRUE(press(L"tvk-4.368"));
    ASSERT_TRUE(press(L"Обновить"));
    // Zero tells an update apart from reboot and exit, which end with 33, and from -1, the value
    // while nothing has asked to quit.
    EXPECT_EQ(_host.quitCode, 0);
    EXPECT_EQ(readText("tvk.tmp"), _image);
    // Updating from the drive also leaves a byte-for-byte copy among the kept packages.
    EXPECT_EQ(readText("updates/tvk-4.368.tvk"), readText(_usb / "tvk/updates/tvk-4.368.tvk"));
    EXPECT_FALSE(fs::exists("tvk.exe"));
}

TEST_F(ServiceListsTest, DamagedPackageIsReportedAndTheProgramRunsOn) {
    // Each package is wrong in its own way: two entries, only a folder, no zip at all, and a file
    // that is no program for the machine.
    drivePackage("two", {{"tvk", _image}, {"other", _image}});
    keptPackage("folder", {{"tvk/", ""}});
    writeText("updates/text.tvk", "not a zip");
    // The mode 0100755 is a regular file with execute rights, so only the contents can show that
    // it is not a machine program.
    keptPackage("script", {ZipEntrySpec::unixEntry("tvk", "#!/bin/sh\nexit 0\n", 0100755)});
    UpdateListController& list = openUpdates();
    const std::wstring damaged = L"Ошибка!\nФайл обновления повреждён! (9908)";
    const std::pair<const wchar_t*, std::wstring> cases[] = {
        {L"two", damaged},
        {L"folder", damaged},
        {L"text", damaged},
        {L"script", L"Ошибка!\nВ файле обновления нет программы для станка! (9908)"},
    };
    // One list serves the four cases in turn, so each refusal must leave it usable for the next.
    // Inside the loop "text" is the expected message and hides the namespace alias.
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(utf8(name));
        ASSERT_TRUE(press(name));
        ASSERT_TRUE(press(L"Обновить"));
        // The message took the place of the wait overlay.
        EXPECT_EQ(popupText(), text);
        EXPECT_EQ(current()->_parent, &list);
        // The name is a plain pointer; the std::wstring makes this a comparison of text and not of
        // addresses.
        if (std::wstring(name) == L"two") render("update-list-damaged");
        if (std::wstring(name) == L"script") render("update-list-no-program");
        // A successful update leaves tvk.tmp behind, so a refused one must not.
        EXPECT_FALSE(fs::exists("tvk.tmp"));
        EXPECT_EQ(_host.quitCode, -1);
        ASSERT_TRUE(press(L"OK"));
        EXPECT_EQ(current(), &list);
    }
}

// ---------------------------------------------------------------------------
// Settings copies

TEST_F(ServiceListsTest, CopiesOfTheDriveThenOfTheMachine) {
    // A.cfg is written to both places with different contents. The two must stay separate rows,
    // told apart by the second column.
    const fs::path drive = driveFolder() / "configs";
    writeCfg(drive / "A.cfg", "power = 6\n");
    writeCfg(drive / "B.cfg", "power = 6\n");
    writeCfg("configs/A.cfg", "power = 7\n");
    writeCfg("configs/C.cfg", "power = 7\n");
    CfgFileListController& list = openCopies();
    const std::wstring driveText = platform::wideFromPath(drive);
    EXPECT_EQ(rowsOf(list), (std::vector<std::pair<std::wstring, std::wstring>>{
                                {L"B", driveText}, {L"A", driveText}, {L"C", L""}, {L"A", L""}}));
    render("settings-copies");
    EXPECT_EQ(find(L"Загрузить"), nullptr);

    // B and C each occur in one row, so pressing by caption is unambiguous; A would match two.
    ASSERT_TRUE(press(L"B"));
    EXPECT_EQ(find(L"Загрузить")->x, 920);
    EXPECT_EQ(find(L"Удалить")->x, 1090);
    EXPECT_FALSE(find(L"Удалить")->enabled);
    ASSERT_TRUE(press(L"C"));
    EXPECT_TRUE(find(L"Удалить")->enabled);
    render("settings-copies-machine-copy");
}

// A kept copy that is still there after "Удалить" keeps its row, and the
// operator is told.
TEST_F(ServiceListsTest, ACopyThatCannotBeDeletedKeepsItsRowAndSaysSo) {
    writeCfg("configs/A.cfg", "power = 7\n");
    writeCfg("configs/D.cfg", "power = 8\n");
    UndeletableFile guard("configs/D.cfg");
    // Without an undeletable file the deletion would simply succeed and say nothing about the
    // refusal, so the test is skipped rather than passed.
    if (!guard.active()) GTEST_SKIP() << "no file here can be made undeletable";
    CfgFileListController& list = openCopies();
    const auto before = rowsOf(list);
    ASSERT_TRUE(press(L"D"));
    ASSERT_TRUE(press(L"Удалить"));
    ASSERT_TRUE(press(L"Удалить"));
    EXPECT_EQ(popupText(), L"Ошибка!\nНевозможно удалить файл:\nD");
    ASSERT_TRUE(press(L"OK"));
    // One OK leads straight back to the list: the confirmation does not remain under the message.
    EXPECT_EQ(current(), &list);
    EXPECT_EQ(rowsOf(list), before);
    EXPECT_TRUE(fs::exists("configs/D.cfg"));
}

TEST_F(ServiceListsTest, LoadKeepsTheOperatorAndTheServiceMode) {
    mainConfig().item(setting::operatorName).setStr(L"Сидоров!");
    mainConfig().item(setting::serviceMode).setBool(true);
    // A whole settings file is needed here, since a cut one is refused as incomplete. The name is
    // not Latin, so the path is made from wide text.
    writeText(platform::pathFromWide(L"configs/Копия.cfg"), wholeCopy("power = 8\n"));
    // Taken before the load, to compare with the copy the load makes of the settings it replaces.
    const std::string replaced = readText("db/tvk.cfg");
    CfgFileListController& list = openCopies();
    ASSERT_TRUE(press(L"Копия"));
    const auto before = picture("settings-copies-before-load");
    ASSERT_TRUE(press(L"Загрузить"));
    EXPECT_EQ(popupText(), text::kSettingsLoaded);
    // The value from the copy is in force, so the operator and service mode checked below were
    // kept during a real load.
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 8.0);
    render("settings-copies-loaded");
    ASSERT_TRUE(press(L"OK"));
    // The replaced settings are a machine copy of the list now, and the
    // loaded copy stays selected.
    ASSERT_EQ(list._rows.size(), 2u);
    EXPECT_TRUE(list._rows[1].text.starts_with(text::kReplacedCopyName));
    EXPECT_EQ(readText(platform::pathFromWide(L"configs/" + list._rows[1].text + L".cfg")),
              replaced);
    // Checked by name, because the added row may change the index of the loaded copy.
    EXPECT_EQ(list._rows[std::size_t(list.selectedRow())].text, L"Копия");
    EXPECT_EQ(mainConfig().item(setting::operatorName).getStr(), L"Сидоров!");
    EXPECT_TRUE(mainConfig().item(setting::serviceMode).getBool());
    // The operator line and the service banner in the header are drawn as
    // before, with the name.
    const ui::Rect operatorLine{22, 46, 700, 87}, serviceBanner{1000, 46, 240, 30};
    const auto after = picture("settings-copies-after-load");
    EXPECT_TRUE(samePixels(before->image(), after->image(), operatorLine));
    EXPECT_TRUE(samePixels(before->image(), after->image(), serviceBanner));
    // The counter-check: with the name cleared the same rectangle must change. Otherwise the
    // equality above would also pass if the operator line were not drawn there.
    mainConfig().item(setting::operatorName).setStr(L"");
    const auto nobody = picture("settings-copies-no-operator");
    EXPECT_FALSE(samePixels(before->image(), nobody->image(), operatorLine));
}

TEST_F(ServiceListsTest, CopyThatIsNoWholeSettingsFileLeavesTheSettings) {
    const std::string whole = wholeCopy("power = 8\n");
    writeText("configs/Пустая.cfg", "");
    // Half the file, rounded down to an even number of bytes, as the division is done before the
    // "&": a size of 1003 gives 501 and then 500.
    writeText("configs/Обрезанная.cfg", whole.substr(0, whole.size() / 2 & ~std::size_t(1)));
    // Power is 5 here and 8 in the source of the cut copy, so a value taken over by mistake would
    // show. The file must be written before startSettings.
    writeCfg("db/tvk.cfg", "power = 5\n");
    startSettings();
    // Read after the start, so that a change made by the start itself is not blamed on the load.
    const std::string main = readText("db/tvk.cfg");
    CfgFileListController& list = openCopies();
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Пустая", text::kCopyDamaged}, {L"Обрезанная", text::kCopyIncomplete}};
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(utf8(name));
        ASSERT_TRUE(press(name));
        ASSERT_TRUE(press(L"Загрузить"));
        EXPECT_EQ(popupText(), message);
        EXPECT_EQ(readText("db/tvk.cfg"), main);
        EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 5.0);
        ASSERT_TRUE(press(L"OK"));
        // Still two rows: a refused load adds no copy of the replaced settings, as a successful
        // one does.
        EXPECT_EQ(list._rows.size(), 2u);
    }
}

TEST_F(ServiceListsTest, DeletingTheLastCopySelectsTheNewLast) {
    for (const char* name : {"A", "B", "C"})
        writeCfg(fs::path("configs") / (std::string(name) + ".cfg"), "power = 7\n");
    CfgFileListController& list = openCopies();
    ASSERT_TRUE(press(L"A"));  // C, B, A: the last row
    ASSERT_TRUE(press(L"Удалить"));
    auto* confirm = currentAs<PopupConfirmController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->_title, L"Подтвердите, что хотите удалить из базы данных станка настройки:");
    EXPECT_EQ(confirm->_deleteItemText, L"A");
    render("settings-copies-delete-question");
    ASSERT_TRUE(press(L"Удалить"));
    EXPECT_EQ(current(), &list);
    EXPECT_FALSE(fs::exists("configs/A.cfg"));
    EXPECT_EQ(rowsOf(list),
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"C", L""}, {L"B", L""}}));
    // Index 2 was deleted and two rows are left, so the new last index is 1.
    EXPECT_EQ(list.selectedRow(), 1);
}
