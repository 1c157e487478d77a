// The machine settings schema: the files it gives for both profiles, its
// items, resets in place and the service access code.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "../TempDir.h"
#include "platform/Text.h"
#include "settings/Schema.h"

namespace {

// The macro is a string literal, so it is wrapped in std::string before the folder is appended.
// The trailing slash lets a test add a bare file name.
const std::string kData = std::string(TVK_TEST_DATA) + "/schema/";

// Binary mode keeps line ends and UTF-16 bytes untouched. A file that cannot be opened gives an
// empty string, not an error, so a caller that compares two files has to check for that itself.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the value as the item's own toText writes it, converted to UTF-8 so that the tables below
// can hold narrow literals.
std::string itemText(const Config::Item& item) {
    std::wstring out;
    item.toText(out, 512);
    return platform::toUtf8(out);
}

// Pairs the reset code given to buildSchema with the name of the expected file under kData.
struct ProfileCase {
    int code;
    const char* golden;
};

class SchemaFile : public ::testing::TestWithParam<ProfileCase> {};

// The files were typed from the schema table, not written by this code.
TEST_P(SchemaFile, SaveGivesTheHandWrittenFile) {
    Config config;
    ASSERT_TRUE(buildSchema(config, GetParam().code));
    TempDir dir;
    const std::wstring name = platform::fromUtf8((dir.path() / "tvk.cfg").string());
    ASSERT_TRUE(config.save(name));
    const std::string expected = readBytes(kData + GetParam().golden);
    // A missing expected file reads as empty; stopping here gives a plain reason instead of a long
    // mismatch below.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readBytes((dir.path() / "tvk.cfg").string()), expected);

    // The 130 lines of the machine settings and the service access code.
    const std::string text = platform::toUtf8(platform::fromUtf16Le(expected));
    // The count differs from the 129 keyed items because a list writes one line per row: o starts
    // with no row and m with four, so 127 single lines + 0 + 4 = 131. A new default material
    // changes this number, but not the number of items.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 131);
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test:
    // tvk_config has to be the first line.
    EXPECT_EQ(text.rfind("tvk_config = 1\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SchemaFile,
                         ::testing::Values(ProfileCase{kStandardResetCode, "standard.cfg"},
                                           ProfileCase{kAlternateResetCode, "alternate.cfg"}));

TEST(Schema, ItemsIdsClassesAndFlags) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    const Config::Items& items = config.items();
    ASSERT_EQ(items.size(), 151u);
    EXPECT_EQ(schemaItemCount(), 151);

    std::set<int> ids;
    int keyed = 0;
    for (const auto& item : items) {
        // insert reports false in second for an id that is already in the set. Look-ups go by id,
        // so a duplicate would hide one of the two items.
        EXPECT_TRUE(ids.insert(item->id()).second) << item->id();
        EXPECT_NE(item->id(), Config::kUndeclaredId);
        if (!item->key().empty()) ++keyed;
    }
    // 128 machine settings with a key, 22 runtime-only ones, the access code.
    EXPECT_EQ(keyed, 129);
    EXPECT_EQ(items[0]->id(), setting::clampOn);
    EXPECT_EQ(items[150]->key(), "serviceAccessCode");
    // The addresses are compared, so id 0 and the key must lead to one and the same object, not
    // merely to equal values.
    EXPECT_EQ(&config.item(0), &config.itemByKey("tvk_config"));

    // What a freshly built item must look like. An empty key marks a runtime-only item, a null
    // desc an item without description, and text is the default value as toText writes it.
    struct Case {
        setting::Id id;
        const char* key;
        // A reference, because std::type_info cannot be copied; the objects that typeid names live
        // until the program ends.
        const std::type_info& type;
        int flags;
        const wchar_t* desc;
        const char* text;
    };
    const Case cases[] = {
        {setting::serviceMode, "", typeid(ItemBool), 0, L"Сервисный режим", "n"},
        {setting::operatorName, "", typeid(ItemStr), 0, nullptr, ""},
        {setting::programVersion, "", typeid(ItemStr), 0, nullptr, ""},
        {setting::driveSourceRow, "", typeid(ItemStr), 0, L"Выбор привода", ""},
        {setting::spareInt, "", typeid(ItemInt), 0, nullptr, "1"},
        {setting::cutterOn, "", typeid(ItemBool), 0, nullptr, "n,n"},
        {setting::itemsCount, "itemsCount", typeid(ItemInt), 2, L"Счетчик сбалансированных изделий",
         "0"},
        {setting::brakeDelay, "brakeDelay", typeid(ItemInt), 1,
         L"с|Время удержания привода электромагнитным тормозом", "60,60"},
        {setting::phaseShift, "phaseShift", typeid(ItemFloat), 4,
         L"Постоянный сдвиг фазы колебаний, градусов", "0,0,0,0"},
        {setting::sensorsK, "sensorsK", typeid(ItemFloat), 4,
         L"Коэффициенты преобразования усилителя,  V/ед", "0.000305,0.000305,0.000305,0.000305"},
        {setting::minDecTime, "minDecTime", typeid(ItemFloat), 0, L"с|", "2,2"},
        {setting::timeStop, "timeStop", typeid(ItemFloat), 0, nullptr, "1,1"},
        {setting::revolution, "revolution", typeid(ItemFloat), 0,
         L"минˉ¹|Ограничения частоты вращения изделия, минимум и максимум", "400-2000"},
        {setting::power, "power", typeid(ItemFloat), 0, L"Н•м|Номинальный крутящий момент привода",
         "10"},
        {setting::o, "o", typeid(OperatorList), 0, nullptr, ""},
        {setting::m, "m", typeid(MaterialList), 0, nullptr, ""},
        {setting::filter, "filter", typeid(ItemFilter), 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Config::Item& item = config.item(c.id);
        // Stops at a wrong item, since the checks that follow would otherwise describe some other
        // setting.
        ASSERT_EQ(item.id(), c.id);
        EXPECT_EQ(item.key(), c.key);
        // Applied to a reference to a polymorphic object, typeid gives the dynamic type, so the
        // class must match exactly; one derived from it would fail.
        EXPECT_TRUE(typeid(item) == c.type);
        EXPECT_EQ(item.flags(), c.flags);
        if (c.desc) {
            EXPECT_STREQ(item.desc(), c.desc);
        } else {
            EXPECT_EQ(item.desc(), nullptr);
        }
        // Defaults set by the schema do not count as values read from a file.
        EXPECT_EQ(item.readCount(), 0);
        // The two lists are checked by their number of rows after the loop instead.
        if (c.id != setting::o && c.id != setting::m) {
            EXPECT_EQ(itemText(item), c.text);
        }
    }
    EXPECT_EQ(static_cast<OperatorList&>(config.item(setting::o)).rows(), 0);
    EXPECT_EQ(static_cast<MaterialList&>(config.item(setting::m)).rows(), 4);
}

TEST(Schema, OtherCodesChangeNothing) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    // Two runtime-only values and one that is saved. The serialized text shows only the saved one,
    // which is why the other two are read back one by one at the end.
    config.item(setting::serviceMode).setBool(true);
    config.item(setting::operatorName).setStr(L"Иванов");
    config.item(setting::power).setFloat(3.5);
    const std::string before = config.serialize();
    for (int code : {0, -318, 317, 319, 3180, kAlternateResetCode + 1, 31}) {
        EXPECT_FALSE(buildSchema(config, code)) << code;
        EXPECT_FALSE(profileForResetCode(code)) << code;
    }
    EXPECT_EQ(config.serialize(), before);
    EXPECT_TRUE(config.item(setting::serviceMode).getBool());
    EXPECT_EQ(config.item(setting::operatorName).getStr(), L"Иванов");

    // A refused code must not leave a partly built schema in an empty store either.
    Config empty;
    EXPECT_FALSE(buildSchema(empty, 1));
    EXPECT_TRUE(empty.items().empty());
}

// A reset keeps every item object, so that references held by another
// thread stay valid, and still brings the whole store back to the defaults.
TEST(Schema, RebuildResetsTheSameItemsInPlace) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    // Plain addresses, kept only to be compared after the reset; the store goes on owning the
    // items.
    std::vector<const Config::Item*> before;
    for (const auto& item : config.items())
        before.push_back(item.get());

    // From here on the store is changed in several ways at once: a written flag, runtime values, a
    // deleted row and parsed lines. If the filter's flag survived the reset, its line would be
    // absent from the text compared below.
    static_cast<ItemFilter&>(config.item(setting::filter)).setWritten(false);
    config.item(setting::serviceMode).setBool(true);
    config.item(setting::programVersion).setStr(L"4.367");
    config.item(setting::sessions).setStr(L",");
    config.item(setting::m).deleteRow(0);
    config.parse(L"power = 4\nbrakeDelay = 5\no = Петров,,01.02.2020\nunknownKey = 7\n");
    // The undeclared key adds one item, 151 + 1 = 152, while the operator line only adds a row to
    // the existing list. The reset has to drop that extra item again.
    ASSERT_EQ(config.items().size(), 152u);
    config.item(setting::serviceMode).setFlags(0);

    ASSERT_TRUE(buildSchema(config, kAlternateResetCode));
    ASSERT_EQ(config.items().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(config.items()[i].get(), before[i]);
    EXPECT_EQ(config.serialize(), readBytes(kData + "alternate.cfg"));
    // Runtime-only values and read counts do not appear in the serialized text, so the comparison
    // above cannot show whether they were reset.
    EXPECT_FALSE(config.item(setting::serviceMode).getBool());
    EXPECT_EQ(config.item(setting::programVersion).getStr(), L"");
    EXPECT_EQ(config.item(setting::brakeDelay).readCount(), 0);

    // Going back to the first profile shows that no value of the other one is left behind.
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    EXPECT_EQ(config.serialize(), readBytes(kData + "standard.cfg"));
}

// A store that does not hold the schema (here another store's items) is
// emptied and built afresh.
TEST(Schema, ForeignStoreIsReplaced) {
    Config config;
    // This id belongs to the schema as well, so sharing an id is not enough for a store to count
    // as holding the schema.
    config.addInt(setting::clampOn, "clampOn", 5, nullptr);
    config.addStr(7, "x", L"y", nullptr);
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    EXPECT_EQ(config.serialize(), readBytes(kData + "standard.cfg"));
}

// Look-ups by id from another thread while the store is reset and reread,
// as the machine's worker thread does during a settings reset.
TEST(Schema, LookupsDuringRebuildStayValid) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // Summing the results puts the look-ups to use. A bool adds 0 or 1 and the numbers read
        // here are not negative, so the total cannot fall below zero.
        double sum = 0;
        while (!stop.load()) {
            for (int id : {setting::maxRpm, setting::waitZK, setting::serviceMode,
                           setting::manufacturerAddress})
                sum += config.item(id).getFloat(0) + config.item(id).getBool(0);
        }
        EXPECT_GE(sum, 0.0);
    });
    for (int i = 0; i < 300; ++i) {
        // Even rounds take the alternate profile and odd ones the standard, so the last round,
        // 299, ends on the standard. Each reset discards the parsed values, hence the parse in
        // every round.
        buildSchema(config, i % 2 ? kStandardResetCode : kAlternateResetCode);
        config.parse(L"maxRpm = 1500,1200,900\nwaitZK = 0.5\n");
    }
    // Must come before join: the reader leaves its loop only when it sees this flag.
    stop = true;
    reader.join();
    // Index 2 is the third value of the last parsed line, 1500,1200,900.
    EXPECT_EQ(config.item(setting::maxRpm).getFloat(2), 900.0);
}

// ---------------------------------------------------------------------------
TEST(ServiceAccessCode, FactoryCodeAndEntries) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    auto& code = static_cast<ItemAccessCode&>(config.item(setting::serviceAccessCode));
    EXPECT_EQ(code.flags(), Config::Item::kServiceOnly);
    struct Case {
        const wchar_t* entry;
        bool accepted;
    };
    // Only the leading number counts.
    const Case cases[] = {
        {L"947", true},  {L"  947", true}, {L"+947", true}, {L"0947", true},  {L"947abc", true},
        {L"948", false}, {L"", false},     {L"abc", false}, {L"-947", false}, {L"94 7", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code.check(c.entry), c.accepted) << platform::toUtf8(c.entry);
}

TEST(ServiceAccessCode, ChangedCodeIsKeptAsHash) {
    Config config;
    ASSERT_TRUE(buildSchema(config, kStandardResetCode));
    auto& code = static_cast<ItemAccessCode&>(config.item(setting::serviceAccessCode));
    // Both values lie just outside what is accepted; 1000 would need a fourth digit.
    EXPECT_FALSE(code.setCode(1000));
    EXPECT_FALSE(code.setCode(-1));
    ASSERT_TRUE(code.setCode(123));
    EXPECT_TRUE(passwords::isHash(code.getStr()));
    EXPECT_TRUE(code.check(L"123"));
    EXPECT_FALSE(code.check(L"947"));

    // The file holds the hash; reading it back keeps the code.
    const std::wstring text = platform::fromUtf16Le(config.serialize());
    EXPECT_EQ(text.find(L"123"), std::wstring::npos);
    Config again;
    // The schema has to be there before parsing, so that the key finds the access code item
    // instead of being added as an undeclared one.
    ASSERT_TRUE(buildSchema(again, kStandardResetCode));
    again.parse(text);
    auto& read = static_cast<ItemAccessCode&>(again.item(setting::serviceAccessCode));
    // Equal texts prove that the stored hash was taken over unchanged: hashing again would draw a
    // new salt and give a different text.
    EXPECT_EQ(read.getStr(), code.getStr());
    EXPECT_TRUE(read.check(L"123"));

    // A reset brings the factory code back.
    ASSERT_TRUE(buildSchema(again, kStandardResetCode));
    // The reference taken before the reset is still valid, because a reset keeps the item objects.
    EXPECT_TRUE(read.check(L"947"));
}

TEST(ServiceAccessCode, PlainCodeFromFileIsHashedAtOnce) {
    struct Case {
        const wchar_t* line;
        const char* accepted;  // the code accepted afterwards
        bool hashed;
    };
    const Case cases[] = {
        {L"serviceAccessCode = 512\n", "512", true},
        // The factory code as the first start writes it stays plain: nothing
        // to hash at every load, nothing to write back.
        {L"serviceAccessCode = 947\n", "947", false},
        {L"serviceAccessCode = \n", "947", false},      // no code: the old one stays
        {L"serviceAccessCode = 4711\n", "947", false},  // not three digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accepted);
        Config config;
        ASSERT_TRUE(buildSchema(config, kStandardResetCode));
        config.parse(c.line);
        const Config::Item& item = config.item(setting::serviceAccessCode);
        // A code that equals the factory code, is empty or has four digits must leave the item
        // unhashed; only 512 is turned into a hash.
        EXPECT_EQ(passwords::isHash(item.getStr()), c.hashed);
        EXPECT_EQ(static_cast<const ItemAccessCode&>(item).hashedOnLoad(), c.hashed);
        // The line counts as read even when its value is not taken over, as with the empty and the
        // four-digit code.
        EXPECT_EQ(item.readCount(), 1);
        EXPECT_TRUE(static_cast<const ItemAccessCode&>(item).check(platform::fromUtf8(c.accepted)));
    }
}

}  // namespace
