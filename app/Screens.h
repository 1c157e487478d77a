#pragma once
// The program's screens joined up: the main menu as the root screen, and
// the openings that a screen library makes through a hook because the
// screen it opens stands above it or in a file of its own.
namespace app {

// Fills every hook and opener whose screen the program has; run once at
// start-up, before the View is made.
void registerScreens();
// Empties them again (the program's end, and tests).
void unregisterScreens();

}  // namespace app
