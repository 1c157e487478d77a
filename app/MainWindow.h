#pragma once
// The main window and its loop: the View in an SDL window, the machine
// object started with its connection, the machine's notifications as SDL
// events, the 100 ms tick, HID arrival and removal for the cursor, and the
// one teardown that every way out of the loop goes through.
#include <chrono>
#include <functional>
#include <memory>

#include "app/CommandLine.h"
#include "app/HidWatch.h"
#include "app/SdlNotifier.h"
#include "app/SdlWindowHost.h"
#include "machine/MachineBase.h"
#include "ui/View.h"

namespace app {

// "logo.bmp" in the working folder, or null when it is absent or no bitmap.
std::unique_ptr<ui::Image> loadLogo(const char* path = "logo.bmp");

class MainWindow {
public:
    static constexpr int kTickMs = 100;
    static constexpr int kCreateFailedExitCode = 10;

    // What the window is built from; empty members take the program's own.
    struct Parts {
        // The machine object with the delay between connection attempts and
        // the target of its notifications.
        std::function<std::unique_ptr<MachineBase>(int connectDelayMs, Notifier* notifier)>
            makeMachine;
        std::function<std::unique_ptr<HidWatch>()> makeHidWatch;
    };

    explicit MainWindow(Parts parts = {});
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes the View, the window, the machine (connecting at once), shows
    // the root screen and starts the tick. False only when the window could
    // not be made.
    bool create(const LaunchOptions& options);
    // Runs the loop until a quit; returns its exit code.
    int run();
    // One pass of the loop: waits for events until the next tick is due at
    // the latest, handles them, then the HID changes and the tick.
    void step();
    // Stops the machine's worker, deletes the screen chain with the View,
    // then the machine, shows a hidden cursor again, closes the window and
    // SDL. Runs once; the destructor runs it when nobody did.
    void teardown();

    View* view() const { return _view.get(); }
    SdlWindowHost* host() const { return _host.get(); }
    SdlNotifier* notifier() const { return _notifier.get(); }
    int ticks() const { return _ticks; }

private:
    void handle(const SDL_Event& event);
    void pollHid();
    int msUntilTick() const;

    Parts _parts;
    bool _sdl = false;
    bool _tornDown = false;
    std::unique_ptr<SdlNotifier> _notifier;
    std::unique_ptr<SdlWindowHost> _host;
    std::unique_ptr<HidWatch> _hid;
    std::unique_ptr<ui::Image> _uiBitmap;
    std::unique_ptr<View> _view;
    std::chrono::steady_clock::time_point _nextTick;
    int _ticks = 0;
};

}  // namespace app
