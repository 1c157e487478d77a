// The service menu as the engineer uses it: its rows, the logging buttons,
// the rows that open lists, the additional files and firmware choices, the
// write filter, the settings reset and copies, reboot and exit.
#include "ScreenFixture.h"
#include "service/CfgFileListController.h"
#include "service/ErrorsListController.h"
#include "service/FirmwareController.h"
#include "service/UpdateListController.h"
#include "settings/Schema.h"
#include "tests/platform/ScriptedProcessRunner.h"
#include "tests/service/FirmwareFixture.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"

namespace {

namespace text = service::text;

class ServiceMenuTest : public ServiceScreenTest {
protected:
    // The row element of the visible page with this caption.
    const Element* row(std::wstring_view caption) const { return find(caption); }
    // Types into the current keyboard popup and presses its "Готово".
    void type(const std::wstring& typed) {
        // The text is set directly instead of key by key, so the popup must already be current. A
        // failed ASSERT leaves only this helper, not the calling test.
        auto* keyboard = currentAs<PopupInputController>();
        ASSERT_NE(keyboard, nullptr);
        keyboard->_text = typed;
        ASSERT_TRUE(press(L"Готово"));
    }
};

}  // namespace

TEST_F(ServiceMenuTest, ElevenRowsLikeTheSettingsEditor) {
    ServiceListController& menu = openMenu();
    EXPECT_EQ(menu._title, L"Обновление и отладка");
    // Fatal, because the loop below indexes eleven rows.
    ASSERT_EQ(menu.rowCount(), 11);
    const std::vector<std::wstring> captions = {L"Обновить программное обеспечение",
                                                L"Обновить дополнительные файлы",
                                                L"Обновить прошивку платы",
                                                L"Регистрация событий",
                                                L"Снимки состояний системы",
                                                L"Отключить блокировку записи на диск",
                                                L"Сброс на настройки по умолчанию",
                                                L"Сохранить настройки станка",
                                                L"Загрузить настройки станка",
                                                L"Перезагрузить",
                                                L"Выход в ОС"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(menu._rows[std::size_t(i)]._title, captions[std::size_t(i)]);

    // Eight rows on the page: the action rows read "Открыть" and open on
    // release, the logging row shows its value.
    for (int i = 0; i < 8; ++i) {
        // Rows are 80 apart: row 0 stands at y 266, row 7 at 826.
        const Element* e = row(captions[std::size_t(i)]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->y, 266 + 80 * i);
        // The logging row has an id of its own and is selected by a press. The seven others share
        // kOpenRow, and only their value, the row index, tells which one was pressed.
        if (i == 3) {
            EXPECT_EQ(e->id, Controller::kFirstRow + 3);
            EXPECT_EQ(e->text2, L"Отключена");
            EXPECT_EQ(e->flags, ElementFlags::ListRow | ElementFlags::BoldText2);
        } else {
            EXPECT_EQ(e->id, ServiceListController::kOpenRow);
            EXPECT_EQ(e->value, i);
            EXPECT_EQ(e->text2, L"Открыть");
            EXPECT_EQ(e->flags, ElementFlags::ListRow | ElementFlags::RowOnRelease);
        }
    }
    // Index 9 lies beyond the eight rows of the first page, so there is no element for it until
    // the list is scrolled.
    EXPECT_EQ(row(L"Перезагрузить"), nullptr);
    ASSERT_NE(find(L"↕"), nullptr);
    const ui::Canvas& first = render("service-menu");
    // The title band and the list's grey field.
    EXPECT_TRUE(testing_ui::pixelIs(first, 30, 600, View::paletteColor(3), "service-menu"));

    scrollToEnd();
    ASSERT_NE(row(L"Выход в ОС"), nullptr);
    render("service-menu-end");
}

TEST_F(ServiceMenuTest, FirmwareRowIsGreyWhileTheWriteFilterIsOff) {
    openMenu();
    ASSERT_TRUE(row(L"Обновить прошивку платы")->enabled);
    const auto on = picture("service-menu");

    // The setting is true when the filter is off. It is changed here directly and not through the
    // menu, so the menu is shown again to take it up.
    mainConfig().item(setting::writeFilterOff).setBool(true);
    _menu->show();
    EXPECT_FALSE(row(L"Обновить прошивку платы")->enabled);
    EXPECT_TRUE(row(L"Обновить дополнительные файлы")->enabled);
    const auto off = picture("service-menu-write-filter-off");
    // The firmware row looks different, the row above it does not.
    const ui::Rect firmware{40, 266 + 160, 1100, 60}, files{40, 266 + 80, 1100, 60};
    // The rows start at y 426 and 346 and are compared 60 high out of a step of 80, so neither
    // rectangle reaches into the next row. The unchanged neighbour shows that the greying belongs
    // to the firmware row and not to the whole page.
    bool differs = false, filesDiffer = false;
    for (int y = firmware.y; y < firmware.bottom(); ++y)
        for (int x = firmware.x; x < firmware.right(); ++x)
            differs = differs || !(on->image().pixel(x, y) == off->image().pixel(x, y));
    for (int y = files.y; y < files.bottom(); ++y)
        for (int x = files.x; x < files.right(); ++x)
            filesDiffer = filesDiffer || !(on->image().pixel(x, y) == off->image().pixel(x, y));
    EXPECT_TRUE(differs);
    EXPECT_FALSE(filesDiffer);
    // A press on the grey row opens nothing.
    EXPECT_FALSE(press(L"Обновить прошивку платы"));
    // press() goes by caption and has already refused the disabled row. This is a click at a
    // point, 30 below the top of that row, which must have no effect either.
    click(500, 266 + 160 + 30);
    EXPECT_EQ(current(), _menu);
}

TEST_F(ServiceMenuTest, LoggingRowSwitchesCopiesAndSnaps) {
    openMenu();
    // The folder must be missing at first, or its presence after switching on would prove nothing.
    ASSERT_FALSE(fs::exists("logs"));
    ASSERT_TRUE(press(L"Регистрация событий"));
    // Unlike the action rows, this one is only selected by the press; logging is still off.
    EXPECT_EQ(_menu->selectedRow(), 3);
    // The buttons of the selected row, in the band above the list.
    const Element* value = find(L"Отключена");
    ASSERT_NE(value, nullptr);
    // The three buttons are 160 wide and 180 apart, which leaves gaps of 20: 720 to 880, 900 to
    // 1060, 1080 to 1240.
    EXPECT_EQ(value->x, 1080);
    EXPECT_EQ(find(L"Копировать")->x, 900);
    EXPECT_EQ(find(L"Снимок!")->x, 720);
    for (const wchar_t* caption : {L"Отключена", L"Копировать", L"Снимок!"}) {
        EXPECT_EQ(find(caption)->y, 200);
        EXPECT_EQ(find(caption)->width, 160);
        EXPECT_EQ(find(caption)->height, 40);
    }
    render("service-menu-logging-off");

    // Switched on: the folder is made and the board logs.
    int presents = _host.presents;
    // The button shows the present state and not the action, so "Отключена" is pressed to switch
    // logging on.
    ASSERT_TRUE(press(L"Отключена"));
    // Switching on shows no wait notice, so its number of frames is the measure for switching off
    // below.
    const int framesWithoutOverlay = _host.presents - presents;
    EXPECT_TRUE(fs::is_directory("logs"));
    EXPECT_EQ(popupText(), text::kLoggingOn);
    // The list holds the commands to the board in order, so it shows sequence as well as number.
    EXPECT_EQ(_machine->logging, std::vector<bool>{true});
    render("service-menu-logging-on-message");
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(current(), _menu);
    EXPECT_EQ(_menu->_rows[3]._value, L"Включена");
    ASSERT_NE(find(L"Включена"), nullptr);

    // Copied to the drive: the board pauses around the copy.
    writeText("logs/main.log", "line\n");
    // Called for its effect on the drive; the path it returns is not needed here.
    driveFolder();
    ASSERT_TRUE(press(L"Копировать"));
    // rfind with position 0 matches only at the beginning. The number of files is left open.
    EXPECT_EQ(popupText().rfind(L"Скопировано файлов: ", 0), 0u) << utf8(popupText());
    // The first true is from switching on. The copy adds false before it and true after it, so
    // logging is running again at the end.
    EXPECT_EQ(_machine->logging, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(press(L"OK"));

    // Switched off: the files go and the folder with them; the wait notice
    // lay over the menu meanwhile and the message replaced it.
    presents = _host.presents;
    ASSERT_TRUE(press(L"Включена"));
    // Exactly one frame more than switching on: the wait notice was presented once.
    EXPECT_EQ(_host.presents - presents, framesWithoutOverlay + 1);
    EXPECT_FALSE(fs::exists("logs"));
    EXPECT_EQ(popupText(), text::kLoggingOff);
    // The message lies directly on the menu, so the wait notice is not left beneath it.
    EXPECT_EQ(current()->_parent, _menu);
    EXPECT_EQ(_menu->_rows[3]._value, L"Отключена");
    ASSERT_TRUE(press(L"OK"));

    // The snapshot asks for its description first, over the menu.
    ASSERT_TRUE(press(L"Снимок!"));
    auto* description = currentAs<PopupInputController>();
    ASSERT_NE(description, nullptr);
    // The description is asked for over the menu, so the menu is still there underneath.
    EXPECT_EQ(description->_parent, _menu);
    EXPECT_EQ(description->_title,
              L"Введите краткое описание причины создания снимка состояния системы:");
}

TEST_F(ServiceMenuTest, ListRowsOpenTheirScreensAndComeBack) {
    openMenu();

    ASSERT_TRUE(press(L"Обновить программное обеспечение"));
    auto* updates = currentAs<UpdateListController>();
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->_parent, _menu);
    EXPECT_EQ(updates->_title, L"Обновление и отладка");
    ASSERT_TRUE(press(L"Выход"));
    EXPECT_EQ(current(), _menu);

    // "Загрузить настройки станка" is the ninth row and not on the first page.
    scrollToEnd();
    ASSERT_TRUE(press(L"Загрузить настройки станка"));
    auto* copies = currentAs<CfgFileListController>();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->_parent, _menu);
    ASSERT_TRUE(press(L"Выход"));
    EXPECT_EQ(current(), _menu);

    // Back to the start of the list: the first row is pressed again below, and it is not on the
    // page that shows the last one.
    _view->onKey(Controller::kKeyHome);
    ASSERT_TRUE(press(L"Снимки состояний системы"));
    auto* snapshots = currentAs<ErrorsListController>();
    ASSERT_NE(snapshots, nullptr);
    EXPECT_EQ(snapshots->_parent, _menu);
    EXPECT_EQ(snapshots->_title, L"Обновление и отладка");
    ASSERT_TRUE(press(L"Выход"));
    EXPECT_EQ(current(), _menu);
    // Opened a second time, to show that closing the list earlier did not use up the row.
    ASSERT_TRUE(press(L"Обновить программное обеспечение"));
    EXPECT_NE(currentAs<UpdateListController>(), nullptr);

    // "Выход" of the menu goes to the settings editor as the back command.
    ASSERT_TRUE(press(L"Выход"));
    // The first "Выход" closed the update list; this one is the button of the menu.
    ASSERT_TRUE(press(L"Выход"));
    // The menu does not change the screen itself here: it sends command 5 to the editor. Reboot
    // and exit send 0.
    EXPECT_EQ(_editor->commands.back(), 5);
}

TEST_F(ServiceMenuTest, AdditionalFilesFromTheChosenFolder) {
    openMenu();
    // No folder on the drive.
    ASSERT_TRUE(press(L"Обновить дополнительные файлы"));
    EXPECT_EQ(popupText(), text::kNoFilesFolder);
    ASSERT_TRUE(press(L"OK"));

    // Plain files only: copied at once.
    fs::create_directory("history");
    const fs::path files = driveFolder() / "files";
    // With no folders beside it there is nothing to choose, so the message comes without a popup
    // list.
    writeText(files / "extra.txt", "new");
    ASSERT_TRUE(press(L"Обновить дополнительные файлы"));
    EXPECT_EQ(popupText(), L"Обновлено файлов: 1, ошибок: 0");
    EXPECT_EQ(readText("extra.txt"), "new");
    ASSERT_TRUE(press(L"OK"));

    // Plain files and the folders B and A: the choice ".", A, B.
    writeText(files / "B/b.txt", "b");
    // Written after B, so the expected order A, B cannot come from the order of creation.
    writeText(files / "A/a.txt", "a");
    // The beginning of the name directs the file: "2hist" is dropped and the rest goes into
    // "history", as rotor_20201217101010.dat.
    writeText(files / "A/2histrotor_20201217101010.dat", "h");
    ASSERT_TRUE(press(L"Обновить дополнительные файлы"));
    auto* choice = currentAs<PopupListController>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->_title, L"Выберите каталог с файлами для обновления");
    // Fatal, because the rows are indexed next. "." stands for the plain files lying in the folder
    // itself.
    ASSERT_EQ(choice->rowCount(), 3);
    EXPECT_EQ(choice->_rows[0].text, L".");
    EXPECT_EQ(choice->_rows[1].text, L"A");
    EXPECT_EQ(choice->_rows[2].text, L"B");
    render("service-files-choice");
    ASSERT_TRUE(press(L"A"));
    ASSERT_TRUE(press(L"Готово"));
    // The two files of A only. Neither extra.txt beside the folders nor the file in B is counted.
    EXPECT_EQ(popupText(), L"Обновлено файлов: 2, ошибок: 0");
    EXPECT_EQ(readText("a.txt"), "a");
    EXPECT_EQ(readText("history/rotor_20201217101010.dat"), "h");
    EXPECT_FALSE(fs::exists("b.txt"));
    ASSERT_TRUE(press(L"OK"));

    // Cancelled: nothing copied.
    ASSERT_TRUE(press(L"Обновить дополнительные файлы"));
    ASSERT_TRUE(press(L"Отмена"));
    EXPECT_EQ(current(), _menu);
    EXPECT_FALSE(fs::exists("b.txt"));
}

TEST_F(ServiceMenuTest, FirmwareChosenThenTheBoardHandedOver) {
    ScriptedProcessRunner runner;
    _menu = &openMenu();
    _menu->_firmwareEnvironment.runner = &runner;
    _menu->_firmwareEnvironment.clock = &_clock;
    _menu->_firmwareEnvironment.devicePresent = [] { return false; };

    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    EXPECT_EQ(popupText(), L"Не найден каталог с прошивками");
    ASSERT_TRUE(press(L"OK"));

    const fs::path dfu = driveFolder() / "dfu";
    // The name beginning with a dot and the one with another extension must not be offered. The
    // two others are listed although they hold only "x": the list goes by name, and the contents
    // are checked after the choice.
    for (const char* name : {"fw-10.dfu", "fw-9.dfu", ".fw-7.dfu", "notes.txt"})
        writeText(dfu / name, "x");
    // The only well-formed file, so it is the one used wherever the board is to be asked.
    writeText(dfu / "fw-8.dfu", testing_firmware::dfuFile(std::string(2048, '\x5A')));
    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    auto* choice = currentAs<PopupListController>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->_title, L"Выберите прошивку");
    ASSERT_EQ(choice->rowCount(), 3);
    // The order is backwards by characters and not by number: "1" comes before "8", so fw-10 ends
    // up below fw-8.
    EXPECT_EQ(choice->_rows[0].text, L"fw-9.dfu");
    EXPECT_EQ(choice->_rows[1].text, L"fw-8.dfu");
    EXPECT_EQ(choice->_rows[2].text, L"fw-10.dfu");
    render("service-firmware-choice");

    // Nothing chosen: back to the menu, the board untouched.
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(current(), _menu);
    // Counts how often the board was asked to go into update mode, whether it agreed or not.
    EXPECT_EQ(_machine->updateRequests, 0);

    // A file that is no DFU file, or gone since the choice: the board is
    // not handed over, and the message says why.
    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    ASSERT_TRUE(press(L"fw-9.dfu"));
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(popupText(), L"Ошибка!\nФайл прошивки повреждён или не является файлом DFU!");
    ASSERT_TRUE(press(L"OK"));
    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    ASSERT_TRUE(press(L"fw-10.dfu"));
    // Removed while the choice is still open, so the name is in the list but the file is gone when
    // "Готово" is pressed.
    fs::remove(dfu / "fw-10.dfu");
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(popupText(), L"Ошибка!\nФайл прошивки не найден!");
    ASSERT_TRUE(press(L"OK"));
    // Both files were refused before the board was asked. The order matters, since a board already
    // handed over would be waiting for a file that cannot be used.
    EXPECT_EQ(_machine->updateRequests, 0);

    // The board refuses: the message says so, then the menu.
    _machine->agreesToUpdate = false;
    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    ASSERT_TRUE(press(L"fw-8.dfu"));
    ASSERT_TRUE(press(L"Готово"));
    // The file passed its check, so this is the first request to reach the board, and it counts
    // although the board refuses.
    EXPECT_EQ(_machine->updateRequests, 1);
    EXPECT_EQ(popupText(), L"Ошибка!\nПлата не перешла в режим обновления прошивки!");
    render("service-firmware-refused");
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(current(), _menu);

    // Handed over: the strip screen replaces the choice.
    _machine->agreesToUpdate = true;
    ASSERT_TRUE(press(L"Обновить прошивку платы"));
    ASSERT_TRUE(press(L"fw-8.dfu"));
    ASSERT_TRUE(press(L"Готово"));
    auto* firmware = currentAs<FirmwareController>();
    ASSERT_NE(firmware, nullptr);
    // The parent is the menu and not the choice, so leaving the strip does not lead back to the
    // list of files.
    EXPECT_EQ(firmware->_parent, _menu);
    EXPECT_EQ(firmware->strip().update().file(), L"fw-8.dfu");
    EXPECT_EQ(firmware->strip().update().dfuFolder(), platform::fromUtf8(dfu.string()));
    // The view is 100 high now, and the controller holds 1024 apart from it. The window is resized
    // to the same strip, 1280 by 100, and kept on top.
    EXPECT_EQ(_view->logicalHeight(), 100);
    EXPECT_EQ(firmware->savedHeight(), 1024);
    EXPECT_TRUE(_host.topMost);
    EXPECT_EQ(_host.resizedTo.width, 1280);
    EXPECT_EQ(_host.resizedTo.height, 100);
}

TEST_F(ServiceMenuTest, WriteFilterOffThenReboot) {
    // A reference to the record of filter requests, so each check below sees its current contents.
    const std::vector<bool>& filter = _system.filter;
    openMenu();

    // "Нет" changes nothing.
    ASSERT_TRUE(press(L"Отключить блокировку записи на диск"));
    EXPECT_EQ(popupText(), L"Отключить блокировку?");
    render("service-write-filter-question");
    ASSERT_TRUE(press(L"Нет"));
    EXPECT_EQ(current(), _menu);
    EXPECT_TRUE(filter.empty());

    ASSERT_TRUE(press(L"Отключить блокировку записи на диск"));
    ASSERT_TRUE(press(L"Да"));
    // One request, with false for "filter off". The setting checked next has the opposite sense
    // and becomes true.
    EXPECT_EQ(filter, std::vector<bool>{false});
    EXPECT_TRUE(mainConfig().item(setting::writeFilterOff).getBool());
    EXPECT_EQ(popupText(), L"Блокировка записи отключена!\nСейчас будет произведена перезагрузка!");
    render("service-write-filter-off");
    // The restart waits for the OK, so the operator can read the message first.
    EXPECT_EQ(_system.count("reboot"), 0);
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(_system.count("reboot"), 1);
    // The program ends as it does from the reboot row: code 33 and command 0 to the editor.
    EXPECT_EQ(_host.quitCode, 33);
    EXPECT_EQ(_editor->commands.back(), 0);
}

TEST_F(ServiceMenuTest, WriteFilterThatStaysOnIsReported) {
    // The filter refuses, or (this system's own commands, on a runner that
    // starts nothing) there is no filter at all.
    for (const bool withFilter : {false, true}) {
        SCOPED_TRACE(withFilter);
        // Used by the pass with a filter: the system takes the request but the filter stays on.
        // The other pass replaces the system commands altogether.
        _system.filterSwitches = false;
        _system.calls.clear();
        // The runner and the commands built on it live for one pass only, so the global pointer
        // must be set back to _system before the pass ends.
        ScriptedProcessRunner runner;
        platform::LinuxSystemCommands noFilter(runner);
        if (!withFilter) platform::setSystemCommands(&noFilter);
        openMenu();
        ASSERT_TRUE(press(L"Отключить блокировку записи на диск"));
        ASSERT_TRUE(press(L"Да"));
        EXPECT_EQ(popupText(), L"Ошибка!\nНе удалось отключить блокировку записи!");
        // The setting follows the result and not the request. Were it true, the firmware row would
        // turn grey although the filter is still on.
        EXPECT_FALSE(mainConfig().item(setting::writeFilterOff).getBool());
        ASSERT_TRUE(press(L"OK"));
        EXPECT_EQ(current(), _menu);
        EXPECT_EQ(_system.count("reboot"), 0);
        // Without a filter not a single command is started, neither for the filter nor for a
        // reboot.
        EXPECT_TRUE(runner.argvs().empty());
        EXPECT_EQ(_host.quitCode, -1);
        // Each pass opens a menu of its own. The view is given the editor first, so that it does
        // not point to the menu when that is detached and deleted.
        _view->setController(_editor);
        _menu->detach(nullptr);
        delete _menu;
        platform::setSystemCommands(&_system);
    }
}

TEST_F(ServiceMenuTest, RebootAndExitEndTheProgram) {
    openMenu();
    scrollToEnd();
    ASSERT_TRUE(press(L"Перезагрузить"));
    EXPECT_EQ(popupText(), L"Перезагрузить?");
    ASSERT_TRUE(press(L"Нет"));
    EXPECT_EQ(_system.count("reboot"), 0);
    EXPECT_EQ(_host.quitCode, -1);

    ASSERT_TRUE(press(L"Перезагрузить"));
    ASSERT_TRUE(press(L"Да"));
    EXPECT_EQ(_system.count("reboot"), 1);
    EXPECT_EQ(_host.quitCode, 33);
    EXPECT_EQ(_editor->commands.back(), 0);
    // The question is gone; the menu is current until the editor closes it.
    EXPECT_EQ(current(), _menu);

    // Both records are cleared, so the code and the command below can come only from the exit row.
    _host.quitCode = -1;
    _editor->commands.clear();
    ASSERT_TRUE(press(L"Выход в ОС"));
    // The count stays at 1. Exit gives the same code and command as a reboot, and only the missing
    // system request tells them apart. It also asks no question.
    EXPECT_EQ(_system.count("reboot"), 1);
    EXPECT_EQ(_host.quitCode, 33);
    EXPECT_EQ(_editor->commands, std::vector<int>{0});
}

// A restart the system refuses leaves the program running, and says so:
// from the row and from the write-filter message alike.
TEST_F(ServiceMenuTest, RefusedRebootIsShownAndTheProgramStays) {
    // The system still counts the request but turns it down.
    _system.rebootAccepted = false;
    openMenu();
    ASSERT_TRUE(press(L"Отключить блокировку записи на диск"));
    ASSERT_TRUE(press(L"Да"));
    // This OK closes the message about the filter and asks for the restart. The refusal then
    // appears as a second message.
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(popupText(), ui::text::kRebootRefused);
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(current(), _menu);

    scrollToEnd();
    ASSERT_TRUE(press(L"Перезагрузить"));
    ASSERT_TRUE(press(L"Да"));
    EXPECT_EQ(popupText(), ui::text::kRebootRefused);
    render("service-reboot-refused");
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(current(), _menu);
    // One request from each way, both refused.
    EXPECT_EQ(_system.count("reboot"), 2);
    EXPECT_EQ(_host.quitCode, -1);
    // The emptiness is tested first, because back() must not be called on an empty vector.
    EXPECT_TRUE(_editor->commands.empty() || _editor->commands.back() != 0);
}

TEST_F(ServiceMenuTest, ResetByTheTypedCodeKeepsTheOperator) {
    mainConfig().item(setting::operatorName).setStr(L"Сидоров!");
    mainConfig().item(setting::serviceMode).setBool(true);
    // 9 is a value to recognise: it must survive the wrong code and be gone after the right one.
    mainConfig().item(setting::power).setFloat(9);
    // Saved, so that the file on disk holds these values and can be compared as text after the
    // wrong code.
    ASSERT_TRUE(mainConfig().save().ok);
    const std::string before = readText("db/tvk.cfg");
    openMenu();

    ASSERT_TRUE(press(L"Сброс на настройки по умолчанию"));
    auto* keyboard = currentAs<PopupInputController>();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->_title, L"Введите код для сброса настроек:");
    EXPECT_TRUE(keyboard->_numeric);
    EXPECT_TRUE(keyboard->_password);
    // Set directly and not through type(), so the screen can be rendered before "Готово" closes
    // the keyboard.
    keyboard->_text = L"12";
    render("service-reset-code");
    ASSERT_TRUE(press(L"Готово"));
    EXPECT_EQ(popupText(), text::kWrongResetCode);
    // A wrong code must leave both the file and the settings in memory as they were.
    EXPECT_EQ(readText("db/tvk.cfg"), before);
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 9);
    ASSERT_TRUE(press(L"OK"));

    ASSERT_TRUE(press(L"Сброс на настройки по умолчанию"));
    type(std::to_wstring(kStandardResetCode));
    EXPECT_EQ(popupText(), text::kSettingsReset);
    // Only "no longer 9" is asked, so the test does not depend on what the default is.
    EXPECT_NE(mainConfig().item(setting::power).getFloat(), 9);
    EXPECT_EQ(mainConfig().item(setting::operatorName).getStr(), L"Сидоров!");
    EXPECT_TRUE(mainConfig().item(setting::serviceMode).getBool());
    render("service-reset-done");
    ASSERT_TRUE(press(L"OK"));
    EXPECT_EQ(current(), _menu);
}

TEST_F(ServiceMenuTest, SettingsCopySavedWhereChosen) {
    // Prepares the drive, which the case saving to "Флешка" needs.
    driveFolder();
    openMenu();
    // The two empty values differ: an empty file with a message is a refused name, and a null
    // message is a cancelled question.
    struct Case {
        const wchar_t* name;
        const wchar_t* where;
        fs::path file;  // empty: nothing saved
        const wchar_t* message;
    };
    // Joined to "configs", the name "../db/x" would lead to db/x.cfg, beside the main settings
    // file. It must be refused, and the last check looks for that file.
    const std::vector<Case> cases = {
        {L"Копия 1", L"Станок", "configs/Копия 1.cfg", text::kSettingsSaved},
        {L"Копия 2", L"Флешка", _usb / "tvk/configs/Копия 2.cfg", text::kSettingsSaved},
        {L"../db/x", L"Станок", "", text::kBadCopyName},
        {L"Копия 3", L"Отмена", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        ASSERT_TRUE(press(L"Сохранить настройки станка"));
        auto* keyboard = currentAs<PopupInputController>();
        ASSERT_NE(keyboard, nullptr);
        EXPECT_EQ(keyboard->_title, L"Введите имя для записываемых настроек:");
        EXPECT_FALSE(keyboard->_numeric);
        type(c.name);
        // The question comes even for the bad name: it is refused only after the place has been
        // chosen.
        EXPECT_EQ(popupText(), L"Где сохранить текущие настройки?");
        // The keyboard is closed by now, so the menu itself holds the name until the place is
        // known.
        EXPECT_EQ(_menu->_copyName, c.name);
        ASSERT_NE(find(L"Станок"), nullptr);
        ASSERT_NE(find(L"Флешка"), nullptr);
        ASSERT_NE(find(L"Отмена"), nullptr);
        if (c.file == "configs/Копия 1.cfg") render("service-copy-where");
        ASSERT_TRUE(press(c.where));
        // A cancelled question shows no message, so there is no OK to press and the rest of the
        // pass is left out.
        if (!c.message) {
            EXPECT_EQ(current(), _menu);
            continue;
        }
        EXPECT_EQ(popupText(), c.message);
        if (!c.file.empty()) {
            // The copy has the same bytes as the main settings file.
            EXPECT_EQ(readText(c.file), readText("db/tvk.cfg"));
        }
        ASSERT_TRUE(press(L"OK"));
        EXPECT_EQ(current(), _menu);
    }
    // Of the four cases only the first leaves a file on the machine; the second went to the drive.
    EXPECT_EQ(namesIn("configs"), std::vector<std::string>{"Копия 1.cfg"});
    EXPECT_FALSE(fs::exists("db/x.cfg"));
}
