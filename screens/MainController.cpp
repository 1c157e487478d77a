// The main menu: buttons, log-in and log-out, the notices, the tick and the
// painting of the menu.
#include "screens/MainController.h"

#include <ctime>
#include <cwchar>

#include "platform/SystemCommands.h"
#include "resources/Sprites.h"
#include "screens/BalanceListController.h"
#include "screens/EditListController.h"
#include "screens/HistoryListController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Drives.h"
#include "settings/Logger.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {

using ui::Rect;
namespace TF = ui::TextFlags;

// The button column.
constexpr int kButtonX = 42;
// Six buttons at this top and step end at 352 + 5 * 94 + 60 = 882, inside the panel that
// drawMenuHeader fills from y 330 to 910. A seventh would end at 976 and run into the texts below
// the panel.
constexpr int kButtonTop = 352;
constexpr int kButtonStep = 94;
constexpr int kButtonHeight = 60;

// The longest operator name with its "!".
constexpr std::size_t kMaxOperatorName = 127;

// A loaded logo wider than this fills the panel's left part whole.
constexpr int kWideLogo = 180;
// The area taken from the source image, both for the built-in sprite and for a loaded logo of at
// most kWideLogo; whatever such a logo holds beyond this area is not drawn.
constexpr int kLogoWidth = 148, kLogoHeight = 52;

constexpr const wchar_t* kOperatorPopupTitle = L"Выберите оператора балансировочного станка:";
constexpr const wchar_t* kPasswordPrompt = L"Введите пароль оператора:";
constexpr const wchar_t* kNewPieceTitle = L"Введите параметры балансировки изделия:";
constexpr const wchar_t* kSettingsTitle = L"Измените параметры и настройте балансировочный станок:";
constexpr const wchar_t* kBalanceListTitle = L"Выберите изделие для балансировки:";
constexpr const wchar_t* kEditListTitle =
    L"Выберите изделие для редактирования параметров его балансировки:";
constexpr const wchar_t* kHistoryListTitle = L"История выполненных балансировок:";

Config::Item& item(int id) {
    return mainConfig().item(id);
}

// Null when the item is not an OperatorList, so callers test the result before they use it.
OperatorList* operators() {
    return dynamic_cast<OperatorList*>(&item(setting::o));
}

// The log-in state lives in the settings and not in the controller: logIn writes the name, logOut
// empties it.
bool loggedIn() {
    return !item(setting::operatorName).getStr().empty();
}

// The mark is part of the stored name. logIn appends it when it promotes an operator, so cutting
// or editing names must keep the last character.
bool isSpecialist(const Operator& entry) {
    return !entry.name.empty() && entry.name.back() == L'!';
}

}  // namespace

// The clock is kept as a plain pointer and not owned, so a clock handed in must outlive the menu.
MainController::MainController(platform::Clock* clock)
    : _clock(clock ? clock : &platform::steadyClock()) {}

// A failure time already stored stays as it is. It was read from the former clock, so a running
// lockout is measured correctly only if both clocks count from the same origin.
void MainController::setClock(platform::Clock* clock) {
    _clock = clock ? clock : &platform::steadyClock();
}

Controller* createMainController(View& view, const wchar_t* title) {
    auto* menu = new MainController;
    menu->_view = &view;
    menu->_title = title ? title : MainController::kTitle;
    return menu;
}

// ---------------------------------------------------------------------------
// Show and the commands

void MainController::show() {
    flushVolume(L".");
    // The buttons are built anew on each show; without this the old column would stay beneath the
    // new one with its outdated captions and states.
    _view->removeElements(*this);
    const OperatorList* list = operators();
    const bool haveOperators = list && list->rows() > 0;
    const bool in = loggedIn();
    struct Button {
        const wchar_t* caption;
        int id;
    };
    // The order matters: the loop below picks row 0 (log-in) and row 5 (settings) by their index,
    // and its count of 6 must match this table.
    const Button buttons[] = {
        {in ? L"Закончить работу оператора станка" : L"Начать работу оператора станка",
         kOperatorButton},
        {L"Балансировать изделие из базы данных", kBalanceList},
        {L"Добавить изделие в базу данных", kNewPiece},
        {L"Редактировать базу данных станка", kEditList},
        {L"История выполненных балансировок", kHistoryList},
        {L"Настроить параметры и обслужить станок", kSettings},
    };
    const int width = _view->logicalWidth() - 2 * kButtonX;
    for (int i = 0; i < 6; ++i) {
        // Without operator records nobody can log in, and only the settings are enabled. With
        // records row 0 is enabled in either state, while rows 1 to 5 wait for a logged-in
        // operator.
        bool enabled;
        if (!haveOperators)
            enabled = i == 5;
        else
            enabled = i == 0 || in;
        _view->addCommandElement(kButtonX, kButtonTop + kButtonStep * i, width, kButtonHeight,
                                 buttons[i].id, buttons[i].caption, 0, 0, nullptr, enabled);
    }
    // The flag keeps the notice to one appearance per menu object. Closing the notice runs
    // closeAbove and thus show again, which would otherwise lay the same notice once more, as
    // would each return from a child screen.
    if (!_writeFilterNoticeShown && item(setting::writeFilterOff).getBool()) {
        _writeFilterNoticeShown = true;
        layWriteFilterNotice();
    }
}

// Popups and child screens report here with the ids they were given when they were opened. While a
// popup's id is handled the popup is still the current controller, which operatorChosen and
// passwordTyped rely on to read its contents.
void MainController::onCommand(int id) {
    switch (id) {
        case kCloseAbove:
        case kNoticeClosed:
            closeAbove();
            break;
        case kTick:
            tick();
            break;
        case kBack:
            // The root has nothing to return to.
            if (Controller* current = _view->controller(); current && current != this)
                current->returnToParent();
            break;
        case kOperatorButton:
            if (loggedIn())
                logOut();
            else
                openOperatorPopup();
            break;
        case kOperatorChosen:
            operatorChosen();
            break;
        case kBalanceList:
        case kEditList:
        case kHistoryList:
            openList(id);
            break;
        case kNewPiece:
            openNewPiece();
            break;
        case kSettings:
            openSettings();
            break;
        case kPasswordTyped:
            passwordTyped();
            break;
        case kCheckDisk:
            checkDisk();
            break;
        case kQuit:
            quit();
            break;
        case kReboot:
            reboot();
            break;
        case kContinue:
            continueWithFilter();
            break;
        default:
            // Machine notifications, keys and everything else.
            break;
    }
}

// The second and the angle are stored in the View, from where draw takes the angle for its number.
// The machine may be null; the clock and the redraw go on without it.
void MainController::tick() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    if (_view->_clockSecond != local.tm_sec) _view->_clockSecond = local.tm_sec;
    if (MachineBase* machine = _view->machine()) {
        const double angle = machine->getAngle();
        if (_view->_dialValue != angle) _view->_dialValue = angle;
        machine->checkBrakeTimeout();
    }
    _view->redraw(-1);
}

// The menu is rebuilt after the base class has removed what lay above, because a log-in, a log-out
// or a settings change alters the captions and enabled states.
void MainController::closeAbove() {
    Controller::closeAbove();
    show();
    _view->redraw(-1);
}

// `next` already exists when the old popups are deleted, so its parent must be the menu itself and
// not one of those popups.
void MainController::replaceAbove(Controller* next) {
    Controller::closeAbove();
    _view->setController(next);
    next->show();
    _view->redraw(-1);
}

// A null screen leaves the menu as it is, which lets openSettings pass on an opener's result
// without a test of its own.
void MainController::openScreen(Controller* screen) {
    if (!screen) return;
    _view->setController(screen);
    screen->show();
    _view->redraw(-1);
}

// onCommand sends three ids here; whatever is neither kBalanceList nor kEditList opens the
// history.
void MainController::openList(int id) {
    ListController* list;
    const wchar_t* title;
    if (id == kBalanceList) {
        list = new BalanceListController;
        title = kBalanceListTitle;
    } else if (id == kEditList) {
        list = new EditListController;
        title = kEditListTitle;
    } else {
        list = new HistoryListController;
        title = kHistoryListTitle;
    }
    list->init(this, title);
    openScreen(list);
}

void MainController::openNewPiece() {
    const auto& open = screenOpeners().pieceEditor;
    if (!open) return;
    // The unique_ptr holds the new workpiece until an editor exists, so a refused opening frees it
    // on return. After release it must not be touched here.
    std::unique_ptr<WorkpieceBase> piece = createPiece();
    Controller* editor = open(this, piece.get(), kNewPieceTitle, true, kCloseAbove, 0, false);
    if (!editor) return;
    piece.release();  // the editor owns it now
    openScreen(editor);
}

void MainController::openSettings() {
    const auto& open = screenOpeners().settingsEditor;
    if (!open) return;
    openScreen(open(this, kSettingsTitle, kCloseAbove, 0));
}

// ---------------------------------------------------------------------------
// Log-in and log-out

void MainController::logOut() {
    item(setting::operatorName).setStr(L"");
    // Service mode ends with the log-out. logIn only ever switches it on, so without this line the
    // next operator would inherit it.
    item(setting::serviceMode).setBool(false);
    show();
    _view->redraw(-1);
}

void MainController::openOperatorPopup() {
    auto* popup = new PopupListController;
    popup->init(this, kOperatorPopupTitle);
    popup->_okId = kOperatorChosen;
    popup->_cancelId = kCloseAbove;
    popup->fillWithOperators();
    popup->open();
}

// Runs while the list popup is still current. Without a valid selection the function returns and
// leaves the popup open for another try.
void MainController::operatorChosen() {
    auto* popup = dynamic_cast<PopupListController*>(_view->controller());
    if (!popup) return;
    const int row = popup->selectedRow();
    OperatorList* list = operators();
    if (row < 0 || !list || row >= list->rows()) return;  // the popup stays
    // The row is remembered because the list popup is gone by the time the password arrives; logIn
    // finds the operator through this index.
    _operatorIndex = row;
    list->selectRow(row);
    const Operator* chosen = list->current();
    if (!chosen) return;
    // An operator without a password is logged in at once; otherwise the password prompt takes the
    // place of the list.
    if (chosen->password.empty()) {
        logIn(true);
        return;
    }
    replaceAbove(PopupInputController::create(this, kPasswordPrompt, kPasswordTyped, kCloseAbove,
                                              true, true, L""));
}

void MainController::passwordTyped() {
    auto* input = dynamic_cast<PopupInputController*>(_view->controller());
    if (!input) return;
    // A copy, because logIn takes only a view of the text and deletes the prompt before it
    // returns.
    const std::wstring typed = input->_text;
    logIn(false, typed);
}

bool MainController::serviceCodeMatches(std::wstring_view typed) const {
    // Only the whole entry counts, as the code's own digits: no sign, no
    // blanks, nothing after it. A store without a code matches nothing.
    if (typed.empty() || typed.size() > 3) return false;
    // Only the plain digits 0 to 9 pass: "+12" and "12 " end here, while "1234" has already failed
    // on its length.
    for (wchar_t c : typed)
        if (c < L'0' || c > L'9') return false;
    if (item(setting::serviceAccessCode).getStr().empty()) return false;
    return checkServiceAccessCode(typed);
}

// With the third failure at 50000 ms, entries are refused up to 79999 and taken again from 80000.
// The count stays after the wait, so one more failure starts a new wait at once.
bool MainController::entriesLocked() {
    if (_failedAttempts < kFreeAttempts) return false;
    return _clock->nowMs() - _lastFailureMs < kLockoutMs;
}

// The count belongs to the menu and not to an operator. The log line is written when the limit is
// reached, not again for later failures.
void MainController::countFailure() {
    ++_failedAttempts;
    _lastFailureMs = _clock->nowMs();
    if (_failedAttempts == kFreeAttempts)
        logLine(mainLog(), "Log-in: %d wrong entries in a row, further entries wait %d s",
                _failedAttempts, int(kLockoutMs / 1000));
}

// Every outcome removes the popup: a notice replaces it or closeAbove deletes it. A wrong password
// therefore leads back to the menu with nobody newly logged in and, unless maintenance is due,
// without a message.
void MainController::logIn(bool noPassword, std::wstring_view typed) {
    OperatorList* list = operators();
    std::wstring notice;
    if (list && _operatorIndex >= 0 && _operatorIndex < list->rows()) {
        // Determined over all records before any name is changed, since the promotion below adds
        // the very mark that is looked for.
        bool specialistExists = false;
        for (const Operator& entry : list->records())
            if (isSpecialist(entry)) specialistExists = true;
        // checkOperatorPassword receives only the text, so the operator must be the list's
        // selected row before it is called.
        list->selectRow(_operatorIndex);
        Operator* chosen = list->current();
        bool accepted = noPassword;
        bool byServiceCode = false;
        if (!noPassword) {
            // Tested before any comparison: during the wait a correct entry is refused as well.
            // Such an entry is not counted and does not prolong the wait.
            if (entriesLocked()) {
                logLine(mainLog(), "Log-in: entry refused while entries wait");
            } else if (serviceCodeMatches(typed)) {
                accepted = byServiceCode = true;
            } else if (list->checkOperatorPassword(typed)) {
                accepted = true;
            } else {
                countFailure();
            }
        }
        if (accepted && chosen) {
            _failedAttempts = 0;
            // A log-in by the service code switches service mode on and skips the promotion, so
            // the operator's name stays unchanged even when no specialist exists.
            if (byServiceCode) {
                item(setting::serviceMode).setBool(true);
                logLine(mainLog(), "Service log-in as operator \"%ls\"", chosen->name.c_str());
            } else if (!specialistExists) {
                // Leaves room for the mark: a name of 130 characters is cut to 126 and is 127 long
                // with its "!".
                if (chosen->name.size() >= kMaxOperatorName)
                    chosen->name.resize(kMaxOperatorName - 1);
                chosen->name += L'!';
                // A file that is there but could not be read is not written
                // over; a failed write leaves the name changed in memory.
                Config& config = mainConfig();
                const std::wstring file = mainSettingsFile();
                if (!file.empty() && !config.fileHoldsUnreadValues()) config.save(file);
                notice = kPromotedNotice;
            }
            // Set after a possible promotion, so that the stored name carries the same "!" as the
            // record in the list.
            item(setting::operatorName).setStr(chosen->name);
        }
    }
    // Looked at after each attempt, accepted or not. It replaces a promotion notice, and a count
    // equal to the interval does not yet trigger it.
    if (volatileConfig().item(setting::itemsCount).getInt() >
        item(setting::serviceInterval).getInt())
        notice = kMaintenanceNotice;
    if (!notice.empty())
        showNotice(notice);
    else
        closeAbove();
}

// Only the cancel id leads anywhere: it comes back as kNoticeClosed, upon which onCommand deletes
// the notice and rebuilds the menu.
void MainController::showNotice(const std::wstring& text) {
    auto* notice = new PopupConfirmController;
    notice->init(this, text.c_str());
    notice->_okId = 0;
    notice->_cancelId = kNoticeClosed;
    replaceAbove(notice);
}

// ---------------------------------------------------------------------------
// The write filter, the disk check and the reboot

void MainController::layWriteFilterNotice() {
    // Of the three answers, continuing and rebooting switch the write filter on, while the disk
    // check leaves its setting alone. All three go through onCommand.
    auto* notice = new PopupConfirmController;
    notice->init(this, kWriteFilterNotice);
    notice->_okId = kContinue;
    notice->_yesText = L"Продолжить";
    notice->_cancelId = kCheckDisk;
    notice->_noText = L"CHKDSK";
    notice->_thirdText = L"Перезагрузить";
    notice->_thirdId = kReboot;
    _view->setController(notice);
    notice->show();
}

void MainController::checkDisk() {
    platform::SystemCommands& system = platform::systemCommands();
    system.scheduleDiskCheck();
    restart();
}

void MainController::reboot() {
    platform::systemCommands().setWriteFilter(true);
    restart();
}

// A refusal puts the notice in place of the popup and keeps the program running; otherwise the
// popup is removed and the program ends with kQuitCode.
void MainController::restart() {
    // A refused restart must not leave the machine without its program.
    if (!platform::systemCommands().reboot()) {
        showNotice(ui::text::kRebootRefused);
        return;
    }
    closeAbove();
    quit();
}

void MainController::continueWithFilter() {
    platform::systemCommands().setWriteFilter(true);
    closeAbove();
}

void MainController::quit() {
    if (ui::WindowHost* window = _view->window()) window->quit(kQuitCode);
}

// ---------------------------------------------------------------------------
// Painting

void MainController::drawMenuHeader(ui::Canvas& canvas, const ui::Image& uiBitmap) {
    const int width = _view->logicalWidth();
    canvas.drawText(_title, _view->font(12), View::paletteColor(1), Rect{0, 8, width, 40},
                    TF::Center | TF::Top | TF::SingleLine);
    canvas.fillRect(Rect::fromEdges(22, 46, width - 22, 330), View::paletteColor(2));
    // Clears the small logo, which ends at 36 + 148 = 184. A wide logo pushes the name further
    // right: one of 300 pixels gives 22 + 300 + 14 = 336.
    int textX = 200;
    if (const ui::Image* logo = _view->logo(); logo && logo->width() > kWideLogo) {
        canvas.drawImage(*logo, 22, 46);
        textX = 22 + logo->width() + 14;
    } else if (logo) {
        canvas.drawImage(*logo, Rect{0, 0, kLogoWidth, kLogoHeight}, 36, 60);
    } else {
        const resources::Sprite& s = resources::sprite(resources::kSpriteLogo);
        canvas.drawImage(uiBitmap, Rect{s.x, s.y, kLogoWidth, kLogoHeight}, 36, 60);
    }
    canvas.fillRect(Rect::fromEdges(22, 330, width - 22, 910), View::paletteColor(3));
    canvas.drawText(item(setting::devName).getStr(), _view->font(22), View::paletteColor(1),
                    Rect::fromEdges(textX, 61, textX + 500, 113),
                    TF::Left | TF::VCenter | TF::SingleLine);
    const std::wstring& about =
        item(setting::serviceMode).getBool() ? _view->aboutTextService() : _view->aboutText();
    canvas.drawText(about, _view->font(3), View::paletteColor(1),
                    Rect::fromEdges(38, 912, 1100, 1000), TF::Left | TF::Top);
    canvas.drawText(L"Сбалансировано изделий на станке:", _view->font(3), View::paletteColor(1),
                    Rect::fromEdges(38, 932, width - 38, 1000), TF::Right | TF::Top);
    wchar_t count[16];
    std::swprintf(count, std::size(count), L"%d", item(setting::itemsCount).getInt());
    canvas.drawText(count, _view->font(19), View::paletteColor(1),
                    Rect::fromEdges(38, 958, width - 38, 1024), TF::Right | TF::Top);
}

// The header fills its panels first, so everything else must follow it; the buttons come last and
// lie on top.
void MainController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawMenuHeader(canvas, uiBitmap);
    drawHeader(canvas);
    drawOperator(canvas, false, true);
    _view->drawDial(canvas, false, false);
    drawValue(canvas, 532, 150, 218, false, nullptr, _view->_dialValue);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
}
