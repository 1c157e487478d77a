// View: element drawing. Faces first (a filled rectangle with a shadow on
// screens, an outlined key on popups), then shapes, lamps and captions.
// Faces of equal size and look are drawn once per call and copied for every
// further element.
#include <array>
#include <vector>

#include "settings/Config.h"
#include "settings/Settings.h"
#include "ui/View.h"

namespace {

using ui::Color;
using ui::Rect;
namespace TF = ui::TextFlags;

constexpr Color kShadow = ui::rgb(96, 96, 98);
constexpr Color kFace = ui::rgb(210, 211, 213);
constexpr Color kPressedFace = ui::rgb(150, 152, 154);
constexpr Color kRedFace = ui::rgb(255, 64, 64);
constexpr Color kGreenFace = ui::rgb(51, 204, 51);
constexpr Color kBlack = ui::rgb(0, 0, 0);
constexpr Color kWhite = ui::rgb(255, 255, 255);
constexpr Color kGreyText = ui::rgb(150, 152, 154);
constexpr Color kGreenText = ui::rgb(51, 180, 51);
constexpr Color kLampOn = ui::rgb(51, 204, 51);

// Look bits beyond the low byte of the flags.
constexpr std::uint32_t kLookPlaneSelected = 0x80;
constexpr std::uint32_t kLookApexUp = 0x100;
// The element's value is added above all the other look bits, the highest of which is bit 8, so it
// cannot disturb them: value 3 adds 0x600.
constexpr std::uint32_t kLookValueShift = 9;

// Height of the knob of a vertical slider; its travel is the element's height less this.
constexpr int kSliderKnob = 40;
// Between a list row's caption and its right-hand text.
constexpr int kRowGap = 16;

// Tests whether the first character is one of `chars`; it is not a prefix test, so the order of
// the characters in the set does not matter.
bool startsWith(const std::wstring& text, std::wstring_view chars) {
    return !text.empty() && chars.find(text[0]) != std::wstring_view::npos;
}
bool isArrowCaption(const std::wstring& caption) {
    return startsWith(caption, L"↔↕↑↓←→");
}
bool isSmallTriangle(const std::wstring& caption) {
    return startsWith(caption, L"◂◃");
}

// Value 0 puts the knob at the top and 100 at the bottom: with a height of 240 the travel is 200,
// so value 25 moves it down by 50 pixels.
Rect knobRect(const Element& e) {
    const int offset = static_cast<int>(e.value / 100.0 * (e.height - kSliderKnob));
    return Rect{e.x, e.y + offset, e.width, kSliderKnob};
}

// (cx, cy) is the centre of the triangle's bounding box, not its centroid. y grows downwards, so
// 'u' puts the apex at cy - halfHeight; a letter other than u, d or l points right.
void triangle(ui::Canvas& canvas, double cx, double cy, double halfWidth, double halfHeight,
              char apex, Color color) {
    std::array<ui::Point, 3> p;
    switch (apex) {
        case 'u':
            p = {{{cx, cy - halfHeight},
                  {cx - halfWidth, cy + halfHeight},
                  {cx + halfWidth, cy + halfHeight}}};
            break;
        case 'd':
            p = {{{cx, cy + halfHeight},
                  {cx - halfWidth, cy - halfHeight},
                  {cx + halfWidth, cy - halfHeight}}};
            break;
        case 'l':
            p = {{{cx - halfWidth, cy},
                  {cx + halfWidth, cy - halfHeight},
                  {cx + halfWidth, cy + halfHeight}}};
            break;
        default:
            p = {{{cx + halfWidth, cy},
                  {cx - halfWidth, cy - halfHeight},
                  {cx - halfWidth, cy + halfHeight}}};
            break;
    }
    canvas.fillPolygon(p, color);
}

// The pixels a face of this look covers: on a popup the outlined key (its
// 2-pixel pen reaching 1 pixel out) or the filled one; on a screen the face
// and its shadow 3 pixels lower right, or the pressed face moved there.
std::vector<Rect> faceParts(const Rect& face, bool popup, std::uint32_t bits) {
    // The result must cover exactly what drawElementFaces paints for the same look: a part left
    // out here is missing from every copied face.
    if (popup) return {Rect{face.x - 1, face.y - 1, face.width + 2, face.height + 2}};
    if (bits & ElementFlags::Latched) return {face.moved(3, 3)};
    if (bits & ElementFlags::Label) return {face};
    // The two strips form the visible L of the shadow without overlapping. For a 100 x 50 face at
    // (0, 0) they are 3 x 50 at (100, 3), which includes the corner, and 97 x 3 at (3, 50).
    return {face, Rect{face.right(), face.y + 3, 3, face.height},
            Rect{face.x + 3, face.bottom(), face.width - 3, 3}};
}

ui::Rect spriteRect(int id) {
    const auto& s = resources::sprite(id);
    return Rect{s.x, s.y, s.width, s.height};
}

}  // namespace

// The live press of the pointer only; a latched element that nobody touches is not included.
// Compare lookPressed.
bool View::shownPressed(int index) const {
    return index == _pressedIndex && _pressedLook;
}

// Reads the bits stored by the last drawElementFaces, so a caption moves or changes colour
// together with its face. An index outside that call's range counts as not pressed.
bool View::lookPressed(int index) const {
    const int at = index - _lookFirst;
    return at >= 0 && std::size_t(at) < _lookBits.size() &&
           (_lookBits[std::size_t(at)] & ElementFlags::Latched);
}

// Gathers everything that makes two faces of equal size look different; equal results let
// drawElementFaces copy instead of draw. It also updates the element's `locked`, so it has to run
// before that field is read for the frame.
std::uint32_t View::lookOf(int index, unsigned planeMask) {
    Element& e = _elements[std::size_t(index)];
    std::uint32_t bits = e.flags & 0xFF;
    // Only elements that start strictly inside the plane-column band are matched with the mask;
    // elsewhere `value` has other meanings.
    if (_bandTop < e.y && e.y < _bandTop + _bandHeight) {
        // The range check keeps the shift defined. A mask of 5 selects planes 0 and 2.
        const bool selected = e.value >= 0 && e.value < 32 && ((planeMask >> e.value) & 1u);
        if (selected) bits |= kLookPlaneSelected;
        // A green plane-column button is inert while its plane is selected.
        if (e.flags & ElementFlags::Green) e.locked = selected;
    }
    // A press shows as the same bit as a latched element, so the two share one look; a disabled or
    // locked element does not react.
    if (shownPressed(index) && e.enabled && !e.locked) bits |= ElementFlags::Latched;
    // Up and left arrows are drawn with the apex up. Without a bit of its own such a key could be
    // copied from a down arrow of the same size.
    if (startsWith(e.caption, L"↑←")) bits |= kLookApexUp;
    // Takes the colours and the latched state away again, even when the flags ask for them: a
    // disabled or locked red button shows the plain grey face.
    if (!e.enabled || e.locked)
        bits &= ~std::uint32_t(ElementFlags::Latched | ElementFlags::Red | ElementFlags::Green);
    // With ValueLook, faces are shared only between equal values; with ValueBitLook only the
    // lowest bit counts, so values 2 and 4 share a face and 2 and 3 do not.
    if (e.flags & ElementFlags::ValueLook)
        bits += std::uint32_t(e.value) << kLookValueShift;
    else if (e.flags & ElementFlags::ValueBitLook)
        bits += std::uint32_t(e.value & 1) << kLookValueShift;
    return bits;
}

// All faces are drawn before the first caption, for two reasons: drawing a neighbour's face cannot
// cover a caption, and the captions need the look bits the face pass stores.
void View::drawElements(ui::Canvas& canvas, const ui::Image& uiBitmap, int first, int end,
                        unsigned planeMask) {
    first = std::max(first, 0);
    end = std::min(end, elementCount());
    if (first >= end) return;
    drawElementFaces(canvas, first, end, planeMask);
    for (int i = first; i < end; ++i) {
        // A caption that does not fit is named by its element.
        canvas.setTextElement(&_elements[std::size_t(i)].caption);
        // Elements from index 0 belong to a screen; a popup's elements lie behind those of the
        // screen under it, so its first index is above 0.
        if (first > 0)
            drawPopupCaption(canvas, uiBitmap, i);
        else
            drawCaption(canvas, uiBitmap, i);
    }
    // The canvas was given the address of a caption inside the element list; it is taken back here
    // because the list can change after the call.
    canvas.setTextElement(nullptr);
}

void View::drawElementFaces(ui::Canvas& canvas, int first, int end, unsigned planeMask) {
    const bool popup = first > 0;
    // The remembered faces are pixels of this canvas in this frame, so none may survive from an
    // earlier call.
    _looks.clear();
    _lookFirst = first;
    _lookBits.assign(std::size_t(end - first), 0);
    for (int i = first; i < end; ++i) {
        const Element& e = _elements[std::size_t(i)];
        // Must come before `greyed` is computed: lookOf may change `locked` of the very element
        // that `e` refers to.
        const std::uint32_t bits = lookOf(i, planeMask);
        _lookBits[std::size_t(i - first)] = bits;
        const bool pressed = bits & ElementFlags::Latched;
        const bool greyed = !e.enabled || e.locked;

        if (e.flags & ElementFlags::HSlider) {
            // Sliders show their own value: never a copy.
            const int centre = e.y + (e.height / 4) * 3;
            canvas.fillRect(Rect{e.x + 2, centre - 1, e.width - 6, 2}, kBlack);
            // The knob is kept inside the right end: for x 0 and width 200, value 50 gives 104,
            // while value 100 would give 204 and is held at 192.
            const int knob = std::min(e.x + e.width * e.value / 100 + 4, e.x + e.width - 8);
            canvas.fillRect(Rect{knob, centre - 11, 8, 22}, kBlack);
            continue;
        }

        const Rect own{e.x, e.y, e.width, e.height};
        const bool vertical = e.flags & ElementFlags::VSlider;
        // For a vertical slider the face is only the knob; on a popup the track around it is drawn
        // as well, from `own`.
        const Rect shape = vertical ? knobRect(e) : own;
        Rect face = shape;
        bool copied = false;
        for (const Look& look : _looks) {
            if (look.width == e.width && look.height == e.height && look.bits == bits) {
                // Only what the face drew: a margin would carry whatever lies
                // around the first face (the panel, a text) to this one.
                for (const Rect& part : faceParts(popup ? own : shape, popup, bits))
                    canvas.copyArea(part.moved(look.x - e.x, look.y - e.y), part.x, part.y);
                copied = true;
                break;
            }
        }
        if (!copied) {
            _looks.push_back(Look{e.width, e.height, bits, e.x, e.y});
            if (popup) {
                // A slider's track stays white when pressed and only its knob turns black; a
                // pressed key is filled as a whole.
                if (vertical || !pressed) {
                    // White inside, as the panel: a copy of this face must
                    // not carry what the popup drew under it.
                    canvas.fillRect(own, kWhite);
                    canvas.strokeRect(own, kBlack, 2);
                } else
                    canvas.fillRect(own, kBlack);
                if (vertical) {
                    if (pressed)
                        canvas.fillRect(shape, kBlack);
                    else
                        canvas.strokeRect(shape, kBlack, 2);
                }
            } else {
                // Red comes before green, and both before the pressed grey: a pressed red button
                // keeps its colour and shows the press by its position only. Disabled elements
                // have already lost both colour bits in lookOf.
                const Color color = (bits & ElementFlags::Red)     ? kRedFace
                                    : (bits & ElementFlags::Green) ? kGreenFace
                                    : pressed                      ? kPressedFace
                                                                   : kFace;
                if (pressed) {
                    // A pressed face moves onto the place of its shadow, so no shadow is drawn.
                    canvas.fillRect(shape.moved(3, 3), color);
                } else {
                    // The shadow goes first, because the face then covers all of it but the 3
                    // pixel edge. Labels have none, which faceParts relies on too.
                    if (!(e.flags & ElementFlags::Label))
                        canvas.fillRect(shape.moved(3, 3), kShadow);
                    canvas.fillRect(shape, color);
                }
            }
        }
        // The shapes below follow the pressed face; popup keys invert their colours in place and
        // do not move.
        if (pressed && !popup) face = shape.moved(3, 3);

        // Shapes on the face, drawn on copies too: the grey of a disabled
        // arrow is not part of the look.
        if (vertical)
            canvas.fillRect(Rect{face.x + 20, face.y + 18, face.width - 40, 4},
                            pressed ? kWhite : kBlack);
        // Halved as doubles, so that a shape on a face of odd size is centred on the half pixel.
        const double cx = face.x + face.width / 2.0, cy = face.y + face.height / 2.0;
        if (startsWith(e.caption, L"↑↓←→")) {
            Color color = (popup && pressed) ? kWhite : kBlack;
            // Only up and down arrows turn grey when disabled or locked; left and right ones stay
            // black.
            if (greyed && startsWith(e.caption, L"↑↓")) color = kGreyText;
            triangle(canvas, cx, cy, 10, 10, (bits & kLookApexUp) ? 'u' : 'd', color);
        } else if (isSmallTriangle(e.caption)) {
            triangle(canvas, cx, cy, 4, 5, e.caption[0] == L'◂' ? 'l' : 'r',
                     greyed ? kGreyText : kBlack);
        }
    }
    // Lamps wait for a second pass, since a face drawn later in the first one could cover them.
    for (int i = first; i < end; ++i) {
        const Element& e = _elements[std::size_t(i)];
        if (!(e.flags & ElementFlags::Lamp)) continue;
        // Follows the live press only, so the lamp of a latched element stays in place.
        const int shift = shownPressed(i) ? 3 : 0;
        const int index = (e.flags & ElementFlags::LampIndex1) ? 1 : 0;
        // For a lamp element `value` is the number of a settings item, not something to display.
        // It is read at each draw, so the lamp shows the setting as it is now.
        const bool on = mainConfig().item(e.value).getBool(index);
        // A circle of 24 pixels, centred in the height: an element 60 high puts it 18 below the
        // top and 4 + 18 = 22 from the left edge.
        canvas.fillEllipse(
            Rect{e.x + 4 + (e.height - 24) / 2 + shift, e.y + (e.height - 24) / 2 + shift, 24, 24},
            on ? kLampOn : kShadow);
    }
}

// The tests run from special to general and each special kind returns, so an element with several
// of these flags is drawn as the first one that matches.
void View::drawCaption(ui::Canvas& canvas, const ui::Image& uiBitmap, int index) {
    const Element& e = _elements[std::size_t(index)];
    const bool pressed = lookPressed(index);
    // Moves the box of the text to the right to make room for the lamp.
    int left = e.x + ((e.flags & ElementFlags::Lamp) ? 18 : 0);
    int top = e.y;
    if (pressed && !(e.flags & ElementFlags::HSlider)) {
        left += 3;
        top += 3;
    }
    Rect box = Rect::fromEdges(left, top, left + e.width + 4, top + e.height);
    // Grey for a disabled or locked element wins over a green caption.
    const Color color = (!e.enabled || e.locked)                 ? kGreyText
                        : (e.flags & ElementFlags::GreenCaption) ? kGreenText
                                                                 : kBlack;
    // The technical face wins over the size rule; otherwise elements 60 pixels or higher get the
    // 36 pixel bold font and lower ones the 32 pixel regular one.
    const ui::Font& captionFont =
        font((e.flags & ElementFlags::Technic) ? 16 : (e.height >= 60 ? 12 : 14));
    const unsigned centred = TF::Center | TF::VCenter | TF::SingleLine;

    if (e.flags & ElementFlags::HSlider) {
        // A value of 0 is written as 1%, while the knob still stands at the position for 0.
        const std::wstring text =
            e.caption + L": " + std::to_wstring(e.value == 0 ? 1 : e.value) + L"%";
        // The text is raised by 20 pixels to stay clear of the slider's line, which runs at three
        // quarters of the height.
        canvas.drawText(text, captionFont, color, box.moved(0, -20), centred);
        return;
    }
    if (e.flags & ElementFlags::Rotation) {
        const bool ccw = e.flags & ElementFlags::CounterClockwise;
        const int id =
            ccw ? (pressed ? resources::kSpriteCounterClockwisePressed
                           : resources::kSpriteCounterClockwise)
                : (pressed ? resources::kSpriteClockwisePressed : resources::kSpriteClockwise);
        // Centres the 32 pixel sprite across the element: a width of 100 puts it 35 pixels right
        // of `left`. Vertically it keeps a fixed distance of 4 from the top.
        canvas.drawImage(uiBitmap, spriteRect(id), left + (e.width - 32) / 2 + 1, top + 4);
        return;
    }
    if (e.flags & ElementFlags::Service) {
        const int id = pressed ? resources::kSpriteServicePressed : resources::kSpriteService;
        canvas.drawImage(uiBitmap, spriteRect(id), (e.width - 48) / 2 + left + 1,
                         (e.height - 48) / 2 + top);
        return;
    }
    // Such a caption is a code for a shape, not text; the triangles were drawn with the face.
    if (isArrowCaption(e.caption) || isSmallTriangle(e.caption)) return;
    if (e.flags & ElementFlags::ListRow) {
        const Rect row = Rect::fromEdges(box.x + 24, box.y, box.right() - 12, box.bottom() - 6);
        // The caption ends before the right-hand text or picture, shortened
        // with "..." where it would run under it.
        const ui::Font& text2Font = font((e.flags & ElementFlags::BoldText2) ? 4 : 3);
        // With the row ending at 400 and a right-hand text 100 wide, the caption ends at 400 - 16
        // - 100 = 284. A picture takes 37 instead of the text width: 32 for itself and 5 for its
        // margin.
        int captionRight = row.right();
        if (!e.text2.empty())
            captionRight -=
                kRowGap +
                (e.text2[0] == L'@' ? 5 + 32 : canvas.measureText(e.text2, text2Font).width);
        // The rectangle is kept at least 1 pixel wide, even when the right-hand text takes up the
        // whole row.
        canvas.drawText(
            e.caption, font((e.flags & ElementFlags::BoldCaption) ? 12 : 13), color,
            Rect::fromEdges(row.x, row.y, std::max(captionRight, row.x + 1), row.bottom()),
            TF::Left | TF::VCenter | TF::SingleLine | TF::EndEllipsis);
        // A text2 that starts with '@' stands for a rotation picture: "@0" is clockwise, any other
        // second character or none is counter-clockwise.
        if (!e.text2.empty() && e.text2[0] == L'@') {
            const bool clockwise = e.text2.size() > 1 && e.text2[1] == L'0';
            const int id = clockwise ? (pressed ? resources::kSpriteClockwisePressed
                                                : resources::kSpriteClockwise)
                                     : (pressed ? resources::kSpriteCounterClockwisePressed
                                                : resources::kSpriteCounterClockwise);
            canvas.drawImage(uiBitmap, spriteRect(id), row.right() - 5 - 32, row.bottom() - 5 - 32);
        } else if (!e.text2.empty()) {
            // Set at the bottom of the row, while the caption is centred vertically.
            canvas.drawText(e.text2, text2Font, color, row,
                            TF::Right | TF::Bottom | TF::SingleLine);
        }
        return;
    }
    canvas.drawText(e.caption, captionFont, color, box, centred);
}

// Popup captions have no grey state: a disabled key keeps black text. Pressed keys do not move, so
// no offset is applied here.
void View::drawPopupCaption(ui::Canvas& canvas, const ui::Image& uiBitmap, int index) {
    const Element& e = _elements[std::size_t(index)];
    const bool pressed = lookPressed(index);
    if (e.flags & ElementFlags::Backspace) {
        const Rect source = spriteRect(resources::kSpriteBackspace);
        canvas.drawImage(uiBitmap, source, e.x + 5, e.y + 5);
        // The sprite has no pressed variant here, so its pixels are inverted on the canvas, and
        // only for a live press.
        if (shownPressed(index)) canvas.invert(Rect{e.x + 5, e.y + 5, source.width, source.height});
        return;
    }
    if (isArrowCaption(e.caption)) return;
    // White, because the pressed key was filled black by the face pass.
    const Color color = pressed ? kWhite : kBlack;
    const Rect own{e.x, e.y, e.width, e.height};
    if (e.flags & ElementFlags::PopupLarge) {
        canvas.drawText(e.caption, font(8), color, own, TF::Center | TF::VCenter | TF::SingleLine);
    } else if (e.flags & ElementFlags::ListRow) {
        canvas.drawText(e.caption, font(13), color,
                        Rect::fromEdges(e.x + 20, e.y, own.right() - 10, own.bottom()),
                        TF::Left | TF::VCenter | TF::SingleLine | TF::EndEllipsis);
    } else {
        canvas.drawText(e.caption, font(12), color, own, TF::Center | TF::VCenter | TF::SingleLine);
    }
}

void View::drawKeyLabels(ui::Canvas& canvas, int id, bool closing) {
    for (const Element& e : _elements) {
        // Skipping empty texts is also what makes taking the first character and substr(1) below
        // valid.
        if (e.id != id || e.text2.empty()) continue;
        // For example text2 ")n;1" gives the closing character ')' and the label "n;1".
        if (closing)
            drawLabel(canvas, e.x, e.y, std::wstring_view(e.text2).substr(1), e.text2[0], false,
                      e.width);
        else
            drawLabel(canvas, e.x, e.y, e.text2, 0, false, e.width);
    }
}

void View::drawLabel(ui::Canvas& canvas, int x, int y, std::wstring_view text, wchar_t closing,
                     bool leftAnchored, int width) {
    // "n;1;mm" splits into name n, sub 1 and suffix mm. Without a semicolon the whole text is the
    // name, since substr with npos runs to the end; with just one, the suffix stays empty.
    const auto first = text.find(L';');
    const std::wstring_view name = text.substr(0, first);
    std::wstring_view sub, suffix;
    if (first != std::wstring_view::npos) {
        const std::wstring_view rest = text.substr(first + 1);
        const auto second = rest.find(L';');
        sub = rest.substr(0, second);
        if (second != std::wstring_view::npos) suffix = rest.substr(second + 1);
    }
    const wchar_t closingText[2] = {closing, 0};
    // A closing character of 0 or a blank is neither drawn nor given any width.
    const bool hasClosing = closing > L' ';
    // Each part is measured in the font it is drawn with below; changing one without the other
    // would leave gaps or overlaps.
    const int nameWidth = canvas.measureText(name, font(4)).width;
    const int subWidth = canvas.measureText(sub, font(0)).width;
    const int closingWidth = hasClosing ? canvas.measureText(closingText, font(2)).width : 0;
    int left = x - 2;
    // With widths 20, 8 and 6 and x = 300 the label starts at 298 - 34 = 264 and ends at 298.
    if (!leftAnchored) left -= nameWidth + subWidth + closingWidth;
    const unsigned flags = TF::Left | TF::Top | TF::SingleLine;
    canvas.drawText(name, font(4), kBlack, Rect{left, y, 102, 100}, flags);
    canvas.drawText(sub, font(0), kBlack, Rect{left + nameWidth, y + 6, 102, 100}, flags);
    if (hasClosing)
        canvas.drawText(closingText, font(2), kBlack,
                        Rect{left + nameWidth + subWidth, y, 102, 100}, flags);
    // Placed from the element's right edge, not behind the label, so it does not depend on the
    // widths measured above.
    canvas.drawText(suffix, font(2), kBlack, Rect{x + width + 5, y, 102, 100}, flags);
}
