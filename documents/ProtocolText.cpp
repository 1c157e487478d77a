#include "documents/ProtocolText.h"

#include <cmath>
#include <cstdarg>
#include <cwchar>

namespace documents {

namespace {

constexpr const wchar_t* kGenitiveMonths[12] = {
    L"января", L"февраля", L"марта",    L"апреля",  L"мая",    L"июня",
    L"июля",   L"августа", L"сентября", L"октября", L"ноября", L"декабря",
};

// "%lg" is "%.6lg": six significant digits at most.
constexpr int kDefaultPrecision = 6;

}  // namespace

std::wstring formatText(const wchar_t* format, ...) {
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
}

void toDecimalComma(std::wstring& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == L'.' && text[i + 1] >= L'0' && text[i + 1] <= L'9') text[i] = L',';
}

std::wstring valueText(double value, const wchar_t* format) {
    if (!std::isfinite(value)) return kNoValueText;
    std::wstring text = formatText(format, value);
    toDecimalComma(text);
    return text;
}

std::wstring numberText(double value) {
    return valueText(value, L"%lg");
}

std::wstring runValueText(double value) {
    if (!std::isfinite(value)) return kNoValueText;
    std::wstring text;
    for (int precision = kDefaultPrecision; precision >= 1; --precision) {
        text = formatText(L"%.*lg", precision, value);
        if (text.size() <= kRunValueChars) break;
    }
    // "%lg" keeps a value above 1e-5 in plain digits, which for a negative
    // one can take seven characters ("-0.0001"); its exponent form takes six.
    if (text.size() > kRunValueChars) text = formatText(L"%.0le", value);
    // Only a negative value below 1e-99 fits in no form: it stays whole
    // (one digit) rather than lose its exponent.
    toDecimalComma(text);
    return text;
}

const wchar_t* genitiveMonth(int month) {
    return month >= 1 && month <= 12 ? kGenitiveMonths[month - 1] : L"";
}

std::wstring dateText(int day, int month, int year) {
    return formatText(L"%d %ls %d", day, genitiveMonth(month), year);
}

}  // namespace documents
