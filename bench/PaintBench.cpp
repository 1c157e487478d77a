// One full paint of a busy screen: about 80 elements (buttons in rows, list
// rows with second texts, sliders, lamps, arrows, labelled fields), cleared,
// drawn and presented. The tick repaints every 100 ms; a paint should stay
// within 5 ms of it.
#include <benchmark/benchmark.h>

#include "resources/Sprites.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/View.h"

namespace {

class NullHost : public ui::WindowHost {
public:
    ui::Size clientSize() override { return {1280, 1024}; }
    void present(const ui::Image&, int) override {}
    void setCursorVisible(bool) override {}
    void setTopMost(bool) override {}
    void resize(int, int) override {}
    void quit(int) override {}
};

class BusyScreen : public Controller {
public:
    void show() override {
        namespace EF = ElementFlags;
        _view->removeElements(*this);
        View& v = *_view;
        // 40 buttons in a grid: a few distinct looks, most faces copies.
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t flags =
                i % 7 == 0 ? std::uint32_t(EF::Red) : (i % 5 == 0 ? std::uint32_t(EF::Green) : 0u);
            v.addCommandElement(40 + (i % 8) * 150, 40 + (i / 8) * 80, 130, 60, 300 + i,
                                L"Кнопка " + std::to_wstring(i), 0, flags, nullptr, i % 9 != 0);
        }
        // 16 list rows with their second texts.
        for (int i = 0; i < 16; ++i)
            v.addCommandElement(40, 460 + i * 34, 700, 32, 200 + i,
                                L"Изделие номер " + std::to_wstring(i), 0, EF::ListRow,
                                i % 4 == 0 ? L"@0" : L"12.05.2020 10:15", true);
        // The paging column.
        v.addCommandElement(760, 460, 60, 46, 100, L"↑", 0, EF::NoLatch, nullptr, true);
        v.addCommandElement(760, 516, 60, 400, 101, L"↕", 30, EF::VSlider, nullptr, true);
        v.addCommandElement(760, 926, 60, 46, 102, L"↓", 0, EF::NoLatch, nullptr, true);
        // Sliders, lamps and labelled fields.
        for (int i = 0; i < 4; ++i)
            v.addCommandElement(860, 470 + i * 90, 380, 60, 20 + i, L"Скорость", 25 * i,
                                EF::HSlider, nullptr, true);
        for (int i = 0; i < 8; ++i)
            v.addCommandElement(860 + (i % 2) * 200, 830 + (i / 2) * 46, 180, 40, 40 + i, L"Датчик",
                                setting::serviceMode, EF::Lamp, nullptr, true);
        for (int i = 0; i < 9; ++i)
            v.addCommandElement(1000, 40 + i * 44, 200, 40, 60, L"12,5", 0, 0, L"D;2;мм", true);
    }
    void onCommand(int) override {}
    void draw(ui::Canvas& canvas, const ui::Image& bitmap, int count) override {
        _view->drawElements(canvas, bitmap, 0, count, 0);
        _view->drawKeyLabels(canvas, 60, false);
    }
};

void BM_PaintBusyScreen(benchmark::State& state) {
    buildSchema(mainConfig(), kStandardResetCode);
    viewHooks().makeRootController = [](View& view, const wchar_t*) -> Controller* {
        auto* screen = new BusyScreen;
        screen->_view = &view;
        return screen;
    };
    NullHost host;
    const ui::Image bitmap(resources::uiBitmap());
    View view;
    view.init(&host, &bitmap, nullptr, nullptr);
    view.paint();
    for (auto _ : state)
        view.paint();
    state.counters["elements"] = view.elementCount();
    viewHooks() = ViewHooks{};
}
BENCHMARK(BM_PaintBusyScreen)->Unit(benchmark::kMillisecond);

void BM_JpegSnapshot(benchmark::State& state) {
    ui::Canvas canvas(1280, 1024);
    canvas.clear(ui::rgb(255, 255, 255));
    canvas.fillRect(ui::Rect{100, 100, 600, 400}, ui::rgb(210, 211, 213));
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state) {
        encodeJpeg(canvas.image(), jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_JpegSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
