#pragma once
// Hooks that let the View reach screens and services built above it: the
// program (or a test) registers them at start-up. None registered: the View
// goes without (no root screen, no snapshot).
#include <functional>
#include <string_view>

class Controller;
class View;

struct ViewHooks {
    // Makes the root screen (the main menu) with no parent, the View and the
    // title; the View makes it current and shows it.
    std::function<Controller*(View& view, const wchar_t* title)> makeRootController;
    // Takes a system-state snapshot for the View (the lost-USB popup's OK);
    // `code` 2 and above names the snapshot code - 2 ("9999" for 10001).
    std::function<void(View& view, int code)> takeSnapshot;
    // Writes the files of the snapshot of `code` (1: described by `typed`,
    // n + 2: named after n) while the wait overlay is painted
    // (Controller::takeSnapshot); false when the snapshot was not written,
    // or not whole.
    std::function<bool(View& view, int code, std::wstring_view typed)> writeSnapshot;
};

// The process-wide hooks.
ViewHooks& viewHooks();
