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

// "%lg" of the value with the decimal comma.
std::wstring numberText(double value);

// The longest text a value of the run table may take.
inline constexpr std::size_t kRunValueChars = 6;

// A value of the run table: "%lg" when it fits six characters, else the
// highest precision that does, so a large or tiny value keeps its magnitude
// and its exponent ("1e+06", never "1.2345"); with the decimal comma.
std::wstring runValueText(double value);

// The month 1-12 in the genitive ("января" ... "декабря"); empty for any
// other number.
const wchar_t* genitiveMonth(int month);

// "%d %s %d": day, month in the genitive, year.
std::wstring dateText(int day, int month, int year);

}  // namespace documents
