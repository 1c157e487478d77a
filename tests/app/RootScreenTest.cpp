// The program's screens: the main menu as the root screen with the
// built-in logo and with loaded logos of both widths, rendered through the
// View and kept as PNGs; and every opening the program joins up.
#include "app/Screens.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "resources/Sprites.h"
#include "screens/MachineController.h"
#include "screens/MainController.h"
#include "screens/ScreenOpeners.h"
#include "service/ScreenHooks.h"
#include "service/SettingsListController.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/TempDir.h"
#include "ui/FakeMachine.h"
#include "ui/LayoutCheck.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"

namespace {

// A one-colour "logo.bmp" of the size, as a customer puts it beside the program.
void writeLogo(const std::filesystem::path& path, int width, int height, Uint32 rgb) {
    // RGB24 stores three bytes a pixel and no alpha, so the saved BMP carries nothing but the
    // colour.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    // The colour arrives as 0xRRGGBB: 0x0000FF splits into red 0, green 0 and blue 255.
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// The settings and the registered hooks live outside the fixture and are shared by the whole
// process, so SetUp fills them before a View exists and TearDown takes the hooks away again.
class RootScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        app::registerScreens();
    }
    void TearDown() override {
        // The View goes first, while the hooks it was built with are still registered. Assigning
        // an empty ViewHooks afterwards keeps a hook from reaching the next test.
        view.reset();
        app::unregisterScreens();
        viewHooks() = ViewHooks{};
    }
    // Builds a fresh View on each call, paints it once and checks the layout of what was painted.
    // A null logo selects the built-in one. The result refers to the frame held by host, so the
    // tests finish probing it before they call show again.
    const ui::Image& show(std::unique_ptr<ui::Image> logo,
                          std::unique_ptr<MachineBase> machine = nullptr) {
        view = std::make_unique<View>();
        view->init(&host, &bitmap, std::move(logo), std::move(machine));
        view->setAboutText(L"4.367", L"17.12.2020", false);
        EXPECT_NE(dynamic_cast<MainController*>(view->controller()), nullptr);
        view->paint();
        testing_ui::checkLayout(*view->backBuffer(), *view);
        return *host.lastFrame;
    }

    TempDir dir;
    testing_ui::TestWindowHost host;
    ui::Image bitmap{resources::uiBitmap()};
    // Declared last and so destroyed first: the View is given plain pointers to host and bitmap,
    // which must outlive it.
    std::unique_ptr<View> view;
};

// The same 0xF1F1F2 that the smoke test looks for at the same point, 1000, 250.
const ui::Color kPanel = ui::rgb(241, 241, 242);
const ui::Color kWhite = ui::rgb(255, 255, 255);

TEST_F(RootScreenTest, BuiltInLogoAndTheAboutTextWithItsNotice) {
    const ui::Image& frame = show(nullptr);
    testing_ui::saveScreen(frame, "root-builtin-logo");
    EXPECT_TRUE(testing_ui::pixelIs(frame, 1000, 250, kPanel, "root-builtin-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(frame, 5, 600, kWhite, "root-builtin-logo"));
    // The three areas are the logo's place, the title and the About text. Each check asks only
    // that something differs from the background, so it does not depend on how the glyphs are
    // drawn.
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{36, 60, 148, 52}, kPanel));
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{300, 4, 680, 40}, kWhite));
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(frame, ui::Rect{38, 912, 560, 88}, kWhite));
    // The notice comes with the built-in logo; the next test finds it gone once a logo is loaded.
    EXPECT_NE(view->aboutText().find(L"Все права защищены © 2020"), std::wstring::npos);
}

TEST_F(RootScreenTest, LoadedLogosNarrowInTheCornerWideWhole) {
    // A missing file gives null, which show takes as the built-in logo, so a program without a
    // logo file needs no special case.
    EXPECT_EQ(app::loadLogo((dir.path() / "none.bmp").c_str()), nullptr);

    // Larger than the 148 x 52 place in both directions, so that cropping can be told from drawing
    // the logo whole.
    writeLogo(dir.path() / "narrow.bmp", 160, 80, 0xFF0000);
    auto narrow = app::loadLogo((dir.path() / "narrow.bmp").c_str());
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->width(), 160);
    const ui::Image& small = show(std::move(narrow));
    testing_ui::saveScreen(small, "root-narrow-logo");
    // Only its top-left 148 x 52 part, at the built-in logo's place.
    EXPECT_TRUE(testing_ui::pixelIs(small, 40, 65, ui::rgb(255, 0, 0), "root-narrow-logo"));
    // The place ends at x = 36 + 148 = 184 and y = 60 + 52 = 112. Column 186 and row 115 lie just
    // past it, but a whole 160 x 80 logo would cover them, up to x = 196 and y = 140.
    EXPECT_TRUE(testing_ui::pixelIs(small, 36 + 150, 62, kPanel, "root-narrow-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(small, 40, 60 + 55, kPanel, "root-narrow-logo"));
    EXPECT_EQ(view->aboutText().find(L"Все права"), std::wstring::npos);

    writeLogo(dir.path() / "wide.bmp", 300, 120, 0x0000FF);
    const ui::Image& wide = show(app::loadLogo((dir.path() / "wide.bmp").c_str()));
    testing_ui::saveScreen(wide, "root-wide-logo");
    // The two blue probes are 297 columns and 118 rows apart, nearly the full 300 x 120, so
    // neither cropping nor shrinking would pass. The third probe lies just outside.
    EXPECT_TRUE(testing_ui::pixelIs(wide, 23, 47, ui::rgb(0, 0, 255), "root-wide-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(wide, 320, 165, ui::rgb(0, 0, 255), "root-wide-logo"));
    EXPECT_TRUE(testing_ui::pixelIs(wide, 330, 170, kPanel, "root-wide-logo"));
}

TEST_F(RootScreenTest, EveryOpeningWhoseScreenExistsIsJoinedUp) {
    // SetUp has registered the screens already; this round trip shows that they can be registered
    // again after being removed.
    app::unregisterScreens();
    app::registerScreens();
    EXPECT_TRUE(viewHooks().makeRootController);
    EXPECT_TRUE(service::screenHooks().startProcess);
    EXPECT_TRUE(screenOpeners().settingsEditor);
    // Every opening between the operator screens leads to its screen.
    const auto openersSet = [] {
        // Fetched on each call, so the same lambda serves before and after unregistering. A new
        // opener has to be added to this list and to the count of 12 in both comparisons.
        const ScreenOpeners& o = screenOpeners();
        return std::vector<bool>{
            bool(o.pieceGeometry),     bool(o.builtInCalibration), bool(o.pieceEditor),
            bool(o.settingsEditor),    bool(o.balanceScreen),      bool(o.factorsScreen),
            bool(o.machineController), bool(o.pieceController),    bool(o.protocolWizard),
            bool(o.settingsList),      bool(o.systemSnapshot),     bool(o.refineBalance)};
    };
    EXPECT_EQ(openersSet(), std::vector<bool>(12, true));

    // The settings editor as the main menu opens it: the title, the back
    // command and the page reach it; it is not current yet.
    show(nullptr, std::make_unique<testing_ui::FakeMachine>());
    Controller* menu = view->controller();
    // The opener only builds the editor and returns it. Its caller makes it current and shows it,
    // as the lines below do.
    Controller* editor = screenOpeners().settingsEditor(menu, L"Изменить", 0, kPageSystem);
    auto* settings = dynamic_cast<SettingsListController*>(editor);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->_parent, menu);
    EXPECT_EQ(settings->_title, L"Изменить");
    EXPECT_EQ(settings->_pages, std::vector<int>{kPageSystem});
    EXPECT_EQ(view->controller(), menu);
    view->setController(settings);
    settings->show();

    // The tare run of the settings editor reaches the process screen, which
    // comes back to the editor at either end.
    service::screenHooks().startProcess(
        settings, SettingsListController::kTareProcess, L"Внимание! Режим тарировки!",
        SettingsListController::kComeBack, SettingsListController::kComeBack, nullptr);
    // Unlike the opener, startProcess switches the View itself: the process screen is current
    // without a setController call here.
    auto* process = dynamic_cast<MachineController*>(view->controller());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->_parent, settings);
    EXPECT_EQ(process->_title, L"Внимание! Режим тарировки!");

    // Done while the View still holds its screens. TearDown calls it once more, so unregistering
    // twice has to work.
    app::unregisterScreens();
    EXPECT_FALSE(viewHooks().makeRootController);
    EXPECT_FALSE(service::screenHooks().startProcess);
    EXPECT_FALSE(screenOpeners().settingsEditor);
    EXPECT_EQ(openersSet(), std::vector<bool>(12, false));
}

}  // namespace
