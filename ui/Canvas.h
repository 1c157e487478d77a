#pragma once
// Canvas: the one drawing layer of the screens, over a cairo image surface
// with pango for text. Coordinates are pixels of the surface, origin top
// left, y downwards. Fills and lines are aliased (whole pixels, as the
// screens' layouts are given); ellipses, polygons and arcs are anti-aliased.
// Text is set in a box with alignment, word wrap and ellipsis; a font's size
// is its cell height, as the layouts give it, and lines follow each other by
// that cell height.
//
// Image is an owned picture (the back buffer, the UI bitmap, a logo); the
// canvas draws images and parts of them (sprites) clipped to its bounds.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resources/Fonts.h"
#include "resources/Sprites.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;

namespace ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};
constexpr Color rgb(int r, int g, int b, int a = 255) {
    return Color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}

struct Point {
    double x = 0, y = 0;
};

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    // From the corners (left, top) and (right, bottom), right and bottom
    // outside the rectangle.
    static Rect fromEdges(int left, int top, int right, int bottom) {
        return Rect{left, top, right - left, bottom - top};
    }
    Rect moved(int dx, int dy) const { return Rect{x + dx, y + dy, width, height}; }
    bool operator==(const Rect&) const = default;
};

// A 32-bit picture: opaque (RGB) or with alpha.
class Image {
public:
    Image() = default;
    Image(int width, int height, bool alpha = false);
    // The bitmap's picture, with alpha when the bitmap has it or `alpha` asks.
    explicit Image(const resources::Bitmap& bitmap, bool alpha = false);
    ~Image();
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool valid() const { return _surface != nullptr; }
    int width() const;
    int height() const;
    // Bytes per row of pixels().
    int stride() const;
    // The pixels as 0xAARRGGBB words row by row (stride() bytes apart); the
    // alpha byte has no meaning in an opaque picture.
    const std::uint8_t* data() const;
    std::uint8_t* data();
    Color pixel(int x, int y) const;
    // Writes the picture as a PNG file; false when that fails.
    bool savePng(const std::filesystem::path& path) const;

    cairo_surface_t* surface() const { return _surface; }

private:
    cairo_surface_t* _surface = nullptr;
};

// A screen font: a face of resources/Fonts.h at a cell height and a weight.
class Font {
public:
    Font() = default;
    Font(resources::FontId face, int cellHeight, int weight);
    ~Font();
    Font(Font&& other) noexcept;
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int cellHeight() const { return _cellHeight; }
    // Distance from the top of a line's cell to its baseline.
    double cellAscent() const { return _cellAscent; }
    resources::FontId face() const { return _face; }
    int weight() const { return _weight; }
    PangoFontDescription* description() const { return _description; }

private:
    resources::FontId _face = resources::FontId::TextRegular;
    int _cellHeight = 0;
    int _weight = 400;
    double _cellAscent = 0;
    PangoFontDescription* _description = nullptr;
};

// A text drawn in a box. In overflows: one that did not fit it, wider than
// the box (and not shortened with an ellipsis), more lines than the box is
// high, or out of the canvas.
struct TextOverflow {
    std::wstring text;
    Rect box;    // the box it was given
    Rect drawn;  // where its lines went
    // Who drew it: the element being drawn, or the painter's function.
    std::string source;
};

// Text placement, combined with |.
namespace TextFlags {
enum : unsigned {
    Left = 0,
    Center = 0x1,
    Right = 0x2,
    Top = 0,
    VCenter = 0x4,
    Bottom = 0x8,
    WordBreak = 0x10,   // wrap at words inside the box's width
    SingleLine = 0x20,  // line breaks in the text do not start new lines
    // A line wider than the box ends with "..."; with WordBreak the last
    // line the box's height holds does.
    EndEllipsis = 0x40,
    Clip = 0x80,            // nothing drawn outside the box
    StartEllipsis = 0x100,  // a line wider than the box starts with "...", its end kept
};
}

class Canvas {
public:
    // A canvas with an opaque back buffer of its own.
    Canvas(int width, int height);
    // A canvas over an image it does not own (which must outlive it).
    explicit Canvas(Image& target);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return _target->width(); }
    int height() const { return _target->height(); }
    const Image& image() const { return *_target; }
    Image& image() { return *_target; }
    Color pixel(int x, int y) const { return _target->pixel(x, y); }

    void clear(Color color);
    // Fills the rectangle; a colour with alpha below 255 is laid over what
    // is there (the veil under popups).
    void fillRect(const Rect& rect, Color color);
    // A pen of `width` pixels centred on the rectangle's edges.
    void strokeRect(const Rect& rect, Color color, double width);
    // An aliased straight line from (x1, y1) to (x2, y2), the end point left
    // out as a pen of the window system does; wider pens grow around it.
    void line(int x1, int y1, int x2, int y2, Color color, int width = 1);
    // Whole-pixel boxes blended in the colour, within the clip box.
    void fillRects(std::span<const Rect> rects, Color color);
    // Anti-aliased polyline through the points.
    void polyline(std::span<const Point> points, Color color, double width);
    // Ellipses inside the bounding rectangle.
    void fillEllipse(const Rect& bounds, Color color);
    void strokeEllipse(const Rect& bounds, Color color, double width);
    void fillPolygon(std::span<const Point> points, Color color, bool antialias = true);
    // An arc of the circle around (cx, cy) with radius r, from `startDeg`
    // over `sweepDeg` degrees, both clockwise from the positive x axis, with
    // round ends.
    void arc(double cx, double cy, double r, double startDeg, double sweepDeg, double width,
             Color color);

    // Images, unscaled, clipped to the canvas.
    void drawImage(const Image& image, int x, int y);
    // The part `source` of the image (a sprite) with its top left at (x, y).
    void drawImage(const Image& image, const Rect& source, int x, int y);
    // The whole image scaled into `target`.
    void drawImageScaled(const Image& image, const Rect& target);
    // Copies a part of this canvas to another place of it (overlaps allowed).
    void copyArea(const Rect& source, int x, int y);
    // Inverts the colours of the rectangle.
    void invert(const Rect& rect);

    // Clipping: everything drawn until the matching popClip stays inside.
    void pushClip(const Rect& rect);
    void popClip();

    // Draws the text in the box; lines are one cell height apart. A box of
    // width 0 is an anchor: the text starts, centres or ends at its x and
    // only the canvas' edges bound it. A text that does not fit is drawn all
    // the same and recorded (see overflows); `where` names the painter.
    void drawText(std::wstring_view text, const Font& font, Color color, const Rect& box,
                  unsigned flags, std::source_location where = std::source_location::current());
    // Width and height the text takes: on one line, or wrapped at `wrapWidth`
    // when that is above 0.
    Size measureText(std::wstring_view text, const Font& font, int wrapWidth = 0);

    bool savePng(const std::filesystem::path& path) const { return _target->savePng(path); }

    // The texts drawn since the last clearOverflows that did not fit (the
    // first kMaxOverflows of them).
    const std::vector<TextOverflow>& overflows() const { return _overflows; }
    void clearOverflows() { _overflows.clear(); }
    // Names the texts drawn from now on in overflows as those of the element
    // with this caption (kept by the caller while it draws); none: the
    // drawing function names them.
    void setTextElement(const std::wstring* caption) { _element = caption; }
    // Appends every text drawn from now on to `log` (null: none), fitting
    // or not, so that a caller can see where its texts went.
    void setTextLog(std::vector<TextOverflow>* log) { _log = log; }
    static constexpr std::size_t kMaxOverflows = 64;

private:
    TextOverflow describe(std::wstring_view text, const Rect& box, const Rect& drawn,
                          const std::source_location& where) const;
    void setColor(Color color);
    // Lays the text out, lines one cell apart, and makes it the current
    // layout; returns the number of lines.
    // A wrapped text with an ellipsis keeps to the lines `height` holds.
    int layout(std::wstring_view text, const Font& font, int width, unsigned flags, int height = 0);

    std::unique_ptr<Image> _own;
    Image* _target = nullptr;
    cairo_t* _cr = nullptr;
    PangoContext* _context = nullptr;
    PangoLayout* _layout = nullptr;  // the current one, owned by the cache
    struct CachedLayout {
        PangoLayout* layout;
        int lines;
    };
    static constexpr std::size_t kLayoutCacheSize = 1024;
    std::unordered_map<std::string, CachedLayout> _layouts;
    std::string _key;
    int _clipDepth = 0;
    std::string _utf8;
    std::vector<TextOverflow> _overflows;
    const std::wstring* _element = nullptr;
    std::vector<TextOverflow>* _log = nullptr;
};

}  // namespace ui
