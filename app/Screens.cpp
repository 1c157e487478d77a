#include "app/Screens.h"

#include "screens/MachineController.h"
#include "screens/MainController.h"
#include "screens/ScreenOpeners.h"
#include "service/ScreenHooks.h"
#include "service/SettingsListController.h"
#include "ui/ViewHooks.h"

namespace app {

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
    screenOpeners().settingsEditor = [](Controller* parent, const wchar_t* title, int backCommand,
                                        int page) -> Controller* {
        return createSettingsEditor(parent, title, backCommand, page);
    };
}

void unregisterScreens() {
    viewHooks().makeRootController = {};
    service::screenHooks() = service::ScreenHooks{};
    screenOpeners() = ScreenOpeners{};
}

}  // namespace app
