#pragma once
// The typed key/value store and its settings-format files.
//
// A store is an ordered list of typed items; every item has a numeric id for
// look-ups in code and, unless it only holds process state, an ASCII key under
// which it is written. Files are UTF-16LE without a byte-order mark, one item
// line "key = value" per LF. Keys the store does not declare are kept (id 2)
// and written back after the declared items.
//
// Sections: Config::Item (the base of every item) - Config - item classes
// (ItemStr, ItemInt, ItemFloat, ItemBool, ItemMatrix, ItemSqMatrix) - records
// and lists (Material, Operator, ItemList).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"

class Config {
public:
    class Item;

    // The items of a store, in order. A slot never moves once made: the storage
    // grows by segments of doubling size that stay where they are, and an
    // appended item is published (its pointer, then the count) with release
    // stores. Another thread may therefore walk the items (look-ups by id) while
    // the window thread appends to the store; only the window thread changes it.
    class Items {
    public:
        class Slot {
        public:
            Item* get() const { return _item.load(std::memory_order_acquire); }
            Item* operator->() const { return get(); }
            Item& operator*() const { return *get(); }
            explicit operator bool() const { return get() != nullptr; }

        private:
            friend class Items;
            std::atomic<Item*> _item{nullptr};
        };

        template <class Owner, class Value>
        class Iterator {
        public:
            using difference_type = std::ptrdiff_t;
            using value_type = Slot;
            Iterator() = default;
            Iterator(Owner* items, std::size_t index) : _items(items), _index(index) {}
            Value& operator*() const { return (*_items)[_index]; }
            Value* operator->() const { return &(*_items)[_index]; }
            Iterator& operator++() {
                ++_index;
                return *this;
            }
            Iterator operator+(std::ptrdiff_t n) const { return {_items, _index + n}; }
            std::ptrdiff_t operator-(const Iterator& other) const {
                return static_cast<std::ptrdiff_t>(_index) -
                       static_cast<std::ptrdiff_t>(other._index);
            }
            bool operator==(const Iterator& other) const { return _index == other._index; }
            bool operator!=(const Iterator& other) const { return _index != other._index; }
            std::size_t index() const { return _index; }

        private:
            Owner* _items = nullptr;
            std::size_t _index = 0;
        };
        using iterator = Iterator<Items, Slot>;
        using const_iterator = Iterator<const Items, const Slot>;

        Items() = default;
        ~Items();
        Items(const Items&) = delete;
        Items& operator=(const Items&) = delete;

        std::size_t size() const { return _size.load(std::memory_order_acquire); }
        bool empty() const { return size() == 0; }
        Slot& operator[](std::size_t index) { return slot(index); }
        const Slot& operator[](std::size_t index) const { return slot(index); }
        iterator begin() { return {this, 0}; }
        iterator end() { return {this, size()}; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size()}; }

    private:
        friend class Config;
        static constexpr std::size_t kFirstSegment = 64;
        static constexpr int kSegments = 40;

        Slot& slot(std::size_t index) const;
        void push_back(std::unique_ptr<Item> item);
        // Takes the items from `first` on out (the count first, then the slots).
        std::vector<std::unique_ptr<Item>> takeFrom(std::size_t first);

        mutable std::atomic<Slot*> _segments[kSegments] = {};
        std::atomic<std::size_t> _size{0};
    };

    // Called after every line that parse takes in: the store, the key as read
    // (after the "kxx" mapping) and the number of values the line gave (0 for
    // an undeclared key).
    using LineCallback = std::function<void(Config&, const std::string& key, int values)>;

    // Id of the items a load creates for keys the store does not declare.
    static constexpr int kUndeclaredId = 2;
    // Longest line before its LF, in characters.
    static constexpr int kMaxLineChars = 509;
    // Largest file a load reads; larger files are ignored whole.
    static constexpr std::size_t kMaxFileBytes = 8u << 20;

    // What the last load found: no file, an empty file, a file read and
    // parsed, a file ignored for its size, or a file that could not be read.
    enum class LoadState { none, missing, empty, read, ignored, unreadable };

    struct SaveResult {
        bool ok = false;
        // The new file, open and positioned after its last line, when the
        // save was asked to keep it open and succeeded.
        platform::File file;
    };

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The first item with that id, else the neutral item (never null). Safe
    // from another thread while this one appends to the store or, for a
    // shared store, resets or reloads it.
    Item& item(int id);
    const Item& item(int id) const;
    // The first item whose key equals `key` byte for byte, else end().
    Items::iterator findKey(std::string_view key);
    Item& itemByKey(std::string_view key);
    // The neutral item every failed look-up returns.
    Item& none() { return *_none; }

    const Items& items() const { return _items; }
    Items::iterator end() { return _items.end(); }

    // Reads a settings-format file into the items. The name is kept for a
    // later save without a name, whatever happens. Reading needs read access
    // only; with keepOpen the file is opened for appending as well. Returns
    // the file handle, still open with keepOpen (invalid when the file cannot
    // be opened).
    platform::File load(const std::wstring& fileName, const LineCallback& callback = {},
                        bool keepOpen = false);
    // Takes the text line by line into the items; each key is found through
    // an index made once per parse (the first item with the key, as findKey
    // finds it).
    void parse(std::wstring_view text, const LineCallback& callback = {});
    // The file's bytes: every item's lines in order, UTF-16LE.
    std::string serialize();
    // Writes the store to the file (to the last loaded name when `fileName` is
    // null) through an atomic replace: on failure the old file stays as it was.
    // A store whose file would be larger than a load reads is not written.
    SaveResult save(const std::wstring* fileName = nullptr, bool keepOpen = false);
    bool save(const std::wstring& fileName) { return save(&fileName).ok; }

    const std::wstring& fileName() const { return _fileName; }
    LoadState loadState() const { return _loadState; }
    // True when the last load left the file holding values the store did not
    // take (it could not be read, or was too large): writing the store over
    // it would replace those values by others.
    bool fileHoldsUnreadValues() const {
        return _loadState == LoadState::ignored || _loadState == LoadState::unreadable;
    }

    // Marks a store whose items another thread looks up by id while this one
    // loads, resets or reloads it: items taken out of it are kept (and reused
    // for the undeclared keys of later loads) until the store goes, so that a
    // look-up running at the same time never meets a freed item.
    void setShared(bool shared) { _shared = shared; }

    // Factories: each appends a new item and returns it.
    class ItemInt& addInt(int id, const char* key, int value, const wchar_t* desc);
    class ItemInt& addInts(int id, const char* key, int value, int count, const wchar_t* desc);
    class ItemFloat& addFloat(int id, const char* key, const wchar_t* desc, double value);
    class ItemFloat& addFloats(int id, const char* key, int count, const wchar_t* desc,
                               double value);
    class ItemFloat& addFloatRange(int id, const char* key, const wchar_t* desc, double minimum,
                                   double maximum);
    class ItemBool& addBool(int id, const char* key, bool value, const wchar_t* desc);
    class ItemBool& addBools(int id, const char* key, bool value, int count, const wchar_t* desc);
    class ItemStr& addStr(int id, const char* key, std::wstring_view text, const wchar_t* desc);
    // An ItemMatrix (id 0) over `data`, or over a buffer of its own when
    // `data` is null; returns the data buffer.
    double* addMatrix(const char* key, int perRow, double* data, int rows);
    // Appends any item made by the caller (square matrices, lists).
    template <class T>
    T& add(std::unique_ptr<T> item) {
        T& ref = *item;
        append(std::move(item));
        return ref;
    }

    // Removes every item (the neutral item stays).
    void clear() { removeItemsFrom(0); }
    // Removes the items from position `first` on (the workpiece store drops
    // what was added after its declared items).
    void removeItemsFrom(std::size_t first);

private:
    void append(std::unique_ptr<Item> item);
    // The item for an undeclared key met by a load: a kept one reused in a
    // shared store, else a new one.
    void addUndeclared(const std::string& key, std::wstring_view value);

    Items _items;
    std::unique_ptr<Item> _none;
    std::wstring _fileName;
    LoadState _loadState = LoadState::none;
    bool _shared = false;
    // Items taken out of a shared store; freed with the store.
    std::vector<std::unique_ptr<Item>> _kept;
};

// The text of a real as every item writes it: "%.8lg" with "." as the point.
std::wstring formatConfigReal(double value);

// ---------------------------------------------------------------------------
// Config::Item: a typed value with an id, a key and a description. Operations
// a class does not support read as 0, 0.0, false or an empty text and write
// nothing; an index outside the item's values reads as 0 and is ignored on
// write.
class Config::Item {
public:
    Item(int id, std::string key, const wchar_t* desc);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    virtual int getInt(int index = 0) const;
    virtual void setInt(int value, int index = 0);
    virtual double getFloat(int index = 0) const;
    // Base: setInt with the value truncated towards zero.
    virtual void setFloat(double value, int index = 0);
    virtual std::wstring getStr() const;
    virtual void setStr(std::wstring_view text);
    virtual bool getBool(int index = 0) const;
    virtual void setBool(bool value, int index = 0);
    // The raw values (class-specific), or null.
    virtual void* data();
    // Appends the item's line(s) to `out`; nothing for an empty key.
    virtual void write(std::wstring& out);
    // Appends the text of value `index` to `out`, at most size - 1 characters.
    virtual int toTextAt(int index, std::wstring& out, int size) const;
    // Appends the item's value text to `out`, at most size - 1 characters.
    virtual int toText(std::wstring& out, int size) const;
    // Takes a value text; returns the number of values read.
    virtual int fromText(std::wstring_view text);
    virtual void fromTextAt(std::wstring_view text, int index);
    virtual void beforeLoad();
    virtual int selectRow(int index);
    virtual void deleteRow(int index);

    int id() const { return _id; }
    const std::string& key() const { return _key; }
    // The description: a unit, "|" and a label, or a label alone.
    const wchar_t* desc() const { return _desc; }
    // The part of the description that screens show (after the first "|").
    std::wstring label() const;
    // The unit part before "|", empty when there is none.
    std::wstring unit() const;
    int readCount() const { return _readCount; }
    void setReadCount(int count) { _readCount = count; }
    int flags() const { return _flags; }
    void setFlags(int flags) { _flags = flags; }

    // Edit flags of the settings editor.
    static constexpr int kPerDrive = 1;
    static constexpr int kServiceOnly = 2;
    static constexpr int kPerChannel = 4;

protected:
    friend class Config;
    // Writes one line "key = " + toText, cut to kMaxLineChars, and LF.
    void writeLine(std::wstring& out, std::string_view key) const;

    int _id;
    std::string _key;
    const wchar_t* _desc;
    int _readCount = 0;
    int _flags = 0;
};

// ---------------------------------------------------------------------------
// A text. Every LF and NUL in it becomes a blank where it is set, so that
// the text reads back as it was written and never starts another line.
class ItemStr : public Config::Item {
public:
    ItemStr(int id, std::string key, std::wstring_view value, const wchar_t* desc);
    std::wstring getStr() const override;
    void setStr(std::wstring_view text) override;
    int toText(std::wstring& out, int size) const override;
    int fromText(std::wstring_view text) override;
    const std::wstring& value() const { return _value; }

private:
    std::wstring _value;
};

// Separator handling shared by the one-line and the row items.
class ItemSize : public Config::Item {
public:
    using Config::Item::Item;
    // The separator text.
    std::wstring getStr() const override;
    // Makes the text the separator.
    void setStr(std::wstring_view text) override;
    const std::wstring& separator() const { return _separator; }

protected:
    // Values 0 to count - 1, each by toTextAt, joined by the separator;
    // stops before a separator that would not fit.
    int joinValues(std::wstring& out, int size, int count) const;

    std::wstring _separator = L",";
};

// One line of 1 to 4 values. The values are atomics: the machine's worker
// thread reads settings by id while the window thread edits or reloads them.
// With a separator holding "-" (the ranges, `sessions`) a value's text must
// not hold a minus sign: negative values (and reals that are not finite or of
// a magnitude beyond 1e100 or below 1e-100) are refused where they are set,
// and reals are written without an exponent.
class ItemNSize : public ItemSize {
public:
    ItemNSize(int id, std::string key, int count, const wchar_t* desc);
    int toText(std::wstring& out, int size) const override;
    int fromText(std::wstring_view text) override;
    int count() const { return _n; }

protected:
    bool inRange(int index) const { return index >= 0 && index < _n; }
    int _n;
};

class ItemInt : public ItemNSize {
public:
    ItemInt(int id, std::string key, int value, int count, const wchar_t* desc);
    int getInt(int index = 0) const override;
    void setInt(int value, int index = 0) override;
    void* data() override { return _values; }
    int toTextAt(int index, std::wstring& out, int size) const override;
    void fromTextAt(std::wstring_view text, int index) override;

private:
    std::atomic<std::int32_t> _values[4];
};

class ItemFloat : public ItemNSize {
public:
    ItemFloat(int id, std::string key, double value, int count, const wchar_t* desc);
    int getInt(int index = 0) const override;
    double getFloat(int index = 0) const override;
    void setFloat(double value, int index = 0) override;
    void* data() override { return _values; }
    int toTextAt(int index, std::wstring& out, int size) const override;
    void fromTextAt(std::wstring_view text, int index) override;

private:
    std::atomic<double> _values[4];
};

class ItemBool : public ItemNSize {
public:
    ItemBool(int id, std::string key, bool value, int count, const wchar_t* desc);
    bool getBool(int index = 0) const override;
    void setBool(bool value, int index = 0) override;
    void* data() override { return _values; }
    int toTextAt(int index, std::wstring& out, int size) const override;
    void fromTextAt(std::wstring_view text, int index) override;

private:
    std::atomic<bool> _values[4];
};

// One line per row.
class ItemSizeLines : public ItemSize {
public:
    ItemSizeLines(int id, std::string key, int perRow, const wchar_t* desc);
    virtual int rows() const = 0;
    // The current row's values joined by the separator.
    int toText(std::wstring& out, int size) const override;
    // One line per row, the current row running over all rows.
    void write(std::wstring& out) override;
    int perRow() const { return _perRow; }
    int currentRow() const { return _row; }

protected:
    // Splits at the separator into at most _perRow parts, each to fromTextAt;
    // returns the parts taken.
    int takeFields(std::wstring_view text);

    int _perRow;
    int _row = 0;
};

// Rows of reals under one key.
class ItemMatrix : public ItemSizeLines {
public:
    // Works on `data` (rows x perRow doubles) or, when null, on a buffer of
    // its own.
    ItemMatrix(std::string key, int perRow, double* data, int rows);
    ~ItemMatrix() override;
    void* data() override { return _data; }
    double* values() { return _data; }
    void write(std::wstring& out) override;
    int toTextAt(int index, std::wstring& out, int size) const override;
    int fromText(std::wstring_view text) override;
    void fromTextAt(std::wstring_view text, int index) override;
    void beforeLoad() override;
    int rows() const override { return _rows; }

protected:
    double* _data;
    bool _ownsData;
    int _rows;
};

// A square matrix of value pairs written under per-cell keys: for the key
// "kxx" the lines k11 ... k44, each "k23 = <real>, b23 = <real>".
class ItemSqMatrix : public ItemMatrix {
public:
    ItemSqMatrix(std::string key, int perRow, double* data, int rows);
    void write(std::wstring& out) override;
    int toTextAt(int index, std::wstring& out, int size) const override;
    void fromTextAt(std::wstring_view text, int index) override;
};

// ---------------------------------------------------------------------------
struct Material {
    static constexpr int kNameChars = 128;
    std::wstring name;     // at most kNameChars - 1 characters
    double density = 0.0;  // g/cm³
};

struct Operator {
    static constexpr int kNameChars = 128;
    static constexpr int kPasswordChars = 128;
    static constexpr int kCreatedChars = 16;
    std::wstring name;      // a trailing "!" marks extended rights
    std::wstring password;  // the stored hash text, empty for no password
    std::wstring created;   // "%02d.%02d.%04d"
};

// A list of fixed records, one line per record.
template <class Record>
class ItemList : public ItemSizeLines {
public:
    ItemList(int id, std::string key, const wchar_t* desc);
    bool getBool(int index = 0) const override;
    double getFloat(int index = 0) const override;
    void* data() override { return &_records; }
    int toTextAt(int index, std::wstring& out, int size) const override;
    int fromText(std::wstring_view text) override;
    void fromTextAt(std::wstring_view text, int index) override;
    void beforeLoad() override;
    int selectRow(int index) override;
    void deleteRow(int index) override;
    int rows() const override { return static_cast<int>(_records.size()); }

    std::vector<Record>& records() { return _records; }
    const std::vector<Record>& records() const { return _records; }
    // The current record, or null when the cursor is past the end.
    Record* current();
    const Record* current() const;

    // Operators only: store a password for the current record as a salted
    // hash (an empty text: no password), and check an entry against it.
    bool setOperatorPassword(std::wstring_view password);
    bool checkOperatorPassword(std::wstring_view entry) const;
    // Operators only: the plain passwords of an older file that the last load
    // replaced by their hashes (the file should get the hashes).
    int plainPasswordsHashed() const { return _plainHashed; }

private:
    std::vector<Record> _records;
    int _plainHashed = 0;
};

// Record-specific operations; the lists are instantiated in ItemList.cpp.
template <>
ItemList<Material>::ItemList(int id, std::string key, const wchar_t* desc);
template <>
ItemList<Operator>::ItemList(int id, std::string key, const wchar_t* desc);
template <>
double ItemList<Material>::getFloat(int index) const;
template <>
int ItemList<Material>::toTextAt(int index, std::wstring& out, int size) const;
template <>
int ItemList<Operator>::toTextAt(int index, std::wstring& out, int size) const;
template <>
void ItemList<Material>::fromTextAt(std::wstring_view text, int index);
template <>
void ItemList<Operator>::fromTextAt(std::wstring_view text, int index);
template <>
bool ItemList<Operator>::setOperatorPassword(std::wstring_view password);
template <>
bool ItemList<Operator>::checkOperatorPassword(std::wstring_view entry) const;
extern template class ItemList<Material>;
extern template class ItemList<Operator>;

using MaterialList = ItemList<Material>;
using OperatorList = ItemList<Operator>;

// Password hashes: a salted one-way hash text with a marker, without ",".
namespace passwords {
// A password field that no entry matches (a hash that could not be made); it
// survives a save and a load as it is.
inline constexpr std::wstring_view kLocked = L"*";
std::wstring hash(std::wstring_view password);
bool isHash(std::wstring_view text);
// A hash text with the cost parameters that hash() writes; check() accepts no
// entry for any other (and logs it).
bool hasOwnParameters(std::wstring_view storedHash);
bool check(std::wstring_view storedHash, std::wstring_view entry);
}  // namespace passwords
