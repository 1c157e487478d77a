#include "machine/Api.h"

Api::~Api() = default;

bool Api::saveBuffer(platform::File&) {
    return false;
}

std::string Api::rawFileBytes(const std::int16_t* words, std::size_t count) {
    std::string bytes(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const auto w = std::uint16_t(words[i]);
        bytes[2 * i] = char(w & 0xff);
        bytes[2 * i + 1] = char(w >> 8);
    }
    return bytes;
}
