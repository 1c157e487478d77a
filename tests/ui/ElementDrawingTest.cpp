// Element drawing probed at the layout's coordinates: faces, shadows, the
// pressed shift, the look cache, sliders, arrows, lamps, captions, popup
// keys under the veil and labels. Every rendered state is kept as a PNG.
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "ViewFixture.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);
constexpr ui::Color kShadow = ui::rgb(96, 96, 98);
constexpr ui::Color kFace = ui::rgb(210, 211, 213);
constexpr ui::Color kPressed = ui::rgb(150, 152, 154);
constexpr ui::Color kRed = ui::rgb(255, 64, 64);
constexpr ui::Color kGreen = ui::rgb(51, 204, 51);

using ElementDrawing = ViewTest;

TEST_F(ElementDrawing, AFaceWithItsShadowAndThePressedShift) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 200, 60, 1, L"Пуск", 0, 0, nullptr, true);
        v.addCommandElement(400, 100, 200, 60, 2, L"Стоп", 0, 0, nullptr, true);
    });
    _view->onMouseButton(410, 110, false);
    const ui::Canvas& canvas = render();
    saveScreen(canvas, "elements-released-and-pressed");
    const std::string name = "elements-released-and-pressed";
    // Released: the face at its place, the shadow 3 pixels right and down.
    EXPECT_TRUE(pixelIs(canvas, 100, 100, kFace, name));
    EXPECT_TRUE(pixelIs(canvas, 299, 159, kFace, name));
    EXPECT_TRUE(pixelIs(canvas, 301, 161, kShadow, name));
    EXPECT_TRUE(pixelIs(canvas, 302, 103, kShadow, name));
    EXPECT_TRUE(pixelIs(canvas, 302, 102, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 303, 110, kWhite, name));
    // Pressed: the darker face moved 3 pixels, no shadow.
    EXPECT_TRUE(pixelIs(canvas, 401, 101, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 403, 103, kPressed, name));
    EXPECT_TRUE(pixelIs(canvas, 602, 162, kPressed, name));
    EXPECT_TRUE(pixelIs(canvas, 603, 163, kWhite, name));
    // The caption is drawn (dark pixels inside the face).
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{150, 110, 100, 40}, kFace));
}

TEST_F(ElementDrawing, FaceColoursAndLabels) {
    struct Case {
        std::uint32_t flags;
        bool enabled;
        ui::Color face;
        bool shadow;
        int shift;
        const char* name;
    };
    const Case cases[] = {
        {EF::Red, true, kRed, true, 0, "red"},
        {EF::Red | EF::Latched, true, kRed, false, 3, "red-latched"},
        {EF::Green, true, kGreen, true, 0, "green"},
        {EF::Green, false, kFace, true, 0, "green-disabled"},
        {EF::Latched, true, kPressed, false, 3, "latched"},
        {EF::Label, true, kFace, false, 0, "label"},
    };
    for (const auto& c : cases) {
        screen([&](View& v) {
            v.addCommandElement(100, 100, 200, 60, 1, L"Текст", 0, c.flags, nullptr, c.enabled);
        });
        const ui::Canvas& canvas = render();
        const std::string name = std::string("element-") + c.name;
        saveScreen(canvas, name);
        EXPECT_TRUE(pixelIs(canvas, 102 + c.shift, 102 + c.shift, c.face, name));
        EXPECT_TRUE(
            pixelIs(canvas, 301, 161, c.shadow ? kShadow : (c.shift ? c.face : kWhite), name));
    }
    // A disabled button's caption is grey: no pixel darker than the grey text.
    screen(
        [](View& v) { v.addCommandElement(100, 100, 200, 60, 1, L"Текст", 0, 0, nullptr, false); });
    const ui::Canvas& grey = render();
    bool anyGrey = false;
    for (int y = 100; y < 160; ++y)
        for (int x = 100; x < 300; ++x) {
            const ui::Color p = grey.pixel(x, y);
            EXPECT_GE(p.r, 140) << x << "," << y;
            anyGrey = anyGrey || p.r < 200;
        }
    EXPECT_TRUE(anyGrey);
}

TEST_F(ElementDrawing, EqualFacesAreCopiedAndAPressedOneIsDrawnItself) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 200, 60, 1, L"", 0, 0, nullptr, true);
        v.addCommandElement(100, 300, 200, 60, 2, L"", 0, 0, nullptr, true);
        v.addCommandElement(100, 500, 200, 60, 3, L"", 0, 0, nullptr, true);
    });
    _view->onMouseButton(150, 520, false);
    const ui::Canvas& canvas = render();
    saveScreen(canvas, "elements-copied-faces");
    for (int dy = -2; dy < 64; dy += 3)
        for (int dx = -2; dx < 204; dx += 7)
            ASSERT_EQ(canvas.pixel(100 + dx, 100 + dy), canvas.pixel(100 + dx, 300 + dy))
                << dx << "," << dy;
    EXPECT_TRUE(pixelIs(canvas, 103, 503, kPressed, "elements-copied-faces"));
}

// A copied face takes only what the face drew: what lies around the first
// one (here a flat label just above it and a red face at its right) stays
// there, and the copy's own surroundings stay as they were.
TEST_F(ElementDrawing, ACopiedFaceCarriesNothingFromAroundTheFirst) {
    screen([](View& v) {
        v.addCommandElement(100, 90, 200, 10, 9, L"", 0, EF::Label, nullptr, true);
        v.addCommandElement(304, 100, 40, 60, 8, L"", 0, EF::Red, nullptr, true);
        v.addCommandElement(100, 100, 200, 60, 1, L"", 0, 0, nullptr, true);
        v.addCommandElement(100, 300, 200, 60, 2, L"", 0, 0, nullptr, true);
    });
    const ui::Canvas& canvas = render();
    const std::string name = "elements-copied-face-alone";
    saveScreen(canvas, name);
    EXPECT_TRUE(pixelIs(canvas, 150, 298, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 98, 330, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 302, 330, kShadow, name));
    EXPECT_TRUE(pixelIs(canvas, 303, 330, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 150, 362, kShadow, name));
    EXPECT_TRUE(pixelIs(canvas, 101, 362, kWhite, name));
}

// Pictures lie on the face or key they are drawn on: no box of another grey
// around the service and rotation pictures or the backspace key's picture.
TEST_F(ElementDrawing, PicturesShowTheFaceTheyAreDrawnOn) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 70, 70, 1, L"", 0, EF::Service, nullptr, true);
        v.addCommandElement(300, 100, 80, 60, 2, L"", 0, EF::Rotation, nullptr, true);
    });
    openPopup([](View& v) {
        v.addCommandElement(300, 600, 60, 60, 3, L"", 0, EF::Backspace, nullptr, true);
    });
    const ui::Canvas& popup = render();
    const std::string name = "elements-picture-grounds";
    saveScreen(popup, name);
    EXPECT_TRUE(pixelIs(popup, 306, 606, kWhite, name));
    _root->closeAbove();
    const ui::Canvas& canvas = render();
    saveScreen(canvas, name);
    EXPECT_TRUE(pixelIs(canvas, 113, 112, kFace, name));
    EXPECT_TRUE(pixelIs(canvas, 326, 105, kFace, name));
}

TEST_F(ElementDrawing, APlaneColumnButtonIsInertWhileItsPlaneIsSelected) {
    _view->_bandTop = 334;
    _view->_bandHeight = 588;
    screen([](View& v) {
        v.addCommandElement(100, 400, 200, 60, 10, L"1", 0, EF::Green, nullptr, true);
        v.addCommandElement(400, 400, 200, 60, 11, L"2", 1, EF::Green, nullptr, true);
    });
    _root->planeMask = 0x1;
    const ui::Canvas& canvas = render();
    saveScreen(canvas, "elements-plane-band");
    EXPECT_TRUE(pixelIs(canvas, 110, 410, kFace, "elements-plane-band"));
    EXPECT_TRUE(pixelIs(canvas, 410, 410, kGreen, "elements-plane-band"));
    EXPECT_TRUE(_view->elements()[0].locked);
    click(150, 420);
    click(450, 420);
    EXPECT_EQ(_root->commands, std::vector<int>{11});
}

TEST_F(ElementDrawing, SlidersArrowsAndLamps) {
    mainConfig().item(setting::serviceMode).setBool(true);
    screen([](View& v) {
        v.addCommandElement(100, 100, 300, 60, 1, L"Скорость", 100, EF::HSlider, nullptr, true);
        v.addCommandElement(600, 100, 60, 300, 2, L"↕", 50, EF::VSlider, nullptr, true);
        v.addCommandElement(800, 100, 80, 60, 3, L"↑", 0, 0, nullptr, true);
        v.addCommandElement(800, 200, 80, 60, 4, L"↓", 0, 0, nullptr, false);
        v.addCommandElement(100, 400, 300, 60, 5, L"Сервис", setting::serviceMode, EF::Lamp,
                            nullptr, true);
        v.addCommandElement(100, 500, 300, 60, 6, L"Ключ", setting::clampOn, EF::Lamp, nullptr,
                            true);
    });
    const ui::Canvas& canvas = render();
    const std::string name = "elements-sliders-arrows-lamps";
    saveScreen(canvas, name);
    // Horizontal slider at 100: the knob's left edge at x + 292, on the track
    // at y + 45.
    EXPECT_TRUE(pixelIs(canvas, 392, 145, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 391, 135, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 250, 144, kBlack, name));
    // Vertical slider at 50: the knob at y + 130, 40 high, with its grip.
    EXPECT_TRUE(pixelIs(canvas, 605, 232, kFace, name));
    EXPECT_TRUE(pixelIs(canvas, 605, 228, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 630, 249, kBlack, name));
    // Arrows: a black triangle, apex up; a grey one for the disabled "↓".
    EXPECT_TRUE(pixelIs(canvas, 840, 138, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 840, 117, kFace, name));
    EXPECT_TRUE(pixelIs(canvas, 840, 222, ui::rgb(150, 152, 154), name));
    // Lamps: green for a setting that is on, the shadow colour otherwise.
    EXPECT_TRUE(pixelIs(canvas, 134, 430, kGreen, name));
    EXPECT_TRUE(pixelIs(canvas, 134, 530, kShadow, name));
    mainConfig().item(setting::serviceMode).setBool(false);
}

TEST_F(ElementDrawing, RotationPicturesOfListRows) {
    screen([](View& v) {
        v.addCommandElement(100, 100, 500, 60, 200, L"Ряд", 0, EF::ListRow, L"@0", true);
        v.addCommandElement(100, 200, 500, 60, 201, L"Ряд", 0, EF::ListRow, L"@x", true);
    });
    const ui::Canvas& canvas = render();
    saveScreen(canvas, "elements-list-rows");
    // Lower right corner 5 pixels inside the caption box (right - 12, bottom - 6).
    const ui::Rect cw = [] {
        const auto& s = resources::sprite(resources::kSpriteClockwise);
        return ui::Rect{s.x, s.y, s.width, s.height};
    }();
    const ui::Rect ccw = [] {
        const auto& s = resources::sprite(resources::kSpriteCounterClockwise);
        return ui::Rect{s.x, s.y, s.width, s.height};
    }();
    const int x = 100 + 504 - 12 - 5 - 32, y0 = 100 + 60 - 6 - 5 - 32, y1 = y0 + 100;
    ui::Color shown;
    for (int dy = 0; dy < 32; ++dy)
        for (int dx = 0; dx < 32; ++dx) {
            if (spritePixelOn(*_bitmap, cw.x + dx, cw.y + dy, kFace, shown))
                ASSERT_EQ(canvas.pixel(x + dx, y0 + dy), shown);
            if (spritePixelOn(*_bitmap, ccw.x + dx, ccw.y + dy, kFace, shown))
                ASSERT_EQ(canvas.pixel(x + dx, y1 + dy), shown);
        }
}

TEST_F(ElementDrawing, PopupKeysLieOnTheVeiledScreen) {
    screen([](View& v) { v.addCommandElement(0, 0, 200, 60, 1, L"Фон", 0, 0, nullptr, true); });
    openPopup([](View& v) {
        v.addCommandElement(300, 600, 200, 60, 2, L"Да", 0, 0, nullptr, true);
        v.addCommandElement(600, 600, 200, 60, 3, L"Нет", 0, 0, nullptr, true);
    });
    _view->onMouseButton(650, 620, false);
    const ui::Canvas& canvas = render();
    const std::string name = "popup-keys-over-veil";
    saveScreen(canvas, name);
    // The veil: black at 0x50 over white, and over the screen's face.
    EXPECT_TRUE(pixelIs(canvas, 1000, 100, ui::rgb(175, 175, 175), name, 1));
    EXPECT_TRUE(pixelIs(canvas, 50, 50, ui::rgb(144, 145, 146), name, 1));
    // A key: a 2-pixel black outline on the white panel; the pressed key is
    // filled black.
    EXPECT_TRUE(pixelIs(canvas, 300, 630, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 299, 630, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 302, 630, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 610, 610, kBlack, name));
}

TEST_F(ElementDrawing, ALabelEndsTwoPixelsLeftOfItsElement) {
    screen([](View& v) { v.addCommandElement(500, 300, 200, 60, 7, L"", 0, 0, L"D;2;мм", true); });
    ui::Canvas& canvas = render();
    _view->drawKeyLabels(canvas, 7, false);
    const std::string name = "label-right-anchored";
    saveScreen(canvas, name);
    // Ink left of x - 2 and none from there to the element; the suffix
    // stands right of the element.
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{440, 300, 58, 40}, kWhite));
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{498, 300, 2, 60}, kWhite));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{705, 300, 60, 40}, kWhite));
    // The subscript sits lower than the name: its ink reaches further down.
    auto lowestInk = [&](int left, int right) {
        int lowest = -1;
        for (int y = 300; y < 360; ++y)
            for (int x = left; x < right; ++x)
                if (canvas.pixel(x, y).r < 128) lowest = y;
        return lowest;
    };
    const int nameWidth = canvas.measureText(L"D", _view->font(4)).width;
    const int subWidth = canvas.measureText(L"2", _view->font(0)).width;
    const int left = 498 - nameWidth - subWidth;
    EXPECT_GT(lowestInk(left + nameWidth, 498), lowestInk(left, left + nameWidth));
}

}  // namespace
