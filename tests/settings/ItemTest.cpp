// The item classes: values on one line, matrices and the record lists.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Text.h"
#include "settings/Config.h"

namespace {

// The size counts one place for the terminator, as in a C buffer: size 5 gives at most four
// characters.
std::wstring textOf(const Config::Item& item, int size = 512) {
    std::wstring out;
    item.toText(out, size);
    return out;
}

enum class Kind { Int, Float, Bool };

struct ValuesCase {
    const char* name;
    Kind kind;
    int count;
    const wchar_t* separator;
    const wchar_t* input;
    // Counts the parts that were stored, not those present in the text: "1,2,3" read into two
    // values gives 2.
    int parts;              // result of fromText and growth of _readCount
    const wchar_t* output;  // toText afterwards
};

// Every item starts with all values 7 (true for flags).
const ValuesCase kValuesCases[] = {
    {"PartialLeavesTheRest", Kind::Int, 3, L"-", L"10-5", 2, L"10-5-7"},
    {"ExtraPartsIgnored", Kind::Int, 2, L",", L"1,2,3", 2, L"1,2"},
    {"SignAndBlanksThenStop", Kind::Int, 2, L",", L"  -12abc,+4", 2, L"-12,4"},
    {"NoDigitsIsZero", Kind::Int, 1, L",", L"abc", 1, L"0"},
    {"EmptyTextIsOneEmptyPart", Kind::Int, 2, L",", L"", 1, L"0,7"},
    {"IntSaturates", Kind::Int, 2, L",", L"99999999999,-99999999999", 2, L"2147483647,-2147483648"},
    {"CountCutToFour", Kind::Int, 9, L",", L"1,2,3,4,5", 4, L"1,2,3,4"},
    {"SmallYOnly", Kind::Bool, 4, L",", L"y,Y,yes,n", 4, L"y,n,y,n"},
    {"BoolOtherText", Kind::Bool, 2, L",", L" y,", 2, L"n,n"},
    {"RealsAsPrintfWrites", Kind::Float, 3, L",", L"0.000305,1000,1e-9", 3, L"0.000305,1000,1e-09"},
    {"RealsWithDash", Kind::Float, 2, L"-", L"0.1-100", 2, L"0.1-100"},
    {"RealStopsAtFirstMisfit", Kind::Float, 2, L",", L"2.5e,1.25x", 2, L"2.5,1.25"},
    {"RealPrecisionEightDigits", Kind::Float, 1, L",", L"3.14159265358", 1, L"3.1415927"},
};

// Start values are fixed here, so a 7 or y in the expected output marks a value that the text did
// not reach. Bool leaves the switch for the last return, which gives the function a result on
// every path.
std::unique_ptr<Config::Item> makeItem(Kind kind, int count) {
    switch (kind) {
        case Kind::Int:
            return std::make_unique<ItemInt>(1, "i", 7, count, nullptr);
        case Kind::Float:
            return std::make_unique<ItemFloat>(1, "f", 7.0, count, nullptr);
        case Kind::Bool:
            break;
    }
    return std::make_unique<ItemBool>(1, "b", true, count, nullptr);
}

class ItemValues : public testing::TestWithParam<ValuesCase> {};

}  // namespace

// Traced for "10-5" with three values: two parts are stored, the third value stays 7, the read
// count goes from 1 to 3 and the text becomes "10-5-7".
TEST_P(ItemValues, ReadsAndWritesOneLineOfValues) {
    const ValuesCase& c = GetParam();
    auto item = makeItem(c.kind, c.count);
    // For value items setStr sets the separator, used both for splitting and for joining. It has
    // to be set before fromText.
    item->setStr(c.separator);
    // Starting at 1 instead of 0 shows that fromText adds to the count and does not overwrite it.
    item->setReadCount(1);
    EXPECT_EQ(item->fromText(c.input), c.parts);
    EXPECT_EQ(item->readCount(), 1 + c.parts);
    EXPECT_EQ(textOf(*item), c.output);
}

// The name field becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ItemValues, testing::ValuesIn(kValuesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With two values the valid indexes are 0 and 1. Both neighbours, 2 and -1, are tried because an
// unchecked access there would touch foreign memory.
TEST(ItemValues, IndexOutsideReadsZeroAndWritesNothing) {
    ItemInt ints(1, "i", 5, 2, nullptr);
    ints.setInt(9, 2);
    ints.setInt(9, -1);
    EXPECT_EQ(textOf(ints), L"5,5");
    EXPECT_EQ(ints.getInt(2), 0);
    EXPECT_EQ(ints.getInt(-1), 0);
    ItemBool flags(1, "b", true, 1, nullptr);
    EXPECT_FALSE(flags.getBool(1));
    ItemFloat reals(1, "f", 1.5, 1, nullptr);
    EXPECT_EQ(reals.getFloat(1), 0.0);
}

// Conversion to int cuts towards zero, so -2.7 gives -2 and not -3. Values beyond the int range
// stop at its ends and NaN gives 0; a bare cast would be undefined behaviour for all of these.
TEST(ItemValues, FloatIgnoresSetIntAndGetIntTruncatesAndSaturates) {
    ItemFloat reals(1, "f", -2.7, 4, nullptr);
    reals.setInt(5, 0);
    EXPECT_EQ(reals.getFloat(0), -2.7);
    EXPECT_EQ(reals.getInt(0), -2);
    reals.setFloat(1e300, 1);
    reals.setFloat(-1e300, 2);
    reals.setFloat(std::numeric_limits<double>::quiet_NaN(), 3);
    EXPECT_EQ(reals.getInt(1), std::numeric_limits<int>::max());
    EXPECT_EQ(reals.getInt(2), std::numeric_limits<int>::min());
    EXPECT_EQ(reals.getInt(3), 0);
    // The base setFloat of an integer item truncates and saturates the same way.
    ItemInt ints(1, "i", 0, 2, nullptr);
    ints.setFloat(-3.9, 0);
    ints.setFloat(1e20, 1);
    EXPECT_EQ(textOf(ints), L"-3,2147483647");
}

TEST(ItemValues, RealsKeepThePointUnderADecimalCommaLocale) {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
    struct Restore {
        // A destructor does this because a failed ASSERT leaves the test early, and the locale is
        // global to the process: later tests would otherwise print and parse with a comma.
        ~Restore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Proves that the locale really writes a decimal comma. Without that the checks below would
    // pass even for code that depends on the locale.
    ASSERT_STREQ(probe, "0,5");
    ItemFloat reals(1, "f", 0, 3, nullptr);
    EXPECT_EQ(reals.fromText(L"0.000305,1000,1e-09"), 3);
    EXPECT_EQ(reals.getFloat(0), 0.000305);
    EXPECT_EQ(textOf(reals), L"0.000305,1000,1e-09");
    EXPECT_EQ(formatConfigReal(-12.5), L"-12.5");
}

// "10,5" needs four characters and the terminator, so size 5 just holds it. Size 3 has room for
// "10" but not for the comma, and the result must not end in a dangling separator. Size 0 gives an
// empty text.
TEST(ItemValues, JoinStopsBeforeASeparatorThatDoesNotFit) {
    ItemInt ints(1, "i", 0, 3, nullptr);
    ints.fromText(L"10,5,3");
    EXPECT_EQ(textOf(ints, 5), L"10,5");
    EXPECT_EQ(textOf(ints, 3), L"10");
    EXPECT_EQ(textOf(ints, 0), L"");
}

// Values that the line format cannot carry as they are: reals of "-" items
// are written without an exponent, negative values are refused where a "-"
// item is set, and a text keeps its line breaks out of the file. A save and a
// load give every value back, and no text reaches another item.
TEST(ItemValues, EverySavedValueReadsBackAndNoTextSetsAnotherItem) {
    // Applied to both configs, so that the loading side knows the same keys, types and separators.
    // The saved lines follow the order of these calls, not the ids: weight with id 12 comes first
    // and orgName with id 5 near the end.
    auto declare = [](Config& c) {
        c.addFloatRange(12, "weight", nullptr, 0.1, 100);
        c.addFloatRange(30, "revolution", nullptr, 400, 2000);
        c.addFloatRange(50, "bearingD", nullptr, 0, 0);
        c.addInts(13, "sessions", 10, 3, nullptr).setStr(L"-");
        c.addStr(120, "serviceContacts", L"", nullptr);
        c.addBools(49, "planes", true, 4, nullptr);
        c.addStr(5, "orgName", L"", nullptr);
        c.addFloats(101, "sensorsMkm", 2, nullptr, 0);
    };
    Config saved;
    declare(saved);
    saved.item(12).setFloat(5e-05, 0);
    // Two limits meet here: eight significant digits are kept, and the "-" separator forbids an
    // exponent. The saved text is therefore 0.00000012345679.
    saved.item(30).setFloat(1.23456789e-7, 0);
    saved.item(30).setFloat(1.5e20, 1);
    saved.item(50).setFloat(3, 0);
    saved.item(50).setFloat(-1, 0);  // refused
    saved.item(50).setFloat(-0.0, 1);
    saved.item(50).setFloat(std::numeric_limits<double>::quiet_NaN(), 1);  // refused
    saved.item(50).setFloat(1e300, 1);                                     // refused
    saved.item(13).setInt(-3, 2);                                          // refused
    // Written as it is, the second half would become a line of its own and switch off all four
    // planes on loading. The line break is turned into a space instead.
    saved.item(120).setStr(L"Иванов\nplanes = n,n,n,n");
    // The explicit length carries the null character into the item; a plain literal would end
    // after "a".
    saved.item(5).setStr(std::wstring_view(L"a\0b", 3));
    saved.item(101).setFloat(-1e-5, 0);  // "," between the values: kept as it is

    // A refused value leaves the earlier one in place: 3 survives the -1, and sessions keeps its
    // default 10.
    EXPECT_EQ(saved.item(50).getFloat(0), 3.0);
    // -0.0 compares equal to 0.0, so only the sign bit can show that no minus was kept, which
    // would clash with the separator.
    EXPECT_FALSE(std::signbit(saved.item(50).getFloat(1)));
    EXPECT_EQ(saved.item(13).getInt(2), 10);
    EXPECT_EQ(saved.item(120).getStr(), L"Иванов planes = n,n,n,n");
    const std::wstring text = platform::fromUtf16Le(saved.serialize());
    EXPECT_EQ(text,
              L"weight = 0.00005-100\n"
              L"revolution = 0.00000012345679-150000000000000000000\n"
              L"bearingD = 3-0\n"
              L"sessions = 10-10-10\n"
              L"serviceContacts = Иванов planes = n,n,n,n\n"
              L"planes = y,y,y,y\n"
              L"orgName = a b\n"
              L"sensorsMkm = -1e-05,0\n");

    Config loaded;
    declare(loaded);
    loaded.parse(text);
    EXPECT_EQ(loaded.items().size(), saved.items().size());
    for (int id : {12, 30, 50, 101})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(loaded.item(id).getFloat(i),
                      std::stod(platform::toUtf8(formatConfigReal(saved.item(id).getFloat(i)))))
                << id << " " << i;
    for (int id : {120, 5})
        EXPECT_EQ(loaded.item(id).getStr(), saved.item(id).getStr());
    // Would be false if the text of serviceContacts had been read as a planes line.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(loaded.item(49).getBool(i));
    // Saving the loaded config gives the same bytes, so repeated saves and loads do not drift.
    EXPECT_EQ(loaded.serialize(), saved.serialize());
}

// A text item does not split its input: commas and dashes belong to the value and the count grows
// by one. The last constructor argument holds unit and label parted by "|"; without a bar all of
// it is the label.
TEST(ItemStr, ReadCountsAndKeepsTheWholeText) {
    ItemStr text(1, "s", L"было", L"мм|Длина");
    EXPECT_EQ(text.fromText(L"a,b-c"), 1);
    EXPECT_EQ(text.readCount(), 1);
    EXPECT_EQ(text.getStr(), L"a,b-c");
    EXPECT_EQ(textOf(text, 3), L"a,");
    EXPECT_EQ(text.unit(), L"мм");
    EXPECT_EQ(text.label(), L"Длина");
    ItemStr plain(1, "s", L"", L"Метка");
    EXPECT_EQ(plain.unit(), L"");
    EXPECT_EQ(plain.label(), L"Метка");
}

// ---------------------------------------------------------------------------
// Matrices

TEST(ItemMatrix, FifthLineOfFourRowsGoesToRowZeroAgain) {
    Config config;
    // Without a caller's buffer the item supplies the storage: 4 rows of 2 columns, row after row.
    // The pointer is used again after the second parse, so loading must not move the storage.
    double* m = config.addMatrix("m", 2, nullptr, 4);
    config.parse(L"m = 1,2\nm = 3,4\nm = 5,6\nm = 7,8\nm = 9\n");
    // The fifth line wraps to row 0 and brings one value, so only the 1 becomes 9 and the 2 next
    // to it stays. The read count is 2+2+2+2+1 = 9.
    EXPECT_EQ(std::vector<double>(m, m + 8), (std::vector<double>{9, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(config.itemByKey("m").readCount(), 9);
    // A new load starts at row 0 again.
    config.parse(L"m = -1,-2\n");
    EXPECT_EQ(m[0], -1);
}

TEST(ItemMatrix, WorksOnTheCallersBuffer) {
    // Declared before the config, so it outlives the item that works on it.
    double buffer[4] = {1, 2, 3, 4};
    Config config;
    EXPECT_EQ(config.addMatrix("c", 2, buffer, 2), buffer);
    EXPECT_EQ(config.serialize(), platform::toUtf16Le(L"c = 1,2\nc = 3,4\n"));
    // With no rows there is nowhere to wrap to, so the line is dropped and counts nothing.
    ItemMatrix empty("e", 2, nullptr, 0);
    EXPECT_EQ(empty.fromText(L"1,2"), 0);
}

// ---------------------------------------------------------------------------
// Lists

TEST(ItemList, SelectRowCountsFromTheEndAndRejectsOutside) {
    MaterialList list(1, "m", nullptr);
    EXPECT_EQ(list.selectRow(0), -1);
    EXPECT_FALSE(list.getBool());
    for (const wchar_t* line : {L"А,1", L"Б,2", L"В,3"})
        list.fromText(line);
    EXPECT_TRUE(list.getBool());
    // Negative indexes count from the end: of three rows, -1 is row 2 and -3 is row 0. An index
    // outside returns the last row number without moving the cursor, which is why 3 returns 2
    // while the density stays 1 from the case before. The cases therefore depend on their order.
    // An empty list gives -1 by the same rule.
    struct {
        int index, result;
        double density;  // of the current record afterwards
    } cases[] = {{-1, 2, 3}, {0, 0, 1}, {3, 2, 1}, {-4, 2, 1}, {-3, 0, 1}, {1, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.selectRow(c.index), c.result);
        EXPECT_EQ(list.getFloat(), c.density);
    }
}

TEST(ItemList, PastTheEndOrEmptyReadsAsNothing) {
    Config config;
    auto& materials = config.add(std::make_unique<MaterialList>(1, "m", nullptr));
    auto& operators = config.add(std::make_unique<OperatorList>(2, "o", nullptr));
    // Reading the lines leaves the cursor past the last record.
    config.parse(L"m = СТАЛЬ 20X,7.8\no = Без пароля,,01.01.2020\n");
    std::wstring out;
    EXPECT_EQ(materials.getFloat(), 0.0);
    materials.toTextAt(0, out, 128);
    operators.toTextAt(0, out, 128);
    EXPECT_EQ(out, L"");
    // The stored operator has no password, yet an empty entry must fail while no record is
    // selected. Otherwise a freshly loaded list would let anyone in.
    EXPECT_FALSE(operators.checkOperatorPassword(L""));
    EXPECT_FALSE(operators.setOperatorPassword(L"1"));
    // Must change nothing; the name check after selectRow would reveal a write to the record.
    operators.fromTextAt(L"Чужой", 0);
    // Selected, the operator without a password accepts exactly an empty entry.
    operators.selectRow(0);
    EXPECT_EQ(operators.current()->name, L"Без пароля");
    EXPECT_TRUE(operators.checkOperatorPassword(L""));
    EXPECT_FALSE(operators.checkOperatorPassword(L"x"));
    // Emptied by a load, the list reads nothing either.
    config.parse(L"");
    EXPECT_EQ(operators.current(), nullptr);
    EXPECT_FALSE(operators.checkOperatorPassword(L""));
}

// Rows 3 and -1 are outside and ignored; unlike selectRow, a negative index does not count from
// the end here. Removing row 1 brings the third record from index 2 to 1.
TEST(ItemList, DeleteRowMovesLaterRecordsUp) {
    MaterialList list(1, "m", nullptr);
    for (const wchar_t* line : {L"А,1", L"Б,2", L"В,3"})
        list.fromText(line);
    list.deleteRow(3);
    list.deleteRow(-1);
    list.deleteRow(1);
    ASSERT_EQ(list.rows(), 2);
    EXPECT_EQ(list.records()[1].name, L"В");
}

// Names keep 127 characters and the creation text 15, counted in characters and not in bytes.
// Cutting a field does not lower the returned count, and a part beyond the last field is neither
// stored nor counted. The empty password between two commas still counts as a field.
TEST(ItemList, FieldsAreCutToTheirRecordSizes) {
    const std::wstring longName(200, L'Щ');
    MaterialList materials(1, "m", nullptr);
    EXPECT_EQ(materials.fromText(longName + L",8.5,ignored"), 2);
    EXPECT_EQ(materials.records()[0].name, longName.substr(0, 127));
    EXPECT_EQ(materials.records()[0].density, 8.5);
    EXPECT_EQ(materials.readCount(), 2);
    OperatorList operators(2, "o", nullptr);
    EXPECT_EQ(operators.fromText(longName + L",,01.02.2020 и ещё текст"), 3);
    EXPECT_EQ(operators.records()[0].name.size(), 127u);
    EXPECT_EQ(operators.records()[0].created, L"01.02.2020 и ещ");
}

TEST(ItemList, WritesOneLinePerRecord) {
    Config config;
    auto& materials = config.add(std::make_unique<MaterialList>(1, "m", nullptr));
    materials.fromText(L"БРОНЗА БРОФ7-0.2,8.8");
    materials.fromText(L"ЛАТУНЬ ЛЦ40С,8.5");
    EXPECT_EQ(config.serialize(),
              platform::toUtf16Le(L"m = БРОНЗА БРОФ7-0.2,8.8\nm = ЛАТУНЬ ЛЦ40С,8.5\n"));
    // The cursor is still past the end, so writing goes through the records without needing a
    // selected one or leaving one behind.
    EXPECT_EQ(materials.current(), nullptr);
}
