#pragma once
// Openings between operator screens whose classes stand in files of their
// own: a screen opens another through these members, which the program
// fills at start-up with the real screens; an empty member opens nothing.
#include <functional>

class Controller;

struct ScreenOpeners {};

// The process-wide openers.
ScreenOpeners& screenOpeners();
