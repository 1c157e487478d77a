#pragma once
// Element: one thing the operator can touch or read on screen (a button, a
// list row, a key of the on-screen keyboard, a slider, a label or a lamp).
// The View keeps every element on screen in one list, hit-tests the pointer
// against it and draws it; each element remembers the controller that added
// it, so that a screen rebuilding itself under a popup touches only its own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Controller;

// Bits of Element::flags.
namespace ElementFlags {
enum : std::uint32_t {
    Latched = 0x1,              // drawn pressed; set when the element fires by release
    Red = 0x10,                 // red face
    Green = 0x20,               // green face; locked in the plane band while its plane is selected
    Label = 0x40,               // flat label: never hit as a button, no shadow
    ListRow = 0x100,            // fires on press; caption left, text2 right
    RowOnRelease = 0x200,       // with ListRow: fires on release like a button
    VSlider = 0x400,            // vertical slider, value 0..100 from top to bottom
    PopupLarge = 0x800,         // popup caption in the large font
    Backspace = 0x1000,         // backspace picture instead of a popup caption
    Technic = 0x2000,           // caption in the technical face
    Rotation = 0x4000,          // rotation picture instead of a caption, clockwise
    CounterClockwise = 0x8000,  // with Rotation: counter-clockwise
    BoldText2 = 0x10000,        // text2 of a list row in bold
    Lamp = 0x20000,             // a dot showing the boolean setting whose id is the value
    GreenCaption = 0x40000,     // caption in green
    NoLatch = 0x80000,          // firing by release leaves Latched alone
    LongPress = 0x100000,       // held more than 3000 ms: fires with id + 1
    Service = 0x200000,         // service picture instead of a caption
    BoldCaption = 0x400000,     // list-row caption in bold
    ValueLook = 0x800000,       // the value takes part in the look
    ValueBitLook = 0x1000000,   // only the value's lowest bit takes part in the look
    HSlider = 0x2000000,        // horizontal slider, value 0..100 from left to right
    LampIndex1 = 0x4000000,     // the lamp reads value index 1 of its setting
};
}

struct Element {
    // Longest caption and second text, in characters.
    static constexpr std::size_t kMaxText = 127;

    int x = 0, y = 0, width = 0, height = 0;
    // Sent to the current controller when the element fires without action.
    int id = 0;
    std::function<void()> action;
    std::wstring caption;
    // Right-hand text of a list row, "@0"/"@1" for a rotation picture, or a
    // label "name;sub;suffix".
    std::wstring text2;
    // Slider position 0..100, plane of a plane-column element, setting id of
    // a lamp, else the screen's own.
    int value = 0;
    std::uint32_t flags = 0;
    bool enabled = true;
    // Recomputed at every paint for plane-column elements; cannot fire.
    bool locked = false;
    // The controller that added the element (set by the View).
    const Controller* owner = nullptr;

    // Both edges included, as the screens' layouts count them.
    bool contains(int px, int py) const {
        return x <= px && px <= x + width && y <= py && py <= y + height;
    }
    bool isSlider() const { return flags & (ElementFlags::VSlider | ElementFlags::HSlider); }
};
