/*
 * Draws the program's small pictures with cairo instead of loading them: one atlas bitmap holding
 * the sprites, and two icons. The sprite table gives each picture's rectangle in the atlas and its
 * anchor. drawAtlas walks through the pictures, using beginSprite to make a rectangle the local
 * drawing area and endSprite to undo that, while the draw functions work in local coordinates.
 * copyOut then moves the finished cairo pixels into a Bitmap. The atlas and the icons are drawn on
 * first request and kept for the life of the process.
 */
#include "resources/Sprites.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace resources {

namespace {

// Rectangles and anchors; the pressed pictures share the anchors of the
// released ones.
const std::array<Sprite, spriteCount> table = {{
    {0, 0, 148, 52, 74, 26},    {0, 52, 222, 40, 111, 0},   {0, 94, 124, 124, 62, 40},
    {124, 94, 32, 32, 16, 16},  {156, 94, 32, 32, 16, 16},  {124, 126, 32, 32, 16, 16},
    {156, 126, 32, 32, 16, 16}, {188, 94, 28, 12, 14, 6},   {188, 94, 14, 12, 13, 6},
    {202, 94, 14, 12, 0, 6},    {124, 158, 48, 49, 24, 24}, {188, 106, 12, 28, 6, 14},
    {188, 106, 12, 13, 6, 12},  {188, 120, 12, 14, 6, 0},   {222, 0, 48, 48, 24, 24},
    {222, 48, 48, 48, 24, 24},  {188, 134, 80, 80, 40, 40}, {202, 107, 26, 26, 13, 13},
    {230, 96, 40, 24, 20, 12},
}};

constexpr double kPi = 3.14159265358979323846;

// Colours of the line art: light grey ground, darker ground of the pressed
// pictures, dark grey and black lines.
void background(cairo_t* cr) {
    // Cairo takes colour parts from 0 to 1, hence the division of the 0 to 255 values.
    cairo_set_source_rgb(cr, 226 / 255.0, 227 / 255.0, 228 / 255.0);
}
void pressedBackground(cairo_t* cr) {
    cairo_set_source_rgb(cr, 150 / 255.0, 152 / 255.0, 154 / 255.0);
}
void dark(cairo_t* cr) {
    cairo_set_source_rgb(cr, 52 / 255.0, 52 / 255.0, 53 / 255.0);
}
void black(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
}

// Works in atlas coordinates, so it must be called outside beginSprite and endSprite; inside them
// the sprite's offset would be added twice.
void fillBox(cairo_t* cr, const Sprite& s) {
    cairo_rectangle(cr, s.x, s.y, s.width, s.height);
    cairo_fill(cr);
}

// Everything below draws inside one sprite's rectangle, clipped to it.
void beginSprite(cairo_t* cr, const Sprite& s) {
    cairo_save(cr);
    cairo_rectangle(cr, s.x, s.y, s.width, s.height);
    cairo_clip(cr);
    // The move comes after the clip because the rectangle is given in atlas coordinates. From here
    // (0, 0) is the sprite's top left corner, and a stroke that runs over the edge cannot spoil a
    // neighbouring picture.
    cairo_translate(cr, s.x, s.y);
}
void endSprite(cairo_t* cr) {
    // Drops the clip and the offset, and with them the colour, line width and operator set inside.
    // Each picture therefore has to set its own.
    cairo_restore(cr);
}

void drawLogo(cairo_t* cr) {
    // A rotor seen from its end beside a shaft with two discs: a neutral mark.
    dark(cr);
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, 26, 26, 19, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, 26, 26, 5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, 3);
    // Spokes at -90, 30 and 150 degrees. They run from radius 7, clear of the hub of 5, to 17, the
    // inner edge of the ring (19 less half its line width of 4).
    for (int k = 0; k < 3; ++k) {
        const double a = k * 2 * kPi / 3 - kPi / 2;
        cairo_move_to(cr, 26 + 7 * std::cos(a), 26 + 7 * std::sin(a));
        cairo_line_to(cr, 26 + 17 * std::cos(a), 26 + 17 * std::sin(a));
    }
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, 54, 26);
    cairo_line_to(cr, 144, 26);
    cairo_stroke(cr);
    // The discs are 36 high from y = 8, so their middle is at 26, on the shaft.
    for (double x : {74.0, 112.0}) {
        cairo_rectangle(cr, x, 8, 12, 36);
        cairo_fill(cr);
    }
    black(cr);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 54, 48);
    cairo_line_to(cr, 144, 48);
    cairo_stroke(cr);
}

void drawBrackets(cairo_t* cr, const Sprite& s) {
    // Two brackets left and right, hatched at 45 degrees, on a base line.
    for (int side = 0; side < 2; ++side) {
        // Both boxes are 60 wide and stand 4 in from their side: for a width of 222 the right one
        // starts at 158 and ends at 218.
        const double x0 = side == 0 ? 4 : s.width - 64;
        cairo_save(cr);
        cairo_rectangle(cr, x0, 6, 60, 30);
        // Keeps the box as the current path so that the stroke below can outline it. The clip
        // hides the outer half of that line and trims the hatching.
        cairo_clip_preserve(cr);
        dark(cr);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.5);
        // Each line goes 30 across and 30 up, which makes the 45 degrees. Starting left of the box
        // and ending beyond its right side lets the hatching reach the corners.
        for (double d = -40; d < 70; d += 8) {
            cairo_move_to(cr, x0 + d, 36);
            cairo_line_to(cr, x0 + d + 30, 6);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    black(cr);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 0, 1);
    cairo_line_to(cr, s.width, 1);
    cairo_stroke(cr);
}

void drawSupport(cairo_t* cr) {
    // The bearing (two rings) on a trapezoid stand on a base plate; the
    // rotor axis runs through (62, 40).
    dark(cr);
    cairo_move_to(cr, 30, 112);
    cairo_line_to(cr, 48, 52);
    cairo_line_to(cr, 76, 52);
    cairo_line_to(cr, 94, 112);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 8, 110, 108, 10);
    cairo_fill(cr);
    background(cr);
    // Covers the top of the stand, so the rings get a light ground. Its radius of 27 is the outer
    // ring's 25 plus half the line width of 4; drawn any later, it would hide the rings.
    cairo_arc(cr, 62, 40, 27, 0, 2 * kPi);
    cairo_fill(cr);
    black(cr);
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, 62, 40, 25, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, 62, 40, 14, 0, 2 * kPi);
    cairo_stroke(cr);
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4;
        // Balls of radius 3 on a circle of 19.5 reach from 16.5 to 22.5, between the ring edges at
        // 15 and 23.
        cairo_arc(cr, 62 + 19.5 * std::cos(a), 40 + 19.5 * std::sin(a), 3, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void drawRotation(cairo_t* cr, bool clockwise) {
    // Three quarters of a circle with an arrowhead at its end.
    dark(cr);
    cairo_set_line_width(cr, 3);
    const double r = 10;
    const double start = -kPi / 2 + 0.5;
    const double end = start + 1.5 * kPi;
    // cairo_arc draws a line from an existing current point to the start of the arc, so the path
    // has to be empty here.
    cairo_new_path(cr);
    if (clockwise)
        cairo_arc(cr, 16, 16, r, start, end);
    else
        cairo_arc_negative(cr, 16, 16, r, kPi - start, kPi - end);
    cairo_stroke(cr);
    const double a = clockwise ? end : kPi - end;
    const double tipX = 16 + r * std::cos(a), tipY = 16 + r * std::sin(a);
    // Tangent direction of travel at the end of the arc.
    const double dir = clockwise ? a + kPi / 2 : a - kPi / 2;
    const double dx = std::cos(dir), dy = std::sin(dir);
    // (dx, dy) is the direction of travel and (-dy, dx) is square to it. The tip lies 6 ahead of
    // the arc's end, the two base corners 3 behind it and 6 to either side.
    cairo_move_to(cr, tipX + 6 * dx, tipY + 6 * dy);
    cairo_line_to(cr, tipX - 3 * dx - 6 * dy, tipY - 3 * dy + 6 * dx);
    cairo_line_to(cr, tipX - 3 * dx + 6 * dy, tipY - 3 * dy - 6 * dx);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Only the signs of dx and dy matter, and dx is looked at first; dy counts when dx is 0, and with
// both 0 the head points up.
void drawArrowhead(cairo_t* cr, const Sprite& s, int dx, int dy) {
    // A filled arrowhead whose tip touches the rectangle's edge (the anchor).
    black(cr);
    const double w = s.width, h = s.height;
    if (dx > 0) {
        cairo_move_to(cr, w, h / 2);
        cairo_line_to(cr, 0, 0);
        cairo_line_to(cr, 0, h);
    } else if (dx < 0) {
        cairo_move_to(cr, 0, h / 2);
        cairo_line_to(cr, w, 0);
        cairo_line_to(cr, w, h);
    } else if (dy > 0) {
        cairo_move_to(cr, w / 2, h);
        cairo_line_to(cr, 0, 0);
        cairo_line_to(cr, w, 0);
    } else {
        cairo_move_to(cr, w / 2, 0);
        cairo_line_to(cr, 0, h);
        cairo_line_to(cr, w, h);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

void drawBackspace(cairo_t* cr) {
    // A key cap pointing left with a cross in it.
    dark(cr);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, 4, 24);
    cairo_line_to(cr, 16, 10);
    cairo_line_to(cr, 44, 10);
    cairo_line_to(cr, 44, 38);
    cairo_line_to(cr, 16, 38);
    // Closing adds the slanted edge from (16, 38) back to the point at (4, 24).
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, 22, 17);
    cairo_line_to(cr, 36, 31);
    cairo_move_to(cr, 36, 17);
    cairo_line_to(cr, 22, 31);
    cairo_stroke(cr);
}

// The ground showing through a picture's holes: the pressed face's grey, or
// (released pictures) whatever the picture is drawn on.
void hole(cairo_t* cr, bool pressed) {
    if (pressed) {
        pressedBackground(cr);
    } else {
        // Clearing ignores the source colour and erases to transparent. It stays in force until
        // endHole, so a missing endHole would make the following shapes erase too.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    }
}
void endHole(cairo_t* cr) {
    // Restores the operator but not the colour: after a pressed hole the source is still grey, so
    // the next shape must choose its colour again.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void drawService(cairo_t* cr, bool pressed) {
    // A gear with a wrench laid across it.
    dark(cr);
    const int teeth = 8;
    cairo_new_path(cr);
    // Sixteen arcs of 22.5 degrees alternate between radius 17 (tooth) and 13 (gap). cairo_arc
    // joins each to the previous one by a straight line, which forms the sides of the teeth.
    for (int k = 0; k < 2 * teeth; ++k) {
        const double a0 = k * kPi / teeth, a1 = (k + 1) * kPi / teeth;
        const double r = (k % 2 == 0) ? 17 : 13;
        cairo_arc(cr, 24, 24, r, a0, a1);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    hole(cr, pressed);
    cairo_arc(cr, 24, 24, 6, 0, 2 * kPi);
    cairo_fill(cr);
    endHole(cr);
    black(cr);
    cairo_save(cr);
    cairo_translate(cr, 24, 24);
    // Lets the wrench be drawn upright along its own y axis: the head at y = -10 lands to the
    // upper left, the handle to the lower right.
    cairo_rotate(cr, -kPi / 4);
    cairo_rectangle(cr, -3.5, -4, 7, 26);
    cairo_fill(cr);
    cairo_arc(cr, 0, -10, 8, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_restore(cr);
    hole(cr, pressed);
    cairo_save(cr);
    cairo_translate(cr, 24, 24);
    cairo_rotate(cr, -kPi / 4);
    // The jaw, cut with the same turn once the head is filled. It starts at -20, beyond the head's
    // edge at -18, so the notch is open at the end.
    cairo_rectangle(cr, -3, -20, 6, 9);
    cairo_fill(cr);
    cairo_restore(cr);
    endHole(cr);
}

void drawCentreOfMass(cairo_t* cr, double cx, double cy, double r) {
    // The usual symbol: a circle with two opposite quarters filled.
    black(cr);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_stroke(cr);
    for (int q : {0, 2}) {
        cairo_move_to(cr, cx, cy);
        // Starting at the centre makes each arc a pie slice. With y pointing down, q = 0 covers
        // -90 to 0 degrees, the upper right quarter, and q = 2 the lower left.
        cairo_arc(cr, cx, cy, r, q * kPi / 2 - kPi / 2, q * kPi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void drawAxes(cairo_t* cr) {
    // x to the right, y up, z towards the viewer (drawn to the lower left),
    // each with a small letter drawn as strokes, and the centre of mass at
    // the origin.
    dark(cr);
    cairo_set_line_width(cr, 2);
    const double ox = 40, oy = 40;
    struct Axis {
        double x, y;
    } ends[] = {{76, 40}, {40, 4}, {12, 68}};
    for (const auto& e : ends) {
        cairo_move_to(cr, ox, oy);
        cairo_line_to(cr, e.x, e.y);
        cairo_stroke(cr);
        const double a = std::atan2(e.y - oy, e.x - ox);
        // The tip goes 2 past the axis end, the base 7 back and 4 to each side. For x the angle is
        // 0, so the corners are (78, 40), (69, 44) and (69, 36).
        cairo_move_to(cr, e.x + 2 * std::cos(a), e.y + 2 * std::sin(a));
        cairo_line_to(cr, e.x - 7 * std::cos(a) - 4 * std::sin(a),
                      e.y - 7 * std::sin(a) + 4 * std::cos(a));
        cairo_line_to(cr, e.x - 7 * std::cos(a) + 4 * std::sin(a),
                      e.y - 7 * std::sin(a) - 4 * std::cos(a));
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1.5);
    // x
    cairo_move_to(cr, 68, 46);
    cairo_line_to(cr, 76, 56);
    cairo_move_to(cr, 76, 46);
    cairo_line_to(cr, 68, 56);
    // y
    cairo_move_to(cr, 46, 4);
    cairo_line_to(cr, 50, 9);
    cairo_line_to(cr, 54, 4);
    cairo_move_to(cr, 50, 9);
    cairo_line_to(cr, 50, 14);
    // z
    cairo_move_to(cr, 20, 70);
    cairo_line_to(cr, 28, 70);
    cairo_line_to(cr, 20, 78);
    cairo_line_to(cr, 28, 78);
    cairo_stroke(cr);
    // Drawn last, so that the symbol lies over the point where the three axes start.
    drawCentreOfMass(cr, ox, oy, 9);
}

void copyOut(cairo_surface_t* surface, Bitmap& out, bool opaque) {
    // Cairo may still hold back drawing; the pixel memory is valid to read only after a flush.
    cairo_surface_flush(surface);
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.pixels.resize(std::size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        // Copies row by row because cairo's stride may be longer than width * 4, while the
        // Bitmap's rows follow each other without gaps. Cairo's ARGB32 colours are premultiplied
        // by alpha and stay so in the copy.
        std::memcpy(&out.pixels[std::size_t(y) * out.width], data + std::size_t(y) * stride,
                    std::size_t(out.width) * 4);
        // Sets the alpha byte to 255 and leaves the colour bits as they are, so a fully
        // transparent pixel (0) becomes solid black.
        if (opaque)
            for (int x = 0; x < out.width; ++x)
                out.pixels[std::size_t(y) * out.width + x] |= 0xFF000000u;
    }
}

Bitmap drawAtlas() {
    // Released pictures lie on a transparent ground, so that each shows on
    // whatever it is drawn on (a white key, a button face, the scheme's
    // strip); pressed ones carry the pressed face's grey.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, uiBitmapWidth, uiBitmapHeight);
    cairo_t* cr = cairo_create(surface);

    // The grey grounds go in before any picture, as a later fill would paint over the drawings in
    // those rectangles.
    pressedBackground(cr);
    for (int id : {kSpriteClockwisePressed, kSpriteCounterClockwisePressed, kSpriteServicePressed})
        fillBox(cr, table[id]);

    beginSprite(cr, table[kSpriteLogo]);
    drawLogo(cr);
    endSprite(cr);
    beginSprite(cr, table[kSpriteBrackets]);
    drawBrackets(cr, table[kSpriteBrackets]);
    endSprite(cr);
    beginSprite(cr, table[kSpriteSupport]);
    drawSupport(cr);
    endSprite(cr);
    const int rotations[] = {kSpriteClockwise, kSpriteCounterClockwise, kSpriteClockwisePressed,
                             kSpriteCounterClockwisePressed};
    for (int id : rotations) {
        beginSprite(cr, table[id]);
        drawRotation(cr, id == kSpriteClockwise || id == kSpriteClockwisePressed);
        endSprite(cr);
    }
    const struct {
        int id, dx, dy;
    } heads[] = {{kSpriteArrowRight, 1, 0},
                 {kSpriteArrowLeft, -1, 0},
                 {kSpriteArrowDown, 0, 1},
                 {kSpriteArrowUp, 0, -1}};
    // Some table rectangles span two others: the 28 by 12 one at (188, 94) covers the 14 by 12
    // ones at x = 188 and 202. Heads drawn into the small ones thus appear in the wide one as
    // well.
    for (const auto& h : heads) {
        beginSprite(cr, table[h.id]);
        drawArrowhead(cr, table[h.id], h.dx, h.dy);
        endSprite(cr);
    }
    beginSprite(cr, table[kSpriteBackspace]);
    drawBackspace(cr);
    endSprite(cr);
    for (int id : {kSpriteService, kSpriteServicePressed}) {
        beginSprite(cr, table[id]);
        drawService(cr, id == kSpriteServicePressed);
        endSprite(cr);
    }
    beginSprite(cr, table[kSpriteAxes]);
    drawAxes(cr);
    endSprite(cr);
    beginSprite(cr, table[kSpriteCentreOfMass]);
    drawCentreOfMass(cr, 13, 13, 11);
    endSprite(cr);
    beginSprite(cr, table[kSpriteCentreOfMassBoxed]);
    black(cr);
    cairo_set_line_width(cr, 2);
    // A line of width 2 is centred on its path, so the inset of 1 keeps the whole frame inside the
    // clip.
    cairo_rectangle(cr, 1, 1, 38, 22);
    cairo_stroke(cr);
    drawCentreOfMass(cr, 20, 12, 8);
    endSprite(cr);

    cairo_destroy(cr);
    Bitmap atlas;
    copyOut(surface, atlas, false);
    atlas.alpha = true;
    cairo_surface_destroy(surface);
    return atlas;
}

Bitmap drawIcon(int size) {
    // The end view of the logo's rotor on a round dark plate.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // Measures are laid out for 32 pixels and scaled by s: at size 16, s is 0.5 and the plate's
    // radius 7.75.
    const double c = size / 2.0, s = size / 32.0;
    dark(cr);
    cairo_arc(cr, c, c, 15.5 * s, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 226 / 255.0, 227 / 255.0, 228 / 255.0);
    cairo_set_line_width(cr, 3 * s);
    cairo_arc(cr, c, c, 10 * s, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, c, c, 3 * s, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 237 / 255.0, 50 / 255.0, 55 / 255.0);
    // A red dot on the ring at -45 degrees, which is the upper right since y points down: about
    // (23.1, 8.9) at size 32.
    cairo_arc(cr, c + 10 * s * std::cos(-kPi / 4), c + 10 * s * std::sin(-kPi / 4), 3 * s, 0,
              2 * kPi);
    cairo_fill(cr);
    cairo_destroy(cr);
    Bitmap icon;
    copyOut(surface, icon, false);
    cairo_surface_destroy(surface);
    return icon;
}

}  // namespace

const std::array<Sprite, spriteCount>& sprites() {
    return table;
}

const Sprite& sprite(int id) {
    // A negative id turns into a huge unsigned number, so ids outside the table at either end give
    // entry 0.
    return table[std::size_t(id) < spriteCount ? std::size_t(id) : 0];
}

const Bitmap& uiBitmap() {
    // A local static is initialised once even when several threads arrive together, and the
    // returned reference stays valid afterwards.
    static const Bitmap atlas = drawAtlas();
    return atlas;
}

const Bitmap& icon(Icon which) {
    // Both sizes are drawn on the first call, whichever is asked for.
    static const Bitmap large = drawIcon(32);
    static const Bitmap small = drawIcon(16);
    return which == Icon::Large ? large : small;
}

}  // namespace resources
