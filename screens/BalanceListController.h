#pragma once
// BalanceListController: the stored workpieces to balance. "Готово" opens the
// selected workpiece's parameters for checking before the balancing.
#include "screens/FilterListController.h"

class BalanceListController : public FilterListController {
public:
    enum Command : int {
        kDone = 106,  // "Готово"
        kEditorReturned = 107,
    };
    static constexpr const wchar_t* kEditorTitle = L"Проверьте параметры балансировки изделия:";

    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;

private:
    void openSelected();
};
