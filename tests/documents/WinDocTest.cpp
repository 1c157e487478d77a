#include "documents/WinDoc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "FolderPrintSink.h"
#include "PdfTools.h"
#include "documents/PdfDoc.h"
#include "platform/Files.h"

using doctest::findWord;
using doctest::FolderPrintSink;
using doctest::pdfWords;
using doctest::pixel;
using doctest::TempDir;
using documents::PrintMedia;

namespace {

constexpr double kA4Width = 595.276;
constexpr double kA4Length = 841.89;

PrintMedia a4(int resolution, double margin = 12.0) {
    return {kA4Width, kA4Length, margin, margin, margin, margin, resolution};
}

// 80 mm roll paper of a thermal printer at 203 dots per inch.
PrintMedia roll() {
    return {80 * 72 / 25.4, 297 * 72 / 25.4, 0, 0, 0, 0, 203};
}

bool dark(std::uint32_t p) {
    return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
}
bool reddish(std::uint32_t p) {
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}

class WinDocTest : public ::testing::Test {
protected:
    std::shared_ptr<FolderPrintSink> sink(const PrintMedia& media) {
        auto s = std::make_shared<FolderPrintSink>(dir.path(), media);
        return s;
    }

    TempDir dir;
};

TEST_F(WinDocTest, PrintsOneJobTitledProtocolWithItsPages) {
    auto folder = sink(a4(600));
    {
        WinDoc doc(nullptr, folder);
        ASSERT_TRUE(doc.begin());
        EXPECT_NEAR(doc.scale(), 4961 / 595.0, 1e-9) << "the paper's width in dots over 595";
        doc.drawText(46, 74, 500, 38, L"Протокол балансировки", 1, 33, Doc::kAlignLeft);
        doc.newPage();
        doc.drawText(46, 74, 500, 38, L"Вторая страница", 0, 12, Doc::kAlignLeft);
        ASSERT_TRUE(doc.end());
        EXPECT_TRUE(doc.end()) << "nothing left open";
    }
    ASSERT_EQ(folder->jobs.size(), 1u);
    const FolderPrintSink::Job& job = folder->jobs[0];
    EXPECT_EQ(job.destination, "Folder");
    EXPECT_EQ(job.title, "Протокол");
    EXPECT_FALSE(job.cancelled);
    ASSERT_FALSE(job.file.empty());
    EXPECT_EQ(doctest::pdfInfo(job.file, "Pages"), "2");
    EXPECT_EQ(doctest::pdfInfo(job.file, "Page size"), "595.276 x 841.89 pts (A4)");
    std::string text = doctest::pdfText(job.file);
    EXPECT_NE(text.find("Протокол балансировки"), std::string::npos) << text;
    EXPECT_NE(text.find("Вторая страница"), std::string::npos) << text;
}

// Every step of begin that fails leaves the document closed, and the log
// tells how far it got.
TEST_F(WinDocTest, BeginFailsAtEveryMissingStep) {
    struct Case {
        const char* what;
        std::string destination;
        bool reachable, accept;
        const char* lastLogLine;
    };
    const Case cases[] = {
        {"no default printer", "", true, true, "Get default printer"},
        {"printer that does not answer", "Folder", false, true, "Default printer: Folder"},
        {"job refused", "Folder", true, false, "Printer opened!"},
    };
    platform::Path previous = std::filesystem::current_path();
    ASSERT_TRUE(platform::makeDirectories(dir / "logs"));
    std::filesystem::current_path(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto folder = sink(a4(600));
        folder->destinationName = c.destination;
        folder->reachable = c.reachable;
        folder->acceptJobs = c.accept;
        platform::removeFile(dir / "logs" / "printer.log");
        {
            WinDoc doc(nullptr, folder);
            EXPECT_FALSE(doc.begin());
            doc.drawText(46, 74, 500, 38, L"Текст", 0, 12, Doc::kAlignLeft);
            doc.drawLine(10, 10, 100, 10);
            EXPECT_EQ(doc.drawImage(10, 10, 10, 10, L"none.png"), 0.0f);
            EXPECT_TRUE(doc.end());
        }
        EXPECT_TRUE(folder->jobs.empty());
        std::string log = platform::readFile(dir / "logs" / "printer.log").value_or("");
        EXPECT_NE(log.find(c.lastLogLine), std::string::npos) << log;
        EXPECT_EQ(log.find("Doc started!"), std::string::npos) << log;
    }
    std::filesystem::current_path(previous);
}

TEST_F(WinDocTest, JobThatIsNotAcceptedEndsFalseAndIsCancelled) {
    auto folder = std::make_shared<FolderPrintSink>(dir / "missing", a4(600));
    WinDoc doc(nullptr, folder);
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 74, 500, 38, L"Текст", 0, 12, Doc::kAlignLeft);
    EXPECT_FALSE(doc.end());
    ASSERT_EQ(folder->jobs.size(), 1u);
    EXPECT_TRUE(folder->jobs[0].cancelled);
}

// Text and lines are placed in scaled dots from the printable corner, moved
// up and left by the margin; images and rectangles in points.
TEST_F(WinDocTest, TextIsScaledAndMovedByTheMargin) {
    auto folder = sink(a4(600));
    WinDoc doc(nullptr, folder);
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 100, 200, 20, L"Слева", 0, 12, Doc::kAlignLeft);
    doc.drawText(46, 200, 0, 20, L"Справа", 0, 12, Doc::kAlignRight);
    doc.drawText(46, 300, 100, 30, L"Размер", 0, 19.8f, Doc::kAlignLeft);
    doc.drawText(246, 300, 100, 30, L"Размер", 0, 19, Doc::kAlignLeft);
    doc.drawText(446, 300, 100, 30, L"Размер", 0, 20, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(folder->jobs.at(0).file);
    double dotsPerPoint = 4961 / 595.0;
    // (46 - 10) layout points are 300 whole dots, after the 12-point margin.
    doctest::Word left = findWord(words, "Слева");
    EXPECT_NEAR(left.xMin, 12 + int(36 * dotsPerPoint) * 72 / 600.0, 0.3);
    EXPECT_NEAR(left.yMin, 12 + int(90 * dotsPerPoint) * 72 / 600.0, 2.0);
    // Without a width the box reaches 0.8 x 595 across.
    doctest::Word right = findWord(words, "Справа");
    EXPECT_NEAR(right.xMax, 12 + int(0.8 * 595 * dotsPerPoint) * 72 / 600.0, 0.5);

    // Sizes are whole points: 19.8 is set as 19.
    std::vector<double> heights;
    for (const doctest::Word& w : words)
        if (w.text == "Размер") heights.push_back(w.height());
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_NEAR(heights[0], heights[1], 0.01);
    EXPECT_GT(heights[2], heights[1] + 0.5);
}

TEST_F(WinDocTest, LinesAreBarsTwoDotsThickAndShapesScaleWithThem) {
    // A page half as wide as A4 at 72 dots per inch: a dot is a point and
    // the scale about one half, for lines and shapes alike.
    auto folder = sink({297.5, 422, 0, 0, 0, 0, 72});
    doctest::writePng(dir / "red.png", 20, 20, 0xFF0000);
    WinDoc doc(nullptr, folder);
    ASSERT_TRUE(doc.begin());
    EXPECT_NEAR(doc.scale(), 298 / 595.0, 1e-9);
    doc.drawLine(110, 210, 310, 210);         // (100..300, 200) scaled: 50..150 at 100
    doc.drawLine(200, 300, 200, 400);         // no area
    doc.fillRect(110, 310, 40, 40, 1, 0, 0);  // 100..140 x 300..340 scaled: 50..70 x 150..170
    EXPECT_EQ(doc.drawImage(210, 350, 40, 20, dir.path().wstring() + L"/red.png"), 20.0f);
    doc.drawRect(30, 30, 40, 40);  // the outline at x = 10
    ASSERT_TRUE(doc.end());
    documents::Surface page = doctest::renderPage(folder->jobs.at(0).file);
    ASSERT_TRUE(page);
    EXPECT_TRUE(dark(pixel(page.get(), 100, 100)));
    EXPECT_TRUE(dark(pixel(page.get(), 100, 101)));
    EXPECT_FALSE(dark(pixel(page.get(), 100, 103)));
    EXPECT_FALSE(dark(pixel(page.get(), 155, 100)));
    EXPECT_FALSE(dark(pixel(page.get(), 45, 100)));
    EXPECT_FALSE(dark(pixel(page.get(), 95, 175))) << "a vertical line covers nothing";
    EXPECT_TRUE(reddish(pixel(page.get(), 52, 152)));
    EXPECT_TRUE(reddish(pixel(page.get(), 68, 168)));
    EXPECT_FALSE(reddish(pixel(page.get(), 73, 160)));
    EXPECT_FALSE(reddish(pixel(page.get(), 60, 173)));
    EXPECT_TRUE(reddish(pixel(page.get(), 102, 172)));  // the image, 10 x 10 at (100, 170)
    EXPECT_FALSE(reddish(pixel(page.get(), 113, 175)));
    EXPECT_TRUE(dark(pixel(page.get(), 10, 20)));
    EXPECT_FALSE(dark(pixel(page.get(), 15, 20)));
}

// On US Letter the A4 layout is too long at the width's scale: the length
// decides, and text, lines, images and rectangles shrink together, so that
// the footer stays on the paper and a box drawn around a text stays around it.
TEST_F(WinDocTest, LetterPaperKeepsTheWholeLayoutOnThePage) {
    constexpr double kLetterLength = 792;
    auto folder = sink({612, kLetterLength, 0, 0, 0, 0, 600});
    WinDoc doc(nullptr, folder);
    ASSERT_TRUE(doc.begin());
    EXPECT_NEAR(doc.scale(), (kLetterLength * 600 / 72) / 841, 1e-6);
    doc.fillRect(46, 790, 120, 24, 1, 0, 0);
    doc.drawText(46, 802, 120, 12, L"Страниц: 7", 1, 9, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    const platform::Path& file = folder->jobs.at(0).file;
    EXPECT_EQ(doctest::pdfInfo(file, "Page size"), "612 x 792 pts (letter)");
    const double fit = kLetterLength / 841;
    doctest::Word footer = findWord(pdfWords(file), "Страниц:");
    EXPECT_LT(footer.yMax, kLetterLength);
    EXPECT_NEAR(footer.xMin, 36 * fit, 1.0);
    documents::Surface page = doctest::renderPage(file);
    ASSERT_TRUE(page);
    // The red box lies from 780 to 804 layout points (less the margin): the
    // text's top inside it.
    EXPECT_GT(footer.yMin, 780 * fit);
    EXPECT_TRUE(reddish(pixel(page.get(), int(100 * fit), int(781 * fit) + 1)));
    EXPECT_TRUE(reddish(pixel(page.get(), int(100 * fit), int(803 * fit) - 1)));
    EXPECT_FALSE(reddish(pixel(page.get(), int(100 * fit), int(805 * fit) + 1)));
}

// The compact form: the logo band over the top of the page, text below it.
TEST_F(WinDocTest, LogoBandAndTextShiftedBelowIt) {
    cairo_surface_t* logo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 100);
    cairo_t* cr = cairo_create(logo);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 150, 50);  // only this part is the logo
    cairo_fill(cr);
    cairo_destroy(cr);

    auto folder = sink(roll());
    {
        WinDoc doc(logo, folder);
        cairo_surface_destroy(logo);  // the document keeps its own reference
        ASSERT_TRUE(doc.begin());
        doc.drawText(0, 0, 0, 45, L"Станок: ДБ-10", 0, 10, Doc::kAlignLeft);
        doc.drawText(0, 45, 0, 45, L"С/номер: 123", 0, 10, Doc::kAlignLeft);
        doc.drawLine(0, 500, 0.8f * 595, 500);
        ASSERT_TRUE(doc.end());
    }
    const platform::Path& file = folder->jobs.at(0).file;
    double scale = 639 / 595.0;  // dots per layout point on 80 mm at 203 dpi
    int bandWidth = int(0.8 * 595 * scale);
    double band = bandWidth * 72 / 203.0;
    double bandHeight = (bandWidth / 3) * 72 / 203.0;

    std::vector<doctest::Word> words = pdfWords(file);
    doctest::Word first = findWord(words, "Станок:");
    EXPECT_NEAR(first.xMin, 0, 0.3) << "no margin with a logo";
    EXPECT_GT(first.yMin, bandHeight);
    EXPECT_NEAR(first.yMin, int(170 * scale) * 72 / 203.0, 2.0);
    doctest::Word second = findWord(words, "С/номер:");
    EXPECT_NEAR(second.yMin - first.yMin, (int(215 * scale) - int(170 * scale)) * 72 / 203.0, 0.5);

    documents::Surface page = doctest::renderPage(file);
    ASSERT_TRUE(page);
    EXPECT_TRUE(reddish(pixel(page.get(), 2, 2)));
    EXPECT_TRUE(reddish(pixel(page.get(), int(band) - 2, int(bandHeight) - 2)));
    EXPECT_EQ(pixel(page.get(), int(band) + 2, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(page.get(), 10, int(bandHeight) + 2), 0xFFFFFFu);
    // The line moves down with the text: 670 layout points.
    EXPECT_TRUE(dark(pixel(page.get(), 20, int(int(670 * scale) * 72 / 203.0 + 0.3))));
}

// As in the PDF document, a word too wide for its box is set smaller, and
// one still too wide is broken between characters; nothing is lost.
TEST_F(WinDocTest, WordTooWideForItsBoxIsShrunkOrBroken) {
    auto folder = sink({595, 842, 0, 0, 0, 0, 72});
    WinDoc doc(nullptr, folder);
    ASSERT_TRUE(doc.begin());
    doc.drawText(110, 110, 60, 16, L"АБВГДЕЖЗИК", 0, 12, Doc::kAlignLeft);
    doc.drawText(110, 210, 30, 100, L"ЛМНОПРСТУФХЦЧШЩЭЮЯ", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(folder->jobs.at(0).file);
    doctest::Word shrunk = findWord(words, "АБВГДЕЖЗИК");
    EXPECT_NEAR(shrunk.xMin, 100, 0.5);
    EXPECT_LE(shrunk.xMax, 160.5);
    std::string broken;
    for (const doctest::Word& w : words)
        if (w.xMin >= 99 && w.xMax <= 131 && w.yMin > 150) broken += w.text;
    EXPECT_EQ(broken, "ЛМНОПРСТУФХЦЧШЩЭЮЯ");
}

// Both documents fit images the same way: the box's height unless that is
// too wide, then its width.
TEST_F(WinDocTest, ImagesFitLikeThePdfDocument) {
    doctest::writePng(dir / "square.png", 40, 40, 0xFF0000);
    auto folder = sink(a4(600));
    WinDoc printer(nullptr, folder);
    PdfDoc pdf((dir / "out.pdf").wstring());
    for (Doc* doc : {static_cast<Doc*>(&printer), static_cast<Doc*>(&pdf)}) {
        ASSERT_TRUE(doc->begin());
        std::wstring image = (dir / "square.png").wstring();
        EXPECT_EQ(doc->drawImage(100, 100, 100, 50, image), 50.0f);
        EXPECT_EQ(doc->drawImage(100, 100, 50, 100, image), 50.0f);
        EXPECT_EQ(doc->drawImage(100, 100, 50, 100, L"missing.png"), 0.0f);
        EXPECT_TRUE(doc->end());
    }
}

}  // namespace
