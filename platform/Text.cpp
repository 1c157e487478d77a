/*
 * Converts between wide text, UTF-8 and UTF-16LE, and compares text without regard to case. The
 * encoders take one code point at a time; the decoders check each sequence and put U+FFFD in place
 * of a malformed one, then go on to the end of the input. Comparison and search both fold
 * characters with foldCase first, and collateLess then turns each folded one into a numeric
 * weight. The functions share no state.
 */
#include "platform/Text.h"

#include <algorithm>

namespace platform {
namespace {

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The lead byte tells the length and each further byte carries six bits: U+0416 becomes 0xD0 (0xC0
// | 0x10) and 0x96 (0x80 | 0x16).
void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || isSurrogate(c)) c = kReplacementChar;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::string& out, char16_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        appendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring fromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        int extra;
        char32_t c;
        // Smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to
        // 0, which is below 0x80, and is refused.
        char32_t min;
        if (b0 < 0x80) {
            out += static_cast<wchar_t>(b0);
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, min = 0x10000;
        } else {
            out += kReplacementChar;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // Stops on the offending byte without consuming it, so that it is decoded afresh as a
            // possible lead byte.
            if (j >= n || (static_cast<unsigned char>(bytes[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(bytes[j]) & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || isSurrogate(c)) {
            // Skip the lead byte and whatever continuation bytes were valid.
            out += kReplacementChar;
            // D0 41 gives U+FFFD and then "A", because j still points at 41. Since j starts at i +
            // 1, the loop moves on even when no continuation byte was valid.
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        out += static_cast<wchar_t>(c);
        i = j;
    }
    return out;
}

std::string toUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || isSurrogate(c)) c = kReplacementChar;
        if (c < 0x10000) {
            appendUtf16(out, static_cast<char16_t>(c));
        } else {
            // The remaining 20 bits are split into two tens: U+1F600 leaves 0xF600, which gives
            // the pair D83D DE00.
            c -= 0x10000;
            appendUtf16(out, static_cast<char16_t>(0xD800 + (c >> 10)));
            appendUtf16(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring fromUtf16Le(std::string_view bytes) {
    std::wstring out;
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unitAt = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unitAt(k);
        // A high surrogate is joined only with a low one right after it. Otherwise it alone is
        // replaced, and the next unit is read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        out += isSurrogate(u) ? kReplacementChar : static_cast<wchar_t>(u);
    }
    return out;
}

std::size_t utf8CutLength(std::string_view bytes, std::size_t limit) {
    // Past this point bytes[limit], the first byte left out, exists and can be examined.
    if (bytes.size() <= limit) return bytes.size();
    auto continues = [&](std::size_t i) {
        return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    };
    // Step back over the continuation bytes (three at most) to the start of
    // the cut character; more of them are no UTF-8 and are cut at the limit.
    std::size_t cut = limit;
    // With 61 D0 96 and limit 2, byte 2 is a continuation, so the cut moves to 1, where D0 starts
    // the character; the result is 1.
    for (int k = 0; k < 3 && cut > 0 && continues(cut); ++k)
        --cut;
    return continues(cut) ? limit : cut;
}

wchar_t foldCase(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return wchar_t(c - L'A' + L'a');
    if (c >= 0x0410 && c <= 0x042F) return wchar_t(c + 0x20);  // А-Я
    if (c >= 0x0400 && c <= 0x040F) return wchar_t(c + 0x50);  // Ё and the other extra letters
    return c;
}

namespace {

// The weight of a folded character in the alphabetical order: the Russian
// letters follow every other character, with ё between е and ж.
std::uint32_t collationWeight(wchar_t c) {
    // One above the last Unicode code point, so these weights exceed those of all valid characters
    // outside the ranges below. Doubling the offsets leaves odd numbers free: е weighs 10, ё 11
    // and ж 12 above the base.
    constexpr std::uint32_t kCyrillic = 0x110000;
    if (c >= 0x0430 && c <= 0x0435) return kCyrillic + 2 * std::uint32_t(c - 0x0430);  // а-е
    if (c == 0x0451) return kCyrillic + 2 * 5 + 1;                                     // ё
    if (c >= 0x0436 && c <= 0x044F) return kCyrillic + 2 * std::uint32_t(c - 0x0430);  // ж-я
    return std::uint32_t(c);
}

}  // namespace

bool collateLess(std::wstring_view a, std::wstring_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t wa = collationWeight(foldCase(a[i]));
        const std::uint32_t wb = collationWeight(foldCase(b[i]));
        if (wa != wb) return wa < wb;
    }
    // Everything compared so far was equal, so the shorter text, a prefix of the other but for
    // case, comes first.
    if (a.size() != b.size()) return a.size() < b.size();
    // Only the case can differ here; comparing the raw text leaves identical strings as the only
    // equivalent ones, which gives a sort a definite order.
    return a < b;
}

bool containsNoCase(std::wstring_view text, std::wstring_view part) {
    if (part.empty()) return true;
    // Checked before the search, which then has at least one position to try, the last being where
    // part ends exactly at the end of text.
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && foldCase(text[at + i]) == foldCase(part[i]))
            ++i;
        if (i == part.size()) return true;
    }
    return false;
}

}  // namespace platform
