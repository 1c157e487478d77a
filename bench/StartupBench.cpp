// Start-up of the program to its first presented frame on the demo machine:
// the start lines of the log, the settings (first start: none on disk), the
// fonts, the window, the machine started with its connection, the View with
// the root screen, and the first frame shown. The goal is 300 ms.
//
// The window is made on SDL's offscreen driver with the software renderer
// unless SDL_VIDEODRIVER says otherwise. The first run is the cold start
// (the fonts are looked up once per process); the runs after it repeat
// everything else.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/MainWindow.h"
#include "app/Screens.h"
#include "app/Startup.h"
#include "platform/ProcessRunner.h"
#include "platform/SystemCommands.h"

namespace {

namespace fs = std::filesystem;

class WorkingFolder {
public:
    WorkingFolder() {
        std::string pattern = (fs::temp_directory_path() / "tvk-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        _path = pattern;
        _old = fs::current_path();
        fs::create_directories(_path / "db");
        fs::current_path(_path);
    }
    ~WorkingFolder() {
        std::error_code ec;
        fs::current_path(_old, ec);
        fs::remove_all(_path, ec);
    }
    // A first start: no settings written by the run before.
    void clearSettings() {
        std::error_code ec;
        fs::remove_all(_path / "db", ec);
        fs::create_directories(_path / "db", ec);
    }

private:
    fs::path _path, _old;
};

void startToFirstFrame(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_RENDER_DRIVER", "software", 0);
    WorkingFolder folder;
    platform::LinuxSystemCommands commands(platform::systemProcessRunner());
    app::registerScreens();
    for (auto _ : state) {
        app::startUp("-d", commands);
        app::MainWindow window;
        if (!window.create(app::launchOptions("-d")) || window.host()->presents() == 0) {
            state.SkipWithError("no window");
            break;
        }
        state.PauseTiming();
        window.teardown();
        folder.clearSettings();
        state.ResumeTiming();
    }
    app::unregisterScreens();
    viewHooks() = ViewHooks{};
}

BENCHMARK(startToFirstFrame)
    ->Name("StartToFirstFrame/cold")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(startToFirstFrame)->Name("StartToFirstFrame/warm")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
