#pragma once
// The raw sample file: the demo machine plays back "mapi.dmp", the machine
// object writes "dump%03d.dat" from the board's raw-recording buffers.
//
// A sequence of records without header or trailer. Each record is 1 + N
// little-endian 16-bit signed words: word 0 the revolution-mark word (non-zero
// when the once-per-revolution mark falls on this sample; the recorder writes 1
// or 0), words 1 to N one sample per recorded channel in the order of the
// reading's channel table. N is not stored: a reader takes it from its own
// reading parameters. Consecutive records are consecutive samples at 18175
// per second. A trailing odd byte is ignored.
//
// Example, N = 2: the bytes 01 00 10 00 f0 ff are one record with the mark,
// channel 0 = 16 and channel 1 = -16.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace raw_samples {

// Recorded samples made ready for playback.
struct Playback {
    // Whole records only, ending with a marked record.
    std::vector<std::int16_t> words;
    int recordWords = 1;  // 1 + N
    // Word index of the first marked record: where playback continues after
    // the last record, so that the played signal stays whole revolutions.
    std::size_t wrapOffset = 0;
};

// The file form of `count` words.
std::string encode(const std::int16_t* words, std::size_t count);

// Prepares the bytes of a file with `channels` samples per record: a partial
// record at the end and the unmarked records after the last marked one are
// dropped. Nothing when no whole record or no marked record remains, so that
// playback never reads past the data or loops without a mark.
std::optional<Playback> parse(std::string_view bytes, int channels);

// Seconds of records a raw buffer holds.
inline constexpr int kRecordedSeconds = 150;
// The largest file a playback takes: a whole raw buffer of four channels,
// 150 s at 18175 records a second (about 27 MB). A larger file is no
// recording of this machine and is refused before it is read.
inline constexpr std::size_t kMaxFileBytes = std::size_t(4 + 1) * 18175 * kRecordedSeconds * 2;

// Reads and prepares a file; nothing when it cannot be read or is refused.
std::optional<Playback> load(const platform::Path& path, int channels);

}  // namespace raw_samples
