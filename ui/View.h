#pragma once
// View: the one drawing surface of the program and the owner of everything on
// screen: the current controller (and through it the chain of open screens),
// the machine object, the element list, the palette and fonts, the back
// buffer of the 1280 x 1024 logical canvas and the ring of screen snapshots.
// It paints the canvas into its window host, scaled to the client area, and
// routes pointer input, keys, the 100 ms tick and the machine's
// notifications to the current controller.
//
// Sections of the implementation: View.cpp (construction, resources, paint
// cycle, About texts, snapshots), ViewInput.cpp (element list and input
// routing, tick), ViewDraw.cpp (element drawing and labels),
// ControllerPainters.cpp (the dial and the plane-column layout).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/MachineBase.h"
#include "platform/Clock.h"
#include "ui/Canvas.h"
#include "ui/Controller.h"
#include "ui/Element.h"
#include "ui/SnapshotRing.h"
#include "ui/ViewBase.h"
#include "ui/ViewHooks.h"
#include "ui/WindowHost.h"

class WelderController;

class View : public ViewBase {
public:
    static constexpr int kLogicalWidth = 1280;
    static constexpr int kLogicalHeight = 1024;
    static constexpr int kPaletteSize = 14;
    static constexpr int kFontCount = 23;
    // A long-press element fires when held longer than this.
    static constexpr std::int64_t kLongPressMs = 3000;
    // A press this soon after a tap fired at the same place, on an element
    // that was not the one fired, is the same finger tapping again before
    // the operator could see what replaced it (the double-tap time): it is
    // dropped.
    static constexpr std::int64_t kRetapMs = 500;
    static constexpr int kLinkLostSnapshotCode = 10001;  // names the snapshot "9999"

    // Command ids the View sends to the current controller.
    enum Command : int {
        kCommandTick = 1,
        kCommandMachineSession = 2,
        kCommandMachineEnded = 3,
        kCommandKey = 4,
    };

    // `clock`: the tick count of the press state (long press); none: the
    // steady clock.
    explicit View(platform::Clock* clock = nullptr);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ViewBase, in slot order.
    void init(ui::WindowHost* window, const ui::Image* uiBitmap, std::unique_ptr<ui::Image> logo,
              std::unique_ptr<MachineBase> machine) override;
    void setAboutText(std::wstring_view version, std::wstring_view date, bool connected) override;
    void onTimer() override;
    void onMachineNotify(int wParam, long lParam) override;
    void onMouseButton(int x, int y, bool released) override;
    void onKey(int code) override;
    void onMouseMove(int x, int y) override;
    void onCaptureLost() override;
    void paint() override;
    ui::WindowHost* window() override { return _window; }
    int logicalWidth() const override { return _logicalWidth; }
    int logicalHeight() const override { return _logicalHeight; }

    // Repaints: n < 0 the whole window, n > 0 the band from y 0 to n, 0
    // nothing.
    void redraw(int n);
    // Changes the logical height (1 or more); the window is made top-most and
    // resized.
    void setHeight(int height);
    // Writes the snapshot ring, oldest first, as pic001.jpg ... into the
    // folder; returns the number of pictures.
    int dumpSnapshots(const std::wstring& folder);

    // The current controller (not owned by the caller); setController makes
    // another current without deleting the old one.
    Controller* controller() const { return _controller; }
    void setController(Controller* controller);
    MachineBase* machine() const { return _machine.get(); }
    platform::Clock* clock() const { return _clock; }

    // Drawing resources by index.
    static ui::Color paletteColor(int index);
    const ui::Font& font(int index) const;
    const ui::Image* uiBitmap() const { return _uiBitmap; }
    const ui::Image* logo() const { return _logo.get(); }
    const std::wstring& aboutText() const { return _aboutText; }
    const std::wstring& aboutTextService() const { return _aboutTextService; }

    // ---- Elements (ViewInput.cpp) ----
    // Removes the elements of `owner` (a screen also removes those of the
    // screens it was opened over) and makes it the owner of the elements
    // added next.
    void removeElements(Controller& owner);
    Element& addElement(const Element& prototype, int x, int y, int width, int height,
                        std::wstring_view caption, int value, std::uint32_t flags,
                        const wchar_t* text2, bool enabled);
    Element& addCommandElement(int x, int y, int width, int height, int id,
                               std::wstring_view caption, int value, std::uint32_t flags,
                               const wchar_t* text2, bool enabled);
    Element& addActionElement(int x, int y, int width, int height, std::wstring_view caption,
                              int value, std::uint32_t flags, const wchar_t* text2, bool enabled,
                              std::function<void()> action);
    void setEnabledById(int id, bool enabled);
    void setFeedSpeedValue(int value);
    // The topmost element of the current controller at the logical point, or
    // -1.
    int hitTest(int x, int y) const;
    const std::vector<Element>& elements() const { return _elements; }
    std::vector<Element>& elements() { return _elements; }
    int elementCount() const { return int(_elements.size()); }
    int firstElementOf(const Controller& owner) const;
    // Called by a controller's destructor: its elements go and nothing
    // refers to it any more.
    void forgetController(Controller& controller);
    int pressedIndex() const { return _pressedIndex; }
    bool pressedLook() const { return _pressedLook; }

    // ---- Element drawing (ViewDraw.cpp) ----
    // Faces of the elements first .. end - 1, then their captions: popup
    // style when first > 0. Bit p of planeMask: plane column p selected.
    void drawElements(ui::Canvas& canvas, const ui::Image& uiBitmap, int first, int end,
                      unsigned planeMask);
    // The label in text2 of every element with that id, ending 2 pixels left
    // of the element; with `closing` the first character of text2 closes the
    // label.
    void drawKeyLabels(ui::Canvas& canvas, int id, bool closing);
    // A label "name;sub;suffix" at (x, y): the sub lowered as a subscript,
    // then the closing character; the suffix right of the element (x + width
    // + 5). Not left-anchored: the label ends at x - 2.
    void drawLabel(ui::Canvas& canvas, int x, int y, std::wstring_view text, wchar_t closing,
                   bool leftAnchored, int width);

    // ---- Dial and plane columns (ControllerPainters.cpp) ----
    // The rotor dial around (639, 189): the outer disc red while `alarm`
    // blinks, green when in position; the pointer at the start angle unless
    // `alarm` is set.
    void drawDial(ui::Canvas& canvas, bool alarm, bool inPosition);
    // Sets the plane-column fields below for the logical width: 2 or 4
    // columns by the active supports, 3 when asked, 2 stacked ones with
    // vertical planes; `tall` gives the taller band.
    void layoutColumns(bool threeColumns, bool tall);

    // State the screens read and set.
    bool _longPress = false;  // the last firing came from a long press
    bool _welding = false;    // the welding overlay is laid
    double _dialValue = 0;
    int _columnCount = 0, _bandTop = 0, _columnWidth = 0, _bandHeight = 0, _bandMiddle = 0;
    int _verticalTop = 0, _verticalLeft = 0, _stripTop = 0, _leftMargin = 0, _rightMargin = 0;
    std::uint32_t _blinkTime = 0;
    bool _blinkOn = false;
    int _clockSecond = 0;
    bool _snapshotRequest = false;     // encode the next painted frame into the ring
    bool _snapshotNotWritten = false;  // the next tick tells that a snapshot failed
    double _scaleX = 1.0, _scaleY = 1.0;

    const SnapshotRing& snapshots() const { return _snapshots; }

private:
    struct Look {
        int width, height;
        std::uint32_t bits;
        int x, y;
    };

    void paintBand(int rows);
    // Input helpers.
    std::int64_t nowMs();
    void toLogical(int x, int y, int& lx, int& ly) const;
    // Fires a tapped element and remembers it for the retap rule.
    void fire(int index);
    void dragSlider(int index, int px, int py);
    void clearPress();
    void beginEvent();
    // True when a press on element `index` at the logical point comes too
    // soon after a tap fired at that place on another element.
    bool isRetap(int index, int px, int py);
    // Keys reach the machine's shortcuts only from a screen: never while a
    // popup (a question, a choice, a text or number entry) is current.
    bool machineHearsKeys() const;
    int insertPosition(const Controller* owner) const;
    void command(int id);
    // A notice with a single "OK" over the current controller; the OK runs
    // `onOk` (if any) and takes the notice away.
    void layNotice(const wchar_t* text, std::function<void()> onOk);
    // Drawing helpers.
    std::uint32_t lookOf(int index, unsigned planeMask);
    void drawElementFaces(ui::Canvas& canvas, int first, int end, unsigned planeMask);
    void drawCaption(ui::Canvas& canvas, const ui::Image& uiBitmap, int index);
    void drawPopupCaption(ui::Canvas& canvas, const ui::Image& uiBitmap, int index);
    bool shownPressed(int index) const;
    // Pressed or latched as the last faces call drew it.
    bool lookPressed(int index) const;

    platform::Clock* _clock;
    Controller* _controller = nullptr;
    ui::WindowHost* _window = nullptr;
    const ui::Image* _uiBitmap = nullptr;
    std::unique_ptr<ui::Image> _logo;
    std::wstring _aboutText, _aboutTextService;
    std::vector<ui::Font> _fonts;
    int _pressedIndex = -1;
    bool _pressedLook = false;
    std::int64_t _pressTime = 0;
    // The element the last tap fired, its place and time.
    struct LastTap {
        const Controller* owner = nullptr;
        int id = 0;
        std::wstring caption;
        int x = 0, y = 0, width = 0, height = 0;
        std::int64_t ms = 0;
        bool valid = false;
    } _lastTap;
    std::vector<Element> _elements;
    // The welding overlay laid by the tick; null once it is deleted.
    WelderController* _weldingOverlay = nullptr;
    // The controller whose show is adding elements.
    Controller* _builder = nullptr;
    // A pressed element removed by a rebuild: pressed again when the rebuild
    // adds the same element (owner, id and rectangle), so that a slider drag
    // survives a screen that rebuilds on every value.
    struct PendingPress {
        const Controller* owner = nullptr;
        int id = 0, x = 0, y = 0, width = 0, height = 0;
        bool active = false;
    } _pendingPress;
    int _logicalWidth = kLogicalWidth;
    int _logicalHeight = kLogicalHeight;
    std::unique_ptr<ui::Canvas> _backBuffer;
    std::unique_ptr<MachineBase> _machine;
    SnapshotRing _snapshots;
    std::vector<Look> _looks;
    std::vector<std::uint32_t> _lookBits;  // look of each element of the last faces call
    int _lookFirst = 0;
};
