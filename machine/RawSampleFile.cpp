/*
 * Turns sample words into little-endian bytes and back, cutting what it reads to whole records
 * that end on a mark so that playback can loop.
 */
#include "machine/RawSampleFile.h"

namespace raw_samples {

std::string encode(const std::int16_t* words, std::size_t count) {
    std::string bytes(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const auto w = std::uint16_t(words[i]);
        bytes[2 * i] = char(w & 0xff);
        bytes[2 * i + 1] = char(w >> 8);
    }
    return bytes;
}

std::optional<Playback> parse(std::string_view bytes, int channels) {
    if (channels < 0) return std::nullopt;
    const std::size_t record = std::size_t(channels) + 1;
    // Both divisions round down, which drops an odd byte and a partial record: 11 bytes with 1
    // channel give 5 words and so 2 records.
    std::size_t records = bytes.size() / 2 / record;
    auto word = [&](std::size_t index) {
        const auto lo = std::uint8_t(bytes[2 * index]);
        const auto hi = std::uint8_t(bytes[2 * index + 1]);
        return std::int16_t(std::uint16_t(lo | (hi << 8)));
    };
    while (records > 0 && word((records - 1) * record) == 0)
        --records;
    if (records == 0) return std::nullopt;

    Playback out;
    out.recordWords = int(record);
    out.words.resize(records * record);
    for (std::size_t i = 0; i < out.words.size(); ++i)
        out.words[i] = word(i);
    if (records > 1) {
        std::size_t first = 0;
        // The last record kept is marked, so the scan stops inside the data; with 2 channels and
        // the first mark in the second record it ends at 3.
        while (out.words[first] == 0)
            first += record;
        out.wrapOffset = first;
    }
    return out;
}

std::optional<Playback> load(const platform::Path& path, int channels) {
    const std::optional<std::string> bytes = platform::readFile(path, kMaxFileBytes);
    if (!bytes) return std::nullopt;
    return parse(*bytes, channels);
}

}  // namespace raw_samples
