// The protocol wizard: the prompt chains of the ordinary and the machine-test
// protocol, the stored texts, the file on the drive and the errors.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "ScreenFixture.h"
#include "machine/FakeWorkpiece.h"
#include "platform/MountTable.h"
#include "platform/Text.h"
#include "screens/ProtocolWizard.h"
#include "ui/PopupController.h"

namespace {

using namespace testing_screens;

// A workpiece whose texts, scheme and protocol result the test sets.
class ScriptedPiece : public FakeWorkpiece {
public:
    std::map<std::string, std::wstring> texts;
    bool testScheme = false;
    // Returned by `makeProtocol`: 0 lets the wizard report success, and the failure test sets 1.
    int protocolResult = 0;
    std::vector<std::wstring> protocolPaths;  // "" for a print
    // Set to true by the destructor when not null. The flag has to outlive the piece, or this
    // pointer must be cleared first.
    bool* deleted = nullptr;

    ~ScriptedPiece() override {
        if (deleted) *deleted = true;
    }
    void setString(std::string_view key, std::wstring_view text) override {
        texts[std::string(key)] = text;
    }
    // Looks the key up with `find`, so that reading a missing text gives an empty string without
    // adding an entry to `texts`.
    std::wstring getString(std::string_view key) override {
        const auto it = texts.find(std::string(key));
        return it == texts.end() ? std::wstring() : it->second;
    }
    bool isTestScheme() override { return testScheme; }
    // Each call is recorded, even one that is set to fail, so the tests can tell a failed protocol
    // from one that was never attempted.
    int makeProtocol(bool, const std::wstring* path) override {
        protocolPaths.push_back(path ? *path : L"");
        return protocolResult;
    }
};

// The screen the wizard runs over; it records the commands it gets.
class OwnerScreen : public Controller {
public:
    std::vector<int> commands;
    void show() override { _view->removeElements(*this); }
    void onCommand(int id) override {
        // Recorded before it is passed on, so the id is in the list whatever the parent does with
        // it.
        commands.push_back(id);
        passToParent(id);
    }
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    }
};

// Runs the wizard over an `OwnerScreen` placed above the main menu. A test starts
// `runProtocolWizard`, answers the prompts in turn, then looks at the texts and paths kept by
// `_piece`, the ids kept by `_owner` and the notice on top.
class Wizard : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The wizard finds the drive by this `tvk` folder; the test without a drive removes just
        // that folder and leaves `usb` in place.
        std::filesystem::create_directories(_dir.path() / "usb" / "tvk");
        start();
        _owner = new OwnerScreen;
        // Needs the view made by `start()`, because `menu()` climbs from the current controller to
        // the root.
        _owner->init(&menu(), L"owner");
        _view->setController(_owner);
        _owner->show();
        // Becomes the first part of the protocol's file name.
        _piece.name = L"Вал";
    }
    std::wstring promptTitle() {
        auto* input = currentAs<PopupInputController>();
        // The fallback differs from every expected title, so a missing prompt fails with a
        // readable message. `promptText` gives an empty string in that case, the same as for an
        // empty prompt.
        return input ? input->_title : L"(no prompt)";
    }
    std::wstring promptText() {
        auto* input = currentAs<PopupInputController>();
        return input ? input->_text : L"";
    }
    // Types the answer and presses "Готово".
    void answer(const std::wstring& text) {
        type(text);
        press(L"Готово");
    }
    std::wstring noticeText() {
        auto* notice = currentAs<PopupConfirmController>();
        return notice ? notice->_title : L"";
    }

    // The temporary folder and its `usb` subfolder stand in for the mounted file systems.
    // `_useMounts` refers to this table, so the table has to be declared first.
    platform::FolderMountTable _mounts{{_dir.path(), _dir.path() / "usb"}};
    platform::ScopedMountTable _useMounts{_mounts};
    OwnerScreen* _owner = nullptr;
    ScriptedPiece _piece;
};

TEST_F(Wizard, OrdinaryProtocolAsksNumberAndCustomerAndSavesOnTheDrive) {
    // A number stored earlier is offered as the prompt's starting text, and the answer replaces
    // it.
    _piece.texts["doc_n"] = L"12";
    runProtocolWizard(_owner, &_piece, false, 0, protocol_wizard::kWholeWizard);
    EXPECT_EQ(promptTitle(), L"Введите номер изделия (документа):");
    EXPECT_EQ(promptText(), L"12");
    EXPECT_TRUE(currentAs<PopupInputController>()->_numeric);
    snap("wizard-number");
    answer(L"345");
    EXPECT_EQ(promptTitle(), L"Введите наименование заказчика:");
    answer(L"Завод");
    EXPECT_EQ(_piece.texts["doc_n"], L"345");
    EXPECT_EQ(_piece.texts["client"], L"Завод");
    ASSERT_EQ(_piece.protocolPaths.size(), 1u);
    const std::wstring path = _piece.protocolPaths[0];
    // The trailing slash makes `substr` below return the bare file name.
    const std::wstring folder = (_dir.path() / "usb" / "tvk" / "protocols").wstring() + L"/";
    ASSERT_TRUE(path.starts_with(folder)) << platform::toUtf8(path);
    const std::wstring name = path.substr(folder.size());
    // Accepts a name such as `Вал_2024.03.01_12.30.05.pdf`: the workpiece, the date and the time.
    EXPECT_TRUE(
        std::regex_match(platform::toUtf8(name),
                         std::regex("Вал_\\d{4}\\.\\d\\d\\.\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.pdf")))
        << platform::toUtf8(name);
    // The fixture creates only `usb/tvk`, so the `protocols` folder has to come from the wizard.
    EXPECT_TRUE(std::filesystem::is_directory(platform::pathFromWide(folder)));
    EXPECT_EQ(noticeText(), L"\nПротокол успешно сохранен под именем:\n" + name);
    snap("wizard-saved");
    press(L"OK");
    EXPECT_EQ(current(), _owner);
}

TEST_F(Wizard, MachineTestProtocolAsksSerialOrganisationExpertAndPlace) {
    _piece.testScheme = true;
    // The exclamation mark is dropped when the name is offered for the expert: the prompt below
    // shows `Иванов`.
    _piece.texts["operator"] = L"Иванов!";
    mainConfig().item(setting::orgName).setStr(L"Лаборатория");
    mainConfig().item(setting::manufacturerName).setStr(L"Изготовитель");
    mainConfig().item(setting::manufacturerAddress).setStr(L"Город");
    runProtocolWizard(_owner, &_piece, false, 0, protocol_wizard::kWholeWizard);
    EXPECT_EQ(promptTitle(), L"Введите серийный номер ротора:");
    answer(L"77");
    // The customer is not asked for in this chain; it is filled from the organisation setting by
    // the time the second prompt appears.
    EXPECT_EQ(_piece.texts["client"], L"Лаборатория");
    EXPECT_EQ(promptTitle(), L"Введите наименование организации:");
    EXPECT_EQ(promptText(), L"Изготовитель");
    answer(L"Организация");
    EXPECT_EQ(promptTitle(), L"Введите ФИО эксперта:");
    EXPECT_EQ(promptText(), L"Иванов");
    answer(L"Петров");
    EXPECT_EQ(promptTitle(), L"Введите место проведения испытаний:");
    EXPECT_EQ(promptText(), L"Город");
    answer(L"Цех 2");
    EXPECT_EQ(_piece.texts["doc_n"], L"77");
    EXPECT_EQ(_piece.texts["manufacturerName"], L"Организация");
    EXPECT_EQ(_piece.texts["expert"], L"Петров");
    EXPECT_EQ(_piece.texts["manufacturerAddress"], L"Цех 2");
    EXPECT_EQ(_piece.protocolPaths.size(), 1u);
    // Typed once, offered the next time.
    press(L"OK");
    runProtocolWizard(_owner, &_piece, false, 0, protocol_wizard::kWholeWizard);
    answer(L"77");
    // The first run offered `Изготовитель` from the settings here; the answer given then now takes
    // its place.
    EXPECT_EQ(promptText(), L"Организация");
    answer(L"Организация");
    EXPECT_EQ(promptText(), L"Петров");
}

TEST_F(Wizard, NumberAndCustomerReturnTheCommandWithoutOutput) {
    runProtocolWizard(_owner, &_piece, false, 23, protocol_wizard::kNumberAndCustomer);
    answer(L"1");
    answer(L"Клиент");
    // The id passed in, 23, comes back to the owner exactly once, after both answers, and
    // `makeProtocol` is never called.
    EXPECT_EQ(_owner->commands, std::vector<int>{23});
    EXPECT_TRUE(_piece.protocolPaths.empty());
    EXPECT_EQ(_piece.texts["client"], L"Клиент");
}

TEST_F(Wizard, WithoutADriveError9904AndNothingWritten) {
    std::filesystem::remove_all(_dir.path() / "usb" / "tvk");
    runProtocolWizard(_owner, &_piece, false, 0, 0);
    answer(L"1");
    answer(L"Клиент");
    EXPECT_EQ(noticeText(), L"Ошибка!\nНе найден внешний носитель для записи! (9904)");
    snap("wizard-no-drive");
    EXPECT_TRUE(_piece.protocolPaths.empty());
    // The answers are kept although no protocol could be written, so a missing drive does not cost
    // the operator the typing.
    EXPECT_EQ(_piece.texts["client"], L"Клиент");
    press(L"OK");
    EXPECT_EQ(current(), _owner);
}

TEST_F(Wizard, AFailedPdfOrPrintIsError9909) {
    _piece.protocolResult = 1;
    runProtocolWizard(_owner, &_piece, false, 0, 0);
    answer(L"1");
    answer(L"Клиент");
    EXPECT_EQ(noticeText(), L"Ошибка\nОшибка записи протокола! (9909)");
    press(L"OK");
    EXPECT_EQ(current(), _owner);
    // Emptied so that the check below sees only the ids of the second run.
    _owner->commands.clear();
    // A print that did not come out is told as well, after the return id.
    runProtocolWizard(_owner, &_piece, true, 22, 0);
    answer(L"1");
    answer(L"Клиент");
    // A print hands over no path, which the scripted piece records as an empty string.
    EXPECT_EQ(_piece.protocolPaths.back(), L"");
    EXPECT_EQ(_owner->commands, std::vector<int>{22});
    EXPECT_NE(noticeText().find(L"(9909)"), std::wstring::npos);
    snap("wizard-print-failed");
}

TEST_F(Wizard, CancelDeletesAWorkpieceHandedOverAndShowsTheOwner) {
    bool deleted = false;
    auto* viewed = new ScriptedPiece;
    viewed->deleted = &deleted;
    // The last argument hands the workpiece over to the wizard, which must then delete it on
    // cancel as well.
    runProtocolWizard(_owner, viewed, true, 0, 0, true);
    press(L"Отмена");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(current(), _owner);
    // A workpiece the caller keeps stays.
    bool ownDeleted = false;
    _piece.deleted = &ownDeleted;
    runProtocolWizard(_owner, &_piece, true, 0, 0);
    press(L"Отмена");
    EXPECT_FALSE(ownDeleted);
    // `_piece` outlives the local flag, and its destructor would otherwise write to a variable
    // that no longer exists.
    _piece.deleted = nullptr;
}

}  // namespace
