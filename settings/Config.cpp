#include "settings/Config.h"

#include <unistd.h>

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace {

// Keys of file lines are at most this many bytes; longer ones are skipped.
constexpr std::size_t kMaxKeyBytes = 31;
// The writer's line buffer in characters, including the terminating NUL.
constexpr int kLineBufferChars = 512;

// "k" and two decimal digits: a cell line of the square coefficient matrix.
bool isMatrixCellKey(const std::string& key) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return key.size() == 3 && key[0] == 'k' && digit(key[1]) && digit(key[2]);
}

}  // namespace

std::wstring formatConfigReal(double value) {
    return platform::formatRealW(value);
}

// ---------------------------------------------------------------------------
// Config::Item: the base behaviour every class keeps unless it replaces it.

Config::Item::Item(int id, std::string key, const wchar_t* desc)
    : _id(id), _key(std::move(key)), _desc(desc) {}

Config::Item::~Item() = default;

int Config::Item::getInt(int) const {
    return 0;
}
void Config::Item::setInt(int, int) {}
double Config::Item::getFloat(int) const {
    return 0.0;
}
void Config::Item::setFloat(double value, int index) {
    setInt(platform::saturatingInt(value), index);
}
std::wstring Config::Item::getStr() const {
    return {};
}
void Config::Item::setStr(std::wstring_view) {}
bool Config::Item::getBool(int) const {
    return false;
}
void Config::Item::setBool(bool, int) {}
void* Config::Item::data() {
    return nullptr;
}

void Config::Item::write(std::wstring& out) {
    if (!_key.empty()) writeLine(out, _key);
}

int Config::Item::toTextAt(int, std::wstring& out, int size) const {
    return toText(out, size);
}
int Config::Item::toText(std::wstring&, int) const {
    return 1;
}
int Config::Item::fromText(std::wstring_view) {
    return 0;
}
void Config::Item::fromTextAt(std::wstring_view text, int) {
    fromText(text);
}
void Config::Item::beforeLoad() {}
int Config::Item::selectRow(int) {
    return -1;
}
void Config::Item::deleteRow(int) {}

std::wstring Config::Item::label() const {
    if (!_desc) return {};
    std::wstring_view desc(_desc);
    const auto bar = desc.find(L'|');
    return std::wstring(bar == desc.npos ? desc : desc.substr(bar + 1));
}

std::wstring Config::Item::unit() const {
    if (!_desc) return {};
    std::wstring_view desc(_desc);
    const auto bar = desc.find(L'|');
    return bar == desc.npos ? std::wstring() : std::wstring(desc.substr(0, bar));
}

void Config::Item::writeLine(std::wstring& out, std::string_view key) const {
    // The line is formatted into a buffer of 512 characters: the key and
    // " = ", then the value text into what is left; more than 509 characters
    // before the LF are dropped.
    std::wstring line = platform::fromUtf8(key);
    line += L" = ";
    toText(line, kLineBufferChars - static_cast<int>(line.size()));
    if (line.size() > static_cast<std::size_t>(kMaxLineChars)) line.resize(kMaxLineChars);
    out += line;
    out += L'\n';
}

// ---------------------------------------------------------------------------
// Config

Config::Config() : _none(std::make_unique<Item>(0, std::string(), nullptr)) {}

Config::~Config() = default;

Config::Item& Config::item(int id) {
    for (auto& item : _items)
        if (item->id() == id) return *item;
    return *_none;
}

const Config::Item& Config::item(int id) const {
    for (const auto& item : _items)
        if (item->id() == id) return *item;
    return *_none;
}

Config::Items::iterator Config::findKey(std::string_view key) {
    for (auto it = _items.begin(); it != _items.end(); ++it)
        if ((*it)->key() == key) return it;
    return _items.end();
}

Config::Item& Config::itemByKey(std::string_view key) {
    auto it = findKey(key);
    return it == _items.end() ? *_none : **it;
}

platform::File Config::load(const std::wstring& fileName, const LineCallback& callback,
                            bool keepOpen) {
    _fileName = fileName;
    platform::File file =
        platform::openFile(platform::pathFromWide(fileName), platform::OpenMode::ReadWrite);
    if (!file) return file;
    const auto size = file.size();
    if (size && *size >= 1 && *size <= kMaxFileBytes) {
        if (auto bytes = file.readAll(static_cast<std::size_t>(*size))) {
            const std::wstring text = platform::fromUtf16Le(*bytes);
            parse(text, callback);
        }
    }
    if (!keepOpen) return platform::File();
    // The caller appends after the items, also when the file was not read.
    ::lseek(file.fd(), 0, SEEK_END);
    return file;
}

void Config::parse(std::wstring_view text, const LineCallback& callback) {
    // The text ends at its first NUL, as a file cut off by a power loss and
    // padded with zeros does.
    text = text.substr(0, text.find(L'\0'));
    for (auto& item : _items)
        item->beforeLoad();

    std::size_t pos = 0;
    bool lfLeft = true;  // once no LF is left, lines end at CR alone
    while (pos < text.size()) {
        const std::wstring_view rest = text.substr(pos);
        std::size_t end = lfLeft ? rest.find(L'\n') : rest.npos;
        if (end == rest.npos) {
            lfLeft = false;
            end = rest.find(L'\r');
            if (end == rest.npos) break;  // a last line without a line end
        }
        const std::wstring_view line = rest.substr(0, end);
        pos += end + 1;
        if (pos < text.size() && text[pos] == L'\r') ++pos;

        // "key = value": the character before "=" is the blank of " = ".
        const std::size_t equals = line.find(L'=');
        if (equals == line.npos || equals < 2) continue;
        std::string key = platform::toUtf8(line.substr(0, equals - 1));
        if (key.size() > kMaxKeyBytes) continue;
        if (isMatrixCellKey(key)) key = "kxx";
        std::wstring_view value = line.substr(equals + 1);
        if (!value.empty() && value.front() == L' ') value.remove_prefix(1);

        int values = 0;
        auto it = findKey(key);
        if (it != _items.end())
            values = (*it)->fromText(value);
        else
            add(std::make_unique<ItemStr>(kUndeclaredId, key, value, nullptr));
        if (callback) callback(*this, key, values);
    }
}

std::string Config::serialize() {
    std::wstring text;
    for (auto& item : _items)
        item->write(text);
    return platform::toUtf16Le(text);
}

Config::SaveResult Config::save(const std::wstring* fileName, bool keepOpen) {
    SaveResult result;
    const std::wstring& name = fileName ? *fileName : _fileName;
    if (name.empty()) return result;
    const std::string bytes = serialize();
    result.file = platform::replaceFile(platform::pathFromWide(name), bytes, keepOpen, result.ok);
    return result;
}

// ---------------------------------------------------------------------------
// Factories

ItemInt& Config::addInt(int id, const char* key, int value, const wchar_t* desc) {
    return add(std::make_unique<ItemInt>(id, key, value, 1, desc));
}

ItemInt& Config::addInts(int id, const char* key, int value, int count, const wchar_t* desc) {
    return add(std::make_unique<ItemInt>(id, key, value, count, desc));
}

ItemFloat& Config::addFloat(int id, const char* key, const wchar_t* desc, double value) {
    return add(std::make_unique<ItemFloat>(id, key, value, 1, desc));
}

ItemFloat& Config::addFloats(int id, const char* key, int count, const wchar_t* desc,
                             double value) {
    return add(std::make_unique<ItemFloat>(id, key, value, count, desc));
}

ItemFloat& Config::addFloatRange(int id, const char* key, const wchar_t* desc, double minimum,
                                 double maximum) {
    ItemFloat& item = add(std::make_unique<ItemFloat>(id, key, minimum, 2, desc));
    item.setFloat(maximum, 1);
    item.setStr(L"-");
    return item;
}

ItemBool& Config::addBool(int id, const char* key, bool value, const wchar_t* desc) {
    return add(std::make_unique<ItemBool>(id, key, value, 1, desc));
}

ItemBool& Config::addBools(int id, const char* key, bool value, int count, const wchar_t* desc) {
    return add(std::make_unique<ItemBool>(id, key, value, count, desc));
}

ItemStr& Config::addStr(int id, const char* key, std::wstring_view text, const wchar_t* desc) {
    return add(std::make_unique<ItemStr>(id, key, text, desc));
}

double* Config::addMatrix(const char* key, int perRow, double* data, int rows) {
    return add(std::make_unique<ItemMatrix>(key, perRow, data, rows)).values();
}
