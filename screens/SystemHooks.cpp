/*
 * Holds the single set of hooks, built on first call.
 */
#include "screens/SystemHooks.h"

SystemHooks& systemHooks() {
    static SystemHooks hooks;
    return hooks;
}
