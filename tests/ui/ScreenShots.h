#pragma once
// Rendered screens of the tests: every screen test leaves its screens as PNG
// files in one folder of the test build ("screens" beside the test
// programs), named by screen and state, so that anyone can look at every
// screen after a test run. Pixel probes write the picture when they fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "ui/Canvas.h"

namespace testing_ui {

// The folder of the rendered screens, made on first use.
inline std::filesystem::path screenFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::filesystem::path dir = ec ? std::filesystem::temp_directory_path() : exe.parent_path();
        dir /= "screens";
        std::filesystem::create_directories(dir, ec);
        return dir;
    }();
    return folder;
}

// Keeps the picture as screens/<name>.png ("balance-measuring" and the like).
inline std::filesystem::path saveScreen(const ui::Image& image, const std::string& name) {
    const auto path = screenFolder() / (name + ".png");
    EXPECT_TRUE(image.savePng(path)) << path;
    return path;
}
inline std::filesystem::path saveScreen(const ui::Canvas& canvas, const std::string& name) {
    return saveScreen(canvas.image(), name);
}

inline std::string describe(ui::Color c) {
    std::ostringstream out;
    out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
    return out.str();
}

// A pixel probe: the pixel at (x, y) has the colour (within `tolerance` per
// channel, for anti-aliased edges). On failure the picture is written as
// screens/failed-<name>.png and named in the message.
inline ::testing::AssertionResult pixelIs(const ui::Image& image, int x, int y, ui::Color want,
                                          const std::string& name, int tolerance = 0) {
    const ui::Color got = image.pixel(x, y);
    auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b))
        return ::testing::AssertionSuccess();
    const auto path = screenFolder() / ("failed-" + name + ".png");
    image.savePng(path);
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << describe(got) << ", expected "
           << describe(want) << "; picture in " << path.string();
}
inline ::testing::AssertionResult pixelIs(const ui::Canvas& canvas, int x, int y, ui::Color want,
                                          const std::string& name, int tolerance = 0) {
    return pixelIs(canvas.image(), x, y, want, name, tolerance);
}

// The pixel of a sprite of the UI bitmap as it shows drawn on `ground`: its
// own colour where it is opaque, the ground where it is transparent; partly
// transparent edges give nothing to compare (false).
inline bool spritePixelOn(const ui::Image& bitmap, int x, int y, ui::Color ground,
                          ui::Color& shown) {
    const ui::Color p = bitmap.pixel(x, y);
    if (p.a == 255) shown = ui::rgb(p.r, p.g, p.b);
    if (p.a == 0) shown = ground;
    return p.a == 255 || p.a == 0;
}

// True when some pixel of the rectangle differs from `background`.
inline bool anyPixelOtherThan(const ui::Image& image, const ui::Rect& r, ui::Color background) {
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x)
            if (!(image.pixel(x, y) == background)) return true;
    return false;
}

}  // namespace testing_ui
