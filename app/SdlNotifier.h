#pragma once
// The machine's notifications as events of the window's loop: one event
// type registered with SDL, the code in the event's code field. Pushing is
// safe from the worker thread, never waits for the window, and the queue
// keeps the order.
#include <SDL.h>

#include "machine/Notifier.h"

namespace app {

class SdlNotifier : public Notifier {
public:
    // Registers the event type; SDL must be initialised.
    SdlNotifier() : _type(SDL_RegisterEvents(1)) {}

    void notify(int code) override {
        if (_type == Uint32(-1)) return;
        SDL_Event event{};
        event.type = _type;
        event.user.code = code;
        SDL_PushEvent(&event);
    }
    // The registered type; (Uint32)-1 when SDL had none left.
    Uint32 type() const { return _type; }

private:
    Uint32 _type;
};

}  // namespace app
