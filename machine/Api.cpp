/*
 * Defines the interface's destructor and a default saveBuffer that reports failure.
 */
#include "machine/Api.h"

Api::~Api() = default;

bool Api::saveBuffer(platform::File&) {
    return false;
}
