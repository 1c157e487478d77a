// The snapshot list of the service menu and the snapshots a screen takes:
// rows newest first, "Удалить" and "Удалить до" after their confirmations,
// the description popup and the wait overlay around the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "service/ErrorsListController.h"
#include "service/Snapshot.h"
#include "service/SnapshotHooks.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/ViewFixture.h"
#include "ui/WelderController.h"

namespace {

namespace fs = std::filesystem;
using testing_ui::ViewTest;

// Drives the snapshot list and the taking of snapshots through commands, popup callbacks and timer
// ticks, then checks which controller is current and what lies in the errors folder. That folder
// is relative, so each test works in its own temporary working folder. Deleting takes two steps: a
// command on the list opens a confirmation, and the popup hands the confirmed command back to the
// list. Taking a snapshot either asks for a description first or, given a number, writes at once.
class ErrorsListTest : public ViewTest {
protected:
    // The folder name carries both label and time: A_20261219100000 is listed as A and sorted by
    // the digits after the underscore.
    void snapshot(const std::string& folder) {
        fs::create_directories(fs::path("errors") / folder);
        std::ofstream(fs::path("errors") / folder / "tvk.cfg") << "x";
    }
    ErrorsListController* open() {
        auto* list = ErrorsListController::create(_root, L"Снимки", _clock);
        _view->setController(list);
        list->show();
        return list;
    }
    std::vector<std::wstring> names(const ErrorsListController& list) {
        std::vector<std::wstring> out;
        for (const TListItem& row : list._rows)
            out.push_back(row.text);
        return out;
    }
    // Declared before _cwd because members are built in this order and destroyed in reverse: the
    // folder must exist before it is entered and must outlast the stay in it.
    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

TEST_F(ErrorsListTest, RowsNewestFirstAndDeleteOneOrAllOlder) {
    // Made out of time order, so neither creation order nor the alphabet gives the expected B, A,
    // C, D.
    snapshot("A_20261219100000");
    snapshot("B_20261219110000");
    snapshot("C_20261219090000");
    snapshot("D_20261219080000");
    ErrorsListController* list = open();
    EXPECT_EQ(names(*list), (std::vector<std::wstring>{L"B", L"A", L"C", L"D"}));
    render();
    testing_ui::saveScreen(*_canvas, "errors-list");

    // "Удалить" on the second row: asks, then deletes only it.
    list->onCommand(Controller::kFirstRow + 1);
    list->onCommand(ErrorsListController::kDeleteOne);
    auto* popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title, L"Подтвердите, что хотите удалить текущую историю:");
    EXPECT_EQ(popup->_deleteItemText, std::wstring(L"A"));
    render();
    testing_ui::saveScreen(*_canvas, "errors-list-confirm");
    popup->onCommand(ErrorsListController::kConfirmOne);  // passed to the list
    EXPECT_EQ(_view->controller(), list);
    EXPECT_EQ(names(*list), (std::vector<std::wstring>{L"B", L"C", L"D"}));
    // The selection keeps its index, not its snapshot: with A gone, index 1 is now C, the row the
    // next command works on.
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_FALSE(fs::exists("errors/A_20261219100000"));

    // "Удалить до" on the second row: it and every older one.
    list->onCommand(ErrorsListController::kDeleteOlder);
    // Each delete command opens a new popup, so the earlier pointer must not be used again.
    popup = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->_title,
              L"Подтвердите, что хотите удалить всю историю до этой (включительно):");
    // "Нет" keeps everything.
    popup->onCommand(ErrorsListController::kClosePopup);
    EXPECT_EQ(_view->controller(), list);
    EXPECT_EQ(list->rowCount(), 3);
    list->onCommand(ErrorsListController::kDeleteOlder);
    _view->controller()->onCommand(ErrorsListController::kConfirmOlder);
    EXPECT_EQ(names(*list), std::vector<std::wstring>{L"B"});
    // C and D are gone, so index 1 no longer exists and the selection moves to the last row left,
    // B.
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_TRUE(fs::exists("errors/B_20261219110000"));
}

// With index 0 selected, "this and older" covers the whole list. The selection becomes -1, and the
// errors folder itself stays, empty.
TEST_F(ErrorsListTest, DeleteOlderOnTheNewestDeletesEverySnapshot) {
    snapshot("A_20261219100000");
    snapshot("B_20261219110000");
    ErrorsListController* list = open();
    list->onCommand(Controller::kFirstRow);
    list->onCommand(ErrorsListController::kDeleteOlder);
    _view->controller()->onCommand(ErrorsListController::kConfirmOlder);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_TRUE(fs::is_empty("errors"));
    // Without a selection there is nothing to delete or copy.
    EXPECT_EQ(_view->elementCount(), 1);  // "Выход"
}

// Controller::takeSnapshot on a screen, with the hooks the program installs.
class TakeSnapshotTest : public ErrorsListTest {
protected:
    void SetUp() override {
        ErrorsListTest::SetUp();
        // Installed with this test's clock, which is why the wait can be measured on that clock
        // below.
        service::installSnapshotHooks(_clock);
        screen([](View&) {});
    }
};

TEST_F(TakeSnapshotTest, DescribedSnapshotGoesThroughThePopupAndTheOverlay) {
    // Code 0 asks for a description before anything is written.
    _root->takeSnapshot(0);
    auto* input = dynamic_cast<PopupInputController*>(_view->controller());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->_title,
              L"Введите краткое описание причины создания снимка состояния системы:");
    // A slash would split the folder name into two levels, so the written name must have an
    // underscore in its place.
    input->_text = L"вибрация/шум";
    const auto before = _clock.nowMs();
    // Copied first, because the call closes the popup that holds the function; the copy keeps it
    // alive until the call returns.
    const std::function<void()> ok = input->_onOk;
    ok();
    EXPECT_EQ(_view->controller(), _root);
    // The overlay stays up for at least this long, however quickly the files are written.
    EXPECT_GE(_clock.nowMs() - before, service::kSnapshotWaitMs);
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator("errors"))
        folders.push_back(e.path().filename().string());
    ASSERT_EQ(folders.size(), 1u);
    // rfind from position 0 tests for a prefix; what follows the description is left open.
    EXPECT_EQ(folders[0].rfind("вибрация_шум_", 0), 0u) << folders[0];
}

TEST_F(TakeSnapshotTest, CancelAndEmptyDescription) {
    _root->takeSnapshot(0);
    auto* input = dynamic_cast<PopupInputController*>(_view->controller());
    ASSERT_NE(input, nullptr);
    std::function<void()> cancel = input->_onCancel;
    cancel();
    EXPECT_EQ(_view->controller(), _root);
    // Cancelling does not even create the errors folder, so the folder found later comes from the
    // second attempt.
    EXPECT_FALSE(fs::exists("errors"));
    _root->takeSnapshot(0);
    input = dynamic_cast<PopupInputController*>(_view->controller());
    ASSERT_NE(input, nullptr);
    const std::function<void()> ok = input->_onOk;
    ok();
    ASSERT_TRUE(fs::exists("errors"));
    const std::string name = fs::directory_iterator("errors")->path().filename().string();
    // The literal is split because E is a hex digit: written together, \x91E would be read as one
    // escape.
    EXPECT_EQ(name.rfind("\xD0\x91"
                         "E\xD0\x97 \xD0\x98\xD0\x9C\xD0\x95\xD0\x9D\xD0\x98_",
                         0),
              0u)
        << name;
}

TEST_F(TakeSnapshotTest, NumberedSnapshotLeavesTheCallerCurrent) {
    // The lost-USB popup's OK: the snapshot 9999, then the popup closes.
    PopupConfirmController* popup = new PopupConfirmController;
    popup->setupWithOkNoCancel(_root, L"popup", nullptr);
    _view->setController(popup);
    popup->show();
    // A numbered snapshot asks for no description, so the caller's popup must be current again
    // when the call returns.
    viewHooks().takeSnapshot(*_view, View::kLinkLostSnapshotCode);
    EXPECT_EQ(_view->controller(), popup);
    const std::string name = fs::directory_iterator("errors")->path().filename().string();
    EXPECT_EQ(name.rfind("9999_", 0), 0u) << name;
}

// A snapshot that could not be written is told at the next tick, over the
// screen the caller went on to; one that was written says nothing.
TEST_F(TakeSnapshotTest, ASnapshotNotWrittenIsTold) {
    // The good case runs first, to show that the tick after a written snapshot opens no notice.
    _root->takeSnapshot(9901 + kSnapshotNumberCode);
    _view->onTimer();
    EXPECT_EQ(_view->controller(), _root);

    fs::remove_all("errors");
    // A plain file takes the folder's name, so no snapshot folder can be made below it. The
    // temporary stream closes at the end of the statement, before the snapshot is tried.
    std::ofstream("errors") << "not a folder";
    _root->takeSnapshot(9901 + kSnapshotNumberCode);
    // The failure is held back until the timer, so the caller can still change screens without the
    // notice getting in the way.
    EXPECT_EQ(_view->controller(), _root);
    _view->onTimer();
    auto* notice = dynamic_cast<PopupConfirmController*>(_view->controller());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->_title, L"Ошибка!\nНевозможно записать снимок состояния системы!");
    const std::function<void()> ok = notice->_onOk;
    ok();
    EXPECT_EQ(_view->controller(), _root);
    // Another tick shows that the failure is told once and not repeated after OK.
    _view->onTimer();
    EXPECT_EQ(_view->controller(), _root);
}

}  // namespace
