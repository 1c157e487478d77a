// Long texts in every place that shows one: list rows, popup-list rows,
// messages, prompts, the input box, the delete confirmation and the overlay.
// Each renders through the layout check of the fixture (every text fits its
// box or is shortened with "..."); the places where the shortening itself
// matters are probed as well.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "ScreenShots.h"
#include "ViewFixture.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/WelderController.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

// A name as long as a workpiece name may be, in wide letters.
const std::wstring kLongName = std::wstring(Element::kMaxText - 1, L'Ш') + L"1";
// A description as an operator types it: words, commas and line breaks.
const std::wstring kLongMessage =
    L"Ошибка записи!\nНе удалось сохранить снимок экрана на USB-накопитель: накопитель "
    L"отсутствует, защищён от записи или заполнен. Проверьте накопитель, вставьте его "
    L"заново и повторите сохранение. Если ошибка повторяется, сохраните снимок в папку "
    L"программы и обратитесь в сервисную службу. Описание снимка: вибрация опоры 2 "
    L"выше допуска после третьего пуска, ротор перебалансирован в плоскости 1 и 2, "
    L"масса корректировки установлена на радиусе 120 мм по углу 35 градусов.";

class LongTextTest : public ViewTest {
protected:
    PopupConfirmController* message(const std::wstring& text) {
        auto* popup = new PopupConfirmController;
        _texts.push_back(text);
        popup->init(_root, _texts.back().c_str());
        popup->_okId = 7;
        popup->_cancelId = 8;
        return popup;
    }
    std::list<std::wstring> _texts;
};

TEST_F(LongTextTest, EveryPlaceFitsALongText) {
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"list row with a date",
         [&] {
             screen([](View& v) {
                 v.addCommandElement(40, 266, 1100, 60, 300, kLongName, 0, EF::ListRow,
                                     L"31.12.2024 23:59", true);
             });
         }},
        {"popup list row",
         [&] {
             auto* popup = new PopupListController;
             popup->init(_root, L"Выберите изделие");
             popup->addItem(kLongName);
             popup->_selected = 0;
             popup->open();
         }},
        {"message of many lines", [&] { message(kLongMessage)->open(); }},
        {"message without a title", [&] { message(kLongMessage.substr(15))->open(); }},
        {"delete confirmation",
         [&] {
             auto* popup = message(L"Удалить изделие?");
             popup->_deleteItemText = kLongName;
             popup->open();
         }},
        {"prompt",
         [&] {
             _texts.push_back(
                 L"Введите описание снимка экрана: что видно на экране, "
                 L"при каком пуске и с каким изделием");
             PopupInputController::create(_root, _texts.back().c_str(), 7, 8, false, false,
                                          kLongName.c_str())
                 ->open();
         }},
        {"overlay", [&] { WelderController::lay(*_view, kLongMessage.substr(15)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        saveScreen(render(), std::string("long-text-") + c.name);
        _root->closeAbove();
    }
}

// The row's caption stops before its date: the date's pixels are the same
// with and without the caption.
TEST_F(LongTextTest, ARowCaptionEndsBeforeItsRightHandText) {
    auto row = [&](const std::wstring& caption) -> const ui::Canvas& {
        screen([caption](View& v) {
            v.addCommandElement(40, 266, 1100, 60, 300, caption, 0, EF::ListRow,
                                L"31.12.2024 23:59", true);
        });
        return render();
    };
    ui::Canvas dateOnly(1280, 1024);
    dateOnly.drawImage(row(L" ").image(), 0, 0);
    const ui::Canvas& both = row(kLongName);
    saveScreen(both, "long-text-row");
    const ui::Rect date = ui::Rect::fromEdges(950, 266, 1132, 320);  // around the date
    for (int y = date.y; y < date.bottom(); ++y)
        for (int x = date.x; x < date.right(); ++x)
            ASSERT_TRUE(both.pixel(x, y) == dateOnly.pixel(x, y))
                << "the caption runs under the date at (" << x << ", " << y << ")";
}

// The input box keeps the typed end in sight: the last character typed
// changes what the box shows however long the text is.
TEST_F(LongTextTest, TheInputBoxShowsTheTypedEnd) {
    auto* input = PopupInputController::create(_root, L"Имя изделия", 7, 8, false, false, nullptr);
    input->open();
    const ui::Rect box = ui::Rect::fromEdges(252, 300, 1036, 364);
    ui::Canvas before(1280, 1024);
    for (const std::size_t length : {std::size_t(10), std::size_t(40), Element::kMaxText - 1}) {
        input->_text.assign(length, L'Ш');
        input->_text += L'1';
        before.drawImage(render().image(), 0, 0);
        input->_text.back() = L'7';
        const ui::Canvas& after = render();
        bool differs = false;
        for (int y = box.y; y < box.bottom() && !differs; ++y)
            for (int x = box.x; x < box.right() && !differs; ++x)
                differs = !(before.pixel(x, y) == after.pixel(x, y));
        EXPECT_TRUE(differs) << length << " letters: the typed end is out of sight";
    }
}

}  // namespace
