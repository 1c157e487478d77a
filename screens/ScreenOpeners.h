#pragma once
// Openings between operator screens whose classes stand in files of their
// own: a screen opens another through these members, which the program
// fills at start-up with the real screens; an empty member opens nothing.
#include <functional>

class Controller;
class WorkpieceBase;

struct ScreenOpeners {
    // The balancing screen over `parent` for the workpiece (which stays owned
    // by whoever owned it), made but not shown; null when none was made.
    std::function<Controller*(Controller* parent, WorkpieceBase* piece)> balanceScreen;
    // The influence-coefficient determination screen over `parent`; it sends
    // `replyId` to the parent when it has finished. Made but not shown.
    std::function<Controller*(Controller* parent, WorkpieceBase* piece, int replyId)> factorsScreen;
};

// The process-wide openers.
ScreenOpeners& screenOpeners();
