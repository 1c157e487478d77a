// Signal strips of the process screen: a pure tone in time mode and as
// magnitude, phase and level spectra, the decimation by zoom, the record's
// revolutions side by side, and the flat line of a channel without scale.
// Every strip is kept as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "ScreenShots.h"
#include "resources/Fonts.h"
#include "ui/StripPainter.h"

namespace {

using namespace testing_ui;

constexpr ui::Color kBackground = ui::rgb(100, 100, 100);
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
// The curve pen (green at alpha 0x96) over the white middle line.
constexpr ui::Color kCurveOnLine = ui::rgb(105, 255, 105);

constexpr int kX = 20, kY = 40;  // top left corner of the strip

// The record as the machine copies it: `rows` points of 0 followed by one
// value per channel.
std::vector<int> record(int rows, int channels, const std::function<int(int, int)>& value) {
    std::vector<int> out;
    for (int s = 0; s < rows; ++s) {
        out.push_back(0);
        for (int k = 0; k < channels; ++k)
            out.push_back(value(s, k));
    }
    return out;
}

// A tone of amplitude 1000 with `period` samples per cycle, delayed by
// `phaseDeg`.
int tone(int s, int period, double phaseDeg) {
    const double w = 2 * std::numbers::pi / period;
    return int(std::lround(1000 * std::cos(w * s - phaseDeg * std::numbers::pi / 180)));
}

class StripPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::registerFonts();
        _canvas.clear(kWhite);
        _painter._canvas = &_canvas;
        _painter._captionFont = &_font;
        _painter._width = 627;  // two plane columns
        _painter._margin = 10;
        _painter._height = 275;
        _painter._fullScale = 32767;
    }
    // A painter serves one paint: its spectra replace its samples.
    StripPainter fresh() const {
        StripPainter p;
        p._canvas = _painter._canvas;
        p._captionFont = _painter._captionFont;
        p._width = _painter._width;
        p._margin = _painter._margin;
        p._fullScale = _painter._fullScale;
        return p;
    }
    void fill(int perSection, int sections, int channels, const std::function<int(int, int)>& v) {
        _painter._samplesPerSection = perSection;
        _painter._sections = sections;
        _painter._columns = channels + 1;
        _painter._samples = record(perSection * sections, channels, v);
    }
    int bin(int j, int channel) const { return _painter.sample(j, channel); }

    // The topmost and the lowest row of curve colour in column x of the strip.
    std::pair<int, int> curveRows(int x) const {
        int top = -1, bottom = -1;
        for (int y = kY - 2; y < kY + _painter._height + 2; ++y) {
            const ui::Color c = _canvas.pixel(x, y);
            if (c.g > c.r + 40) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
        return {top, bottom};
    }

    ui::Canvas _canvas{700, 400};
    ui::Font _font{resources::FontId::TextRegular, 24, 400};
    StripPainter _painter;
};

TEST_F(StripPainterTest, SpectraOfAPureTone) {
    struct Case {
        int mode;
        double phaseDeg;
        int peak;  // the value at the tone's bin
        const char* name;
    };
    // Magnitude 1000 and level 60 dB of an amplitude of 1000; the phase is
    // the angle of (im, re), 90 degrees past the tone's delay.
    const Case cases[] = {
        {StripPainter::kMagnitude, 0, 1000, "magnitude"},
        {StripPainter::kLevel, 0, 60, "level"},
        {StripPainter::kPhase, 30.5, 120, "phase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _painter = fresh();
        // Three revolutions of 256 points: a 512-point transform of the
        // first 512 samples (the last revolution, a large constant, is not
        // in it), 256 bins. A tone of period 4 stands in bin 128. Channel 1
        // is silent.
        fill(256, 3, 2, [&](int s, int k) {
            if (k == 1) return 0;
            return s < 512 ? tone(s, 4, c.phaseDeg) : 20000;
        });
        _painter.prepare(c.mode);
        EXPECT_EQ(_painter._samplesPerSection, 256);
        EXPECT_EQ(_painter._sections, 1);
        EXPECT_EQ(_painter._columns, 2);
        EXPECT_EQ(_painter._pointsPerSection, 607);
        ASSERT_EQ(_painter._samples.size(), 256u * 2 + 1);

        EXPECT_NEAR(bin(128, 0), c.peak, c.mode == StripPainter::kPhase ? 0 : 1);
        if (c.mode != StripPainter::kPhase) {
            int largest = 0;
            for (int j = 1; j < 256; ++j)
                if (bin(j, 0) > bin(largest, 0)) largest = j;
            EXPECT_EQ(largest, 128);
            EXPECT_EQ(_painter._maxima[0], bin(128, 0));
        }
        if (c.mode == StripPainter::kMagnitude) {
            EXPECT_EQ(bin(0, 0), 0);
        }
        // A silent channel: no magnitude, the level at its floor, and no
        // maximum above 0.
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(bin(j, 1), c.mode == StripPainter::kLevel ? StripPainter::kLevelFloorDb : 0)
                << "bin " << j;
        EXPECT_EQ(_painter._maxima[1], 0);

        _canvas.clear(kWhite);
        _painter.drawStrip(kX, kY, 0, 1000, 0);
        saveScreen(_canvas, std::string("strip-") + c.name);
        // Bin 128 of 256 is drawn at x + 607 * 128 / 256.
        const int peakX = kX + 303;
        if (c.mode == StripPainter::kMagnitude) {
            // The spectrum rises from the bottom to the top at the tone.
            EXPECT_LE(curveRows(peakX).first, kY + 2);
            EXPECT_FALSE(
                anyPixelOtherThan(_canvas.image(), ui::Rect{kX + 5, kY, 280, 250}, kBackground));
        } else if (c.mode == StripPainter::kLevel) {
            EXPECT_LE(curveRows(peakX).first, kY + 2);
        }
    }
}

TEST_F(StripPainterTest, AChannelWithoutScaleIsAFlatLine) {
    // The level spectrum of a silent channel has its maximum at 0, and so
    // has a silent channel in time mode.
    for (int mode : {int(StripPainter::kLevel), int(StripPainter::kTime)}) {
        SCOPED_TRACE(mode);
        _painter = fresh();
        StripPainter& p = _painter;
        fill(512, 1, 1, [](int, int) { return 0; });
        p._maxima = {0};
        p.prepare(mode);
        _canvas.clear(kWhite);
        p.drawStrip(kX, kY, 0, 1000, 0);
        const std::string name =
            mode == StripPainter::kLevel ? "strip-level-silent" : "strip-time-silent";
        saveScreen(_canvas, name);
        const int mid = kY + p._height / 2;
        EXPECT_TRUE(pixelIs(_canvas, kX + 300, mid, kCurveOnLine, name, 3));
        EXPECT_TRUE(pixelIs(_canvas, kX + 300, mid - 1, kBackground, name));
        EXPECT_TRUE(pixelIs(_canvas, kX + 300, mid + 1, kBackground, name));
        EXPECT_FALSE(
            anyPixelOtherThan(_canvas.image(), ui::Rect{kX, mid + 1, 600, 130}, kBackground));
    }
}

TEST_F(StripPainterTest, TimeModeShowsEachRevolutionInItsSection) {
    // Three revolutions of 200 points, one cycle each, of amplitudes 1000,
    // 500 and 250; the largest sample is 1000.
    const int amplitude[] = {1000, 500, 250};
    fill(200, 3, 2, [&](int s, int k) {
        if (k == 1) return 0;
        const double w = 2 * std::numbers::pi / 200;
        return int(std::lround(amplitude[s / 200] * std::sin(w * (s % 200))));
    });
    _painter._maxima = {1000, 1000};
    _painter.prepare(StripPainter::kTime);
    ASSERT_EQ(_painter._pointsPerSection, 202);
    _painter.drawStrip(kX, kY, 0, 1000, 0);
    const std::string name = "strip-time";
    saveScreen(_canvas, name);

    const int mid = kY + 275 / 2;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The crest of the cycle at a quarter of the section: 137.5 pixels
        // above the middle line for the largest sample.
        const int crest = mid - int(amplitude[i] * 0.1375);
        const int top = curveRows(kX + i * 202 + 50).first;
        EXPECT_NEAR(top, crest, 1);
        // The trough, as far below.
        const int trough = mid + int(amplitude[i] * 0.1375);
        EXPECT_NEAR(curveRows(kX + i * 202 + 151).second, trough, 1);
    }
    // The section separators and the middle line.
    EXPECT_TRUE(pixelIs(_canvas, kX + 202, kY + 20, kWhite, name));
    EXPECT_TRUE(pixelIs(_canvas, kX + 404, kY + 250, kWhite, name));
    EXPECT_TRUE(pixelIs(_canvas, kX + 590, mid, kWhite, name));
    EXPECT_TRUE(pixelIs(_canvas, kX + 607, mid, kBackground, name));
    // The background: 17 pixels short of the width, 2 above and below.
    EXPECT_TRUE(pixelIs(_canvas, kX + 609, kY - 2, kBackground, name));
    EXPECT_TRUE(pixelIs(_canvas, kX + 610, kY, kWhite, name));
    EXPECT_TRUE(pixelIs(_canvas, kX, kY - 3, kWhite, name));
    EXPECT_TRUE(pixelIs(_canvas, kX, kY + 276, kBackground, name));
}

TEST_F(StripPainterTest, TheCaptionGivesTheAmplificationAndThePeak) {
    // Channel 1 is silent, its maximum set to 1000: a flat line, and the
    // caption alone in its box.
    fill(600, 1, 2, [](int, int) { return 0; });
    _painter._maxima = {0, 1000};
    _painter.prepare(StripPainter::kTime);
    _painter.drawStrip(kX, kY, 1, 10, 0);
    saveScreen(_canvas, "strip-time-caption");

    ui::Canvas expected(700, 400);
    expected.fillRect(ui::Rect{0, 0, 700, 400}, kBackground);
    const ui::Rect box = ui::Rect::fromEdges(kX + 10, kY + 8, kX + 210, kY + 58);
    expected.drawText(L"100 : 3.1%", _font, kWhite, box,
                      ui::TextFlags::Left | ui::TextFlags::Top | ui::TextFlags::SingleLine);
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
            ASSERT_TRUE(pixelIs(_canvas, x, y, expected.pixel(x, y), "strip-time-caption"));
}

TEST_F(StripPainterTest, DecimationByZoom) {
    struct Case {
        int perSection, zoom;
        int count, group;
    };
    // 607 points per section.
    const Case cases[] = {
        {400, 1, 10, 1},  {400, 2, 20, 1},   {400, 3, 40, 5},   {400, 4, 80, 10},
        {400, 0, 400, 1}, {1000, 0, 500, 2}, {5000, 0, 555, 9}, {5000, 7, 555, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.perSection) + " samples, zoom " + std::to_string(c.zoom));
        _painter = fresh();
        fill(c.perSection, 1, 1, [](int s, int) { return s; });
        _painter.prepare(StripPainter::kTime);
        const auto d = _painter.decimation(c.zoom);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.group, c.group);
        EXPECT_LE(d.count, _painter._pointsPerSection);
    }
}

TEST_F(StripPainterTest, PointsAreGroupMeansAndNeverReadPastTheRecord) {
    // Samples rising by one per row; the maximum 1000 puts 1000 at the top.
    fill(400, 1, 1, [](int s, int) { return s; });
    _painter._maxima = {1000};
    _painter.prepare(StripPainter::kTime);
    _painter._x0 = kX;
    _painter._midY = kY + 137;
    const double scale = 137.5 / 1000;

    // Zoom 1: 10 points of single samples, spread over the section.
    ASSERT_EQ(_painter.sectionPoints(0, 1, 0), 10);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(_painter._points[j].x, kX + int(60.7 * j));
        EXPECT_EQ(_painter._points[j].y, int(kY + 137 - j * scale));
    }
    // Zoom 3: groups of 5, each point the mean of its group.
    ASSERT_EQ(_painter.sectionPoints(0, 3, 0), 40);
    EXPECT_EQ(_painter._points[3].y, int(kY + 137 - 17 * scale));
    // Zoom 4 asks for 80 groups of 10: only the 40 inside the record.
    EXPECT_EQ(_painter.sectionPoints(0, 4, 0), 40);

    // Three sections: each starts at its own revolution; the last one's
    // groups end with the record.
    fill(400, 3, 1, [](int s, int) { return s; });
    _painter.prepare(StripPainter::kTime);
    EXPECT_EQ(_painter.sectionPoints(0, 4, 0), 80);
    ASSERT_EQ(_painter.sectionPoints(0, 4, 1), 80);
    EXPECT_EQ(_painter._points[0].y, int(kY + 137 - 404.5 * scale));
    EXPECT_EQ(_painter.sectionPoints(0, 4, 2), 40);
    // Magnitude strips rise from the bottom, each point the largest of its
    // group.
    _painter._mode = StripPainter::kMagnitude;
    ASSERT_EQ(_painter.sectionPoints(0, 3, 0), 40);
    EXPECT_EQ(_painter._points[1].y, int(kY + 137 + 137 - 9 * 2 * scale));
}

}  // namespace
