#pragma once
// Locale-free numbers. Files write reals as printf "%.8lg" would in the "C"
// locale (always "."), integers as "%d"; parsing follows the C library's
// leading-blank and sign rules but never consults the locale, and integers
// saturate to int32 instead of overflowing.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// "%.8lg" with "." as the decimal point.
std::string formatReal(double value, int precision = 8);
std::wstring formatRealW(double value, int precision = 8);

// Leading blanks, an optional sign, then decimal digits up to the first
// character that is not one; 0 when there are none. Saturates to int32.
std::int32_t parseInt(std::string_view text, std::size_t* used = nullptr);
std::int32_t parseInt(std::wstring_view text, std::size_t* used = nullptr);

// Leading blanks, an optional sign, then the longest decimal real (digits,
// ".", exponent) with "." as the point; 0.0 when there is none. Values out of
// range saturate to the largest finite double; "inf" and "nan" are not
// numbers here.
double parseReal(std::string_view text, std::size_t* used = nullptr);
double parseReal(std::wstring_view text, std::size_t* used = nullptr);

// A real to int32 truncated towards zero; huge values saturate, NaN gives 0.
std::int32_t saturatingInt(double value);

}  // namespace platform
