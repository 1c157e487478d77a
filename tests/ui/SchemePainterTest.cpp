// The rotor scheme of the parameter editor: the layout of supports and
// planes for every scheme, where the value fields stand, the dimension lines,
// the dash-dot axis, and whole schemes rendered as PNGs and probed at the
// layout's coordinates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScreenShots.h"
#include "resources/Sprites.h"
#include "ui/SchemePainter.h"
#include "ui/View.h"

namespace {

using namespace testing_ui;
using Segments = std::vector<std::pair<int, int>>;

constexpr ui::Color kBackground = ui::rgb(241, 241, 242);  // the editor's plane strip
constexpr ui::Color kPen = ui::rgb(42, 40, 41);
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);

// A scheme as the editor hands it over: the plane count and the flags by
// letter: T two-plane layout, F first plane overhung, L last plane overhung,
// V support variant, R radius view, C crankshaft, J joint planes, K the
// support left out (plane mode not 0).
struct Scheme {
    int planes;
    const char* flags;
};

bool has(const Scheme& s, char flag) {
    return std::string(s.flags).find(flag) != std::string::npos;
}

std::string describe(const Scheme& s) {
    return std::to_string(s.planes) + " planes, flags \"" + s.flags + "\"";
}

std::string fileName(const Scheme& s) {
    std::string name = "scheme-" + std::to_string(s.planes);
    if (*s.flags) name += std::string("-") + s.flags;
    return name;
}

SchemePainter laidOut(const Scheme& s) {
    SchemePainter p;
    p._planeCount = s.planes;
    p._twoPlaneLayout = has(s, 'T');
    p._firstOverhung = has(s, 'F');
    p._lastOverhung = has(s, 'L');
    p._supportVariant = has(s, 'V');
    p._radiusView = has(s, 'R');
    p._crankshaftLayout = has(s, 'C');
    p._jointPlanes = has(s, 'J');
    p._skippedSupport = has(s, 'K') ? 1 : -1;
    p._labels = L"ABCD";
    p.layout();
    return p;
}

// Runs of pixels of `color` along row y, as [first, end) pairs.
Segments runs(const ui::Image& image, int y, ui::Color color) {
    Segments found;
    for (int x = 0; x < image.width(); ++x) {
        if (!(image.pixel(x, y) == color)) continue;
        const int start = x;
        while (x < image.width() && image.pixel(x, y) == color)
            ++x;
        found.emplace_back(start, x);
    }
    return found;
}

class SchemePainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _view.init(nullptr, _bitmap.get(), nullptr, nullptr);
        // The plane-column layout of the editor's screen.
        _view._verticalTop = 123;
        _view._bandMiddle = 399;
        _canvas.clear(kBackground);
    }

    SchemePainter painter(const Scheme& s) {
        SchemePainter p = laidOut(s);
        p._view = &_view;
        p._canvas = &_canvas;
        p._uiBitmap = _bitmap.get();
        return p;
    }

    // The whole scheme in the editor's order.
    void draw(SchemePainter& p) {
        p.drawSupports();
        p.drawDimensions();
        p.drawBody();
        p.drawPlaneLabels();
        if (p._radiusView) p.drawRadii();
    }

    std::unique_ptr<ui::Image> _bitmap;
    View _view;
    ui::Canvas _canvas{1280, 1024};
};

TEST(SchemeLayout, SupportsAndPlanesOfEveryScheme) {
    struct Case {
        Scheme scheme;
        std::vector<int> supports, planes;
        int axis, lowerLine;
    };
    const Case cases[] = {
        {{1, ""}, {590}, {590}, 215, 285},
        {{2, ""}, {14, 998}, {119, 998}, 215, 285},
        {{3, ""}, {14, 514, 998}, {119, 619, 998}, 215, 285},
        {{4, ""}, {14, 330, 680, 998}, {119, 435, 680, 998}, 215, 285},
        {{2, "TL"}, {304, 885}, {409, 990}, 215, 285},
        {{2, "TLV"}, {304, 885}, {990, 1040}, 215, 285},
        {{2, "TFL"}, {304, 885}, {304, 990}, 215, 285},
        {{2, "TFV"}, {304, 885}, {254, 304}, 215, 285},
        {{3, "TK"}, {304, 594, 885}, {409, 642, 885}, 215, 285},
        {{3, "TFVK"}, {454, 594, 885}, {204, 254, 454}, 215, 285},
        {{3, "TLVK"}, {304, 594, 735}, {840, 1040, 1090}, 215, 285},
        {{3, "TRK"}, {304, 594, 885}, {409, 642, 885}, 251, 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scheme));
        const SchemePainter p = laidOut(c.scheme);
        const std::size_t n = c.supports.size();
        EXPECT_EQ(std::vector<int>(p._supportX.begin(), p._supportX.begin() + long(n)), c.supports);
        EXPECT_EQ(std::vector<int>(p._planeX.begin(), p._planeX.begin() + long(n)), c.planes);
        EXPECT_EQ(p._upperLineY, 160);
        EXPECT_EQ(p._axisY, c.axis);
        EXPECT_EQ(p._lowerLineY, c.lowerLine);
    }
}

TEST(SchemeLayout, APlaneCountBeyondFourIsHeldAtFour) {
    const SchemePainter p = laidOut({7, ""});
    EXPECT_EQ(p._planeCount, 4);
    EXPECT_EQ(p._supportX[3], 998);
}

TEST(SchemeLayout, FieldAnchorsAndRows) {
    struct Case {
        Scheme scheme;
        int kind, index;
        int x, y;
    };
    const Case cases[] = {
        {{1, ""}, 1, 0, 680, 127},
        {{1, ""}, 3, 0, 680, 252},
        // Between the planes, supports in the lower row.
        {{2, ""}, 1, 0, 508, 127},
        {{2, ""}, 1, 1, 1088, 127},
        {{2, ""}, 3, 0, 508, 252},
        {{2, ""}, 3, 1, 1088, 252},
        // Two-plane layout: the first support's field in the middle, the
        // last one's left of everything.
        {{2, "T"}, 3, 0, 594, 252},
        {{2, "T"}, 3, 1, 204, 127},
        {{2, "T"}, 1, 0, 596, 127},
        {{2, "T"}, 1, 1, 975, 127},
        // The overhung last plane has its field in the lower row.
        {{2, "TL"}, 1, 1, 1030, 252},
        {{2, "TL"}, 1, 0, 649, 127},
        {{2, "TLV"}, 1, 1, 1080, 252},
        {{2, "TLV"}, 1, 0, 1080, 127},
        {{2, "TLV"}, 3, 0, 594, 252},
        {{2, "TLV"}, 3, 1, 647, 127},
        {{2, "TFV"}, 1, 0, 109, 127},
        {{2, "TFV"}, 1, 1, 594, 127},
        {{2, "TFV"}, 3, 1, 109, 252},
        // No field: another kind, an index outside 0..3, or a plane the
        // layout does not have.
        {{2, ""}, 2, 0, 0, 0},
        {{2, ""}, 1, -1, 0, 0},
        {{4, ""}, 1, 4, 0, 0},
        {{3, ""}, 1, 3, 0, 0},
        {{2, ""}, 3, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scheme) + ", kind " + std::to_string(c.kind) + ", index " +
                     std::to_string(c.index));
        const SchemePainter p = laidOut(c.scheme);
        int x = -1, y = -1;
        p.fieldAnchor(c.kind, c.index, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(SchemeLayout, WhichFieldsStandInTheLowerRow) {
    struct Case {
        Scheme scheme;
        int kind, index;
        bool lower;
    };
    const Case cases[] = {
        {{2, ""}, 3, 1, true},   {{2, "T"}, 3, 0, true},   {{2, "T"}, 3, 1, false},
        {{2, "TF"}, 3, 1, true}, {{2, "TL"}, 1, 1, true},  {{2, "TL"}, 1, 0, false},
        {{2, ""}, 1, 1, false},  {{2, "TL"}, 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scheme) + ", kind " + std::to_string(c.kind) + ", index " +
                     std::to_string(c.index));
        EXPECT_EQ(laidOut(c.scheme).inLowerRow(c.kind, c.index), c.lower);
    }
}

TEST_F(SchemePainterTest, DimensionLinesRunAsTheSchemeSays) {
    struct Case {
        Scheme scheme;
        Segments upper, lower;
    };
    const Case cases[] = {
        {{1, ""}, {{570, 808}}, {}},
        {{2, ""}, {{119, 1216}}, {{68, 1048}}},
        {{2, "T"}, {{184, 1103}}, {}},
        {{2, "TL"}, {{184, 990}}, {{919, 1160}}},
        {{2, "TV"}, {{184, 1012}}, {}},
        {{2, "TLV"}, {{358, 1208}}, {{919, 1210}}},
        {{2, "TFV"}, {{92, 935}}, {{92, 374}}},
        {{2, "TF"}, {{304, 1103}}, {{142, 374}}},
        {{2, "TFL"}, {{304, 990}}, {{142, 374}, {919, 1160}}},
        {{3, "TFVK"}, {{32, 935}}, {{42, 524}}},
        {{2, "TJ"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scheme));
        _canvas.clear(kBackground);
        SchemePainter p = painter(c.scheme);
        p.drawDimensions();
        EXPECT_EQ(runs(_canvas.image(), p._upperLineY, kPen), c.upper);
        EXPECT_EQ(runs(_canvas.image(), p._lowerLineY, kPen), c.lower);
    }
}

TEST_F(SchemePainterTest, TheAxisIsCutIntoPartsByTwoPixelGaps) {
    struct Case {
        int from, to;
        std::vector<int> gaps;  // division points
    };
    const Case cases[] = {
        {100, 200, {133, 166}},                           // 100 pixels: 3 parts
        {100, 140, {120}},                                // 40 pixels: 2 parts
        {100, 320, {127, 154, 181, 208, 235, 262, 289}},  // 220 pixels: 8 parts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.to - c.from) + " pixels");
        _canvas.clear(ui::rgb(255, 255, 255));
        SchemePainter p = painter({2, ""});
        p.drawAxis(c.from, c.to);
        Segments dashes;
        int start = c.from;
        for (int x : c.gaps) {
            dashes.emplace_back(start, x - 5);
            dashes.emplace_back(x - 3, x + 3);
            start = x + 5;
        }
        dashes.emplace_back(start, c.to);
        EXPECT_EQ(runs(_canvas.image(), p._axisY, kPen), dashes);
        EXPECT_EQ(runs(_canvas.image(), p._axisY + 1, kPen), dashes);  // the pen is 2 wide
        EXPECT_EQ(runs(_canvas.image(), p._axisY, kBackground).size(), 2 * c.gaps.size());
    }
}

TEST_F(SchemePainterTest, SchemesWithTwoThreeAndFourSupports) {
    for (int n : {2, 3, 4}) {
        const Scheme scheme{n, ""};
        SCOPED_TRACE(describe(scheme));
        _canvas.clear(kBackground);
        SchemePainter p = painter(scheme);
        draw(p);
        const std::string name = fileName(scheme);
        saveScreen(_canvas, name);
        const int a = p._axisY;
        const auto& s = p._supportX;
        const auto& pl = p._planeX;
        for (int i = 0; i < n; ++i) {
            // The bearing ring on the axis, the support's number under it.
            EXPECT_TRUE(pixelIs(_canvas, s[i] + 52, a - 25, kBlack, name, 60));
            EXPECT_TRUE(anyPixelOtherThan(_canvas.image(), ui::Rect{s[i] + 36, a + 90, 32, 22},
                                          kBackground));
            // The plane line above the body and the plane letter.
            EXPECT_TRUE(pixelIs(_canvas, pl[i], 170, kPen, name));
            EXPECT_TRUE(
                anyPixelOtherThan(_canvas.image(), ui::Rect{pl[i] - 20, 123, 40, 32}, kBackground));
        }
        for (int i = 0; i + 1 < n; ++i) {
            // The body between two supports: its upper edge and the axis.
            const int mid = (s[i] + s[i + 1]) / 2 + 50;
            EXPECT_TRUE(pixelIs(_canvas, mid, a - 33, kPen, name));
            EXPECT_TRUE(pixelIs(_canvas, s[i] + 95, a, kPen, name));
            EXPECT_TRUE(pixelIs(_canvas, mid, a - 20, kBackground, name));
        }
        // The upper and the lower dimension line; nothing above the letters.
        EXPECT_TRUE(pixelIs(_canvas, pl[0] + 60, p._upperLineY, kPen, name));
        EXPECT_TRUE(pixelIs(_canvas, s[0] + 200, p._lowerLineY, kPen, name));
        EXPECT_FALSE(anyPixelOtherThan(_canvas.image(), ui::Rect{0, 0, 1280, 120}, kBackground));
    }
}

TEST_F(SchemePainterTest, TheMiddleSupportLeftOutAndTheThirdNumberedTwo) {
    const Scheme scheme{3, "TK"};
    SchemePainter p = painter(scheme);
    draw(p);
    const std::string name = fileName(scheme);
    saveScreen(_canvas, name);
    const int a = p._axisY;
    const auto& s = p._supportX;
    EXPECT_TRUE(pixelIs(_canvas, s[0] + 52, a - 25, kBlack, name, 60));
    EXPECT_TRUE(pixelIs(_canvas, s[2] + 52, a - 25, kBlack, name, 60));
    // No picture at the second support: the one body runs past it.
    EXPECT_TRUE(pixelIs(_canvas, s[1] + 52, a - 20, kBackground, name));
    EXPECT_TRUE(pixelIs(_canvas, s[1] + 52, a - 33, kPen, name));
    EXPECT_FALSE(
        anyPixelOtherThan(_canvas.image(), ui::Rect{s[1] + 36, a + 90, 32, 22}, kBackground));

    // The third support bears the number of the second.
    ui::Canvas expected(1280, 1024);
    expected.clear(kBackground);
    const ui::Rect box = ui::Rect::fromEdges(s[2] + 42, a + 90, s[2] + 62, a + 112);
    expected.drawText(L"II", _view.font(1), kBlack, box,
                      ui::TextFlags::Center | ui::TextFlags::VCenter | ui::TextFlags::SingleLine);
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x - 10; x < box.right() + 10; ++x)
            ASSERT_TRUE(pixelIs(_canvas, x, y, expected.pixel(x, y), name));
}

TEST_F(SchemePainterTest, OverhungSchemesCrankshaftAndTestRotor) {
    struct Case {
        Scheme scheme;
        std::vector<std::pair<int, int>> pen;  // points drawn with the scheme's pen
    };
    const Case cases[] = {
        // The thin shaft between the supports, the planes right of them.
        {{2, "TLV"}, {{500, 208}, {500, 222}, {1000, 182}}},
        {{2, "TFL"}, {{600, 208}, {300, 182}, {1000, 182}}},
        // The crankshaft dimensions: the line to the axes picture, ticks.
        {{2, "TC"}, {{500, 227}, {640, 225}, {386, 270}}},
        // The radius view: the tall body, the bracket under the first plane.
        {{3, "TRK"}, {{700, 181}, {387, 345}, {409, 340}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scheme));
        _canvas.clear(kBackground);
        SchemePainter p = painter(c.scheme);
        draw(p);
        const std::string name = fileName(c.scheme);
        saveScreen(_canvas, name);
        for (const auto& [x, y] : c.pen)
            EXPECT_TRUE(pixelIs(_canvas, x, y, kPen, name)) << x << ", " << y;
    }
}

TEST_F(SchemePainterTest, TheVerticalMachine) {
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        _canvas.clear(kBackground);
        SchemePainter p = painter({n, ""});
        p.drawVertical();
        const std::string name = "scheme-vertical-" + std::to_string(n);
        saveScreen(_canvas, name);
        const int y = 123 + 399;
        // The body, the dimension line up to the plane, the brackets.
        EXPECT_TRUE(pixelIs(_canvas, 190, 600, kPen, name));
        EXPECT_TRUE(pixelIs(_canvas, 100, 600, kPen, name));
        EXPECT_TRUE(pixelIs(_canvas, 150, y, kPen, name));
        EXPECT_TRUE(anyPixelOtherThan(_canvas.image(), ui::Rect{190, 650, 222, 40}, kBackground));
        EXPECT_TRUE(anyPixelOtherThan(_canvas.image(), ui::Rect{40, y - 50, 40, 100}, kBackground));
        // The second plane: the upper body and its letter.
        const bool two = n == 2;
        EXPECT_EQ(_canvas.pixel(300, y - 200) == kPen, two);
        EXPECT_EQ(_canvas.pixel(100, y - 100) == kPen, two);
        EXPECT_EQ(anyPixelOtherThan(_canvas.image(), ui::Rect{40, y - 250, 40, 100}, kBackground),
                  two);
    }
}

}  // namespace
