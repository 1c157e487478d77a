#pragma once
// Names typed on the on-screen keyboard that become file or folder names.
// Whatever the operator types, the result is one plain path component that
// both the working folder's file system and a FAT-formatted USB drive accept.
#include <cstddef>
#include <string>
#include <string_view>

// Longest file name in UTF-8 bytes (ext4; a FAT long name of as many UTF-16
// units is never shorter for the same text).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A character that never stands in a file name here: separators, control
// characters and the characters FAT refuses (\ / : * ? " < > |).
bool isRefusedFileNameChar(wchar_t c);

// Makes `typed` a safe name component:
// - separators, control characters and the characters FAT refuses
//   (\ / : * ? " < > |) become "_";
// - leading dots are dropped (no ".", "..", nor hidden names), and so are
//   trailing dots and blanks, which FAT drops or refuses;
// - the UTF-8 form is cut at a character boundary so that `reservedBytes`
//   more bytes (a time stamp, an extension the caller appends) still fit in
//   kMaxFileNameBytes.
// An empty result gives `fallback`, which the caller picks safe.
std::wstring safeFileName(std::wstring_view typed, std::wstring_view fallback,
                          std::size_t reservedBytes = 0);
