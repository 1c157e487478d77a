// The root screen with the built-in logo and with loaded logos of both
// widths, rendered through the View and kept as PNGs.
#include "app/AboutScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "resources/Sprites.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/TempDir.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"

namespace {

// A one-colour "logo.bmp" of the size, as a customer puts it beside the program.
void writeLogo(const std::filesystem::path& path, int width, int height, Uint32 rgb) {
    // An ASSERT here leaves only this helper and not the test that called it, so the narrow case
    // asserts again that its logo was loaded.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    // The colour is 0xRRGGBB, split by shifts: 0x0000FF gives 0, 0, 255, the blue that the wide
    // logo is checked for.
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

class AboutScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        app::registerRootScreen();
    }
    void TearDown() override {
        // The View goes before the hooks are cleared. The hooks are global, so a root screen left
        // registered would carry over into the next test.
        view.reset();
        viewHooks() = ViewHooks{};
    }
    // Each call replaces the View but draws through the same host, and the reference returned is
    // to the host's last frame. A test therefore finishes its checks on one picture before it
    // calls this again.
    const ui::Image& show(std::unique_ptr<ui::Image> logo) {
        view = std::make_unique<View>();
        view->init(&host, &bitmap, std::move(logo), nullptr);
        view->setAboutText(L"4.367", L"17.12.2020", false);
        EXPECT_NE(dynamic_cast<app::AboutScreen*>(view->controller()), nullptr);
        view->paint();
        return *host.lastFrame;
    }

    TempDir dir;
    testing_ui::TestWindowHost host;
    ui::Image bitmap{resources::uiBitmap()};
    std::unique_ptr<View> view;
};

const ui::Color kPanel = ui::rgb(241, 241, 242);
const ui::Color kWhite = ui::rgb(255, 255, 255);

TEST_F(AboutScreenTest, BuiltInLogoAndTheAboutTextWithItsNotice) {
    const ui::Image& frame = show(nullptr);
    testing_ui::saveScreen(frame, "about-builtin-logo");
    EXPECT_TRUE(testing_ui::pixelIs(frame, 600, 200, kPanel, "about-builtin-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(frame, 600, 600, kWhite, "about-builtin-logo"));
    // These areas are only compared with their background, which proves that something was drawn
    // there without fixing the shape of a letter.
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{36, 60, 148, 52}, kPanel));
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{300, 4, 680, 40}, kWhite));
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{38, 912, 1062, 88}, kWhite));
    EXPECT_NE(view->aboutText().find(L"Все права защищены © 2020"), std::wstring::npos);
}

TEST_F(AboutScreenTest, LoadedLogosNarrowInTheCornerWideWhole) {
    EXPECT_EQ(app::loadLogo((dir.path() / "none.bmp").c_str()), nullptr);

    writeLogo(dir.path() / "narrow.bmp", 160, 80, 0xFF0000);
    auto narrow = app::loadLogo((dir.path() / "narrow.bmp").c_str());
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->width(), 160);
    const ui::Image& small = show(std::move(narrow));
    testing_ui::saveScreen(small, "about-narrow-logo");
    // Only its top-left 148 x 52 part, at the built-in logo's place.
    EXPECT_TRUE(testing_ui::pixelIs(small, 40, 65, ui::rgb(255, 0, 0), "about-narrow-logo"));
    // The logo's place spans x 36 to 183 and y 60 to 111. The points at x 186 and y 115 lie just
    // outside it, yet an uncut 160 x 80 logo would cover both.
    EXPECT_TRUE(testing_ui::pixelIs(small, 36 + 150, 62, kPanel, "about-narrow-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(small, 40, 60 + 55, kPanel, "about-narrow-logo"));
    EXPECT_EQ(view->aboutText().find(L"Все права"), std::wstring::npos);

    writeLogo(dir.path() / "wide.bmp", 300, 120, 0x0000FF);
    const ui::Image& wide = show(app::loadLogo((dir.path() / "wide.bmp").c_str()));
    testing_ui::saveScreen(wide, "about-wide-logo");
    // The two blue points lie 297 apart across and 118 down, so only the whole 300 x 120 picture
    // can hold both; a 148 x 52 part could not.
    EXPECT_TRUE(testing_ui::pixelIs(wide, 23, 47, ui::rgb(0, 0, 255), "about-wide-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(wide, 320, 165, ui::rgb(0, 0, 255), "about-wide-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(wide, 330, 170, kPanel, "about-wide-logo"));
}

}  // namespace
