// Balancing series and history files: file names, what the writer appends,
// the reader with the older item forms, and the run operations.
#include <algorithm>
#include <filesystem>

#include "workpiece/PieceFixture.h"

using namespace testing_piece;

namespace {

// Fields that are not set here keep the defaults of LocalTime. The name tests need a fixed time so
// that the expected stem can be written out in full.
LocalTime startAt(int year, int month, int day, int hour, int minute, int second) {
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// The keys of the lines of a settings-format text, in order.
std::vector<std::string> keysOf(const std::wstring& text) {
    // A line counts only if it holds " = " with both spaces, and it is split at the first one, so
    // a value may contain the separator itself. Lines without it are skipped silently:
    // "d_history_vals =" with nothing after the sign gives no key.
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(L'\n', pos);
        // The last line may lack its line feed. It then runs to the end of the text, and the step
        // to end + 1 takes pos past the size, which ends the loop.
        if (end == text.npos) end = text.size();
        const std::wstring line = text.substr(pos, end - pos);
        const std::size_t eq = line.find(L" = ");
        if (eq != line.npos) keys.push_back(platform::toUtf8(line.substr(0, eq)));
        pos = end + 1;
    }
    return keys;
}

// std::count returns a signed difference. The cast keeps the comparisons with 0u and 2u free of
// mixed signs.
std::size_t countKey(const std::vector<std::string>& keys, const std::string& key) {
    return static_cast<std::size_t>(std::count(keys.begin(), keys.end(), key));
}

}  // namespace

// Every test starts with planes 1 and 2 in use and no runs. The usual course is to add runs
// through the fixture's piece, note the file name, drop or close that piece and read the file with
// a second one, so that what is compared comes from the file and not from memory.
class SeriesTest : public PieceTest {
protected:
    // All four plane rows are cleared first, so that only the two planes named afterwards are in
    // use, whatever the base class has set up.
    void SetUp() override {
        PieceTest::SetUp();
        for (int plane = 1; plane <= 4; ++plane)
            setPlane(store(), plane, {0});
        usePlanes({1, 2});
    }
    // The values are numbered so that a run can be told by them: run i has unbalance 10+i at 20+i
    // degrees and amplitude 1.5+i at phase 33+i in the first plane, and 30+i, 40+i, 2.5+i and 44+i
    // in the second. The count starts at 0 in each call, so a second call repeats the values of
    // the first.
    void addRuns(int n) {
        for (int i = 0; i < n; ++i)
            piece().addRun(&_name, L"Иванов",
                           makeRun({{10.0 + i, 20.0 + i, 0, 0, 1.5 + i, 33.0 + i},
                                    {30.0 + i, 40.0 + i, 0, 0, 2.5 + i, 44.0 + i}}));
    }
    // The path follows the piece's current full name, which carries the start time of the series.
    // Ask for it while the piece that wrote the series still exists; tests that replace the piece
    // keep a copy.
    std::string historyFile() {
        return "history/" + platform::toUtf8(piece().getName(true)) + ".dat";
    }

    // The underscore is deliberate test data: the time stamp is also set off by one, so a reader
    // that cut at the first underscore would return only part of the name.
    std::wstring _name = L"Вал_шлицевой";
};

TEST(HistoryNames, StemHoldsNameClientAndStartTime) {
    const LocalTime t = startAt(2020, 12, 17, 9, 5, 3);
    struct Case {
        const wchar_t* client;
        const wchar_t* doc;
        const wchar_t* stem;
    };
    // Client and document number share one pair of brackets, joined by # only when both are given;
    // with neither there are no brackets. The time is padded to fourteen digits, so 9:05:03
    // becomes 090503.
    for (const Case& c : {Case{L"", L"", L"Вал_20201217090503"},
                          Case{L"ООО Ромашка", L"", L"Вал(ООО Ромашка)_20201217090503"},
                          Case{L"", L"17", L"Вал(17)_20201217090503"},
                          Case{L"ООО", L"17", L"Вал(ООО#17)_20201217090503"}})
        EXPECT_EQ(Piece::historyStem(L"Вал", c.client, c.doc, t), c.stem) << c.stem;
}

TEST(HistoryNames, UnsafeCharactersAndLongNamesAreMadeSafe) {
    const LocalTime t = startAt(2021, 1, 2, 3, 4, 5);
    // Each separator, wildcard, quote and bracket of the input turns into one underscore, while
    // the dots stay. Without its slash the leading ".." is just part of a file name.
    EXPECT_EQ(Piece::historyStem(L"../a/b\\c:d*e?f\"g<h>i|j", L"", L"", t),
              L".._a_b_c_d_e_f_g_h_i_j_20210102030405");

    // 127 Cyrillic characters are 254 bytes: the name gives way, never the
    // time stamp.
    const std::wstring longName(127, L'Ж');
    // The client in brackets takes 14 bytes, the stamp with its underscore 15 and the extension 4,
    // 33 in all. That leaves 222 of 255 bytes, or 111 two-byte letters, for the name.
    const std::wstring stem = Piece::historyStem(longName, L"Клиент", L"", t);
    const std::string bytes = platform::toUtf8(stem + L".dat");
    EXPECT_LE(bytes.size(), 255u);
    // The lower bound catches a cut that takes off far more of the name than the limit asks for.
    EXPECT_GT(bytes.size(), 245u);
    EXPECT_TRUE(stem.ends_with(L"(Клиент)_20210102030405")) << platform::toUtf8(stem);
    EXPECT_TRUE(stem.starts_with(L"ЖЖЖ"));
}

TEST(HistoryNames, NameIsRecoveredWithoutSuffixAndWithItsUnderscores) {
    struct Case {
        const wchar_t* file;
        const wchar_t* client;
        const wchar_t* doc;
        const wchar_t* name;
    };
    // The text after the last underscore goes, and it need not be a time stamp: "abc_def" gives
    // "abc". A bracketed part goes only when it matches the client and document passed in, which
    // is why "Вал (1)" keeps its own brackets.
    for (const Case& c : {
             Case{L"Вал_шлицевой_20201217090503.dat", L"", L"", L"Вал_шлицевой"},
             Case{L"Вал(ООО#17)_20201217090503.dat", L"ООО", L"17", L"Вал"},
             Case{L"Вал(ООО)_20201217090503.dat", L"ООО", L"", L"Вал"},
             Case{L"Вал (1)_20201217090503.dat", L"", L"", L"Вал (1)"},
             Case{L"Ротор.dat", L"", L"", L"Ротор"},
             Case{L"a.dat", L"", L"", L"a"},
             Case{L"abc_def.dat", L"", L"", L"abc"},
         })
        EXPECT_EQ(Piece::nameFromHistoryFile(c.file, c.client, c.doc), c.name)
            << platform::toUtf8(c.file);
}

TEST_F(SeriesTest, FirstRunWritesTheStoreImageThenOnlyRunLines) {
    // The client has to be set before the first run, because that run creates the file and fixes
    // its name.
    store().setString("client", L"ООО");
    addRuns(1);
    ASSERT_TRUE(piece().hasOpenHistory());
    EXPECT_TRUE(piece().getName(true).starts_with(L"Вал_шлицевой(ООО)_"));
    const std::vector<std::string> first = keysOf(readText(historyFile()));
    // Guards the iterator arithmetic below: end() - 4 is valid only with at least four keys, and
    // the fifth stands for the image before them.
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first.front(), "tvk");
    const std::vector<std::string> tail(first.end() - 4, first.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"operator", "d_history_time", "d_history_vals2",
                                              "scales"}));
    // One operator line belongs to the store image and the other to the run's own lines.
    EXPECT_EQ(countKey(first, "operator"), 2u);

    addRuns(1);
    const std::vector<std::string> second = keysOf(readText(historyFile()));
    // Three more lines, not four: the operator is the same as for the first run, so no line is
    // written for it again.
    ASSERT_EQ(second.size(), first.size() + 3);
    const std::vector<std::string> added(second.end() - 3, second.end());
    EXPECT_EQ(added, (std::vector<std::string>{"d_history_time", "d_history_vals2", "scales"}));
    EXPECT_EQ(store().getString("operator"), L"Иванов");
}

TEST_F(SeriesTest, SeriesReadsBackIntoIdenticalRuns) {
    addRuns(3);
    piece().deleteRun();  // the newest: 2 runs stay
    const std::wstring file = piece().getName(true) + L".dat";
    std::vector<RunRecord> written;
    for (int i = 0; i < 2; ++i)
        written.push_back(*piece().getRun(i));
    // The runs were copied by value above because getRun points into the piece that is destroyed
    // here.
    _piece.reset();

    Piece read;
    ASSERT_TRUE(read.loadHistory(file, false));
    EXPECT_TRUE(read.isHistoryView());
    EXPECT_EQ(read.getName(false), L"Вал_шлицевой");
    EXPECT_EQ(read.getName(true) + L".dat", file);
    int runs = 0;
    // The index is zero-based and stands on the last run read, 1 of 2.
    EXPECT_EQ(read.getRunIndex(&runs), 1);
    ASSERT_EQ(runs, 2);
    for (int i = 0; i < 2; ++i) {
        const RunRecord& a = written[static_cast<std::size_t>(i)];
        const RunRecord& b = *read.getRun(i);
        EXPECT_EQ(std::wstring(a.time), std::wstring(b.time));
        EXPECT_EQ(b.flag, 1);
        for (int k = 0; k < 2; ++k) {
            EXPECT_DOUBLE_EQ(a.planes[k].unbalance, b.planes[k].unbalance) << i << k;
            EXPECT_DOUBLE_EQ(a.planes[k].unbalanceAngle, b.planes[k].unbalanceAngle);
            EXPECT_DOUBLE_EQ(a.planes[k].amplitude, b.planes[k].amplitude);
            EXPECT_DOUBLE_EQ(a.planes[k].phase, b.planes[k].phase);
        }
    }
    // The last run is loaded into the result table: row 2 and the
    // correction opposite the unbalance for a plane corrected by adding.
    double v = 0, a = 0;
    read.getResult(2, 1, &v, &a);
    // The last remaining run is i = 1, since the third was deleted: its second plane has 30 + 1 =
    // 31 at 40 + 1 = 41 degrees. The correction in row 1 is 31 / 100 = 0.31 at 41 + 180 = 221
    // degrees.
    EXPECT_DOUBLE_EQ(v, 31);
    EXPECT_DOUBLE_EQ(a, 41);
    read.getResult(1, 1, &v, &a);
    EXPECT_DOUBLE_EQ(v, 31.0 / 100);
    EXPECT_DOUBLE_EQ(a, 221);
    EXPECT_GE(read.seriesStart().year, 2020);
}

TEST_F(SeriesTest, ReaderItemsDoNotReappear) {
    store().setString("client", L"ООО");
    addRuns(2);
    const std::wstring file = piece().getName(true) + L".dat";
    _piece.reset();

    Piece read;
    ASSERT_TRUE(read.loadHistory(file, true));
    EXPECT_FALSE(read.isHistoryView());
    EXPECT_EQ(read.storage().getString("client"), L"ООО");
    // Run lines are consumed into run records while reading. Had they stayed as items of the
    // store, the next save of the workpiece would write them into its file.
    for (const auto& item : read.storage().getConfig().items())
        EXPECT_FALSE(item->key().starts_with("d_history") || item->key() == "scales")
            << item->key();
    // A new run resumes the same file.
    const std::wstring name = L"Вал";
    read.addRun(&name, L"Петров", makeRun({{1, 2}, {3, 4}}));
    // The name passed to addRun differs from that of the series, yet the open file is kept: the
    // name matters only when a run has to start a new file.
    EXPECT_EQ(read.getName(true) + L".dat", file);
    int runs = 0;
    read.getRunIndex(&runs);
    EXPECT_EQ(runs, 3);
    // The workpiece's file image gets no run lines.
    const std::vector<std::string> keys =
        keysOf(platform::fromUtf16Le(read.storage().getConfig().serialize()));
    // One sum covers both the newer and the older key for values, so a single leftover of either
    // form fails the check.
    EXPECT_EQ(countKey(keys, "d_history_vals2") + countKey(keys, "d_history_time") +
                  countKey(keys, "d_history_vals") + countKey(keys, "scales"),
              0u);
}

TEST_F(SeriesTest, OlderItemFormsRead) {
    std::wstring header =
        L"tvk = 1\nplane = 1,100,0,0,10,100,0,0,0,0,0,0,0,0\n"
        L"plane = 1,200,0,0,10,50,0,0,0,0,0,0,0,0\n"
        L"plane = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
        L"plane = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    writeText("history/Старый_20190101120000.dat",
              header +
                  L"d_history_time = 12:01\n"
                  L"d_history_vals = 1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,0,11,12,0,0,21,22,0,0\n"
                  L"d_history_time = 12:05:33\n"
                  L"d_history_vals = 9,10,11,12,13,14,15,16,0,0,0,0,0,0,0,0\n"
                  L"d_history_del = -1\n"
                  L"d_history_del = 7\n");
    // The older line holds four values for each plane, sixteen in all, then four amplitudes and
    // four phases. For the second plane that makes 5 the unbalance, 12 the amplitude and 22 the
    // phase. The two deletions name runs -1 and 7, which do not exist among two runs, and are
    // passed over.
    ASSERT_TRUE(piece().loadHistory(L"Старый_20190101120000.dat", false));
    int runs = 0;
    piece().getRunIndex(&runs);
    ASSERT_EQ(runs, 2);
    const RunRecord& a = *piece().getRun(0);
    EXPECT_EQ(std::wstring(a.time), L"12:01");
    EXPECT_DOUBLE_EQ(a.planes[0].unbalance, 1);
    EXPECT_DOUBLE_EQ(a.planes[0].correctionAngle, 4);
    EXPECT_DOUBLE_EQ(a.planes[1].unbalance, 5);
    EXPECT_DOUBLE_EQ(a.planes[1].amplitude, 12);
    EXPECT_DOUBLE_EQ(a.planes[1].phase, 22);
    // 16 values: no amplitudes or phases, and none left over from the line
    // before; the time is cut to seven characters.
    const RunRecord& b = *piece().getRun(1);
    EXPECT_EQ(std::wstring(b.time), L"12:05:3");
    EXPECT_DOUBLE_EQ(b.planes[1].unbalance, 13);
    EXPECT_DOUBLE_EQ(b.planes[0].amplitude, 0);
    EXPECT_DOUBLE_EQ(b.planes[1].phase, 0);
    EXPECT_EQ(piece().getName(false), L"Старый");
    // The start of the series comes from the stamp in the file name, here 2019-01-01 12:00:00, as
    // the lines of the file hold no date.
    EXPECT_EQ(piece().seriesStart().year, 2019);
    EXPECT_EQ(piece().seriesStart().hour, 12);

    // A deletion recorded in the file removes its run.
    writeText("history/Д_20190101120000.dat",
              header +
                  L"d_history_time = 1\nd_history_vals2 = 1,2,3,4,5,6,7,8\n"
                  L"d_history_time = 2\nd_history_vals2 = 9,9,9,9,9,9,9,9\n"
                  L"d_history_del = 0\n");
    Piece other;
    // Deletions are replayed by index in file order: run 0 is the one with time "1", so only "2"
    // is left.
    ASSERT_TRUE(other.loadHistory(L"Д_20190101120000.dat", false));
    other.getRunIndex(&runs);
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(std::wstring(other.getRun(0)->time), L"2");
}

TEST_F(SeriesTest, NamesFromOutsideStayInTheHistoryFolder) {
    // This file really exists one level above the history folder, so the refusal of the first name
    // cannot be put down to a missing file.
    writeText("secret.dat", L"tvk = 1\n");
    for (const wchar_t* name : {L"../secret.dat", L"a/b.dat", L"..", L"", L"x\\y.dat"})
        EXPECT_FALSE(piece().loadHistory(name, true)) << platform::toUtf8(name);
    EXPECT_FALSE(piece().hasOpenHistory());
    // A missing file is not a series to resume.
    EXPECT_FALSE(piece().loadHistory(L"нет_20200101000000.dat", true));
    // Starting from -1 shows that the call itself writes the count of 0.
    int runs = -1;
    piece().getRunIndex(&runs);
    EXPECT_EQ(runs, 0);
}

TEST_F(SeriesTest, OversizedFileStaysOpenAndIsAppendedAtItsEnd) {
    const std::string line = platform::toUtf16Le(L"x = " + std::wstring(400, L'a') + L"\n");
    std::string bytes = platform::toUtf16Le(L"tvk = 1\n");
    bytes.reserve(Config::kMaxFileBytes + line.size());
    // Whole lines are added until the size is just over the limit, so the file ends with a
    // complete line and the text appended later starts on its own.
    while (bytes.size() <= Config::kMaxFileBytes)
        bytes += line;
    platform::makeDirectories("history");
    ASSERT_TRUE(platform::replaceFile("history/Большой_20200101000000.dat", bytes));
    const std::string before = readBytes("history/Большой_20200101000000.dat");
    // Two results have to be kept apart: the load reports failure because the file is too large to
    // read, but the file stays open for appending. The resumed series can thus go on without
    // losing what it holds.
    EXPECT_FALSE(piece().loadHistory(L"Большой_20200101000000.dat", true));
    ASSERT_TRUE(piece().hasOpenHistory());
    piece().setString("doc_n", L"42");
    const std::string after = readBytes("history/Большой_20200101000000.dat");
    ASSERT_GT(after.size(), before.size());
    // The old bytes must be an exact prefix of the new file; rewriting it from what was read would
    // lose them.
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(platform::fromUtf16Le(after.substr(before.size())), L"doc_n = 42\n");
}

TEST_F(SeriesTest, DeletingAndFlaggingRuns) {
    addRuns(1);
    piece().deleteRun();
    int runs = 0;
    piece().getRunIndex(&runs);
    EXPECT_EQ(runs, 1) << "the only run stays";

    // With the run that could not be deleted there are now three, and the newest, index 2, is
    // current. Deleting it moves the current index to 1 and records "d_history_del = 2", the index
    // the run had before it went.
    addRuns(2);
    EXPECT_EQ(piece().getRunIndex(&runs), 2);
    piece().deleteRun();
    EXPECT_EQ(piece().getRunIndex(&runs), 1);
    EXPECT_EQ(runs, 2);
    const std::vector<std::string> keys = keysOf(readText(historyFile()));
    EXPECT_EQ(keys.back(), "d_history_del");
    EXPECT_TRUE(readText(historyFile()).ends_with(L"d_history_del = 2\n"));

    piece().setRunFlag(0, false);
    // There is no run 5; the call must leave both remaining flags alone.
    piece().setRunFlag(5, false);
    EXPECT_EQ(piece().getRun(0)->flag, 0);
    EXPECT_EQ(piece().getRun(1)->flag, 1);

    piece().stepRun(false);
    EXPECT_EQ(piece().getRunIndex(nullptr), 0);
    // Stepping stops at either end and does not wrap round: a second step back stays at 0, and of
    // two steps forward only the first moves, to 1.
    piece().stepRun(false);
    EXPECT_EQ(piece().getRunIndex(nullptr), 0);
    piece().stepRun(true);
    piece().stepRun(true);
    EXPECT_EQ(piece().getRunIndex(nullptr), 1);
    piece().selectRun(7);
    EXPECT_EQ(piece().getRunIndex(nullptr), 1);
}

// The three readers treat an index differently, with runs 0 to 2 present. The vibration reader
// takes a negative index as the newest run, so -5 gives 2.5 + 2 = 4.5. The unbalance reader counts
// back from the end: -1 is run 2 and -2 is run 1. The result reader gives 0 for -1.
TEST_F(SeriesTest, RunReadsCountFromTheNewest) {
    addRuns(3);
    double phase = 0, angle = -1;
    EXPECT_DOUBLE_EQ(piece().getRunVibration(-5, 1, &phase), 4.5);
    EXPECT_DOUBLE_EQ(phase, 46);
    EXPECT_DOUBLE_EQ(piece().getRunVibration(0, 0, &phase), 1.5);
    EXPECT_DOUBLE_EQ(piece().getRunVibration(3, 0, nullptr), 0);
    EXPECT_DOUBLE_EQ(piece().getRunUnbalance(-1, 0, &angle), 12);
    EXPECT_DOUBLE_EQ(angle, 22);
    EXPECT_DOUBLE_EQ(piece().getRunUnbalance(-2, 1, nullptr), 31);
    angle = -1;
    EXPECT_DOUBLE_EQ(piece().getRunUnbalance(-5, 0, &angle), 0);
    // An index too far back returns 0 and leaves the caller's angle untouched, hence the marker
    // value -1.
    EXPECT_EQ(angle, -1);
    EXPECT_DOUBLE_EQ(piece().getRunUnbalance(0, 4, nullptr), 0);

    std::uint8_t flag = 0;
    EXPECT_DOUBLE_EQ(piece().getRunResult(1, 0, &angle, true, &flag), 11);
    EXPECT_DOUBLE_EQ(angle, 21);
    EXPECT_EQ(flag, 1);
    // The result read with true also made run 1 the current one; after the three additions it was
    // run 2.
    EXPECT_EQ(piece().getRunIndex(nullptr), 1);
    EXPECT_DOUBLE_EQ(piece().getRunResult(-1, 0, nullptr, true, nullptr), 0);
}

TEST_F(SeriesTest, ChangedTextsAndPlaneRowsGoIntoTheOpenFile) {
    piece().setString("client", L"А");  // no file yet: nothing written
    addRuns(1);
    // The client set before the first run is already in the file's image, so setting the same text
    // again must not make the file grow.
    const std::size_t size = readBytes(historyFile()).size();
    piece().setString("client", L"А");
    EXPECT_EQ(readBytes(historyFile()).size(), size) << "unchanged text";
    piece().setString("client", L"Б");
    EXPECT_TRUE(readText(historyFile()).ends_with(L"client = Б\n"));
    piece().writeParamsToHistory();
    const std::vector<std::string> keys = keysOf(readText(historyFile()));
    // One row is written for each of the four planes, although only two are in use.
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              std::vector<std::string>(4, "plane"));

    piece().newSeries();
    EXPECT_FALSE(piece().hasOpenHistory());
    EXPECT_EQ(piece().getRun(0), nullptr);
}

TEST_F(SeriesTest, LongSeriesBeyondTheOldReaderLimitReads) {
    addRuns(400);
    const std::wstring file = piece().getName(true) + L".dat";
    // Makes sure that the file is really longer than the limit this test is about; with shorter
    // run lines the test would otherwise pass without testing anything.
    ASSERT_GT(readBytes(historyFile()).size(), 32000u);
    _piece.reset();
    Piece read;
    ASSERT_TRUE(read.loadHistory(file, true));
    int runs = 0;
    read.getRunIndex(&runs);
    EXPECT_EQ(runs, 400);
    // The last run has i = 399, so its first plane reads 10 + 399 = 409.
    EXPECT_DOUBLE_EQ(read.getRun(399)->planes[0].unbalance, 409);
}

TEST_F(SeriesTest, DamagedCountsInTheHeaderGetTheWorkpieceFileChecks) {
    // Plane 1 at constructive angles with a count no table can have, as a
    // damaged or foreign history file might hold it.
    writeText("history/Счёт_20200101000000.dat",
              L"tvk = 1\nplane = 1,100,0,0,10,100,0,1,1,20,99999,0,0,0\n"
              L"plane = 1,200,0,0,10,50,0,0,0,0,0,0,0,0\n"
              L"plane = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
              L"plane = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
              L"d_history_time = 1\nd_history_vals2 = 1,2,3,4,5,6,7,8\n");
    ASSERT_TRUE(piece().loadHistory(L"Счёт_20200101000000.dat", false));
    ASSERT_TRUE(piece().isConstrAngles(1));
    // The count of 99999 is brought down to the largest one allowed, while the plane keeps its
    // constructive angles.
    EXPECT_EQ(store().getParam(1, workpiece::column::kPositions), workpiece::kMaxPositions);
}

TEST_F(SeriesTest, MachineTestRunShowsTheControlMassUncut) {
    setSupports({true, true, false, false});
    general()[2] = 10;
    // Service mode is on only around the change of scheme and is switched off again before the
    // runs are added.
    testing_workpiece::setServiceMode(true);
    ASSERT_EQ(store().changeScheme(-1), 6);
    testing_workpiece::setServiceMode(false);
    // Umar 4 g mm over a test-mass radius of 35 mm: plane 2's control mass
    // is 10 Umar / r = 1.142857 g.
    store().setPlaneParam(1 * 14 + 6, 35);
    // The value just set is item 6 in the row of plane 2, with 14 items to a row. The mass follows
    // from it as 10 * 4 / 35 = 40 / 35 = 8 / 7.
    ASSERT_NEAR(store().getParam(2, 7), 8.0 / 7.0, 1e-12);
    for (int i = 0; i < 8; ++i)
        piece().addRun(nullptr, L"",
                       makeRun({{100.0, 10.0, 0, 0, 1, 0}, {200.0, 20.0, 0, 0, 1, 0}}));
    // Run 8 lies in the second phase of the test, one step into it.
    int offset = -1;
    ASSERT_EQ(piece().getTestPhase(8, &offset, nullptr), 1);
    // Runs are selected from 0 but counted from 1 in the test phase, so index 7 is run 8.
    piece().selectRun(7);
    double mass = 0, angle = 0;
    piece().getResult(1, 1, &mass, &angle);
    // The narrow tolerance is the point here: a mass rounded for display, such as 1.14, would
    // fail.
    EXPECT_NEAR(mass, 8.0 / 7.0, 1e-12);
    // The control mass moves on by 30 degrees with each step of the phase, so one step into it the
    // angle is 30.
    EXPECT_DOUBLE_EQ(angle, 30.0 * offset);
}

namespace {

// The runs a workpiece holds, for comparing memory with what a file reads
// back as.
std::vector<RunRecord> runsOf(Piece& piece) {
    // The records are copied, so the list stays valid after the piece is changed or replaced.
    int count = 0;
    piece.getRunIndex(&count);
    std::vector<RunRecord> runs;
    for (int i = 0; i < count; ++i)
        runs.push_back(*piece.getRun(i));
    return runs;
}

// A different count ends only this helper, not the calling test, and keeps the loop from indexing
// past the shorter list. Times, unbalances, amplitudes and phases are compared in all four planes;
// correction values and flags are not.
void expectSameRuns(const std::vector<RunRecord>& got, const std::vector<RunRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(std::wstring(got[i].time), std::wstring(want[i].time)) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(got[i].planes[k].unbalance, want[i].planes[k].unbalance) << i;
            EXPECT_DOUBLE_EQ(got[i].planes[k].unbalanceAngle, want[i].planes[k].unbalanceAngle);
            EXPECT_DOUBLE_EQ(got[i].planes[k].amplitude, want[i].planes[k].amplitude);
            EXPECT_DOUBLE_EQ(got[i].planes[k].phase, want[i].planes[k].phase);
        }
    }
}

}  // namespace

TEST_F(SeriesTest, ResumedSeriesWithADamagedEndKeepsEveryLaterRun) {
    // What a power loss leaves at the end of the file after two runs.
    struct Case {
        const char* name;
        // Raw bytes rather than text, because one case leaves half a UTF-16 unit.
        std::string tail;
    } cases[] = {
        {"last line cut", platform::toUtf16Le(L"d_history_vals2 = 664,665,6")},
        {"cut inside a run", platform::toUtf16Le(L"d_history_time = 04:24\nd_history_vals2 = 6")},
        {"zeros", std::string(64, '\0')},
        {"zeros after a cut line", platform::toUtf16Le(L"scal") + std::string(7, '\0')},
        {"odd last byte", std::string(1, 'd')},
        {"a run hidden behind a NUL",
         platform::toUtf16Le(std::wstring(1, L'\0') +
                             L"\nd_history_time = 01:02\nd_history_vals2 = 1,2,3,4,5,6,7,8\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own series, and the planes have to be chosen again because they
        // belong to the piece that was replaced.
        _piece = std::make_unique<Piece>();
        usePlanes({1, 2});
        addRuns(2);
        const std::wstring file = piece().getName(true) + L".dat";
        const std::string path = historyFile();
        piece().closeHistory();
        ASSERT_TRUE(platform::appendToFile(path, c.tail));

        // Resumed: the series goes on with a run and a deletion.
        _piece = std::make_unique<Piece>();
        piece().loadHistory(file, true);
        ASSERT_TRUE(piece().hasOpenHistory());
        // The damaged end must add nothing: neither the cut run nor the complete one behind the
        // NUL counts, only the two written properly.
        ASSERT_EQ(runsOf(piece()).size(), 2u);
        addRuns(2);
        piece().selectRun(1);
        piece().deleteRun();
        // Two runs read and two added make four; run 1 is then deleted.
        const std::vector<RunRecord> memory = runsOf(piece());
        ASSERT_EQ(memory.size(), 3u);
        piece().closeHistory();

        // This second reading shows whether the new lines were joined to the damaged end. A cut
        // line would swallow the first line after it, an odd byte would shift every later UTF-16
        // unit, and a NUL would stop the reader before the new runs.
        Piece read;
        ASSERT_TRUE(read.loadHistory(file, false));
        expectSameRuns(runsOf(read), memory);
    }
}

TEST_F(SeriesTest, FuzzedHistoryFileReadsBackTheRunsInMemory) {
    // Both lines read as old-style runs of zeros (the key ends one character
    // before "="); the reader stops at the NUL.
    setSupports({true, false, false, false});
    platform::makeDirectories("history");
    const std::string name = "history/Ф_20240101000000.dat";
    ASSERT_TRUE(platform::replaceFile(
        name, platform::toUtf16Le(std::wstring(L"d_history_vals2=\nd_history_vals =\n") +
                                  std::wstring(1, L'\0') + L"\n")));
    _piece = std::make_unique<Piece>();
    piece().loadHistory(L"Ф_20240101000000.dat", true);
    // The deletion has to land before the point where the reader stops. Written after the NUL it
    // would not be read, and the deleted run would come back.
    piece().deleteRun();
    const std::vector<RunRecord> memory = runsOf(piece());
    piece().closeHistory();

    Piece read;
    read.loadHistory(L"Ф_20240101000000.dat", false);
    expectSameRuns(runsOf(read), memory);
    // The file now ends where its text is whole.
    const std::string bytes = readBytes(name);
    EXPECT_EQ(bytes.size() % 2, 0u);
    // The bytes are checked in pairs because a single zero byte is normal in UTF-16: "d" is stored
    // as 64 00.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        EXPECT_FALSE(bytes[i] == '\0' && bytes[i + 1] == '\0') << "a NUL at byte " << i;
}

// A client text of 105 Cyrillic letters (the wizard takes 127) still gives
// a history file that a restart reads back.
TEST_F(SeriesTest, ALongClientTextStillGivesAHistoryFile) {
    // The letters take 220 bytes. With brackets, stamp, extension and the 23 bytes of the name,
    // the file name would come to 264 bytes, over the limit of 255, so it has to be shortened.
    store().setString("client", std::wstring(110, L'К'));
    addRuns(2);
    ASSERT_TRUE(piece().hasOpenHistory());
    const std::wstring file = piece().getName(true) + L".dat";
    EXPECT_LE(platform::toUtf8(file).size(), 255u);
    _piece.reset();
    Piece read;
    ASSERT_TRUE(read.loadHistory(file, true));
    EXPECT_EQ(runsOf(read).size(), 2u);
}

// A file that holds no series is reported as not read.
TEST_F(SeriesTest, AFileWithoutASeriesIsNotRead) {
    const std::wstring header = L"tvk = 1\nplane = 1,100,0,0,10,100,0,0,1\n";
    const std::wstring run = L"d_history_time = 10:00\nd_history_vals2 = 1,2,3,4\n";
    struct Case {
        const char* name;
        // The noise case passes its length of 9 explicitly, since the literal contains NULs and
        // would otherwise end at the first one.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no run", platform::toUtf16Le(header)},
        {"no workpiece image", platform::toUtf16Le(run)},
        {"narrow text", platform::toUtf8(header + run)},
        {"noise", std::string("\x01\xD8\x7F\x00\xFE\xFF\x0A\x00\x33", 9)},
    };
    platform::makeDirectories("history");
    for (const Case& c : cases) {
        for (bool resume : {false, true}) {
            // The file is written anew for every attempt, so that a resumed load cannot affect the
            // one after it.
            ASSERT_TRUE(platform::replaceFile("history/Вал_20240101000000.dat", c.bytes));
            Piece read;
            EXPECT_FALSE(read.loadHistory(L"Вал_20240101000000.dat", resume)) << c.name;
        }
    }
    // The counter-check: image and run together, in UTF-16, are accepted, so the refusals above
    // come from what each case lacks.
    ASSERT_TRUE(
        platform::replaceFile("history/Вал_20240101000000.dat", platform::toUtf16Le(header + run)));
    Piece read;
    EXPECT_TRUE(read.loadHistory(L"Вал_20240101000000.dat", false));
}

// Viewing a record and giving it protocol texts leaves its file as it was,
// also when runs are deleted or added in the view.
TEST_F(SeriesTest, AViewedRecordNeverChanges) {
    addRuns(3);
    const std::wstring file = piece().getName(true) + L".dat";
    const std::string path = historyFile();
    _piece.reset();
    const std::string bytes = readBytes(path);
    // The time of writing is compared as well, because rewriting the file with the same bytes
    // would not show in its contents.
    const auto written = std::filesystem::last_write_time(_dir.path() / path);

    Piece view;
    ASSERT_TRUE(view.loadHistory(file, false));
    view.setString("client", L"ООО Ромашка");
    view.setString("doc_n", L"18");
    view.writeParamsToHistory();
    view.deleteRun();
    // The text is changed in the view's memory all the same, so it can be used there without
    // reaching the file.
    EXPECT_EQ(view.getString("doc_n"), L"18");
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(_dir.path() / path), written);
}

// The last line of a record may end in CR alone; the lines a resumed series
// appends keep to their own lines, and so does that line.
TEST_F(SeriesTest, AResumedRecordEndingInCrKeepsItsLines) {
    for (const wchar_t* end : {L"\r", L"\r\r", L"\n\r"}) {
        SCOPED_TRACE(std::wstring(end).size());
        _piece = std::make_unique<Piece>();
        usePlanes({1, 2});
        addRuns(1);
        const std::wstring file = piece().getName(true) + L".dat";
        const std::string path = historyFile();
        piece().closeHistory();
        ASSERT_TRUE(
            platform::appendToFile(path, platform::toUtf16Le(L"doc_n = 42" + std::wstring(end))));

        _piece = std::make_unique<Piece>();
        ASSERT_TRUE(piece().loadHistory(file, true));
        EXPECT_EQ(piece().getString("doc_n"), L"42");
        addRuns(1);
        const std::vector<RunRecord> memory = runsOf(piece());
        piece().closeHistory();

        Piece read;
        ASSERT_TRUE(read.loadHistory(file, false));
        // The text must be the same after the resumed run as before it; had the first new line
        // been joined to this one, its value would be longer and the new run damaged.
        EXPECT_EQ(read.getString("doc_n"), L"42");
        expectSameRuns(runsOf(read), memory);
    }
}

// The parameters of a resumed or viewed series never go over the
// workpiece's file, and never bring back a deleted one.
TEST_F(SeriesTest, ASeriesFromTheHistoryNeverWritesTheWorkpieceFile) {
    platform::makeDirectories("db");
    general()[0] = 600;
    addRuns(1);
    const std::wstring file = piece().getName(true) + L".dat";
    piece().closeHistory();
    // The speed now differs between the series, 600, and the workpiece's file, 700. A save made
    // from the old series would therefore show in the bytes of the file.
    general()[0] = 700;
    ASSERT_TRUE(piece().loadOrSave(_name, true, true));
    const std::string current = readBytes("db/Вал_шлицевой.dat");

    // Resuming and viewing are both covered: a resumed series may add to its history file, but it
    // has no more right to the workpiece's file than a viewed one.
    for (bool resume : {true, false}) {
        Piece old;
        ASSERT_TRUE(old.loadHistory(file, resume));
        EXPECT_EQ(old.getSpeed(), 600);
        old.computeMandrels(false);
        EXPECT_FALSE(old.loadOrSave(_name, true, true));
        EXPECT_EQ(readBytes("db/Вал_шлицевой.dat"), current);
    }
    std::filesystem::remove(_dir.path() / "db" / "Вал_шлицевой.dat");
    Piece old;
    ASSERT_TRUE(old.loadHistory(file, true));
    EXPECT_FALSE(old.loadOrSave(_name, true, true));
    EXPECT_FALSE(std::filesystem::exists(_dir.path() / "db" / "Вал_шлицевой.dat"));
    // Once a workpiece file is loaded, it is the workpiece's again.
    ASSERT_TRUE(platform::replaceFile("db/Вал_шлицевой.dat", current));
    // The second argument chooses between saving, true, and loading, false. The load replaces the
    // parameters taken from the history, and only after it does the save succeed.
    ASSERT_TRUE(old.loadOrSave(_name, false, true));
    EXPECT_TRUE(old.loadOrSave(_name, true, true));
}
