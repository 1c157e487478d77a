/*
 * Holds the single set of openers, built on first call.
 */
#include "screens/ScreenOpeners.h"

ScreenOpeners& screenOpeners() {
    static ScreenOpeners openers;
    return openers;
}
