#include "app/SdlWindowHost.h"

#include <algorithm>

#include "platform/Text.h"
#include "resources/Sprites.h"

namespace app {

namespace {

Uint32 windowFlags(WindowKind kind) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    switch (kind) {
        case WindowKind::Kiosk:
            flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
            break;
        case WindowKind::Frameless:
            flags |= SDL_WINDOW_BORDERLESS;
            break;
        case WindowKind::Ordinary:
        case WindowKind::Maximised:
            flags |= SDL_WINDOW_RESIZABLE;
            break;
    }
    return flags;
}

void setIcon(SDL_Window* window) {
    const resources::Bitmap& icon = resources::icon(resources::Icon::Large);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

std::unique_ptr<SdlWindowHost> SdlWindowHost::create(WindowKind kind, int width, int height,
                                                     std::string* error) {
    // A click on an inactive window is a click, as on the touch screen.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Scaled frames (a window smaller than the canvas) stay legible.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // One streamed frame copied to the window needs no GPU: the software
    // renderer, drawing straight into the window system's image, starts
    // without loading a GL driver and gives the same pixels everywhere.
    // SDL_RENDER_DRIVER in the environment still picks another one.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_Window* window = SDL_CreateWindow("TVK", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, windowFlags(kind));
    if (!window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        if (error) *error = SDL_GetError();
        SDL_DestroyWindow(window);
        return nullptr;
    }
    setIcon(window);
    std::unique_ptr<SdlWindowHost> host(new SdlWindowHost(window, renderer));
    if (kind == WindowKind::Ordinary) {
        host->_framedWidth = width;
        host->_framedHeight = height;
    }
    return host;
}

SdlWindowHost::SdlWindowHost(SDL_Window* window, SDL_Renderer* renderer)
    : _window(window), _renderer(renderer), _windowId(SDL_GetWindowID(window)) {}

SdlWindowHost::~SdlWindowHost() {
    setCapture(false);
    if (_texture) SDL_DestroyTexture(_texture);
    SDL_DestroyRenderer(_renderer);
    SDL_DestroyWindow(_window);
}

ui::Size SdlWindowHost::clientSize() {
    if (SDL_GetWindowFlags(_window) & SDL_WINDOW_MINIMIZED) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    return {w, h};
}

bool SdlWindowHost::ensureTexture(int width, int height) {
    if (_texture && _textureWidth == width && _textureHeight == height) return true;
    if (_texture) SDL_DestroyTexture(_texture);
    // The back buffer is opaque: its top byte is no alpha.
    _texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    _textureWidth = _texture ? width : 0;
    _textureHeight = _texture ? height : 0;
    return _texture != nullptr;
}

void SdlWindowHost::present(const ui::Image& frame, int rows) {
    if (!frame.valid()) return;
    const int width = frame.width(), height = frame.height();
    const bool fresh = !_texture || _textureWidth != width || _textureHeight != height;
    if (!ensureTexture(width, height)) return;
    // A new texture holds nothing yet: the whole frame goes in.
    const int band = fresh || rows <= 0 ? height : std::min(rows, height);
    const SDL_Rect area{0, 0, width, band};
    SDL_UpdateTexture(_texture, &area, frame.data(), frame.stride());
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    SDL_RenderPresent(_renderer);
    ++_presents;
}

void SdlWindowHost::setCursorVisible(bool visible) {
    if (visible == _cursorVisible) return;
    _cursorVisible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void SdlWindowHost::setTopMost(bool topMost) {
    SDL_SetWindowAlwaysOnTop(_window, topMost ? SDL_TRUE : SDL_FALSE);
}

void SdlWindowHost::resize(int width, int height) {
    SDL_SetWindowSize(_window, width, height);
}

void SdlWindowHost::quit(int code) {
    if (_quitRequested) return;
    _quitRequested = true;
    _quitCode = code;
}

void SdlWindowHost::show(bool maximised) {
    SDL_ShowWindow(_window);
    if (maximised) SDL_MaximizeWindow(_window);
    fitFrame();
}

void SdlWindowHost::fitFrame() {
    if (_framedWidth <= 0) return;
    // The frame is known only after the window manager has framed the
    // window (on X11 an exposure later); without one it stays unknown and
    // the inside keeps the whole size.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0) return;
    if (top + left + bottom + right == 0) return;
    SDL_SetWindowSize(_window, std::max(1, _framedWidth - left - right),
                      std::max(1, _framedHeight - top - bottom));
    _framedWidth = _framedHeight = 0;
}

void SdlWindowHost::setCapture(bool on) {
    if (on == _captured) return;
    _captured = on;
    // Not every video driver can capture; the press then ends at the
    // window's edge, which the View handles as a release outside.
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

int SdlWindowHost::keyCode(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP:
            return 1;
        case SDLK_DOWN:
            return 2;
        case SDLK_PAGEUP:
            return 3;
        case SDLK_PAGEDOWN:
            return 4;
        case SDLK_END:
            return 5;
        case SDLK_HOME:
            return 6;
        case SDLK_BACKSPACE:
            return 8;
        case SDLK_TAB:
            return 9;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_ESCAPE:
            return 27;
        default:
            return 0;
    }
}

void SdlWindowHost::dispatch(const SDL_Event& event, ViewBase& view) {
    switch (event.type) {
        case SDL_QUIT:
            quit(kClosedExitCode);
            return;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != _windowId) return;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    quit(kClosedExitCode);
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                    fitFrame();
                    view.paint();
                    return;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    view.paint();
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // A press cannot outlive the focus: the window no
                    // longer hears its release.
                    setCapture(false);
                    view.onCaptureLost();
                    return;
                default:
                    return;
            }
        case SDL_KEYDOWN:
            if (event.key.windowID != _windowId) return;
            if (const int code = keyCode(event.key.keysym.sym)) view.onKey(code);
            return;
        case SDL_TEXTINPUT:
            if (event.text.windowID != _windowId) return;
            for (wchar_t c : platform::fromUtf8(event.text.text))
                view.onKey(int(c));
            return;
        case SDL_MOUSEMOTION:
            if (event.motion.windowID != _windowId) return;
            view.onMouseMove(event.motion.x, event.motion.y);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.windowID != _windowId || event.button.button != SDL_BUTTON_LEFT)
                return;
            const bool released = event.type == SDL_MOUSEBUTTONUP;
            view.onMouseButton(event.button.x, event.button.y, released);
            setCapture(!released);
            return;
        }
        default:
            return;
    }
}

}  // namespace app
