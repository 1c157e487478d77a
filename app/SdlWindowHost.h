#pragma once
// The program's window: one SDL window whose renderer shows the View's
// back buffer through a streaming texture stretched over the whole window,
// and the adapter that turns SDL's events into the View's own calls. The
// View scales pointer coordinates itself, so the renderer keeps window
// pixels (no logical size of its own).
#include <SDL.h>

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "ui/ViewBase.h"
#include "ui/WindowHost.h"

namespace app {

class SdlWindowHost : public ui::WindowHost {
public:
    // The exit code of a closed window.
    static constexpr int kClosedExitCode = 33;

    // Makes the window (hidden until show) of `width` x `height` window
    // pixels in the style of `kind` and its renderer; SDL's video must be
    // initialised. Null, with SDL's message in *error, when either fails.
    static std::unique_ptr<SdlWindowHost> create(WindowKind kind, int width, int height,
                                                 std::string* error = nullptr);
    ~SdlWindowHost() override;
    SdlWindowHost(const SdlWindowHost&) = delete;
    SdlWindowHost& operator=(const SdlWindowHost&) = delete;

    // ui::WindowHost
    ui::Size clientSize() override;
    void present(const ui::Image& frame, int rows) override;
    // Shown or hidden once per change: a second hide (or show) in a row does
    // nothing.
    void setCursorVisible(bool visible) override;
    void setTopMost(bool topMost) override;
    void resize(int width, int height) override;
    // Ends the event loop with `code` once the current event is done.
    void quit(int code) override;

    void show(bool maximised);
    // Turns one event of the loop into the View's calls: keys, characters,
    // pointer, focus, exposure and close. Events of other windows and the
    // program's own user events are left alone.
    void dispatch(const SDL_Event& event, ViewBase& view);

    bool quitRequested() const { return _quitRequested; }
    int quitCode() const { return _quitCode; }
    bool cursorVisible() const { return _cursorVisible; }
    int presents() const { return _presents; }
    SDL_Window* window() const { return _window; }
    SDL_Renderer* renderer() const { return _renderer; }
    Uint32 windowId() const { return _windowId; }

    // The View's code of a key that has one: the navigation keys as 1 to 6,
    // and the control keys that arrive as characters elsewhere (backspace,
    // tab, enter, escape); 0 for every other key (its character comes as
    // text input).
    static int keyCode(SDL_Keycode key);

private:
    SdlWindowHost(SDL_Window* window, SDL_Renderer* renderer);
    bool ensureTexture(int width, int height);
    // The ordinary window is `_framedSize` with its frame: once the window
    // manager has told the frame's size, the inside shrinks by it.
    void fitFrame();
    void setCapture(bool on);

    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    int _textureWidth = 0, _textureHeight = 0;
    Uint32 _windowId = 0;
    bool _cursorVisible = true;
    bool _captured = false;
    bool _quitRequested = false;
    int _framedWidth = 0, _framedHeight = 0;  // 0: no frame to fit
    int _quitCode = 0;
    int _presents = 0;
};

}  // namespace app
