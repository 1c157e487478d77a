#pragma once
// The program's command line: the whole argument string is one switch.
#include <string>
#include <string_view>

namespace app {

enum class WindowKind {
    Ordinary,   // framed and sizable
    Kiosk,      // "-k": frameless, top-most, no task-bar entry, cursor hidden
    Frameless,  // "-d": frameless, not top-most
    Maximised,  // "-f": the ordinary window shown maximised
};

struct LaunchOptions {
    WindowKind window = WindowKind::Ordinary;
    // Between board connection attempts.
    int connectDelayMs = 1000;
    bool hideCursor = false;
};

// The argument string compared as a whole and case-sensitively: anything but
// "-k", "-d" or "-f" (also "-F", "-f " or two switches) is the ordinary case.
LaunchOptions launchOptions(std::string_view commandLine);

// The arguments after the program's own path, joined by single blanks.
std::string commandLineOf(int argc, char** argv);

}  // namespace app
