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
    for (const service::SettingsCopy& found : service::listSettingsCopies())
        screen->addRow(found.name, found.folder);
    return screen;
}

service::SettingsCopy CfgFileListController::copy(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TListItem& item = _rows[std::size_t(row)];
    return {item.text, item.fileName};
}

bool CfgFileListController::kept(int row) const {
    return copy(row).onMachine();
}

// A copy that could not be deleted keeps its row.
bool CfgFileListController::deleteKept(int row) {
    return service::deleteSettingsCopy(copy(row));
}

void CfgFileListController::act(int row) {
    const service::LoadCopyResult result = service::loadSettingsCopy(copy(row));
    showMessage(result.message.c_str());
}
