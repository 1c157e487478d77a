#pragma once
// The program from its start to its exit code: start-up, the main window
// and its loop, the teardown and the last log line.

namespace app {

// Exit codes: 33 the window was closed, 10 the window could not be made,
// or what a screen ended the loop with (0 after an update was unpacked).
int runProgram(int argc, char** argv);

}  // namespace app
