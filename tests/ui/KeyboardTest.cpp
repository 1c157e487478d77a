// The on-screen keyboard: layouts and key geometry, the typing rules and
// limits (Cyrillic text counted in characters), the physical keys and the
// drawing of the prompt, the text and the password dots.
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "ViewFixture.h"
#include "ui/PopupInputController.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);

// Each test starts with a one-button screen, so a keyboard opened over it begins at index 1 of the
// element list and has to leave that button alone.
class KeyboardTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        screen([](View& v) {
            v.addCommandElement(40, 40, 200, 60, 77, L"Экран", 0, 0, nullptr, true);
        });
    }
    // Opens a keyboard that reports to _root: 50 for OK and 51 for cancel. The tests close it with
    // returnToParent and do not use the reference after that.
    PopupInputController& open(bool numeric, bool password, const wchar_t* text = nullptr) {
        PopupInputController* popup = PopupInputController::create(
            _root, numeric ? L"Введите массу, г:" : L"Введите название изделия:", 50, 51, numeric,
            password, text);
        popup->open();
        return *popup;
    }
    // Presses the on-screen key with the caption `c` ('\b': the backspace
    // key) by its position on screen.
    void press(wchar_t c) {
        for (const auto& e : _view->elements()) {
            if (e.owner != _view->controller()) continue;
            const bool match =
                c == L'\b' ? (e.flags & EF::Backspace) != 0 : e.caption == std::wstring(1, c);
            if (!match) continue;
            click(e.x + e.width / 2, e.y + e.height / 2);
            return;
        }
        ADD_FAILURE() << "no key " << int(c);
    }
    void type(std::wstring_view keys) {
        for (wchar_t c : keys)
            press(c);
    }
    // Goes through the View's onKey, past positions and hit testing, so it can also send
    // characters that have no key on screen.
    void physical(std::wstring_view keys) {
        for (wchar_t c : keys)
            _view->onKey(int(c));
    }
};

TEST_F(KeyboardTest, Layouts) {
    PopupInputController& pad = open(true, false);
    std::wstring chars;
    // The loop runs one past the last key, and a slot without a character is written as '_'. On
    // the pad these are slot 11, the backspace, and slot 12, which is past the end.
    for (int k = 0; k < 13; ++k)
        chars += pad.keyChar(k) ? pad.keyChar(k) : L'_';
    EXPECT_EQ(chars, L"789456123.0__");
    pad.returnToParent();
    PopupInputController& full = open(false, false);
    chars.clear();
    for (int k = 0; k < 47; ++k)
        chars += full.keyChar(k) ? full.keyChar(k) : L'_';
    // Slot 11 is again the backspace, slot 45 is the space bar and slot 46 is past the end.
    // Switching the layout changes the characters but not the slots: 35 goes from '.' to '=' and
    // 44 from 'Ю' to '@'.
    EXPECT_EQ(chars, L"1234567890-_ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭ.ЯЧСМИТЬБЮ _");
    full.onCommand(Controller::kKeyLayout);
    EXPECT_FALSE(full._russian);
    EXPECT_EQ(full.keyChar(12), L'Q');
    EXPECT_EQ(full.keyChar(35), L'=');
    EXPECT_EQ(full.keyChar(44), L'@');
}

TEST_F(KeyboardTest, KeyGeometry) {
    PopupInputController& pad = open(true, false);
    pad._extraId = 60;
    pad._extraText = L"Авто";
    // The extra button is set after the popup was opened, so the keys have to be built once more
    // for it to appear.
    pad.show();
    // Asks for the current controller at each call, so the same lambda serves the pad and, later,
    // the full keyboard. The pointer is good until the next rebuild.
    auto find = [&](int id) -> const Element* {
        for (const auto& e : _view->elements())
            if (e.owner == _view->controller() && e.id == id) return &e;
        return nullptr;
    };
    auto box = [](const Element* e) {
        return e ? std::vector<int>{e->x, e->y, e->width, e->height} : std::vector<int>{};
    };
    // Key k has id 1002 + k and the pitch is 68. On the pad, three to a row, key 5 is column 2 of
    // row 1: 542 + 2 * 68 = 678 and 392 + 68 = 460.
    EXPECT_EQ(box(find(1002)), (std::vector<int>{542, 392, 60, 60}));      // 7
    EXPECT_EQ(box(find(1002 + 5)), (std::vector<int>{678, 460, 60, 60}));  // 6
    ASSERT_NE(find(1013), nullptr);
    EXPECT_EQ(box(find(1013)), (std::vector<int>{678, 596, 60, 60}));
    EXPECT_EQ(find(1013)->flags, EF::Backspace);
    EXPECT_EQ(find(1002)->flags, EF::PopupLarge);
    EXPECT_EQ(box(find(60)), (std::vector<int>{542, 689, 196, 60}));
    EXPECT_EQ(find(1001), nullptr);
    saveScreen(render(), "keyboard-numeric");
    pad.returnToParent();

    open(false, false);
    EXPECT_EQ(box(find(1000)), (std::vector<int>{236 + 68 * 11, 390, 60, 60}));
    // Slot 45 follows the nine letters of the last row, so it starts at column 9. It is three keys
    // wide with the gaps between them: 3 * 68 - 8 = 196.
    EXPECT_EQ(box(find(1002 + 45)), (std::vector<int>{236 + 68 * 9, 390 + 68 * 3, 196, 60}));
    EXPECT_EQ(find(1002 + 45)->caption, L" ");
    EXPECT_EQ(box(find(1001)), (std::vector<int>{576, 689, 128, 60}));
    EXPECT_EQ(find(1002 + 12)->caption, L"Й");
    EXPECT_EQ(find(1002 + 11), nullptr);  // the backspace has its own id
    saveScreen(render(), "keyboard-russian");
}

TEST_F(KeyboardTest, TypingRules) {
    struct Case {
        const char* name;
        bool numeric, password;
        std::wstring initial;         // empty: none
        std::wstring onScreen, keys;  // pressed on screen, then physical keys
        std::wstring text;
    };
    // On-screen keys go first, then the physical ones. In the pad row with 127 ones, the backspace
    // leaves 126, the first 2 fills up to 127, and the second 2 and the physical point are
    // refused. That backspace also turns the shown value into edited text; otherwise the 2 would
    // replace it.
    const Case cases[] = {
        {"leading point refused", true, false, L"", L".5", L"", L"5"},
        {"one point only", true, false, L"", L"5..", L"", L"5."},
        {"twelfth key deletes", true, false, L"", L"12\b", L"", L"1"},
        {"physical comma is a point", true, false, L"", L"12", L",", L"12."},
        {"physical point once, not at the start", true, false, L"", L"", L".1.,2", L"1.2"},
        {"physical letters ignored on the pad", true, false, L"", L"", L"3aЖ 4", L"34"},
        {"physical backspace", true, false, L"123", L"", L"\b", L"12"},
        {"leading space refused", false, false, L"", L" А Б", L"", L"А Б"},
        {"physical leading space refused", false, false, L"", L"", L" Ж", L"Ж"},
        {"physical Cyrillic and Latin", false, false, L"", L"", L"Ротор-1 rotor", L"Ротор-1 rotor"},
        {"ignored physical keys", false, false, L"", L"", L"a/b<c>d\\e\x01\x06", L"abcde"},
        {"full layout backspace", false, false, L"ЖЖ", L"\b", L"", L"Ж"},
        {"password: 20 characters", false, true, L"", std::wstring(25, L'Ж'), L"",
         std::wstring(20, L'Ж')},
        {"password: physical keys too", false, true, L"12345678901234567890", L"", L"x",
         L"12345678901234567890"},
        {"initial text cut to 127 characters", false, false, std::wstring(200, L'Ж'), L"Ж", L"ж",
         std::wstring(127, L'Ж')},
        {"127 on the pad too", true, false, std::wstring(127, L'1'), L"\b22", L".",
         std::wstring(126, L'1') + L"2"},
        {"a value shown is replaced by the first key", true, false, L"10", L"20", L"", L"20"},
        {"and by the first physical key", true, false, L"120", L"", L"90", L"90"},
        {"a point over a value starts 0.", true, false, L"10", L"", L",5", L"0.5"},
        {"deleting edits the value shown", true, false, L"10", L"\b5", L"", L"15"},
        {"a name shown is edited, not replaced", false, false, L"Вал", L"А", L"", L"ВалА"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty initial text is passed as null, which opens the keyboard without a value.
        PopupInputController& popup =
            open(c.numeric, c.password, c.initial.empty() ? nullptr : c.initial.c_str());
        type(c.onScreen);
        physical(c.keys);
        EXPECT_EQ(popup._text, c.text);
        // Typing stays inside the keyboard; the screen is sent nothing while the text changes.
        EXPECT_TRUE(_root->commands.empty());
        popup.returnToParent();
    }
}

TEST_F(KeyboardTest, LayoutSwitch) {
    PopupInputController& full = open(false, false);
    type(L"Ж");
    press(L'\b');
    full.onCommand(Controller::kKeyLayout);
    type(L"QW");
    EXPECT_EQ(full._text, L"QW");
    saveScreen(render(), "keyboard-latin");
    full.onCommand(Controller::kKeyLayout);
    EXPECT_TRUE(full._russian);
    full.returnToParent();
    PopupInputController& pad = open(true, false);
    // The pad has no second layout, so the command must neither rebuild it with other keys nor
    // flip _russian.
    const int count = _view->elementCount();
    pad.onCommand(Controller::kKeyLayout);  // nothing on the pad
    EXPECT_EQ(_view->elementCount(), count);
    EXPECT_TRUE(pad._russian);
}

TEST_F(KeyboardTest, EnterAndEscape) {
    PopupInputController& popup = open(true, false, L"12");
    physical(L"\r");
    physical(L"\x1b");
    click(300, 700);  // "Готово"
    click(980, 700);  // "Отмена"
    popup.onCommand(Controller::kTick);
    // Enter and Escape send the same ids as the two buttons and leave the keyboard open, which is
    // why the clicks still work after them. The final 1 is the tick, handed on to the screen.
    EXPECT_EQ(_root->commands, (std::vector<int>{50, 51, 50, 51, 1}));
    popup.returnToParent();

    std::string ran;
    // With actions given, Enter and Escape run them in place of sending ids, and again the popup
    // stays open until it is closed here.
    PopupInputController* actions = PopupInputController::createWithOkCancel(
        _root, L"Пароль:", false, true, nullptr, [&] { ran += 'o'; }, [&] { ran += 'c'; });
    actions->open();
    physical(L"\r\x1b");
    EXPECT_EQ(ran, "oc");
    actions->returnToParent();

    // Escape without a cancel action sends the cancel id; the OK action
    // may close its popup.
    PopupInputController* ok = PopupInputController::createWithOk(
        _root, L"Код:", 52, true, false, nullptr, [&] { _view->controller()->returnToParent(); });
    ok->open();
    physical(L"\x1b");
    EXPECT_EQ(_root->commands.back(), 52);
    physical(L"\r");
    EXPECT_EQ(_view->controller(), _root);
}

TEST_F(KeyboardTest, PasswordShowsDots) {
    PopupInputController& popup = open(false, true);
    type(L"ПАРОЛЬ");
    ui::Canvas& canvas = render();
    saveScreen(canvas, "keyboard-password");
    // Six dots, nothing of the letters' width beyond them.
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{252, 306, 60, 52}, kWhite));
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{400, 306, 600, 52}, kWhite));
    physical(std::wstring(30, L'ж'));
    EXPECT_EQ(popup._text.size(), 20u);
    ui::Canvas& full = render();
    saveScreen(full, "keyboard-password-full");
    EXPECT_TRUE(anyPixelOtherThan(full.image(), ui::Rect{400, 306, 100, 52}, kWhite));
}

TEST_F(KeyboardTest, TheScreenBelowRebuildsUnderTheKeyboard) {
    PopupInputController& popup = open(false, false);
    // The screen's single button is taken off, leaving the number of keys, which must be the same
    // after the rebuild.
    const int keys = _view->elementCount() - 1;
    _build = [](View& v) {
        v.addCommandElement(40, 40, 200, 60, 77, L"Экран", 0, 0, nullptr, true);
        v.addCommandElement(40, 140, 200, 60, 78, L"Ещё", 0, 0, nullptr, true);
    };
    _root->show();
    EXPECT_EQ(popup.firstOwnElement(), 2);
    EXPECT_EQ(_view->elementCount(), 2 + keys);
    // The keys are found in the rebuilt list and clicked, so this also shows that they still type
    // after moving up by one index.
    type(L"ОК");
    EXPECT_EQ(popup._text, L"ОК");
    saveScreen(render(), "keyboard-over-rebuilt-screen");
}

}  // namespace
