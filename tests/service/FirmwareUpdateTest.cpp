/*
 * Runs firmware updates of a board from a USB drive against a fake or a real child process, and
 * checks the file, device and name lookups around them. A FirmwareStrip owns the screen side: each
 * tick polls its FirmwareUpdate, which waits for the device, then reads the old firmware into
 * "backups" and writes the new one, and the strip's text follows the state and outcome. The tool
 * runs off the test's thread, so a test ticks once with the device present and then calls
 * waitUntilIdle before it looks at results. Time comes from a virtual clock and a fixed local
 * time, which makes delays instant and backup names predictable.
 */
#include "service/FirmwareUpdate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/MountTable.h"
#include "platform/Text.h"
#include "tests/TempDir.h"
#include "tests/platform/ScriptedProcessRunner.h"
#include "tests/service/FirmwareFixture.h"
#include "tests/service/ZipBuilder.h"

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

namespace {

using testing_firmware::dfuFile;
using testing_firmware::flashTime;
using testing_firmware::waitForNoThreads;
using testing_firmware::withBackupNames;
using testing_firmware::writeUpload;

// The backup's name at the flash time of the tests.
const std::string kBackupName = "fw-20201217120509.bin";

// A dfu folder on a USB drive, a scripted dfu-util and a switchable device.
class FirmwareTest : public ::testing::Test {
protected:
    // The environment keeps raw pointers to the runner and the clock, and its device check
    // captures the fixture, so these must outlive the update and its running tool. Passing a tool
    // replaces the shared runner, which lets one test use a fresh script and a fresh record of
    // calls for each case.
    std::shared_ptr<FirmwareUpdate> makeUpdate(ScriptedProcessRunner* tool = nullptr) {
        FirmwareEnvironment environment;
        environment.runner = tool ? tool : &runner;
        environment.clock = &clock;
        environment.devicePresent = [this] { return device.load(); };
        environment.localTime = flashTime;
        return FirmwareUpdate::create(platform::fromUtf8(dfu.string()), L"fw-9.dfu", environment);
    }
    // The expected upload command: -U reads the device's memory into the named file, starting at
    // the address given with -s. The file name is last, which the scripted actions and the shell
    // script below rely on to know where to write.
    Argv backupArgv() const {
        return {"/usr/bin/dfu-util",
                "-d",
                "0483:df11",
                "-a",
                "0",
                "-s",
                "0x08000000",
                "-U",
                (dfu / "backups/fw-20201217120509.bin").string()};
    }
    // The download command has no -s, unlike the backup, and hands the DFU file itself to -D.
    Argv flashArgv() const {
        return {"/usr/bin/dfu-util",        "-d", "0483:df11", "-a", "0", "-D",
                (dfu / "fw-9.dfu").string()};
    }

    // Members are initialized in this order, so the temporary folder exists before dfu is derived
    // from it and before the folders are made.
    TempDir dir;
    const fs::path dfu = dir.path() / "usb/tvk/dfu";
    // The value is not read; the initializer is there to make the folders before a test body runs.
    const bool made = fs::create_directories(dfu);
    ScriptedProcessRunner runner;
    platform::VirtualClock clock;
    // Atomic because the update works on another thread while the test's thread sets the flag.
    std::atomic<bool> device{false};
};

}  // namespace

TEST_F(FirmwareTest, WaitsForTheDeviceThenBacksUpAndFlashes) {
    // Replies are used in the order of the calls: the first answers the backup and also writes its
    // file, the second answers the flash.
    runner.then(ScriptedProcessRunner::exited(0), writeUpload)
        .then(ScriptedProcessRunner::exited(0));
    FirmwareStrip strip(makeUpdate());
    EXPECT_STREQ(strip.text(), L"Установка драйвера");

    // However often the strip ticks without a device, it stays waiting and starts no process.
    for (int i = 0; i < 30; ++i)
        strip.tick();
    EXPECT_EQ(strip.update().state(), FirmwareState::WaitingForDevice);
    EXPECT_TRUE(runner.argvs().empty());

    const auto start = clock.now();
    device = true;
    strip.tick();
    // The exact state is not compared, because the work may already have moved on by the time this
    // line runs.
    EXPECT_NE(strip.update().state(), FirmwareState::WaitingForDevice);
    strip.update().waitUntilIdle();

    EXPECT_EQ(strip.update().state(), FirmwareState::Finished);
    EXPECT_EQ(strip.update().outcome(), FirmwareOutcome::Flashed);
    // Comparing the whole list proves the order, backup before flash, and that no third command
    // was run.
    EXPECT_EQ(withBackupNames(runner.argvs(), kBackupName), (std::vector<Argv>{backupArgv(), flashArgv()}));
    // The device settles before the first request.
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(10));
    EXPECT_EQ(strip.update().backupFile(),
              platform::fromUtf8((dfu / "backups/fw-20201217120509.bin").string()));
    EXPECT_TRUE(fs::is_regular_file(dfu / "backups/fw-20201217120509.bin"));
    EXPECT_STREQ(strip.text(), L"Выключите станок и включите его не раньше, чем через минуту!");
    EXPECT_FALSE(strip.textRed());

    // Every program is the system's tool; nothing on the drive is run, and
    // every output is read so that it reaches the log.
    for (const platform::ProcessRequest& r : runner.requests()) {
        EXPECT_EQ(r.argv[0], "/usr/bin/dfu-util");
        EXPECT_TRUE(r.captureOutput);
    }
    // Once the update has finished, a key returns true; before that it returns false, as the tests
    // with keys below show.
    EXPECT_TRUE(strip.key());
}

// The flash may start only after the tool reported success and left a backup that is not empty.
// Each case breaks one of these conditions, and the outcome must be BackupFailed with a single
// command run.
TEST_F(FirmwareTest, FailedBackupStopsTheFlash) {
    using platform::ProcessRequest;
    using Action = std::function<void(const ProcessRequest&)>;
    // The helper exited() covers normal ends, so death by a signal and the expired time limit are
    // put together by hand.
    platform::ProcessResult killed;
    killed.status = platform::ProcessResult::Status::Signalled;
    killed.signal = 9;
    platform::ProcessResult timedOut;
    timedOut.status = platform::ProcessResult::Status::TimedOut;
    struct Case {
        const char* what;
        platform::ProcessResult result;
        Action action;
    };
    // The first two cases do write a file, so a file on disk does not make up for a failed tool.
    // The last two report exit code 0, so the code does not make up for a file that is missing or
    // empty.
    const Case cases[] = {
        {"tool fails", ScriptedProcessRunner::exited(74), writeUpload},
        {"tool killed", killed, writeUpload},
        {"tool timed out", timedOut, {}},
        {"tool missing", ScriptedProcessRunner::notStarted(), {}},
        {"success without a file", ScriptedProcessRunner::exited(0), {}},
        {"success with an empty file", ScriptedProcessRunner::exited(0),
         [](const ProcessRequest& r) { writeBytes(r.argv.back(), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedProcessRunner tool;
        // The second reply would let a flash succeed. It is scripted so that a flash started by
        // mistake shows up as a second command and a different outcome.
        tool.then(c.result, c.action).then(ScriptedProcessRunner::exited(0));
        device = true;
        FirmwareStrip strip(makeUpdate(&tool));
        strip.tick();
        strip.update().waitUntilIdle();
        EXPECT_EQ(strip.update().state(), FirmwareState::Finished);
        EXPECT_EQ(strip.update().outcome(), FirmwareOutcome::BackupFailed);
        EXPECT_EQ(withBackupNames(tool.argvs(), kBackupName), std::vector<Argv>{backupArgv()});
        EXPECT_STREQ(strip.text(),
                     L"Ошибка сохранения прошивки! Плата не перепрошита, выключите станок!");
        EXPECT_TRUE(strip.textRed());
        // The flash time is fixed, so the cases share one backup name. A file left by an earlier
        // case could pass for the upload in "success without a file".
        fs::remove_all(dfu / "backups");
    }
}

// The backup succeeds and the flash exits with 1, so both commands are expected and the text asks
// for a repeat, unlike the backup's error, which says that the board was not written.
TEST_F(FirmwareTest, FailedFlashIsReported) {
    runner.then(ScriptedProcessRunner::exited(0), writeUpload)
        .then(ScriptedProcessRunner::exited(1));
    device = true;
    FirmwareStrip strip(makeUpdate());
    strip.tick();
    strip.update().waitUntilIdle();
    EXPECT_EQ(strip.update().outcome(), FirmwareOutcome::FlashFailed);
    EXPECT_EQ(withBackupNames(runner.argvs(), kBackupName), (std::vector<Argv>{backupArgv(), flashArgv()}));
    EXPECT_STREQ(strip.text(), L"Ошибка перепрошивки! Выключите станок и повторите перепрошивку.");
    EXPECT_TRUE(strip.textRed());
}

// With no tool running, keys step the state by hand: the first goes from waiting to flashing, the
// second to finished, and the third returns true. The empty command list proves that only the
// display moved.
TEST_F(FirmwareTest, KeysForceTheStatesWithoutStartingAnything) {
    FirmwareStrip strip(makeUpdate());
    EXPECT_FALSE(strip.key());
    EXPECT_EQ(strip.update().state(), FirmwareState::Flashing);
    EXPECT_STREQ(strip.text(), L"Подождите, идёт перепрошивка!");
    EXPECT_TRUE(strip.textRed());
    device = true;
    strip.tick();  // forced past waiting: the device is no longer looked for
    EXPECT_FALSE(strip.key());
    EXPECT_EQ(strip.update().state(), FirmwareState::Finished);
    EXPECT_TRUE(strip.key());
    EXPECT_FALSE(strip.update().busy());
    EXPECT_TRUE(runner.argvs().empty());
}

TEST_F(FirmwareTest, TextBlinksOncePerSecondUntilFinished) {
    FirmwareStrip strip(makeUpdate());
    std::string seen;
    int redraws = 0;
    // A tick stands for 100 ms here: five visible ticks make the 500 ms of the pattern below.
    for (int i = 0; i < 20; ++i) {
        redraws += strip.tick();
        seen += strip.textVisible() ? '#' : '.';
    }
    // 500 ms on, 500 ms off, starting on with the first tick.
    EXPECT_EQ(seen, "#####.....#####.....");
    // tick() returns whether a redraw is needed. The visibility changes at ticks 6, 11 and 16, and
    // the fourth redraw belongs to the first showing.
    EXPECT_EQ(redraws, 4);
    // Two keys force the finished state, as no tool is running. Ten more ticks cover a full blink
    // period, so a dark phase could not slip by unseen.
    strip.key();
    strip.key();
    for (int i = 0; i < 10; ++i) {
        strip.tick();
        EXPECT_TRUE(strip.textVisible());
    }
}

TEST_F(FirmwareTest, UpdateOutlivesItsScreen) {
    // The first reply is held back until release(), which freezes the update in the middle of its
    // backup while the screen is destroyed.
    runner.thenHeld(ScriptedProcessRunner::exited(0), writeUpload)
        .then(ScriptedProcessRunner::exited(0));
    device = true;
    // A weak pointer watches the update without keeping it alive, so expiry shows exactly when the
    // last owner lets go.
    std::weak_ptr<FirmwareUpdate> left;
    {
        auto strip = std::make_unique<FirmwareStrip>(makeUpdate());
        left = strip->sharedUpdate();
        strip->tick();
        // Without this wait the checks below could run before the tool was started.
        runner.waitUntilHeld();
        EXPECT_TRUE(strip->update().busy());
        // Keys change nothing while the tool runs: the finished text would
        // tell the engineer to switch off a board that is being written.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(strip->key());
            EXPECT_EQ(strip->update().state(), FirmwareState::Flashing);
            EXPECT_STREQ(strip->text(), L"Подождите, идёт перепрошивка!");
        }
    }
    // The strip is gone by now, so the running work itself must hold the update; otherwise the
    // tool would return into a destroyed object.
    EXPECT_FALSE(left.expired());

    // A second update must not reach the board while the first still runs.
    auto second = makeUpdate();
    // The device is present, so a lone update would start on this poll. It stays waiting because
    // the first one still has the board.
    second->poll();
    EXPECT_EQ(second->state(), FirmwareState::WaitingForDevice);

    runner.release();
    ASSERT_TRUE(waitForNoThreads());
    // The last reference may be dropped a moment after the threads are seen to be gone, so expiry
    // is given up to about five seconds.
    for (int i = 0; i < 5000 && !left.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(left.expired());
    // The list holds one backup and one flash, both of the first update, which ran to its end
    // without a screen.
    EXPECT_EQ(withBackupNames(runner.argvs(), kBackupName), (std::vector<Argv>{backupArgv(), flashArgv()}));
    EXPECT_TRUE(fs::is_regular_file(dfu / "backups/fw-20201217120509.bin"));
}

// dfu-util scripted as a real program: what the strip ends with and which
// files are left in "backups" when the tool hangs, fails or is killed.
TEST_F(FirmwareTest, HungFailingAndKilledToolsEndWithTheirTextAndNoCutBackup) {
    const std::string upload = "printf 'firmware' > \"$last\"; ";
    struct Case {
        const char* what;
        const char* backup;  // the shell commands for -U
        const char* flash;   // and for -D
        FirmwareOutcome outcome;
        std::vector<std::string> left;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> saved = {"fw-20201217120509.bin"};
    // "exec sleep" replaces the shell, so ending the timed-out process ends the sleep too and
    // leaves no child behind. The cut backups write "fir" instead of "firmware" and must be gone
    // afterwards, while a failed flash must keep the complete backup.
    const Case cases[] = {
        {"good", "printf 'firmware' > \"$last\"", "exit 0", FirmwareOutcome::Flashed, saved},
        {"hung during the backup", "printf 'fir' > \"$last\"; exec sleep 30", "exit 0",
         FirmwareOutcome::BackupFailed, none},
        {"killed during the backup", "printf 'fir' > \"$last\"; kill -9 $$", "exit 0",
         FirmwareOutcome::BackupFailed, none},
        {"backup refused, its file empty", ": > \"$last\"; exit 74", "exit 0",
         FirmwareOutcome::BackupFailed, none},
        {"flash fails", "printf 'firmware' > \"$last\"", "exit 74", FirmwareOutcome::FlashFailed,
         saved},
        {"hung during the flash", "printf 'firmware' > \"$last\"", "exec sleep 30",
         FirmwareOutcome::FlashFailed, saved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tool = dir.path() / "dfu-util";
        // The loop leaves the last argument, the backup file, in $last. The spaces around $* let
        // the pattern match -U as a whole word, so a path containing those letters does not count
        // as the option.
        writeBytes(tool, std::string("#!/bin/sh\nfor last; do :; done\ncase \" $* \" in\n") +
                             "*\" -U \"*) " + c.backup + " ;;\n*) " + c.flash + " ;;\nesac\n");
        // The script is started as a program, so it needs the execute permission.
        fs::permissions(tool, fs::perms::owner_all);
        FirmwareEnvironment environment;
        // Processes are real here, yet the clock stays virtual, so the wait for the device to
        // settle costs no time.
        environment.runner = &platform::systemProcessRunner();
        environment.clock = &clock;
        environment.devicePresent = [] { return true; };
        environment.localTime = flashTime;
        environment.tools.dfuUtil = tool;
        // Far below the 30 seconds of the sleeps, so the hung cases end by the limit and not by
        // the script.
        environment.tools.stepTimeLimit = std::chrono::milliseconds(300);
        FirmwareStrip strip(
            FirmwareUpdate::create(platform::fromUtf8(dfu.string()), L"fw-9.dfu", environment));
        strip.tick();
        strip.update().waitUntilIdle();
        EXPECT_EQ(strip.update().state(), FirmwareState::Finished);
        EXPECT_EQ(strip.update().outcome(), c.outcome);
        EXPECT_STREQ(strip.text(), firmwareStateText(FirmwareState::Finished, c.outcome));
        EXPECT_EQ(strip.textRed(), c.outcome != FirmwareOutcome::Flashed);
        EXPECT_EQ(namesIn(dfu / "backups"), c.left);
        fs::remove_all(dfu / "backups");
    }
    // The short limit above belongs to the test; a default-made FirmwareTools allows five minutes
    // for a step.
    EXPECT_EQ(FirmwareTools{}.stepTimeLimit, std::chrono::minutes(5));
}

// The file is checked before the board is handed over for it.
TEST(FirmwareFile, OnlyADfuFileForTheBoardPasses) {
    TempDir dir;
    std::string random;
    // The bytes look random but are the same on each run: 7919 % 256 is 239, so they start 13,
    // 252, 235. The multiplier is odd, so each byte value occurs 16 times in the 4096.
    for (int i = 0; i < 4096; ++i)
        random += static_cast<char>((i * 7919 + 13) % 256);
    std::string badCrc = dfuFile(random);
    // One flipped bit in the image leaves the suffix as it was, so only the checksum can reveal
    // the change.
    badCrc[100] ^= 1;
    // 0xFFFF is the DFU wildcard for vendor and product, so such a file fits the board too. A file
    // with an intact checksum but foreign ids gets its own result, OtherDevice, rather than
    // NotDfu.
    const std::pair<const char*, std::string> suffixed[] = {
        {"a DFU file for the board", dfuFile(random)},
        {"for any device", dfuFile(random, 0xFFFF, 0xFFFF)},
        {"empty", ""},
        {"random bytes", random},
        {"the suffix alone, cut", dfuFile("").substr(4)},
        {"a changed image", badCrc},
        {"for another device", dfuFile(random, 0x1234, 0x5678)},
    };
    // Matched to the files above by position; a new file needs its result at the same index.
    const FirmwareFileCheck expected[] = {
        FirmwareFileCheck::Valid,       FirmwareFileCheck::Valid,  FirmwareFileCheck::NotDfu,
        FirmwareFileCheck::NotDfu,      FirmwareFileCheck::NotDfu, FirmwareFileCheck::NotDfu,
        FirmwareFileCheck::OtherDevice,
    };
    for (std::size_t i = 0; i < std::size(suffixed); ++i) {
        SCOPED_TRACE(suffixed[i].first);
        writeBytes(dir.path() / "fw.dfu", suffixed[i].second);
        EXPECT_EQ(checkFirmwareFile(dir.path() / "fw.dfu"), expected[i]);
    }
    EXPECT_EQ(checkFirmwareFile(dir.path() / "missing.dfu"), FirmwareFileCheck::Missing);
    // A folder counts as missing, just like a path that does not exist.
    EXPECT_EQ(checkFirmwareFile(dir.path()), FirmwareFileCheck::Missing);
    EXPECT_EQ(firmwareFileError(FirmwareFileCheck::Valid), nullptr);
    EXPECT_STREQ(firmwareFileError(FirmwareFileCheck::Missing),
                 L"Ошибка!\nФайл прошивки не найден!");
    EXPECT_STREQ(firmwareFileError(FirmwareFileCheck::NotDfu),
                 L"Ошибка!\nФайл прошивки повреждён или не является файлом DFU!");
}

// The name is the local time as year, month, day, hour, minute and second, which makes names sort
// by age: 12:05:09 on 17 December 2020 gives 20201217120509.
TEST(FirmwareBackup, NamedAfterTheLocalTime) {
    EXPECT_EQ(FirmwareUpdate::backupName(flashTime()), "fw-20201217120509.bin");
}

TEST(FirmwareDevice, FoundByItsIdsInTheDeviceFolders) {
    TempDir sysfs;
    // A null id leaves its file out, as for a device folder without ids.
    const auto device = [&](const char* name, const char* vendor, const char* product) {
        fs::create_directories(sysfs.path() / name);
        if (vendor) writeBytes(sysfs.path() / name / "idVendor", vendor);
        if (product) writeBytes(sysfs.path() / name / "idProduct", product);
    };
    device("usb1", "1d6b\n", "0002\n");
    device("1-1:1.0", nullptr, nullptr);
    // The vendor matches but the product does not, so both ids must be compared together.
    device("1-2", "0483\n", "5750\n");
    EXPECT_FALSE(usbDevicePresent("0483", "df11", sysfs.path()));
    // The ids on disk end in a newline and may be in upper case; "DF11\n" must still match "df11".
    device("1-3", "0483\n", "DF11\n");
    EXPECT_TRUE(usbDevicePresent("0483", "df11", sysfs.path()));
    // A device root that does not exist means no device, not an error.
    EXPECT_FALSE(usbDevicePresent("0483", "df11", sysfs.path() / "missing"));
}

TEST(FirmwareFiles, OfferedFromTheDrivesDfuFolder) {
    TempDir dir;
    const fs::path drive = dir.path() / "usb";
    fs::create_directories(drive / "tvk/dfu/backups");
    fs::create_directories(dir.path() / "system");
    // Two of these must be left out, the hidden file and the text file, and so must the folder
    // "backups". The extension matches in either case.
    for (const char* name : {"fw-8.dfu", "fw-10.dfu", "fw-9.DFU", ".fw-1.dfu", "readme.txt"}) {
        writeBytes(drive / "tvk/dfu" / name, "x");
    }
    platform::FolderMountTable mounts({dir.path() / "system", drive});
    platform::ScopedMountTable use(mounts);
    std::wstring folder;
    std::vector<std::wstring> files;
    ASSERT_TRUE(findFirmwareFiles(folder, files));
    EXPECT_EQ(folder, platform::fromUtf8((drive / "tvk/dfu").string()));
    // The order is descending by characters, not by number: '9' and '8' come before the '1' of
    // "fw-10".
    EXPECT_EQ(files, (std::vector<std::wstring>{L"fw-9.DFU", L"fw-8.dfu", L"fw-10.dfu"}));

    platform::FolderMountTable none({dir.path() / "system"});
    platform::ScopedMountTable useNone(none);
    EXPECT_FALSE(findFirmwareFiles(folder, files));
    // The list still held three names from the first call, so a failed search must clear it.
    EXPECT_TRUE(files.empty());
}

// The udev rule must name the same ids that the tools look for by default, or it would not apply
// to the board. The search is for exact text, so even a space around == in the rule fails it.
TEST(FirmwareUdevRule, NamesTheBoardsDfuIds) {
    const std::string rule = readBytes(TVK_UDEV_RULE);
    const FirmwareTools tools;
    EXPECT_NE(rule.find("ATTR{idVendor}==\"" + tools.vendorId + "\""), std::string::npos);
    EXPECT_NE(rule.find("ATTR{idProduct}==\"" + tools.productId + "\""), std::string::npos);
}
