// The list of software update packages.
#include "service/UpdateListController.h"

#include "ui/View.h"
#include "ui/WelderController.h"

namespace {

const wchar_t* const kUnpacking = L"Подождите, идёт распаковка обновления...";

}  // namespace

UpdateListController::UpdateListController()
    : KeptFileListController({
          .subtitle = L"Обновления:",
          .action = L"Обновить",
          .confirm = L"Подтвердите, что хотите удалить из базы данных станка обновление:",
      }) {}

UpdateListController* UpdateListController::create(Controller* parent, const wchar_t* title) {
    auto* screen = new UpdateListController;
    screen->init(parent, title);
    for (const UpdatePackage& found : findUpdatePackages())
        screen->addRow(found.name, found.folder);
    return screen;
}

UpdatePackage UpdateListController::package(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TListItem& item = _rows[std::size_t(row)];
    return {item.text, item.text2};
}

bool UpdateListController::kept(int row) const {
    return package(row).kept();
}

// A file that is still there keeps its row.
bool UpdateListController::deleteKept(int row) {
    return deleteKeptUpdate(package(row));
}

void UpdateListController::act(int row) {
    // Unpacking a program takes seconds: the wait overlay says so, and the
    // message that follows takes its place.
    WelderController::lay(*_view, kUnpacking);
    const UpdateResult result = applyUpdate(package(row));
    if (result == UpdateResult::Installed) {
        // The program ends through its normal teardown; the launcher then
        // puts the new image in place.
        if (ui::WindowHost* window = _view->window()) window->quit(kUpdateExitCode);
        return;
    }
    showMessage(updateErrorText(result));
}
