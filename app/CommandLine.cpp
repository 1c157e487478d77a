/*
 * Joins the program's arguments into one string and maps that string to the window kind, the
 * connection delay and the cursor setting.
 */
#include "app/CommandLine.h"

namespace app {

LaunchOptions launchOptions(std::string_view commandLine) {
    LaunchOptions options;
    if (commandLine == "-k") {
        options.window = WindowKind::Kiosk;
        options.hideCursor = true;
    } else if (commandLine == "-d") {
        options.window = WindowKind::Frameless;
        options.connectDelayMs = 1;
    } else if (commandLine == "-f") {
        options.window = WindowKind::Maximised;
    }
    return options;
}

std::string commandLineOf(int argc, char** argv) {
    std::string line;
    // Starts at 1 to skip the program's path; with no arguments the result is empty, which selects
    // the defaults.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace app
