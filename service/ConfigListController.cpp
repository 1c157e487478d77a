// The operators and materials lists.
#include "service/ConfigListController.h"

#include <ctime>
#include <cwchar>

#include "service/ServiceFunctions.h"
#include "settings/Logger.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"

namespace {

// The record buttons in the band above the list.
constexpr int kBandY = 200, kBandHeight = 40;

const wchar_t* const kAddOperator = L"Добавить нового оператора";
const wchar_t* const kAddOperatorHint = L"Ввести имя и пароль";
const wchar_t* const kAddMaterial = L"Добавить новый материал";
const wchar_t* const kAddMaterialHint = L"Ввести наименование и плотность";
const wchar_t* const kOperatorsTitle = L"Операторы станка";
const wchar_t* const kMaterialsTitle = L"Материалы";
const wchar_t* const kOperatorNamePrompt = L"Введите имя оператора:";
const wchar_t* const kMaterialNamePrompt = L"Введите наименование материала:";
const wchar_t* const kDensityPrompt = L"Введите плотность материала, г/см³:";
const wchar_t* const kPasswordPrompt = L"Введите пароль оператора:";
const wchar_t* const kRightsQuestion = L"Оператор будет иметь расширенные права?";
const wchar_t* const kDeleteOperator =
    L"Подтвердите, что хотите удалить из базы данных станка оператора:";
const wchar_t* const kDeleteMaterial =
    L"Подтвердите, что хотите удалить из базы данных станка материал:";
// A "," would split the record into two fields when the file is read again.
const wchar_t* const kCommaRefused = L"Символ \",\" не допускается";
// A specialist opens the settings and the service functions: a new one
// gets a password before the list comes back.
const wchar_t* const kPasswordRequired = L"Специалисту необходимо задать пароль";
const wchar_t* const kDensityUnit = L" г/см³";
constexpr int kTextBuffer = 256;

}  // namespace

// ---- Rows ---------------------------------------------------------------------

std::wstring ConfigListController::shownName(int index) const {
    // selectRow() returns the index when the record exists; otherwise the name stays empty. The
    // call also moves the list's current record, which the field calls work on.
    std::wstring name;
    if (_list->selectRow(index) == index) _list->toTextAt(0, name, kTextBuffer);
    if (isOperators() && !name.empty() && name.back() == L'!') name.pop_back();
    return name;
}

// Reads the stored name, since shownName() has already cut the mark off.
bool ConfigListController::carriesMark(int index) const {
    std::wstring name;
    if (_list->selectRow(index) == index) _list->toTextAt(0, name, kTextBuffer);
    return isOperators() && !name.empty() && name.back() == L'!';
}

void ConfigListController::rowText(int index, TListItem& row) {
    row.text = shownName(index);
    row.text2.clear();
    row.flags = 0;
    // Field numbers depend on the list: operators keep their date in field 2, materials their
    // density in field 1.
    _list->selectRow(index);
    if (isOperators()) {
        _list->toTextAt(2, row.text2, kTextBuffer);
        if (carriesMark(index)) row.flags = kExtendedRowFlag;
    } else {
        _list->toTextAt(1, row.text2, kTextBuffer);
        row.text2 += kDensityUnit;
    }
}

// Copies records until selectRow() no longer returns the index asked for, then appends the add
// row. Three records give rows 0 to 2 and the add row 3; an empty list has the add row alone at 0.
// The other methods rely on it being last.
void ConfigListController::fillRows() {
    _rows.clear();
    for (int i = 0; _list->selectRow(i) == i; ++i) {
        TListItem row;
        rowText(i, row);
        _rows.push_back(std::move(row));
    }
    TListItem add;
    add.text = isOperators() ? kAddOperator : kAddMaterial;
    add.text2 = isOperators() ? kAddOperatorHint : kAddMaterialHint;
    _rows.push_back(std::move(add));
}

bool ConfigListController::addRowSelected() const {
    return selectedRow() >= 0 && selectedRow() == rowCount() - 1;
}

// ---- Show and draw ------------------------------------------------------------

void ConfigListController::show() {
    showList();
    // The add row fires like a button.
    const int addIndex = rowCount() - 1 - _firstRow;
    // The add row's place on the screen: with 12 rows and _firstRow 5 it is 11 - 5 = 6. Scrolled
    // out of view, it has no element to change.
    if (addIndex >= 0 && addIndex < visibleRows())
        for (Element& e : _view->elements())
            if (e.owner == this && e.id == kFirstRow + addIndex) {
                // The new id makes a press arrive in onCommand() as kAddRow instead of a plain row
                // selection.
                e.id = kAddRow;
                e.flags |= ElementFlags::RowOnRelease;
            }
    // The band buttons act on a stored record, so they are left out without a selection and on the
    // add row.
    if (selectedRow() < 0 || addRowSelected()) return;
    View& v = *_view;
    const auto button = [&](int x, int width, int id, const wchar_t* caption,
                            std::uint32_t flags = 0) {
        v.addCommandElement(x, kBandY, width, kBandHeight, id, caption, 0, flags, nullptr, true);
    };
    if (isOperators()) {
        button(490, 150, kName, L"Имя");
        button(690, 150, kToggleRights, carriesMark(selectedRow()) ? L"Специалист" : L"Оператор");
        button(890, 150, kPassword, L"Пароль");
    } else {
        button(640, 200, kName, L"Наименование");
        button(890, 150, kDensity, L"Плотность");
    }
    button(1090, 150, kDelete, L"Удалить", ElementFlags::Red);
}

void ConfigListController::draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    drawList(canvas, uiBitmap, elementCount);
    const int row = selectedRow();
    // Names the selected row, or the list as a whole when nothing is selected.
    drawSubtitle(canvas,
                 row >= 0 && row < rowCount() ? std::wstring_view(_rows[std::size_t(row)].text)
                 : isOperators()              ? std::wstring_view(kOperatorsTitle)
                                              : std::wstring_view(kMaterialsTitle),
                 L"");
}

// ---- Commands -----------------------------------------------------------------

void ConfigListController::onCommand(int id) {
    switch (id) {
        case kName:
            enterName();
            return;
        case kAddRow:
            // The add row must be selected first: enterName() and applyInput() tell a new record
            // from a renamed one by addRowSelected().
            moveSelection(rowCount() - 1, true);
            enterName();
            return;
        case kDensity:
            enterDensity();
            return;
        case kDensityEntered:
            storeDensity();
            return;
        case kPassword:
            enterPassword();
            return;
        case kPasswordEntered:
            storePassword();
            return;
        case kNameEntered:
        case kOrdinaryRights:
            applyInput(id);
            return;
        case kExtendedRights:
            // _input still holds the name typed before the rights question; the mark is added to
            // it here and applyInput() then stores both as one field.
            _input += L'!';
            applyInput(id);
            return;
        case kCancel:
            cancelInput();
            return;
        case kDelete:
            askDelete();
            return;
        case kToggleRights:
            toggleRights();
            return;
        case kDeleteConfirmed:
            deleteRow();
            return;
        default:
            handleCommand(id);
            return;
    }
}

// Makes this screen current before the popup is deleted, so the view does not point to a dead
// controller. Pointers into the popup are invalid afterwards.
void ConfigListController::closePopup() {
    Controller* current = _view->controller();
    if (current && current != this) {
        current->detach(this);
        _view->setController(this);
        delete current;
    }
    _view->setController(this);
}

std::wstring ConfigListController::takeInput() {
    auto* popup = dynamic_cast<PopupInputController*>(_view->controller());
    // Copied before closePopup() deletes the popup that holds the text.
    std::wstring text = popup ? popup->_text : std::wstring();
    closePopup();
    return text;
}

// Runs `next` at once after a successful save. After a failed one `next` waits in _afterMessage
// until cancelInput() sees the message closed, so that a follow-up prompt does not cover the
// error.
void ConfigListController::saveMain(std::function<void()> next) {
    if (mainConfig().save().ok) {
        if (next) next();
        return;
    }
    logLine(mainLog(), "settings lists: %S could not be written", mainConfig().fileName().c_str());
    _afterMessage = std::move(next);
    showMessage(service::text::kSettingsNotWritten);
}

void ConfigListController::showMessage(const wchar_t* text) {
    auto* popup = new PopupConfirmController;
    popup->init(this, text);
    // Closing a message sends kCancel, the same command as a cancelled prompt; cancelInput() tells
    // them apart by the type of the current controller.
    popup->_cancelId = kCancel;
    popup->open();
}

void ConfigListController::enterName() {
    // A rename starts from the name without its rights mark; applyInput() puts the mark back.
    const std::wstring initial = addRowSelected() ? std::wstring() : shownName(selectedRow());
    PopupInputController::create(this, isOperators() ? kOperatorNamePrompt : kMaterialNamePrompt,
                                 kNameEntered, kCancel, false, false, initial.c_str())
        ->open();
}

void ConfigListController::enterDensity() {
    PopupInputController::create(this, kDensityPrompt, kDensityEntered, kCancel, true, false,
                                 nullptr)
        ->open();
}

void ConfigListController::enterPassword() {
    PopupInputController::create(this, kPasswordPrompt, kPasswordEntered, kCancel, true, true,
                                 nullptr)
        ->open();
}

void ConfigListController::storeDensity() {
    const int index = selectedRow();
    const std::wstring text = takeInput();
    if (text.find(L',') != std::wstring::npos) {
        // The list is shown before the message is laid over it; the record keeps its old density.
        show();
        showMessage(kCommaRefused);
        return;
    }
    if (index >= 0 && _list->selectRow(index) == index) {
        // Record and displayed row are updated together, as show() does not rebuild _rows from the
        // list.
        _list->fromTextAt(text, 1);
        rowText(index, _rows[std::size_t(index)]);
    }
    show();
    saveMain();
}

// Stores the password for the selected operator and saves only once it has been accepted. An empty
// entry is refused for a specialist alone, who is asked again at once.
void ConfigListController::storePassword() {
    const int index = selectedRow();
    const std::wstring text = takeInput();
    auto* operators = dynamic_cast<OperatorList*>(_list);
    if (operators && index >= 0 && operators->selectRow(index) == index) {
        // An empty entry would leave a specialist open to anyone.
        if (text.empty() && carriesMark(index)) {
            show();
            enterPassword();
            return;
        }
        // setOperatorPassword() works on the list's current record, which helpers such as
        // carriesMark() also set.
        operators->selectRow(index);
        if (!operators->setOperatorPassword(text)) {
            // No hash could be made: the old password stays, and a new
            // specialist is asked again once the message is closed.
            logLine(mainLog(), "settings lists: no password hash could be made");
            show();
            const Operator* record = operators->current();
            if (carriesMark(index) && record && record->password.empty())
                _afterMessage = [this] { enterPassword(); };
            showMessage(service::text::kPasswordNotSet);
            return;
        }
        show();
        saveMain();
        return;
    }
    show();
}

// Handles kCancel from prompts, messages and the delete question. An action waiting behind a
// message runs first; then a specialist without a password is held back; anything else just closes
// the popup.
void ConfigListController::cancelInput() {
    if (_afterMessage && dynamic_cast<PopupConfirmController*>(_view->controller())) {
        // Moved out and cleared before the call, because next() may save again and leave a new
        // action in _afterMessage.
        const std::function<void()> next = std::move(_afterMessage);
        _afterMessage = nullptr;
        closePopup();
        show();
        next();
        return;
    }
    // A new specialist must not be left without a password: cancelling the
    // password input of one without a password asks again.
    auto* input = dynamic_cast<PopupInputController*>(_view->controller());
    const int index = selectedRow();
    // The _password flag separates the password prompt from the name prompt, whose cancel must not
    // lead to the password message.
    if (input && input->_password && isOperators() && index >= 0 && carriesMark(index)) {
        auto* operators = dynamic_cast<OperatorList*>(_list);
        operators->selectRow(index);
        const Operator* record = operators->current();
        if (record && record->password.empty()) {
            closePopup();
            show();
            showMessage(kPasswordRequired);
            return;
        }
    }
    // Has to be found out before closePopup() deletes the message. Closing this message opens the
    // password prompt again, so cancelling leads round from prompt to message and back.
    const bool passwordMessage = dynamic_cast<PopupConfirmController*>(_view->controller()) &&
                                 _view->controller()->_title == kPasswordRequired;
    closePopup();
    if (addRowSelected()) {
        // A cancelled new entry leaves nothing selected instead of the add row.
        _selected = -1;
    }
    show();
    if (passwordMessage) enterPassword();
}

// Stores a typed name, as a new record or as a rename. A new operator takes two passes:
// kNameEntered keeps the name in _input and asks about the rights, and the answer comes back with
// another id, which skips the first block.
void ConfigListController::applyInput(int id) {
    if (id == kNameEntered) {
        auto* popup = dynamic_cast<PopupInputController*>(_view->controller());
        _input = popup ? popup->_text : std::wstring();
        // The rights mark is set by the rights question and button only: a
        // typed "!" would make a specialist without either.
        if (isOperators())
            while (!_input.empty() && _input.back() == L'!')
                _input.pop_back();
        // The prompt stays open on an empty name, which for operators includes an entry of nothing
        // but "!".
        if (_input.empty()) return;
        if (_input.find(L',') != std::wstring::npos) {
            closePopup();
            show();
            showMessage(kCommaRefused);
            return;
        }
        if (isOperators() && addRowSelected()) {
            closePopup();
            auto* question = new PopupConfirmController;
            question->init(this, kRightsQuestion);
            question->_okId = kExtendedRights;
            question->_cancelId = kOrdinaryRights;
            question->open();
            return;
        }
    }
    if (addRowSelected()) {
        _list->fromText(_input);
        if (isOperators()) {
            // The day of entry goes into field 2, which rowText() shows next to the operator's
            // name.
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            wchar_t date[16];
            std::swprintf(date, std::size(date), L"%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                          local.tm_year + 1900);
            _list->selectRow(-1);
            _list->fromTextAt(date, 2);
        }
        closePopup();
        fillRows();
        // The add row is last again after fillRows(), so the new record is the one before it: with
        // 4 records rowCount() is 5 and row 3 is selected. The follow-up prompt stores its answer
        // in this selected row.
        moveSelection(rowCount() - 2, true);
        if (isOperators())
            saveMain([this] { enterPassword(); });
        else
            saveMain([this] { enterDensity(); });
        return;
    }
    const int index = selectedRow();
    if (index >= 0 && _list->selectRow(index) == index) {
        // The old name is still in the list at this point, so its mark can be carried over; after
        // fromTextAt() it would be lost.
        if (carriesMark(index)) _input += L'!';
        _list->selectRow(index);
        _list->fromTextAt(_input, 0);
        rowText(index, _rows[std::size_t(index)]);
    }
    closePopup();
    show();
    saveMain();
}

// Flips the mark by rewriting the name field: "X" becomes "X!" and "X!" becomes "X". The add row
// has no record, so selectRow() fails for it and nothing happens.
void ConfigListController::toggleRights() {
    const int index = selectedRow();
    if (index < 0 || _list->selectRow(index) != index) return;
    std::wstring name = shownName(index);
    if (!carriesMark(index)) name += L'!';
    _list->selectRow(index);
    _list->fromTextAt(name, 0);
    rowText(index, _rows[std::size_t(index)]);
    show();
    // A specialist without a password would open the settings to anyone.
    saveMain([this, index] {
        // Checked when the action runs, which after a failed save is only once the message has
        // been closed.
        if (!carriesMark(index)) return;
        auto* operators = dynamic_cast<OperatorList*>(_list);
        operators->selectRow(index);
        const Operator* record = operators->current();
        if (record && record->password.empty()) enterPassword();
    });
}

void ConfigListController::askDelete() {
    const int index = selectedRow();
    if (index < 0 || addRowSelected()) return;
    // The row is remembered with the question, so the answer applies to the row asked about and
    // not to the selection at that time.
    _askedRow = index;
    auto* popup = new PopupConfirmController;
    popup->init(this, isOperators() ? kDeleteOperator : kDeleteMaterial);
    popup->_deleteItemText = _rows[std::size_t(index)].text;
    popup->_okId = kDeleteConfirmed;
    popup->_cancelId = kCancel;
    popup->open();
}

void ConfigListController::deleteRow() {
    const int index = _askedRow;
    // Cleared at once, so that a repeated confirmation finds no row to delete.
    _askedRow = -1;
    closePopup();
    show();
    // Never the add row, which has no record.
    if (index < 0 || index >= rowCount() - 1) return;
    _list->deleteRow(index);
    _firstRow = 0;
    _selected = -1;
    // Rebuilt before the new selection is worked out, since rowCount() must count what is left.
    // Deleting row 2 of 3 records leaves rowCount() 3 and selects row 1; deleting row 0 keeps 0,
    // now the next record; deleting the sole record gives -1.
    fillRows();
    // The add row is last: when the deleted record was the last one the
    // selection goes one up, and nowhere when no record is left.
    const int target = index < rowCount() - 1 ? index : index - 1;
    if (target >= 0)
        moveSelection(target, true);
    else
        show();
    saveMain();
}
