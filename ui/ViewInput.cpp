// View: the element list, hit testing and the routing of pointer input, keys,
// machine notifications and the tick to the current controller.
//
// Every element remembers the controller that added it, and each
// controller's elements stay together after those of the controllers below
// it: a screen that rebuilds itself while a popup lies over it keeps the
// popup's elements, and only the current controller's elements can be hit,
// which makes popups modal.
#include <algorithm>
#include <cmath>

#include "ui/PopupController.h"
#include "ui/View.h"
#include "ui/WelderController.h"

namespace {

const wchar_t* const kWeldingText = L"Используется сварка...";
const wchar_t* const kLinkLostText = L"Ошибка!\nОбрыв USB-соединения! (9999)";
const wchar_t* const kSnapshotNotWrittenText =
    L"Ошибка!\nНевозможно записать снимок состояния системы!";

std::wstring cut(std::wstring_view text) {
    return std::wstring(text.substr(0, Element::kMaxText));
}

// True when `c` lies in the chain from `top` downwards.
bool inChain(const Controller* top, const Controller* c) {
    for (const Controller* p = top; p; p = p->_parent)
        if (p == c) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The element list

int View::insertPosition(const Controller* owner) const {
    for (int i = elementCount() - 1; i >= 0; --i)
        if (inChain(owner, _elements[std::size_t(i)].owner)) return i + 1;
    return 0;
}

int View::firstElementOf(const Controller& owner) const {
    for (int i = 0; i < elementCount(); ++i)
        if (_elements[std::size_t(i)].owner == &owner) return i;
    return insertPosition(&owner);
}

void View::removeElements(Controller& owner) {
    // A screen replaces the elements of everything but the layers lying over
    // it; a layer replaces only its own.
    const bool screen = !owner.isLayer() && inChain(_controller, &owner);
    auto removed = [&](const Element& e) {
        if (e.owner == &owner) return true;
        if (!screen) return false;
        for (const Controller* c = _controller; c && c != &owner; c = c->_parent)
            if (e.owner == c) return false;
        return true;
    };
    std::vector<Element> kept;
    kept.reserve(_elements.size());
    int pressed = -1;
    for (int i = 0; i < elementCount(); ++i) {
        Element& e = _elements[std::size_t(i)];
        if (removed(e)) {
            if (i == _pressedIndex)
                _pendingPress = {e.owner, e.id, e.x, e.y, e.width, e.height, true};
            continue;
        }
        if (i == _pressedIndex) pressed = int(kept.size());
        kept.push_back(std::move(e));
    }
    _elements = std::move(kept);
    _pressedIndex = pressed;
    if (pressed < 0 && !_pendingPress.active) _pressedLook = false;
    _builder = &owner;
}

void View::forgetController(Controller& controller) {
    const auto end = std::remove_if(_elements.begin(), _elements.end(),
                                    [&](const Element& e) { return e.owner == &controller; });
    if (end != _elements.end()) {
        _elements.erase(end, _elements.end());
        clearPress();
    }
    if (_pendingPress.owner == &controller) _pendingPress = {};
    // A controller made later at the same address is another one.
    if (_lastTap.owner == &controller) _lastTap.owner = nullptr;
    if (_builder == &controller) _builder = nullptr;
    if (_controller == &controller) _controller = nullptr;
    if (_weldingOverlay == &controller) _weldingOverlay = nullptr;
}

Element& View::addElement(const Element& prototype, int x, int y, int width, int height,
                          std::wstring_view caption, int value, std::uint32_t flags,
                          const wchar_t* text2, bool enabled) {
    Element e = prototype;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    e.caption = cut(caption);
    e.value = value;
    e.flags = flags;
    e.text2 = text2 ? cut(text2) : std::wstring();
    e.enabled = enabled;
    e.locked = false;
    e.owner = _builder ? _builder : _controller;
    const int at = insertPosition(e.owner);
    if (_pressedIndex >= at) ++_pressedIndex;
    const bool again = _pendingPress.active && _pendingPress.owner == e.owner &&
                       _pendingPress.id == e.id && _pendingPress.x == x && _pendingPress.y == y &&
                       _pendingPress.width == width && _pendingPress.height == height;
    _elements.insert(_elements.begin() + at, std::move(e));
    if (again) {
        _pressedIndex = at;
        _pendingPress = {};
    }
    return _elements[std::size_t(at)];
}

Element& View::addCommandElement(int x, int y, int width, int height, int id,
                                 std::wstring_view caption, int value, std::uint32_t flags,
                                 const wchar_t* text2, bool enabled) {
    Element prototype;
    prototype.id = id;
    return addElement(prototype, x, y, width, height, caption, value, flags, text2, enabled);
}

Element& View::addActionElement(int x, int y, int width, int height, std::wstring_view caption,
                                int value, std::uint32_t flags, const wchar_t* text2, bool enabled,
                                std::function<void()> action) {
    Element prototype;
    prototype.action = std::move(action);
    return addElement(prototype, x, y, width, height, caption, value, flags, text2, enabled);
}

void View::setEnabledById(int id, bool enabled) {
    for (auto& e : _elements)
        if (e.id == id) e.enabled = enabled;
}

void View::setFeedSpeedValue(int value) {
    // The feed-speed slider of the balancing screen.
    constexpr int kFeedSpeedId = 24;
    for (auto& e : _elements)
        if (e.id == kFeedSpeedId) e.value = value;
}

int View::hitTest(int x, int y) const {
    if (!_controller) return -1;
    for (int i = elementCount() - 1; i >= 0; --i) {
        const Element& e = _elements[std::size_t(i)];
        if (e.owner == _controller && e.contains(x, y)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Routing

std::int64_t View::nowMs() {
    return _clock->nowMs();
}

void View::toLogical(int x, int y, int& lx, int& ly) const {
    // Truncated toward zero, once per event.
    lx = static_cast<int>(std::trunc(x * _scaleX));
    ly = static_cast<int>(std::trunc(y * _scaleY));
}

void View::beginEvent() {
    // A press removed by a rebuild is kept only until that rebuild's adds.
    if (!_pendingPress.active) return;
    _pendingPress = {};
    if (_pressedIndex < 0) _pressedLook = false;
}

void View::clearPress() {
    _pressedIndex = -1;
    _pressedLook = false;
    _pendingPress = {};
}

void View::command(int id) {
    if (_controller) _controller->onCommand(id);
}

bool View::isRetap(int index, int px, int py) {
    if (!_lastTap.valid) return false;
    if (nowMs() - _lastTap.ms >= kRetapMs) {
        _lastTap.valid = false;
        return false;
    }
    const Element& e = _elements[std::size_t(index)];
    const bool samePlace = _lastTap.x <= px && px <= _lastTap.x + _lastTap.width &&
                           _lastTap.y <= py && py <= _lastTap.y + _lastTap.height;
    // The keys of a pad and the arrows of a list are tapped quickly again and
    // again: the same element stays tappable.
    const bool sameElement =
        e.owner == _lastTap.owner && e.id == _lastTap.id && e.caption == _lastTap.caption;
    return samePlace && !sameElement;
}

void View::fire(int index) {
    _longPress = false;
    // Copied first: the action may delete the controller that owns the
    // element, and the element with it.
    const Element& e = _elements[std::size_t(index)];
    _lastTap = {e.owner, e.id, e.caption, e.x, e.y, e.width, e.height, nowMs(), true};
    const std::function<void()> action = e.action;
    const int id = e.id;
    if (action)
        action();
    else
        command(id);
    redraw(-1);
}

void View::dragSlider(int index, int px, int py) {
    Element& e = _elements[std::size_t(index)];
    int n, d;
    if (e.flags & ElementFlags::HSlider) {
        n = px - e.x;
        d = e.width;
    } else {
        n = py - e.y - 20;
        d = e.height - 40;
    }
    // A slider without length has no position to move to.
    if (d <= 0) return;
    const double position = std::clamp(std::trunc(n / (d / 100.0)), 0.0, 100.0);
    const int value = static_cast<int>(position);
    if (value == e.value) return;
    const int old = e.value;
    e.value = value;
    command(e.id);
    // The screen refused the change when it put the old value back (a
    // rebuild may have moved the slider: the press follows it).
    const int at = _pressedIndex >= 0 ? _pressedIndex : index;
    if (at < elementCount() && _elements[std::size_t(at)].value == old) return;
    redraw(-1);
}

void View::onMouseButton(int x, int y, bool released) {
    beginEvent();
    int px, py;
    toLogical(x, y, px, py);
    const int i = hitTest(px, py);
    const Element* e = i >= 0 ? &_elements[std::size_t(i)] : nullptr;
    if (!e || !e->enabled || e->locked || (e->flags & ElementFlags::Label)) {
        if (released && _pressedIndex >= 0) {
            clearPress();
            redraw(-1);
        }
        return;
    }
    // A press dropped as a retap leaves nothing pressed, so that its release
    // fires nothing either.
    if (!released && isRetap(i, px, py)) return;
    if (e->isSlider()) {
        if (released) {
            clearPress();
        } else {
            _pressedIndex = i;
            _pressedLook = true;
            dragSlider(i, px, py);
        }
        redraw(-1);
        return;
    }
    if (!released) {
        if ((e->flags & ElementFlags::ListRow) && !(e->flags & ElementFlags::RowOnRelease)) {
            fire(i);
            return;
        }
        _pressedIndex = i;
        _pressTime = nowMs();
        _pressedLook = true;
        redraw(-1);
        return;
    }
    const int pressed = _pressedIndex;
    clearPress();
    if (pressed != i) {
        redraw(-1);
        return;
    }
    Element& target = _elements[std::size_t(i)];
    if (!(target.flags & ElementFlags::NoLatch)) target.flags |= ElementFlags::Latched;
    fire(i);
}

void View::onMouseMove(int x, int y) {
    beginEvent();
    if (_pressedIndex < 0) return;
    if (_pressedIndex >= elementCount()) {
        clearPress();
        return;
    }
    int px, py;
    toLogical(x, y, px, py);
    if (_elements[std::size_t(_pressedIndex)].isSlider()) {
        dragSlider(_pressedIndex, px, py);
        return;
    }
    const bool over = hitTest(px, py) == _pressedIndex;
    if (over != _pressedLook) {
        _pressedLook = over;
        redraw(-1);
    }
}

void View::onCaptureLost() {
    beginEvent();
    if (_pressedIndex < 0) return;
    clearPress();
    redraw(-1);
}

bool View::machineHearsKeys() const {
    return _machine && !dynamic_cast<const PopupController*>(_controller);
}

void View::onKey(int code) {
    beginEvent();
    // Asked before the key goes to the screen: the key that closes a popup
    // (enter, escape) belongs to the popup, not to the screen below it.
    const bool machine = machineHearsKeys();
    if (_controller) {
        _controller->_key = code;
        command(kCommandKey);
    }
    // The machine reads single-byte shortcuts; a wider character cut to a
    // byte would fake one (a Cyrillic letter ending in 0x2D reads as '-').
    if (machine && _machine && code >= 0 && code <= 0xFF)
        _machine->onKey(static_cast<unsigned char>(code));
}

void View::onMachineNotify(int wParam, long) {
    beginEvent();
    command(wParam != 0 ? kCommandMachineEnded : kCommandMachineSession);
}

// ---------------------------------------------------------------------------
// The tick

void View::layNotice(const wchar_t* text, std::function<void()> onOk) {
    auto* popup = new PopupConfirmController;
    // The popup is current while its OK runs; it goes with its parent link
    // cut, and the screen below is shown again.
    popup->setupWithOkNoCancel(_controller, text, [this, popup, onOk] {
        if (onOk) onOk();
        if (popup != _controller) return;
        Controller* below = popup->_parent;
        popup->_parent = nullptr;
        setController(below);
        delete popup;
        if (below) below->show();
    });
    setController(popup);
    popup->show();
}

void View::onTimer() {
    beginEvent();
    if (!_controller) return;
    const bool welder = _machine && _machine->isWelderActive();
    if (welder && !_welding) {
        _machine->setBrake(false);
        _welding = true;
        _weldingOverlay = WelderController::lay(*this, kWeldingText);
    } else if (!welder && _welding) {
        _welding = false;
        // Exactly the overlay laid here goes, whatever lies over it; null
        // when a screen below has already closed it.
        WelderController* overlay = _weldingOverlay;
        _weldingOverlay = nullptr;
        if (overlay) overlay->takeAway();
        redraw(-1);
    }
    if (!welder && _machine && _machine->checkLinkLost()) {
        // The next frame, showing the popup, goes into the snapshot ring.
        _snapshotRequest = true;
        layNotice(kLinkLostText, [this] {
            if (auto& take = viewHooks().takeSnapshot) take(*this, kLinkLostSnapshotCode);
        });
        redraw(-1);
    } else if (!welder && _snapshotNotWritten) {
        _snapshotNotWritten = false;
        layNotice(kSnapshotNotWrittenText, nullptr);
        redraw(-1);
    }
    command(kCommandTick);
    if (_pressedLook && _pressedIndex >= 0 && _pressedIndex < elementCount()) {
        const Element& e = _elements[std::size_t(_pressedIndex)];
        if ((e.flags & ElementFlags::LongPress) && nowMs() - _pressTime > kLongPressMs) {
            _longPress = true;
            const std::function<void()> action = e.action;
            const int id = e.id;
            clearPress();
            if (action)
                action();
            else
                command(id + 1);
            redraw(-1);
        }
    }
}
