#pragma once
// A window host for tests: a settable client size, and a record of what the
// View presented and asked of the window.
#include <vector>

#include "ui/WindowHost.h"

namespace testing_ui {

class TestWindowHost : public ui::WindowHost {
public:
    ui::Size client{1280, 1024};
    int presents = 0;
    std::vector<int> presentedRows;  // the rows argument of every present
    const ui::Image* lastFrame = nullptr;
    bool cursorVisible = true;
    bool topMost = false;
    ui::Size resizedTo{};
    int quitCode = -1;

    ui::Size clientSize() override { return client; }
    void present(const ui::Image& frame, int rows) override {
        ++presents;
        presentedRows.push_back(rows);
        lastFrame = &frame;
    }
    void setCursorVisible(bool visible) override { cursorVisible = visible; }
    void setTopMost(bool value) override { topMost = value; }
    void resize(int width, int height) override {
        resizedTo = {width, height};
        client = resizedTo;
    }
    void quit(int code) override { quitCode = code; }
};

}  // namespace testing_ui
