#pragma once
// The root screen until the main menu takes its place: the title, the logo
// and the View's About text (program and board versions). It has no
// elements and takes no commands.
#include "ui/Controller.h"

namespace app {

class AboutScreen : public Controller {
public:
    void show() override;
    void onCommand(int id) override;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override;
};

}  // namespace app
