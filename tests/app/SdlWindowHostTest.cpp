/*
 * Feeds hand-made SDL events to the window host and compares the calls that reach a recording
 * view, then presents canvases and reads the window's pixels back. The fixture starts SDL without
 * a display, opens a 640 x 512 window and takes both down in reverse order. Events go straight to
 * dispatch instead of through SDL's queue, so each test decides exactly what the host sees and
 * when. The remaining tests cover how the host keeps its quit code and the cursor's state.
 */
#include "app/SdlWindowHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SdlFixture.h"
#include "ui/Canvas.h"

namespace {

// Records the View's calls as text.
class RecordingView : public ViewBase {
public:
    // In order of arrival, so a comparison also checks the sequence when one event makes several
    // calls.
    std::vector<std::string> calls;

    void init(ui::WindowHost*, const ui::Image*, std::unique_ptr<ui::Image>,
              std::unique_ptr<MachineBase>) override {}
    void setAboutText(std::wstring_view, std::wstring_view, bool) override {}
    void onTimer() override { calls.push_back("tick"); }
    void onMachineNotify(int w, long) override { calls.push_back("notify " + std::to_string(w)); }
    void onMouseButton(int x, int y, bool released) override {
        calls.push_back(std::string(released ? "up " : "down ") + std::to_string(x) + "," +
                        std::to_string(y));
    }
    void onKey(int code) override { calls.push_back("key " + std::to_string(code)); }
    void onMouseMove(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void onCaptureLost() override { calls.push_back("capture lost"); }
    void paint() override { calls.push_back("paint"); }
    // The recorder keeps no host; dispatch is handed the view with each event.
    ui::WindowHost* window() override { return nullptr; }
    // Twice the window's 640 x 512 in both directions. Motion at 10,20 is still expected as "move
    // 10,20", so dispatch passes window coordinates on unscaled.
    int logicalWidth() const override { return 1280; }
    int logicalHeight() const override { return 1024; }
};

class SdlWindowHostTest : public testing_app::SdlTest {
protected:
    void SetUp() override {
        SdlTest::SetUp();
        host = app::SdlWindowHost::create(app::WindowKind::Ordinary, 640, 512);
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        // The window and its renderer belong to SDL, so the host must go before SDL_Quit. Left to
        // the member's destructor, it would go after it.
        host.reset();
        SdlTest::TearDown();
    }

    // The event starts zeroed and gets the host's own window id, because dispatch drops events of
    // other windows, as the last row of the table shows.
    SDL_Event key(SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = host->windowId();
        e.key.keysym.sym = sym;
        return e;
    }
    SDL_Event text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = host->windowId();
        // SDL's text field is a fixed array; SDL_strlcpy cuts text that is too long and always
        // ends it with a zero.
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        return e;
    }
    SDL_Event button(bool down, int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = host->windowId();
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    SDL_Event motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = host->windowId();
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    // An id of 0 stands for the host's own window; SDL gives no window that id.
    SDL_Event window(Uint8 what, Uint32 id = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id ? id : host->windowId();
        e.window.event = what;
        return e;
    }
    // The frame read back from the window.
    std::vector<Uint32> readBack(int w, int h) {
        // Rows follow each other without padding, so pixel x, y is at y * w + x, and w * 4 bytes
        // make one row.
        std::vector<Uint32> pixels(std::size_t(w) * h);
        EXPECT_EQ(SDL_RenderReadPixels(host->renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888,
                                       pixels.data(), w * 4),
                  0)
            << SDL_GetError();
        return pixels;
    }

    std::unique_ptr<app::SdlWindowHost> host;
    RecordingView view;
};

TEST_F(SdlWindowHostTest, EventsBecomeTheViewsCalls) {
    struct Case {
        SDL_Event event;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {key(SDLK_UP), {"key 1"}},
        {key(SDLK_DOWN), {"key 2"}},
        {key(SDLK_PAGEUP), {"key 3"}},
        {key(SDLK_PAGEDOWN), {"key 4"}},
        {key(SDLK_END), {"key 5"}},
        {key(SDLK_HOME), {"key 6"}},
        // Control keys come as their characters.
        {key(SDLK_BACKSPACE), {"key 8"}},
        {key(SDLK_RETURN), {"key 13"}},
        {key(SDLK_KP_ENTER), {"key 13"}},
        {key(SDLK_ESCAPE), {"key 27"}},
        // A letter's key gives nothing: its character follows as text.
        {key(SDLK_a), {}},
        {key(SDLK_MINUS), {}},
        {text("a"), {"key 97"}},
        {text("-"), {"key 45"}},
        {text("Жё"), {"key 1046", "key 1105"}},
        {motion(10, 20), {"move 10,20"}},
        // A drag past the window's edge keeps its sign.
        {motion(-15, -3), {"move -15,-3"}},
        {button(true, 100, 200), {"down 100,200"}},
        {button(false, -7, 600), {"up -7,600"}},
        {button(true, 5, 5, SDL_BUTTON_RIGHT), {}},
        {window(SDL_WINDOWEVENT_EXPOSED), {"paint"}},
        {window(SDL_WINDOWEVENT_SIZE_CHANGED), {"paint"}},
        {window(SDL_WINDOWEVENT_FOCUS_LOST), {"capture lost"}},
        {window(SDL_WINDOWEVENT_EXPOSED, host->windowId() + 100), {}},
    };
    // One host takes all the rows in turn, so only the recorded calls are cleared between them;
    // whatever the host remembers carries over.
    for (const Case& c : cases) {
        view.calls.clear();
        host->dispatch(c.event, view);
        // The two characters of "Жё" must give two calls with their Unicode values, 1046 and 1105,
        // not one call per UTF-8 byte.
        EXPECT_EQ(view.calls, c.calls) << "event type " << c.event.type;
    }
    EXPECT_FALSE(host->quitRequested());
}

TEST_F(SdlWindowHostTest, ClosingTheWindowOrQuittingEndsWith33AndTheFirstCodeStays) {
    host->dispatch(window(SDL_WINDOWEVENT_CLOSE), view);
    EXPECT_TRUE(host->quitRequested());
    EXPECT_EQ(host->quitCode(), 33);

    // A quit code stays once set, so each way of ending needs a host of its own.
    auto second = app::SdlWindowHost::create(app::WindowKind::Frameless, 64, 64);
    ASSERT_TRUE(second);
    SDL_Event quit{};
    // SDL_QUIT names no window, so it has to work without the window id check.
    quit.type = SDL_QUIT;
    second->dispatch(quit, view);
    EXPECT_EQ(second->quitCode(), 33);

    auto third = app::SdlWindowHost::create(app::WindowKind::Kiosk, 64, 64);
    ASSERT_TRUE(third);
    // Zero is a code like any other: once it is set, the later 33 must not replace it.
    third->quit(0);
    third->quit(33);
    EXPECT_EQ(third->quitCode(), 0);
    // Ending is the host's own matter: neither the close event nor SDL_QUIT, both dispatched with
    // this view, calls it.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(SdlWindowHostTest, FrameIsScaledIntoTheWindowAndABandUpdatesOnlyItsRows) {
    EXPECT_EQ(host->clientSize(), (ui::Size{640, 512}));
    ui::Canvas canvas(1280, 1024);
    canvas.clear(ui::rgb(255, 0, 0));
    // Canvas column 640 falls on window column 320, so the probes at columns 100 and 500 lie well
    // inside either half.
    canvas.fillRect(ui::Rect{0, 0, 640, 1024}, ui::rgb(0, 0, 255));
    // A band of 0 sends the whole frame: the probes in row 400 further down still find these
    // colours.
    host->present(canvas.image(), 0);
    auto pixels = readBack(640, 512);
    // The left half of the canvas fills the left half of the window.
    EXPECT_EQ(pixels[100 * 640 + 100] & 0xFFFFFF, 0x0000FFu);
    // The mask drops the alpha byte, leaving 0xRRGGBB to compare.
    EXPECT_EQ(pixels[100 * 640 + 500] & 0xFFFFFF, 0xFF0000u);

    // Green everywhere, but only the band of the top 200 canvas rows sent.
    canvas.clear(ui::rgb(0, 255, 0));
    // 200 canvas rows become 100 window rows. Row 50 turns green, while row 400, canvas row 800,
    // keeps the first frame's red and blue.
    host->present(canvas.image(), 200);
    pixels = readBack(640, 512);
    EXPECT_EQ(pixels[50 * 640 + 500] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixels[400 * 640 + 500] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[400 * 640 + 100] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(host->presents(), 2);

    // A frame of another size (a new logical height) is sent whole.
    ui::Canvas shorter(1280, 512);
    shorter.clear(ui::rgb(0, 0, 0));
    // Row 400 lies far below a band of 10 rows, so black there proves that the band was ignored.
    // Otherwise rows of the old frame would stay beside the new one.
    host->present(shorter.image(), 10);
    pixels = readBack(640, 512);
    EXPECT_EQ(pixels[400 * 640 + 500] & 0xFFFFFF, 0x000000u);
}

TEST_F(SdlWindowHostTest, CursorIsHiddenAndShownOncePerChange) {
    EXPECT_TRUE(host->cursorVisible());
    host->setCursorVisible(false);
    // SDL_QUERY reads the state without changing it, so SDL's view and the host's own flag are
    // checked separately.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Hiding twice and showing once must leave the cursor visible: the host keeps a state, not a
    // count.
    host->setCursorVisible(false);
    EXPECT_FALSE(host->cursorVisible());
    host->setCursorVisible(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_TRUE(host->cursorVisible());
}

}  // namespace
