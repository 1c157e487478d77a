/*
 * Runs the program in nested stages: the command runner and the screen hooks are set up before the
 * window exists and taken down after it is gone. The exit code passes through that teardown
 * unchanged.
 */
#include "app/Program.h"

#include <utility>

#include "app/CommandLine.h"
#include "app/Screens.h"
#include "app/Startup.h"
#include "platform/SystemCommands.h"
#include "settings/Logger.h"
#include "settings/Settings.h"

namespace app {

int runProgram(int argc, char** argv, MainWindow::Parts parts) {
    if (argc > 0 && argv[0]) setProgramFile(argv[0]);
    const std::string commandLine = commandLineOf(argc, argv);
    platform::LinuxSystemCommands commands(
        platform::systemProcessRunner(),
        [](const std::string& line) { logLine(mainLog(), "%s", line.c_str()); });
    // The runner is a local object, so the previous pointer must be put back before this function
    // returns.
    platform::SystemCommands* previous = platform::setSystemCommands(&commands);

    startUp(commandLine, commands);
    registerScreens();
    // Stays the result when create fails, because run is then not called.
    int code = MainWindow::kCreateFailedExitCode;
    {
        // The inner block destroys the window while the hooks its screens may use are still
        // filled.
        MainWindow window(std::move(parts));
        if (window.create(launchOptions(commandLine))) code = window.run();
        window.teardown();
    }
    unregisterScreens();
    viewHooks() = ViewHooks{};
    platform::setSystemCommands(previous);
    logLine(mainLog(), "Application finish: %d", code);
    return code;
}

}  // namespace app
