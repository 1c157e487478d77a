/*
 * Checks the loggers by writing through logLine and reading the resulting files back. Each fixture
 * test works in its own temporary folder, because log paths are relative to the working folder and
 * nothing is written until a logs folder exists there. Except for the main log, a logger also has
 * to be switched on with open(true). The helpers split a file into lines, check header and time
 * stamps and return the bare messages, so that most tests compare only text. Rotation, the line
 * limit and concurrent writing are covered as well.
 */
#include "settings/Logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

const std::regex kTimeStamp(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d:\d{3} )");
const std::regex kHeader(
    R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d:\d{3} Log was created by: 4\.367 17\.12\.2020)");
// Ten characters of date, a space, twelve of time with milliseconds and a closing space: 10+1+12+1
// = 24, all ASCII, so bytes and characters agree.
constexpr std::size_t kStampBytes = 24;

// Lines of a log file without their CR LF; a last line without CR LF is kept
// as it stands so that a test sees it.
std::vector<std::string> linesOf(const fs::path& file) {
    // A missing file reads as empty and gives no lines. "a\r\nb\r\n" gives two lines, as the loop
    // ends once start reaches the end, without adding an empty third.
    const std::string text = platform::readFile(file).value_or("");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string messageOf(const std::string& line) {
    return line.size() >= kStampBytes ? line.substr(kStampBytes) : std::string();
}

// Bad bytes show up either as a replacement character or as a difference after encoding the text
// again, so a decoder that drops bytes silently is caught too.
bool isValidUtf8(const std::string& bytes) {
    const std::wstring wide = platform::fromUtf8(bytes);
    return wide.find(platform::kReplacementChar) == std::wstring::npos &&
           platform::toUtf8(wide) == bytes;
}

class LoggerTest : public ::testing::Test {
protected:
    // The path is relative, so this works only after _cwd has entered the temporary folder.
    void makeLogFolder() { fs::create_directory("logs"); }

    // The messages of a log after its header line.
    std::vector<std::string> messages(const std::string& name) {
        const std::vector<std::string> lines = linesOf(fs::path("logs") / (name + ".log"));
        EXPECT_FALSE(lines.empty());
        // The EXPECT above records the failure but goes on, and ASSERT cannot be used in a
        // function that returns a value. This return keeps lines[0] from being read in an empty
        // vector.
        if (lines.empty()) return {};
        EXPECT_TRUE(std::regex_match(lines[0], kHeader)) << lines[0];
        std::vector<std::string> out;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // match_continuous ties the search to the start of the line; otherwise a stamp in the
            // middle of a damaged line would pass.
            EXPECT_TRUE(
                std::regex_search(lines[i], kTimeStamp, std::regex_constants::match_continuous))
                << lines[i];
            out.push_back(messageOf(lines[i]));
        }
        return out;
    }

    TempDir _dir;
    // Declared after _dir, so the old working folder is restored before the temporary one is
    // destroyed.
    ScopedWorkingDir _cwd{_dir.path()};
};

TEST(LoggerNames, GuiAndEmptyNamesMakeNoLogger) {
    EXPECT_EQ(createLogger("gui"), nullptr);
    EXPECT_EQ(createLogger(""), nullptr);
    logLine(nullptr, "nothing %d", 1);  // a component without a logger logs nothing

    const auto api = createLogger("api");
    ASSERT_NE(api, nullptr);
    // The cast reaches fileName(), which is checked on the concrete class; createLogger hands out
    // the logger through its base.
    EXPECT_EQ(static_cast<Logger1*>(api.get())->fileName(), fs::path("logs/api.log"));
}

TEST(LoggerNames, TimeStampHasTheFixedShape) {
    const std::string stamp = formatLogTime();
    EXPECT_EQ(stamp.size(), kStampBytes);
    EXPECT_TRUE(std::regex_match(stamp, kTimeStamp)) << stamp;
}

TEST_F(LoggerTest, MessagesAreFormattedPrintfStyleWithWideTextAsUtf8) {
    makeLogFolder();
    const auto log = createLogger("api");
    log->open(true);
    const char* none = nullptr;
    logLine(log.get(), "%d|%5d|%-5d|%05d|%+d|%x|%#o|%llu|%hd", 42, 42, 42, 42, 42, 255u, 8u,
            18446744073709551615ull, static_cast<short>(-3));
    logLine(log.get(), "%.3f|%9.2e|%g|%Lg|%lf", 3.14159, 12345.678, 0.0001, 1.5L, 2.5);
    logLine(log.get(), "%s|%.2s|%-4s|%c|%%|%zu|%zd|%ld|%s", "abc", "abc", "ab", 'x',
            static_cast<size_t>(7), static_cast<ssize_t>(-7), -5L, none);
    // Each * takes an int from the arguments before the value itself. Width and precision of wide
    // text count characters: width 6 puts three spaces before the three letters of "жук", although
    // they already take six bytes in UTF-8.
    logLine(log.get(), "%*d|%-*d|%.*s|%*S", 4, 7, 4, 7, 2, "xyz", 6, L"жук");
    logLine(log.get(), "Оператор: %S, %ls, %.2S|%-5S|%lc", L"Иванов", L"Пётр", L"Сидор", L"ёж",
            static_cast<wint_t>(L'Я'));
    // %m prints the text for errno, so it is set right before the call; any library call in
    // between could change it.
    errno = ENOENT;
    logLine(log.get(), "open: %m");

    const std::vector<std::string> expected = {
        "42|   42|42   |00042|+42|ff|010|18446744073709551615|-3",
        "3.142| 1.23e+04|0.0001|1.5|2.500000",
        "abc|ab|ab  |x|%|7|-7|-5|(null)",
        "   7|7   |xy|   жук",
        "Оператор: Иванов, Пётр, Си|ёж   |Я",
        "open: No such file or directory",
    };
    EXPECT_EQ(messages("api"), expected);
}

// The limit covers the complete line: 24 bytes of stamp, 293 of message and 2 for CR LF make 319.
// The line end is kept and the message gives way.
TEST_F(LoggerTest, LongMessageIsCutToOneLineOf319Bytes) {
    makeLogFolder();
    const auto log = createLogger("api");
    log->open(true);
    logLine(log.get(), "%s", std::string(1000, 'a').c_str());

    const std::string text = platform::readFile("logs/api.log").value();
    const std::size_t headerEnd = text.find("\r\n") + 2;
    const std::string line = text.substr(headerEnd);
    EXPECT_EQ(line.size(), Logger1::kMaxLineBytes);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(line.find("\r\n"), line.size() - 2);
    EXPECT_EQ(messageOf(line), std::string(293, 'a') + "\r\n");
}

TEST_F(LoggerTest, CutNeverSplitsACharacter) {
    makeLogFolder();
    const auto log = createLogger("api");
    log->open(true);
    // Characters of two, three and four bytes behind ASCII prefixes of every
    // length modulo four, so that the limit falls inside each of them.
    const std::vector<std::wstring> characters = {L"ж", L"€", L"\U0001F600"};
    for (const std::wstring& c : characters) {
        std::wstring text;
        for (int i = 0; i < 300; ++i)
            text += c;
        for (int prefix = 0; prefix < 4; ++prefix)
            logLine(log.get(), "%s%S", std::string(prefix, 'x').c_str(), text.c_str());
    }

    const std::vector<std::string> lines = linesOf("logs/api.log");
    // One header and 3 * 4 messages, 13 lines.
    ASSERT_EQ(lines.size(), 1 + characters.size() * 4);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string message = messageOf(lines[i]);
        EXPECT_LE(lines[i].size() + 2, Logger1::kMaxLineBytes);
        // Dropping a split character costs at most three bytes, so a line has at least 316 of the
        // 319. Two ASCII bytes and four-byte characters show the extreme: 2 + 72 * 4 = 290 of the
        // 293 message bytes are used. The +2 stands for the CR LF that linesOf removed.
        EXPECT_GT(lines[i].size() + 2, Logger1::kMaxLineBytes - 4);
        EXPECT_TRUE(isValidUtf8(message)) << "line " << i;
    }
}

// The header depends on the file being empty, not on its being new. The engine file already has
// content, so its first line must remain and no header may follow it.
TEST_F(LoggerTest, EmptyFileGetsTheHeaderAndAnOldOneIsAppendedTo) {
    makeLogFolder();
    platform::replaceFile("logs/api.log", "");
    platform::replaceFile("logs/engine.log", "earlier line\r\n");
    const auto api = createLogger("api");
    const auto engine = createLogger("engine");
    api->open(true);
    engine->open(true);
    logLine(api.get(), "first");
    logLine(engine.get(), "next");

    EXPECT_EQ(messages("api"), std::vector<std::string>{"first"});
    const std::vector<std::string> lines = linesOf("logs/engine.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(messageOf(lines[1]), "next");
}

TEST_F(LoggerTest, MainLogRotatesAboveTheLimitAndKeepsOneBackup) {
    struct Case {
        std::uint64_t size;
        bool rotates;
    };
    // The limit itself is still allowed: 5'000'000 bytes stay, one more byte rotates.
    for (const Case& c : {Case{5'000'000, false}, Case{5'000'001, true}}) {
        SCOPED_TRACE(c.size);
        fs::remove_all("logs");
        makeLogFolder();
        platform::replaceFile("logs/tvk.log", "");
        // Extends the file with zero bytes, which gives the exact size without writing five
        // megabytes of text.
        fs::resize_file("logs/tvk.log", c.size);
        platform::replaceFile("logs/tvk.1.log", "previous backup");
        const auto log = createLogger("tvk");
        // No open(true) before this, as the main log writes without being switched on.
        logLine(log.get(), "after");

        if (c.rotates) {
            // The backup now has the size of the old log, so the previous backup was replaced and
            // not moved on to a further name.
            EXPECT_EQ(fs::file_size("logs/tvk.1.log"), c.size);
            EXPECT_EQ(messages("tvk"), std::vector<std::string>{"after"});
        } else {
            EXPECT_EQ(platform::readFile("logs/tvk.1.log"), "previous backup");
            EXPECT_GT(fs::file_size("logs/tvk.log"), c.size);
        }
    }
}

TEST_F(LoggerTest, OpenLoggerRotatesWhenItsFileGrowsPastTheLimit) {
    makeLogFolder();
    const auto log = createLogger("api");
    log->open(true);
    logLine(log.get(), "one");
    // Grows the file behind the logger's back. The next line must notice it, so the size has to be
    // checked when writing and not only when opening. "one" moves to the backup with the old file.
    fs::resize_file("logs/api.log", 5'000'001);
    logLine(log.get(), "two");

    EXPECT_EQ(fs::file_size("logs/api.1.log"), 5'000'001u);
    EXPECT_EQ(messages("api"), std::vector<std::string>{"two"});
}

TEST_F(LoggerTest, NothingIsWrittenWithoutTheLogFolder) {
    const auto main = createLogger("tvk");
    const auto api = createLogger("api");
    api->open(true);
    logLine(main.get(), "main line");
    logLine(api.get(), "api line");
    logLine(mainLog(), "global main line");

    // The whole folder is checked, so creating logs on demand would fail the test as well as
    // writing a file elsewhere in it.
    EXPECT_TRUE(fs::is_empty(_dir.path()));
}

TEST_F(LoggerTest, LoggerWritesOnlyWhileSwitchedOn) {
    makeLogFolder();
    const auto log = createLogger("api");
    logLine(log.get(), "before open");
    // Neither creating the logger nor logging while it is off may leave an empty file behind.
    EXPECT_FALSE(fs::exists("logs/api.log"));
    log->open(true);
    logLine(log.get(), "on");
    log->open(false);
    logLine(log.get(), "off");
    EXPECT_EQ(messages("api"), std::vector<std::string>{"on"});
}

TEST_F(LoggerTest, DeletedLogFolderStopsWritingUntilItIsCreatedAgain) {
    makeLogFolder();
    const auto log = createLogger("api");
    log->open(true);
    logLine(log.get(), "before");
    fs::remove_all("logs");
    // This line is lost, not kept for later: after the folder returns, the log holds the header
    // and "after" only. No second open(true) is needed, so the switch survives the missing folder.
    logLine(log.get(), "while switched off");
    EXPECT_FALSE(fs::exists("logs"));

    makeLogFolder();
    logLine(log.get(), "after");
    EXPECT_EQ(messages("api"), std::vector<std::string>{"after"});
}

TEST_F(LoggerTest, MainLogIsMadeOnFirstUseAndWritesIntoTheWorkingFolder) {
    makeLogFolder();
    LoggerBase* log = mainLog();
    ASSERT_NE(log, nullptr);
    // Repeated calls share one logger. It may have been made by an earlier test in the same
    // process, so its path must follow the current working folder and not the one at its creation.
    EXPECT_EQ(mainLog(), log);
    logLine(log, "Application start: %s %s", "4.367", "17.12.2020");
    EXPECT_EQ(messages("tvk"), std::vector<std::string>{"Application start: 4.367 17.12.2020"});
}

// A line takes at most 24 + 18 + 200 + 2 = 244 bytes, below the limit of 319, and 1200 lines stay
// far under the rotation size. A missing or damaged line can thus come only from threads
// disturbing each other.
TEST_F(LoggerTest, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    makeLogFolder();
    for (const char* name : {"tvk", "api"}) {
        SCOPED_TRACE(name);
        const auto log = createLogger(name);
        log->open(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                // Each thread has its own letter, so text from two threads in one line breaks the
                // pattern.
                const std::string padding(200, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i)
                    logLine(log.get(), "thread %d line %d %s", t, i, padding.c_str());
            });
        }
        // All threads have to finish before the file is read and before log, which they hold by
        // reference, goes away.
        for (std::thread& thread : threads)
            thread.join();

        // The back reference demands 200 equal letters: the captured one and 199 repeats.
        const std::regex shape(R"(thread (\d) line (\d+) ([a-d])\3{199})");
        std::vector<int> next(kThreads, 0);
        const std::vector<std::string> lines = messages(name);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
        for (const std::string& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
            const int t = std::stoi(m[1]);
            EXPECT_EQ(m[3].str()[0], 'a' + t);
            // Lines of different threads may mix in any order, but those of one thread must appear
            // as 0, 1, 2 and so on. The counter per thread finds lost, doubled and swapped lines.
            EXPECT_EQ(std::stoi(m[2]), next[t]++);
        }
    }
}

}  // namespace
