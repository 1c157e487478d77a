// The list of settings copies.
#include "service/CfgFileListController.h"

CfgFileListController::CfgFileListController()
    : KeptFileListController({
          .subtitle = L"Конфигурации:",
          .action = L"Загрузить",
          .confirm = L"Подтвердите, что хотите удалить из базы данных станка настройки:",
      }) {}

CfgFileListController* CfgFileListController::create(Controller* parent, const wchar_t* title) {
    auto* screen = new CfgFileListController;
    screen->init(parent, title);
    screen->listCopies();
    return screen;
}

void CfgFileListController::listCopies() {
    _rows.clear();
    for (const service::SettingsCopy& found : service::listSettingsCopies())
        addRow(found.name, found.folder);
}

service::SettingsCopy CfgFileListController::copy(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TListItem& item = _rows[std::size_t(row)];
    return {item.text, item.text2};
}

bool CfgFileListController::kept(int row) const {
    return copy(row).onMachine();
}

// A copy that could not be deleted keeps its row.
bool CfgFileListController::deleteKept(int row) {
    return service::deleteSettingsCopy(copy(row));
}

void CfgFileListController::act(int row) {
    const service::SettingsCopy chosen = copy(row);
    const service::LoadCopyResult result = service::loadSettingsCopy(chosen);
    if (!result.keptName.empty()) {
        // The copy that keeps the replaced settings is a row now, so that the
        // load can be undone here; the loaded copy stays selected.
        listCopies();
        _selected = -1;
        _firstRow = 0;
        for (int i = 0; i < rowCount(); ++i)
            if (copy(i) == chosen) moveSelection(i, true);
    }
    showMessage(result.message.c_str());
}
