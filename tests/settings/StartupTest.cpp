// Start-up of the machine settings in a working folder of its own: the main
// and the volatile settings file, migration of older values, the instrument
// serial, the settings reset and the reload of a copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "../TempDir.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/Version.h"

namespace {

const std::string kData = std::string(TVK_TEST_DATA) + "/schema/";
const char* const kMain = "db/tvk.cfg";
const char* const kVolatile = "db/tvk.cfg_";

std::string readBytes(const std::string& path) {
    return platform::readFile(path).value_or("");
}

// The file's lines as UTF-8.
std::string readCfg(const std::string& path) {
    return platform::toUtf8(platform::fromUtf16Le(readBytes(path)));
}

void writeCfg(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << platform::toUtf16Le(platform::fromUtf8(text));
}

std::string golden(const char* name) {
    return readCfg(kData + name);
}

// The golden file as the store holds it after start-up: the filter belongs to
// the volatile file then.
std::string withoutFilter(std::string text) {
    const std::string line = "filter = \n";
    const std::size_t at = text.find(line);
    if (at != text.npos) text.erase(at, line.size());
    return text;
}

// The store after a start without a main file: the standard defaults, as a
// reset to the standard profile gives them (nothing to migrate).
std::string firstStartText() {
    return withoutFilter(golden("standard.cfg"));
}

std::string storeText(Config& config) {
    return platform::toUtf8(platform::fromUtf16Le(config.serialize()));
}

std::string itemText(setting::Id id) {
    std::wstring out;
    mainConfig().item(id).toText(out, 512);
    return platform::toUtf8(out);
}

// Runs `body` as a user whom file modes stop: in a child process of the
// unprivileged user 65534 when the tests run as root. Returns what the body
// returned (0 for success, else the number of the check that failed).
int asUnprivileged(const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    std::filesystem::permissions(".", std::filesystem::perms::all);
    std::filesystem::permissions("db", std::filesystem::perms::all);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        (void)entry, ++n;
    return n;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory("db");
        setProgramFile("tvk");
    }
    void TearDown() override { setProgramFile(kProgramStem); }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
};

TEST_F(Startup, FirstStartWithoutFiles) {
    loadSettings();
    EXPECT_FALSE(std::filesystem::exists(kMain));
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 0\nfilter = \n");
    EXPECT_EQ(storeText(mainConfig()), firstStartText());
    EXPECT_EQ(mainConfig().fileName(), L"db/tvk.cfg");
    EXPECT_EQ(volatileConfig().items().size(), 2u);
    EXPECT_EQ(mainConfig().item(setting::filter).key(), "");

    // The rest of the start-up: a serial for the machine, written at once,
    // and the program version.
    startSettings();
    const std::wstring serial = mainConfig().item(setting::devSerial).getStr();
    EXPECT_TRUE(std::regex_match(platform::toUtf8(serial), std::regex("R[0-9]+")));
    std::string expected = firstStartText();
    expected.replace(expected.find("devSerial = -"), 13, "devSerial = " + platform::toUtf8(serial));
    EXPECT_EQ(readCfg(kMain), expected);
    EXPECT_EQ(mainConfig().item(setting::programVersion).getStr(), L"4.367");
}

// A main file that the program may not write, may not read or does not read
// (too large) is never replaced by values that did not come from it.
TEST_F(Startup, MainFileThatCannotBeWrittenOrReadIsKept) {
    struct Case {
        const char* name;
        std::filesystem::perms mode;
        bool tooLarge;
        double power;  // what the store holds afterwards
        bool serialKept;
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"write-protected", perms::owner_read | perms::group_read | perms::others_read, false, 7,
         true},
        {"unreadable", perms::none, false, 10, false},
        {"too large", perms::owner_read | perms::owner_write, true, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCfg(kMain, "power = 7\ndevSerial = AB\n");
        if (c.tooLarge) std::filesystem::resize_file(kMain, Config::kMaxFileBytes + 2);
        std::filesystem::permissions(kMain, c.mode);
        const std::string before = readBytes(kMain);
        const std::size_t entries = countEntries("db");

        const int failed = asUnprivileged([&c] {
            startSettings();
            Config& config = mainConfig();
            if (config.item(setting::power).getFloat() != c.power) return 1;
            if ((config.item(setting::devSerial).getStr() == L"AB") != c.serialKept) return 2;
            if (config.item(setting::devSerial).getStr().size() < 2) return 3;
            // An explicit save of the write-protected file fails.
            if (!c.tooLarge && config.save().ok) return 4;
            return 0;
        });
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(readBytes(kMain), before);
        // Nothing was left beside it; the volatile file was made.
        EXPECT_EQ(countEntries("db"), entries + 1);
        std::filesystem::permissions(kMain, perms::owner_read | perms::owner_write);
        std::filesystem::remove(kMain);
        std::filesystem::remove(kVolatile);
    }
}

// A main file just under the read limit that start-up would grow past it
// (a new serial and every missing setting written out) is left as it is:
// written, every later load would ignore it.
TEST_F(Startup, MainFileIsNeverRewrittenPastTheReadLimit) {
    std::string lines = "power = 7\n";
    const std::string pad(400, 'x');
    for (int i = 0; 2 * (lines.size() + pad.size() + 16) < Config::kMaxFileBytes; ++i)
        lines += "pad" + std::to_string(i) + " = " + pad + "\n";
    writeCfg(kMain, lines);
    const std::string before = readBytes(kMain);
    ASSERT_LE(before.size(), Config::kMaxFileBytes);
    ASSERT_GT(before.size() + 4000, Config::kMaxFileBytes);

    startSettings();
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 7.0);
    EXPECT_EQ(readBytes(kMain), before);
    EXPECT_FALSE(mainConfig().save().ok);
    EXPECT_EQ(readBytes(kMain), before);

    mainConfig().item(setting::power).setFloat(1);
    loadSettings();
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 7.0);
}

TEST_F(Startup, VolatileFileThatWasNotReadIsKept) {
    writeCfg(kMain, "itemsCount = 25\n");
    writeCfg(kVolatile, "itemsCount = 40\n");
    std::filesystem::resize_file(kVolatile, Config::kMaxFileBytes + 2);
    const std::string before = readBytes(kVolatile);
    loadSettings();
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), 25);
    EXPECT_EQ(readBytes(kVolatile), before);
}

TEST_F(Startup, SerialOfTwoCharactersIsKept) {
    for (const char* serial : {"AB", "12345"}) {
        writeCfg(kMain, std::string("devSerial = ") + serial + "\n");
        const std::string before = readBytes(kMain);
        startSettings();
        EXPECT_EQ(itemText(setting::devSerial), serial);
        EXPECT_EQ(readBytes(kMain), before);
    }
    writeCfg(kMain, "devSerial = R\n");
    startSettings();
    EXPECT_TRUE(std::regex_match(itemText(setting::devSerial), std::regex("R[0-9]+")));
    EXPECT_NE(readCfg(kMain).find("devSerial = R"), std::string::npos);
}

TEST_F(Startup, MainFileOnly) {
    writeCfg(kMain, "itemsCount = 25\nfilter = abc\npower = 7\n");
    const std::string before = readBytes(kMain);
    loadSettings();
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), 25);
    EXPECT_EQ(mainConfig().item(setting::filter).getStr(), L"abc");
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 7.0);
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 25\nfilter = abc\n");
    EXPECT_EQ(readBytes(kMain), before);
}

TEST_F(Startup, VolatileCounterWins) {
    writeCfg(kMain, "itemsCount = 25\nfilter = abc\n");
    writeCfg(kVolatile, "itemsCount = 40\nfilter = Вал*\n");
    loadSettings();
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), 40);
    EXPECT_EQ(mainConfig().item(setting::filter).getStr(), L"Вал*");
    EXPECT_EQ(volatileConfig().item(setting::itemsCount).getInt(), 40);
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 40\nfilter = Вал*\n");

    // The counter stays in both files; the filter only in the volatile one.
    mainConfig().save();
    const std::string text = readCfg(kMain);
    EXPECT_NE(text.find("itemsCount = 40\n"), std::string::npos);
    EXPECT_EQ(text.find("filter"), std::string::npos);
}

// Files of older program versions.
TEST_F(Startup, OlderKeysMigrate) {
    struct Case {
        const char* file;
        setting::Id id;
        const char* value;
    };
    const Case cases[] = {
        {"brakeDelay = 30\n", setting::brakeDelay, "30,30"},
        {"brakeDelay = 30,45\n", setting::brakeDelay, "30,45"},
        {"brake = y\n", setting::brake, "y,y"},
        {"defaultDirection = 1\n", setting::defaultDirection, "1,1"},
        {"turningHz = 0.7\n", setting::turningHz, "0.7,0.7"},
        {"turnAngle = 4\n", setting::turnAngle, "4,4"},
        {"angleSpeedRpm = 80\n", setting::angleSpeedRpm, "80,80"},
        {"timeStart = 1.5\n", setting::timeStart, "1.5,1.5"},
        {"timeStop = 0.5\n", setting::timeStop, "0.5,0.5"},
        {"minAccTime = 3\n", setting::minAccTime, "3,3"},
        {"minDecTime = 4\n", setting::minDecTime, "4,4"},
        {"zTimeout = 20\n", setting::zTimeout, "20,20"},
        {"accZ = 3\naccOptical = 7\n", setting::encoderAccs, "3,7"},
        {"accZ = 3\naccOptical = 7\nencoderAccs = 5,6\n", setting::encoderAccs, "5,6"},
        {"measureDelta = 0.03\n", setting::measureDelta, "3"},
        {"measureDelta = 0.1\n", setting::measureDelta, "10"},
        {"measureDelta = 0.2\n", setting::measureDelta, "0.2"},
        {"autoTurn = y\n", setting::autoTurns, "y,y"},
        {"autoTurn = n\n", setting::autoTurns, "n,n"},
        {"autoTurn = y\nautoTurns = n,y\n", setting::autoTurns, "n,y"},
        {"power = 7\n", setting::drvPowers, "7,7,10"},
        {"power = 7\ndrvPowers = 1,2,3\n", setting::drvPowers, "1,2,3"},
        {"rampType = 2\n", setting::drvIntTypes, "2,2"},
        {"engineAmax = 4\n", setting::maxAdjusts, "4,4"},
        {"engineAmax = 4\nmaxAdjusts = 8\n", setting::maxAdjusts, "8,10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeCfg(kMain, c.file);
        const std::string before = readBytes(kMain);
        loadSettings();
        EXPECT_EQ(itemText(c.id), c.value);
        // Migrated values reach the file only with its next save.
        EXPECT_EQ(readBytes(kMain), before);
    }
}

TEST_F(Startup, SecondStartGivesTheSameFiles) {
    writeCfg(kVolatile, "itemsCount = 12\nfilter = \n");
    startSettings();
    const std::string mainFile = readBytes(kMain);
    const std::string volatileFile = readBytes(kVolatile);
    const std::wstring serial = mainConfig().item(setting::devSerial).getStr();
    ASSERT_FALSE(mainFile.empty());

    startSettings();
    EXPECT_EQ(readBytes(kMain), mainFile);
    EXPECT_EQ(readBytes(kVolatile), volatileFile);
    EXPECT_EQ(mainConfig().item(setting::devSerial).getStr(), serial);
    EXPECT_EQ(mainConfig().item(setting::itemsCount).getInt(), 12);
    EXPECT_TRUE(checkServiceAccessCode(L"947"));
}

TEST_F(Startup, ReloadOfACopyKeepsTheRuntimeValues) {
    startSettings();
    Config& config = mainConfig();
    config.item(setting::operatorName).setStr(L"Сидоров!");
    config.item(setting::serviceMode).setBool(true);
    config.item(setting::boardInfo).setStr(L"KDCS 2.1");
    config.item(setting::clampOn).setBool(true);
    writeCfg(kMain, "power = 8\nunknownKey = 1\n");
    writeCfg(kVolatile, "itemsCount = 3\nfilter = x\nolderKey = 2\n");

    reloadSettings();
    EXPECT_EQ(config.item(setting::power).getFloat(), 8.0);
    EXPECT_EQ(config.item(setting::operatorName).getStr(), L"Сидоров!");
    EXPECT_TRUE(config.item(setting::serviceMode).getBool());
    EXPECT_EQ(config.item(setting::boardInfo).getStr(), L"KDCS 2.1");
    EXPECT_EQ(config.item(setting::programVersion).getStr(), L"4.367");
    EXPECT_FALSE(config.item(setting::clampOn).getBool());
    EXPECT_EQ(config.item(setting::itemsCount).getInt(), 3);
    EXPECT_EQ(config.itemByKey("unknownKey").getStr(), L"1");

    // A second load leaves one counter and one filter.
    reloadSettings();
    ASSERT_EQ(volatileConfig().items().size(), 3u);
    EXPECT_EQ(volatileConfig().item(setting::filter).getStr(), L"x");
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 3\nfilter = x\nolderKey = 2\n");
    writeCfg(kVolatile, "itemsCount = 4\nfilter = y\n");
    reloadSettings();
    EXPECT_EQ(volatileConfig().items().size(), 2u);
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 4\nfilter = y\n");
}

// A reset brings the profile's factory values everywhere but the machine's
// serial number, which its protocols carry.
TEST_F(Startup, ResetToAProfile) {
    startSettings();
    Config& config = mainConfig();
    config.item(setting::power).setFloat(9);
    config.item(setting::operatorName).setStr(L"Иванов");
    config.item(setting::serviceMode).setBool(true);
    config.item(setting::devSerial).setStr(L"R777");
    config.save();
    const std::string before = readBytes(kMain);
    const std::string volatileBefore = readBytes(kVolatile);
    auto withSerial = [](std::string text) {
        const std::string line = "devSerial = -\n";
        const std::size_t at = text.find(line);
        EXPECT_NE(at, text.npos);
        if (at != text.npos) text.replace(at, line.size(), "devSerial = R777\n");
        return text;
    };

    EXPECT_FALSE(resetSettingsToProfile(12));
    EXPECT_EQ(readBytes(kMain), before);
    EXPECT_EQ(config.item(setting::power).getFloat(), 9.0);

    ASSERT_TRUE(resetSettingsToProfile(kAlternateResetCode));
    EXPECT_EQ(readCfg(kMain), withSerial(golden("alternate.cfg")));
    EXPECT_EQ(readBytes(kVolatile), volatileBefore);
    EXPECT_EQ(config.item(setting::operatorName).getStr(), L"Иванов");
    EXPECT_TRUE(config.item(setting::serviceMode).getBool());
    EXPECT_EQ(config.item(setting::programVersion).getStr(), L"4.367");

    ASSERT_TRUE(resetSettingsToProfile(kStandardResetCode));
    EXPECT_EQ(readCfg(kMain), withSerial(golden("standard.cfg")));

    // The next start keeps that serial rather than inventing a new one.
    startSettings();
    EXPECT_EQ(config.item(setting::devSerial).getStr(), L"R777");
}

TEST_F(Startup, ProgramFileWithoutStemTouchesNoFile) {
    writeCfg(kMain, "power = 8\n");
    loadSettings();
    const std::size_t volatileItems = volatileConfig().items().size();
    setProgramFile("/opt/" + std::string(31, 'a'));
    writeCfg(kVolatile, "itemsCount = 99\n");
    loadSettings();
    EXPECT_EQ(mainConfig().item(setting::power).getFloat(), 10.0);
    EXPECT_EQ(volatileConfig().items().size(), volatileItems);
    EXPECT_NE(volatileConfig().item(setting::itemsCount).getInt(), 99);
    EXPECT_EQ(readCfg(kVolatile), "itemsCount = 99\n");
}

TEST(SettingsStem, ProgramFileNames) {
    struct Case {
        const char* path;
        const char* stem;
    };
    const Case cases[] = {
        {"tvk", "tvk"},
        {"/opt/tvk/bin/tvk", "tvk"},
        {"tvk.exe", "tvk"},
        {"/a.b/tvk.x.y", "tvk.x"},
        {"/opt/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},  // 30
        {"/opt/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""},                               // 31
        {"", ""},
        {"/opt/tvk/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsStem(c.path), c.stem) << c.path;
}

// Plain passwords of an older file are hashed at the first load, and the file
// gets the hashes at once; later loads hash nothing and write nothing.
TEST_F(Startup, PlainPasswordsAreHashedOnceAndWrittenBack) {
    writeCfg(kMain,
             "devSerial = AB\no = Петров,secret,01.02.2025\no = Сидоров!,,03.04.2025\n"
             "serviceAccessCode = 512\n");
    startSettings();
    const std::string text = readCfg(kMain);
    const std::size_t line = text.find("o = Петров,$y$");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("o = Сидоров!,,03.04.2025\n"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("serviceAccessCode = $y$"), std::string::npos);
    EXPECT_NE(text.find("devSerial = AB\n"), std::string::npos);

    const std::string written = readBytes(kMain);
    reloadSettings();
    EXPECT_EQ(readBytes(kMain), written);
    auto& operators = static_cast<OperatorList&>(mainConfig().item(setting::o));
    EXPECT_EQ(operators.plainPasswordsHashed(), 0);
    ASSERT_EQ(operators.selectRow(0), 0);
    EXPECT_TRUE(operators.checkOperatorPassword(L"secret"));
    EXPECT_TRUE(checkServiceAccessCode(L"512"));
}

TEST_F(Startup, ServiceAccessCodeFromAnOlderFile) {
    writeCfg(kMain, "devSerial = AB\nserviceAccessCode = 512\n");
    startSettings();
    EXPECT_TRUE(checkServiceAccessCode(L"512"));
    EXPECT_FALSE(checkServiceAccessCode(L"947"));

    ASSERT_TRUE(setServiceAccessCode(600));
    EXPECT_FALSE(setServiceAccessCode(1000));
    mainConfig().save();
    const std::string text = readCfg(kMain);
    const std::size_t line = text.find("serviceAccessCode = ");
    ASSERT_NE(line, std::string::npos);
    const std::string value = text.substr(line + 20, text.find('\n', line) - line - 20);
    EXPECT_TRUE(passwords::isHash(platform::fromUtf8(value)));
    EXPECT_NE(value, "600");

    startSettings();
    EXPECT_TRUE(checkServiceAccessCode(L" 600"));
    EXPECT_FALSE(checkServiceAccessCode(L"512"));
}

// The worker thread reads settings by id while the service screens reset the
// settings or load a copy.
// A file of many undeclared keys (far more than the schema's items) adds them
// while the reader walks the items; the reader also looks up an id that no
// item has, so that it walks past every undeclared item.
TEST_F(Startup, ResetAndReloadWhileAnotherThreadReads) {
    startSettings();
    std::string text = "maxRpm = 1500,1200,900\n";
    for (int i = 0; i < 2000; ++i)
        text += "unknown" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    writeCfg(kMain, text);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        double sum = 0;
        while (!stop.load())
            for (int id :
                 {int(setting::maxRpm), int(setting::power), int(setting::serviceMode), 9999})
                sum += mainConfig().item(id).getFloat(1) + mainConfig().item(id).getBool();
        EXPECT_GE(sum, 0.0);
    });
    for (int i = 0; i < 20; ++i) {
        std::filesystem::copy_file(kMain, "db/copy.cfg",
                                   std::filesystem::copy_options::overwrite_existing);
        reloadSettings();
        resetSettingsToProfile(kStandardResetCode);
        std::filesystem::copy_file("db/copy.cfg", kMain,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    stop = true;
    reader.join();
    reloadSettings();
    EXPECT_EQ(mainConfig().item(setting::maxRpm).getFloat(2), 900.0);
    EXPECT_EQ(mainConfig().itemByKey("unknown1999").getStr(), L"1999");
    EXPECT_EQ(mainConfig().items().size(), static_cast<std::size_t>(schemaItemCount()) + 2000);
}

}  // namespace
