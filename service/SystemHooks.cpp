/*
 * Holds one shared set of hooks, created empty on first use.
 */
#include "service/SystemHooks.h"

namespace service {

SystemHooks& systemHooks() {
    static SystemHooks hooks;
    return hooks;
}

}  // namespace service
