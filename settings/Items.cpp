// The item classes of one text, one to four values on one line, and matrices
// of reals written one line per row.
#include <algorithm>
#include <cmath>

#include "platform/Numbers.h"
#include "settings/Config.h"
#include "settings/ItemText.h"

namespace {

// Splits `text` at each occurrence of `separator` into at most `limit` parts
// and hands part i to take(part, i); text after the last part taken is
// ignored. An empty text is one empty part. Returns the parts taken.
template <class Take>
int forEachPart(std::wstring_view text, std::wstring_view separator, int limit, Take take) {
    int parts = 0;
    while (parts < limit) {
        const std::size_t end = separator.empty() ? text.npos : text.find(separator);
        take(text.substr(0, end), parts);
        ++parts;
        if (end == text.npos) break;
        text.remove_prefix(end + separator.size());
    }
    return parts;
}

// Whether the separator can stand inside a number's text (a minus sign or
// the sign of an exponent): such an item keeps only values whose text does
// not hold it.
bool signSeparator(std::wstring_view separator) {
    return separator.find(L'-') != separator.npos;
}

// Magnitudes a real of such an item may have: its text without an exponent
// stays short enough for four values on one line.
constexpr double kLargestPlainReal = 1e100;
constexpr double kSmallestPlainReal = 1e-100;

bool plainRealFits(double value) {
    return std::isfinite(value) && value >= 0.0 && value < kLargestPlainReal &&
           (value == 0.0 || value >= kSmallestPlainReal);
}

// The real as formatConfigReal writes it (eight significant digits), with an
// exponent written out as places of the decimal point: 5e-05 becomes
// 0.00005, 1.5e+20 becomes 150000000000000000000.
std::wstring formatPlainReal(double value) {
    const std::wstring text = formatConfigReal(value);
    const std::size_t e = text.find_first_of(L"eE");
    if (e == text.npos) return text;
    std::wstring mantissa = text.substr(0, e);
    const int exponent = platform::parseInt(std::wstring_view(text).substr(e + 1));
    std::wstring sign;
    if (!mantissa.empty() && (mantissa[0] == L'-' || mantissa[0] == L'+')) {
        if (mantissa[0] == L'-') sign = L"-";
        mantissa.erase(0, 1);
    }
    const std::size_t dot = mantissa.find(L'.');
    std::wstring digits = mantissa;
    long point = static_cast<long>(mantissa.size());
    if (dot != mantissa.npos) {
        digits.erase(dot, 1);
        point = static_cast<long>(dot);
    }
    point += exponent;
    std::wstring out;
    if (point <= 0) {
        out = L"0." + std::wstring(static_cast<std::size_t>(-point), L'0') + digits;
    } else if (point >= static_cast<long>(digits.size())) {
        out = digits + std::wstring(static_cast<std::size_t>(point) - digits.size(), L'0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + L"." +
              digits.substr(static_cast<std::size_t>(point));
    }
    if (out.find(L'.') != out.npos) {
        while (out.back() == L'0')
            out.pop_back();
        if (out.back() == L'.') out.pop_back();
    }
    return sign + out;
}

}  // namespace

// ---------------------------------------------------------------------------
// ItemStr

// A text is kept as one line of the file can carry it, so that what is
// written reads back the same and never starts another item's line.
ItemStr::ItemStr(int id, std::string key, std::wstring_view value, const wchar_t* desc)
    : Config::Item(id, std::move(key), desc), _value(oneLineText(value)) {}

std::wstring ItemStr::getStr() const {
    return _value;
}

void ItemStr::setStr(std::wstring_view text) {
    _value = oneLineText(text);
}

int ItemStr::toText(std::wstring& out, int size) const {
    appendCut(out, _value, size);
    return 1;
}

int ItemStr::fromText(std::wstring_view text) {
    ++_readCount;
    setStr(text);
    return 1;
}

// ---------------------------------------------------------------------------
// ItemSize

std::wstring ItemSize::getStr() const {
    return _separator;
}

void ItemSize::setStr(std::wstring_view text) {
    _separator.assign(text);
}

int ItemSize::joinValues(std::wstring& out, int size, int count) const {
    const std::size_t start = out.size();
    for (int i = 0; i < count; ++i) {
        const int used = static_cast<int>(out.size() - start);
        if (i > 0) {
            // The separator and the NUL after it must still fit.
            if (used + static_cast<int>(_separator.size()) >= size) break;
            out += _separator;
        }
        toTextAt(i, out, size - static_cast<int>(out.size() - start));
    }
    return count;
}

// ---------------------------------------------------------------------------
// ItemNSize and its three value classes

ItemNSize::ItemNSize(int id, std::string key, int count, const wchar_t* desc)
    : ItemSize(id, std::move(key), desc), _n(std::clamp(count, 1, 4)) {}

int ItemNSize::toText(std::wstring& out, int size) const {
    return joinValues(out, size, _n);
}

int ItemNSize::fromText(std::wstring_view text) {
    return forEachPart(text, _separator, _n, [this](std::wstring_view part, int i) {
        fromTextAt(part, i);
        ++_readCount;
    });
}

ItemInt::ItemInt(int id, std::string key, int value, int count, const wchar_t* desc)
    : ItemNSize(id, std::move(key), count, desc) {
    for (auto& slot : _values)
        slot = value;
}

int ItemInt::getInt(int index) const {
    return inRange(index) ? _values[index].load() : 0;
}

void ItemInt::setInt(int value, int index) {
    // "-" between the values: a negative value would not read back.
    if (value < 0 && signSeparator(_separator)) return;
    if (inRange(index)) _values[index] = value;
}

int ItemInt::toTextAt(int index, std::wstring& out, int size) const {
    return inRange(index) ? appendCut(out, std::to_wstring(_values[index].load()), size) : 0;
}

void ItemInt::fromTextAt(std::wstring_view text, int index) {
    if (inRange(index)) setInt(platform::parseInt(text), index);
}

ItemFloat::ItemFloat(int id, std::string key, double value, int count, const wchar_t* desc)
    : ItemNSize(id, std::move(key), count, desc) {
    for (auto& slot : _values)
        slot = value;
}

int ItemFloat::getInt(int index) const {
    return inRange(index) ? platform::saturatingInt(_values[index].load()) : 0;
}

double ItemFloat::getFloat(int index) const {
    return inRange(index) ? _values[index].load() : 0.0;
}

void ItemFloat::setFloat(double value, int index) {
    if (!inRange(index)) return;
    if (signSeparator(_separator)) {
        // "-" between the values: a negative value would not read back, nor
        // would one that needs an exponent written out at great length.
        if (!plainRealFits(value)) return;
        if (value == 0.0) value = 0.0;  // no "-0"
    }
    _values[index] = value;
}

int ItemFloat::toTextAt(int index, std::wstring& out, int size) const {
    if (!inRange(index)) return 0;
    const double value = _values[index].load();
    return appendCut(
        out, signSeparator(_separator) ? formatPlainReal(value) : formatConfigReal(value), size);
}

void ItemFloat::fromTextAt(std::wstring_view text, int index) {
    if (inRange(index)) setFloat(platform::parseReal(text), index);
}

ItemBool::ItemBool(int id, std::string key, bool value, int count, const wchar_t* desc)
    : ItemNSize(id, std::move(key), count, desc) {
    for (auto& slot : _values)
        slot = value;
}

bool ItemBool::getBool(int index) const {
    return inRange(index) && _values[index].load();
}

void ItemBool::setBool(bool value, int index) {
    if (inRange(index)) _values[index] = value;
}

int ItemBool::toTextAt(int index, std::wstring& out, int size) const {
    return inRange(index) ? appendCut(out, _values[index].load() ? L"y" : L"n", size) : 0;
}

void ItemBool::fromTextAt(std::wstring_view text, int index) {
    // Only a small "y" means yes.
    if (inRange(index)) _values[index] = !text.empty() && text.front() == L'y';
}

// ---------------------------------------------------------------------------
// ItemSizeLines

ItemSizeLines::ItemSizeLines(int id, std::string key, int perRow, const wchar_t* desc)
    : ItemSize(id, std::move(key), desc), _perRow(std::max(perRow, 0)) {}

int ItemSizeLines::toText(std::wstring& out, int size) const {
    return joinValues(out, size, _perRow);
}

void ItemSizeLines::write(std::wstring& out) {
    if (_key.empty()) return;
    const int count = rows();
    for (_row = 0; _row < count; ++_row)
        writeLine(out, _key);
}

int ItemSizeLines::takeFields(std::wstring_view text) {
    return forEachPart(text, _separator, _perRow, [this](std::wstring_view part, int i) {
        fromTextAt(part, i);
        ++_readCount;
    });
}

// ---------------------------------------------------------------------------
// ItemMatrix

ItemMatrix::ItemMatrix(std::string key, int perRow, double* data, int rows)
    : ItemSizeLines(0, std::move(key), perRow, nullptr),
      _data(data),
      _ownsData(data == nullptr),
      _rows(std::max(rows, 0)) {
    if (_ownsData) _data = new double[static_cast<std::size_t>(_rows) * _perRow]();
}

ItemMatrix::~ItemMatrix() {
    if (_ownsData) delete[] _data;
}

void ItemMatrix::write(std::wstring& out) {
    ItemSizeLines::write(out);
}

int ItemMatrix::toTextAt(int index, std::wstring& out, int size) const {
    if (index < 0 || index >= _perRow || _row < 0 || _row >= _rows) return 0;
    return appendCut(out, formatConfigReal(_data[_row * _perRow + index]), size);
}

int ItemMatrix::fromText(std::wstring_view text) {
    if (_rows <= 0) return 0;
    // More lines than rows: start over at the first row.
    if (_row >= _rows || _row < 0) _row = 0;
    const int parts = takeFields(text);
    ++_row;
    return parts;
}

void ItemMatrix::fromTextAt(std::wstring_view text, int index) {
    if (index < 0 || index >= _perRow || _row < 0 || _row >= _rows) return;
    _data[_row * _perRow + index] = platform::parseReal(text);
}

void ItemMatrix::beforeLoad() {
    _row = 0;
}

// ---------------------------------------------------------------------------
// ItemSqMatrix

namespace {

// The cell digits of a row of a square matrix: row and column from 1, the
// column running fastest.
std::string cellDigits(int row, int rows) {
    const int n = std::max(1, static_cast<int>(std::lround(std::sqrt(static_cast<double>(rows)))));
    return std::to_string(row / n + 1) + std::to_string(row % n + 1);
}

}  // namespace

ItemSqMatrix::ItemSqMatrix(std::string key, int perRow, double* data, int rows)
    : ItemMatrix(std::move(key), perRow, data, rows) {}

void ItemSqMatrix::write(std::wstring& out) {
    if (_key.empty()) return;
    for (_row = 0; _row < _rows; ++_row)
        writeLine(out, _key.substr(0, 1) + cellDigits(_row, _rows));
}

int ItemSqMatrix::toTextAt(int index, std::wstring& out, int size) const {
    if (index < 0 || index >= _perRow || _row < 0 || _row >= _rows) return 0;
    std::wstring text;
    if (index > 0) {
        const std::string digits = cellDigits(_row, _rows);
        text = L" b" + std::wstring(digits.begin(), digits.end()) + L" = ";
    }
    text += formatConfigReal(_data[_row * _perRow + index]);
    return appendCut(out, text, size);
}

void ItemSqMatrix::fromTextAt(std::wstring_view text, int index) {
    if (index > 0) {
        // " b23 = <real>": the real after the first "=".
        const std::size_t equals = text.find(L'=');
        if (equals == text.npos) return;
        text.remove_prefix(equals + 1);
    }
    ItemMatrix::fromTextAt(text, index);
}
