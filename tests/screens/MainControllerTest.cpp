// The main menu: its buttons, the log-in decisions, the notices, the
// write-filter notice and the screens it opens.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ScreenFixture.h"
#include "platform/Text.h"
#include "screens/BalanceListController.h"
#include "screens/EditListController.h"
#include "screens/HistoryListController.h"
#include "settings/Schema.h"
#include "ui/PopupController.h"
#include "workpiece/WorkpieceBase.h"

namespace {

using namespace testing_screens;

// The helpers here read what the tests compare most often: the title of the popup on top and the
// text of the settings file as it stands on disk.
class MainMenu : public ScreenTest {
protected:
    // Gives an empty string when the current screen is no PopupConfirmController, so a comparison
    // with L"" states that no notice is up.
    std::wstring noticeText() {
        auto* notice = currentAs<PopupConfirmController>();
        return notice ? notice->_title : L"";
    }
    std::string mainFileText() {
        // The file is UTF-16LE, so it is read as raw bytes and converted afterwards. If it cannot
        // be opened the text comes out empty, and a search in it finds nothing.
        std::ifstream in("db/tvk.cfg", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return platform::toUtf8(platform::fromUtf16Le(bytes.str()));
    }
};

TEST_F(MainMenu, ButtonsAreEnabledByOperatorsAndLogIn) {
    start();
    // Builds six characters, one for each button: the log-in or log-out button first, then the
    // five captions in the order listed. A button that is not found counts as '0', just like a
    // disabled one. The elements are looked up anew at each call.
    auto enabled = [&] {
        std::string mask;
        for (const wchar_t* caption :
             {L"Балансировать изделие из базы данных", L"Добавить изделие в базу данных",
              L"Редактировать базу данных станка", L"История выполненных балансировок",
              L"Настроить параметры и обслужить станок"}) {
            const Element* e = find(caption);
            mask += e && e->enabled ? '1' : '0';
        }
        // The first button changes its caption with the log-in state, so it is looked for under
        // the caption that fits. The wrong caption on the screen therefore reads as '0'.
        const Element* first = find(loggedIn().empty() ? L"Начать работу оператора станка"
                                                       : L"Закончить работу оператора станка");
        return (first && first->enabled ? "1" : "0") + mask;
    };
    EXPECT_EQ(enabled(), "000001");  // no operators: only the settings
    snap("main-no-operators");
    addOperator(L"Иванов");
    // The operator was added while the menu already stood on the screen, so the menu is shown
    // again before its buttons are read.
    menu().show();
    EXPECT_EQ(enabled(), "100000");
    logIn(0, nullptr);
    press(L"OK");  // the promotion notice
    // The promotion appends "!" to the operator's name: "Иванов" has become "Иванов!".
    EXPECT_EQ(loggedIn(), L"Иванов!");
    EXPECT_EQ(enabled(), "111111");
    snap("main-logged-in");
    press(L"Закончить работу оператора станка");
    EXPECT_EQ(loggedIn(), L"");
    EXPECT_FALSE(serviceMode());
    // Logging out leads back to the state with operators but nobody logged in, not to the one
    // without operators ("000001").
    EXPECT_EQ(enabled(), "100000");
}

// One log-in attempt and what comes of it.
struct LogInCase {
    // Also serves as the test's name, the snapshot's name and the failure message, so it must be
    // unique in the table.
    const char* what;
    bool specialistExists;        // a second operator "Мастер!" is in the list
    const wchar_t* password;      // of the chosen operator; empty: none
    const wchar_t* typed;         // null: no prompt expected
    bool codeUnset;               // the store holds no service access code
    const wchar_t* operatorName;  // logged in afterwards ("" nobody)
    bool serviceMode;
    const wchar_t* notice;  // the notice laid over the menu, or null
};

class LogInDecisions : public MainMenu, public ::testing::WithParamInterface<LogInCase> {};

TEST_P(LogInDecisions, GiveOperatorServiceModePromotionAndNotice) {
    const LogInCase& c = GetParam();
    // The operator under test is added first, so he is index 0 both for logIn and in the records
    // checked below.
    addOperator(L"Петров", c.password);
    if (c.specialistExists) addOperator(L"Мастер!");
    if (c.codeUnset) {
        // No code at all, as a damaged store would hold.
        auto& code = static_cast<ItemStr&>(mainConfig().item(setting::serviceAccessCode));
        // The qualified call runs ItemStr's own setStr even where the item's class overrides it.
        // The assertion after it makes sure that the empty string was really stored, as the case
        // would otherwise test an ordinary code.
        code.ItemStr::setStr(L"");
        ASSERT_EQ(code.getStr(), L"");
    }
    start();
    const std::wstring typed = c.typed ? c.typed : L"";
    // A null pointer and an empty string differ: null means that no prompt comes up, while "" is
    // an empty entry confirmed at the prompt, as in "wrong-password-no-specialist".
    logIn(0, c.typed ? &typed : nullptr);
    EXPECT_EQ(loggedIn(), c.operatorName) << c.what;
    EXPECT_EQ(serviceMode(), c.serviceMode) << c.what;
    if (c.notice) {
        EXPECT_EQ(noticeText(), c.notice) << c.what;
        snap(std::string("main-notice-") + c.what);
        press(L"OK");
    }
    // For the rows without a notice this is the check that none came up, since a notice would be
    // the current screen.
    EXPECT_EQ(current(), &menu()) << c.what;
    // The expected promotion follows from the expected name. The view makes this a comparison of
    // the text and not of two pointers. A service log-in ends with "Петров", so for it the record
    // and the file must stay as they were.
    const bool promoted = std::wstring_view(c.operatorName) == L"Петров!";
    EXPECT_EQ(operators().records()[0].name, promoted ? L"Петров!" : L"Петров") << c.what;
    // The promotion is in the settings file at once.
    EXPECT_EQ(mainFileText().find("Петров!") != std::string::npos, promoted) << c.what;
}

const wchar_t* const kPromoted = MainController::kPromotedNotice;

// Neighbouring rows mostly differ in one condition. Without "Мастер!" a right password promotes,
// with him it does not. The service code counts only as a whole: "947" is taken, while "947x",
// "9470" and "+947" are refused, so an entry must not be read as a number or matched by its
// beginning.
INSTANTIATE_TEST_SUITE_P(
    Table, LogInDecisions,
    ::testing::Values(
        LogInCase{"no-password-first-operator", false, L"", nullptr, false, L"Петров!", false,
                  kPromoted},
        LogInCase{"no-password-with-specialist", true, L"", nullptr, false, L"Петров", false,
                  nullptr},
        LogInCase{"right-password-promotes", false, L"1234", L"1234", false, L"Петров!", false,
                  kPromoted},
        LogInCase{"right-password", true, L"1234", L"1234", false, L"Петров", false, nullptr},
        LogInCase{"wrong-password", true, L"1234", L"1235", false, L"", false, nullptr},
        LogInCase{"wrong-password-no-specialist", false, L"1234", L"", false, L"", false, nullptr},
        LogInCase{"service-code", true, L"1234", L"947", false, L"Петров", true, nullptr},
        LogInCase{"service-code-never-promotes", false, L"1234", L"947", false, L"Петров", true,
                  nullptr},
        LogInCase{"service-code-with-suffix", true, L"1234", L"947x", false, L"", false, nullptr},
        LogInCase{"service-code-with-digits-after", true, L"1234", L"9470", false, L"", false,
                  nullptr},
        LogInCase{"service-code-with-sign", true, L"1234", L"+947", false, L"", false, nullptr},
        LogInCase{"service-code-unset", true, L"1234", L"947", true, L"", false, nullptr}),
    [](const ::testing::TestParamInfo<LogInCase>& info) {
        // GoogleTest allows only letters, digits and underscores in the names of parameterized
        // tests, so "right-password" becomes "right_password".
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST_F(MainMenu, AChangedServiceCodeIsTheOnlyOneAccepted) {
    addOperator(L"Петров", L"1234");
    ASSERT_TRUE(setServiceAccessCode(512));
    start();
    const std::wstring factory = L"947", changed = L"512";
    logIn(0, &factory);
    EXPECT_EQ(loggedIn(), L"");
    // One wrong entry has gone before, which must not yet make this one wait.
    logIn(0, &changed);
    EXPECT_EQ(loggedIn(), L"Петров");
    EXPECT_TRUE(serviceMode());
}

TEST_F(MainMenu, AServiceLogInIsLoggedWithoutTheCode) {
    // Opening a file does not create the directories above it, so this one is made before anything
    // is logged.
    std::filesystem::create_directories("logs");
    addOperator(L"Петров", L"1234");
    addOperator(L"Мастер!");
    start();
    const std::wstring code = L"947";
    logIn(0, &code);
    // Without a service log-in, the missing code in the log would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(serviceMode());
    std::ifstream in("logs/tvk.log", std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Service log-in as operator \"Петров\""), std::string::npos)
        << log.str();
    // The messages after their time stamps never hold the code.
    std::string line;
    while (std::getline(log, line))
        if (line.size() > 24) {
            // The search starts at offset 24 because the digits of a time stamp could happen to
            // contain 947.
            EXPECT_EQ(line.find("947", 24), std::string::npos) << line;
        }
}

TEST_F(MainMenu, RepeatedWrongEntriesMakeFurtherEntriesWait) {
    addOperator(L"Петров", L"1234");
    addOperator(L"Мастер!");
    start();
    const std::wstring wrong = L"0000", right = L"1234", code = L"947";
    // Uses up the wrong entries that are allowed without a wait, so the next entry is the first to
    // be held back, even if it is right.
    for (int i = 0; i < MainController::kFreeAttempts; ++i)
        logIn(0, &wrong);
    // Neither the password nor the code is taken while entries wait.
    logIn(0, &right);
    EXPECT_EQ(loggedIn(), L"");
    logIn(0, &code);
    EXPECT_EQ(loggedIn(), L"");
    // The test's clock moves only by hand. It is advanced by exactly the wait, so an entry at its
    // very end must be taken, and the two entries refused meanwhile must not have added to it.
    _clock.advance(std::chrono::milliseconds(MainController::kLockoutMs));
    logIn(0, &right);
    EXPECT_EQ(loggedIn(), L"Петров");
    // A success starts the count again.
    press(L"Закончить работу оператора станка");
    // Had the success left the old count standing, this wrong entry would start another wait and
    // the right one after it would be refused.
    logIn(0, &wrong);
    logIn(0, &right);
    EXPECT_EQ(loggedIn(), L"Петров");
}

TEST_F(MainMenu, MaintenanceNoticeComesOnlyPastTheInterval) {
    // An operator with "!" in the list keeps the promotion notice from coming up in place of the
    // maintenance notice. It also makes "Петров" index 1.
    addOperator(L"Мастер!");
    addOperator(L"Петров", L"1234");
    mainConfig().item(setting::serviceInterval).setInt(100);
    // The count equals the interval here, 100 of 100, and no notice may come. At 101 below it
    // must.
    volatileConfig().item(setting::itemsCount).setInt(100);
    start();
    const std::wstring wrong = L"1", right = L"1234";
    logIn(1, &right);
    EXPECT_EQ(noticeText(), L"");
    EXPECT_EQ(loggedIn(), L"Петров");
    press(L"Закончить работу оператора станка");
    // Changed while the menu is running: the count has to be read at the log-in, not once at the
    // start.
    volatileConfig().item(setting::itemsCount).setInt(101);
    // Also after a wrong password.
    logIn(1, &wrong);
    EXPECT_EQ(noticeText(), MainController::kMaintenanceNotice);
    EXPECT_EQ(loggedIn(), L"");
    press(L"OK");
    EXPECT_EQ(current(), &menu());
    // The notice has been confirmed once already and must still come again at the next log-in.
    logIn(1, &right);
    EXPECT_EQ(noticeText(), MainController::kMaintenanceNotice);
    snap("main-maintenance-notice");
    press(L"OK");
    EXPECT_EQ(loggedIn(), L"Петров");
}

TEST_F(MainMenu, OperatorPopupWithoutASelectionStaysAndCancelCloses) {
    addOperator(L"Петров");
    start();
    press(L"Начать работу оператора станка");
    snap("main-operator-popup");
    auto* popup = currentAs<PopupListController>();
    ASSERT_NE(popup, nullptr);
    press(L"Готово");
    // Compares the pointers, so it must be the same popup that stays, not a new one opened in its
    // place.
    EXPECT_EQ(current(), popup);
    press(L"Отмена");
    EXPECT_EQ(current(), &menu());
    EXPECT_EQ(loggedIn(), L"");
    // Back with the menu itself current: the root stays.
    menu().onCommand(Controller::kBack);
    EXPECT_EQ(current(), &menu());
}

TEST_F(MainMenu, WriteFilterNoticeComesOncePerRun) {
    mainConfig().item(setting::writeFilterOff).setBool(true);
    // A reference to the live list, so the later comparisons see the calls made after this line.
    const std::vector<std::string>& calls = _system.calls;
    start();
    EXPECT_EQ(noticeText(), MainController::kWriteFilterNotice);
    snap("main-write-filter-notice");
    press(L"Продолжить");
    // Going on switches the filter on and asks for no restart.
    EXPECT_EQ(calls, std::vector<std::string>{"filter-on"});
    EXPECT_EQ(current(), &menu());
    // Showing the menu a second time must not bring the notice back.
    menu().show();
    EXPECT_EQ(current(), &menu());
    EXPECT_EQ(_host.quitCode, -1);
}

TEST_F(MainMenu, WriteFilterNoticeRebootsOrChecksTheDisk) {
    mainConfig().item(setting::writeFilterOff).setBool(true);
    const std::vector<std::string>& calls = _system.calls;
    start();
    press(L"Перезагрузить");
    // The order counts: the filter is switched on before the restart is asked for.
    EXPECT_EQ((std::vector<std::string>{"filter-on", "reboot"}), calls);
    EXPECT_EQ(_host.quitCode, MainController::kQuitCode);
    // The disk check leaves the filter alone.
    _system.calls.clear();
    _host.quitCode = -1;
    // The notice comes once per run, so its flag is cleared to get it a second time within one
    // test.
    menu()._writeFilterNoticeShown = false;
    menu().show();
    press(L"CHKDSK");
    EXPECT_EQ((std::vector<std::string>{"chkdsk", "reboot"}), calls);
    EXPECT_EQ(_host.quitCode, MainController::kQuitCode);

    // A refused restart is shown, and the program stays.
    _system.rebootAccepted = false;
    for (const wchar_t* button : {L"Перезагрузить", L"CHKDSK"}) {
        _host.quitCode = -1;
        menu()._writeFilterNoticeShown = false;
        menu().show();
        press(button);
        // The quit code must keep the -1 set above, because the program may quit only once the
        // restart has been accepted.
        EXPECT_EQ(current()->_title, ui::text::kRebootRefused);
        EXPECT_EQ(_host.quitCode, -1);
        press(L"OK");
        EXPECT_EQ(current(), &menu());
    }
}

TEST_F(MainMenu, ListsOpenOverTheMenuAndComeBack) {
    addOperator(L"Мастер!");
    start();
    logIn(0, nullptr);
    // Filled in beforehand so that the empty filter found below is the work of opening the list
    // and not its starting value.
    volatileConfig().item(setting::filter).setStr(L"Вал");
    press(L"Балансировать изделие из базы данных");
    EXPECT_NE(currentAs<BalanceListController>(), nullptr);
    EXPECT_EQ(current()->_title, L"Выберите изделие для балансировки:");
    EXPECT_EQ(volatileConfig().item(setting::filter).getStr(), L"");  // outside the service mode
    press(L"Выход");
    EXPECT_EQ(current(), &menu());
    press(L"Редактировать базу данных станка");
    EXPECT_NE(currentAs<EditListController>(), nullptr);
    press(L"Выход");
    press(L"История выполненных балансировок");
    EXPECT_NE(currentAs<HistoryListController>(), nullptr);
    press(L"Выход");
    EXPECT_EQ(current(), &menu());
}

TEST_F(MainMenu, NewPieceAndSettingsGoThroughTheOpeners) {
    addOperator(L"Мастер!");
    struct Opened {
        std::wstring title;
        // Starts at -1 because 0 is the expected back id: an opener that is never called then
        // fails the check.
        int backId = -1;
        bool newPiece = false;
    } piece, settings;
    screenOpeners().pieceEditor = [&](Controller*, WorkpieceBase* p, const wchar_t* title,
                                      bool isNew, int backId, int, bool) -> Controller* {
        piece = {title, backId, isNew};
        EXPECT_NE(p, nullptr);
        return nullptr;  // no editor: the menu keeps and frees the workpiece
    };
    screenOpeners().settingsEditor = [&](Controller*, const wchar_t* title, int back,
                                         int page) -> Controller* {
        settings = {title, back, page == 0};
        return nullptr;
    };
    start();
    logIn(0, nullptr);
    press(L"Добавить изделие в базу данных");
    EXPECT_EQ(piece.title, L"Введите параметры балансировки изделия:");
    EXPECT_EQ(piece.backId, 0);
    EXPECT_TRUE(piece.newPiece);
    press(L"Настроить параметры и обслужить станок");
    EXPECT_EQ(settings.title, L"Измените параметры и настройте балансировочный станок:");
    EXPECT_EQ(settings.backId, 0);
    // An opener that returns null has put up no screen, so the menu must still be the current one.
    EXPECT_EQ(current(), &menu());
}

}  // namespace
