/*
 * Turns a plane count and a set of layout flags into pixel positions, then draws the rotor diagram
 * from them. The layout step fills the support, plane, axis and dimension-line coordinates. The
 * field anchors and the horizontal drawing steps read these shared fields, so the layout must be
 * computed again after an input changes. The vertical machine is drawn mostly from fixed
 * coordinates and the View's column position instead. All output passes through a few small
 * helpers at the end, which draw nothing while their canvas, bitmap or view is not set.
 */
#include "ui/SchemePainter.h"

#include <algorithm>

#include "resources/Sprites.h"
#include "ui/View.h"

namespace {

using resources::kSpriteArrowDown;
using resources::kSpriteArrowLeft;
using resources::kSpriteArrowRight;
using resources::kSpriteArrowsVertical;
using resources::kSpriteArrowUp;
using resources::kSpriteAxes;
using resources::kSpriteBrackets;
using resources::kSpriteCentreOfMass;
using resources::kSpriteSupport;

// The bearing axis of a support stands this far right of the left edge of
// its picture; every extension line and journal of a support is measured
// from that edge.
constexpr int kBearingOffset = 52;

constexpr int kFontNumber = 1;  // the support numbers
constexpr int kFontLetter = 4;  // plane letters, "S", the radii

// One entry for each of the four supports the layout can hold; raising that limit needs more
// numerals here as well as larger coordinate arrays.
const wchar_t* const kSupportNumbers[] = {L"I", L"II", L"III", L"IV"};

constexpr unsigned kCentred =
    ui::TextFlags::Center | ui::TextFlags::VCenter | ui::TextFlags::SingleLine;

}  // namespace

// Works in two passes: supports get fixed positions by count and layout, then each plane is placed
// relative to its support. The clamped count is written back to the field because the other
// methods use it as their loop bound and index check. With no planes, all positions stay 0.
void SchemePainter::layout() {
    // The arrays hold four planes: a count outside 0..4 would overrun them.
    _planeCount = std::clamp(_planeCount, 0, 4);
    const int n = _planeCount;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung, v = _supportVariant;
    auto& s = _supportX;
    auto& p = _planeX;
    s.fill(0);
    p.fill(0);

    switch (n) {
        case 1:
            s[0] = 590;
            break;
        case 2:
            s = {t ? 304 : 14, t ? 885 : 998, 0, 0};
            break;
        case 3:
            s = {t ? 304 : 14, t ? 594 : 514, t ? 885 : 998, 0};
            break;
        case 4:
            s = {t ? 304 : 14, t ? 594 : 330, 680, t ? 885 : 998};
            break;
        default:
            break;
    }
    // The shift must come before the plane loop, which derives the planes from the supports. It
    // makes room for the planes on the overhung side: with the two-plane layout the first support
    // moves from 304 to 454, so its outermost plane lands at 204 instead of 54.
    if (v && n == 3) {
        if (f)
            s[0] += 150;
        else
            s[2] -= 150;
    }

    _upperLineY = _top + _upperRowY;
    _axisY = _radiusView ? 251 : 215;
    _lowerLineY = _top + _lowerRowY + (_radiusView ? 120 : 0);

    for (int i = 0; i < n; ++i) {
        const int b = s[std::size_t(i)];
        int& pi = p[std::size_t(i)];
        pi = b;
        // This test comes first, so a plane at the skipped support is placed 48 pixels from the
        // support's left edge even when it is the last plane and the overhung flag is set.
        if (i == _skippedSupport) {
            pi = b + 48;
        } else if (t && f && i == 0) {
            if (v) {
                // The whole plane set stands left of the first support.
                if (n == 3)
                    p = {b - 250, b - 200, b, 0};
                else
                    p = {b - 50, b, 0, 0};
                // Leaves the whole loop, not just this branch: the planes are all placed already,
                // and further passes would overwrite them. For three planes with the support at
                // 454 they stand at 204, 254 and 454.
                break;
            }
        } else if (l && i == n - 1) {
            pi = b + 105;
            if (v) {
                // The whole plane set stands right of the last support.
                if (n == 3) {
                    // Replaces what earlier passes stored, which works because the last plane is
                    // handled last. With three planes in the two-plane layout and only the last
                    // end overhung, the support stands at 735 and the planes end up at 840, 1040
                    // and 1090.
                    p[std::size_t(i - 2)] = b + 105;
                    p[std::size_t(i - 1)] = b + 305;
                    pi = b + 355;
                } else if (i >= 1) {
                    p[std::size_t(i - 1)] = b + 105;
                    pi = b + 155;
                }
            }
        } else if ((i == 0 && n > 1) || (i == 1 && n > 2)) {
            // Inner planes stand inside the body, past their support. For two planes without flags
            // the supports at 14 and 998 give planes at 119 and 998: the last one falls through
            // all branches and keeps its support's left edge.
            pi = b + 105;
        }
    }
}

// The answer depends on the flags alone and the index is not checked against the layout;
// fieldAnchor does that before it asks.
bool SchemePainter::inLowerRow(int kind, int index) const {
    if (kind == kSupportField) return !_twoPlaneLayout || index == 0 || _firstOverhung;
    if (kind == kPlaneField) return _lastOverhung && index == _planeCount - 1;
    return false;
}

// First picks a named place from the flags, then turns it into x from the laid-out positions; y is
// simply the row. drawDimensions also uses the x to find where its lines end, so moving a field
// changes the length of those lines.
void SchemePainter::fieldAnchor(int kind, int index, int& x, int& y) const {
    x = 0;
    y = 0;
    // Only planes of the layout have fields: a later index would place its
    // field between planes that were never laid out (and the last one past
    // the end of the plane table).
    if ((kind != kPlaneField && kind != kSupportField) || index < 0 || index > 3 ||
        !hasPlane(index))
        return;
    const int n = _planeCount;
    const bool support = kind == kSupportField;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung, v = _supportVariant;
    y = inLowerRow(kind, index) ? _lowerRowY : _upperRowY;

    enum Place { kLeftOfAll, kRightOfAll, kMiddle, kBetweenPlanes, kFirstPair = 5, kLastPair };
    Place c;
    // The last index is settled here and has no right-hand neighbour. This keeps it away from
    // kBetweenPlanes, which reads the plane at index + 1.
    if (index == n - 1) {
        if (v)
            c = support ? (!t || index == 0 || f ? kLeftOfAll : kFirstPair)
                        : (l ? kRightOfAll : kLastPair);
        else
            c = support && t ? kLeftOfAll : kRightOfAll;
    } else if (support && index == 0 && t) {
        c = kMiddle;
    } else if (v) {
        // With the support variant the planes crowd at one end, so fields go outside the drawing
        // on the overhung side where the gap between planes would be too narrow. Plane and support
        // fields are treated alike here.
        if (index != 0)
            c = l ? kRightOfAll : kBetweenPlanes;
        else
            c = f ? kLeftOfAll : (n == 3 ? kBetweenPlanes : kRightOfAll);
    } else {
        c = kBetweenPlanes;
    }

    const auto& s = _supportX;
    const auto& p = _planeX;
    const std::size_t last = std::size_t(n - 1);
    switch (c) {
        case kLeftOfAll:
            // The minimum keeps the field clear of both the support and an overhung plane. With
            // the support at 304 and its plane at 409 the choice is min(204, 264) = 204; with the
            // plane at 304 it is min(204, 159) = 159.
            x = std::min(s[0] - 100, p[0] - 145);
            break;
        case kRightOfAll:
            x = std::max(s[last] + 90, p[last] + 40);
            break;
        case kMiddle:
            x = 594;
            break;
        case kBetweenPlanes:
            // Midpoint of the two planes, moved 50 pixels left. Planes at 119 and 998 give 59 +
            // 499 - 50 = 508, each half being rounded down on its own.
            x = p[std::size_t(index)] / 2 + p[std::size_t(index) + 1] / 2 - 50;
            break;
        case kFirstPair:
            x = p[0] / 2 + s[0] / 2;
            break;
        case kLastPair:
            x = p[last] / 2 + s[last] / 2;
            break;
    }
}

void SchemePainter::drawSupports() {
    const int n = _planeCount;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung;
    const int a = _axisY;
    for (int i = 0; i < n; ++i) {
        if (i == _skippedSupport) continue;
        const int s = _supportX[std::size_t(i)];
        // The picture is placed by its bearing axis, so that the bearing
        // sits on the rotor axis whatever the drawing of the stand.
        const auto& picture = resources::sprite(kSpriteSupport);
        sprite(kSpriteSupport, s + kBearingOffset - picture.anchorX, a - picture.anchorY);

        // Marks supports that end a dimension: the last one unless that end is overhung, and in
        // the two-plane layout also the others on a side that is not overhung.
        const bool edge = (i == n - 1 && !l) || (t && ((i == 0 && !f) || (i != 0 && !l)));
        if (edge && !_jointPlanes) {
            line(s + kBearingOffset, 153, s + kBearingOffset, _top + 214, _pen2);
            // Without the variant, the arrow points right only at the first support of a two-plane
            // layout or at later supports when the last end is overhung. The variant moves the
            // measured distance to the other side, so the direction flips.
            bool right = !((i != 0 && !l) || (i == 0 && !t));
            if (_supportVariant) right = !right;
            if (right)
                sprite(kSpriteArrowRight, s + 38, _top + 121);
            else
                sprite(kSpriteArrowLeft, s + kBearingOffset, _top + 121);
        }

        // With the middle support left out, the third one is the second.
        const int number = i == 2 && _skippedSupport > 0 ? 1 : i;
        text(kSupportNumbers[number], kFontNumber,
             ui::Rect::fromEdges(s + 42, a + 90, s + 62, a + 112), kCentred);
    }
}

// Draws only the lines; the arrowheads and extension lines that complete them come from
// drawSupports and drawPlaneLabels, so offsets changed here must be matched there.
void SchemePainter::drawDimensions() {
    if (_jointPlanes || _planeCount < 1) return;
    const int n = _planeCount;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung, v = _supportVariant;
    const auto& s = _supportX;
    const auto& p = _planeX;
    const std::size_t last = std::size_t(n - 1);
    const int w = _lowerLineY;
    int ax = 0, ay = 0;
    fieldAnchor(kPlaneField, n - 1, ax, ay);

    // The upper dimension line.
    int x1 = 0, x2 = 0;
    // Without the two-plane layout the line runs from the first plane to 128 pixels past the last
    // plane's field. Two planes without flags give a field at 1088 and a line from 119 to 1216.
    if (!t) {
        x1 = n == 1 ? p[0] - 20 : p[0];
        x2 = ax + 128;
    } else {
        // Left end for a line that must reach beyond the first support. With the support at 304
        // and the first plane at 409 it is min(247, 184) = 184.
        const int m = std::min(p[0] - (v && f && n == 3 ? 172 : 162), s[0] - 120);
        if (f && v) {
            x1 = m;
            x2 = s[last] + 50;
        } else if (f) {
            x1 = p[0];
            x2 = l ? p[last] : ax + 128;
        } else if (v) {
            x1 = l ? s[0] + 54 : m;
            x2 = ax + 128;
        } else {
            x1 = m;
            x2 = l ? p[last] : ax + 128;
        }
    }
    line(x1, _upperLineY, x2, _upperLineY, _pen2);

    if (_crankshaftLayout) {
        // The axes picture and the mark at 640 are fixed, while the outer dimensions follow the
        // first and last plane.
        const int first = p[0], lastX = p[last];
        sprite(kSpriteAxes, 631, w - 113);
        line(first, w - 58, 640, w - 58, _pen2);
        sprite(kSpriteArrowLeft, first, w - 64);
        sprite(kSpriteArrowRight, 626, w - 64);
        line(640, w - 50, 640, w - 70, _pen2);

        line(first - 41, w, first + 172, w, _pen2);
        line(first - 23, w + 8, first - 23, w - 38, _pen2);
        line(first, w + 8, first, w - 38, _pen2);
        sprite(kSpriteArrowLeft, first, w - 6);
        sprite(kSpriteArrowRight, first - 37, w - 6);

        line(lastX - 172, w, lastX + 41, w, _pen2);
        line(lastX + 23, w + 8, lastX + 23, w - 38, _pen2);
        line(lastX, w + 8, lastX, w - 38, _pen2);
        sprite(kSpriteArrowLeft, lastX + 23, w - 6);
        sprite(kSpriteArrowRight, lastX - 14, w - 6);

        text(L"S", kFontLetter, ui::Rect::fromEdges(610, w - 90, 640, w - 62), kCentred);
    }

    // The lower dimension line.
    if (t) {
        if (f) {
            int bx = 0, by = 0;
            // With these flags the last support's field is always the one left of everything, so
            // the line starts under that field and runs to the first support.
            fieldAnchor(kSupportField, n - 1, bx, by);
            line(bx - 17, w, s[0] + 70, w, _pen2);
        }
        if (l) line(s[last] + 34, w, ax + 130, w, _pen2);
    } else if (n >= 2) {
        line(s[0] + 54, w, s[last] + 50, w, _pen2);
    }
}

void SchemePainter::drawBody() {
    const int n = _planeCount;
    if (n < 1) return;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung, v = _supportVariant;
    const auto& s = _supportX;
    const std::size_t last = std::size_t(n - 1);
    const int a = _axisY;

    if (t && (v || (f && l))) {
        // A thin shaft between the supports.
        line(s[0] + 70, a - 7, s[last] + 35, a - 7, _pen4);
        line(s[0] + 70, a + 7, s[last] + 35, a + 7, _pen4);
        drawAxis(s[0] + 70, s[last] + 35);
    } else if (n > 1) {
        // One body segment between every two neighbouring drawn supports.
        const int h = _radiusView ? 70 : 33;
        // Remembers the last support drawn, so a skipped one is bridged by a single longer
        // segment. Supports at 14 and 998 give a box from 97 to 1020, with journals reaching out
        // to 84 and 1033.
        int left = -1;
        for (int i = 0; i < n; ++i) {
            if (i == _skippedSupport) continue;
            if (left >= 0) {
                const int sl = s[std::size_t(left)], sr = s[std::size_t(i)];
                drawAxis(sl + 83, sr + 22);
                rectangle(sl + 83, a - h, sr + 22, a + h, _pen4);
                journal(sl + 83, sl + 70);
                journal(sr + 22, sr + 35);
            }
            left = i;
        }
    }

    // The overhung ends; with the support variant they carry the planes.
    const int o = v ? (n == 3 ? 294 : 94) : 44;
    if (f) {
        const int b = s[0] + 22, c = b - o;
        drawAxis(c, b);
        rectangle(c, a - _top, b, a + _top, _pen4);
        journal(b, s[0] + 35);
        line(c - 7, a, c, a, _pen2);
    }
    if (l) {
        const int b = s[last] + 83, c = b + o;
        drawAxis(b, c);
        rectangle(b, a - _top, c, a + _top, _pen4);
        journal(b, s[last] + 70);
        line(c, a, c + 7, a, _pen2);
    }
}

// The gaps are painted over the dark line with the light pen, so the line has to come first.
void SchemePainter::drawAxis(int a, int b) {
    line(a, _axisY, b, _axisY, _pen2);
    const int length = b - a;
    const int units = length / 55;
    int parts = 2 * units;
    // Short lines get a fixed division, which also keeps the divisor below from being 0. Length 44
    // gives 2 parts and one gap position, 94 gives 3 parts, and 923 gives 32 parts of 28 pixels.
    if (units == 0 || parts == 2) parts = length > 80 ? 3 : 2;
    const int step = length / parts;
    for (int j = 1; j < parts; ++j) {
        const int x = a + j * step;
        line(x - 5, _axisY, x - 3, _axisY, _penLight);
        line(x + 3, _axisY, x + 5, _axisY, _penLight);
    }
}

void SchemePainter::drawPlaneLabels() {
    const int n = _planeCount;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung, v = _supportVariant;
    const int k = _skippedSupport;
    const int top = _view ? _view->_verticalTop : 0;
    for (int i = 0; i < n; ++i) {
        const int x = _planeX[std::size_t(i)];
        // Planes outside the supports are measured on the lower dimension line, so their lines run
        // down to it; the others stop higher up.
        const bool outside = t && ((f && i == 0) || (l && i == n - 1));
        int bottom = outside ? _lowerLineY + 8 : _top + 214;
        if (i == k && f && l) bottom -= 35;
        line(x, 153, x, bottom, _pen2);

        const wchar_t letter = label(i);
        if (letter)
            text(std::wstring_view(&letter, 1), kFontLetter,
                 ui::Rect::fromEdges(x - 20, top, x + 20, 155), kCentred);

        if ((_radiusView && i == 1) || _jointPlanes) continue;
        const int y = _upperLineY - 6;
        bool toRight, toLeft;
        if (!v) {
            // The first of several planes gets only the left-pointing head and the last only the
            // right-pointing one; planes between get both. A single plane keeps just the
            // right-pointing one.
            toRight = !(i == 0 && n > 1);
            toLeft = i != n - 1;
        } else {
            // Read positively: to the right when the first end is overhung and this is not plane
            // 1, or when the last end is overhung and this is plane 0 or the skipped one.
            toRight = !((!f || i == 1) && (!l || (i != 0 && i != k)));
            toLeft = !((i == 0 || !f) && (!l || ((n != 3 || i == k) && i != n - 1)));
        }
        if (toRight) sprite(kSpriteArrowRight, x - 14, y);
        if (toLeft) sprite(kSpriteArrowLeft, x, y);
        if (i != k) drawPlaneArrows(i);
    }
}

void SchemePainter::drawPlaneArrows(int i) {
    // The method is public, and the index goes straight into the support table.
    if (!hasPlane(i)) return;
    const int n = _planeCount;
    const bool t = _twoPlaneLayout, f = _firstOverhung, l = _lastOverhung;
    const int s = _supportX[std::size_t(i)];
    const int y = _lowerLineY - 6;
    bool atSupport = false;
    if (i > 0) {
        if (!t || l) {
            sprite(kSpriteArrowRight, s + 38, y);
            atSupport = true;
        }
        // Drawn for each later plane at the same place, so with three planes the head at the first
        // plane is painted more than once.
        if (f) sprite(kSpriteArrowRight, _planeX[0] - 14, y);
    }
    if (i < n - 1) {
        if (!t || f) {
            sprite(kSpriteArrowLeft, s + kBearingOffset, y);
            atSupport = true;
        }
        if (l) sprite(kSpriteArrowLeft, _planeX[std::size_t(n - 1)], y);
    }
    if (atSupport)
        line(s + kBearingOffset, _lowerLineY - 20, s + kBearingOffset, _lowerLineY + 6, _pen2);
}

void SchemePainter::drawRadii() {
    const int a = _axisY;
    // Reads the first three planes and the third support without checking the count, so it expects
    // a layout of three planes; with fewer, the unused entries are 0 and the marks land at the
    // left edge.
    const int x0 = _planeX[0], p1 = _planeX[1], p2 = _planeX[2];
    const int s2 = _supportX[2];
    constexpr unsigned atPoint =
        ui::TextFlags::Left | ui::TextFlags::Top | ui::TextFlags::SingleLine;

    sprite(kSpriteArrowDown, x0 + 64, a + 72);
    sprite(kSpriteArrowDown, x0 + 364, a + 55);
    line(x0 - 30, a + 86, x0 + 90, a + 86, _pen2);
    text(L"r", kFontLetter, ui::Rect{x0 + 80, a + 20, 60, 40}, atPoint);
    text(L"R", kFontLetter, ui::Rect{x0 + 380, a + 20, 60, 40}, atPoint);
    text(L"r\u2081", kFontLetter, ui::Rect{x0 + 436, a - 30, 60, 40}, atPoint);
    sprite(kSpriteCentreOfMass, (p2 + x0) / 2 - 18, a - 13);
    sprite(kSpriteCentreOfMass, x0 - 13, a + 72);
    sprite(kSpriteCentreOfMass, s2 + 22, a - 68);
    line(x0 + 70, a, x0 + 70, a + 80, _pen2);
    line(x0 + 370, a, x0 + 370, a + 70, _pen2);
    line(x0, a, x0, a + 100, _pen2);
    // The bracket under the first plane.
    line(x0 - 22, a + 70, x0 - 22, a + 100, _pen4);
    line(x0 - 22, a + 100, x0 + 22, a + 100, _pen4);
    line(x0 + 22, a + 100, x0 + 22, a + 70, _pen4);
    line(p1, a, p1, a + 100, _pen2);
    line(s2 + 35, a - 80, s2 + 35, a - 20, _pen2);
    line(p1 + 20, a - 28, s2 + 48, a - 28, _pen2);
    sprite(kSpriteArrowRight, p2 - 14, a - 34);
    sprite(kSpriteArrowLeft, p2 + 35, a - 34);
    rectangle(s2 + 22, a - 70, s2 + 48, a - 40, _pen4);
    line(s2 - 70, a - 55, s2 + 56, a - 55, _pen2);
    line(s2 - 50, a - 55, s2 - 50, a, _pen2);
    sprite(kSpriteArrowUp, s2 - 56, a - 55);
    line(s2, a, s2, a + 100, _pen2);
}

void SchemePainter::drawVertical() {
    const int y = (_view ? _view->_verticalTop + _view->_bandMiddle : 0);
    // The upper body's top edge is 200 pixels above the lower one's, and the second letter's box,
    // from y - 250 to y - 150, is centred on it.
    const int y2 = y - 200;
    const bool two = _planeCount > 1;

    sprite(kSpriteBrackets, 190, 650);
    line(301, 700, 301, 630, _pen4);
    rectangle(190, 630, 412, y, _pen4);
    if (two) {
        // The narrower upper body stands on the lower one: three sides.
        line(210, y, 210, y2, _pen4);
        line(210, y2, 392, y2, _pen4);
        line(392, y2, 392, y, _pen4);
    }

    line(290, 655, 90, 655, _pen2);
    line(240, y, 90, y, _pen2);
    constexpr unsigned beside =
        ui::TextFlags::Right | ui::TextFlags::VCenter | ui::TextFlags::SingleLine;
    if (const wchar_t first = label(0))
        text(std::wstring_view(&first, 1), kFontLetter, ui::Rect::fromEdges(40, y - 50, 80, y + 50),
             beside);
    // The height line ends at the top of whatever is drawn: the lower body for one plane, the
    // upper body for more.
    line(100, 655, 100, two ? y2 : y, _pen2);

    if (!two) {
        sprite(kSpriteArrowUp, 94, y);
    } else {
        line(290, y2, 90, y2, _pen2);
        if (const wchar_t second = label(1))
            text(std::wstring_view(&second, 1), kFontLetter,
                 ui::Rect::fromEdges(40, y - 250, 80, y - 150), beside);
        sprite(kSpriteArrowUp, 94, y2);
        sprite(kSpriteArrowsVertical, 94, y - 14);
    }
    sprite(kSpriteArrowDown, 94, 641);
}

void SchemePainter::sprite(int id, int x, int y) {
    if (!_canvas || !_uiBitmap) return;
    const auto& s = resources::sprite(id);
    _canvas->drawImage(*_uiBitmap, ui::Rect{s.x, s.y, s.width, s.height}, x, y);
}

void SchemePainter::line(int x1, int y1, int x2, int y2, const Pen& pen) {
    if (_canvas) _canvas->line(x1, y1, x2, y2, pen.color, pen.width);
}

void SchemePainter::rectangle(int left, int top, int right, int bottom, const Pen& pen) {
    if (!_canvas) return;
    // Sorting the edges lets callers pass them in either order, as drawVertical does when y lies
    // above 630.
    _canvas->strokeRect(ui::Rect::fromEdges(std::min(left, right), std::min(top, bottom),
                                            std::max(left, right), std::max(top, bottom)),
                        pen.color, pen.width);
}

void SchemePainter::journal(int from, int to) {
    const int a = _axisY;
    // The side at `from` stays open because the body's edge closes it. `to` may lie on either
    // side, so the same three lines serve both ends of a segment.
    line(from, a + 15, to, a + 15, _pen4);
    line(to, a + 15, to, a - 15, _pen4);
    line(to, a - 15, from, a - 15, _pen4);
}

void SchemePainter::text(std::wstring_view s, int font, const ui::Rect& box, unsigned flags) {
    if (_canvas && _view)
        _canvas->drawText(s, _view->font(font), View::paletteColor(1), box, flags);
}

wchar_t SchemePainter::label(int i) const {
    // A plane beyond the end of the string gives a null character, which callers test so that they
    // draw no letter.
    return i >= 0 && std::size_t(i) < _labels.size() ? _labels[std::size_t(i)] : L'\0';
}
