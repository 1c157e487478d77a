#include "app/MainWindow.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "documents/PieceProtocol.h"
#include "machine/Machine.h"
#include "resources/Sprites.h"
#include "service/SnapshotHooks.h"
#include "settings/Logger.h"
#include "settings/Version.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

void logCreateFailure(const char* what) {
    logLine(mainLog(), "Can't create window, error: %d", errno);
    logLine(mainLog(), "%s", what);
}

}  // namespace

std::unique_ptr<ui::Image> loadLogo(const char* path) {
    SDL_Surface* loaded = SDL_LoadBMP(path);
    if (!loaded) return nullptr;
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!surface) return nullptr;
    auto logo = std::make_unique<ui::Image>(surface->w, surface->h);
    if (SDL_LockSurface(surface) == 0) {
        const auto* from = static_cast<const std::uint8_t*>(surface->pixels);
        std::uint8_t* to = logo->data();
        for (int y = 0; y < surface->h; ++y)
            std::memcpy(to + std::size_t(y) * logo->stride(),
                        from + std::size_t(y) * surface->pitch, std::size_t(surface->w) * 4);
        SDL_UnlockSurface(surface);
    }
    SDL_FreeSurface(surface);
    return logo;
}

MainWindow::MainWindow(Parts parts) : _parts(std::move(parts)) {
    if (!_parts.makeMachine) {
        _parts.makeMachine = [](int delayMs, Notifier* notifier) -> std::unique_ptr<MachineBase> {
            return std::make_unique<Machine>(delayMs, notifier);
        };
    }
    if (!_parts.makeHidWatch) _parts.makeHidWatch = makeUdevHidWatch;
}

MainWindow::~MainWindow() {
    teardown();
}

bool MainWindow::create(const LaunchOptions& options) {
    LoggerBase* log = mainLog();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        logCreateFailure(SDL_GetError());
        return false;
    }
    _sdl = true;
    _view = std::make_unique<View>();
    std::string error;
    _host = SdlWindowHost::create(options.window, _view->logicalWidth(), _view->logicalHeight(),
                                  &error);
    if (!_host) {
        logCreateFailure(error.c_str());
        _view.reset();
        return false;
    }
    if (options.hideCursor) _host->setCursorVisible(false);
    _hid = _parts.makeHidWatch();
    if (!_hid) logLine(log, "Can't register device filter");
    std::unique_ptr<ui::Image> logo = loadLogo();

    // The worker starts connecting at once, before the window is shown; its
    // notifications wait in the queue until the loop runs.
    _notifier = std::make_unique<SdlNotifier>();
    std::unique_ptr<MachineBase> machine =
        _parts.makeMachine(options.connectDelayMs, _notifier.get());
    if (machine) machine->start(kProcessConnect);

    _uiBitmap = std::make_unique<ui::Image>(resources::uiBitmap());
    // The compact protocol prints the logo from the same UI bitmap.
    documents::registerProtocolWriter(_uiBitmap->surface());
    _view->init(_host.get(), _uiBitmap.get(), std::move(logo), std::move(machine));
    logLine(log, "init view: %p", static_cast<void*>(_host->window()));
    // Snapshots of the screens and of the lost-USB popup go through the
    // current screen's takeSnapshot to the service's writer.
    service::installSnapshotHooks();
    _view->setAboutText(kProgramVersionW, kProgramDateW, false);

    _host->show(options.window == WindowKind::Maximised);
    _view->paint();
    _nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
    return true;
}

int MainWindow::msUntilTick() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(_nextTick - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

void MainWindow::handle(const SDL_Event& event) {
    if (_notifier && event.type == _notifier->type()) {
        // The end of the connection renames the board and resends the
        // settings; everything else is news for the current screen.
        if (event.user.code == kProcessConnect) {
            _view->setAboutText(kProgramVersionW, kProgramDateW, true);
        } else {
            _view->onMachineNotify(event.user.code, 0);
        }
        return;
    }
    _host->dispatch(event, *_view);
}

void MainWindow::pollHid() {
    if (!_hid) return;
    for (HidChange change : _hid->poll()) {
        LoggerBase* log = mainLog();
        logLine(log, "Notified dev interface");
        const bool arrived = change == HidChange::Arrived;
        logLine(log, "HID device %s", arrived ? "inserted" : "removed");
        // A touch screen alone needs no cursor; a plugged-in mouse does.
        _host->setCursorVisible(arrived);
    }
}

void MainWindow::step() {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, msUntilTick())) {
        handle(event);
        while (!_host->quitRequested() && SDL_PollEvent(&event))
            handle(event);
    }
    if (_host->quitRequested()) return;
    pollHid();
    // As a window timer: a late tick is not repeated, the next one follows
    // a period after it.
    const auto now = Clock::now();
    if (now >= _nextTick) {
        ++_ticks;
        _view->onTimer();
        _nextTick += std::chrono::milliseconds(kTickMs);
        if (_nextTick <= now) _nextTick = now + std::chrono::milliseconds(kTickMs);
    }
}

int MainWindow::run() {
    if (!_host || !_view) return kCreateFailedExitCode;
    while (!_host->quitRequested())
        step();
    return _host->quitCode();
}

void MainWindow::teardown() {
    if (_tornDown) return;
    _tornDown = true;
    // The worker reads the workpiece that the screens own: it ends before
    // any screen goes.
    if (MachineBase* machine = _view ? _view->machine() : nullptr) {
        while (!machine->shutdown())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The screen chain, then the machine object (its worker joined).
    _view.reset();
    viewHooks().takeSnapshot = {};
    viewHooks().writeSnapshot = {};
    if (_host && !_host->cursorVisible()) _host->setCursorVisible(true);
    _host.reset();
    _hid.reset();
    _uiBitmap.reset();
    _notifier.reset();
    if (_sdl) SDL_Quit();
    _sdl = false;
}

}  // namespace app
