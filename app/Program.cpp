#include "app/Program.h"

#include "app/AboutScreen.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/SystemCommands.h"
#include "settings/Logger.h"
#include "settings/Settings.h"

namespace app {

void registerRootScreen() {
    viewHooks().makeRootController = [](View& view, const wchar_t* title) -> Controller* {
        auto* screen = new AboutScreen;
        screen->_view = &view;
        screen->_title = title;
        return screen;
    };
}

int runProgram(int argc, char** argv) {
    if (argc > 0 && argv[0]) setProgramFile(argv[0]);
    const std::string commandLine = commandLineOf(argc, argv);
    platform::LinuxSystemCommands commands(
        platform::systemProcessRunner(),
        [](const std::string& line) { logLine(mainLog(), "%s", line.c_str()); });
    platform::SystemCommands* previous = platform::setSystemCommands(&commands);

    startUp(commandLine, commands);
    registerRootScreen();
    int code = MainWindow::kCreateFailedExitCode;
    {
        MainWindow window;
        if (window.create(launchOptions(commandLine))) code = window.run();
        window.teardown();
    }
    viewHooks() = ViewHooks{};
    platform::setSystemCommands(previous);
    logLine(mainLog(), "Application finish: %d", code);
    return code;
}

}  // namespace app
