#pragma once
// Text helpers shared by the item classes.
#include <algorithm>
#include <string>
#include <string_view>

// Appends at most size - 1 characters of `text` (the room of a buffer of
// `size` characters with its terminator); returns the number appended.
inline int appendCut(std::wstring& out, std::wstring_view text, int size) {
    if (size <= 1) return 0;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    out.append(text.substr(0, n));
    return static_cast<int>(n);
}
