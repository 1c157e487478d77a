/*
 * Turns text into numbers and back through std::from_chars, std::to_chars and a hand-written
 * integer loop, keeping no state between calls. The narrow and wide overloads of each parser
 * forward to one template, so both kinds of string follow the same rules. A parser reports through
 * `used` how many characters it consumed, blanks and sign included, and 0 there tells a missing
 * number from a real zero.
 */
#include "platform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

template <class Char>
bool isBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class Char>
bool isDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <class Char>
std::int32_t parseIntT(std::basic_string_view<Char> text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digitsStart = i;
    std::int64_t value = 0;
    // One more than the largest int32, so that "-2147483648" can be reached before the sign is
    // applied. Clamping at each digit also keeps value * 10 inside int64: "99999999999" sticks at
    // 2147483648 and returns 2147483647, or -2147483648 with a minus.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    while (i < text.size() && isDigit(text[i])) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), limit);
        ++i;
    }
    // Blanks or a sign without a digit consume nothing: "  -x" reports 0, not 3.
    if (i == digitsStart) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = i;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

template <class Char>
double parseRealT(std::basic_string_view<Char> text, std::size_t* used) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Copy the ASCII run that can belong to a decimal real, then let
    // from_chars find the longest valid prefix of it.
    std::string run;
    for (std::size_t j = i; j < text.size() && run.size() < 400; ++j) {
        const Char c = text[j];
        // Other letters end the run, which keeps "inf" and "nan" away from from_chars.
        if (!(isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) break;
        run += static_cast<char>(c);
    }
    // The sign is already taken, and from_chars would accept a second minus, so "--5" has to be
    // refused here.
    if (run.empty() || run[0] == '+' || run[0] == '-') {
        if (used) *used = 0;
        return 0.0;
    }
    double value = 0.0;
    auto [end, ec] =
        std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::general);
    if (end == run.data()) {
        if (used) *used = 0;
        return 0.0;
    }
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the wider type tells which,
        // and where it fails too, the exponent's sign does.
        long double wide = 0.0L;
        const auto [wideEnd, wideEc] =
            std::from_chars(run.data(), end, wide, std::chars_format::general);
        bool tiny;
        if (wideEc == std::errc() && wideEnd == end) {
            tiny = std::fabs(wide) < 1.0L;
        } else {
            const auto e = run.find_first_of("eE");
            tiny = e != std::string::npos && e + 1 < run.size() && run[e + 1] == '-';
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
    }
    // `end` points into the run, which began at i: " 1.5e+x" has i = 1 and the valid prefix "1.5",
    // so 4 is reported.
    if (used) *used = i + static_cast<std::size_t>(end - run.data());
    return negative ? -value : value;
}

}  // namespace

// Trailing zeros are dropped and large values take an exponent: 1234567890.0 at precision 8 gives
// "1.2345679e+09". Text that does not fit the buffer becomes "0".
std::string formatReal(double value, int precision) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::wstring formatRealW(double value, int precision) {
    const std::string narrow = formatReal(value, precision);
    return std::wstring(narrow.begin(), narrow.end());
}

std::int32_t parseInt(std::string_view text, std::size_t* used) {
    return parseIntT(text, used);
}
std::int32_t parseInt(std::wstring_view text, std::size_t* used) {
    return parseIntT(text, used);
}
double parseReal(std::string_view text, std::size_t* used) {
    return parseRealT(text, used);
}
double parseReal(std::wstring_view text, std::size_t* used) {
    return parseRealT(text, used);
}

// The bounds are tested before the cast because converting an out-of-range double to an integer is
// undefined. In range, 2.9 gives 2 and -2.9 gives -2.
std::int32_t saturatingInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace platform
