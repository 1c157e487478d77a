#pragma once
// Wide text and its codecs. Every text the program shows or stores is a
// std::wstring (one code point per wchar_t on Linux); narrow ASCII keys stay
// std::string. The codecs are our own and strict: an unpaired surrogate or an
// invalid UTF-8 sequence becomes U+FFFD, never undefined behaviour.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr wchar_t kReplacementChar = 0xFFFD;

std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view bytes);

// UTF-16LE without a byte-order mark, as settings-format files store text.
std::string toUtf16Le(std::wstring_view text);
// An odd last byte is ignored.
std::wstring fromUtf16Le(std::string_view bytes);

// Length of the longest prefix of `bytes` not longer than `limit` that ends
// on a character boundary, so that a cut never splits a UTF-8 sequence;
// bytes that are not UTF-8 are cut at the limit.
std::size_t utf8CutLength(std::string_view bytes, std::size_t limit);

// The letter in lower case, for the Latin and the Russian alphabet (Ё
// included); any other character stays. Independent of the C locale, which
// the program never sets.
wchar_t foldCase(wchar_t c);
// Russian alphabetical order of names, as an operator reads a list: letters
// without regard to case, Ё after Е, digits and Latin letters before the
// Cyrillic ones; names equal but for case in code-point order.
bool collateLess(std::wstring_view a, std::wstring_view b);
// Whether `text` contains `part`, without regard to case.
bool containsNoCase(std::wstring_view text, std::wstring_view part);

}  // namespace platform
