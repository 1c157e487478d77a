/*
 * Turns typed text into one file name component: leading dots go first, refused characters are
 * replaced, the result is cut to the byte budget and its end is trimmed.
 */
#include "service/SafeName.h"

#include <cwchar>

#include "platform/Text.h"

namespace {

void dropTrailingDotsAndBlanks(std::wstring& name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
}

}  // namespace

bool isRefusedFileNameChar(wchar_t c) {
    return c < 0x20 || c == 0x7F || std::wcschr(L"/\\:*?\"<>|", c) != nullptr;
}

std::wstring safeFileName(std::wstring_view typed, std::wstring_view fallback,
                          std::size_t reservedBytes) {
    std::size_t first = 0;
    while (first < typed.size() && typed[first] == L'.')
        ++first;
    std::wstring name(typed.substr(first));
    for (wchar_t& c : name)
        if (isRefusedFileNameChar(c)) c = L'_';

    // With 4 bytes reserved the name may take 251; a reservation of 255 or more leaves 0, which
    // ends in the fallback.
    const std::size_t budget =
        reservedBytes < kMaxFileNameBytes ? kMaxFileNameBytes - reservedBytes : 0;
    const std::string bytes = platform::toUtf8(name);
    if (bytes.size() > budget)
        name = platform::fromUtf8(
            std::string_view(bytes).substr(0, platform::utf8CutLength(bytes, budget)));
    // Trimming follows the cut, because the cut may leave a dot or blank at the end.
    dropTrailingDotsAndBlanks(name);
    if (name.empty()) return std::wstring(fallback);
    return name;
}
