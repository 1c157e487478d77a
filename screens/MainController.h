#pragma once
// MainController: the main menu, the root of the controller chain. It logs
// operators in and out, opens the workpiece lists, the parameter editor for a
// new workpiece and the settings editor, shows the rotor angle, the machine's
// name and the count of balanced workpieces, and tells the operator when the
// write filter is off and when the machine is due for maintenance.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "ui/Controller.h"

class MainController : public Controller {
public:
    // Commands of the menu, its popups and notices.
    enum Command : int {
        kCloseAbove = 0,      // a popup's cancel, a finished child screen
        kOperatorButton = 6,  // log in or out
        kOperatorChosen = 7,  // the operator popup's "Готово"
        kBalanceList = 8,
        kNewPiece = 9,
        kEditList = 10,
        kHistoryList = 11,
        kSettings = 12,
        kPasswordTyped = 13,  // the password popup's "Готово"
        kCheckDisk = 15,      // the write-filter notice's "CHKDSK"
        kQuit = 16,
        kReboot = 17,        // the write-filter notice's "Перезагрузить"
        kContinue = 18,      // the write-filter notice's "Продолжить"
        kNoticeClosed = 19,  // the single "OK" of a log-in notice
    };
    // The code the program ends with when the window closes or reboots.
    static constexpr int kQuitCode = 33;
    // Failed password entries in a row before further entries wait.
    static constexpr int kFreeAttempts = 3;
    // How long entries are refused after the free attempts failed, in ms.
    static constexpr std::int64_t kLockoutMs = 30'000;

    static constexpr const wchar_t* kTitle = L"Главное меню балансировочного станка";
    static constexpr const wchar_t* kPromotedNotice =
        L"В базе операторов отсутствуют специалисты!\nТекущий пользователь назначен "
        L"специалистом!";
    static constexpr const wchar_t* kMaintenanceNotice =
        L"Необходимо пройти сервисное обслуживание!";
    static constexpr const wchar_t* kWriteFilterNotice =
        L"Блокировка записи отключена!\nИ будет автоматически включена после перезагрузки!";

    // `clock` times the refused password entries (none: the steady clock).
    explicit MainController(platform::Clock* clock = nullptr);
    void setClock(platform::Clock* clock);

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // Logs the operator `_operatorIndex` in: without a password, or with the
    // text typed at the password prompt.
    void logIn(bool noPassword, std::wstring_view typed = {});

    int _operatorIndex = -1;
    bool _writeFilterNoticeShown = false;

private:
    void tick();
    void logOut();
    void openOperatorPopup();
    void operatorChosen();
    void passwordTyped();
    // Deletes whatever lies above the menu and shows the menu.
    void closeAbove();
    // Deletes whatever lies above the menu and makes `next` (a child of the
    // menu) current and shows it.
    void replaceAbove(Controller* next);
    void openScreen(Controller* screen);
    void openNewPiece();
    void openSettings();
    void openList(int id);
    void checkDisk();
    void reboot();
    // Asks the system to restart and ends the program; a refusal is shown.
    void restart();
    void continueWithFilter();
    void quit();
    // A notice with a single "OK" over the menu in place of the popups.
    void showNotice(const std::wstring& text);
    void layWriteFilterNotice();
    bool serviceCodeMatches(std::wstring_view typed) const;
    // Refused entries after repeated failures.
    bool entriesLocked();
    void countFailure();
    void drawMenuHeader(ui::Canvas& canvas, const ui::Image& uiBitmap);

    platform::Clock* _clock;
    int _failedAttempts = 0;
    std::int64_t _lastFailureMs = 0;
};

// The root screen for the View (registered as its root-controller hook):
// the main menu with no parent, the View and the title.
Controller* createMainController(View& view, const wchar_t* title);
