// The machine-test protocol, written from a test series that the workpiece
// kept in its history file and read back: the pages as pdfinfo counts them,
// their texts as pdftotext extracts them, the dots on the chart, and the
// printed form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FolderPrintSink.h"
#include "PdfTools.h"
#include "documents/Images.h"
#include "documents/IsoImages.h"
#include "documents/PieceProtocol.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

using doctest::FolderPrintSink;

namespace {

const std::wstring kName = L"Ротор-ИСО";
constexpr double kRotorMass = 50;
constexpr double kEmar = 0.4;
constexpr double kUmar = kEmar * kRotorMass;  // 20 g·mm
constexpr double kTestRadius = 100;
constexpr double kStationaryMass = 10;
constexpr double kUStation = kStationaryMass * kTestRadius;

documents::PrintMedia a4() {
    return {595.276, 841.89, 12, 12, 12, 12, 600};
}
documents::PrintMedia roll() {
    return {80 * 72 / 25.4, 297 * 72 / 25.4, 0, 0, 0, 0, 203};
}

PlaneRun polar(double value, double degrees) {
    PlaneRun p;
    p.unbalance = value;
    p.unbalanceAngle = degrees;
    return p;
}

// The sum of a stationary and a travelling mass, as the rotor shows it.
PlaneRun sum(double a, double aDeg, double b, double bDeg) {
    const double ra = aDeg * M_PI / 180, rb = bDeg * M_PI / 180;
    const double x = a * std::cos(ra) + b * std::cos(rb);
    const double y = a * std::sin(ra) + b * std::sin(rb);
    double angle = std::atan2(y, x) * 180 / M_PI;
    if (angle < 0) angle += 360;
    return polar(std::hypot(x, y), angle);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool bluish(std::uint32_t p) {
    return ((p >> 16) & 0xFF) < 90 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) > 150;
}

class IsoProtocolTest : public ::testing::Test {
protected:
    // The diagrams are drawn once for all tests of the suite: drawing them
    // is the slow part of a protocol.
    static void SetUpTestSuite() { _images = new doctest::TempDir; }
    static void TearDownTestSuite() {
        delete _images;
        _images = nullptr;
    }
    documents::ProtocolSetup setup(std::shared_ptr<FolderPrintSink> sink) const {
        documents::ProtocolSetup s;
        s.printSink = std::move(sink);
        s.isoImageFolder = platform::wideFromPath(_images->path() / "iso");
        return s;
    }

    void SetUp() override {
        using namespace workpiece;
        buildSchema(mainConfig(), kStandardResetCode);
        testing_workpiece::setSupports({true, true, true, true});
        testing_workpiece::setServiceMode(true);
        mainConfig().item(setting::devName).setStr(L"ЛОРВАН-2");
        mainConfig().item(setting::devSerial).setStr(L"R4711");
        mainConfig().item(setting::balanceEmar).setFloat(kEmar);
        mainConfig().item(setting::balanceURR).setFloat(90);
        mainConfig().item(setting::manufacturerName).setStr(L"Завод-изготовитель");
        mainConfig().item(setting::thermalPrinter).setBool(false);
        platform::makeDirectories(_dir / "logs");
        _piece = std::make_unique<Piece>();
        Storage& store = _piece->storage();
        testing_workpiece::generalRow(store)[general::kMass] = kRotorMass;
        // Test planes 1 and 2 are the correction planes 1 and 3 of the test
        // rotor; plane 2 between them is its V-plane.
        testing_workpiece::setPlane(store, 1, {1, 100, 0, 0, 10, 150, 0, 0, 1});
        testing_workpiece::setPlane(store, 2, {3, 100, 0, 0, 10, 150, 0, 0, 1});
        testing_workpiece::setPlane(store, 3, {1, 100, 0, 0, 10, 150, 0, 0, 1});
        ASSERT_EQ(store.changeScheme(-1), kTestScheme);
        double* plane1 = testing_workpiece::planeRows(store);
        plane1[column::kTestMassRadius] = kTestRadius;
        plane1[column::kStationaryMass] = kStationaryMass;
        plane1[column::kTravellingMass] = 5 * kStationaryMass;
        _piece->setString("expert", L"Эксперт Э.Э.");
    }

    void addRun(PlaneRun plane1, PlaneRun plane2) {
        RunRecord r;  // by plane index: test plane 2 is plane 3
        r.planes[0] = plane1;
        r.planes[2] = plane2;
        r.flag = 1;
        _piece->addRun(&kName, L"Иванов!", r);
    }
    // The first `count` runs of a series that passes every check with the
    // claim 90 %.
    void addSeries(int count) {
        for (int i = 0; i < count; ++i) {
            if (i == 0)
                addRun(polar(3 * kUmar, 10), polar(2.5 * kUmar, 200));
            else if (i <= 4)
                addRun(polar(2 * kUmar / i, 40), polar(1.5 * kUmar / i, 300));
            else if (i <= 6)
                addRun(polar(0.3 * kUmar, 15), polar(0.2 * kUmar, 95));
            else if (i < 19) {
                const int k = i - 7;
                const double d = 10 * kUmar * (1 + 0.04 * std::sin(k + 1.0));
                addRun(polar(d, 30 * k), polar(0.99 * d, 30 * k));
            } else if (i < 30) {
                const int k = i - 19;
                addRun(sum(kUStation, 0, 5 * kUStation, 30 * (k + 1)),
                       sum(kUStation, 90, 5 * kUStation, (420 - 30 * k) % 360));
            } else if (i < 33) {
                addRun(polar(4 * kUStation, 30), polar(4 * kUStation, 150));
            } else {
                // Without mandrel values the last run is shown as measured.
                addRun(polar(0.01 * kUStation, 44), polar(0.015 * kUStation, 131));
            }
        }
    }
    // The series as the history list opens it again, started at `stamp`.
    void reopenStartedAt(const std::string& stamp) {
        const platform::Path written =
            _dir / "history" / platform::pathFromWide(_piece->getName(true) + L".dat");
        _piece.reset();
        const std::wstring file = kName + L"_" + platform::fromUtf8(stamp) + L".dat";
        ASSERT_TRUE(platform::renameFile(written, _dir / "history" / platform::pathFromWide(file)));
        _piece = std::make_unique<Piece>();
        ASSERT_TRUE(_piece->loadHistory(file, true));
        ASSERT_TRUE(_piece->isTestScheme());
    }
    std::string writePdf() {
        const std::wstring path = platform::wideFromPath(pdf());
        EXPECT_EQ(documents::makeProtocol(*_piece, &path, setup(_sink)), 0);
        return doctest::pdfText(pdf());
    }
    platform::Path pdf() const { return _dir / "iso.pdf"; }

    doctest::TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    std::shared_ptr<FolderPrintSink> _sink = std::make_shared<FolderPrintSink>(_dir.path(), a4());
    std::unique_ptr<Piece> _piece;
    static doctest::TempDir* _images;
};

doctest::TempDir* IsoProtocolTest::_images = nullptr;

// The whole series: seven pages, numbered in the footers, with every
// evaluation passed and the positive overall result.
TEST_F(IsoProtocolTest, FullSeriesGivesSevenPages) {
    addSeries(34);
    reopenStartedAt("20200305101530");
    const std::string text = writePdf();
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Pages"), "7");

    for (const char* part : {
             "Протокол испытаний балансировочного станка",
             "№ 36930 от 05.03.2020 согласно ГОСТ 20076-2007",
             "Номер протокола: 36930",
             "Дата испытаний: 05.03.2020",
             "ФИО эксперта: Эксперт Э.Э.",
             "Организация: Завод-изготовитель",
             "Страница: 1",
             "Страница: 7",
             "Всего страниц: 7",
             "ЛОРВАН-2",
             "нормальное (увеличение угла)",
             "1.12.",
             "присутствует",
             "2.3. Лицо, проводящее измерения:",
             "3.10.",
             "4.8.",
             "5.3. Балансировка контрольного ротора",
             "Пуск 6",
             "5.4. Контрольный лист",
             "Среднеарифметическое",
             "5.5. График",
             "то балансировочный станок считается успешно прошедшим проверку на соответствие "
             "заявленному значению точности",
             "6.1. Контрольный лист URR-испытания в двух плоскостях",
             "6.2. Диаграмма оценки URR",
             "7.1. Контрольный лист испытания компенсационной способности",
             "1-й компенсационный пуск",
             "7.2. Компенсационный тест пройден успешно",
             "дисбалансы в обеих плоскостях меньше, чем 20,00 гмм.",
             "Проведенными испытаниями балансировочного станка типа ЛОРВАН-2 (серийный номер "
             "R4711)",
             "Балансировочный станок прошел URR-испытание.",
             "• цепь условной балансировки успешно прошла испытания",
             "Техническое состояние балансировочного станка отвечает заявленным характеристикам.",
         })
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_FALSE(contains(text, "не отвечает")) << text;
    EXPECT_FALSE(contains(text, "Всего страниц: 6")) << text;
    // Umar 20 g·mm, rotor 50 kg; the added unbalance of plane 2 at 100°.
    EXPECT_TRUE(contains(text, "= 0,4 × 50 = 20 гмм")) << text;
    EXPECT_TRUE(contains(text, "100")) << text;

    // The diagrams were drawn into their folder, at the pixel size the dots
    // are placed by.
    for (const char* image :
         {documents::kIsoSchemeImage, documents::kUmarSchemeImage, documents::kUrrSchemeImage,
          documents::kIsoDot1Image, documents::kIsoDot2Image})
        EXPECT_TRUE(platform::fileExists(_images->path() / "iso" / image)) << image;
    documents::Surface umar =
        documents::loadPng(_images->path() / "iso" / documents::kUmarSchemeImage);
    ASSERT_TRUE(umar);
    EXPECT_EQ(cairo_image_surface_get_width(umar.get()), documents::kUmarSchemePixels);
    EXPECT_EQ(cairo_image_surface_get_height(umar.get()), documents::kUmarSchemePixels);

    // Page 4: the dot of the 0° run of plane 1 (relative value 1.034) and
    // its repetition at 360°, 12 steps of 117 pixels to the right.
    documents::Surface page = doctest::renderPage(pdf(), 4);
    ASSERT_TRUE(page);
    const double s = 517.0 / documents::kUmarSchemePixels;
    const double n = 12;
    double total = 0;
    for (int k = 0; k < 12; ++k)
        total += 10 * kUmar * (1 + 0.04 * std::sin(k + 1.0));
    const double relative = n * 10 * kUmar * (1 + 0.04 * std::sin(1.0)) / total;
    // The dot's box is 10 points; the page is placed at 845 - y on a page
    // of 842 points.
    const int y = int(159 + 442 * s + (1 - relative) * 1760 * s - 3);
    EXPECT_TRUE(bluish(doctest::pixel(page.get(), int(46 + 225 * s), y)));
    EXPECT_TRUE(bluish(doctest::pixel(page.get(), int(46 + (225 + 117 * 12) * s), y)));
}

// What the customer reads: the expert, the organisation and the place of the
// test come out whole wherever the protocol names them (the place as it was
// typed for this test), the URR diagram's heading stands above the diagram,
// and the document tells its title, author and date.
TEST_F(IsoProtocolTest, CustomerReadsWholeNamesThePlaceAndTheDiagramHeading) {
    const std::wstring expert = L"Константинопольский Константин Константинович";
    const std::wstring organisation = L"АО «Машиностроительный завод имени М. И. Калинина»";
    const std::wstring place = L"г. Тверь, ул. Коминтерна, д. 45, цех № 3 | участок 2";
    addSeries(34);
    reopenStartedAt("20200305101530");
    _piece->setString("expert", expert);
    _piece->setString("manufacturerName", organisation);
    _piece->setString("manufacturerAddress", place);
    writePdf();

    for (int page = 1; page <= 7; ++page) {
        SCOPED_TRACE(page);
        const std::vector<doctest::Word> words = doctest::pdfWords(pdf(), page);
        EXPECT_TRUE(doctest::hasWordsInOrder(words, "ФИО эксперта: " + platform::toUtf8(expert)));
        EXPECT_TRUE(
            doctest::hasWordsInOrder(words, "Организация: " + platform::toUtf8(organisation)));
        for (const char* footer : {"протокола:", "испытаний:", "страниц:"})
            EXPECT_LT(doctest::findWord(words, footer).yMax, 841) << footer;
    }
    const std::vector<doctest::Word> first = doctest::pdfWords(pdf(), 1);
    EXPECT_TRUE(
        doctest::hasWordsInOrder(first, "Место проведения испытаний: " + platform::toUtf8(place)));
    EXPECT_TRUE(doctest::hasWordsInOrder(first, platform::toUtf8(expert)));

    // The heading's letters are on the rendered page, not under the diagram.
    const doctest::Word heading = doctest::findWord(doctest::pdfWords(pdf(), 6), "Диаграмма");
    documents::Surface page = doctest::renderPage(pdf(), 6);
    ASSERT_TRUE(page);
    int ink = 0;
    for (int y = int(heading.yMin); y <= int(heading.yMax); ++y)
        for (int x = int(heading.xMin); x <= int(heading.xMax); ++x)
            if ((doctest::pixel(page.get(), x, y) & 0xFF) < 100) ++ink;
    EXPECT_GT(ink, 10) << "the heading is covered";

    EXPECT_EQ(doctest::pdfInfo(pdf(), "Title"), "Протокол");
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Author"), "Иванов");
    EXPECT_NE(doctest::pdfInfo(pdf(), "CreationDate"), "");
}

// Without any Umar run page 4 is left out and the footers count six pages;
// the checks that were not run are reported as such.
TEST_F(IsoProtocolTest, SeriesWithoutUmarRunsHasSixPages) {
    addSeries(7);
    reopenStartedAt("20211224080000");
    const std::string text = writePdf();
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Pages"), "6");
    EXPECT_TRUE(contains(text, "Всего страниц: 6")) << text;
    EXPECT_FALSE(contains(text, "Всего страниц: 7")) << text;
    EXPECT_TRUE(contains(text, "Страница: 6")) << text;
    EXPECT_FALSE(contains(text, "Страница: 7")) << text;
    EXPECT_TRUE(contains(text, "Номер протокола: 28800")) << text;
    EXPECT_TRUE(contains(text, "5.4. Контрольный лист")) << text;
    EXPECT_FALSE(contains(text, "5.5. График")) << text;
    EXPECT_FALSE(contains(text, "Среднеарифметическое")) << text;
    EXPECT_TRUE(contains(text, "6.3. URR-испытание не завершено: проведено 0 из 11 пусков"))
        << text;
    EXPECT_TRUE(contains(text, "7.1. Компенсационный тест не проводился")) << text;
    EXPECT_TRUE(contains(text, "• цепь условной балансировки не прошла испытания")) << text;
    EXPECT_TRUE(contains(text, "Техническое состояние балансировочного станка не отвечает"))
        << text;
}

// Five of the twelve Umar runs: the chart shows them, and its verdict says
// that the check was not completed; the verdict lines are printed whole.
TEST_F(IsoProtocolTest, UnfinishedUmarCheckIsReportedOnTheChartPage) {
    addSeries(12);
    const std::string text = writePdf();
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Pages"), "7");
    for (const char* part : {
             "5.6. Так как проверка минимально достижимого остаточного дисбаланса не завершена (5 "
             "из 12 положений контрольного груза),",
             "то балансировочный станок не считается успешно прошедшим проверку на соответствие "
             "заявленному значению точности",
             "6.3. URR-испытание не завершено: проведено 0 из 11 пусков, поэтому значение "
             "коэффициента уменьшения дисбаланса",
             "не определено и не может быть сопоставлено с заявленным паспортным значением "
             "коэффициента",
             "• тест на минимально достижимый остаточный дисбаланс",
         })
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
}

// An unfinished compensator test: 32 runs.
TEST_F(IsoProtocolTest, UnfinishedCompensatorTestIsNotCompleted) {
    addSeries(32);
    const std::string text = writePdf();
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Pages"), "7");
    EXPECT_TRUE(contains(text, "7.1. Компенсационный тест не был завершён")) << text;
    EXPECT_FALSE(contains(text, "7.2.")) << text;
    EXPECT_TRUE(contains(text, "не отвечает заявленным характеристикам")) << text;
}

// Images already in the folder are kept; a folder that cannot be made
// leaves the diagrams out of a protocol that is written all the same.
TEST_F(IsoProtocolTest, DiagramImagesAreDrawnOnlyWhereMissing) {
    const platform::Path folder = _dir / "own";
    platform::makeDirectories(folder);
    doctest::writePng(folder / documents::kIsoDot1Image, 12, 12, 0x00FF00);
    EXPECT_TRUE(documents::writeIsoImages(folder));
    documents::Surface dot = documents::loadPng(folder / documents::kIsoDot1Image);
    ASSERT_TRUE(dot);
    EXPECT_EQ(cairo_image_surface_get_width(dot.get()), 12);
    EXPECT_TRUE(platform::fileExists(folder / documents::kIsoDot2Image));

    ASSERT_TRUE(platform::replaceFile(_dir / "blocked", "not a folder"));
    EXPECT_FALSE(documents::writeIsoImages(_dir / "blocked" / "iso"));
    addSeries(7);
    documents::ProtocolSetup s = setup(_sink);
    s.isoImageFolder = L"blocked/iso";
    const std::wstring path = platform::wideFromPath(pdf());
    ASSERT_EQ(documents::makeProtocol(*_piece, &path, s), 0);
    EXPECT_EQ(doctest::pdfInfo(pdf(), "Pages"), "6");
}

// On a thermal printer the machine test is printed on the full form, with
// no logo band and no compact strip.
TEST_F(IsoProtocolTest, ThermalPrinterPrintsTheFullForm) {
    mainConfig().item(setting::thermalPrinter).setBool(true);
    addSeries(34);
    auto sink = std::make_shared<FolderPrintSink>(_dir.path(), roll());
    documents::ProtocolSetup s = setup(sink);
    documents::Surface logo(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 100));
    s.logo = logo.get();
    ASSERT_EQ(documents::makeProtocol(*_piece, nullptr, s), 0);
    ASSERT_EQ(sink->jobs.size(), 1u);
    const platform::Path job = sink->jobs[0].file;
    EXPECT_EQ(doctest::pdfInfo(job, "Pages"), "7");
    // The A4 layout is scaled onto the narrow paper.
    const std::string text = doctest::pdfText(job);
    EXPECT_TRUE(contains(text, "согласно ГОСТ 20076-2007")) << text;
    EXPECT_TRUE(contains(text, "Выводы")) << text;
    EXPECT_FALSE(contains(text, "Наименование изделия:")) << text;
    const doctest::Word first = doctest::findWord(doctest::pdfWords(job), "Контактные");
    EXPECT_LT(first.yMin, 100 * roll().width / 595) << "not moved below a logo band";
}

}  // namespace
