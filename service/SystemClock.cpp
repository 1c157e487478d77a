/*
 * Holds one shared hook, returned by reference so callers can assign it.
 */
#include "service/SystemClock.h"

namespace service {

SetLocalTime& setLocalTimeHook() {
    static SetLocalTime hook;
    return hook;
}

}  // namespace service
