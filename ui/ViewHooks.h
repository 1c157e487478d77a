#pragma once
// Hooks that let the View reach screens and services built above it: the
// program (or a test) registers them at start-up. None registered: the View
// goes without (no root screen, no snapshot).
#include <functional>

class Controller;
class View;

// Takes a system-state snapshot for the View (the lost-USB popup's OK);
// `code` 2 and above names the snapshot code - 2 ("9999" for 10001).
using SnapshotTaker = std::function<void(View& view, int code)>;

struct ViewHooks {
    // Makes the root screen (the main menu) with no parent, the View and the
    // title; the View makes it current and shows it.
    std::function<Controller*(View& view, const wchar_t* title)> makeRootController;
    SnapshotTaker takeSnapshot;
};

// The process-wide hooks.
ViewHooks& viewHooks();
