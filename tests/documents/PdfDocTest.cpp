#include "documents/PdfDoc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <sstream>

#include "PdfTools.h"
#include "documents/Images.h"
#include "documents/IsoImages.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "resources/Fonts.h"

using doctest::findWord;
using doctest::pdfWords;
using doctest::pixel;
using doctest::TempDir;

namespace {

// The page is 841 points high and the layout's flip is 845: a layout y lies
// this much lower than the rendered page's y.
constexpr double kFlipOffset = PdfDoc::kFlip - 841.0;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

bool reddish(std::uint32_t p) {
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}

class PdfDocTest : public ::testing::Test {
protected:
    platform::Path out(const std::string& name = "out.pdf") const { return dir / name; }
    std::wstring wide(const platform::Path& p) const { return platform::wideFromPath(p); }

    TempDir dir;
};

TEST_F(PdfDocTest, SavesRussianTextWithBothFacesEmbeddedOnA4Pages) {
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 74, 500, 38, L"Протокол балансировки", 1, 33, Doc::kAlignLeft);
    doc.drawText(46, 164, 98.5f, 16, L"Станок:", 0, 12, Doc::kAlignLeft);
    doc.newPage();
    doc.drawText(46, 100, 300, 20, L"Вторая страница", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());

    std::string text = doctest::pdfText(out());
    EXPECT_NE(text.find("Протокол балансировки"), std::string::npos) << text;
    EXPECT_NE(text.find("Станок:"), std::string::npos);
    EXPECT_NE(text.find("Вторая страница"), std::string::npos);

    std::string fonts = doctest::pdfFonts(out());
    EXPECT_NE(fonts.find("RobotoCondensed-Regular"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("RobotoCondensed-Bold"), std::string::npos) << fonts;
    // Both embedded ("yes" under emb) as subsets.
    EXPECT_NE(fonts.find("+RobotoCondensed-Regular"), std::string::npos);
    EXPECT_NE(fonts.find("+RobotoCondensed-Bold"), std::string::npos);
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;

    EXPECT_EQ(doctest::pdfInfo(out(), "Pages"), "2");
    EXPECT_EQ(doctest::pdfInfo(out(), "Page size"), "595 x 841 pts (A4)");
    std::optional<std::string> bytes = platform::readFile(out());
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("/FlateDecode"), std::string::npos) << "streams are compressed";
}

TEST_F(PdfDocTest, EndWithoutBeginIsTrueAndWritesNothing) {
    PdfDoc doc(wide(out()));
    EXPECT_TRUE(doc.end());
    EXPECT_FALSE(platform::fileExists(out()));
}

// The protocol of a workpiece with a long Cyrillic name: the file name the
// wizard makes fills the 255 bytes a name may have, and it is written.
TEST_F(PdfDocTest, ALongestProtocolNameIsSaved) {
    const std::wstring name = L"a" + std::wstring(115, L'Ж') + L"_2026.12.19_10.30.00.pdf";
    ASSERT_EQ(platform::toUtf8(name).size(), 255u);
    const std::filesystem::path path = dir / platform::pathFromWide(name);
    PdfDoc doc(wide(path));
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 100, 300, 20, L"Текст", 0, 12, Doc::kAlignLeft);
    EXPECT_TRUE(doc.end());
    EXPECT_NE(doctest::pdfText(path).find("Текст"), std::string::npos);
}

TEST_F(PdfDocTest, SavingIntoAMissingFolderIsNotCompleted) {
    PdfDoc doc(wide(dir / "missing" / "out.pdf"));
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 100, 300, 20, L"Текст", 0, 12, Doc::kAlignLeft);
    EXPECT_FALSE(doc.end());
    EXPECT_TRUE(doc.end()) << "the document is closed after a failed save";
}

TEST_F(PdfDocTest, FontThatCannotBeLoadedFailsBegin) {
    platform::Path regular = resources::fontFile(resources::FontId::ProtocolRegular).path;
    ASSERT_FALSE(regular.empty()) << "Roboto Condensed is not installed";
    ASSERT_TRUE(platform::replaceFile(dir / "broken.ttf", "not a font"));
    struct Case {
        const char* what;
        PdfDoc::FontFiles fonts;
    };
    for (const Case& c : {Case{"missing bold file", {regular, dir / "missing.ttf"}},
                          Case{"regular file that is no font", {dir / "broken.ttf", regular}},
                          Case{"no file at all", {platform::Path(), regular}}}) {
        PdfDoc doc(wide(out()), c.fonts);
        EXPECT_FALSE(doc.begin()) << c.what;
        EXPECT_TRUE(doc.end()) << c.what;
        EXPECT_FALSE(platform::fileExists(out())) << c.what;
    }
}

TEST_F(PdfDocTest, BeginAgainSavesTheOpenDocumentFirst) {
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(46, 100, 300, 20, L"Первый", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.begin());
    EXPECT_NE(doctest::pdfText(out()).find("Первый"), std::string::npos);
    doc.drawText(46, 100, 300, 20, L"Второй", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::string text = doctest::pdfText(out());
    EXPECT_NE(text.find("Второй"), std::string::npos);
    EXPECT_EQ(text.find("Первый"), std::string::npos);
}

TEST_F(PdfDocTest, DestructorSavesAnOpenDocument) {
    {
        PdfDoc doc(wide(out()));
        ASSERT_TRUE(doc.begin());
        doc.drawText(46, 100, 300, 20, L"Сохранён", 0, 12, Doc::kAlignLeft);
    }
    EXPECT_NE(doctest::pdfText(out()).find("Сохранён"), std::string::npos);
}

// Image fitting: the image fills the box's height unless that makes it wider
// than the box; then it fills the width and is centred vertically.
TEST_F(PdfDocTest, ImagesAreFittedIntoTheirBoxKeepingTheAspectRatio) {
    doctest::writePng(dir / "square.png", 40, 40, kRed);
    doctest::writePng(dir / "wide.png", 80, 20, kRed);
    struct Case {
        const char* file;
        float x, y, w, h;
        float drawn;                      // the width returned
        double left, top, right, bottom;  // where the image lands, layout points
    };
    const Case cases[] = {
        {"square.png", 100, 100, 100, 50, 50, 100, 100, 150,
         150},  // limited by the height, starts at x
        {"square.png", 300, 100, 50, 100, 50, 300, 125, 350, 175},  // limited by the width, centred
        {"wide.png", 100, 300, 200, 100, 200, 100, 325, 300,
         375},  // 4:1 into 2:1: full width, centred
        {"wide.png", 350, 300, 200, 25, 100, 350, 300, 450, 325},
    };
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(doc.drawImage(c.x, c.y, c.w, c.h, wide(dir / c.file)), c.drawn) << c.file;
    ASSERT_TRUE(doc.end());

    documents::Surface page = doctest::renderPage(out());
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        auto at = [&](double x, double y) {
            return pixel(page.get(), int(x), int(y - kFlipOffset));
        };
        SCOPED_TRACE(c.file + std::string(" at ") + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        EXPECT_TRUE(reddish(at(c.left + 2, c.top + 2)));
        EXPECT_TRUE(reddish(at(c.right - 2, c.bottom - 2)));
        EXPECT_EQ(at(c.left + 2, c.top - 2), kWhite);
        EXPECT_EQ(at(c.right + 2, c.bottom - 2), kWhite);
        EXPECT_EQ(at(c.right - 2, c.bottom + 2), kWhite);
    }
}

// The file's kind is told by its name: ".png" in any case is PNG, every other
// name JPEG; a file of the other kind is not drawn.
TEST_F(PdfDocTest, ImageKindFollowsTheExtension) {
    doctest::writePng(dir / "a.PNG", 20, 20, kRed);
    doctest::writePng(dir / "b.Png", 20, 20, kRed);
    doctest::writeJpeg(dir / "c.jpeg", 20, 20, kRed);
    doctest::writeJpeg(dir / "d.bmp", 20, 20, kRed);
    doctest::writeJpeg(dir / "e.png", 20, 20, kRed);
    doctest::writePng(dir / "f.jpg", 20, 20, kRed);
    ASSERT_TRUE(platform::replaceFile(dir / "empty.jpg", ""));
    ASSERT_TRUE(platform::replaceFile(dir / "text.png", "no image"));
    struct Case {
        const char* file;
        bool drawn;
    };
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    for (Case c : {Case{"a.PNG", true}, Case{"b.Png", true}, Case{"c.jpeg", true},
                   Case{"d.bmp", true}, Case{"e.png", false}, Case{"f.jpg", false},
                   Case{"missing.jpg", false}, Case{"empty.jpg", false}, Case{"text.png", false}})
        EXPECT_FLOAT_EQ(doc.drawImage(100, 100, 50, 50, wide(dir / c.file)), c.drawn ? 50.0f : 0.0f)
            << c.file;
    EXPECT_TRUE(doc.end());
}

// Image files come from an installation or a drive: their headers are not
// trusted. A size beyond an A4 page at 600 dots per inch is refused before
// any pixel memory is taken, in the PNG and in the JPEG decoder.
TEST(ImageLimits, ImagesBeyondAPageAtPrintResolutionAreRefused) {
    struct Case {
        long long width, height;
        bool allowed;
    };
    for (Case c : {Case{4961, 7016, true}, Case{7016, 4961, true}, Case{1, 7016, true},
                   Case{7017, 1, false}, Case{1, 7017, false}, Case{5000, 7016, false},
                   Case{0, 10, false}, Case{22000, 22000, false}})
        EXPECT_EQ(documents::imageSizeAllowed(c.width, c.height), c.allowed)
            << c.width << " x " << c.height;

    TempDir dir;
    // A small JPEG whose frame header claims 20000 x 20000 pixels (1.6 GB
    // of surface): the decoder would go on and fill the missing rows.
    doctest::writeJpeg(dir / "big.jpg", 16, 16, kRed);
    std::string jpeg = platform::readFile(dir / "big.jpg").value_or("");
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    for (std::size_t at : {frame + 5, frame + 7}) {
        jpeg[at] = static_cast<char>(20000 >> 8);
        jpeg[at + 1] = static_cast<char>(20000 & 0xFF);
    }
    ASSERT_TRUE(platform::replaceFile(dir / "big.jpg", jpeg));
    EXPECT_FALSE(documents::loadJpeg(dir / "big.jpg"));
    EXPECT_FALSE(documents::loadImage(dir / "big.jpg"));
    // The same for a PNG header: width and height big-endian after "IHDR".
    doctest::writePng(dir / "big.png", 16, 16, kRed);
    std::string png = platform::readFile(dir / "big.png").value_or("");
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    for (std::size_t at : {16u, 20u})
        png.replace(at, 4, std::string("\x00\x00\x55\xF0", 4));  // 22000
    ASSERT_TRUE(platform::replaceFile(dir / "big.png", png));
    EXPECT_FALSE(documents::loadPng(dir / "big.png"));
    doctest::writePng(dir / "ok.png", 16, 16, kRed);
    EXPECT_TRUE(documents::loadPng(dir / "ok.png"));
}

// A dot drawn over the chart covers only its round self: the lines beside
// it in its square stay, as they do under the transparent parts of any PNG.
TEST_F(PdfDocTest, TransparentPartsOfAnImageLeaveWhatLiesBelow) {
    ASSERT_TRUE(documents::writeIsoImages(dir / "iso"));
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawLine(100, 96, 200, 96);
    EXPECT_FLOAT_EQ(doc.drawImage(140, 95, 10, 10, wide(dir / "iso" / documents::kIsoDot1Image)),
                    10.0f);
    ASSERT_TRUE(doc.end());
    documents::Surface page = doctest::renderPage(out());
    ASSERT_TRUE(page);
    auto dark = [](std::uint32_t p) { return ((p >> 8) & 0xFF) < 100; };
    const int y = int(96 - kFlipOffset);
    EXPECT_TRUE(dark(pixel(page.get(), 120, y)));
    EXPECT_TRUE(dark(pixel(page.get(), 141, y))) << "the line in the dot's corner";
    EXPECT_TRUE(dark(pixel(page.get(), 149, y)));
    const std::uint32_t centre = pixel(page.get(), 145, int(100 - kFlipOffset));
    EXPECT_LT(centre & 0xFF00, 0x8000u) << "the dot itself is drawn";
    EXPECT_GT(centre & 0xFF, 0x80u) << "in the blue of plane 1";
}

// Where the dots of the two planes overlap, the lower one still shows
// through the upper one.
TEST_F(PdfDocTest, OverlappingDotsOfTheTwoPlanesBothShow) {
    ASSERT_TRUE(documents::writeIsoImages(dir / "iso"));
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawImage(140, 100, 10, 10, wide(dir / "iso" / documents::kIsoDot1Image));
    doc.drawImage(140, 100, 10, 10, wide(dir / "iso" / documents::kIsoDot2Image));
    doc.drawImage(300, 100, 10, 10, wide(dir / "iso" / documents::kIsoDot2Image));
    ASSERT_TRUE(doc.end());
    documents::Surface page = doctest::renderPage(out());
    ASSERT_TRUE(page);
    const int y = int(105 - kFlipOffset);
    const std::uint32_t both = pixel(page.get(), 145, y);
    const std::uint32_t red = pixel(page.get(), 305, y);
    // Red over blue has less red than red over white paper.
    EXPECT_LT(int(both >> 16), int(red >> 16) - 20) << "the blue below shows through the red";
}

// The image objects of a PDF, one per drawing: "page object" pairs.
std::vector<std::string> imageUses(const platform::Path& pdf) {
    std::string list = doctest::runTool({"pdfimages", "-list", pdf.string()}).out;
    std::vector<std::string> uses;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() >= 12 && std::isdigit(static_cast<unsigned char>(f[0][0])))
            uses.push_back(f[0] + " " + f[10]);
    }
    return uses;
}

// Each file is loaded once per document, however often it is drawn; the
// cache is the document's own, so the next document loads it anew.
TEST_F(PdfDocTest, ImageIsLoadedOncePerDocument) {
    doctest::writeJpeg(dir / "logo.jpg", 30, 10, kRed);
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    EXPECT_GT(doc.drawImage(100, 100, 90, 30, wide(dir / "logo.jpg")), 0.0f);
    doc.newPage();
    EXPECT_GT(doc.drawImage(100, 100, 90, 30, wide(dir / "logo.jpg")), 0.0f);
    ASSERT_TRUE(doc.end());
    std::vector<std::string> uses = imageUses(out());
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].substr(uses[0].find(' ')), uses[1].substr(uses[1].find(' ')))
        << "one image object";
    EXPECT_EQ(uses[0][0], '1');
    EXPECT_EQ(uses[1][0], '2');

    ASSERT_TRUE(doc.begin());
    EXPECT_GT(doc.drawImage(100, 100, 90, 30, wide(dir / "logo.jpg")), 0.0f);
    ASSERT_TRUE(doc.end());
    EXPECT_EQ(imageUses(out()).size(), 1u);
}

// A missing image draws nothing, at every use; it and the errors of other
// calls leave the next image, text and the saving alone.
TEST_F(PdfDocTest, FailuresCostOnlyTheirOwnOutput) {
    doctest::writePng(dir / "good.png", 20, 20, kRed);
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    EXPECT_EQ(doc.drawImage(100, 100, 50, 50, wide(dir / "missing.png")), 0.0f);
    EXPECT_EQ(doc.drawImage(100, 100, 50, 50, wide(dir / "missing.png")), 0.0f);
    doc.fillRect(10, 10, 20, 20, 2.0f, 0.0f, 0.0f);  // out of range: the library refuses it
    EXPECT_EQ(doc.drawImage(100, 200, 50, 50, wide(dir / "good.png")), 50.0f);
    doc.fillRect(10, 10, 20, 20, -1.0f, 0.0f, 0.0f);
    doc.drawText(100, 300, 200, 20, L"Дальше", 0, 12, Doc::kAlignLeft);
    EXPECT_EQ(doc.drawImage(100, 200, 50, 50, wide(dir / "missing.png")), 0.0f);
    doc.drawText(100, 400, 200, 20, L"Конец", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::string text = doctest::pdfText(out());
    EXPECT_NE(text.find("Дальше"), std::string::npos);
    EXPECT_NE(text.find("Конец"), std::string::npos);
    EXPECT_EQ(imageUses(out()).size(), 1u);
}

TEST_F(PdfDocTest, BoxTextIsAligned) {
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(100, 100, 200, 20, L"Слева", 0, 12, Doc::kAlignLeft);
    doc.drawText(100, 150, 200, 20, L"Центр", 0, 12, Doc::kAlignCenter);
    doc.drawText(100, 200, 200, 20, L"Справа", 0, 12, Doc::kAlignRight);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(out());
    doctest::Word left = findWord(words, "Слева");
    doctest::Word centre = findWord(words, "Центр");
    doctest::Word right = findWord(words, "Справа");
    EXPECT_NEAR(left.xMin, 100, 0.5);
    EXPECT_NEAR((centre.xMin + centre.xMax) / 2, 200, 0.5);
    EXPECT_NEAR(right.xMax, 300, 0.5);
    // The first line's top lies at the box's top.
    EXPECT_NEAR(left.yMin + kFlipOffset, 100, 2.0);
}

// Words that do not fit on one line go on to the next, one size lower; lines
// that do not fit the box's height make the text smaller, never lost.
TEST_F(PdfDocTest, BoxTextBreaksAtWordsAndShrinksToKeepEveryLine) {
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(100, 100, 60, 30, L"один два три четыре пять шесть", 0, 12, Doc::kAlignLeft);
    doc.drawText(300, 100, 200, 40, L"Дисбал.\n(г*мм)", 1, 9, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(out());
    doctest::Word one = findWord(words, "один");
    doctest::Word six = findWord(words, "шесть");
    EXPECT_GT(six.yMin, one.yMin) << "a later line";
    EXPECT_LE(six.yMax, 100 + 30 - kFlipOffset + 1.0) << "inside the box";
    EXPECT_LT(one.height(), findWord(words, "Дисбал.").height() * 12 / 9) << "set smaller";
    doctest::Word unit = findWord(words, "(г*мм)");
    EXPECT_NEAR(unit.yMin - findWord(words, "Дисбал.").yMin, 9, 0.5) << "a line end starts a line";
}

// A word too wide for its box is set smaller until it fits; one still too
// wide at half the size is broken between characters. Nothing is dropped.
TEST_F(PdfDocTest, WordTooWideForItsBoxIsShrunkOrBroken) {
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(100, 100, 60, 16, L"АБВГДЕЖЗИК", 0, 12, Doc::kAlignLeft);
    doc.drawText(100, 200, 30, 100, L"ЛМНОПРСТУФХЦЧШЩЭЮЯ", 0, 12, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(out());
    doctest::Word shrunk = findWord(words, "АБВГДЕЖЗИК");
    EXPECT_NEAR(shrunk.xMin, 100, 0.5);
    EXPECT_LE(shrunk.xMax, 160.5);
    std::string broken;
    for (const doctest::Word& w : words)
        if (w.xMin >= 99 && w.xMax <= 131 && w.yMin > 150) broken += w.text;
    EXPECT_EQ(broken, "ЛМНОПРСТУФХЦЧШЩЭЮЯ");
}

TEST_F(PdfDocTest, LongTextIsCutOnACharacterBoundary) {
    std::wstring text(300, L'Ж');  // 600 bytes of UTF-8
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(20, 100, 560, 700, text, 0, 10, Doc::kAlignLeft);
    ASSERT_TRUE(doc.end());
    std::string written;
    for (const doctest::Word& w : pdfWords(out()))
        written += w.text;
    EXPECT_EQ(written, platform::toUtf8(std::wstring(255, L'Ж')));
}

// "|" separates segments: full size on the base line, then two thirds of the
// size lowered by a third of the size, then full size again.
TEST_F(PdfDocTest, BarSeparatedSegmentsAlternateWithSubscripts) {
    const float size = 30;
    PdfDoc doc(wide(out()));
    ASSERT_TRUE(doc.begin());
    doc.drawText(100, 100, 10, 10, L"U|mar", 0, size, Doc::kAlignRight);
    doc.drawText(100, 300, 10, 10, L"a|b|c", 0, size, Doc::kAlignCenter);
    ASSERT_TRUE(doc.end());
    std::vector<doctest::Word> words = pdfWords(out());
    doctest::Word u = findWord(words, "U");
    doctest::Word mar = findWord(words, "mar");
    // The base line lies one size below the box's top, whatever the box.
    double baseline = 100 + size - kFlipOffset;
    double below = (u.yMax - baseline) / u.height();  // descent share of a word's height
    EXPECT_NEAR(u.xMin, 100, 0.5) << "written from the box's left edge";
    EXPECT_NEAR(mar.xMin, u.xMax, 0.5);
    EXPECT_NEAR(mar.height() / u.height(), 2.0 / 3.0, 0.01);
    EXPECT_NEAR(mar.yMax - below * mar.height() - baseline, size / 3, 0.5);

    doctest::Word a = findWord(words, "a");
    doctest::Word b = findWord(words, "b");
    doctest::Word c = findWord(words, "c");
    EXPECT_NEAR(b.xMin, a.xMax, 0.5);
    EXPECT_NEAR(c.xMin, b.xMax, 0.5);
    EXPECT_NEAR(c.yMin, a.yMin, 0.1);
    EXPECT_NEAR(c.yMax, a.yMax, 0.1);
    EXPECT_GT(b.yMin, a.yMin);
}

}  // namespace
