// The on-screen keyboard: layouts, keys, typing rules and the physical keys.
#include "ui/PopupInputController.h"

#include "ui/View.h"

namespace {

// Each character is one key, laid out row by row; "<" is the backspace of
// the full layouts and the last key the space. The numeric pad's twelfth key
// (past the end of its text) is the backspace picture.
constexpr std::wstring_view kNumeric = L"789456123.0";
// Twelve keys to a row, so the last row has ten and the space falls in column 9. Order matters: a
// key's id is its index in this string.
constexpr std::wstring_view kRussian = L"1234567890-<ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭ.ЯЧСМИТЬБЮ ";
constexpr std::wstring_view kLatin = L"1234567890-<QWERTYUIOP()ASDFGHJKL+*=ZXCVBNM#@ ";
// Both layouts must have the same length, so that switching keeps the number of keys and the place
// of the space.
static_assert(kRussian.size() == 46 && kLatin.size() == 46);

// Eleven characters plus the backspace, which has none.
constexpr int kNumericKeys = 12;
constexpr int kKeySize = 60, kKeyPitch = 68;
// Three key pitches less one gap, 3 * 68 - 8, so the space fills columns 9 to 11 of the last row.
constexpr int kSpaceWidth = 196;

enum PhysicalKey : int { kBackspace = 8, kEnter = 13, kEscape = 27 };

}  // namespace

// Returns a raw pointer to a popup that is not yet current. A null text leaves the entry empty.
PopupInputController* PopupInputController::create(Controller* parent, const wchar_t* title,
                                                   int okId, int cancelId, bool numeric,
                                                   bool password, const wchar_t* text) {
    auto* popup = new PopupInputController;
    popup->_okId = okId;
    popup->_cancelId = cancelId;
    popup->init(parent, title);
    popup->_numeric = numeric;
    popup->_password = password;
    if (text) popup->_text = std::wstring(std::wstring_view(text).substr(0, kMaxText));
    // Set only after the text is in place: an empty number prompt has no value to replace.
    popup->_showsValue = numeric && !popup->_text.empty();
    return popup;
}

PopupInputController* PopupInputController::createWithOk(Controller* parent, const wchar_t* title,
                                                         int cancelId, bool numeric, bool password,
                                                         const wchar_t* text,
                                                         std::function<void()> ok) {
    // The OK id of 0 is a placeholder, because the action stored next takes precedence over it;
    // cancel still goes to the parent by id.
    PopupInputController* popup = create(parent, title, 0, cancelId, numeric, password, text);
    popup->_onOk = std::move(ok);
    return popup;
}

PopupInputController* PopupInputController::createWithOkCancel(Controller* parent,
                                                               const wchar_t* title, bool numeric,
                                                               bool password, const wchar_t* text,
                                                               std::function<void()> ok,
                                                               std::function<void()> cancel) {
    PopupInputController* popup = create(parent, title, 0, 0, numeric, password, text);
    popup->_onOk = std::move(ok);
    popup->_onCancel = std::move(cancel);
    return popup;
}

std::wstring_view PopupInputController::layout() const {
    return _numeric ? kNumeric : (_russian ? kRussian : kLatin);
}

int PopupInputController::keyCount() const {
    return _numeric ? kNumericKeys : int(layout().size());
}

// The result 0 doubles as the delete command of typeChar. On the pad, index 11 lies past the 11
// characters and so deletes.
wchar_t PopupInputController::keyChar(int index) const {
    const std::wstring_view keys = layout();
    if (index < 0 || std::size_t(index) >= keys.size()) return 0;
    // The backspace key of the full layouts deletes, as the pad's does.
    return keys[std::size_t(index)] == L'<' ? wchar_t(0) : keys[std::size_t(index)];
}

void PopupInputController::deleteLast() {
    // Deleting turns the opening value into ordinary text: from "10" a backspace leaves "1", and
    // typing "5" then gives "15".
    _showsValue = false;
    if (!_text.empty()) _text.pop_back();
}

// The opening value is dropped before the rules are checked, so they apply to the new text. Over
// "10", typing "2" and "0" gives "20". A character the rules refuse is ignored silently.
void PopupInputController::typeChar(wchar_t c) {
    if (c == 0) {
        deleteLast();
        return;
    }
    if (_showsValue) {
        _showsValue = false;
        // ".5" typed over a value means 0.5.
        _text = c == L'.' ? L"0" : L"";
    }
    if (_numeric) {
        // A number holds one point and cannot begin with it, except over an opening value, where
        // the "0" just set comes first.
        if (c == L'.' && (_text.empty() || _text.find(L'.') != std::wstring::npos)) return;
    } else if (_password && _text.size() >= kMaxPassword) {
        return;
    }
    // Leading spaces are refused, so a text cannot consist of spaces alone by typing.
    if (c == L' ' && _text.empty()) return;
    if (_text.size() >= kMaxText) return;
    _text += c;
}

void PopupInputController::show() {
    PopupController::show();
    const int columns = _numeric ? 3 : 12;
    // 808 is the width of twelve keys, 12 * 68 - 8, which centres the full keyboard.
    const int originX = _numeric ? 542 : (_view->logicalWidth() - 808) / 2;
    const int originY = _numeric ? 392 : 390;
    const std::wstring_view keys = layout();
    for (int k = 0; k < keyCount(); ++k) {
        // Key 14 of the full keyboard is column 2, row 1: 136 to the right of the origin and at y
        // 458.
        const int x = originX + kKeyPitch * (k % columns);
        const int y = originY + kKeyPitch * (k / columns);
        if (std::size_t(k) >= keys.size()) {
            // The pad's backspace picture types 0, which deletes.
            _view->addCommandElement(x, y, kKeySize, kKeySize, kFirstKey + k, L"", 0,
                                     ElementFlags::Backspace, nullptr, true);
            continue;
        }
        const wchar_t c = keys[std::size_t(k)];
        if (c == L'<') {
            // Sends its own id, unlike the pad's backspace, which goes through keyChar; both end
            // in deleteLast.
            _view->addCommandElement(x, y, kKeySize, kKeySize, kKeyDelete, L"", 0,
                                     ElementFlags::Backspace, nullptr, true);
            continue;
        }
        _view->addCommandElement(x, y, c == L' ' ? kSpaceWidth : kKeySize, kKeySize, kFirstKey + k,
                                 std::wstring(1, c), 0, ElementFlags::PopupLarge, nullptr, true);
    }
    if (!_numeric)
        _view->addCommandElement(576, 689, 128, 60, kKeyLayout, L"Ru/En", 0, 0, nullptr, true);
    else if (_extraId != 0)
        _view->addCommandElement(542, 689, 196, 60, _extraId, _extraText, 0, 0, nullptr, true);
}

// The popup's own ids are consumed first and the rest go to the parent. On-screen keys rebuild the
// elements through show, which also brings up the other layout after a switch.
void PopupInputController::onCommand(int id) {
    if (id == kKeyDelete) {
        deleteLast();
        show();
        return;
    }
    if (id == kKeyLayout) {
        if (_numeric) return;
        _russian = !_russian;
        show();
        return;
    }
    // Only the keys of the layout: ids beyond it are the parent's.
    if (id >= kFirstKey && id < kFirstKey + keyCount()) {
        typeChar(keyChar(id - kFirstKey));
        show();
        return;
    }
    if (id == kKey) {
        // Enter or Escape may have deleted the popup by the time this returns, so no member may be
        // touched afterwards.
        onKey(_key);
        return;
    }
    passToParent(id);
}

// Enter and Escape act like the OK and cancel buttons, an action before an id. Editing keys pass
// through the same typing rules as the on-screen ones.
void PopupInputController::onKey(int code) {
    // Keys do not show the popup again: the next repaint shows the text.
    switch (code) {
        case kBackspace:
            deleteLast();
            return;
        case kEnter:
            if (_onOk) {
                const std::function<void()> ok = _onOk;  // may delete this popup
                ok();
            } else {
                passToParent(_okId);
            }
            return;
        case kEscape:
            if (_onCancel) {
                // Copied as for Enter: the member would be destroyed while running if the action
                // deletes the popup.
                const std::function<void()> cancel = _onCancel;
                cancel();
            } else {
                passToParent(_cancelId);
            }
            return;
        // Dropped in both modes; the on-screen layouts cannot type these characters either.
        case L'/':
        case L'<':
        case L'>':
        case L'\\':
            return;
        default:
            break;
    }
    // The pad takes digits and the point, with the comma accepted as a point; other keys are
    // ignored.
    if (_numeric) {
        if (code == L',' || code == L'.')
            typeChar(L'.');
        else if (code >= L'0' && code <= L'9')
            typeChar(wchar_t(code));
        return;
    }
    // Remaining control codes are not text. Other characters go in as given, lower case too,
    // although the on-screen layouts offer only capitals.
    if (code < 32) return;
    typeChar(wchar_t(code));
}

void PopupInputController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawBelow(canvas, uiBitmap);
    // c_str() is never null, so drawPanel draws the input box even before anything is typed.
    drawPanel(canvas, _title, _text.c_str(), _numeric, _password, false);
    drawOwnElements(canvas, uiBitmap, elementCount);
}
