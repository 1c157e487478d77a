#pragma once
// Numbers and dates as the protocols print them: the decimal comma, the
// six-character values of the run table, and dates with the month in the
// genitive ("5 марта 2020").
#include <string>

namespace documents {

// printf into a wide text (at most 511 characters; longer results are empty).
std::wstring formatText(const wchar_t* format, ...);

// Every "." followed by a digit becomes ",".
void toDecimalComma(std::wstring& text);

// The text every protocol prints for a value that is not a number or is
// infinite.
inline constexpr const wchar_t* kNoValueText = L"-";

// printf of the value with `format` (one double) and the decimal comma;
// kNoValueText for a value that is not finite.
std::wstring valueText(double value, const wchar_t* format);

// "%lg" of the value with the decimal comma (kNoValueText when not finite).
std::wstring numberText(double value);

// The longest text a value of the run table may take.
inline constexpr std::size_t kRunValueChars = 6;

// A value of the run table: "%lg" when it fits six characters, else the
// highest precision that does, so a large or tiny value keeps its magnitude
// and its exponent ("1e+06", never "1.2345"); a tiny negative value that
// fits in no precision gets the exponent form ("-1e-04"). With the decimal
// comma; kNoValueText when not finite.
std::wstring runValueText(double value);

// The month 1-12 in the genitive ("января" ... "декабря"); empty for any
// other number.
const wchar_t* genitiveMonth(int month);

// "%d %s %d": day, month in the genitive, year.
std::wstring dateText(int day, int month, int year);

}  // namespace documents
