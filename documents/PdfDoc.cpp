/*
 * Builds a PDF in memory with libharu and writes it to disk when the document ends. begin() has to
 * succeed first: it creates the document, loads both fonts, fills in the info and adds a page. The
 * drawing methods then work on the current page and do nothing while there is none. Callers
 * measure y downwards from the top, and each method flips it with kFlip. Library failures arrive
 * through a callback that stores a number, which the methods check or clear around their own
 * calls. end() saves and then frees everything, so a later begin() starts from nothing.
 */
#include "documents/PdfDoc.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "documents/DocText.h"
#include "documents/Images.h"
#include "platform/Files.h"
#include "resources/Fonts.h"
#include "settings/Logger.h"

namespace {

// The document's title, as the printed protocol's job is titled.
constexpr const char* kTitle = "Протокол";

// Regular comes first and bold second. The same index selects the entry in FontFiles and
// _fontNames, and drawText picks 0 or 1 from its bold argument, so the order has to match in all
// of them.
constexpr resources::FontId kFaces[2] = {resources::FontId::ProtocolRegular,
                                         resources::FontId::ProtocolBold};

bool endsWithPng(const std::wstring& file) {
    // Without this check, size() - 4 would wrap around for a shorter name and substr would throw.
    if (file.size() < 4) return false;
    std::wstring tail = file.substr(file.size() - 4);
    // "SCAN.PNG" matches as well. Only characters below 128 go to tolower, which is not defined
    // for wide character codes beyond the unsigned char range.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](wchar_t c) { return c < 128 ? std::tolower(c) : c; });
    return tail == L".png";
}

// True for a TrueType font file with the tables the PDF library embeds. The
// library reads a damaged or foreign file past its end, so only such files
// are handed to it.
bool isTrueTypeFile(const platform::Path& file) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    bool ok = false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
        ok = FT_IS_SFNT(face);
        // glyf and loca hold TrueType outlines, so an OpenType font with CFF outlines is turned
        // down here even though FreeType can open it.
        for (FT_ULong tag :
             {TTAG_head, TTAG_hhea, TTAG_hmtx, TTAG_cmap, TTAG_glyf, TTAG_loca, TTAG_maxp}) {
            FT_ULong length = 0;
            // With a null buffer and a length of 0, FreeType copies nothing and reports the
            // table's size, so a missing table and an empty one both fail the test.
            ok = ok && FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

}  // namespace

PdfDoc::PdfDoc(std::wstring path) : _path(std::move(path)) {}

PdfDoc::PdfDoc(std::wstring path, FontFiles fonts)
    : _path(std::move(path)), _fontFiles(std::move(fonts)) {}

// A document still open is saved here, not dropped, but the result is lost. Call end() beforehand
// to learn whether the file was written.
PdfDoc::~PdfDoc() {
    end();
}

// The handler returns normally, so the failing libharu call comes back to its caller with an error
// status or a null handle. self is the pointer given to HPDF_New, so the object must stay at its
// address while a document is open.
void PdfDoc::onPdfError(HPDF_STATUS error, HPDF_STATUS, void* self) {
    static_cast<PdfDoc*>(self)->_lastError = error;
}

void PdfDoc::clearError() {
    if (_pdf && _lastError != 0) HPDF_ResetError(_pdf);
    _lastError = 0;
}

bool PdfDoc::begin() {
    if (_pdf) end();
    _images.clear();
    _lastError = 0;
    _pdf = HPDF_New(onPdfError, this);
    if (!_pdf) return false;
    HPDF_SetCompressionMode(_pdf, HPDF_COMP_ALL);
    // The UTF-8 encoder has to be registered before it can be selected on the next line or named
    // in HPDF_GetFont.
    HPDF_UseUTFEncodings(_pdf);
    HPDF_SetCurrentEncoder(_pdf, "UTF-8");
    // The faces are files already: they are embedded straight from there.
    for (std::size_t i = 0; i < 2; ++i) {
        platform::Path file = _fontFiles ? (*_fontFiles)[i] : resources::fontFile(kFaces[i]).path;
        const char* name =
            isTrueTypeFile(file) ? HPDF_LoadTTFontFromFile(_pdf, file.c_str(), HPDF_TRUE) : nullptr;
        if (!name) {
            logLine(mainLog(), "PDF font not loaded: %s",
                    file.empty() ? resources::fontFace(kFaces[i]).family : file.c_str());
            // One missing face gives up the whole document. Since close() leaves _pdf null, a
            // following end() returns true and writes no file.
            close();
            return false;
        }
        _fontNames[i] = name;
    }
    setInfo();
    newPage();
    if (!_page) {
        close();
        return false;
    }
    return true;
}

void PdfDoc::setInfo() {
    HPDF_SetInfoAttr(_pdf, HPDF_INFO_TITLE, kTitle);
    if (!_author.empty())
        HPDF_SetInfoAttr(_pdf, HPDF_INFO_AUTHOR, documents::docTextUtf8(_author).c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Minutes from UTC, split below into a sign and two positive parts: -12600 seconds gives -210,
    // which becomes '-', 3 and 30.
    const long offset = local.tm_gmtoff / 60;
    HPDF_Date date{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   std::min(local.tm_sec, 59),
                   offset > 0   ? '+'
                   : offset < 0 ? '-'
                                : 'Z',
                   static_cast<HPDF_INT>(std::labs(offset) / 60),
                   static_cast<HPDF_INT>(std::labs(offset) % 60)};
    HPDF_SetInfoDateAttr(_pdf, HPDF_INFO_CREATION_DATE, date);
    // A rejected title, author or date costs only that entry; the document goes on without it.
    clearError();
}

bool PdfDoc::end() {
    if (!_pdf) return true;
    // Saving needs the live document, so it comes before close(), which runs whether or not the
    // save worked.
    bool saved = save();
    close();
    return saved;
}

bool PdfDoc::save() {
    clearError();
    if (HPDF_SaveToStream(_pdf) != HPDF_OK) return false;
    std::string bytes(HPDF_GetStreamSize(_pdf), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    if (HPDF_ReadFromStream(_pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size) != HPDF_OK &&
        size != bytes.size())
        return false;
    bytes.resize(size);
    // Written beside the target, flushed and renamed: a drive pulled out
    // while saving leaves no truncated protocol, and a write that fails (a
    // missing folder, a full drive) is told.
    return platform::replaceFile(platform::pathFromWide(_path), bytes);
}

// Frees the document without saving. Image, page and font handles belong to the document, so they
// are dropped together with it. It also works when none is open.
void PdfDoc::close() {
    _images.clear();
    _fontNames = {};
    _page = nullptr;
    if (_pdf) HPDF_Free(_pdf);
    _pdf = nullptr;
    _lastError = 0;
}

void PdfDoc::newPage() {
    if (!_pdf) return;
    clearError();
    // If this fails, _page becomes null and drawing is skipped until a page can be added. Fonts
    // and cached images belong to the document and carry over to the new page.
    _page = HPDF_AddPage(_pdf);
}

HPDF_Image PdfDoc::loadImage(const std::wstring& file) {
    platform::Path path = platform::pathFromWide(file);
    // The extension alone decides: any name not ending in .png is read as JPEG.
    if (!endsWithPng(file)) return HPDF_LoadJpegImageFromFile(_pdf, path.c_str());
    std::shared_ptr<const documents::PdfImage> png = documents::pdfImage(path);
    if (!png) return nullptr;
    // A decoded PNG comes either as ready JPEG bytes or as raw 8-bit RGB with an optional alpha
    // plane.
    if (!png->jpeg.empty())
        return HPDF_LoadJpegImageFromMem(_pdf, reinterpret_cast<const HPDF_BYTE*>(png->jpeg.data()),
                                         static_cast<HPDF_UINT>(png->jpeg.size()));
    const auto width = static_cast<HPDF_UINT>(png->width);
    const auto height = static_cast<HPDF_UINT>(png->height);
    HPDF_Image image =
        HPDF_LoadRawImageFromMem(_pdf, reinterpret_cast<const HPDF_BYTE*>(png->rgb.data()), width,
                                 height, HPDF_CS_DEVICE_RGB, 8);
    if (image && !png->alpha.empty()) {
        // The alpha plane becomes a grey image of the same size, attached as a soft mask. An error
        // reported while it is made also makes drawImage discard the picture.
        HPDF_Image mask =
            HPDF_LoadRawImageFromMem(_pdf, reinterpret_cast<const HPDF_BYTE*>(png->alpha.data()),
                                     width, height, HPDF_CS_DEVICE_GRAY, 8);
        if (mask) HPDF_Image_AddSMask(image, mask);
    }
    return image;
}

// Fits the image into the box with its proportions kept, flush left, and returns the width used,
// or 0 when nothing can be drawn.
float PdfDoc::drawImage(float x, float y, float w, float h, const std::wstring& file) {
    if (!_page) return 0.0f;
    clearError();
    auto cached = std::find_if(_images.begin(), _images.end(),
                               [&](const CachedImage& e) { return e.file == file; });
    if (cached == _images.end()) {
        // A failed load is cached too, as a null handle, so the same file is not tried again in
        // this document.
        _images.push_back({loadImage(file), file});
        cached = std::prev(_images.end());
        // Only this image's own load error keeps it from being drawn.
        if (_lastError != 0) {
            cached->image = nullptr;
            clearError();
        }
    }
    if (!cached->image) return 0.0f;
    float iw = static_cast<float>(HPDF_Image_GetWidth(cached->image));
    float ih = static_cast<float>(HPDF_Image_GetHeight(cached->image));
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    // The full height is tried first. A 400 by 200 image in a box 100 wide and 80 high would need
    // a width of 160, so the width limits it: the height becomes 50, y moves down by 15 to centre
    // it, and 100 is returned.
    float dw = iw * h / ih;
    if (w < dw) {
        float dh = ih * w / iw;
        y += (h - dh) / 2.0f;
        h = dh;
        dw = w;
    }
    HPDF_Page_DrawImage(_page, cached->image, x, kFlip - y - h, dw, h);
    clearError();
    return dw;
}

void PdfDoc::drawText(float x, float y, float w, float h, const std::wstring& text, int bold,
                      float size, int align) {
    if (!_page) return;
    clearError();
    HPDF_Font font = HPDF_GetFont(_pdf, _fontNames[bold ? 1 : 0].c_str(), "UTF-8");
    if (!font) {
        clearError();
        return;
    }
    HPDF_Page_BeginText(_page);
    // Text is black whatever came before; fillRect leaves its own colour set on the page.
    HPDF_Page_SetRGBFill(_page, 0, 0, 0);
    std::string utf8 = documents::docTextUtf8(text);
    const bool plain = (align & kPlainText) != 0;
    // The flag has to be removed before drawBoxText compares align with the alignment values for
    // equality.
    align &= ~kPlainText;
    // A '|' in text without the flag switches to lowered segments, which use neither the box width
    // and height nor the alignment.
    if (plain || utf8.find('|') == std::string::npos)
        drawBoxText(utf8, font, x, y, w, h, size, align);
    else
        drawSegments(utf8, font, x, y, size);
    HPDF_Page_EndText(_page);
    clearError();
}

void PdfDoc::drawBoxText(const std::string& text, HPDF_Font font, float x, float y, float w,
                         float h, float size, int align) {
    auto unitWidth = [font](std::string_view s) {
        HPDF_TextWidth tw = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(s.data()),
                                                static_cast<HPDF_UINT>(s.size()));
        // Font metrics are in thousandths of the font size, so this is the width at size 1, to be
        // multiplied by the real size.
        return static_cast<float>(tw.width) / 1000.0f;
    };
    // One line every size (the leading); the first base line lies the font's
    // box height below the top, and the last line's descent below its base.
    HPDF_Box box = HPDF_Font_GetBBox(font);
    // The height needed beyond one size per line. With a top of 1050 and a descent of -250 it is
    // 0.3, so three lines take 3.3 sizes.
    const float extra = (box.top - static_cast<float>(HPDF_Font_GetDescent(font))) / 1000.0f - 1.0f;
    const documents::FittedText fitted =
        documents::fitText(text, size, w, h, 1.0f, extra, unitWidth);
    // From here on the fitted size counts, for widths, leading and base line alike.
    size = fitted.size;
    HPDF_Page_SetFontAndSize(_page, font, size);
    HPDF_Page_SetTextLeading(_page, size);

    float baseline = kFlip - y - box.top * size / 1000.0f;
    for (const std::string& line : fitted.lines) {
        float lw = unitWidth(line) * size;
        float lx = align == kAlignCenter  ? x + (w - lw) / 2.0f
                   : align == kAlignRight ? x + w - lw
                                          : x;
        if (!line.empty()) HPDF_Page_TextOut(_page, lx, baseline, line.c_str());
        // An empty line prints nothing but still moves the base line down.
        baseline -= size;
    }
}

// Each '|' toggles between normal text and a subscript. For "a|b|c" at size 12, b is drawn at size
// 8 and 4 points lower, then c returns to size 12 on the original base line.
void PdfDoc::drawSegments(const std::string& text, HPDF_Font font, float x, float y, float size) {
    HPDF_Page_SetFontAndSize(_page, font, size);
    HPDF_Page_SetTextLeading(_page, size);
    HPDF_Page_MoveTextPos(_page, x, kFlip - y - size);
    std::vector<std::string> segments = documents::splitSegments(text);
    float shift = size / 3.0f;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i].empty()) HPDF_Page_ShowText(_page, segments[i].c_str());
        if (i + 1 == segments.size()) break;
        // The position just after the shown text, so the next segment continues where this one
        // stopped.
        HPDF_Point at = HPDF_Page_GetCurrentTextPos(_page);
        shift = -shift;
        HPDF_Page_SetFontAndSize(_page, font, shift < 0 ? size * 2.0f / 3.0f : size);
        HPDF_Page_SetTextMatrix(_page, 1, 0, 0, 1, at.x, at.y + shift);
    }
}

void PdfDoc::drawRect(float x, float y, float w, float h) {
    if (!_page) return;
    clearError();
    HPDF_Page_SetLineWidth(_page, 0.5f);
    // PDF rectangles start at the lower left corner, while y is the top edge: y 100 and h 20 give
    // 845 - 100 - 20 = 725.
    HPDF_Page_Rectangle(_page, x, kFlip - y - h, w, h);
    HPDF_Page_ClosePathStroke(_page);
    clearError();
}

void PdfDoc::fillRect(float x, float y, float w, float h, float r, float g, float b) {
    if (!_page) return;
    clearError();
    HPDF_Page_SetRGBFill(_page, r, g, b);
    HPDF_Page_Rectangle(_page, x, kFlip - y - h, w, h);
    HPDF_Page_Fill(_page);
    clearError();
}

void PdfDoc::drawLine(float x1, float y1, float x2, float y2) {
    if (!_page) return;
    clearError();
    HPDF_Page_SetLineWidth(_page, 1.0f);
    HPDF_Page_MoveTo(_page, x1, kFlip - y1);
    HPDF_Page_LineTo(_page, x2, kFlip - y2);
    HPDF_Page_ClosePathStroke(_page);
    clearError();
}
