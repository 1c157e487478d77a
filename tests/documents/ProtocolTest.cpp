// The balancing protocol, written from series that a workpiece kept in its
// history file and read back, checked in the text and the pixels of the
// PDF file and of the printed job.
#include "documents/Protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FolderPrintSink.h"
#include "PdfTools.h"
#include "documents/PieceProtocol.h"
#include "documents/ProtocolText.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

using doctest::FolderPrintSink;
using testing_workpiece::generalRow;
using testing_workpiece::setPlane;
using testing_workpiece::setSupports;

namespace {

constexpr double kSpeed = 1500;
constexpr double kMass = 2.5;
constexpr double kTolerance = 10;
constexpr double kRadius = 100;
const std::wstring kName = L"Ротор-7";

// Roll paper of a thermal printer, 80 mm wide, at 203 dots per inch.
documents::PrintMedia roll() {
    return {80 * 72 / 25.4, 297 * 72 / 25.4, 0, 0, 0, 0, 203};
}
documents::PrintMedia a4() {
    return {595.276, 841.89, 12, 12, 12, 12, 600};
}

PlaneRun plane(double d, double lambda, double amplitude, double phase) {
    PlaneRun p;
    p.unbalance = d;
    p.unbalanceAngle = lambda;
    p.amplitude = amplitude;
    p.phase = phase;
    return p;
}

// The lines of a text, each split into its words.
std::vector<std::vector<std::string>> lines(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        out.push_back(row);
    }
    return out;
}

bool hasLine(const std::string& text, const std::vector<std::string>& words) {
    for (const auto& row : lines(text))
        if (row == words) return true;
    return false;
}

// The rows of the run table: the lines that start with a run number and hold
// `columns` values after it.
std::vector<std::vector<std::string>> runRows(const std::string& text, std::size_t columns) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : lines(text))
        if (row.size() == columns + 1 && !row[0].empty() &&
            std::all_of(row[0].begin(), row[0].end(), [](char c) { return c >= '0' && c <= '9'; }))
            rows.push_back(row);
    return rows;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool reddish(std::uint32_t p) {
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}
bool bluish(std::uint32_t p) {
    return ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) > 200;
}

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        setSupports({true, true, true, true});
        mainConfig().item(setting::devName).setStr(L"ЛОРВАН-2");
        mainConfig().item(setting::devSerial).setStr(L"R4711");
        mainConfig().item(setting::appName).setStr(L"Прибор-М");
        mainConfig().item(setting::appSerial).setStr(L"A-15");
        mainConfig().item(setting::orgName).setStr(L"ООО Завод");
        mainConfig().item(setting::mandrelCompensation).setBool(false);
        mainConfig().item(setting::thermalPrinter).setBool(false);
        platform::makeDirectories(_dir / "logs");
        _piece = std::make_unique<Piece>();
        usePlanes({1, 2});
    }
    void TearDown() override { setProtocolWriter(nullptr); }

    Piece& piece() { return *_piece; }
    Storage& store() { return _piece->storage(); }

    // Speed, mass and the planes in use, each adding mass at any angle.
    void usePlanes(std::initializer_list<int> planes, double use = 1) {
        generalRow(store())[0] = kSpeed;
        generalRow(store())[2] = kMass;
        for (int p = 1; p <= 4; ++p)
            setPlane(store(), p, {0});
        for (int p : planes)
            setPlane(store(), p, {use, 100, 0, 0, kTolerance, kRadius, 0, 0, 1});
    }
    void addRun(std::initializer_list<PlaneRun> planes) {
        RunRecord r;
        int i = 0;
        for (const PlaneRun& p : planes)
            r.planes[i++] = p;
        r.flag = 1;
        piece().addRun(&kName, L"Иванов!", r);
    }
    // The series as the history list opens it again: read from its file,
    // renamed as if the series had started at `stamp` (YYYYMMDDhhmmss).
    void reopenStartedAt(const std::string& stamp, const std::wstring& name = kName) {
        const platform::Path written =
            _dir / "history" / platform::pathFromWide(piece().getName(true) + L".dat");
        _piece.reset();
        const std::wstring file = name + L"_" + platform::fromUtf8(stamp) + L".dat";
        ASSERT_TRUE(platform::renameFile(written, _dir / "history" / platform::pathFromWide(file)));
        _piece = std::make_unique<Piece>();
        ASSERT_TRUE(_piece->loadHistory(file, true));
    }
    void writeHeader(const std::wstring& lines) {
        ASSERT_TRUE(platform::replaceFile(_dir / "protocol.cfg", platform::toUtf16Le(lines)));
    }

    documents::ProtocolSetup setup() {
        documents::ProtocolSetup s;
        s.printSink = _sink;
        return s;
    }
    // The protocol as a PDF file; its text.
    std::string writePdf(int expected = 0) {
        const std::wstring path = platform::wideFromPath(pdf());
        EXPECT_EQ(documents::makeProtocol(piece(), &path, setup()), expected);
        return doctest::pdfText(pdf());
    }
    platform::Path pdf() const { return _dir / "protocol.pdf"; }

    doctest::TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    std::shared_ptr<FolderPrintSink> _sink = std::make_shared<FolderPrintSink>(_dir.path(), a4());
    std::unique_ptr<Piece> _piece;
};

// Two planes, three runs; the values show the decimal comma, values cut to
// six characters without losing their magnitude, and a phase of exactly 0
// replaced by the unbalance angle.
TEST_F(ProtocolTest, BalancingProtocolShowsHeaderRotorRunsAndVerdict) {
    store().setString("doc_n", L"17-А");
    store().setString("client", L"ООО Ромашка");
    writeHeader(L"head11 = ул. Ленина, 1\nhead12 = Москва\nhead21 = +7 495 123\n");
    // The first channel converts its amplitudes to displacement.
    mainConfig().item(setting::sensorsMkm).setFloat(100, 0);
    addRun({plane(50, 10, 12.0, 33), plane(123.456, 200, 0.25, 0)});
    addRun({plane(1234567, 0, 3.5, 45), plane(5, 90, 1, 300)});
    addRun({plane(2, 30, 0.1, 60), plane(2, 40, 0.1, 70)});
    reopenStartedAt("20200305101500");
    const std::string text = writePdf();

    for (const char* part : {"Протокол балансировки",
                             "Данные станка и прибора",
                             "ЛОРВАН-2",
                             "R4711",
                             "Прибор-М",
                             "A-15",
                             "Адрес:",
                             "ул. Ленина, 1",
                             "Москва",
                             "Контактные телефоны:",
                             "+7 495 123",
                             "Заказчик:",
                             "ООО Ромашка",
                             "ООО Завод",
                             "Ротор-7",
                             "17-А",
                             "Результаты балансировки",
                             "Радиус коррекции (мм)",
                             "Допуск (гмм)",
                             "Добавление",
                             "Масса (г)",
                             "Фаза (°)",
                             "Дисбал.",
                             "Ампл.(мкм)",
                             "Ампл.(ед.)"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_TRUE(hasLine(text, {"Масса", "ротора", "(кг):", "2,5", "Плоскостей", "коррекции:", "2"}))
        << text;
    EXPECT_TRUE(hasLine(text, {"Плоскость", "1", "100", "10", "Добавление"})) << text;
    EXPECT_TRUE(hasLine(text, {"Плоскость", "2", "100", "10", "Добавление"})) << text;

    const auto rows = runRows(text, 10);
    ASSERT_EQ(rows.size(), 3u) << text;
    // Mass D / R, its angle λ + 180 (adding), amplitude, phase, unbalance.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "0,5", "190", "12", "33", "50", "1,2346",
                                                 "20", "0,25", "200", "123,46"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "12346", "180", "3,5", "45", "1e+06", "0,05",
                                                 "270", "1", "300", "5"}));
    EXPECT_EQ(rows[2][0], "3");

    EXPECT_TRUE(hasLine(text, {"Заключение", "по", "результату", "балансировки:", "В", "ДОПУСКЕ"}))
        << text;
    EXPECT_TRUE(hasLine(text, {"Дата", "балансировки:", "5", "марта", "2020"})) << text;
    EXPECT_TRUE(hasLine(text, {"Работу", "выполнил:", "Иванов"})) << text;
}

// Names, customers and organisations come out whole (a typed "|" is a
// character like any other), and a value that is not a number as a dash; in
// the file and on paper alike.
TEST_F(ProtocolTest, TypedTextsComeOutWholeAndNonFiniteValuesAsDashes) {
    const std::wstring name = L"Вал ротора турбокомпрессора ТК-32 «ремонтный» 'Б'";
    const std::wstring org = L"АО «Машиностроительный завод имени М. И. Калинина»";
    mainConfig().item(setting::orgName).setStr(org);
    store().setString("client", L"ООО Ромашка | цех 3");
    RunRecord r;
    r.planes[0] = plane(50, 10, 12, 33);
    r.planes[1] = plane(5, 90, 1, 300);
    r.flag = 1;
    piece().addRun(&name, L"Константинопольский Константин Константинович!", r);
    reopenStartedAt("20200305101500", name);
    generalRow(store())[2] = std::nan("");
    const std::wstring path = platform::wideFromPath(pdf());
    ASSERT_EQ(documents::makeProtocol(piece(), &path, setup()), 0);
    ASSERT_EQ(documents::makeProtocol(piece(), nullptr, setup()), 0);
    ASSERT_EQ(_sink->jobs.size(), 1u);

    for (const platform::Path& file : {pdf(), _sink->jobs[0].file}) {
        const std::vector<doctest::Word> words = doctest::pdfWords(file);
        for (const std::wstring& whole :
             {name, org, std::wstring(L"ООО Ромашка | цех 3"),
              std::wstring(L"Константинопольский Константин Константинович")})
            EXPECT_TRUE(doctest::hasWordsInOrder(words, platform::toUtf8(whole)))
                << platform::toUtf8(whole) << " in " << file;
        const std::string text = doctest::pdfText(file);
        EXPECT_TRUE(
            hasLine(text, {"Масса", "ротора", "(кг):", "-", "Плоскостей", "коррекции:", "2"}))
            << text;
        EXPECT_FALSE(contains(text, "nan")) << text;
    }
}

// With more than ten runs the table shows the runs 1 to 9 and the last one;
// the verdict is the last run's.
TEST_F(ProtocolTest, TwelveRunsShowRunsOneToNineAndTheLast) {
    for (int i = 0; i < 11; ++i)
        addRun({plane(1, 0, 1, 1), plane(1, 0, 1, 1)});
    addRun({plane(55, 0, 1, 1), plane(1, 0, 1, 1)});
    const std::string text = writePdf();
    std::vector<std::string> numbers;
    for (const auto& row : runRows(text, 10))
        numbers.push_back(row[0]);
    EXPECT_EQ(numbers,
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "12"}))
        << text;
    EXPECT_TRUE(contains(text, "НЕ В ДОПУСКЕ")) << text;
}

// Single-plane coefficients: plane 2 (the V-plane between the corrected
// planes 1 and 3) alone, under the first plane label, with no measured
// amplitude and phase.
TEST_F(ProtocolTest, SinglePlaneModeListsPlaneTwoWithDashes) {
    usePlanes({1, 3});
    setPlane(store(), 2, {3, 100, 0, 0, kTolerance, 80, 0, 0, 1});
    generalRow(store())[5] = 4;
    addRun({plane(30, 0, 7, 8), plane(40, 90, 7, 8), plane(20, 180, 7, 8)});
    const std::string text = writePdf();
    EXPECT_TRUE(hasLine(text, {"Масса", "ротора", "(кг):", "2,5", "Плоскостей", "коррекции:", "1"}))
        << text;
    EXPECT_TRUE(hasLine(text, {"Плоскость", "1", "80", "10", "Добавление"})) << text;
    EXPECT_FALSE(contains(text, "Плоскость 2")) << text;
    const auto rows = runRows(text, 5);
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "0,5", "270", "-", "-", "40"}));
    EXPECT_TRUE(contains(text, "НЕ В ДОПУСКЕ")) << text;
}

// The unit of the unbalance divides the tolerance and the unbalances.
TEST_F(ProtocolTest, UnbalanceIsShownInTheWorkpieceUnits) {
    piece().nextUnits();  // g·cm
    addRun({plane(50, 0, 1, 1), plane(5, 0, 1, 1)});
    const std::string text = writePdf();
    EXPECT_TRUE(contains(text, "Допуск (гсм)")) << text;
    EXPECT_TRUE(hasLine(text, {"Плоскость", "1", "100", "1", "Добавление"})) << text;
    const auto rows = runRows(text, 10);
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0][5], "5");
    EXPECT_EQ(rows[0][10], "0,5");
}

TEST_F(ProtocolTest, HeaderBlocksNeedTheirFirstLine) {
    writeHeader(L"head12 = Москва\nhead13 = Россия\nhead22 = +7 495 000\n");
    const std::string text = writePdf();
    for (const char* part : {"Адрес:", "Москва", "Россия", "Контактные", "+7 495 000"})
        EXPECT_FALSE(contains(text, part)) << part;
    EXPECT_TRUE(contains(text, "Протокол балансировки")) << text;
}

// A series without runs has only the table titles; the verdict comes from
// the current results.
TEST_F(ProtocolTest, SeriesWithoutRunsHasTitlesAndTheCurrentVerdict) {
    piece().setResult(2, 1, 11, 0);
    const std::string text = writePdf();
    EXPECT_TRUE(contains(text, "Масса (г)")) << text;
    EXPECT_TRUE(runRows(text, 10).empty()) << text;
    EXPECT_TRUE(contains(text, "НЕ В ДОПУСКЕ")) << text;
}

// The workpiece's current run, its result table and the runtime mandrel
// compensation are the same after the protocol as before it.
TEST_F(ProtocolTest, CurrentRunResultsAndMandrelCompensationAreKept) {
    for (int i = 0; i < 3; ++i)
        addRun({plane(10.0 + i, 5, 1, 1), plane(20.0 + i, 6, 1, 1)});
    piece().selectRun(1);
    piece().setResult(1, 3, 7, 8);
    double* before = nullptr;
    piece().copyResults(&before, false, false);
    const std::vector<double> expected(before, before + ResultTable::kSize);
    piece().copyResults(&before, true, false);

    for (bool compensation : {true, false}) {
        SCOPED_TRACE(compensation);
        mainConfig().item(setting::mandrelCompensation).setBool(compensation);
        writePdf();
        EXPECT_EQ(mainConfig().item(setting::mandrelCompensation).getBool(), compensation);
        int runs = 0;
        EXPECT_EQ(piece().getRunIndex(&runs), 1);
        EXPECT_EQ(runs, 3);
        double* after = nullptr;
        piece().copyResults(&after, false, false);
        EXPECT_EQ(std::vector<double>(after, after + ResultTable::kSize), expected);
        piece().copyResults(&after, true, false);
    }
}

// The header image is fitted into its box at the top right.
TEST_F(ProtocolTest, HeaderImageIsDrawnAtTheTopRight) {
    doctest::writeJpeg(_dir / "protocol.jpg", 300, 100, 0x0000FF);
    writePdf();
    documents::Surface page = doctest::renderPage(pdf());
    ASSERT_TRUE(page);
    // The box (46 + 413.6, 27), 103.4 x 50: the 3:1 image fills its width
    // and is centred in its height; the rendered page is 4 points higher.
    EXPECT_TRUE(bluish(doctest::pixel(page.get(), 510, 48)));
    EXPECT_FALSE(bluish(doctest::pixel(page.get(), 440, 48)));
}

// The protocol operation of the workpiece, through the registered writer.
TEST_F(ProtocolTest, WorkpieceWritesItsProtocolThroughTheRegisteredWriter) {
    store().setString("operator", L"Петров!");
    mainConfig().item(setting::manufacturerName).setStr(L"Изготовитель");
    store().setString("manufacturerAddress", L"Свой адрес");
    documents::registerProtocolWriter(nullptr, _sink);
    const std::wstring path = platform::wideFromPath(pdf());
    ASSERT_EQ(piece().makeProtocol(true, &path), 0);
    EXPECT_TRUE(contains(doctest::pdfText(pdf()), "Петров")) << "the operator without its \"!\"";
    EXPECT_FALSE(contains(doctest::pdfText(pdf()), "Петров!"));
    EXPECT_EQ(store().getString("expert"), L"Петров");
    EXPECT_EQ(store().getString("manufacturerName"), L"Изготовитель");
    EXPECT_EQ(store().getString("manufacturerAddress"), L"Свой адрес");
    EXPECT_EQ(store().getString("operator"), L"Петров!");

    // Without a path it is printed: one job of the full form.
    ASSERT_EQ(piece().makeProtocol(false, nullptr), 0);
    ASSERT_EQ(_sink->jobs.size(), 1u);
    EXPECT_EQ(_sink->jobs[0].title, "Протокол");
    EXPECT_TRUE(contains(doctest::pdfText(_sink->jobs[0].file), "Протокол балансировки"));
}

// Outputs that fail: no printer, a refused job, a file that is not written.
TEST_F(ProtocolTest, OutputThatFailsIsOne) {
    _sink->destinationName.clear();
    EXPECT_EQ(documents::makeProtocol(piece(), nullptr, setup()), 1);
    _sink->destinationName = "Folder";
    _sink->acceptJobs = false;
    EXPECT_EQ(documents::makeProtocol(piece(), nullptr, setup()), 1);
    EXPECT_TRUE(_sink->jobs.empty());
    const std::wstring missing = platform::wideFromPath(_dir / "missing" / "p.pdf");
    EXPECT_EQ(documents::makeProtocol(piece(), &missing, setup()), 1);
}

// On a thermal printer the compact form is printed below the logo band; a
// PDF file keeps the full form.
TEST_F(ProtocolTest, ThermalPrinterGetsTheCompactFormBelowTheLogo) {
    mainConfig().item(setting::thermalPrinter).setBool(true);
    addRun({plane(50, 10, 1, 1), plane(123.5, 20, 1, 1)});
    addRun({plane(4.5, 10, 1, 1), plane(2, 20, 1, 1)});
    reopenStartedAt("20211224080000");
    documents::Surface logo(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 100));
    cairo_t* cr = cairo_create(logo.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 150, 50);
    cairo_fill(cr);
    cairo_destroy(cr);

    auto sink = std::make_shared<FolderPrintSink>(_dir.path(), roll());
    documents::ProtocolSetup s;
    s.logo = logo.get();
    s.printSink = sink;
    ASSERT_EQ(documents::makeProtocol(piece(), nullptr, s), 0);
    ASSERT_EQ(sink->jobs.size(), 1u);
    const platform::Path job = sink->jobs[0].file;
    const std::string text = doctest::pdfText(job);
    for (const auto& line : std::vector<std::vector<std::string>>{{"Станок:", "ЛОРВАН-2"},
                                                                  {"С/номер:", "R4711"},
                                                                  {"Прибор:", "Прибор-М"},
                                                                  {"С/номер:", "A-15"},
                                                                  {"Наименование", "изделия:"},
                                                                  {"Ротор-7"},
                                                                  {"Скорость:", "1500", "минˉ¹"},
                                                                  {"D1", "=", "4,5", "гмм"},
                                                                  {"D2", "=", "2", "гмм"},
                                                                  {"В", "ДОПУСКЕ"},
                                                                  {"Иванов"}})
        EXPECT_TRUE(hasLine(text, line)) << line[0] << "\n" << text;
    EXPECT_FALSE(contains(text, "Протокол балансировки"));

    // The band is 0.8 of the paper wide and a third of that high; the
    // first text starts below it.
    documents::Surface page = doctest::renderPage(job);
    ASSERT_TRUE(page);
    const double paper = roll().width;
    EXPECT_TRUE(reddish(doctest::pixel(page.get(), 10, 10)));
    EXPECT_TRUE(
        reddish(doctest::pixel(page.get(), int(0.8 * paper) - 3, int(0.8 * paper / 3) - 3)));
    EXPECT_FALSE(reddish(doctest::pixel(page.get(), int(0.8 * paper) + 3, 10)));
    const std::vector<doctest::Word> words = doctest::pdfWords(job);
    const doctest::Word first = doctest::findWord(words, "Станок:");
    EXPECT_NEAR(first.yMin, 170 * paper / 595, 6) << "moved down by 170 layout points, scaled";

    // The same protocol as a file is the full form.
    const std::wstring path = platform::wideFromPath(pdf());
    ASSERT_EQ(documents::makeProtocol(piece(), &path, s), 0);
    EXPECT_TRUE(contains(doctest::pdfText(pdf()), "Протокол балансировки"));
    EXPECT_EQ(sink->jobs.size(), 1u);
}

TEST(ProtocolText, DecimalCommaReplacesPointsBeforeDigits) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    for (const Case& c :
         {Case{L"1.5", L"1,5"}, Case{L"-0.25 и 3.75", L"-0,25 и 3,75"}, Case{L"Конец.", L"Конец."},
          Case{L"т. 5", L"т. 5"}, Case{L"1.e5", L"1.e5"}, Case{L".5", L",5"}}) {
        std::wstring text = c.in;
        documents::toDecimalComma(text);
        EXPECT_EQ(text, c.out) << platform::toUtf8(c.in);
    }
}

// Six characters at most, without a value ever changing its magnitude.
TEST(ProtocolText, RunValuesFitSixCharactersAndKeepTheirMagnitude) {
    struct Case {
        double value;
        const wchar_t* text;
    };
    for (const Case& c :
         {Case{0.5, L"0,5"}, Case{12.0, L"12"}, Case{123.456, L"123,46"}, Case{12345.6, L"12346"},
          Case{123456, L"123456"}, Case{1234567, L"1e+06"}, Case{-123456, L"-1e+05"},
          Case{-12.3456, L"-12,35"}, Case{0.000012345, L"1e-05"}, Case{0.0012345, L"0,0012"},
          Case{0, L"0"}, Case{-1.3e-4, L"-1e-04"}, Case{-0.00099, L"-0,001"},
          Case{-0.0005, L"-5e-04"}, Case{-0.00123, L"-0,001"}}) {
        const std::wstring text = documents::runValueText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_LE(text.size(), 6u);
    }
    EXPECT_EQ(documents::runValueText(-1e-120), L"-1e-120") << "too small for six: kept whole";
}

// A value that is not a number, or is infinite, is printed as a dash
// wherever the protocols print numbers.
TEST(ProtocolText, NonFiniteValuesPrintAsADash) {
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(documents::numberText(v), L"-") << v;
        EXPECT_EQ(documents::runValueText(v), L"-") << v;
        EXPECT_EQ(documents::valueText(v, L"%.2lf"), L"-") << v;
    }
    EXPECT_EQ(documents::valueText(2.5, L"%.2lf"), L"2,50");
}

TEST(ProtocolText, DatesHaveTheMonthInTheGenitive) {
    EXPECT_EQ(documents::dateText(5, 3, 2020), L"5 марта 2020");
    EXPECT_EQ(documents::dateText(31, 12, 2021), L"31 декабря 2021");
    EXPECT_EQ(documents::dateText(1, 13, 2021), L"1  2021") << "no month outside the year";
}

}  // namespace
