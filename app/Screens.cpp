/*
 * Fills the hook tables through which screens open one another, using small lambdas that forward
 * to each screen's factory. Some openers hand the new screen back to the caller, while others make
 * it current themselves through showCurrent. The lambdas capture nothing, so they depend only on
 * their arguments and can be called as long as the tables hold them.
 */
#include "app/Screens.h"

#include "screens/BalanceController.h"
#include "screens/CalibrationController.h"
#include "screens/FactorsController.h"
#include "screens/MachineController.h"
#include "screens/MainController.h"
#include "screens/PieceController.h"
#include "screens/ProtocolWizard.h"
#include "screens/ScreenOpeners.h"
#include "service/ScreenHooks.h"
#include "service/SettingsListController.h"
#include "ui/ViewHooks.h"

namespace app {

namespace {

// Makes a screen that was made but not shown the current one.
void showCurrent(Controller* screen) {
    // A factory that returns null leaves the present screen in place.
    if (!screen) return;
    // The screen becomes the current one before show runs, and the redraw comes last so that it
    // paints what show has set up.
    screen->_view->setController(screen);
    screen->show();
    screen->_view->redraw(-1);
}

}  // namespace

void registerScreens() {
    viewHooks().makeRootController = [](View& view, const wchar_t* title) {
        return createMainController(view, title);
    };
    // The tare run of the settings editor: the process screen's own stop
    // button, no reference values.
    service::screenHooks().startProcess = [](Controller* parent, int process, const wchar_t* title,
                                             int okId, int failId, WorkpieceBase* piece) {
        MachineController::startProcess(process, parent, title, okId, failId, piece, 0, 0);
    };
    ScreenOpeners& open = screenOpeners();
    open.settingsEditor = [](Controller* parent, const wchar_t* title, int backCommand,
                             int page) -> Controller* {
        // Returned without being shown: the caller has to make it current, unlike settingsList
        // below, which builds the same editor and shows it.
        return createSettingsEditor(parent, title, backCommand, page);
    };
    open.settingsList = [](Controller* owner, const wchar_t* title, int backId, int page) {
        showCurrent(createSettingsEditor(owner, title, backId, page));
    };
    open.pieceEditor = [](Controller* parent, WorkpieceBase* piece, const wchar_t* title,
                          bool newPiece, int backId, int ownership,
                          bool alternative) -> Controller* {
        return PieceController::create(parent, piece, title, newPiece, backId, ownership,
                                       alternative);
    };
    open.pieceController = [](Controller* owner, WorkpieceBase* piece, const wchar_t* title,
                              int flag, int backId, int mode, bool alternativeParams) {
        // The integer flag becomes the new-piece switch: 0 edits an existing piece, any other
        // value means a new one.
        showCurrent(PieceController::create(owner, piece, title, flag != 0, backId, mode,
                                            alternativeParams));
    };
    // The process screen's "Параметры": the distances only; a confirmed
    // entry replies with the id after the back id.
    open.pieceGeometry = [](Controller* parent, WorkpieceBase* piece, const wchar_t* title,
                            int backId) {
        // The mask goes in the position that the two openers above fill with ownership and mode.
        // The two false values mean an existing piece and no alternative parameters. With a backId
        // of 40, the last argument is 41.
        showCurrent(PieceController::create(parent, piece, title, false, backId,
                                            PieceController::kMaskGeometry, false, backId + 1));
    };
    // The balancing screen makes itself current; the openers that expect a
    // screen not yet shown show it once more, which only lays it out again.
    open.balanceScreen = [](Controller* parent, WorkpieceBase* piece) -> Controller* {
        return BalanceController::create(parent, piece);
    };
    open.refineBalance = [](Controller* owner, WorkpieceBase* piece) {
        // The result is not passed on, and showCurrent is not used here, so this opener relies on
        // createRefining to bring up the screen.
        BalanceController::createRefining(owner, piece);
    };
    open.factorsScreen = [](Controller* parent, WorkpieceBase* piece, int replyId) -> Controller* {
        return FactorsController::create(parent, piece, replyId);
    };
    open.builtInCalibration = [](Controller* parent, WorkpieceBase* piece, int replyId) {
        CalibrationController::create(parent, piece, replyId);
    };
    open.machineController = [](Controller* owner, int process, const wchar_t* title, int okId,
                                int failId, WorkpieceBase* piece, int stopId, int reference) {
        // The process comes first here but second in the opener, after the owner; both are easy to
        // swap when editing, so keep the order in step with startProcess.
        MachineController::startProcess(process, owner, title, okId, failId, piece, stopId,
                                        reference);
    };
    open.protocolWizard = [](Controller* owner, WorkpieceBase* piece, bool print, int returnId,
                             int firstStep) {
        runProtocolWizard(owner, piece, print, returnId, firstStep);
    };
    open.systemSnapshot = [](Controller* owner, int code) {
        // The snapshot is taken by the screen passed in as owner; without one the request is
        // dropped.
        if (owner) owner->takeSnapshot(code);
    };
}

// Only the root controller hook is cleared among the View's hooks, so its snapshot hooks are
// untouched. The other two tables are replaced whole, which also empties entries that were set
// outside registerScreens.
void unregisterScreens() {
    viewHooks().makeRootController = {};
    service::screenHooks() = service::ScreenHooks{};
    screenOpeners() = ScreenOpeners{};
}

}  // namespace app
