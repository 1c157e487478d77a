#pragma once
// Popups: modal dialogs laid over the current screen. The screen below stays
// painted under a dark veil; only the popup's own elements can be hit. A
// popup's buttons run a stored action or send a stored id to the popup's
// parent, which reads the result from the popup (still current) and closes
// it with returnToParent (or replaces it by the next popup).
//
// PopupController is the base (buttons "Готово" and "Отмена", the panel
// painters); PopupConfirmController a message or question with 0 to 3
// buttons; PopupListController a single choice from a paged list;
// PopupMListController the multiple choice of measurements to sum. The text
// and number entry is PopupInputController (ui/PopupInputController.h).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Controller.h"
#include "ui/ListController.h"

class WorkpieceBase;

namespace ui::text {
// A restart the system refused: the program stays, and says so.
inline constexpr const wchar_t* kRebootRefused = L"Ошибка!\nСистема отказала в перезагрузке!";
}  // namespace ui::text

class PopupController : public Controller {
public:
    // Sent by the OK and cancel buttons when no action is stored; a cancel
    // id of -1 marks its absence where the buttons test it.
    int _okId = 0;
    int _cancelId = 0;
    std::function<void()> _onOk;
    std::function<void()> _onCancel;

    bool isLayer() const override { return true; }
    // "Готово" and "Отмена".
    void show() override;
    // Every id but keys (the tick, machine commands, button ids) goes to the
    // parent; keys stay with the popup.
    void onCommand(int id) override;
    // The parent with its own elements, the panel with the title as a
    // one-line message, the popup's elements.
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

    void setupWithOk(Controller* parent, const wchar_t* title, int cancelId,
                     std::function<void()> ok);
    void setupWithOkCancel(Controller* parent, const wchar_t* title, std::function<void()> ok,
                           std::function<void()> cancel);
    void setupWithOkNoCancel(Controller* parent, const wchar_t* title, std::function<void()> ok);
    // Makes the popup (set up with the current controller as parent) current,
    // shows it and repaints.
    void open();

    // The veil, the white panel and either the title over a box with the
    // input text (dots for a password, at most 20) or the message.
    void drawPanel(ui::Canvas& canvas, std::wstring_view title, const wchar_t* input,
                   bool numericFont, bool password, bool multiLine);
    void drawMessage(ui::Canvas& canvas, std::wstring_view text, bool multiLine,
                     const ui::Rect& rect);

    // Where drawMessage puts a message in `rect`: the red title box (when
    // there is one) and the body.
    struct MessageLayout {
        bool titled = false;
        std::wstring title;
        int titlePalette = 0;
        int titleTop = 0;
        std::wstring body;
        int bodyTop = 0;
    };
    static MessageLayout messageLayout(std::wstring_view text, bool multiLine,
                                       const ui::Rect& rect);

protected:
    // The parent drawn with its own elements only.
    void drawBelow(ui::Canvas& canvas, const ui::Image& uiBitmap);
    void drawOwnElements(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount);
    // A button that runs `action`, or sends `id` when there is none.
    void addButton(int x, int width, const std::wstring& caption,
                   const std::function<void()>& action, int id);
};

// A message or question with up to three buttons. Fields are set directly
// after construction and init.
class PopupConfirmController : public PopupController {
public:
    // When set, the panel shows it in an input-style box (the name of what
    // is about to be deleted) and the buttons read "Удалить" and "Отмена".
    std::optional<std::wstring> _deleteItemText;
    std::wstring _yesText = L"Да";
    std::wstring _noText = L"Нет";
    std::optional<std::wstring> _thirdText;  // none: no third button
    int _thirdId = 0;

    void show() override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
};

struct TPopupListItem {
    static constexpr std::size_t kMaxText = 63;
    std::wstring text;
};

// A single choice from a list of 4 rows per page; the box above the list
// shows the current choice.
class PopupListController : public TListController<TPopupListItem, PopupController, 4> {
public:
    void show() override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
    // Appends a row, the text cut to 63 characters.
    void addItem(std::wstring_view text);
    // The operators' names in their order, without a trailing "!".
    void fillWithOperators();
};

// The multiple choice of the runs of the workpiece's current series to sum.
class PopupMListController : public PopupController {
public:
    struct Row {
        std::wstring text;
        bool ticked = false;
    };
    int _rowsPerPage = 5;
    WorkpieceBase* _piece = nullptr;  // not owned
    std::vector<Row> _rows;
    int _firstRow = 0;

    // One row per run: its time and each correction plane's mass (or hole
    // depth) and angle; ticked as the run's flag.
    void fillFromPiece();
    // Writes each row's tick back as its run's flag.
    void storeSelection();
    void show() override;
    void onCommand(int id) override;
};
