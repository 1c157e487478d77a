#pragma once
// The program from its start to its exit code: start-up, the main window
// and its loop, the teardown and the last log line.
#include "app/MainWindow.h"

namespace app {

// Exit codes: 33 the window was closed, 10 the window could not be made,
// or what a screen ended the loop with (0 after an update was unpacked).
// `parts`: what the window is built from (empty: the program's own, the
// board over USB).
int runProgram(int argc, char** argv, MainWindow::Parts parts = {});

}  // namespace app
