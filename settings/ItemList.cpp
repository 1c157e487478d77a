// Lists of fixed records (materials, operators), one line per record.
#include <algorithm>

#include "platform/Numbers.h"
#include "settings/Config.h"
#include "settings/ItemText.h"

namespace {

// A text field of a record: at most chars - 1 characters.
std::wstring fieldText(std::wstring_view text, int chars) {
    // With chars = 20 at most 19 characters stay; a shorter text is kept whole. chars must be at
    // least 1, since 0 would turn into a huge length and cut nothing.
    return std::wstring(text.substr(0, static_cast<std::size_t>(chars - 1)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations of both lists

template <>
ItemList<Material>::ItemList(int id, std::string key, const wchar_t* desc)
    : ItemSizeLines(id, std::move(key), 2, desc) {}

// Three fields per line: name, password, creation date. This number bounds both the splitting and
// the joining of a line, so it must agree with the cases in toTextAt and fromTextAt.
template <>
ItemList<Operator>::ItemList(int id, std::string key, const wchar_t* desc)
    : ItemSizeLines(id, std::move(key), 3, desc) {}

// The index plays no part: the answer is whether the list holds any record.
template <class Record>
bool ItemList<Record>::getBool(int) const {
    return !_records.empty();
}

template <class Record>
double ItemList<Record>::getFloat(int index) const {
    return ItemSizeLines::getFloat(index);
}

template <class Record>
int ItemList<Record>::fromText(std::wstring_view text) {
    // The record must exist before the fields are split, because takeFields hands each part to
    // fromTextAt, which stores it through current(). Fields absent from the line keep the values
    // of a new record.
    _records.emplace_back();
    _row = static_cast<int>(_records.size()) - 1;
    const int parts = takeFields(text);
    // Leaves _row one past the new record: after a third line it is 3, and current() gives null
    // until a row is selected.
    ++_row;
    return parts;
}

template <class Record>
void ItemList<Record>::beforeLoad() {
    // fromText only appends, so without this a second load would add its records behind the old
    // ones.
    _records.clear();
    _row = 0;
    _plainHashed = 0;
}

// A negative index counts from the end: with 3 rows, -1 selects row 2. An index still out of range
// leaves _row unchanged and returns the last row's index, which is -1 for an empty list.
template <class Record>
int ItemList<Record>::selectRow(int index) {
    const int count = rows();
    if (index < 0) index += count;
    if (index < 0 || index >= count) return count - 1;
    _row = index;
    return index;
}

template <class Record>
void ItemList<Record>::deleteRow(int index) {
    // _row is not adjusted. After an earlier row is erased it denotes the following record, or
    // none if it now lies past the end.
    if (index >= 0 && index < rows()) _records.erase(_records.begin() + index);
}

template <class Record>
Record* ItemList<Record>::current() {
    // Points into _records, so the result must not be kept across a load or a deletion.
    // ItemSizeLines::write also leaves _row past the end, which gives null here.
    return _row >= 0 && _row < rows() ? &_records[_row] : nullptr;
}

template <class Record>
const Record* ItemList<Record>::current() const {
    return _row >= 0 && _row < rows() ? &_records[_row] : nullptr;
}

// The general version refuses; only the operator list below has a password to set or check.
template <class Record>
bool ItemList<Record>::setOperatorPassword(std::wstring_view) {
    return false;
}

template <class Record>
bool ItemList<Record>::checkOperatorPassword(std::wstring_view) const {
    return false;
}

// ---------------------------------------------------------------------------
// Materials: name, density

template <>
double ItemList<Material>::getFloat(int) const {
    const Material* record = current();
    // The density stands for the whole record here, whatever index is asked for.
    return record ? record->density : 0.0;
}

template <>
int ItemList<Material>::toTextAt(int index, std::wstring& out, int size) const {
    const Material* record = current();
    if (!record) return 0;
    switch (index) {
        case 0:
            // A line break inside a name would split the record into two lines of the file, so it
            // is blanked on the way out.
            return appendCut(out, oneLineText(record->name), size);
        case 1:
            return appendCut(out, formatConfigReal(record->density), size);
        default:
            return 0;
    }
}

template <>
void ItemList<Material>::fromTextAt(std::wstring_view text, int index) {
    Material* record = current();
    if (!record) return;
    // Parts arrive in the order toTextAt writes them, so the two index mappings must change
    // together.
    if (index == 0)
        record->name = fieldText(text, Material::kNameChars);
    else if (index == 1)
        record->density = platform::parseReal(text);
}

// ---------------------------------------------------------------------------
// Operators: name, password field, creation date

template <>
int ItemList<Operator>::toTextAt(int index, std::wstring& out, int size) const {
    const Operator* record = current();
    if (!record) return 0;
    switch (index) {
        case 0:
            return appendCut(out, oneLineText(record->name), size);
        case 1:
            // Written just as stored, so a hash goes out as a hash and is recognised by isHash on
            // the next load.
            return appendCut(out, oneLineText(record->password), size);
        case 2:
            return appendCut(out, oneLineText(record->created), size);
        default:
            return 0;
    }
}

template <>
void ItemList<Operator>::fromTextAt(std::wstring_view text, int index) {
    Operator* record = current();
    if (!record) return;
    switch (index) {
        case 0:
            record->name = fieldText(text, Operator::kNameChars);
            break;
        case 1:
            // A file written before passwords were hashed holds the plain
            // password: it is hashed at once and the hash is what gets saved.
            if (text.empty() || text == passwords::kLocked || passwords::isHash(text)) {
                // Not shortened by fieldText as the other fields are: a hash that lost its end
                // could no longer be compared in full.
                record->password.assign(text);
            } else {
                record->password = passwords::hash(text);
                // Counts since the last beforeLoad, and includes a password whose hashing failed.
                ++_plainHashed;
                // No hash could be made: a field that no entry matches.
                if (record->password.empty()) record->password = passwords::kLocked;
            }
            break;
        case 2:
            record->created = fieldText(text, Operator::kCreatedChars);
            break;
        default:
            break;
    }
}

template <>
bool ItemList<Operator>::setOperatorPassword(std::wstring_view password) {
    Operator* record = current();
    if (!record) return false;
    // An empty password is stored as an empty field and never hashed, matching how fromTextAt
    // keeps an empty one.
    if (password.empty()) {
        record->password.clear();
        return true;
    }
    // Hashed into a local first, so that a failure leaves the old password in force. Loading
    // differs: there a failed hash locks the record.
    std::wstring hashed = passwords::hash(password);
    if (hashed.empty()) return false;
    record->password = std::move(hashed);
    return true;
}

template <>
bool ItemList<Operator>::checkOperatorPassword(std::wstring_view entry) const {
    const Operator* record = current();
    // Without a selected record the check fails before any password is compared.
    return record && passwords::check(record->password, entry);
}

// The member templates are defined in this source file, so other sources can link only to the
// lists instantiated here. These lines must stay below the specializations, which have to be
// declared before anything instantiates them.
template class ItemList<Material>;
template class ItemList<Operator>;
