// The settings store and its file format: golden files written by hand,
// line parsing, the size bound and saving.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Config.h"
#include "tests/TempDir.h"

namespace {

// Ends in a slash, so file names are appended directly.
const std::string kData = std::string(TVK_TEST_DATA) + "/store/";
// The operator hash in store.cfg, made with the password "Пароль7".
const wchar_t* const kFixtureHash =
    L"$y$j9T$3Vq8nG0cXk5mR2tWbY1eD.$ckIA0robq4vJ6LaJilvtllES.aXtWz2JqHRdvRbnj57";

std::string fileBytes(const std::filesystem::path& path) {
    // An unreadable file becomes the text "<missing>", so a comparison with the expected bytes
    // fails with a readable message instead of the test tripping over an empty optional.
    return platform::readFile(path).value_or("<missing>");
}

std::wstring wide(const std::filesystem::path& path) {
    return path.wstring();
}

// Every item class, with neutral values; store.cfg fills them.
void declareStore(Config& config) {
    // Items are written in the order they are added, so this order has to match the lines of
    // store.cfg. The ids only serve lookups by number; the two matrices are reached by key
    // instead.
    config.addInts(1, "count", 0, 4, L"|Число");
    config.addInts(3, "sessions", 0, 3, L"|Серии").setStr(L"-");
    config.addFloatRange(4, "range", L"мм|Диапазон", 0, 0);
    config.addFloats(5, "reals", 3, nullptr, 0);
    config.addBools(6, "flags", false, 4, nullptr);
    config.addStr(7, "orgName", L"", nullptr);
    config.addInt(8, "", 42, nullptr);  // process state only, never written
    config.addMatrix("unb", 2, nullptr, 2);
    // 16 cells of two doubles each, which makes the 32 values that the load test expects as
    // readCount.
    config.add(std::make_unique<ItemSqMatrix>("kxx", 2, nullptr, 16));
    config.add(std::make_unique<MaterialList>(9, "m", nullptr));
    config.add(std::make_unique<OperatorList>(10, "o", nullptr));
}

// The values of store.cfg, set through the items' operations.
void fillStore(Config& config) {
    // The setters take the value first and the element's index second.
    const int count[] = {1, 3, 3, 1};
    for (int i = 0; i < 4; ++i)
        config.item(1).setInt(count[i], i);
    const int sessions[] = {10, 5, 3};
    for (int i = 0; i < 3; ++i)
        config.item(3).setInt(sessions[i], i);
    config.item(4).setFloat(0.1, 0);
    config.item(4).setFloat(100, 1);
    const double reals[] = {0.000305, 1000, 1e-9};
    for (int i = 0; i < 3; ++i)
        config.item(5).setFloat(reals[i], i);
    const bool flags[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i)
        config.item(6).setBool(flags[i], i);
    config.item(7).setStr(L"ООО «Ротор», г. Москва");
    // data() is untyped, so the cast has to match what the item holds, and nothing checks the
    // bounds: the four values copied below rely on "unb" having been declared as two by two.
    double* unb = static_cast<double*>(config.itemByKey("unb").data());
    const double unbValues[] = {1.5, -2, 0, 3.25};
    std::copy(std::begin(unbValues), std::end(unbValues), unb);
    double* k = static_cast<double*>(config.itemByKey("kxx").data());
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) {
            // Cells run row by row and each holds two neighbouring doubles. For r = 2, c = 3 the
            // cell is 6, so k[12] becomes 23 and k[13] becomes 0.23.
            const int cell = (r - 1) * 4 + (c - 1);
            k[2 * cell] = r * 10 + c;
            k[2 * cell + 1] = (r * 10 + c) / 100.0;
        }
    // The cast is unchecked: id 9 has to be the MaterialList and id 10 the OperatorList that
    // declareStore added.
    auto& materials = static_cast<MaterialList&>(config.item(9));
    materials.records() = {{L"БРОНЗА БРОФ7-0.2", 8.8}, {L"СТАЛЬ 20X", 7.8}};
    auto& operators = static_cast<OperatorList&>(config.item(10));
    operators.records() = {{L"Иван Петров!", kFixtureHash, L"01.02.2020"}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Golden files

TEST(ConfigGolden, StoreSavesToTheHandWrittenBytes) {
    TempDir dir;
    Config config;
    declareStore(config);
    fillStore(config);
    // serialize gives the bytes without touching the disk; save must then put the same bytes into
    // the file.
    EXPECT_EQ(config.serialize(), fileBytes(kData + "store.cfg"));
    ASSERT_TRUE(config.save(wide(dir.path() / "out.cfg")));
    EXPECT_EQ(fileBytes(dir.path() / "out.cfg"), fileBytes(kData + "store.cfg"));
}

TEST(ConfigGolden, LoadThenSaveGivesTheSameBytes) {
    TempDir dir;
    Config config;
    declareStore(config);
    config.load(platform::wideFromPath(kData + "store.cfg"));
    // readCount tells how many values the load took from the file, here all four of "count".
    EXPECT_EQ(config.item(1).readCount(), 4);
    EXPECT_DOUBLE_EQ(config.item(5).getFloat(2), 1e-9);
    EXPECT_EQ(config.item(7).getStr(), L"ООО «Ротор», г. Москва");
    // This item has no key, so no line can reach it and the load leaves its value alone.
    EXPECT_EQ(config.item(8).getInt(), 42);
    EXPECT_EQ(config.itemByKey("kxx").readCount(), 32);
    // Every line was declared: no item was added.
    EXPECT_EQ(config.items().size(), 11u);

    auto& operators = static_cast<OperatorList&>(config.item(10));
    // checkOperatorPassword takes no row, so the operator has to be selected first. The second
    // password differs only in the case of its first letter.
    ASSERT_EQ(operators.selectRow(0), 0);
    EXPECT_TRUE(operators.checkOperatorPassword(L"Пароль7"));
    EXPECT_FALSE(operators.checkOperatorPassword(L"пароль7"));

    ASSERT_TRUE(config.save(wide(dir.path() / "again.cfg")));
    EXPECT_EQ(fileBytes(dir.path() / "again.cfg"), fileBytes(kData + "store.cfg"));
}

TEST(ConfigGolden, UndeclaredKeysAreWrittenBackAtTheEndInOrderMet) {
    TempDir dir;
    Config config;
    declareStore(config);
    config.load(platform::wideFromPath(kData + "store-mixed.cfg"));
    // A key nobody declared becomes a text item with the shared id kUndeclaredId, so such items
    // are found by key and not by id.
    EXPECT_EQ(config.itemByKey("legacy").id(), Config::kUndeclaredId);
    EXPECT_EQ(config.itemByKey("zeta").getStr(), L"1,2");
    // The text is kept whole, comma included, and counts as no value read, which tells it apart
    // from a declared item.
    EXPECT_EQ(config.itemByKey("zeta").readCount(), 0);
    ASSERT_TRUE(config.save(wide(dir.path() / "mixed.cfg")));
    EXPECT_EQ(fileBytes(dir.path() / "mixed.cfg"), fileBytes(kData + "store-mixed-saved.cfg"));
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// One row is one test. The name becomes part of the gtest name, so it has to be unique and may
// hold only letters, digits and underscores.
struct ParseCase {
    const char* name;
    // A view with an explicit length is needed for texts with NULs, since a plain literal would
    // end at the first one. In TextEndsAtNul 8 characters, 4 NULs and 6 characters make 18.
    std::wstring_view text;  // may hold NULs
    // A declared text item takes 1 value. An undeclared key gives 0 on the line that creates its
    // item and 1 when it comes again, hence "zz:0;zz:1;". A skipped line leaves no trace here, so
    // "" means that no line was taken.
    const char* taken;       // "key:values;" for every line taken, in order
    const char* key;         // an item to look at afterwards
    // Where the line was skipped this is still "-", the value the item was created with.
    const wchar_t* value;    // its text
};

// "key" and "a" start as "-"; lines of other keys become id-2 items.
const ParseCase kParseCases[] = {
    {"Lf", L"key = v\n", "key:1;", "key", L"v"},
    {"LfCr", L"key = v\n\ra = w\n\r", "key:1;a:1;", "a", L"w"},
    {"CrAlone", L"key = v\ra = w\r", "key:1;a:1;", "a", L"w"},
    {"CrLfKeepsTheCr", L"key = v\r\na = w\r\n", "key:1;a:1;", "a", L"w\r"},
    // While an LF follows somewhere, a CR does not end a line.
    {"CrBeforeALaterLf", L"key = v\ra = w\n", "key:1;", "key", L"v\ra = w"},
    {"NoBlankBeforeEquals", L"key1=5\n", "key:1;", "key", L"5"},
    {"OneCharacterKey", L"a = w\n", "a:1;", "a", L"w"},
    {"OneCharacterBeforeEquals", L"a= w\n=w\n", "", "a", L"-"},
    {"NoEquals", L"key v\n", "", "key", L"-"},
    {"EmptyValue", L"key = \n", "key:1;", "key", L""},
    {"NothingAfterEquals", L"key =\n", "key:1;", "key", L""},
    {"OnlyOneBlankDropped", L"key =  v = w\n", "key:1;", "key", L" v = w"},
    {"LastLineWithoutLf", L"key = v\na = w", "key:1;", "a", L"-"},
    {"Key31Bytes", L"abcdefghijklmnopqrstuvwxyz01234 = 1\n", "abcdefghijklmnopqrstuvwxyz01234:0;",
     "abcdefghijklmnopqrstuvwxyz01234", L"1"},
    {"Key32BytesSkipped", L"abcdefghijklmnopqrstuvwxyz012345 = 1\n", "", "key", L"-"},
    // 16 Cyrillic letters are 32 bytes of UTF-8.
    {"KeyOf32Utf8BytesSkipped", L"абвгдежзийклмноп = 1\n", "", "key", L"-"},
    {"UndeclaredKeyTwice", L"zz = 1\nzz = 2\n", "zz:0;zz:1;", "zz", L"2"},
    {"TextEndsAtNul", std::wstring_view(L"key = v\n\0\0\0\0a = w\n", 18), "key:1;", "a", L"-"},
    {"OnlyZeros", std::wstring_view(L"\0\0\0\0\0\0", 6), "", "key", L"-"},
};

// Adds nothing of its own; TEST_P needs a fixture type that carries the parameter.
class ConfigParse : public testing::TestWithParam<ParseCase> {};

// Asks the item itself for its text, so declared and undeclared items can be compared in the same
// way.
std::wstring textOf(const Config::Item& item) {
    std::wstring out;
    item.toText(out, 512);
    return out;
}

}  // namespace

TEST_P(ConfigParse, TakesLinesAsTheFormatSays) {
    const ParseCase& c = GetParam();
    Config config;
    config.addStr(20, "key", L"-", nullptr);
    config.addStr(21, "a", L"-", nullptr);
    std::string taken;
    // The parser calls this once for each line it takes, after the line's item has been found or
    // created.
    config.parse(c.text, [&](Config&, const std::string& key, int values) {
        taken += key + ":" + std::to_string(values) + ";";
    });
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(textOf(config.itemByKey(c.key)), c.value);
}

// Names the tests after the cases instead of numbering them, so a failure points at its row.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigParse, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigParseMatrix, CellKeysFillTheRowsOfKxxInFileOrder) {
    Config config;
    // The config owns the item and add returns a reference to it, so k points into live storage
    // and shows what the parser writes.
    double* k = static_cast<double*>(
        config.add(std::make_unique<ItemSqMatrix>("kxx", 2, nullptr, 4)).data());
    // Only "k" followed by two digits is sent to kxx. "k1" is an item of its own, and "k2a" is an
    // undeclared key with 0 values.
    config.addStr(0, "k1", L"-", nullptr);
    std::string taken;
    config.parse(L"k23 = 5, b23 = 6\nk11 = 7, b11 = 8\nk1 = x\nk2a = 1\n",
                 [&](Config&, const std::string& key, int values) {
                     taken += key + ":" + std::to_string(values) + ";";
                 });
    // The digits are not used: k23 fills row 0, k11 row 1.
    EXPECT_EQ(taken, "kxx:2;kxx:2;k1:1;k2a:0;");
    EXPECT_EQ(std::vector<double>(k, k + 4), (std::vector<double>{5, 6, 7, 8}));
    // A part without "=" leaves the second value of the cell as it was.
    config.parse(L"k12 = 1, 2\n");
    // Each call of parse starts again at row 0, although the key says k12: the first value becomes
    // 1, and 6 is left over from the call before.
    EXPECT_EQ(std::vector<double>(k, k + 2), (std::vector<double>{1, 6}));
}

TEST(ConfigKeys, EmptyKeyItemIsNeverWrittenNorReached) {
    Config config;
    config.addStr(5, "", L"state", nullptr);
    // Neither an empty key nor one made of blanks may match the item whose key is "".
    config.parse(L" = x\n  = y\n");
    EXPECT_EQ(config.item(5).getStr(), L"state");
    // Empties the list, so that serialize is checked with the keyless item alone.
    config.clear();
    config.addStr(5, "", L"state", nullptr);
    EXPECT_EQ(config.serialize(), "");
}

TEST(ConfigItem, UnknownIdGivesTheNeutralItem) {
    Config config;
    config.addInt(7, "seven", 7, nullptr);
    // Lookups that find nothing return one shared neutral item instead of failing, so callers need
    // no check.
    Config::Item& none = config.item(99);
    EXPECT_EQ(&none, &config.none());
    // The write must not stick: otherwise the 5 would show up in every later lookup of an unknown
    // id.
    none.setInt(5);
    EXPECT_EQ(config.item(99).getInt(), 0);
    EXPECT_EQ(&config.itemByKey("nine"), &config.none());
    // findKey is the lookup that does tell a missing key apart, by returning end().
    EXPECT_EQ(config.findKey("nine"), config.end());
    EXPECT_EQ(config.item(7).getInt(), 7);
}

TEST(ConfigWrite, LineIsCutTo509Characters) {
    Config config;
    const std::wstring text(600, L'ж');
    config.addStr(1, "s", text, nullptr);
    const std::wstring written = platform::fromUtf16Le(config.serialize());
    // The limit covers key, separator and value together: 4 characters of "s = " leave room for
    // 505 of the 600 letters. The line feed comes on top, so the line still ends properly.
    EXPECT_EQ(written, (L"s = " + text).substr(0, 509) + L"\n");
}

// ---------------------------------------------------------------------------
// Loading: size bounds and handles

namespace {

// Writes UTF-16LE, two bytes for each character used in these tests. A failed ASSERT leaves only
// this helper; the calling test goes on.
void writeText(const std::filesystem::path& path, std::wstring_view text) {
    ASSERT_TRUE(platform::replaceFile(path, platform::toUtf16Le(text)));
}

// A store whose material list shows whether a load reached the parser.
struct BoundStore {
    // Must be declared before materials, which is bound to an item that config creates and owns.
    Config config;
    MaterialList& materials;
    BoundStore() : materials(config.add(std::make_unique<MaterialList>(1, "m", nullptr))) {
        config.addStr(2, "key", L"-", nullptr);
        // One row to start with. The files loaded in these tests have no "m" line, so a load that
        // gets as far as parsing leaves 0 rows, and one that stops earlier leaves this row.
        materials.fromText(L"СТАЛЬ 20X,7.8");
    }
};

}  // namespace

TEST(ConfigLoad, ReadsFilesUpToTheBoundAndIgnoresLargerOnesWhole) {
    TempDir dir;
    struct Case {
        std::size_t bytes;
        // The third size is the smallest step past the bound, since the text grows by two bytes a
        // character.
        bool read;
    } cases[] = {{32000, true}, {Config::kMaxFileBytes, true}, {Config::kMaxFileBytes + 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // "key = v", then one long line of an undeclared key up to the size.
        std::wstring text = L"key = v\npad = ";
        // Half the byte count is the number of characters, less those already there and one for
        // the line feed. For 32000 bytes that is 16000 - 14 - 1 = 15985.
        text.append(c.bytes / 2 - text.size() - 1, L'x');
        text += L'\n';
        const auto path = dir.path() / "big.cfg";
        writeText(path, text);
        ASSERT_EQ(std::filesystem::file_size(path), c.bytes);
        BoundStore store;
        // The third argument asks to keep the file open, and the handle is valid even if the file
        // was too large to be read.
        EXPECT_TRUE(store.config.load(wide(path), {}, true).valid());
        EXPECT_EQ(store.config.item(2).getStr(), c.read ? L"v" : L"-");
        EXPECT_EQ(store.materials.rows(), c.read ? 0 : 1);
    }
}

TEST(ConfigLoad, EmptyOrMissingFileLeavesTheStoreAsItWas) {
    TempDir dir;
    BoundStore store;
    writeText(dir.path() / "empty.cfg", L"");
    EXPECT_FALSE(store.config.load(wide(dir.path() / "empty.cfg")).valid());
    // Keeping the file open is asked for here as well, but a load does not create a missing file,
    // so there is no handle.
    EXPECT_FALSE(store.config.load(wide(dir.path() / "missing.cfg"), {}, true).valid());
    EXPECT_EQ(store.materials.rows(), 1);
    EXPECT_EQ(store.config.item(2).getStr(), L"-");
    // The name is kept: a save without a name creates the missing file.
    EXPECT_EQ(store.config.fileName(), wide(dir.path() / "missing.cfg"));
    ASSERT_TRUE(store.config.save().ok);
    // Both items keep their starting values and are written in the order they were added.
    EXPECT_EQ(fileBytes(dir.path() / "missing.cfg"),
              platform::toUtf16Le(L"m = СТАЛЬ 20X,7.8\nkey = -\n"));
}

TEST(ConfigLoad, StateTellsWhatTheFileWas) {
    TempDir dir;
    writeText(dir.path() / "empty.cfg", L"");
    writeText(dir.path() / "read.cfg", L"key = v\n");
    writeText(dir.path() / "large.cfg", L"key = v\n");
    // Growing the file keeps its first line and fills the rest with zeros. The line alone would
    // parse, so it is the size that gets this file ignored.
    std::filesystem::resize_file(dir.path() / "large.cfg", Config::kMaxFileBytes + 2);
    writeText(dir.path() / "protected.cfg", L"key = w\n");
    std::filesystem::permissions(dir.path() / "protected.cfg", std::filesystem::perms::owner_read);
    std::filesystem::create_directory(dir.path() / "folder.cfg");
    using State = Config::LoadState;
    struct Case {
        const char* name;
        State state;
        // True where the file may hold values that the load did not take, so that a caller can
        // tell this from a file that is missing or empty.
        bool holdsUnread;
    } cases[] = {
        {"missing.cfg", State::missing, false}, {"empty.cfg", State::empty, false},
        {"read.cfg", State::read, false},       {"protected.cfg", State::read, false},
        {"large.cfg", State::ignored, true},    {"folder.cfg", State::unreadable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each file, so that no state is carried over from the load before.
        Config config;
        config.addStr(1, "key", L"-", nullptr);
        config.load(wide(dir.path() / c.name));
        EXPECT_EQ(config.loadState(), c.state);
        EXPECT_EQ(config.fileHoldsUnreadValues(), c.holdsUnread);
    }
    // A write-protected file is read, but a save does not replace it.
    Config config;
    config.addStr(1, "key", L"-", nullptr);
    config.load(wide(dir.path() / "protected.cfg"));
    EXPECT_EQ(config.item(1).getStr(), L"w");
    config.item(1).setStr(L"x");
    // Replacing a file by rename needs write access only to its folder, so the refusal has to come
    // from looking at the file's own permissions.
    EXPECT_FALSE(config.save().ok);
    EXPECT_EQ(fileBytes(dir.path() / "protected.cfg"), platform::toUtf16Le(L"key = w\n"));
}

TEST(ConfigParse, KeyGoesToTheFirstItemWithItAlsoForItemsAddedOnTheWay) {
    Config config;
    // Two items share the key "a"; the line has to reach the first and leave the second alone.
    config.addStr(1, "a", L"", nullptr);
    config.addStr(3, "a", L"second", nullptr);
    // The line reader of a history file adds items while the lines come in.
    config.parse(L"a = 5\nu = x\nu = y\nnew = 1\nlater = 7\n",
                 [](Config& c, const std::string& key, int) {
                     // Adds an item while parse is running. The line "later = 7" follows and must
                     // find it, so keys cannot be looked up in a list fixed before the first line.
                     if (key == "new") c.addStr(4, "later", L"", nullptr);
                 });
    EXPECT_EQ(config.item(1).getStr(), L"5");
    EXPECT_EQ(config.item(3).getStr(), L"second");
    EXPECT_EQ(config.itemByKey("u").getStr(), L"y");
    EXPECT_EQ(config.item(4).getStr(), L"7");
    // "u" came twice but has one item. "new" stands before "later" because its item is in place by
    // the time the callback runs.
    ASSERT_EQ(config.items().size(), 5u);  // a, a, u, new, later
    EXPECT_EQ(config.items()[2]->key(), "u");
    EXPECT_EQ(config.items()[3]->key(), "new");
}

TEST(ConfigLoad, FileOfZerosTakesNoLine) {
    TempDir dir;
    // 4096 zero bytes are 2048 NUL characters, and the text ends at the first of them.
    ASSERT_TRUE(platform::replaceFile(dir.path() / "zeros.cfg", std::string(4096, '\0')));
    BoundStore store;
    int lines = 0;
    store.config.load(wide(dir.path() / "zeros.cfg"),
                      [&](Config&, const std::string&, int) { ++lines; });
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(store.config.item(2).getStr(), L"-");
    // Still only the two declared items: the zeros did not turn into an undeclared key.
    EXPECT_EQ(store.config.items().size(), 2u);
}

TEST(ConfigLoad, KeepOpenHandleAppendsAfterTheItems) {
    TempDir dir;
    const auto path = dir.path() / "series.dat";
    writeText(path, L"key = v\n");
    Config config;
    config.addStr(2, "key", L"-", nullptr);
    // The returned handle belongs to the caller and stands at the end of what was read, so the
    // next write appends instead of overwriting the first line.
    platform::File file = config.load(wide(path), {}, true);
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(file.write(platform::toUtf16Le(L"run = 1\n")));
    // Closed before the bytes are compared, so that all that was written is in the file.
    file.close();
    EXPECT_EQ(fileBytes(path), platform::toUtf16Le(L"key = v\nrun = 1\n"));
}

// ---------------------------------------------------------------------------
// Saving

TEST(ConfigSave, KeepOpenReturnsTheNewFile) {
    TempDir dir;
    const auto path = dir.path() / "series.dat";
    writeText(path, L"old = 1\n");
    Config config;
    config.addStr(2, "key", L"v", nullptr);
    const std::wstring name = wide(path);
    // The name is passed by pointer because it is optional; without one, save uses the name of the
    // last load.
    Config::SaveResult saved = config.save(&name, true);
    ASSERT_TRUE(saved.ok);
    ASSERT_TRUE(saved.file.valid());
    struct stat open {
    }, named{};
    // The same inode shows that the handle belongs to the file now found under this name. A handle
    // to the replaced file would accept writes too, but they would be lost with it.
    ASSERT_EQ(::fstat(saved.file.fd(), &open), 0);
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    EXPECT_EQ(open.st_ino, named.st_ino);
    ASSERT_TRUE(saved.file.write(platform::toUtf16Le(L"run = 1\n")));
    saved.file.close();
    // Nothing of "old = 1" is left: save writes the store's items and does not merge them with the
    // file.
    EXPECT_EQ(fileBytes(path), platform::toUtf16Le(L"key = v\nrun = 1\n"));
}

TEST(ConfigSave, FailedWriteReportsFailureAndKeepsTheOldFile) {
    TempDir dir;
    const auto path = dir.path() / "main.cfg";
    writeText(path, L"key = old\n");
    const std::string old = fileBytes(path);
    Config config;
    // The line comes to 6 + 400 + 1 = 407 characters or 814 bytes, far beyond the limit of 100 set
    // below and short enough not to be cut.
    config.addStr(2, "key", std::wstring(400, L'n'), nullptr);

    // Writes past 100 bytes fail (EFBIG) while the limit holds.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that save
    // can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is lifted, since the test's own output
    // may go to a file and would fall under it too.
    const bool ok = config.save(wide(path));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    // The old content survives only if the new bytes go to another file first and take the name
    // after a complete write.
    EXPECT_EQ(fileBytes(path), old);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Without a name and without a load there is nowhere to save.
    Config unnamed;
    EXPECT_FALSE(unnamed.save().ok);
}
