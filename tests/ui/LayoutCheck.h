#pragma once
// The layout check every rendered screen passes: each text the canvas laid
// out fits its box (a text that asked for an ellipsis may be shortened, no
// other may be cut), and no two pressable elements of the current screen
// overlap. A failure names the screen, the element or painter and the text,
// and keeps the picture as screens/failed-layout-<screen>.png.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "ScreenShots.h"
#include "platform/Text.h"
#include "ui/Canvas.h"
#include "ui/View.h"

namespace testing_ui {

inline std::string className(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? std::string(name.get()) : std::string(type.name());
}

// The screen's name in messages and file names: the test, the current
// controller's class and the caller's name for the state.
inline std::string screenName(const View& view, const std::string& state) {
    std::string name;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    const Controller* current = view.controller();
    name += "/" + (current ? className(typeid(*current)) : std::string("none"));
    if (!state.empty()) name += "/" + state;
    return name;
}

inline std::string describe(const ui::Rect& r) {
    std::ostringstream out;
    out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
    return out.str();
}

// Pressable: an element of the current controller that is no flat label.
inline bool pressable(const Element& e, const Controller* current) {
    return e.owner == current && !(e.flags & ElementFlags::Label) && e.width > 0 && e.height > 0;
}

// The faults of the canvas' texts and of the view's current elements.
inline std::vector<std::string> layoutFaults(const ui::Canvas& canvas, const View* view) {
    std::vector<std::string> faults;
    for (const ui::TextOverflow& o : canvas.overflows()) {
        faults.push_back(o.source + ": \"" + platform::toUtf8(o.text) + "\" takes " +
                         describe(o.drawn) + " in the box " + describe(o.box));
    }
    if (!view) return faults;
    const auto& elements = view->elements();
    const Controller* current = view->controller();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& a = elements[i];
        if (!pressable(a, current)) continue;
        for (std::size_t j = i + 1; j < elements.size(); ++j) {
            const Element& b = elements[j];
            if (!pressable(b, current)) continue;
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                               a.y + a.height <= b.y || b.y + b.height <= a.y;
            if (apart) continue;
            faults.push_back("element \"" + platform::toUtf8(a.caption) + "\" " +
                             describe(ui::Rect{a.x, a.y, a.width, a.height}) +
                             " overlaps element \"" + platform::toUtf8(b.caption) + "\" " +
                             describe(ui::Rect{b.x, b.y, b.width, b.height}));
        }
    }
    return faults;
}

inline std::string fileName(std::string name) {
    for (char& c : name)
        if (c == '/' || c == ' ') c = '-';
    return name;
}

inline ::testing::AssertionResult layoutIsClean(const ui::Canvas& canvas, const View* view,
                                                const std::string& screen) {
    const std::vector<std::string> faults = layoutFaults(canvas, view);
    if (faults.empty()) return ::testing::AssertionSuccess();
    const auto path = screenFolder() / ("failed-layout-" + fileName(screen) + ".png");
    canvas.savePng(path);
    auto failure = ::testing::AssertionFailure();
    failure << "layout of " << screen << ":";
    for (const std::string& fault : faults)
        failure << "\n  " << fault;
    failure << "\n  picture in " << path.string();
    return failure;
}

// The check on a screen just rendered onto `canvas`.
inline void checkLayout(const ui::Canvas& canvas, const View& view, const std::string& state = {}) {
    EXPECT_TRUE(layoutIsClean(canvas, &view, screenName(view, state)));
}

// The current controller of `view` drawn on a fresh white canvas of the
// view's size, and checked; with `texts` every text drawn is logged there.
inline std::unique_ptr<ui::Canvas> renderChecked(View& view, const ui::Image& uiBitmap,
                                                 const std::string& state = {},
                                                 std::vector<ui::TextOverflow>* texts = nullptr) {
    auto canvas = std::make_unique<ui::Canvas>(view.logicalWidth(), view.logicalHeight());
    canvas->clear(ui::rgb(255, 255, 255));
    canvas->setTextLog(texts);
    view.controller()->draw(*canvas, uiBitmap, view.elementCount());
    checkLayout(*canvas, view, state);
    canvas->setTextLog(nullptr);
    return canvas;
}

}  // namespace testing_ui
