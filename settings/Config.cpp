#include "settings/Config.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <typeinfo>
#include <unordered_map>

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
// Config::Items: segment k holds kFirstSegment << k slots and starts at slot
// kFirstSegment * (2^k - 1).

Config::Items::~Items() {
    const std::size_t count = size();
    for (std::size_t i = 0; i < count; ++i)
        delete slot(i)._item.load(std::memory_order_relaxed);
    for (auto& segment : _segments)
        delete[] segment.load(std::memory_order_relaxed);
}

Config::Items::Slot& Config::Items::slot(std::size_t index) const {
    const std::size_t block = index / kFirstSegment + 1;
    const int segment = std::bit_width(block) - 1;
    const std::size_t first = kFirstSegment * ((std::size_t(1) << segment) - 1);
    return _segments[segment].load(std::memory_order_acquire)[index - first];
}

void Config::Items::push_back(std::unique_ptr<Item> item) {
    const std::size_t index = _size.load(std::memory_order_relaxed);
    const int segment = std::bit_width(index / kFirstSegment + 1) - 1;
    if (segment >= kSegments) std::abort();
    if (!_segments[segment].load(std::memory_order_relaxed))
        _segments[segment].store(new Slot[kFirstSegment << segment], std::memory_order_release);
    slot(index)._item.store(item.release(), std::memory_order_release);
    _size.store(index + 1, std::memory_order_release);
}

std::vector<std::unique_ptr<Config::Item>> Config::Items::takeFrom(std::size_t first) {
    std::vector<std::unique_ptr<Item>> taken;
    const std::size_t count = size();
    if (first >= count) return taken;
    // A look-up walking the items at the same time sees the shorter count or
    // an empty slot, never a slot that is being reused.
    _size.store(first, std::memory_order_release);
    taken.reserve(count - first);
    for (std::size_t i = first; i < count; ++i)
        taken.emplace_back(slot(i)._item.exchange(nullptr, std::memory_order_acq_rel));
    return taken;
}

// ---------------------------------------------------------------------------
// Config

Config::Config() : _none(std::make_unique<Item>(0, std::string(), nullptr)) {}

Config::~Config() = default;

Config::Item& Config::item(int id) {
    const std::size_t count = _items.size();
    for (std::size_t i = 0; i < count; ++i) {
        Item* item = _items[i].get();
        if (item && item->id() == id) return *item;
    }
    return *_none;
}

const Config::Item& Config::item(int id) const {
    const std::size_t count = _items.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Item* item = _items[i].get();
        if (item && item->id() == id) return *item;
    }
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

void Config::append(std::unique_ptr<Item> item) {
    _items.push_back(std::move(item));
}

void Config::removeItemsFrom(std::size_t first) {
    std::vector<std::unique_ptr<Item>> taken = _items.takeFrom(first);
    if (!_shared) return;  // freed here
    for (auto& item : taken)
        _kept.push_back(std::move(item));
}

void Config::addUndeclared(const std::string& key, std::wstring_view value) {
    // A kept undeclared item of a shared store is reused: a look-up that
    // still walks past it reads only its id, which stays 2.
    for (auto it = _kept.rbegin(); it != _kept.rend(); ++it) {
        Item* kept = it->get();
        if (kept->id() != kUndeclaredId || typeid(*kept) != typeid(ItemStr)) continue;
        std::unique_ptr<Item> item = std::move(*it);
        _kept.erase(std::next(it).base());
        item->_key = key;
        item->_readCount = 0;
        item->_flags = 0;
        item->setStr(value);
        append(std::move(item));
        return;
    }
    append(std::make_unique<ItemStr>(kUndeclaredId, key, value, nullptr));
}

platform::File Config::load(const std::wstring& fileName, const LineCallback& callback,
                            bool keepOpen) {
    _fileName = fileName;
    // Reading needs read access only; the history file is kept open to be
    // appended to, and only then is write access asked for.
    platform::File file =
        platform::openFile(platform::pathFromWide(fileName),
                           keepOpen ? platform::OpenMode::ReadWrite : platform::OpenMode::Read);
    if (!file) {
        _loadState = errno == ENOENT ? LoadState::missing : LoadState::unreadable;
        return file;
    }
    const auto size = file.size();
    if (!size) {
        _loadState = LoadState::unreadable;
    } else if (*size == 0) {
        _loadState = LoadState::empty;
    } else if (*size > kMaxFileBytes) {
        _loadState = LoadState::ignored;
    } else if (auto bytes = file.readAll(static_cast<std::size_t>(*size))) {
        _loadState = LoadState::read;
        const std::wstring text = platform::fromUtf16Le(*bytes);
        parse(text, callback);
    } else {
        _loadState = LoadState::unreadable;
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

    // Keys are looked up through an index of the first item with each key,
    // which finds the same item as findKey's walk; it follows the items the
    // parse appends, and the items a callback adds or removes.
    std::unordered_map<std::string_view, Item*> byKey;
    std::size_t indexed = 0;
    auto indexItems = [&] {
        const std::size_t count = _items.size();
        if (count < indexed) {
            byKey.clear();
            indexed = 0;
        }
        for (; indexed < count; ++indexed) {
            Item* item = _items[indexed].get();
            byKey.emplace(std::string_view(item->key()), item);
        }
    };
    indexItems();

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
        const auto found = byKey.find(key);
        if (found != byKey.end())
            values = found->second->fromText(value);
        else
            addUndeclared(key, value);
        indexItems();
        if (callback) {
            callback(*this, key, values);
            indexItems();
        }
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
    // A file beyond the read limit would be ignored by every later load: the
    // old file, which can still be read, is kept instead.
    if (bytes.size() > kMaxFileBytes) return result;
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
