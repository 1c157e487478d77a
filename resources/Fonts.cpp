#include "resources/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <mutex>

namespace resources {

namespace {

// Stand-ins: Roboto Condensed is the protocol face itself; Carlito has the
// metrics of the original text face; the narrow and plain PT Sans cuts take
// the places of the technical and display faces.
const std::array<FontFace, fontCount> faces = {{
    {"Roboto Condensed Regular", "Roboto Condensed", 400},
    {"Roboto Condensed Bold", "Roboto Condensed", 700},
    {"TechnicBold", "PT Sans Narrow", 700},
    {"Calibri Regular", "Carlito", 400},
    {"Calibri Bold", "Carlito", 700},
    {"Futuris Bold", "PT Sans", 700},
    {"HelveticaNeueCyr Bold", "PT Sans Caption", 700},
    {"HelveticaNeueCyr Thin", "PT Sans Caption", 400},
}};

std::once_flag registered;
std::array<FontFile, fontCount> files;

// Em over cell height and ascent over cell height as the OS/2 table's
// Windows ascent and descent give them; the defaults when the file has no
// such table.
void readCellMetrics(FontFile& file) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.path.c_str(), 0, &face) == 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const int cell = os2 ? int(os2->usWinAscent) + int(os2->usWinDescent) : 0;
        if (cell > 0 && face->units_per_EM > 0) {
            file.emPerCell = double(face->units_per_EM) / cell;
            file.ascentPerCell = double(os2->usWinAscent) / cell;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

void registerAll() {
    FcInit();
    for (std::size_t i = 0; i < fontCount; ++i) {
        files[i] = findFontFile(faces[i].family, faces[i].weight);
        if (!files[i].path.empty())
            FcConfigAppFontAddFile(FcConfigGetCurrent(),
                                   reinterpret_cast<const FcChar8*>(files[i].path.c_str()));
    }
}

}  // namespace

const std::array<FontFace, fontCount>& fontFaces() {
    return faces;
}

const FontFace& fontFace(FontId id) {
    return faces[static_cast<std::size_t>(id)];
}

FontFile findFontFile(const std::string& family, int weight) {
    FontFile result;
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 700 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &status);
    FcPatternDestroy(pattern);
    if (!match) return result;
    // fontconfig always answers with something; only a file of the very
    // family and weight asked for counts as found.
    FcChar8* foundFamily = nullptr;
    FcChar8* file = nullptr;
    int foundWeight = 0;
    int foundSlant = 0;
    const bool same = FcPatternGetString(match, FC_FAMILY, 0, &foundFamily) == FcResultMatch &&
                      family == reinterpret_cast<const char*>(foundFamily) &&
                      FcPatternGetInteger(match, FC_WEIGHT, 0, &foundWeight) == FcResultMatch &&
                      (foundWeight >= FC_WEIGHT_BOLD) == (weight >= 700) &&
                      FcPatternGetInteger(match, FC_SLANT, 0, &foundSlant) == FcResultMatch &&
                      foundSlant == FC_SLANT_ROMAN &&
                      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (same) {
        result.path = reinterpret_cast<const char*>(file);
        readCellMetrics(result);
    }
    FcPatternDestroy(match);
    return result;
}

void registerFonts() {
    std::call_once(registered, registerAll);
}

const FontFile& fontFile(FontId id) {
    registerFonts();
    return files[static_cast<std::size_t>(id)];
}

double emSize(FontId id, double cellHeight) {
    return cellHeight * fontFile(id).emPerCell;
}

double cellAscent(FontId id, double cellHeight) {
    return cellHeight * fontFile(id).ascentPerCell;
}

}  // namespace resources
