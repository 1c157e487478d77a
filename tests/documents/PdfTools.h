#pragma once
// Test helpers: poppler's command-line tools on the documents' output, test
// images, temporary folders.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "documents/Images.h"
#include "platform/Files.h"

namespace doctest {

struct ToolRun {
    int status = -1;  // exit status, -1 when the tool did not run
    std::string out;  // standard output
};
// Runs a program found on PATH with these arguments (no shell).
ToolRun runTool(const std::vector<std::string>& argv);

// pdftotext -q -layout.
std::string pdfText(const platform::Path& pdf);
// pdffonts output.
std::string pdfFonts(const platform::Path& pdf);
// The value of one pdfinfo field ("Pages", "Page size"...).
std::string pdfInfo(const platform::Path& pdf, const std::string& field);

// A word as pdftotext -bbox places it: points, origin top left.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
    double height() const { return yMax - yMin; }
};
// The words of one page (1, 2 ...), or of every page with 0.
std::vector<Word> pdfWords(const platform::Path& pdf, int page = 0);
// The first word with this text; fails the test when there is none.
Word findWord(const std::vector<Word>& words, const std::string& text);

// True when the words of `text` (split at spaces) all stand in `words`, in
// their order and within a few lines of the first: a text drawn whole, on one
// line or broken over several.
bool hasWordsInOrder(const std::vector<Word>& words, const std::string& text);

// The page rendered at 72 dots per inch (one pixel a point); null on failure.
documents::Surface renderPage(const platform::Path& pdf, int page = 1);
// The pixel as 0xRRGGBB; white outside the image.
std::uint32_t pixel(cairo_surface_t* image, int x, int y);

// Solid test images of one colour (0xRRGGBB).
void writePng(const platform::Path& file, int width, int height, std::uint32_t colour);
void writeJpeg(const platform::Path& file, int width, int height, std::uint32_t colour);

// A fresh folder under the system's temporary folder, removed with the
// object. When the test has failed, its PDF and PNG files are first copied to
// failed-documents/<test>/ in the working folder, so that a person can look
// at them.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const platform::Path& path() const { return _path; }
    platform::Path operator/(const std::string& name) const { return _path / name; }

private:
    platform::Path _path;
};

}  // namespace doctest
