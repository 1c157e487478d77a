#include "documents/IsoImages.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

#include "documents/IsoEvaluation.h"
#include "resources/Fonts.h"

namespace documents {

namespace {

// Line art in a dark blue-grey; the two planes of the diagrams in blue and
// red, as their dots.
constexpr double kInk[3] = {0.15, 0.18, 0.25};
constexpr double kPlane1[3] = {0.05, 0.25, 0.75};
constexpr double kPlane2[3] = {0.80, 0.10, 0.10};
constexpr double kGrid[3] = {0.75, 0.78, 0.82};

void colour(cairo_t* cr, const double (&c)[3]) {
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
}

void line(cairo_t* cr, double x1, double y1, double x2, double y2, double width) {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void dashedLine(cairo_t* cr, double x1, double y1, double x2, double y2, double width) {
    const double dash[2] = {6 * width, 4 * width};
    cairo_set_dash(cr, dash, 2, 0);
    line(cr, x1, y1, x2, y2, width);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void circle(cairo_t* cr, double x, double y, double r, double width) {
    cairo_set_line_width(cr, width);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_stroke(cr);
}

enum class Anchor { Left, Centre, Right };

// A text in the protocol's regular face, `size` pixels high, its middle at y.
void label(cairo_t* cr, double x, double y, const std::string& text, double size,
           Anchor anchor = Anchor::Centre, bool bold = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const resources::FontFace& face = resources::fontFace(
        bold ? resources::FontId::ProtocolBold : resources::FontId::ProtocolRegular);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, face.family);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(face.weight));
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const double left = anchor == Anchor::Left ? x : anchor == Anchor::Centre ? x - w / 2.0 : x - w;
    cairo_move_to(cr, left, y - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// A transparent page of w x h pixels: the page below (its headings, the
// grid under a dot) shows wherever the drawing leaves it free.
cairo_surface_t* page(int w, int h) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

// The test rotor: a cylinder between two bearings with the test planes 1
// and 2 near its faces, the middle plane 3, and the dimensions A, B, C, R
// and r that page 1 lists.
void drawScheme(cairo_t* cr) {
    constexpr double kAxis = 300;
    colour(cr, kInk);
    // Shaft and the two bearings.
    cairo_rectangle(cr, 40, kAxis - 18, 600, 36);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    for (double x : {80.0, 600.0}) {
        cairo_move_to(cr, x, kAxis + 18);
        cairo_line_to(cr, x - 40, kAxis + 110);
        cairo_line_to(cr, x + 40, kAxis + 110);
        cairo_close_path(cr);
        cairo_stroke(cr);
        line(cr, x - 60, kAxis + 110, x + 60, kAxis + 110, 6);
    }
    // The rotor body.
    cairo_set_source_rgb(cr, 0.88, 0.91, 0.95);
    cairo_rectangle(cr, 180, kAxis - 150, 320, 300);
    cairo_fill_preserve(cr);
    colour(cr, kInk);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    dashedLine(cr, 20, kAxis, 660, kAxis, 2);

    // The planes: test plane 1, the middle plane, test plane 2.
    const double planes[3] = {200, 340, 480};
    const double* colours[3] = {kPlane1, kInk, kPlane2};
    const char* names[3] = {"1", "3", "2"};
    for (int i = 0; i < 3; ++i) {
        cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
        dashedLine(cr, planes[i], kAxis - 190, planes[i], kAxis + 150, 3);
        label(cr, planes[i], kAxis - 210, names[i], 34, Anchor::Centre, true);
    }
    // The test-mass radius r on plane 1 and the correction radius R.
    colour(cr, kPlane1);
    cairo_arc(cr, planes[0], kAxis - 120, 10, 0, 2 * M_PI);
    cairo_fill(cr);
    colour(cr, kInk);
    line(cr, 240, kAxis, 240, kAxis - 120, 2);
    label(cr, 256, kAxis - 70, "r", 30, Anchor::Left);
    line(cr, 440, kAxis, 440, kAxis - 150, 2);
    label(cr, 456, kAxis - 90, "R", 30, Anchor::Left);

    // The distances below the rotor: A from the left bearing to plane 1, B
    // between the test planes, C from plane 2 to the right bearing.
    const double dimY = kAxis + 190;
    const double stops[4] = {80, planes[0], planes[2], 600};
    const char* dims[3] = {"A", "B", "C"};
    for (double x : stops)
        line(cr, x, kAxis + 120, x, dimY + 20, 1.5);
    for (int i = 0; i < 3; ++i) {
        line(cr, stops[i], dimY, stops[i + 1], dimY, 2);
        for (double end : {stops[i], stops[i + 1]}) {
            const double d = end == stops[i] ? 14 : -14;
            cairo_move_to(cr, end, dimY);
            cairo_line_to(cr, end + d, dimY - 6);
            cairo_line_to(cr, end + d, dimY + 6);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        label(cr, (stops[i] + stops[i + 1]) / 2, dimY + 40, dims[i], 30);
    }
}

// The Umar chart: per test plane the relative value 0.8 ... 1.2 against the
// test-mass position 0° ... 360°, with the band 0.88 ... 1.12 dashed.
void drawUmarChart(cairo_t* cr) {
    for (int plane = 0; plane < 2; ++plane) {
        const IsoPixel o = umarChartOrigin(plane);
        const double right = o.x + 12 * kIsoUnitPixels;
        auto yOf = [&](double v) { return o.y + (1.0 - v) * kUmarValuePixels; };
        colour(cr, kGrid);
        for (int i = 0; i <= 12; ++i)
            line(cr, o.x + i * kIsoUnitPixels, yOf(1.2), o.x + i * kIsoUnitPixels, yOf(0.8), 1.5);
        for (int i = 0; i <= 10; ++i)
            line(cr, o.x, yOf(0.8 + 0.04 * i), right, yOf(0.8 + 0.04 * i), 1.5);
        colour(cr, kInk);
        cairo_rectangle(cr, o.x, yOf(1.2), right - o.x, yOf(0.8) - yOf(1.2));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        line(cr, o.x, yOf(1.0), right, yOf(1.0), 3);
        colour(cr, plane == 0 ? kPlane1 : kPlane2);
        for (double v : {0.88, 1.12})
            dashedLine(cr, o.x, yOf(v), right, yOf(v), 4);
        colour(cr, kInk);
        for (int i = 0; i <= 10; ++i) {
            const double v = 0.8 + 0.04 * i;
            const long hundredths = std::lround(v * 100);
            const std::string text = std::to_string(hundredths / 100) + "," +
                                     std::to_string(hundredths % 100 / 10) +
                                     std::to_string(hundredths % 10);
            label(cr, o.x - 16, yOf(v), text, 30, Anchor::Right);
        }
        for (int i = 0; i <= 12; ++i)
            label(cr, o.x + i * kIsoUnitPixels, yOf(0.8) + 28, std::to_string(30 * i), 30);
        label(cr, (o.x + right) / 2, yOf(0.8) + 70, "Положение контрольного груза (°)", 32);
        label(cr, (o.x + right) / 2, yOf(1.2) - 40, plane == 0 ? "Плоскость 1" : "Плоскость 2", 40,
              Anchor::Centre, true);
    }
}

// The URR diagram: the circle of the travelling-mass positions around the
// stationary mass, at every position the rings of the levels 95 % to 80 %,
// and the legend of the two planes beside the dots that the page puts there.
void drawUrrDiagram(cairo_t* cr) {
    const IsoPixel o = urrOrigin();
    const IsoPixel centre = {o.x, o.y - kIsoUnitPixels};
    const double radius = 5 * kIsoUnitPixels;
    colour(cr, kGrid);
    line(cr, centre.x - radius - 150, centre.y, centre.x + radius + 150, centre.y, 2);
    line(cr, centre.x, centre.y - radius - 150, centre.x, centre.y + radius + 150, 2);
    colour(cr, kInk);
    const double dash[2] = {18, 12};
    cairo_set_dash(cr, dash, 2, 0);
    circle(cr, centre.x, centre.y, radius, 2);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_arc(cr, o.x, o.y, 8, 0, 2 * M_PI);
    cairo_fill(cr);
    line(cr, o.x, o.y, centre.x, centre.y, 3);

    constexpr int kRings = 4;  // 95, 90, 85 and 80 %
    for (int entry = 1; entry <= kIsoUrrRuns; ++entry) {
        const IsoUrrRing ring = urrRing(entry);
        for (int i = 0; i < kRings; ++i) {
            colour(cr, i == 0 ? kInk : kGrid);
            circle(cr, ring.centre.x, ring.centre.y, (i + 1) * ring.step, i == 0 ? 3 : 2);
        }
        // The position number outside the circle of positions.
        const double dx = ring.centre.x - centre.x;
        const double dy = ring.centre.y - centre.y;
        const double out = 1 + (kRings * ring.step + 40) / std::hypot(dx, dy);
        colour(cr, kInk);
        label(cr, centre.x + dx * out, centre.y + dy * out, std::to_string(entry), 34);
    }

    // Legend: the dots lie at (1062, 1218) and (1062, 1256), 5 points high.
    const double dot = 5 * kUrrSchemePixels / kIsoWidth;
    label(cr, 1062 + dot + 20, 1218 + dot / 2, "Плоскость 1", 30, Anchor::Left);
    label(cr, 1062 + dot + 20, 1256 + dot / 2, "Плоскость 2", 30, Anchor::Left);
    label(cr, 1062, 1320, "Окружности: URR = 95, 90, 85, 80 %", 30, Anchor::Left);
}

// A round dot, a little translucent: where the dots of the two planes
// overlap, both stay visible.
void drawDot(cairo_t* cr, int size, const double (&c)[3]) {
    cairo_set_source_rgba(cr, c[0], c[1], c[2], 0.8);
    cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 2, 0, 2 * M_PI);
    cairo_fill(cr);
}

bool writeImage(const platform::Path& file, int w, int h, void (*draw)(cairo_t*)) {
    if (platform::fileExists(file)) return true;
    cairo_surface_t* surface = page(w, h);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Written under a temporary name first, so that a protocol never finds
    // half an image.
    const platform::Path part = platform::Path(file).concat(".part");
    bool ok = cairo_surface_write_to_png(surface, part.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    ok = ok && platform::renameFile(part, file);
    return ok;
}

}  // namespace

bool writeIsoImages(const platform::Path& folder) {
    if (!platform::fileExists(folder)) platform::makeDirectories(folder);
    bool ok = writeImage(folder / kIsoSchemeImage, 680, 600, drawScheme);
    ok &=
        writeImage(folder / kUmarSchemeImage, kUmarSchemePixels, kUmarSchemePixels, drawUmarChart);
    ok &= writeImage(folder / kUrrSchemeImage, kUrrSchemePixels, kUrrSchemePixels, drawUrrDiagram);
    ok &= writeImage(folder / kIsoDot1Image, 64, 64, [](cairo_t* cr) { drawDot(cr, 64, kPlane1); });
    ok &= writeImage(folder / kIsoDot2Image, 64, 64, [](cairo_t* cr) { drawDot(cr, 64, kPlane2); });
    return ok;
}

}  // namespace documents
