// The settings reset, saving copies of the machine settings, and the list of
// copies: listing, loading and deleting.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "ServiceFixture.h"
#include "service/SettingsCopies.h"

namespace {

namespace text = service::text;
using service::SettingsCopy;

// Relative, like the "configs" paths further down, so it resolves against the working directory at
// the moment a test opens it.
const fs::path kMain = "db/tvk.cfg";
const fs::path kVolatile = "db/tvk.cfg_";

// Puts known values into the main and volatile settings, in memory and on disk, before each test.
// A test then calls one service function and compares three things: its result, the items in
// mainConfig(), and the bytes or re-read values of the files. Values such as power 9 and serial
// R777 are markers: a later check can tell from them whether the old settings are still in force.
class SettingsTest : public ServiceTest {
protected:
    // The base fixture goes first, because the settings it prepares are the ones filled in here.
    // Both stores are saved at the end, so every test starts with memory and files in agreement.
    void SetUp() override {
        ServiceTest::SetUp();
        // What a running program holds at the moment of the operation.
        Config& config = mainConfig();
        config.item(setting::operatorName).setStr(L"Сидоров!");
        config.item(setting::serviceMode).setBool(true);
        config.item(setting::boardInfo).setStr(L"KDCS 2.1");
        config.item(setting::writeFilterOff).setBool(true);
        // The marker for "nothing was changed". Refused operations must leave 9, a reset must give
        // something else, and the copies loaded later carry other numbers such as 8, 6 or 5.
        config.item(setting::power).setFloat(9);
        // The counter and the filter go into the main store here and into the volatile one below
        // with the same values. Tests expect 25 and the same filter in memory after a reset or a
        // load, whatever the main file then holds.
        config.item(setting::itemsCount).setInt(25);
        config.item(setting::filter).setStr(L"Вал*");
        config.item(setting::devSerial).setStr(L"R777");
        ASSERT_TRUE(config.save().ok);
        volatileConfig().item(setting::itemsCount).setInt(25);
        volatileConfig().item(setting::filter).setStr(L"Вал*");
        ASSERT_TRUE(volatileConfig().save().ok);
    }

    static Config& config() { return mainConfig(); }

    // Checks the items that must survive both a reset and a load. Four of them were set in
    // SetUp(); the program version was not, and is compared with the constant of the running
    // program.
    static void expectRuntimeKept() {
        Config& config = mainConfig();
        EXPECT_EQ(config.item(setting::operatorName).getStr(), L"Сидоров!");
        EXPECT_TRUE(config.item(setting::serviceMode).getBool());
        EXPECT_EQ(config.item(setting::boardInfo).getStr(), L"KDCS 2.1");
        EXPECT_EQ(config.item(setting::programVersion).getStr(), kProgramVersionW);
        EXPECT_TRUE(config.item(setting::writeFilterOff).getBool());
    }

    // A copy on the machine with these lines.
    static void machineCopy(const char* name, const std::string& lines) {
        // The name arrives as UTF-8 and is widened before it becomes a path, so names outside
        // ASCII work too.
        writeCfg(platform::pathFromWide(L"configs/" + platform::fromUtf8(name) + L".cfg"), lines);
    }

    // The settings of the main file on disk, read as a start would read them.
    static std::wstring mainFileValue(setting::Id id) {
        // A separate Config makes this a check of the disk: mainConfig() could hold the right
        // value while the file does not. The schema is built before load() so that the item can be
        // looked up by id. The result is text, so one helper serves numbers and strings; a power
        // of 8 comes back as "8".
        Config reread;
        buildSchema(reread, kStandardResetCode);
        reread.load(kMain.wstring());
        std::wstring out;
        reread.item(id).toText(out, Config::kMaxLineChars);
        return out;
    }
};

// ---------------------------------------------------------------------------
TEST_F(SettingsTest, ResetByTheTypedCode) {
    // The profiles differ in the default of weightHint: no for the standard
    // one, yes for the alternate one.
    struct Case {
        const wchar_t* typed;
        bool reset;
        bool weightHint;  // the profile's default when reset
    };
    // 318 selects the standard profile and 47 the alternate one. Letters after the digits are
    // ignored, so "318abc" resets, but a leading space is refused. So is a long number that merely
    // ends in 318: it must not be cut down to a valid code.
    const std::vector<Case> cases = {
        {L"12", false, false},
        {L"", false, false},
        {L"abc", false, false},
        {L" 318", false, false},
        {L"99999999999318", false, false},
        {L"318", true, false},
        {L"47", true, true},
        {L"318abc", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        Config& config = mainConfig();
        // An earlier round may have reset the power, so each round sets the marker again and saves
        // it before taking its snapshots.
        config.item(setting::power).setFloat(9);
        // Starts from the opposite of the profile's default, so a reset has to flip it. For 47 the
        // default is yes, so the item starts as no. Refused rows carry false and therefore start
        // as yes, which is what the check in the refused branch expects.
        config.item(setting::weightHint).setBool(!c.weightHint);
        ASSERT_TRUE(config.save().ok);
        const std::string mainBefore = readText(kMain);
        const std::string volatileBefore = readText(kVolatile);

        const service::ResetResult result = service::resetSettings(c.typed);
        expectRuntimeKept();
        // Holds for both outcomes: a reset leaves the volatile file alone, and the counter and
        // filter in memory stay as they were.
        EXPECT_EQ(readText(kVolatile), volatileBefore);
        EXPECT_EQ(config.item(setting::itemsCount).getInt(), 25);
        EXPECT_EQ(config.item(setting::filter).getStr(), L"Вал*");
        if (!c.reset) {
            EXPECT_EQ(result.outcome, service::ResetResult::Outcome::wrongCode);
            EXPECT_EQ(result.message, text::kWrongResetCode);
            // A wrong code must not even rewrite the file with equal settings in another form, so
            // the bytes are compared and not the values.
            EXPECT_EQ(readText(kMain), mainBefore);
            EXPECT_EQ(config.item(setting::power).getFloat(), 9.0);
            EXPECT_TRUE(config.item(setting::weightHint).getBool());
            continue;
        }
        EXPECT_EQ(result.outcome, service::ResetResult::Outcome::reset);
        EXPECT_EQ(result.message, text::kSettingsReset);
        EXPECT_EQ(config.item(setting::weightHint).getBool(), c.weightHint);
        // The default itself belongs to the schema, so the test asks only that the marker is gone.
        EXPECT_NE(config.item(setting::power).getFloat(), 9.0);
        // The file holds the profile's settings (the filter is the volatile file's).
        Config reread;
        // Built with the standard code even when 47 was typed. In that round the standard default
        // of weightHint is no, so a yes can only have come from the file.
        buildSchema(reread, kStandardResetCode);
        reread.load(kMain.wstring());
        EXPECT_EQ(reread.item(setting::weightHint).getBool(), c.weightHint);
        EXPECT_EQ(reread.item(setting::power).getFloat(), config.item(setting::power).getFloat());
        // The file is UTF-16LE text, so the searched string has to be encoded the same way before
        // the bytes can match.
        EXPECT_EQ(readText(kMain).find(platform::toUtf16Le(L"Вал*")), std::string::npos);
    }
}

TEST_F(SettingsTest, ResetThatCannotWriteTheFileSaysSo) {
    // fs::permissions() replaces the whole set by default, so this leaves read access for owner
    // and group and no write bit for anyone.
    fs::permissions(kMain, fs::perms::owner_read | fs::perms::group_read);
    const std::string before = readText(kMain);
    const service::ResetResult result = service::resetSettings(L"318");
    EXPECT_EQ(result.outcome, service::ResetResult::Outcome::notWritten);
    EXPECT_EQ(result.message, text::kResetNotWritten);
    EXPECT_EQ(readText(kMain), before);
    // The failed write must not cost the running program its runtime items either.
    expectRuntimeKept();
}

// ---------------------------------------------------------------------------
TEST_F(SettingsTest, SaveACopyOnTheMachineAndOnTheDrive) {
    // The first argument chooses the place: false for the machine's "configs" folder, true for the
    // drive. The copy must equal the main file byte for byte.
    service::SaveCopyResult saved = service::saveSettingsCopy(false, L"Станок 1");
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, text::kSettingsSaved);
    EXPECT_EQ(readText(platform::pathFromWide(L"configs/Станок 1.cfg")), readText(kMain));

    // Without a drive.
    saved = service::saveSettingsCopy(true, L"Станок 1");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, text::kNoDrive);

    // Until this call there is no drive, which is why the same save was refused just above.
    driveFolder();
    saved = service::saveSettingsCopy(true, L"Станок 1");
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(readText(_usb / "tvk" / "configs" / platform::pathFromWide(L"Станок 1.cfg")),
              readText(kMain));
    // The result carries the full path of the copy, not just the typed name.
    EXPECT_EQ(platform::pathFromWide(saved.file),
              _usb / "tvk" / "configs" / platform::pathFromWide(L"Станок 1.cfg"));

    // A copy of the same name is replaced.
    mainConfig().item(setting::power).setFloat(11);
    ASSERT_TRUE(mainConfig().save().ok);
    EXPECT_TRUE(service::saveSettingsCopy(false, L"Станок 1").ok);
    EXPECT_EQ(readText(platform::pathFromWide(L"configs/Станок 1.cfg")), readText(kMain));
}

TEST_F(SettingsTest, ACopyThatCannotBeSavedSaysSo) {
    // "configs" is a file: no folder for the copies.
    writeText("configs", "");
    service::SaveCopyResult saved = service::saveSettingsCopy(false, L"A");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, text::kCopyNotSaved);
    // The same obstacle on the drive is reported with a different message than on the machine.
    writeText(driveFolder() / "configs", "");
    EXPECT_EQ(service::saveSettingsCopy(true, L"A").message, text::kCannotCreateFolder);

    // No main settings file to copy.
    fs::remove("configs");
    fs::remove(kMain);
    EXPECT_EQ(service::saveSettingsCopy(false, L"A").message, text::kCopyNotSaved);
    // A failed save must not leave an empty or partial copy that would later appear in the list.
    EXPECT_FALSE(fs::exists("configs/A.cfg"));
}

TEST_F(SettingsTest, TypedNamesThatAreNoFileNames) {
    // Covers the empty name, names starting with a dot, both kinds of slash, the characters colon
    // and asterisk, a control character, and a space at either end.
    for (const wchar_t* name : {L"", L"..", L"../db/tvk", L"a/b", L"a\\b", L".hidden", L"a:b",
                                L"a*", L"tab\tname", L" lead", L"trail "}) {
        SCOPED_TRACE(utf8(name));
        const service::SaveCopyResult saved = service::saveSettingsCopy(false, name);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.message, text::kBadCopyName);
    }
    // The limit is 127 characters and counts the name without its ".cfg": 127 letters are accepted
    // although the file name is then 131 long.
    EXPECT_FALSE(service::saveSettingsCopy(false, std::wstring(128, L'a')).ok);
    EXPECT_TRUE(service::saveSettingsCopy(false, std::wstring(127, L'a')).ok);
    // Exact folder listings show that no refused name left a file, neither in "configs" nor,
    // through "../db/tvk", in "db".
    EXPECT_EQ(namesIn("configs"), (std::vector<std::string>{std::string(127, 'a') + ".cfg"}));
    EXPECT_EQ(namesIn("db"), (std::vector<std::string>{"tvk.cfg", "tvk.cfg_"}));
}

// ---------------------------------------------------------------------------
TEST_F(SettingsTest, CopiesOfTheDriveThenOfTheMachine) {
    const fs::path drive = driveFolder() / "configs";
    // Only A and B count as copies. A leading dot, another extension and a bare ".cfg" with no
    // name keep the other three out of the list.
    for (const char* name : {"A.cfg", "B.cfg", ".hidden.cfg", "notes.txt", ".cfg"})
        writeText(drive / name, "x");
    // "C.CFG" is expected in the list as C, so the extension is matched in either case and cut
    // from the name.
    for (const char* name : {"A.cfg", "C.CFG", "readme"})
        writeText(fs::path("configs") / name, "x");
    // A folder is not a copy, even with the right extension.
    fs::create_directory("configs/folder.cfg");

    const std::wstring driveText = platform::wideFromPath(drive);
    // Rows of the drive come first and carry its folder; rows of the machine have an empty one.
    // That field is what separates the two copies named A. Within each place B comes before A and
    // C before A.
    EXPECT_EQ(service::listSettingsCopies(),
              (std::vector<SettingsCopy>{
                  {L"B", driveText}, {L"A", driveText}, {L"C", L""}, {L"A", L""}}));

    // A folder that does not exist simply adds no rows, first for the drive and then for the
    // machine as well.
    fs::remove_all(_usb / "tvk");
    EXPECT_EQ(service::listSettingsCopies(), (std::vector<SettingsCopy>{{L"C", L""}, {L"A", L""}}));
    fs::remove_all("configs");
    EXPECT_TRUE(service::listSettingsCopies().empty());
}

TEST_F(SettingsTest, LoadACopyKeepsTheRuntimeItems) {
    // wholeCopy() turns these few lines into a copy that passes as complete. A bare line would be
    // refused, as the "one line" case of a later test shows.
    writeText(platform::pathFromWide(L"configs/Копия.cfg"),
              wholeCopy("power = 8\nunknownKey = 1\n"));

    const service::LoadCopyResult loaded = service::loadSettingsCopy({L"Копия", L""});
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.message, text::kSettingsLoaded);
    EXPECT_EQ(mainFileValue(setting::power), L"8");
    Config& config = mainConfig();
    EXPECT_EQ(config.item(setting::power).getFloat(), 8.0);
    // A key the schema does not know is kept as a text item and not dropped.
    EXPECT_EQ(config.itemByKey("unknownKey").getStr(), L"1");
    expectRuntimeKept();
    // The counter and the filter are the volatile file's.
    EXPECT_EQ(config.item(setting::itemsCount).getInt(), 25);
    EXPECT_EQ(config.item(setting::filter).getStr(), L"Вал*");

    // A copy on the drive.
    const fs::path drive = driveFolder() / "configs";
    writeText(drive / "D.cfg", wholeCopy("power = 6\n"));
    EXPECT_TRUE(service::loadSettingsCopy({L"D", platform::wideFromPath(drive)}).ok);
    EXPECT_EQ(config.item(setting::power).getFloat(), 6.0);
    EXPECT_EQ(mainFileValue(setting::power), L"6");
    expectRuntimeKept();
}

// Copies as a service engineer meets them: cut, crafted, from another
// machine. A copy that is visibly incomplete changes nothing; a copy that
// loads keeps the replaced main file as a machine copy, and never sets this
// machine's serial number or service access code.
TEST_F(SettingsTest, CopiesThatCouldDamageTheMachine) {
    // The machine holds 100.5 here and the good copy 50.5, so one look at the first value tells
    // which settings are in force.
    config().item(setting::sensorsMkm).setFloat(100.5, 0);
    ASSERT_TRUE(config().save().ok);
    const std::string good = wholeCopy("power = 8\nsensorsMkm = 50.5,50.5,50.5,50.5\n");
    const std::wstring goodText = platform::fromUtf16Le(good);
    // The division is done first, then the mask clears the lowest bit: 1003 / 2 is 501 and becomes
    // 500. The cut so falls between two UTF-16 units, and the copy has to be refused for what is
    // missing, not for an odd length.
    const std::string half = good.substr(0, good.size() / 2 & ~std::size_t(1));
    const std::string withoutHeader =
        platform::toUtf16Le(goodText.substr(goodText.find(L'\n') + 1));
    // Only the power of 5 may take effect. The serial number and the access code in it must be
    // ignored although the copy as a whole loads.
    const std::string crafted =
        wholeCopy("serviceAccessCode = 123\no = Петров\ndevSerial = R999\npower = 5\n");

    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        const wchar_t* message;
        double power;  // what the machine holds afterwards
    };
    // Four bytes are two UTF-16 units, so "last line cut" loses just the last two characters and
    // must still be noticed. The good copy stands last because the checks after the loop build on
    // the folder it leaves.
    const std::vector<Case> cases = {
        {"cut in half", half, false, text::kCopyIncomplete, 9},
        {"cut at an odd byte", good.substr(0, good.size() - 1), false, text::kCopyIncomplete, 9},
        {"last line cut", good.substr(0, good.size() - 4), false, text::kCopyIncomplete, 9},
        {"first lines only", good.substr(0, good.size() / 5 & ~std::size_t(1)), false,
         text::kCopyIncomplete, 9},
        {"header line missing", withoutHeader, false, text::kCopyIncomplete, 9},
        {"one line", platform::toUtf16Le(L"weight = 5-6\n"), false, text::kCopyIncomplete, 9},
        {"crafted code, operators, serial", crafted, true, text::kSettingsLoaded, 5},
        {"good copy", good, true, text::kSettingsLoaded, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config().item(setting::power).setFloat(9);
        config().item(setting::sensorsMkm).setFloat(100.5, 0);
        ASSERT_TRUE(config().save().ok);
        // Empties the folder, so that the listing below shows only what this round added.
        fs::remove_all("configs");
        writeText("configs/copy.cfg", c.bytes);
        // Used in two ways: a refused copy must leave the main file equal to it, and a loaded one
        // must leave a kept copy equal to it.
        const std::string before = readText(kMain);

        const service::LoadCopyResult loaded = service::loadSettingsCopy({L"copy", L""});
        EXPECT_EQ(loaded.ok, c.loads);
        EXPECT_EQ(loaded.message, c.message);
        EXPECT_EQ(config().item(setting::power).getFloat(), c.power);
        // This machine's serial number and access code, in memory and on disk.
        EXPECT_EQ(config().item(setting::devSerial).getStr(), L"R777");
        EXPECT_EQ(mainFileValue(setting::devSerial), L"R777");
        EXPECT_TRUE(checkServiceAccessCode(L"947"));
        EXPECT_FALSE(checkServiceAccessCode(L"123"));
        expectRuntimeKept();
        if (!c.loads) {
            EXPECT_EQ(readText(kMain), before);
            EXPECT_EQ(config().item(setting::sensorsMkm).getFloat(0), 100.5);
            // A refused load must not produce a kept copy either, since nothing was replaced.
            EXPECT_EQ(namesIn("configs"), (std::vector<std::string>{"copy.cfg"}));
            continue;
        }
        // The replaced main file is kept, byte for byte, under a dated name.
        ASSERT_EQ(loaded.keptName.size(), std::wstring(text::kReplacedCopyName).size() + 14);
        EXPECT_TRUE(loaded.keptName.starts_with(text::kReplacedCopyName));
        EXPECT_EQ(readText(platform::pathFromWide(L"configs/" + loaded.keptName + L".cfg")),
                  before);
        // The cast gives "5", the form in which the item is written as text; std::to_wstring of
        // the double itself would give "5.000000".
        EXPECT_EQ(mainFileValue(setting::power), std::to_wstring(int(c.power)));
    }

    // The load is undone from the same list: the kept copy is one of its rows.
    const std::vector<SettingsCopy> listed = service::listSettingsCopies();
    const auto kept = std::find_if(listed.begin(), listed.end(), [](const SettingsCopy& copy) {
        return copy.name.starts_with(text::kReplacedCopyName);
    });
    // Must stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(kept, listed.end());
    EXPECT_TRUE(service::loadSettingsCopy(*kept).ok);
    EXPECT_EQ(config().item(setting::power).getFloat(), 9.0);
    EXPECT_EQ(config().item(setting::sensorsMkm).getFloat(0), 100.5);

    // A second load within the same second keeps its own copy.
    EXPECT_TRUE(service::loadSettingsCopy({L"copy", L""}).ok);
    EXPECT_TRUE(service::loadSettingsCopy({L"copy", L""}).ok);
    // The five are "copy", the file kept in the last round, the one kept when that was loaded
    // back, and one for each of the two loads just above.
    EXPECT_EQ(namesIn("configs").size(), 5u);
}

TEST_F(SettingsTest, ACopyThatCannotKeepTheCurrentSettingsIsNotLoaded) {
    // "configs" is a file: the replaced settings would have nowhere to go.
    const fs::path drive = driveFolder() / "configs";
    // The copy itself is complete and would load, so the refusal comes from "configs" alone.
    writeText(drive / "copy.cfg", wholeCopy("power = 8\n"));
    writeText("configs", "");
    const std::string before = readText(kMain);
    const service::LoadCopyResult loaded =
        service::loadSettingsCopy({L"copy", platform::wideFromPath(drive)});
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, text::kCurrentNotKept);
    EXPECT_EQ(readText(kMain), before);
    EXPECT_EQ(config().item(setting::power).getFloat(), 9.0);
}

// A write that fails part-way, as on a full disk: the file size limit stops
// the new main file after its first kilobytes.
TEST_F(SettingsTest, ALoadThatFailsMidCopyLeavesTheOldFile) {
    std::string lines = "power = 8\n";
    // Each line has at least 108 characters, or 216 bytes in UTF-16, so 400 of them make more than
    // 86,000 bytes.
    for (int i = 0; i < 400; ++i)
        lines += "pad" + std::to_string(i) + " = " + std::string(100, 'x') + "\n";
    writeText("configs/big.cfg", wholeCopy(lines));
    // Guards the set-up: the copy must be well above the limit of 30,000 bytes, or the write would
    // not fail.
    ASSERT_GT(fs::file_size("configs/big.cfg"), 60'000u);
    const std::string before = readText(kMain);

    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
    // error that the program can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    limited.rlim_cur = 30'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const service::LoadCopyResult loaded = service::loadSettingsCopy({L"big", L""});
    // Restored before any check, because the limit applies to every file the process writes.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.message, text::kCopyNotLoaded);
    EXPECT_EQ(readText(kMain), before);
    // The exact listing shows that no half-written file was left beside the settings.
    EXPECT_EQ(namesIn("db"), (std::vector<std::string>{"tvk.cfg", "tvk.cfg_"}));
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 9.0);
    expectRuntimeKept();

    // The same copy loads once there is room.
    EXPECT_TRUE(service::loadSettingsCopy({L"big", L""}).ok);
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 8.0);
}

TEST_F(SettingsTest, DeleteACopyOnTheMachineOnly) {
    machineCopy("A", "power = 1\n");
    machineCopy("B", "power = 2\n");
    const fs::path drive = driveFolder() / "configs";
    writeText(drive / "A.cfg", "x");

    // Copies on the drive can be listed and loaded but not deleted, even when the file exists.
    EXPECT_FALSE(service::deleteSettingsCopy({L"A", platform::wideFromPath(drive)}));
    EXPECT_TRUE(fs::exists(drive / "A.cfg"));
    // A name that leads out of "configs" must not reach the main file, which is checked two lines
    // below.
    EXPECT_FALSE(service::deleteSettingsCopy({L"../db/tvk", L""}));
    EXPECT_FALSE(service::deleteSettingsCopy({L"missing", L""}));
    EXPECT_TRUE(fs::exists(kMain));

    EXPECT_TRUE(service::deleteSettingsCopy({L"A", L""}));
    EXPECT_EQ(namesIn("configs"), (std::vector<std::string>{"B.cfg"}));
}

}  // namespace
