// The prompt chain of the protocol wizard and its output.
#include "screens/ProtocolWizard.h"

#include <ctime>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "service/SafeName.h"
#include "settings/Drives.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/PopupInputController.h"
#include "ui/View.h"
#include "ui/WelderController.h"
#include "workpiece/ProtocolWriter.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr const wchar_t* kNoDrive = L"Ошибка!\nНе найден внешний носитель для записи! (9904)";
constexpr const wchar_t* kNotWritten = L"Ошибка\nОшибка записи протокола! (9909)";
constexpr const wchar_t* kPrintFailed = L"Ошибка\nОшибка печати протокола! (9909)";
constexpr const wchar_t* kPrintWaits =
    L"Внимание!\nПринтер остановлен: протокол ждёт в очереди печати.";
constexpr const wchar_t* kPrinting = L"Подождите, идёт печать протокола...";
constexpr const wchar_t* kSavedAs = L"\nПротокол успешно сохранен под именем:\n";
// "_YYYY.MM.DD_hh.mm.ss.pdf"
constexpr std::size_t kStampBytes = 24;

// State of one wizard run, shared by its prompts' callbacks through RunPtr. `piece` is a plain
// pointer that `owned` may also hold, so it must not be used once `owned` has been reset.
struct Run {
    Controller* owner = nullptr;
    WorkpieceBase* piece = nullptr;
    std::unique_ptr<WorkpieceBase> owned;  // set when the wizard deletes the workpiece
    bool print = false;
    int returnId = 0;
};
using RunPtr = std::shared_ptr<Run>;

// Declared ahead because prompt() and step() call each other: a prompt's "OK" runs step(), which
// opens the following prompt.
void step(const RunPtr& run, int n);

View& viewOf(const Run& run) {
    return *run.owner->_view;
}

// Deletes whatever lies above the owner and makes `next` current (or the
// owner when null) and shows it.
void replaceAbove(const Run& run, Controller* next) {
    View& view = viewOf(run);
    Controller* current = view.controller();
    // When the owner itself is current, as it can be before the first prompt, nothing is deleted.
    // Otherwise the deleted controller takes its callbacks and their captures with it.
    if (current && current != run.owner) {
        current->detach(run.owner);
        delete current;
    }
    Controller* shown = next ? next : run.owner;
    view.setController(shown);
    shown->show();
    view.redraw(-1);
}

// The text typed at the current prompt.
std::wstring typedText(const Run& run) {
    // Yields an empty text when the current controller is no input prompt.
    auto* prompt = dynamic_cast<PopupInputController*>(viewOf(run).controller());
    return prompt ? prompt->_text : std::wstring();
}

// The cancel path: drops an owned workpiece, then closes the prompt or notice and shows the owner
// again.
void finish(const RunPtr& run) {
    run->owned.reset();
    replaceAbove(*run, nullptr);
}

// A notice with a single "OK" over the View's current screen.
void layNotice(View& view, const std::wstring& text) {
    auto* notice = new PopupConfirmController;
    notice->init(view.controller(), text.c_str());
    notice->_okId = 0;
    notice->_cancelId = protocol_wizard::kNoticeClosed;
    view.setController(notice);
    notice->show();
    view.redraw(-1);
}

// Opens one link of the chain. "OK" runs step(next), which still finds this prompt current and
// reads its text; cancel ends the run. `initial` is the text offered for editing.
void prompt(const RunPtr& run, const wchar_t* title, const std::wstring& initial, bool numeric,
            int next) {
    auto* input = PopupInputController::createWithOkCancel(
        run->owner, title, numeric, false, initial.c_str(),
        [run, next] {
            const RunPtr keep = run;  // the prompt and this action go on the way
            step(keep, next);
        },
        [run] {
            const RunPtr keep = run;
            finish(keep);
        });
    replaceAbove(*run, input);
}

std::wstring setting(int id) {
    return mainConfig().item(id).getStr();
}

// An answer already stored in the workpiece wins over the configured default.
std::wstring orDefault(const std::wstring& text, const std::wstring& fallback) {
    return text.empty() ? fallback : text;
}

std::wstring localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 03. The result is
    // 11 + 9 + 4 = 24 characters, which kStampBytes must match if the format changes.
    wchar_t text[40];
    std::swprintf(text, std::size(text), L"_%04d.%02d.%02d_%02d.%02d.%02d.%ls", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, L"pdf");
    return text;
}

// The end of both output chains. A print needs no path; a save first looks for the drive, so that
// a missing one ends the wizard before any protocol is made.
void output(const RunPtr& run) {
    WorkpieceBase& piece = *run->piece;
    std::wstring path, fileName;
    if (!run->print) {
        std::wstring folder;
        if (!findProgramDrive(folder)) {
            // The prompt goes; the notice's "OK" ends the wizard as a cancel.
            auto* notice = new PopupConfirmController;
            notice->init(run->owner, kNoDrive);
            notice->_okId = 0;
            notice->_cancelId = 0;
            notice->_onCancel = [run] {
                const RunPtr keep = run;
                finish(keep);
            };
            replaceAbove(*run, notice);
            return;
        }
        folder += L"/protocols/";
        platform::makeDirectories(platform::pathFromWide(folder));
        // The length of the stamp is passed along with the name, because the stamp is appended
        // after safeFileName() has done its work.
        fileName = safeFileName(piece.getName(false), L"protocol", kStampBytes) + localStamp();
        path = folder + fileName;
    }
    const int result =
        run->print ? printProtocol(viewOf(*run), piece, false) : piece.makeProtocol(false, &path);
    // `piece` may dangle from here on, so everything needed from it, such as fileName, has been
    // taken before.
    run->owned.reset();
    if (run->print) {
        if (run->returnId != 0) {
            // The last prompt is left to the owner's command handler here. The owner must outlive
            // that call, as its view is used for the report below.
            run->owner->onCommand(run->returnId);
        } else {
            replaceAbove(*run, nullptr);
        }
        // Comes after the owner has reacted, so the notice lies over the screen that is current by
        // then.
        reportPrint(viewOf(*run), result);
        return;
    }
    // Flushed before the notice, so the operator is not told of a saved file while the flush is
    // still to come.
    flushVolume(path);
    replaceAbove(*run, nullptr);
    layNotice(viewOf(*run), result != 0 ? std::wstring(kNotWritten) : kSavedAs + fileName);
}

// Step n stores the answer to the prompt before it and then opens the next one. The chains are 0,
// 1, 2 for an ordinary workpiece, 0, 3, 4, 5, 2 for the test scheme, and 10, 11, 12 for number and
// customer alone.
void step(const RunPtr& run, int n) {
    WorkpieceBase& piece = *run->piece;
    const bool test = piece.isTestScheme();
    switch (n) {
        case 0:
        case 10:
            prompt(run,
                   test ? L"Введите серийный номер ротора:" : L"Введите номер изделия (документа):",
                   piece.getString("doc_n"), true, n == 10 ? 11 : (test ? 3 : 1));
            break;
        case 1:
        case 11:
            // The answer has to be stored before prompt() is called, which deletes the controller
            // that holds the typed text. The same order holds in the other steps.
            piece.setString("doc_n", typedText(*run));
            prompt(run, L"Введите наименование заказчика:", piece.getString("client"), false,
                   n == 11 ? 12 : 2);
            break;
        case 3:
            piece.setString("doc_n", typedText(*run));
            // The test chain does not ask for the customer; the configured organisation name
            // replaces whatever was stored.
            piece.setString("client", setting(setting::orgName));
            prompt(
                run, L"Введите наименование организации:",
                orDefault(piece.getString("manufacturerName"), setting(setting::manufacturerName)),
                false, 4);
            break;
        case 4: {
            piece.setString("manufacturerName", typedText(*run));
            std::wstring who = piece.getString("operator");
            // Operator names can end in "!" as the mark of extended rights, which does not belong
            // in the name offered for the expert.
            if (!who.empty() && who.back() == L'!') who.pop_back();
            prompt(run, L"Введите ФИО эксперта:", orDefault(piece.getString("expert"), who), false,
                   5);
            break;
        }
        case 5:
            piece.setString("expert", typedText(*run));
            prompt(run, L"Введите место проведения испытаний:",
                   orDefault(piece.getString("manufacturerAddress"),
                             setting(setting::manufacturerAddress)),
                   false, 2);
            break;
        case 2:
            // Both output chains meet here, so the field depends on the prompt that came before:
            // the place of the test in step 5, the customer in step 1.
            piece.setString(test ? "manufacturerAddress" : "client", typedText(*run));
            output(run);
            break;
        // Ends the chain without output. An owned workpiece is deleted with the last RunPtr.
        case 12:
            piece.setString("client", typedText(*run));
            if (run->returnId != 0)
                run->owner->onCommand(run->returnId);
            else
                replaceAbove(*run, nullptr);
            break;
        default:
            break;
    }
}

}  // namespace

// A null path makes makeProtocol() print, where output() passes one to save. The wait notice is
// taken away before the result is returned, so a later notice is not laid over it.
int printProtocol(View& view, WorkpieceBase& piece, bool kind) {
    WelderController* overlay = WelderController::lay(view, kPrinting);
    const int result = piece.makeProtocol(kind, nullptr);
    overlay->takeAway();
    return result;
}

void reportPrint(View& view, int result) {
    if (result == kProtocolDone) return;
    // A print that did not come out is told like a protocol not written. Its
    // "OK" only takes the notice away: the screen below goes on where it was
    // (a coefficient determination in the middle of its runs).
    auto* notice = new PopupConfirmController;
    // Every result other than kProtocolDone and kProtocolWaits is reported as a failure.
    notice->init(view.controller(), result == kProtocolWaits ? kPrintWaits : kPrintFailed);
    notice->_okId = 0;
    notice->_cancelId = 0;
    notice->_onCancel = [notice] { notice->returnToParent(); };
    view.setController(notice);
    notice->show();
    view.redraw(-1);
}

void runProtocolWizard(Controller* owner, WorkpieceBase* piece, bool print, int returnId, int first,
                       bool ownsPiece) {
    // An owned workpiece is deleted even when the wizard cannot start, so with `ownsPiece` the
    // caller must not touch it after the call in either case.
    if (!owner || !owner->_view || !piece) {
        if (ownsPiece) delete piece;
        return;
    }
    auto run = std::make_shared<Run>();
    run->owner = owner;
    run->piece = piece;
    if (ownsPiece) run->owned.reset(piece);
    run->print = print;
    run->returnId = returnId;
    step(run, first);
}
