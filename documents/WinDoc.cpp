/*
 * Turns drawing calls in layout points into a PDF held in memory and hands it to a print sink as
 * one job. begin asks the sink for a printer and its paper, opens the job and the cairo context,
 * and derives the scale from layout points to device dots. The drawing calls need that context and
 * do nothing without it. cairo passes the PDF bytes through collect into _pdf, which is complete
 * only once end has finished the surface. Drawing calls set up their own coordinates between
 * cairo_save and cairo_restore, so none of them affects the next.
 */
#include "documents/WinDoc.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "documents/CupsPrintSink.h"
#include "documents/DocText.h"
#include "documents/Images.h"
#include "platform/Text.h"
#include "resources/Fonts.h"

namespace {

// The job's title, as the print queue shows it.
constexpr const char* kJobTitle = "Протокол";
// The layout's page width, mapped onto the paper's whole width, and the
// length of its page (A4's length at that width, a point to spare).
constexpr double kLayoutWidth = 595.0;
constexpr double kLayoutLength = 841.0;
// A text without a width reaches this far across the layout, as does the
// logo band.
constexpr double kNoWidthRight = 0.8 * kLayoutWidth;
// Beyond any page: keeps the conversions to whole dots defined.
constexpr float kFarAway = 1.0e6f;

// Rounds to the nearest whole number, halves away from zero, where plain integer division would
// cut towards zero: 11 points at 600 dpi give (6600 + 36) / 72 = 92, not 91.
int roundDiv(long long value, long long divisor) {
    return static_cast<int>(value >= 0 ? (value + divisor / 2) / divisor
                                       : (value - divisor / 2) / divisor);
}

struct FontRelease {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using Font = std::unique_ptr<PangoFontDescription, FontRelease>;

struct LayoutRelease {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutRelease>;

}  // namespace

WinDoc::WinDoc(cairo_surface_t* logo, std::shared_ptr<documents::PrintSink> sink)
    : _sink(sink ? std::move(sink) : documents::systemPrintSink()),
      _logo(logo ? cairo_surface_reference(logo) : nullptr),
      _logger(createLogger("printer")) {
    if (_logger) _logger->open(true);
}

// A document still open is ended here, which sends it; this comes first because end still needs
// the sink, the logger and _pdf.
WinDoc::~WinDoc() {
    end();
    if (_logo) cairo_surface_destroy(_logo);
}

// cairo calls this with the pointer given to cairo_pdf_surface_create_for_stream as self; the
// chunks come in order, so appending them builds the PDF.
cairo_status_t WinDoc::collect(void* self, const unsigned char* data, unsigned int length) {
    static_cast<WinDoc*>(self)->_pdf.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool WinDoc::begin() {
    // An open document is ended and sent first; _jobWaits is cleared only afterwards, so that it
    // speaks of the new job.
    if (_cr) end();
    _jobWaits = false;
    logLine(_logger.get(), "Get default printer");
    std::string destination = _sink->defaultDestination();
    if (destination.empty()) {
        logLine(_logger.get(), "No default printer: %s", _sink->lastError().c_str());
        return false;
    }
    logLine(_logger.get(), "Default printer: %S", platform::fromUtf8(destination).c_str());
    std::optional<documents::PrintMedia> media = _sink->media(destination);
    if (!media || media->width <= 0.0 || media->length <= 0.0) {
        logLine(_logger.get(), "Printer not opened: %s", _sink->lastError().c_str());
        return false;
    }
    _media = *media;
    logLine(_logger.get(), "Printer opened!");
    _job = _sink->startJob(destination, kJobTitle);
    if (_job == 0) {
        logLine(_logger.get(), "Doc not started: %s", _sink->lastError().c_str());
        return false;
    }
    logLine(_logger.get(), "Doc started!");
    _pdf.clear();
    _surface = cairo_pdf_surface_create_for_stream(collect, this, _media.width, _media.length);
    cairo_pdf_surface_set_metadata(_surface, CAIRO_PDF_METADATA_TITLE, kJobTitle);
    _cr = cairo_create(_surface);
    // cairo_create reports failure through the context's status, not by a null pointer, and takes
    // over an error of the surface. The job is already open here, so it has to be cancelled.
    if (cairo_status(_cr) != CAIRO_STATUS_SUCCESS) {
        closeSurface();
        _sink->cancelJob(_job);
        _job = 0;
        return false;
    }
    logLine(_logger.get(), "Page started!");

    _dpi = _media.resolution > 0 ? _media.resolution : kDefaultResolution;
    auto dots = [&](double points) { return static_cast<int>(std::lround(points * _dpi / 72.0)); };
    int physicalWidth = dots(_media.width);
    _offsetX = dots(_media.left);
    _offsetY = dots(_media.top);
    // The layout's width onto the paper's width, unless the paper is too
    // short for the layout's length at that scale (US Letter): then the
    // length decides, and the page is printed a little smaller.
    _scale = physicalWidth / kLayoutWidth;
    const int physicalLength = dots(_media.length);
    // On A4 (595 x 842 points, 600 dpi) the scale 4958 / 595 = 8.333 needs 7008 of 7017 dots, so
    // the width decides. On US Letter 5100 / 595 = 8.571 would need 7209 of 6600 dots, so the
    // scale becomes 6600 / 841 = 7.848.
    if (physicalLength < _scale * kLayoutLength) _scale = physicalLength / kLayoutLength;
    _fit = _scale * 72.0 / _dpi;
    logLine(_logger.get(), "HorzRes = %d, Scaling = %d, PhW = %d, PhOffX = %d, LogX = %d",
            dots(_media.width - _media.left - _media.right), 0, physicalWidth, _offsetX, _dpi);
    // Has to follow the scale, resolution and offsets set above, which the logo's placing uses.
    if (_logo) drawLogo();
    return true;
}

// Copes with a missing context or surface. The null _cr it leaves behind is what marks the
// document as closed for the other methods.
void WinDoc::closeSurface() {
    if (_cr) cairo_destroy(_cr);
    _cr = nullptr;
    if (_surface) {
        cairo_surface_finish(_surface);
        cairo_surface_destroy(_surface);
    }
    _surface = nullptr;
}

bool WinDoc::end() {
    if (!_cr) return true;
    // Finishing writes out the rest of the PDF and may itself fail, so both statuses are read
    // after it and before closeSurface destroys the objects.
    cairo_surface_finish(_surface);
    bool drawn = cairo_surface_status(_surface) == CAIRO_STATUS_SUCCESS &&
                 cairo_status(_cr) == CAIRO_STATUS_SUCCESS;
    closeSurface();
    // A failed drawing is not sent; its job is cancelled below, as is one the sink refused.
    bool sent = drawn && _sink->finishJob(_job, _pdf);
    _jobWaits = sent && _sink->jobWaits();
    if (!sent) {
        logLine(_logger.get(), "Print job not accepted: %s",
                drawn ? _sink->lastError().c_str() : "drawing failed");
        _sink->cancelJob(_job);
    } else if (_jobWaits) {
        logLine(_logger.get(), "Print job waits: the printer is stopped");
    }
    _job = 0;
    _pdf.clear();
    return sent;
}

// The logo is not drawn again on the new page, though shiftY still leaves the room for it.
void WinDoc::newPage() {
    if (_cr) cairo_show_page(_cr);
}

// The transformation added last applies first: a coordinate gets the offset in dots, then becomes
// points. At 600 dpi, x = 500 with an offset of 100 lands at 600 dots, 72 points from the paper's
// edge.
void WinDoc::useDots() {
    cairo_identity_matrix(_cr);
    cairo_scale(_cr, 72.0 / _dpi, 72.0 / _dpi);
    cairo_translate(_cr, _offsetX, _offsetY);
}

// The offset is applied outside _fit, as the printable corner does not shrink with the layout. A
// layout value v lands at offset + v * _fit points, the same place useDots gives for v * _scale
// dots.
void WinDoc::usePoints() {
    cairo_identity_matrix(_cr);
    cairo_translate(_cr, _offsetX * 72.0 / _dpi, _offsetY * 72.0 / _dpi);
    cairo_scale(_cr, _fit, _fit);
}

void WinDoc::drawLogo() {
    int width = cairo_image_surface_get_width(_logo);
    int height = cairo_image_surface_get_height(_logo);
    int sourceWidth = std::min(kLogoWidth, width);
    int sourceHeight = std::min(kLogoHeight, height);
    // The band keeps the logo's 3 to 1 shape: 476 layout points wide and about 159 high, which
    // fits into the 170 points of kLogoShift.
    int bandWidth = static_cast<int>(kNoWidthRight * _scale);
    int bandHeight = bandWidth / 3;
    if (sourceWidth <= 0 || sourceHeight <= 0 || bandWidth <= 0 || bandHeight <= 0) return;
    cairo_save(_cr);
    useDots();
    cairo_rectangle(_cr, 0, 0, bandWidth, bandHeight);
    // cairo_paint fills the whole clip, so the clip keeps the parts of a larger image outside the
    // logo off the page. It is set before the scaling, while units are still dots.
    cairo_clip(_cr);
    cairo_scale(_cr, double(bandWidth) / sourceWidth, double(bandHeight) / sourceHeight);
    cairo_set_source_surface(_cr, _logo, 0, 0);
    cairo_paint(_cr);
    cairo_restore(_cr);
}

// The caller owns the result. An absolute size is not converted by the font map's resolution, so
// it counts in the dots that useDots sets up.
PangoFontDescription* WinDoc::makeFont(int bold, int heightDots) const {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(
        font, resources::fontFace(resources::FontId::ProtocolRegular).family);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // A negative character height is the em size.
    pango_font_description_set_absolute_size(font, double(heightDots) * PANGO_SCALE);
    return font;
}

// Needs an open context with useDots in effect. The layout gets no width, so pango does not wrap
// the text.
int WinDoc::measure(const std::string& text, PangoFontDescription* font) {
    Layout layout(pango_cairo_create_layout(_cr));
    pango_layout_set_font_description(layout.get(), font);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return logical.width;
}

void WinDoc::drawInRect(const std::string& text, PangoFontDescription* font, const Rect& rect,
                        int align) {
    const double size = pango_font_description_get_size(font) / double(PANGO_SCALE);
    // The size is a divisor in the two measurements below.
    if (size <= 0.0) return;
    // Widths measured at the font's size, in dots per dot of size.
    auto unitWidth = [&](std::string_view s) {
        // Dividing by the size makes the width independent of it: 400 dots at size 50 give 8,
        // which means 320 dots at size 40.
        return float(measure(std::string(s), font) / double(PANGO_SCALE) / size);
    };
    Layout probe(pango_cairo_create_layout(_cr));
    pango_layout_set_font_description(probe.get(), font);
    pango_layout_set_text(probe.get(), "Ag", -1);
    PangoRectangle line;
    pango_layout_get_extents(probe.get(), nullptr, &line);
    const float lineFactor = float(line.height / double(PANGO_SCALE) / size);

    // A text that starts at or beyond its right edge would otherwise have a zero or negative
    // width.
    const int width = std::max(1, rect.right - rect.left);
    const int height = std::max(0, rect.bottom - rect.top);
    const documents::FittedText fitted = documents::fitText(
        text, float(size), float(width), float(height), lineFactor, 0.0f, unitWidth);
    // The size is changed on a copy, because drawText goes on using the given font for later
    // segments.
    Font fittedFont(pango_font_description_copy(font));
    pango_font_description_set_absolute_size(fittedFont.get(), fitted.size * PANGO_SCALE);

    double top = rect.top;
    for (const std::string& s : fitted.lines) {
        Layout layout(pango_cairo_create_layout(_cr));
        pango_layout_set_font_description(layout.get(), fittedFont.get());
        pango_layout_set_text(layout.get(), s.data(), static_cast<int>(s.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        const double lw = logical.width / double(PANGO_SCALE);
        // With a left edge of 200, a width of 1000 and a line of 400 dots, centred text starts at
        // 500 and right-aligned text at 800. Other align values mean left.
        const double left = align == kAlignCenter  ? rect.left + (width - lw) / 2.0
                            : align == kAlignRight ? rect.left + width - lw
                                                   : rect.left;
        cairo_move_to(_cr, left, top);
        pango_cairo_show_layout(_cr, layout.get());
        top += logical.height / double(PANGO_SCALE);
    }
}

void WinDoc::drawText(float x, float y, float w, float h, const std::wstring& text, int bold,
                      float size, int align) {
    if (!_cr) return;
    const bool plain = (align & kPlainText) != 0;
    align &= ~kPlainText;
    // The fraction of the size is dropped before the conversion: 9.5 points count as 9, which is
    // 75 dots at 600 dpi.
    int height = roundDiv(static_cast<long long>(std::clamp(size, 0.0f, kFarAway)) * _dpi, 72);
    if (height <= 0) return;
    float left = shiftX(x);
    float top = shiftY(y);
    // The far edges are converted from the sums, not from w and h alone, so that adjoining cells
    // meet on the same dot. Without a width the right edge is fixed, wherever the text starts.
    Rect rect{toDevice(left), toDevice(top),
              w > 0 ? toDevice(left + w) : static_cast<int>(kNoWidthRight * _scale),
              toDevice(top + h)};
    std::string utf8 = documents::docTextUtf8(text);
    resources::registerFonts();
    cairo_save(_cr);
    useDots();
    cairo_set_source_rgb(_cr, 0, 0, 0);
    Font full(makeFont(bold, height));
    if (plain || utf8.find('|') == std::string::npos) {
        drawInRect(utf8, full.get(), rect, align);
    } else {
        // Segments alternate between the full and this smaller font, whose top lies lower by drop.
        // A height of 50 gives a small size of 32 and a drop of 33. These texts are placed from
        // the left, whatever align says.
        Font small(makeFont(bold, (height / 3) * 2));
        int drop = height * 2 / 3;
        bool isSmall = false;
        std::vector<std::string> segments = documents::splitSegments(utf8);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            PangoFontDescription* font = isSmall ? small.get() : full.get();
            // An empty segment draws nothing but still switches the size below.
            if (!segments[i].empty()) drawInRect(segments[i], font, rect, kAlignLeft);
            if (i + 1 == segments.size()) break;
            // The next segment starts where this one ends at its unfitted size; the right edge
            // stays, so later segments share what is left.
            rect.left += measure(segments[i], font) / PANGO_SCALE;
            isSmall = !isSmall;
            rect.top += isSmall ? drop : -drop;
        }
    }
    cairo_restore(_cr);
}

// Cuts towards zero: 100 points at a scale of 8.333 become 833 dots. The clamp comes first because
// converting a value outside int's range is undefined.
int WinDoc::toDevice(float v) const {
    return static_cast<int>(std::clamp(double(v) * _scale, -double(kFarAway), double(kFarAway)));
}

void WinDoc::drawLine(float x1, float y1, float x2, float y2) {
    logLine(_logger.get(), "Add line with factor: %lg", _scale);
    if (!_cr) return;
    int left = toDevice(shiftX(x1));
    int top = toDevice(shiftY(y1));
    int right = toDevice(shiftX(x2));
    // The 2 is added after the conversion, so the bar is two dots thick at any scale.
    int bottom = toDevice(shiftY(y2)) + 2;
    // A bar from the line's y two dots down; like a filled device rectangle,
    // one whose right or bottom edge is not past its left or top covers nothing.
    if (right <= left || bottom <= top) return;
    cairo_save(_cr);
    useDots();
    cairo_set_source_rgb(_cr, 0, 0, 0);
    cairo_rectangle(_cr, left, top, right - left, bottom - top);
    cairo_fill(_cr);
    cairo_restore(_cr);
}

// Fits the image into w x h with its proportions kept and returns the width it takes, 0 when
// nothing can be drawn. A 200 x 100 image in a 50 x 50 box would be 100 wide at full height, so it
// becomes 50 x 25 and moves down by 12.5. The logo does not shift images.
float WinDoc::drawImage(float x, float y, float w, float h, const std::wstring& file) {
    if (!_cr) return 0.0f;
    documents::Surface image = documents::loadImage(platform::pathFromWide(file));
    if (!image) return 0.0f;
    float iw = static_cast<float>(cairo_image_surface_get_width(image.get()));
    float ih = static_cast<float>(cairo_image_surface_get_height(image.get()));
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    float dw = iw * h / ih;
    float top = y - _margin;
    float width = dw;
    float height = h;
    if (w < dw) {
        float dh = ih * w / iw;
        top += (h - dh) / 2.0f;
        width = w;
        height = dh;
    }
    auto whole = [](float v) { return static_cast<int>(std::clamp(v, -kFarAway, kFarAway)); };
    int rx = whole(x - _margin), ry = whole(top), rw = whole(width), rh = whole(height);
    if (rw > 0 && rh > 0) {
        cairo_save(_cr);
        usePoints();
        cairo_translate(_cr, rx, ry);
        cairo_scale(_cr, rw / iw, rh / ih);
        // cairo fixes a source's position by the matrix in force when it is set, so this has to
        // follow the translation and scaling.
        cairo_set_source_surface(_cr, image.get(), 0, 0);
        cairo_paint(_cr);
        cairo_restore(_cr);
    }
    return width;
}

void WinDoc::drawRect(float x, float y, float w, float h) {
    if (!_cr) return;
    cairo_save(_cr);
    usePoints();
    cairo_set_source_rgb(_cr, 0, 0, 0);
    // Set in layout points, so the line scales with the page; the stroke lies half inside and half
    // outside the rectangle.
    cairo_set_line_width(_cr, 1.0);
    cairo_rectangle(_cr, x - _margin, y - _margin, w, h);
    cairo_stroke(_cr);
    cairo_restore(_cr);
}

void WinDoc::fillRect(float x, float y, float w, float h, float r, float g, float b) {
    if (!_cr) return;
    // Limits a channel to 0-1 and cuts it to one of 256 levels: 0.5 becomes 127 / 255.
    auto channel = [](float c) {
        return static_cast<int>(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0;
    };
    cairo_save(_cr);
    usePoints();
    cairo_set_source_rgb(_cr, channel(r), channel(g), channel(b));
    cairo_rectangle(_cr, x - _margin, y - _margin, w, h);
    cairo_fill(_cr);
    cairo_restore(_cr);
}
