#pragma once
// The program's fonts. The machine was built with eight fonts of its own; here
// each is stood in for by a free face of the same character (Carlito keeps the
// metrics of the screen's text face). The files are found through fontconfig
// and registered for this process, so that text drawing finds them by family
// and the PDF document can embed the two protocol faces from their files.
#include <array>
#include <cstddef>
#include <string>

#include "platform/Files.h"

namespace resources {

enum class FontId : std::size_t {
    ProtocolRegular,  // the protocol faces, embedded in every PDF
    ProtocolBold,
    Technic,  // the bold technical face of large values
    TextRegular,
    TextBold,
    Display,  // the machine name in the main menu
    HeadlineBold,
    HeadlineThin,
};
inline constexpr std::size_t fontCount = 8;

struct FontFace {
    const char* name;    // the face's own name, as the screens call it
    const char* family;  // family of the stand-in face, as pango and fontconfig know it
    int weight;          // 400 regular, 700 bold
};

// The table of the eight faces, in the order of FontId.
const std::array<FontFace, fontCount>& fontFaces();
const FontFace& fontFace(FontId id);

// One face found on this system: its file and the factor that turns a cell
// height (ascent + descent as the font's OS/2 table gives them) into the em
// size that text drawing takes.
struct FontFile {
    platform::Path path;  // empty when the face is not installed
    double emPerCell = 1.0;
    // The share of the cell above the baseline (Windows ascent over ascent +
    // descent), so that text sits where a cell-height font puts it.
    double ascentPerCell = 0.8;
};

// Finds and registers every face (once; later calls return at once). A face
// that is not installed keeps an empty path, without a message: text in it
// falls back to another face.
void registerFonts();

// The file of a face after registerFonts (found on first use otherwise).
const FontFile& fontFile(FontId id);

// The em size in pixels of a font whose cell height is `cellHeight` pixels.
double emSize(FontId id, double cellHeight);

// The distance in pixels from the top of the cell to the baseline.
double cellAscent(FontId id, double cellHeight);

// Looks a face up by family and weight through fontconfig and reads its cell
// factor; empty path when no installed file has exactly that family.
FontFile findFontFile(const std::string& family, int weight);

}  // namespace resources
