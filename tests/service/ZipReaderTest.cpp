/*
 * Exercises the zip reader on small archives built for each test in a temporary folder. The
 * fixture turns entry specs into a.zip, openZip gives a reader or null, and the tests then call
 * getItem for descriptions and unzipItem for contents, both with zero-based indices. The damage
 * test edits the archive's bytes between building and opening it. Failures are checked twice over:
 * by the result code and by the target not being there.
 */
#include "service/ZipReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Text.h"
#include "tests/TempDir.h"
#include "tests/service/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Unix time zero on the scale of the item times, which count ten million ticks a second: Unix
// second s is expected as s * 10'000'000 + kEpoch.
constexpr std::uint64_t kEpoch = 116444736000000000ull;

std::wstring wide(const fs::path& path) {
    return platform::fromUtf8(path.string());
}

class ZipReaderTest : public ::testing::Test {
protected:
    // The path is the same on each call, so tests that build several archives drop the reader and
    // remove the file before the next one. EXPECT is used because gtest's ASSERT macros cannot
    // stand in a function that returns a value.
    fs::path archive(const std::vector<ZipEntrySpec>& entries) {
        const fs::path path = dir.path() / "a.zip";
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }

    TempDir dir;
    // Must stay declared after dir: members are constructed in this order and destroyed in
    // reverse, so dir outlives cwd.
    ScopedWorkingDir cwd{dir.path()};
};

}  // namespace

TEST(ZipNames, SanitisedSoThatNoNameClimbsOut) {
    // A ".." drops everything before it, so "a/../../b" leaves "b", but only as a whole part:
    // "a..b" stays. A drive that comes to the front by such a cut goes too, as in "..\D:\x". The
    // remaining separators keep their kind.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"tvk", L"tvk"},
        {L"bin/tvk", L"bin/tvk"},
        {L"C:\\Windows\\tvk.exe", L"Windows\\tvk.exe"},
        {L"c:/x", L"x"},
        {L"/etc/passwd", L"etc/passwd"},
        {L"\\\\server\\share", L"server\\share"},
        {L"a/../../b", L"b"},
        {L"x\\..\\y", L"y"},
        {L"x/..\\y", L"y"},
        {L"../../etc/passwd", L"etc/passwd"},
        {L"..\\D:\\x", L"x"},
        {L"..", L""},
        {L"a..b/c", L"a..b/c"},
        {L"файл.bin", L"файл.bin"},
    };
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(platform::toUtf8(raw));
        EXPECT_EQ(sanitiseZipName(raw), expected);
    }
    // An overlong name is shortened, not refused.
    EXPECT_EQ(sanitiseZipName(std::wstring(300, L'n')).size(), ZipReader::kMaxNameChars);
}

TEST_F(ZipReaderTest, CountsAndDescribesEntries) {
    ZipEntrySpec dos{"C:\\..\\prog.exe", "abc", false, kZipReadOnly | kZipArchive, 0};
    // By the zip format, 3 in the high byte of "version made by" means Unix, and the file mode
    // then sits in the upper 16 bits of the external attributes. A mode without write permission,
    // 0444, has to come out as kZipReadOnly.
    ZipEntrySpec unixFile{"tool", std::string(1000, 'x'), false, 0100644ul << 16, 3u << 8};
    ZipEntrySpec unixReadOnly{"ro", "r", true, 0100444ul << 16, 3u << 8};
    ZipEntrySpec unixFolder{"dir/", "", true, 040755ul << 16, 3u << 8};
    // With no attributes at all, only the trailing slash marks this entry as a folder.
    ZipEntrySpec bareFolder{"plain/", "", true, 0, 0};
    auto zip = openZip(wide(archive({dos, unixFile, unixReadOnly, unixFolder, bareFolder})));
    ASSERT_TRUE(zip);

    ZipItem item;
    // Index -1 asks about the archive itself: index then holds the number of entries and the name
    // is empty.
    ASSERT_EQ(zip->getItem(-1, item), kZipOk);
    EXPECT_EQ(item.index, 5);
    EXPECT_TRUE(item.name.empty());

    struct Expect {
        int index;
        const wchar_t* name;
        std::uint32_t attributes;
        std::uint32_t size;
    };
    // Walked out of order: the reader goes back to the first entry when the
    // index lies before the current one.
    const Expect expects[] = {
        {2, L"ro", kZipReadOnly | kZipArchive, 1}, {0, L"prog.exe", kZipReadOnly | kZipArchive, 3},
        {1, L"tool", kZipArchive, 1000},           {3, L"dir/", kZipDirectory | kZipArchive, 0},
        {4, L"plain/", kZipDirectory, 0},          {1, L"tool", kZipArchive, 1000},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.index);
        ASSERT_EQ(zip->getItem(e.index, item), kZipOk);
        EXPECT_EQ(item.index, e.index);
        EXPECT_EQ(item.name, e.name);
        EXPECT_EQ(item.attributes, e.attributes);
        EXPECT_EQ(item.uncompressedSize, e.size);
    }
    // With five entries 0 to 4 are valid, so 5 is the first index past the end; of the negative
    // ones, -2 has no special meaning.
    EXPECT_EQ(zip->getItem(5, item), kZipBadArgument);
    EXPECT_EQ(zip->getItem(-2, item), kZipBadArgument);

    // Filled with old values first, to show that the item is reset even when the call fails for
    // want of a reader.
    ZipItem cleared;
    cleared.index = 7;
    cleared.name = L"old";
    EXPECT_EQ(getZipItem(nullptr, 0, cleared), kZipBadArgument);
    EXPECT_EQ(cleared.index, 0);
    EXPECT_TRUE(cleared.name.empty());
}

TEST_F(ZipReaderTest, TimesFromTheDosDateAndTheExtendedTimestamp) {
    ZipEntrySpec plain{"a", "1"};
    ZipEntrySpec stamped{"b", "2"};
    // The first stamp is expected as writeTime and the second as accessTime; the third is 0, and
    // creationTime stays at the DOS date.
    stamped.localExtra = utExtra(1600000000u, 1600000100u, 0);
    auto zip = openZip(wide(archive({plain, stamped})));
    ASSERT_TRUE(zip);

    // 17 December 2020, 12:05:08; tm_mon counts from 0. DOS dates carry no time zone and are read
    // as local time, hence mktime, and tm_isdst = -1 lets it work out daylight saving. DOS seconds
    // go in steps of two, so the value has to be even.
    std::tm local{};
    local.tm_year = 2020 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_hour = 12;
    local.tm_min = 5;
    local.tm_sec = 8;
    local.tm_isdst = -1;
    const std::uint64_t dosTime =
        static_cast<std::uint64_t>(std::mktime(&local)) * 10'000'000 + kEpoch;

    ZipItem item;
    ASSERT_EQ(zip->getItem(0, item), kZipOk);
    EXPECT_EQ(item.writeTime, dosTime);
    EXPECT_EQ(item.accessTime, dosTime);
    EXPECT_EQ(item.creationTime, dosTime);

    ASSERT_EQ(zip->getItem(1, item), kZipOk);
    EXPECT_EQ(item.writeTime, 1600000000ull * 10'000'000 + kEpoch);
    EXPECT_EQ(item.accessTime, 1600000100ull * 10'000'000 + kEpoch);
    EXPECT_EQ(item.creationTime, dosTime);

    // The folder "out" does not exist yet and is made on the way. The times are checked before
    // anything reads the file, since reading could move its access time.
    ASSERT_EQ(zip->unzipItem(1, L"out/b.bin"), kZipOk);
    struct stat st {};
    ASSERT_EQ(::stat("out/b.bin", &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1600000100);
}

TEST_F(ZipReaderTest, UnzipsToTheGivenTargetOnly) {
    const std::string data(70000, 'q');
    auto zip = openZip(wide(archive({{"../../escape", data}, {"sub/", ""}})));
    ASSERT_TRUE(zip);
    // The working folder changes after opening: relative targets stay below
    // the folder the archive was opened in.
    const fs::path root = dir.path();
    fs::create_directory(root / "elsewhere");
    fs::current_path(root / "elsewhere");

    // The entry's own name "../../escape" plays no part in the path: only the target given here
    // counts, and its missing folders are created.
    EXPECT_EQ(zip->unzipItem(0, L"deep/er/target"), kZipOk);
    EXPECT_EQ(readBytes(root / "deep/er/target"), data);
    EXPECT_FALSE(fs::exists(root / "elsewhere/deep"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(root / "escape"));

    // A folder entry only makes the target folder.
    EXPECT_EQ(zip->unzipItem(1, L"made"), kZipOk);
    EXPECT_TRUE(fs::is_directory(root / "made"));

    // Absolute targets are taken as they are.
    const fs::path absolute = root / "abs.bin";
    EXPECT_EQ(zip->unzipItem(0, wide(absolute)), kZipOk);
    EXPECT_EQ(readBytes(absolute), data);
    // Only the target was written; no temporary file stays behind.
    std::size_t files = 0;
    // A folder adds 0, so made, elsewhere and deep/er do not count.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files += e.is_regular_file();
    EXPECT_EQ(files, 3u);  // a.zip, deep/er/target, abs.bin
}

TEST_F(ZipReaderTest, DamagedEntriesGiveTheirResultAndNoTarget) {
    // Repeatable data that still deflates: the bytes run 0, 138, 25 and so on, and repeat after
    // 251. The largest product, 49999 * 7919, fits an int.
    const std::string data = [] {
        std::string d;
        for (int i = 0; i < 50000; ++i)
            d += static_cast<char>((i * 7919) % 251);
        return d;
    }();
    struct Case {
        const char* what;
        bool stored;
        // Changes the bytes of the whole archive in place; a std::function because some of the
        // lambdas capture data.
        std::function<void(std::string&)> damage;
        std::vector<ZipResult> expected;  // any of these
    };
    const Case cases[] = {
        {"stored data changed",
         true,
         [](std::string& b) { b[firstDataOffset(b) + 100] ^= 0x55; },
         {kZipCrcMismatch}},
        {"deflated data changed",
         false,
         [](std::string& b) { b[firstDataOffset(b) + 200] ^= 0x55; },
         {kZipInflateFailed, kZipCrcMismatch}},
        {"declared larger than the data",
         false,
         [&](std::string& b) {
             // The stream ends 4096 bytes before the declared size is reached, which counts as a
             // failed inflate and not as a short file.
             setDeclaredSize(b, static_cast<std::uint32_t>(data.size() + 4096));
         },
         {kZipInflateFailed}},
        {"declared smaller than the data",
         false,
         [&](std::string& b) { setDeclaredSize(b, static_cast<std::uint32_t>(data.size() - 10)); },
         {kZipCrcMismatch}},
        {"stored, declared larger",
         true,
         [&](std::string& b) { setDeclaredSize(b, static_cast<std::uint32_t>(data.size() + 10)); },
         {kZipInflateFailed}},
        {"local header broken",
         false,
         [](std::string& b) { b[b.find("PK\x03\x04") + 1] = 'X'; },
         {kZipBadLocalHeader}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = archive({{"img", data, c.stored}});
        std::string bytes = readBytes(path);
        c.damage(bytes);
        writeBytes(path, bytes);
        auto zip = openZip(wide(path));
        ASSERT_TRUE(zip);
        ZipItem item;
        ZipResult result = zip->getItem(0, item);
        // The entry is unpacked only if the lookup succeeded, so result holds the first failure of
        // the two steps.
        if (result == kZipOk) result = zip->unzipItem(0, L"target");
        // Some damage shows already when the entry is looked up, some only
        // when its data is read; changed deflate data may break the stream
        // or only its CRC.
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), result), c.expected.end())
            << result;
        EXPECT_FALSE(fs::exists(dir.path() / "target"));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u);  // only the archive
        // The reader is closed before its archive is removed; the next case builds a.zip anew.
        zip.reset();
        fs::remove(path);
    }
}

TEST_F(ZipReaderTest, EncryptedEntryNeedsAPasswordThisSystemHasNot) {
    const ZipEntrySpec secret = ZipEntrySpec("img", "secret data").withPassword("pw");
    auto zip = openZip(wide(archive({secret})));
    ASSERT_TRUE(zip);
    // No password is passed in, so the refusal must come with its own result and before a target
    // appears.
    EXPECT_EQ(zip->unzipItem(0, L"target"), kZipBadPassword);
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

// A caller's limit refuses an entry larger than it before anything is
// written, also a zip64 entry past 4 GiB whose 32-bit sizes read as
// 0xFFFFFFFF; within the limit the entry unpacks as usual.
TEST_F(ZipReaderTest, EntryLargerThanTheLimitWritesNothing) {
    const std::string data(5000, 'd');
    // The second size is 4 GiB + 4096. Cut to 32 bits it would read as 4096 and slip under the
    // limit of 4999, so the check needs the full 64-bit size.
    const ZipEntrySpec entries[] = {
        ZipEntrySpec("img", data),
        ZipEntrySpec("img", data).declaring((4ull << 30) + 4096),
    };
    for (const ZipEntrySpec& entry : entries) {
        SCOPED_TRACE(entry.declaredSize);
        auto zip = openZip(wide(archive({entry})));
        ASSERT_TRUE(zip);
        ZipItem item;
        ASSERT_EQ(zip->getItem(0, item), kZipOk);
        // A declaredSize of 0 means the real size stands. The item's 32-bit field cannot hold the
        // larger one and shows 0xFFFFFFFF.
        EXPECT_EQ(item.uncompressedSize, entry.declaredSize ? 0xFFFFFFFFu : 5000u);
        EXPECT_EQ(zip->unzipItem(0, L"target", 4999), kZipTooLarge);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.zip"});
        zip.reset();
        fs::remove(dir.path() / "a.zip");
    }
    auto zip = openZip(wide(archive({{"img", data}})));
    // The limit is inclusive: 5000 bytes pass a limit of 5000, while 4999 refused them above.
    EXPECT_EQ(zip->unzipItem(0, L"target", 5000), kZipOk);
    EXPECT_EQ(readBytes(dir.path() / "target"), data);
}

TEST_F(ZipReaderTest, NoReaderForWhatIsNoArchive) {
    writeBytes(dir.path() / "text.zip", "not a zip archive at all");
    writeBytes(dir.path() / "empty.zip", "");
    fs::create_directory(dir.path() / "folder.zip");
    const fs::path whole = archive({{"img", std::string(20000, 'z')}});
    std::string bytes = readBytes(whole);
    // A zip's directory lies at its end, so the first half has entry data but nothing to find it
    // by.
    writeBytes(dir.path() / "half.zip", bytes.substr(0, bytes.size() / 2));
    for (const char* name : {"text.zip", "empty.zip", "folder.zip", "missing.zip", "half.zip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openZip(wide(dir.path() / name)), nullptr);
    }
}

TEST_F(ZipReaderTest, EmptyArchiveHasNoEntryToUnzip) {
    // minizip refuses to open an archive that is only its end record; where
    // it opens one, there is nothing in it to unzip.
    auto zip = openZip(wide(archive({})));
    // Both outcomes are accepted; the checks below apply only where a reader was given.
    if (!zip) return;
    ZipItem item;
    EXPECT_EQ(zip->getItem(-1, item), kZipOk);
    EXPECT_EQ(item.index, 0);
    EXPECT_EQ(zip->getItem(0, item), kZipBadArgument);
    EXPECT_EQ(zip->unzipItem(0, L"target"), kZipBadArgument);
}
