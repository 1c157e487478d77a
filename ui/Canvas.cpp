/*
 * Draws shapes, images and text into 32-bit cairo image surfaces. Image owns a surface, Font owns
 * a pango description sized from a cell height, and Canvas holds the cairo and pango contexts over
 * an image it owns or borrows. Shape methods set the colour and the pen settings they depend on
 * before drawing, while fillRects, copyArea and invert work on the pixels directly and so flush
 * cairo first and mark the surface dirty afterwards. Text passes through layout(), which leaves a
 * cached layout in _layout for drawText and measureText to use at once.
 */
#include "ui/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/Text.h"

namespace ui {

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * kPi / 180.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Image

Image::Image(int width, int height, bool alpha) {
    // Sizes below 1 are raised to 1, so an empty request still gives a surface with a pixel to
    // draw on. Without alpha the format is still four bytes per pixel, with the top byte unused.
    _surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                          std::max(width, 1), std::max(height, 1));
}

// Alpha is kept if either the caller or the bitmap asks for it.
Image::Image(const resources::Bitmap& bitmap, bool alpha)
    : Image(bitmap.width, bitmap.height, alpha || bitmap.alpha) {
    cairo_surface_flush(_surface);
    std::uint8_t* rows = cairo_image_surface_get_data(_surface);
    const int rowBytes = cairo_image_surface_get_stride(_surface);
    // Copied row by row because cairo chooses its own row length, which may exceed width * 4,
    // while the bitmap's rows follow each other without gaps.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(rows + std::size_t(y) * rowBytes, &bitmap.pixels[std::size_t(y) * bitmap.width],
                    std::size_t(bitmap.width) * 4);
    // Tells cairo that the pixels changed behind its back; otherwise it could go on using what it
    // had cached of the surface.
    cairo_surface_mark_dirty(_surface);
}

Image::~Image() {
    if (_surface) cairo_surface_destroy(_surface);
}

// The source is left with a null surface, so only one of the two destroys it. The accessors accept
// that state and answer 0 or null.
Image::Image(Image&& other) noexcept : _surface(std::exchange(other._surface, nullptr)) {}

Image& Image::operator=(Image&& other) noexcept {
    // Without this test, assigning an image to itself would destroy the surface it is about to
    // keep.
    if (this != &other) {
        if (_surface) cairo_surface_destroy(_surface);
        _surface = std::exchange(other._surface, nullptr);
    }
    return *this;
}

int Image::width() const {
    return _surface ? cairo_image_surface_get_width(_surface) : 0;
}

int Image::height() const {
    return _surface ? cairo_image_surface_get_height(_surface) : 0;
}

int Image::stride() const {
    return _surface ? cairo_image_surface_get_stride(_surface) : 0;
}

const std::uint8_t* Image::data() const {
    if (!_surface) return nullptr;
    // Drawing that cairo still holds back is written out first, so the caller reads finished
    // pixels.
    cairo_surface_flush(_surface);
    return cairo_image_surface_get_data(_surface);
}

// A caller that writes through this pointer has to mark the surface dirty afterwards, as copyArea
// and invert do.
std::uint8_t* Image::data() {
    if (!_surface) return nullptr;
    cairo_surface_flush(_surface);
    return cairo_image_surface_get_data(_surface);
}

Color Image::pixel(int x, int y) const {
    // Points outside the image, and any point of a moved-from image, give a default Color instead
    // of reading beyond the rows.
    if (!_surface || x < 0 || y < 0 || x >= width() || y >= height()) return Color{};
    std::uint32_t word;
    // The pixel is one 32-bit word in native byte order with alpha on top, then red, green and
    // blue. In an alpha image cairo keeps the channels multiplied by alpha, and they are returned
    // as stored.
    std::memcpy(&word, data() + std::size_t(y) * stride() + std::size_t(x) * 4, 4);
    const bool alpha = cairo_image_surface_get_format(_surface) == CAIRO_FORMAT_ARGB32;
    // The top byte of an RGB24 surface has no defined content, so such pixels are reported as
    // opaque.
    return rgb((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, alpha ? (word >> 24) : 255);
}

// A moved-from image and a failed write both answer false.
bool Image::savePng(const std::filesystem::path& path) const {
    return _surface && cairo_surface_write_to_png(_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Font

Font::Font(resources::FontId face, int cellHeight, int weight)
    : _face(face), _cellHeight(cellHeight), _weight(weight) {
    const auto& info = resources::fontFace(face);
    _description = pango_font_description_new();
    // The family is set on its own: a family name holding a style word would
    // be misread inside a description string.
    pango_font_description_set_family(_description, info.family);
    // Only two weights are told apart: 700 and above is bold, so 600 still draws as normal.
    pango_font_description_set_weight(_description,
                                      weight >= 700 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // The absolute size is in device units, so the text doesn't depend on a screen resolution as a
    // size in points would. Pango counts in 1/PANGO_SCALE of a pixel.
    pango_font_description_set_absolute_size(_description,
                                             resources::emSize(face, cellHeight) * PANGO_SCALE);
    // Kept because drawText places the first baseline by this ascent and not by pango's own.
    _cellAscent = resources::cellAscent(face, cellHeight);
}

Font::~Font() {
    if (_description) pango_font_description_free(_description);
}

// The moved-from font keeps its numbers but has no description; drawText and measureText return
// early for such a font.
Font::Font(Font&& other) noexcept
    : _face(other._face),
      _cellHeight(other._cellHeight),
      _weight(other._weight),
      _cellAscent(other._cellAscent),
      _description(std::exchange(other._description, nullptr)) {}

Font& Font::operator=(Font&& other) noexcept {
    if (this != &other) {
        if (_description) pango_font_description_free(_description);
        _face = other._face;
        _cellHeight = other._cellHeight;
        _weight = other._weight;
        _cellAscent = other._cellAscent;
        _description = std::exchange(other._description, nullptr);
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Canvas

Canvas::Canvas(int width, int height) : _own(std::make_unique<Image>(width, height)) {
    // _target is what the drawing methods use, whether the image is the canvas's own or a borrowed
    // one.
    _target = _own.get();
    _cr = cairo_create(_target->surface());
    _context = pango_cairo_create_context(_cr);
}

// The image is borrowed and has to outlive the canvas, since its pixels are reached through this
// pointer later.
Canvas::Canvas(Image& target) : _target(&target) {
    _cr = cairo_create(_target->surface());
    _context = pango_cairo_create_context(_cr);
}

Canvas::~Canvas() {
    // The cache holds one reference to each layout. _layout only points at one of them and must
    // not be released as well.
    for (auto& entry : _layouts)
        g_object_unref(entry.second.layout);
    if (_context) g_object_unref(_context);
    if (_cr) cairo_destroy(_cr);
}

void Canvas::setColor(Color c) {
    if (c.a == 255)
        cairo_set_source_rgb(_cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    else
        cairo_set_source_rgba(_cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void Canvas::clear(Color color) {
    // Save and restore bracket the changes to clip and operator, so a clip pushed by the caller is
    // in force again afterwards.
    cairo_save(_cr);
    cairo_reset_clip(_cr);
    setColor(color);
    // SOURCE replaces the pixels, alpha included. The default operator would blend a translucent
    // colour over the old picture.
    cairo_set_operator(_cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(_cr);
    cairo_restore(_cr);
}

void Canvas::fillRect(const Rect& r, Color color) {
    if (r.width <= 0 || r.height <= 0) return;
    // Without antialiasing the box covers whole pixels, so neighbouring boxes meet without a soft
    // seam.
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_NONE);
    setColor(color);
    cairo_rectangle(_cr, r.x, r.y, r.width, r.height);
    cairo_fill(_cr);
}

void Canvas::strokeRect(const Rect& r, Color color, double width) {
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    cairo_set_line_width(_cr, width);
    cairo_set_line_join(_cr, CAIRO_LINE_JOIN_MITER);
    // An odd pen centred on whole-pixel edges would smear over two pixels.
    const double shift = std::fmod(width, 2.0) == 1.0 ? 0.5 : 0.0;
    cairo_rectangle(_cr, r.x + shift, r.y + shift, r.width, r.height);
    cairo_stroke(_cr);
}

void Canvas::line(int x1, int y1, int x2, int y2, Color color, int width) {
    if (width < 1) width = 1;
    // The pen's rows are spread around the line, with the spare one of an even width below or to
    // the right: at y = 10, width 3 covers rows 9 to 11 and width 2 covers rows 10 and 11.
    const int grow = (width - 1) / 2;
    if (y1 == y2 || x1 == x2) {
        // Straight lines are whole rectangles, the end point left out.
        if (y1 == y2) {
            // Both ends are the same point, and as the end point isn't drawn, nothing is left.
            if (x1 == x2) return;
            // Drawn backwards, the start pixel is the rightmost: from 5 to 2 the box begins at 3
            // and is 3 wide, covering 3, 4 and 5 and leaving out 2.
            const int left = x1 < x2 ? x1 : x2 + 1;
            fillRect(Rect{left, y1 - grow, std::abs(x2 - x1), width}, color);
        } else {
            const int top = y1 < y2 ? y1 : y2 + 1;
            fillRect(Rect{x1 - grow, top, width, std::abs(y2 - y1)}, color);
        }
        return;
    }
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_NONE);
    setColor(color);
    cairo_set_line_width(_cr, width);
    cairo_set_line_cap(_cr, CAIRO_LINE_CAP_BUTT);
    // Slanted lines run through pixel centres, half a pixel in from the corner that the
    // whole-number coordinates name.
    cairo_move_to(_cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(_cr, x2 + 0.5, y2 + 0.5);
    cairo_stroke(_cr);
}

void Canvas::fillRects(std::span<const Rect> rects, Color color) {
    // Blended straight into the image, with no path to build and fill: a
    // curve is a thousand such boxes. The clip is a box (the canvas clips to
    // rectangles only).
    if (rects.empty() || color.a == 0) return;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Writing to memory bypasses cairo's clip, so its box is fetched here and applied by hand. The
    // bounds below also keep to the surface, so no write can leave the image.
    cairo_clip_extents(_cr, &x1, &y1, &x2, &y2);
    cairo_surface_t* surface = _target->surface();
    // Held-back cairo drawing must reach the memory first, or it could land on top of these boxes
    // later.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data) return;
    const int stride = cairo_image_surface_get_stride(surface);
    // Fractional clip edges are rounded inwards, so a pixel only partly inside the clip isn't
    // touched.
    const int left = std::max(0, int(std::ceil(x1)));
    const int top = std::max(0, int(std::ceil(y1)));
    const int right = std::min(cairo_image_surface_get_width(surface), int(std::floor(x2)));
    const int bottom = std::min(cairo_image_surface_get_height(surface), int(std::floor(y2)));
    const std::uint32_t a = color.a, keep = 255 - a;
    // Premultiplied source channels, as the surface stores them.
    const std::uint32_t sa = a, sr = color.r * a, sg = color.g * a, sb = color.b * a;
    // Blends source over destination with rounding. Red 200 at alpha 128 over 100: 200 * 128 + 100
    // * 127 + 127 = 38427, divided by 255 gives 150. With alpha 255 the destination drops out and
    // the result is the source value itself.
    auto over = [keep](std::uint32_t src255, std::uint32_t dst) {
        return (src255 + dst * keep + 127) / 255;
    };
    // Boxes are blended one after another, so a translucent colour gets denser where two overlap.
    // Boxes that are empty or wholly outside simply run no loop.
    for (const Rect& r : rects) {
        const int x0 = std::max(r.x, left), xe = std::min(r.x + r.width, right);
        const int y0 = std::max(r.y, top), ye = std::min(r.y + r.height, bottom);
        for (int y = y0; y < ye; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int x = x0; x < xe; ++x) {
                const std::uint32_t d = row[x];
                // Alpha needs the extra factor 255 because the colour channels already carry their
                // product with alpha, and over() expects all sources on that scale.
                row[x] = over(sa * 255, d >> 24) << 24 | over(sr, (d >> 16) & 0xff) << 16 |
                         over(sg, (d >> 8) & 0xff) << 8 | over(sb, d & 0xff);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

void Canvas::polyline(std::span<const Point> points, Color color, double width) {
    // A single point makes no segment, so nothing is drawn for it.
    if (points.size() < 2) return;
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    cairo_set_line_width(_cr, width);
    cairo_set_line_cap(_cr, CAIRO_LINE_CAP_BUTT);
    // Round joins keep sharp turns of a curve from growing the long spikes that mitred corners
    // would have.
    cairo_set_line_join(_cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(_cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(_cr, points[i].x, points[i].y);
    cairo_stroke(_cr);
}

namespace {

// Builds a unit circle stretched to the bounds: a box 40 by 20 scales it by 20 and 10. Both sides
// must be above zero, as a zero scale would put the cairo context into a lasting error state; the
// callers check this.
void ellipsePath(cairo_t* cr, const Rect& b) {
    cairo_save(cr);
    cairo_translate(cr, b.x + b.width / 2.0, b.y + b.height / 2.0);
    cairo_scale(cr, b.width / 2.0, b.height / 2.0);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    // The path survives the restore while the scaling doesn't, so strokeEllipse draws with a pen
    // of even width instead of one stretched with the ellipse.
    cairo_restore(cr);
}

}  // namespace

void Canvas::fillEllipse(const Rect& bounds, Color color) {
    if (bounds.width <= 0 || bounds.height <= 0) return;
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    ellipsePath(_cr, bounds);
    cairo_fill(_cr);
}

void Canvas::strokeEllipse(const Rect& bounds, Color color, double width) {
    if (bounds.width <= 0 || bounds.height <= 0) return;
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    cairo_set_line_width(_cr, width);
    ellipsePath(_cr, bounds);
    cairo_stroke(_cr);
}

void Canvas::fillPolygon(std::span<const Point> points, Color color, bool antialias) {
    // Fewer than three points enclose no area. The last point needn't repeat the first, as the
    // path is closed below.
    if (points.size() < 3) return;
    cairo_set_antialias(_cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    setColor(color);
    cairo_move_to(_cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(_cr, points[i].x, points[i].y);
    cairo_close_path(_cr);
    cairo_fill(_cr);
}

// Angle 0 points right and 90 points down, so start 0 with sweep 90 draws the lower right quarter.
// A negative sweep needs cairo_arc_negative: from 90 by -30 it goes straight back to 60, while
// cairo_arc would add a turn to the end angle and draw the other 330 degrees.
void Canvas::arc(double cx, double cy, double r, double startDeg, double sweepDeg, double width,
                 Color color) {
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    cairo_set_line_width(_cr, width);
    cairo_set_line_cap(_cr, CAIRO_LINE_CAP_ROUND);
    // Drops any current point, which cairo_arc would otherwise join to the start of the arc with a
    // line.
    cairo_new_path(_cr);
    // With y downwards cairo's growing angles already turn clockwise.
    if (sweepDeg >= 0)
        cairo_arc(_cr, cx, cy, r, radians(startDeg), radians(startDeg + sweepDeg));
    else
        cairo_arc_negative(_cr, cx, cy, r, radians(startDeg), radians(startDeg + sweepDeg));
    cairo_stroke(_cr);
    // The cap stays in the context between calls, so it is put back for strokes that don't set
    // one.
    cairo_set_line_cap(_cr, CAIRO_LINE_CAP_BUTT);
}

void Canvas::drawImage(const Image& image, int x, int y) {
    if (!image.valid()) return;
    drawImage(image, Rect{0, 0, image.width(), image.height()}, x, y);
}

void Canvas::drawImage(const Image& image, const Rect& source, int x, int y) {
    if (!image.valid() || source.width <= 0 || source.height <= 0) return;
    cairo_save(_cr);
    cairo_rectangle(_cr, x, y, source.width, source.height);
    cairo_clip(_cr);
    // The whole image is shifted so that the wanted part falls on the clip: with source.x = 10 and
    // x = 100 its origin goes to 90, and pixel 10 lands on 100.
    cairo_set_source_surface(_cr, image.surface(), x - source.x, y - source.y);
    cairo_paint(_cr);
    cairo_restore(_cr);
}

void Canvas::drawImageScaled(const Image& image, const Rect& target) {
    if (!image.valid() || target.width <= 0 || target.height <= 0) return;
    cairo_save(_cr);
    cairo_rectangle(_cr, target.x, target.y, target.width, target.height);
    // The clip is set while coordinates are still canvas pixels, so smoothing at the image's edge
    // can't spill beyond the target.
    cairo_clip(_cr);
    cairo_translate(_cr, target.x, target.y);
    // The factors are target over image size: an image 200 wide drawn into 50 is scaled by 0.25.
    cairo_scale(_cr, double(target.width) / image.width(), double(target.height) / image.height());
    cairo_set_source_surface(_cr, image.surface(), 0, 0);
    // The filter belongs to the source pattern and not to the context, so it has to be set after
    // the source.
    cairo_pattern_set_filter(cairo_get_source(_cr), CAIRO_FILTER_GOOD);
    cairo_paint(_cr);
    cairo_restore(_cr);
}

// Moves pixels within the canvas by plain memory copy. The current clip isn't consulted, only the
// edges of the canvas.
void Canvas::copyArea(const Rect& source, int x, int y) {
    // Clip the source and the target to the canvas together.
    int sx = source.x, sy = source.y, w = source.width, h = source.height;
    // Whatever is cut from one side is cut from the other as well, so the pixels keep their
    // offset: sx = -3 with w = 10 leaves w = 7, sx = 0 and x moved 3 to the right.
    if (sx < 0) {
        w += sx;
        x -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        y -= sy;
        sy = 0;
    }
    if (x < 0) {
        w += x;
        sx -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        sy -= y;
        y = 0;
    }
    // The right and bottom limits come last, since they depend on the start points moved above. A
    // part wholly outside ends with a size of zero or less.
    w = std::min({w, width() - sx, width() - x});
    h = std::min({h, height() - sy, height() - y});
    if (w <= 0 || h <= 0) return;
    std::uint8_t* base = _target->data();
    const int rowBytes = _target->stride();
    auto row = [&](int r) {
        // memmove because source and target overlap within a row when an area is shifted sideways.
        std::memmove(base + std::size_t(y + r) * rowBytes + std::size_t(x) * 4,
                     base + std::size_t(sy + r) * rowBytes + std::size_t(sx) * 4,
                     std::size_t(w) * 4);
    };
    // Rows are copied in the order that keeps an overlapping source intact.
    if (y > sy)
        for (int r = h - 1; r >= 0; --r)
            row(r);
    else
        for (int r = 0; r < h; ++r)
            row(r);
    cairo_surface_mark_dirty_rectangle(_target->surface(), x, y, w, h);
}

// Flips the colour bits and leaves the top byte alone, so a second call on the same rectangle
// restores the picture. Like copyArea it keeps to the canvas and not to the clip.
void Canvas::invert(const Rect& rect) {
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.right(), width()), bottom = std::min(rect.bottom(), height());
    if (right <= left || bottom <= top) return;
    std::uint8_t* base = _target->data();
    const int rowBytes = _target->stride();
    for (int yy = top; yy < bottom; ++yy) {
        auto* words = reinterpret_cast<std::uint32_t*>(base + std::size_t(yy) * rowBytes);
        for (int xx = left; xx < right; ++xx)
            words[xx] ^= 0x00FFFFFFu;
    }
    cairo_surface_mark_dirty_rectangle(_target->surface(), left, top, right - left, bottom - top);
}

void Canvas::pushClip(const Rect& rect) {
    // Saves the whole cairo state, so the matching popClip also takes back colour and pen settings
    // made in between. Nested clips intersect, and a negative size counts as zero and hides
    // everything until popped.
    cairo_save(_cr);
    cairo_rectangle(_cr, rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
    cairo_clip(_cr);
    ++_clipDepth;
}

void Canvas::popClip() {
    // A pop without a push is ignored; cairo_restore without a saved state would put the context
    // into a lasting error.
    if (_clipDepth == 0) return;
    cairo_restore(_cr);
    --_clipDepth;
}

// Finds or builds the pango layout for a text, leaves it in _layout and returns its number of
// lines. The pointer is borrowed from the cache and holds only until the next call, which may
// empty the cache.
int Canvas::layout(std::wstring_view text, const Font& font, int width, unsigned flags,
                   int height) {
    const bool wrap = (flags & TextFlags::WordBreak) && !(flags & TextFlags::SingleLine);
    const bool ellipsis = (flags & (TextFlags::EndEllipsis | TextFlags::StartEllipsis)) != 0;
    // Pango gets a width only if it has to wrap or shorten. -1 means no limit, and drawText then
    // does the horizontal alignment itself.
    const int fitWidth = width > 0 && (wrap || ellipsis) ? width : -1;
    // A wrapped text that may be shortened keeps to the lines the box holds.
    const int maxLines =
        wrap && ellipsis && height > 0 ? std::max(1, height / std::max(font.cellHeight(), 1)) : 0;
    // Only flags that change the layout enter the key. Vertical placement, clipping and colour are
    // applied when drawing, so texts differing only in those share one entry.
    const unsigned shape =
        flags & (TextFlags::Center | TextFlags::Right | TextFlags::WordBreak |
                 TextFlags::SingleLine | TextFlags::EndEllipsis | TextFlags::StartEllipsis);
    // Screens repaint the same texts every tick: a laid-out text is kept and
    // only drawn again.
    _key.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    // Everything the layout depends on must be listed here; a parameter left out would let one
    // text be drawn with another's layout. The height counts only through maxLines, so boxes of
    // different height can still share.
    const int params[] = {int(font.face()), font.cellHeight(), font.weight(),
                          fitWidth,         int(shape),        maxLines};
    _key.append(reinterpret_cast<const char*>(params), sizeof params);
    if (auto found = _layouts.find(_key); found != _layouts.end()) {
        _layout = found->second.layout;
        return found->second.lines;
    }
    // A full cache is emptied as a whole rather than entry by entry. _layout may dangle from here
    // until it is set to the new layout below.
    if (_layouts.size() >= kLayoutCacheSize) {
        for (auto& entry : _layouts)
            g_object_unref(entry.second.layout);
        _layouts.clear();
    }
    PangoLayout* made = pango_layout_new(_context);
    _utf8 = platform::toUtf8(text);
    pango_layout_set_font_description(made, font.description());
    pango_layout_set_single_paragraph_mode(made, (flags & TextFlags::SingleLine) != 0);
    pango_layout_set_width(made, fitWidth > 0 ? fitWidth * PANGO_SCALE : -1);
    // Breaks between words, and inside a word only if it is too long for a line of its own.
    if (fitWidth > 0) pango_layout_set_wrap(made, PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode shorten = PANGO_ELLIPSIZE_NONE;
    if (fitWidth > 0 && (flags & TextFlags::StartEllipsis))
        shorten = PANGO_ELLIPSIZE_START;
    else if (fitWidth > 0 && (flags & TextFlags::EndEllipsis))
        shorten = PANGO_ELLIPSIZE_END;
    pango_layout_set_ellipsize(made, shorten);
    // A negative height is a limit in lines per paragraph and matters to pango only when it
    // shortens: -1 keeps one line, while -1000 leaves room for wrapping to go on, so that the loop
    // below can cut at the box's own limit.
    pango_layout_set_height(made, wrap ? -1000 : -1);
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (flags & TextFlags::Center)
        align = PANGO_ALIGN_CENTER;
    else if (flags & TextFlags::Right)
        align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(made, align);
    pango_layout_set_text(made, _utf8.data(), int(_utf8.size()));
    int lines = pango_layout_get_line_count(made);
    if (maxLines > 0 && lines > maxLines) {
        // The lines the box holds, the last one ending with "...": cut after
        // it, then drop characters until the ellipsis fits on it too.
        const PangoLayoutLine* last = pango_layout_get_line_readonly(made, maxLines - 1);
        // Pango's line indices are byte offsets into the UTF-8 text, so this cuts right after the
        // last line that fits.
        _utf8.resize(std::size_t(last->start_index + last->length));
        for (;;) {
            while (!_utf8.empty() && (_utf8.back() == ' ' || _utf8.back() == '\n'))
                _utf8.pop_back();
            const std::string shortened = _utf8 + "\u2026";
            pango_layout_set_text(made, shortened.data(), int(shortened.size()));
            lines = pango_layout_get_line_count(made);
            // The ellipsis may itself push the last word onto a further line, so the text is
            // measured again after each cut. An empty text ends the loop even if the count is
            // still too high.
            if (lines <= maxLines || _utf8.empty()) break;
            // Removes one whole character: bytes of the form 10xxxxxx continue a UTF-8 sequence,
            // so popping goes on until its lead byte has gone too.
            do
                _utf8.pop_back();
            while (!_utf8.empty() && (static_cast<unsigned char>(_utf8.back()) & 0xC0) == 0x80);
        }
    }
    if (lines > 1) {
        // A pango line is only ascent + descent; lines of a cell-height font
        // follow each other by the cell height.
        PangoRectangle logical;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(made, 0), nullptr, &logical);
        // The spacing fills the gap to the cell height: with cells of 20 and a pango line of 17 it
        // is 3 pixels. A taller pango line gives a negative spacing that draws the lines together.
        pango_layout_set_spacing(made, font.cellHeight() * PANGO_SCALE - logical.height);
    }
    _layouts.emplace(_key, CachedLayout{made, lines});
    _layout = made;
    return lines;
}

// Draws at once and then checks the fit: a text that doesn't fit is still drawn, and the misfit is
// only recorded in _overflows.
void Canvas::drawText(std::wstring_view text, const Font& font, Color color, const Rect& box,
                      unsigned flags, std::source_location where) {
    if (text.empty() || !font.description()) return;
    const bool fitted =
        (flags & (TextFlags::WordBreak | TextFlags::EndEllipsis | TextFlags::StartEllipsis)) != 0;
    const int lines = layout(text, font, box.width, flags, box.height);
    // The height comes from the cell height and not from pango's extents, so that it agrees with
    // measureText and with the line spacing set in layout().
    const int blockHeight = lines * font.cellHeight();
    int top = box.y;
    if (flags & TextFlags::VCenter)
        top = box.y + (box.height - blockHeight) / 2;
    else if (flags & TextFlags::Bottom)
        top = box.bottom() - blockHeight;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(_layout, nullptr, &logical);
    int left = box.x;
    // A layout without a width has no box to align in, so the block is placed here from its
    // measured width. A fitted one was aligned by pango inside box.width and starts at box.x.
    if (!fitted || box.width <= 0) {
        if (flags & TextFlags::Center)
            left = box.x + (box.width - logical.width) / 2;
        else if (flags & TextFlags::Right)
            left = box.right() - logical.width;
    }
    const double baseline = double(pango_layout_get_baseline(_layout)) / PANGO_SCALE;
    // Moves pango's first baseline to the font's own ascent below top: top 100, ascent 16 and
    // baseline 14.3 give 101.7, rounded to 102. The rounding keeps the text on whole pixel rows.
    const double y = std::round(top + font.cellAscent() - baseline);
    const bool clip = (flags & TextFlags::Clip) != 0;
    if (clip) pushClip(box);
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_DEFAULT);
    setColor(color);
    cairo_move_to(_cr, left, y);
    pango_cairo_show_layout(_cr, _layout);
    // Drops the current point set for the text, so that it can't lead into a later path.
    cairo_new_path(_cr);
    if (clip) popClip();

    // Does it fit? Sideways the box (a box of width 0 is only an anchor),
    // downwards a box with a height, and both ways the canvas.
    const Rect drawn{left + logical.x, top, logical.width, blockHeight};
    const bool wide = box.width > 0 && (drawn.x < box.x || drawn.right() > box.right());
    // A single line may stand out by part of its cell, which holds the
    // font's leading above and below the letters; lines must stay inside.
    const int slack = lines > 1 ? 0 : font.cellHeight() / 4;
    const bool tall =
        box.height > 0 && (drawn.y < box.y - slack || drawn.bottom() > box.bottom() + slack);
    const bool outside =
        drawn.x < 0 || drawn.right() > width() || drawn.y < 0 || drawn.bottom() > height();
    // The list is bounded, as a screen repainted over and over would otherwise add the same misfit
    // without end. The log below takes every text drawn, fitting or not, while one is attached.
    if ((wide || tall || outside) && _overflows.size() < kMaxOverflows)
        _overflows.push_back(describe(text, box, drawn, where));
    if (_log) _log->push_back(describe(text, box, drawn, where));
}

TextOverflow Canvas::describe(std::wstring_view text, const Rect& box, const Rect& drawn,
                              const std::source_location& where) const {
    std::string source;
    // A named element is the better source where one is set, since many elements may be drawn from
    // the same line of code.
    if (_element) {
        source = "element \"" + platform::toUtf8(*_element) + "\"";
    } else {
        // "void View::drawCaption(ui::Canvas&, ...)" -> "View::drawCaption"
        std::string_view name = where.function_name();
        name = name.substr(0, name.find('('));
        if (const auto space = name.rfind(' '); space != std::string_view::npos)
            name.remove_prefix(space + 1);
        std::string_view file = where.file_name();
        if (const auto slash = file.rfind('/'); slash != std::string_view::npos)
            file.remove_prefix(slash + 1);
        source =
            std::string(name) + " (" + std::string(file) + ":" + std::to_string(where.line()) + ")";
    }
    return TextOverflow{std::wstring(text), box, drawn, std::move(source)};
}

// Measures through the same cache and layout code as drawText. Without a wrap width the text
// breaks only at its own line breaks; three lines of cell height 20 measure 60 high.
Size Canvas::measureText(std::wstring_view text, const Font& font, int wrapWidth) {
    if (text.empty() || !font.description()) return Size{0, 0};
    const int lines =
        layout(text, font, wrapWidth, wrapWidth > 0 ? unsigned(TextFlags::WordBreak) : 0u);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(_layout, nullptr, &logical);
    return Size{logical.width, lines * font.cellHeight()};
}

}  // namespace ui
