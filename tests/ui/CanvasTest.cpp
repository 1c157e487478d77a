// The canvas over cairo and pango: aliased fills and lines, anti-aliased
// shapes, the veil, images and sprites with clipping, copies, inversion and
// text in a box.
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "resources/Fonts.h"
#include "resources/Sprites.h"
#include "ui/Canvas.h"

namespace {

using namespace testing_ui;
using ui::Rect;

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);
// The three channels differ, so a swapped or wrongly inverted channel shows up in a pixel check,
// which black and white alone could hide.
constexpr ui::Color kRed = ui::rgb(237, 50, 55);

class CanvasTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each one starts on an all-white 400 by 300
    // canvas and a pixel of another colour comes from that test's own drawing.
    CanvasTest() : canvas(400, 300) { canvas.clear(kWhite); }
    ui::Canvas canvas;
};

TEST_F(CanvasTest, FillsAndLinesCoverWholePixels) {
    // The right and bottom edges are exclusive: x 10 plus width 20 fills columns 10 to 29, and y
    // 10 plus height 5 fills rows 10 to 14. The four checks below sit on either side of that
    // corner.
    canvas.fillRect(Rect{10, 10, 20, 5}, kRed);
    canvas.line(50, 20, 60, 20, kBlack);     // end point left out
    // A pen of 3 on x = 70 covers columns 69 to 71. The end point is left out in the direction of
    // drawing, so going upwards it is row 20 that stays white while the starting row 30 is
    // painted.
    canvas.line(70, 30, 70, 20, kBlack, 3);  // upwards, 3 wide
    const std::string name = "canvas-fills-lines";
    EXPECT_TRUE(pixelIs(canvas, 10, 10, kRed, name));
    EXPECT_TRUE(pixelIs(canvas, 29, 14, kRed, name));
    EXPECT_TRUE(pixelIs(canvas, 30, 14, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 29, 15, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 50, 20, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 59, 20, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 60, 20, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 50, 21, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 69, 21, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 71, 30, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 70, 20, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 72, 25, kWhite, name));
}

TEST_F(CanvasTest, StrokedRectanglesCentreThePenOnTheEdges) {
    // A pen of 2 straddles each edge, one pixel outside and one inside. The left edge at x = 100
    // paints columns 99 and 100, and the bottom edge at y = 100 + 30 paints rows 129 and 130.
    canvas.strokeRect(Rect{100, 100, 50, 30}, kBlack, 2);
    const std::string name = "canvas-stroke";
    EXPECT_TRUE(pixelIs(canvas, 99, 110, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 100, 110, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 101, 110, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 98, 110, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 125, 130, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 125, 131, kWhite, name));
}

TEST_F(CanvasTest, TheVeilDarkensWhatLiesBelow) {
    canvas.fillRect(Rect{0, 0, 100, 100}, kRed);
    // Alpha 0x50 is 80 of 255, so black leaves 175/255 of what lies below. White 255 becomes 175,
    // and red (237, 50, 55) becomes about (163, 34, 38). The last argument of the checks allows a
    // rounding difference of 1.
    canvas.fillRect(Rect{0, 0, 400, 300}, ui::rgb(0, 0, 0, 0x50));
    EXPECT_TRUE(pixelIs(canvas, 200, 200, ui::rgb(175, 175, 175), "canvas-veil", 1));
    EXPECT_TRUE(pixelIs(canvas, 50, 50, ui::rgb(163, 34, 38), "canvas-veil", 1));
}

TEST_F(CanvasTest, AntiAliasedShapes) {
    canvas.fillEllipse(Rect{100, 100, 100, 60}, kBlack);
    const ui::Point tri[] = {{300, 50}, {350, 150}, {250, 150}};
    canvas.fillPolygon(tri, kRed);
    // With centre (100, 250) and radius 40, the left end is (60, 250) and the top is (100, 210).
    // The right-hand point (140, 250) belongs to the part that must stay unpainted.
    canvas.arc(100, 250, 40, 180, 90, 10, kBlack);  // from the left round to the top
    const std::string name = "canvas-shapes";
    saveScreen(canvas, name);
    EXPECT_TRUE(pixelIs(canvas, 150, 130, kBlack, name));
    // This point is inside the bounding box of the ellipse but outside its curve, so a filled
    // rectangle would fail here.
    EXPECT_TRUE(pixelIs(canvas, 102, 102, kWhite, name));
    // An edge pixel of the ellipse is a blend.
    const ui::Color edge = canvas.pixel(100, 130);
    EXPECT_GT(edge.r, 0);
    EXPECT_LT(edge.r, 255);
    EXPECT_TRUE(pixelIs(canvas, 300, 120, kRed, name));
    EXPECT_TRUE(pixelIs(canvas, 60, 250, kBlack, name));   // start of the arc
    EXPECT_TRUE(pixelIs(canvas, 100, 210, kBlack, name));  // its end
    EXPECT_TRUE(pixelIs(canvas, 140, 250, kWhite, name));  // not swept
    // The arc leaves (60, 250) upwards, so a pixel 3 below the start is painted only if the cap
    // reaches past the end. Half the pen width of 10 gives it a reach of 5.
    EXPECT_TRUE(pixelIs(canvas, 60, 253, kBlack, name));   // the round cap
}

TEST_F(CanvasTest, SpritesAreCopiedAndClippedToTheCanvas) {
    const ui::Image atlas(resources::uiBitmap());
    saveScreen(atlas, "ui-bitmap");
    const auto& s = resources::sprite(resources::kSpriteService);
    canvas.drawImage(atlas, Rect{s.x, s.y, s.width, s.height}, 10, 10);
    // Of this copy only the first 20 columns and rows land on the canvas, since 380 + 19 = 399 and
    // 280 + 19 = 299 are its last column and row.
    canvas.drawImage(atlas, Rect{s.x, s.y, s.width, s.height}, 380, 280);  // partly outside
    const std::string name = "canvas-sprites";
    ui::Color shown;
    // Only pixels that spritePixelOn accepts are compared, each with the colour it hands back in
    // shown. The others are skipped.
    for (int dy = 0; dy < s.height; ++dy)
        for (int dx = 0; dx < s.width; ++dx)
            if (spritePixelOn(atlas, s.x + dx, s.y + dy, kWhite, shown))
                ASSERT_EQ(canvas.pixel(10 + dx, 10 + dy), shown) << dx << "," << dy;
    EXPECT_TRUE(pixelIs(canvas, 9, 10, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 10 + s.width, 10, kWhite, name));
    // Offset (19, 19) is what falls on the canvas corner (399, 299). The assertion comes first
    // because shown still holds a colour from the loop above and must be set for this pixel before
    // it is compared.
    ASSERT_TRUE(spritePixelOn(atlas, s.x + 19, s.y + 19, kWhite, shown));
    EXPECT_EQ(canvas.pixel(399, 299), shown);
}

TEST_F(CanvasTest, CopyAreaAndInvert) {
    canvas.fillRect(Rect{10, 10, 20, 20}, kRed);
    // The last two arguments are the target's corner, not an offset: source 5 to 34 goes to 15 to
    // 44, so the red at 10 to 29 arrives at 20 to 39. Source and target overlap, so the copy must
    // read the old pixels. A plain top-down copy in place would feed (39, 39) from (29, 29) after
    // that had been overwritten, and leave it white.
    canvas.copyArea(Rect{5, 5, 30, 30}, 15, 15);  // overlapping, downwards
    const std::string name = "canvas-copy-invert";
    EXPECT_TRUE(pixelIs(canvas, 20, 20, kRed, name));
    EXPECT_TRUE(pixelIs(canvas, 39, 39, kRed, name));
    EXPECT_TRUE(pixelIs(canvas, 40, 40, kWhite, name));
    EXPECT_TRUE(pixelIs(canvas, 15, 15, kWhite, name));
    // The part of the source on the canvas, columns and rows 390 to 399 and 290 to 299, would land
    // at -20 to -11, so this call carries no canvas pixel into view.
    canvas.copyArea(Rect{390, 290, 40, 40}, -20, -20);  // clipped on both sides
    // The square 35 to 44 spans the red that ends at 39 and the white after it. Each channel
    // becomes 255 minus itself, so red (237, 50, 55) turns into (18, 205, 200) and white into
    // black, while (45, 45) is just outside.
    canvas.invert(Rect{35, 35, 10, 10});
    EXPECT_TRUE(pixelIs(canvas, 37, 37, ui::rgb(18, 205, 200), name));
    EXPECT_TRUE(pixelIs(canvas, 42, 42, kBlack, name));
    EXPECT_TRUE(pixelIs(canvas, 45, 45, kWhite, name));
}

TEST_F(CanvasTest, TextLinesAreOneCellApartAndSitInTheirBox) {
    const ui::Font font(resources::FontId::TextRegular, 40, 400);
    EXPECT_EQ(canvas.measureText(L"Строка", font).height, 40);
    // The third argument limits the width and makes the text wrap. The height must be a whole
    // number of 40-pixel cells, and at least 80 means at least two lines.
    const ui::Size two = canvas.measureText(L"Первая вторая третья", font, 150);
    EXPECT_EQ(two.height % 40, 0);
    EXPECT_GE(two.height, 80);
    EXPECT_LE(two.width, 150);
    // Centred both ways: the ink lies around the middle of the box.
    canvas.drawText(L"ШШШ", font, kBlack, Rect{0, 0, 400, 300},
                    ui::TextFlags::Center | ui::TextFlags::VCenter | ui::TextFlags::SingleLine);
    saveScreen(canvas, "canvas-text-centred");
    // The bounds start inside out, so the first dark pixel sets all four. Without any ink, left
    // and right would still average 199.5, and it is the check on bottom that would fail.
    int left = 400, right = -1, top = 300, bottom = -1;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (canvas.pixel(x, y).r < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR((left + right) / 2.0, 200, 3);
    // Capitals fill the cell from about its ascent line down to the baseline.
    EXPECT_NEAR(bottom, 130 + resources::cellAscent(resources::FontId::TextRegular, 40), 2);
    EXPECT_GT(top, 130);
}

TEST_F(CanvasTest, AlignmentEllipsisAndClipping) {
    const ui::Font font(resources::FontId::TextBold, 28, 700);
    const std::wstring text = L"Очень длинный текст, который не помещается";
    canvas.drawText(text, font, kBlack, Rect{10, 10, 120, 30},
                    ui::TextFlags::SingleLine | ui::TextFlags::EndEllipsis);
    canvas.drawText(L"Право", font, kBlack, Rect{0, 100, 390, 30}, ui::TextFlags::Right);
    canvas.drawText(text, font, kBlack, Rect{10, 200, 100, 30},
                    ui::TextFlags::SingleLine | ui::TextFlags::Clip);
    const std::string name = "canvas-text-fitting";
    saveScreen(canvas, name);
    // The box ends at x = 130, and the searched area starts one column later, at 131, and runs to
    // the canvas edge.
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), Rect{131, 10, 269, 30}, kWhite));
    // The right-aligned text must have ink in the last 10 columns of its box, 380 to 389, and none
    // from 390 on.
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), Rect{380, 100, 10, 30}, kWhite));
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), Rect{390, 100, 10, 30}, kWhite));
    // The searched rows 195 to 234 reach 5 beyond the box above and below, so ink to the right is
    // found even if it strays from the row.
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), Rect{111, 195, 289, 40}, kWhite));
}

// The canvas knows which texts did not fit their boxes: only a text that
// asked for an ellipsis may be shortened.
TEST_F(CanvasTest, TextsThatDoNotFitTheirBoxesAreRecorded) {
    namespace TF = ui::TextFlags;
    const ui::Font font(resources::FontId::TextRegular, 28, 400);
    const std::wstring longText = L"Очень длинный текст, который не помещается в поле";
    struct Case {
        const char* name;
        std::wstring text;
        Rect box;
        unsigned flags;
        bool overflows;
    };
    // A text cut by Clip still counts as an overflow, although nothing shows outside the box,
    // while either ellipsis flag does not. A box of width 0 is an anchor point, and there a long
    // text is recorded too. The rows of 20 and 24 bracket the height allowance for a 28-pixel
    // font.
    const Case cases[] = {
        {"wide enough", L"Помещается", Rect{0, 0, 400, 40}, TF::SingleLine, false},
        {"wider than its box", longText, Rect{10, 10, 120, 40}, TF::SingleLine, true},
        {"cut by the clip", longText, Rect{10, 10, 120, 40}, TF::SingleLine | TF::Clip, true},
        {"shortened at the end", longText, Rect{10, 10, 120, 40}, TF::SingleLine | TF::EndEllipsis,
         false},
        {"shortened at the start", longText, Rect{10, 10, 120, 40},
         TF::SingleLine | TF::StartEllipsis, false},
        {"a line in a row lower than its font", L"Строка", Rect{10, 10, 300, 20}, TF::SingleLine,
         true},
        {"a line standing out by its leading", L"Строка", Rect{10, 10, 300, 24}, TF::SingleLine,
         false},
        {"wrapped below its box", longText, Rect{10, 10, 200, 60}, TF::WordBreak, true},
        {"wrapped and shortened to its lines", longText, Rect{10, 10, 200, 60},
         TF::WordBreak | TF::EndEllipsis, false},
        {"anchored at the middle", longText, Rect{200, 100, 0, 40}, TF::Center | TF::SingleLine,
         true},
        {"anchored off the canvas", longText, Rect{30, 100, 0, 40}, TF::Right | TF::SingleLine,
         true},
    };
    for (const Case& c : cases) {
        canvas.clear(kWhite);
        // The list is emptied for each case so that the count below belongs to this one drawText
        // call.
        canvas.clearOverflows();
        canvas.drawText(c.text, font, kBlack, c.box, c.flags);
        // This has to be an assertion that stops the test, because the first entry of the list is
        // read further down.
        ASSERT_EQ(canvas.overflows().size(), c.overflows ? 1u : 0u) << c.name;
        if (!c.overflows) {
            // Nothing drawn outside the box (a single line's leading aside).
            const int below = c.box.bottom() + font.cellHeight() / 4;
            EXPECT_FALSE(
                anyPixelOtherThan(canvas.image(), Rect{0, below, 400, 300 - below}, kWhite))
                << c.name;
            EXPECT_FALSE(anyPixelOtherThan(
                canvas.image(), Rect{c.box.right(), 0, 400 - c.box.right(), 300}, kWhite))
                << c.name;
            continue;
        }
        const ui::TextOverflow& o = canvas.overflows()[0];
        EXPECT_EQ(o.text, c.text) << c.name;
        EXPECT_EQ(o.box, c.box) << c.name;
        // The source names the function and file that called drawText. TestBody is the method
        // gtest generates for a test, so renaming this file or drawing through a helper would
        // change the text. The match stops before the line number, which may move freely.
        EXPECT_NE(o.source.find("TestBody (CanvasTest.cpp:"), std::string::npos) << o.source;
    }
    // A short text at a middle anchor fits; a caption is named by its element.
    canvas.clearOverflows();
    canvas.drawText(L"OK", font, kBlack, Rect{200, 100, 0, 40}, TF::Center);
    EXPECT_TRUE(canvas.overflows().empty());
    const std::wstring caption = L"Сохранить ВКВ";
    // While an element's caption is set, an overflow is reported under that caption instead of the
    // calling place. The pointer is taken back right after the drawing, while the string it points
    // to still exists.
    canvas.setTextElement(&caption);
    canvas.drawText(caption, font, kBlack, Rect{10, 10, 40, 40}, TF::Center);
    canvas.setTextElement(nullptr);
    ASSERT_EQ(canvas.overflows().size(), 1u);
    EXPECT_EQ(canvas.overflows()[0].source, "element \"Сохранить ВКВ\"");
}

TEST_F(CanvasTest, AStartEllipsisKeepsTheEndInSight) {
    const ui::Font font(resources::FontId::TextRegular, 28, 400);
    const std::wstring start(60, L'Ж');
    const unsigned flags = ui::TextFlags::SingleLine | ui::TextFlags::StartEllipsis;
    ui::Canvas other(400, 300);
    other.clear(kWhite);
    // The two texts differ only in their last character. If the end were cut off instead of the
    // start, both canvases would come out the same.
    canvas.drawText(start + L"1", font, kBlack, Rect{10, 10, 300, 40}, flags);
    other.drawText(start + L"7", font, kBlack, Rect{10, 10, 300, 40}, flags);
    saveScreen(canvas, "canvas-start-ellipsis");
    // The last character, which differs, is drawn at the box's right end.
    bool differs = false;
    // The search covers the last 60 columns of the box, 250 to 309, over its full height, and both
    // loops stop at the first difference.
    for (int y = 10; y < 50 && !differs; ++y)
        for (int x = 250; x < 310 && !differs; ++x)
            differs = !(canvas.pixel(x, y) == other.pixel(x, y));
    EXPECT_TRUE(differs);
    EXPECT_TRUE(canvas.overflows().empty());
}

}  // namespace
