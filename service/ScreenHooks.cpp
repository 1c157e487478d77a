/*
 * Keeps the hooks in one function-local object, created on first use.
 */
#include "service/ScreenHooks.h"

namespace service {

ScreenHooks& screenHooks() {
    static ScreenHooks hooks;
    return hooks;
}

}  // namespace service
