#pragma once
// The on-screen keyboard: a popup with a prompt, the typed text in a box and
// either a numeric pad or a full keyboard with a Russian and a Latin layout.
// A physical keyboard works too: its keys arrive as command 4. The parent
// reads _text when it receives the OK id (or in the OK action) and then
// closes the popup.
#include <functional>
#include <string>
#include <string_view>

#include "ui/PopupController.h"

class PopupInputController : public PopupController {
public:
    static constexpr std::size_t kMaxText = 127;
    // A password takes at most this many characters.
    static constexpr std::size_t kMaxPassword = 20;

    std::wstring _text;  // the typed text, the result
    bool _numeric = true;
    bool _password = false;  // shown as dots
    bool _russian = true;    // the full keyboard shows the Russian layout
    int _extraId = 0;        // an extra button of the numeric pad (0: none)
    std::wstring _extraText;
    // A number prompt that opens with a value shows it until the first
    // character is typed, which replaces it (a trial mass of 10 and "2", "0"
    // is 20, not 1020); deleting edits the value instead.
    bool _showsValue = false;

    // Constructed, ids set, set up with the parent and the prompt, the
    // initial text cut to 127 characters (on the numeric pad a value the
    // first typed character replaces). The caller makes it current and
    // shows it.
    static PopupInputController* create(Controller* parent, const wchar_t* title, int okId,
                                        int cancelId, bool numeric, bool password,
                                        const wchar_t* text);
    static PopupInputController* createWithOk(Controller* parent, const wchar_t* title,
                                              int cancelId, bool numeric, bool password,
                                              const wchar_t* text, std::function<void()> ok);
    static PopupInputController* createWithOkCancel(Controller* parent, const wchar_t* title,
                                                    bool numeric, bool password,
                                                    const wchar_t* text, std::function<void()> ok,
                                                    std::function<void()> cancel);

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    // The character of key `index` in the current layout; 0 at or past the
    // layout's end and for the numeric pad's twelfth key (which deletes).
    wchar_t keyChar(int index) const;
    // Appends the character where the typing rules allow it (replacing a
    // value the prompt opened with); 0 deletes the last one.
    void typeChar(wchar_t c);
    // Keys of the current layout (12 on the pad, 46 on the full keyboard).
    int keyCount() const;

private:
    std::wstring_view layout() const;
    void deleteLast();
    void onKey(int code);
};
