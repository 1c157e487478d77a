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

// A text as one line of a settings file can carry it: every LF (which would
// end the line and start another item's line) and every NUL (where a reader
// stops taking the file) becomes a blank. A CR stays: lines end at an LF.
inline std::wstring oneLineText(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        if (c == L'\n' || c == L'\0') c = L' ';
    return out;
}
