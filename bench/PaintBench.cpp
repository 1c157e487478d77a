// One full paint of a busy screen: about 80 elements (buttons in rows, list
// rows with second texts, sliders, lamps, arrows, labelled fields), cleared,
// drawn and presented. The tick repaints every 100 ms; a paint should stay
// within 5 ms of it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "resources/Sprites.h"
#include "screens/MachineController.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "tests/ui/FakeMachine.h"
#include "ui/StripPainter.h"
#include "ui/View.h"
#include "workpiece/Piece.h"
#include "workpiece/Types.h"

namespace {

// Gives a fixed client area and discards the finished image, so the timings cover drawing but no
// transfer to a real window.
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
        // Clearing first keeps a repeated show() from piling up a second set of elements.
        _view->removeElements(*this);
        View& v = *_view;
        // 40 buttons in a grid: a few distinct looks, most faces copies.
        for (int i = 0; i < 40; ++i) {
            // Seven is tested before five, so buttons 0 and 35 are red although both are multiples
            // of five; 5, 10, 15, 20, 25 and 30 are green.
            const std::uint32_t flags =
                i % 7 == 0 ? std::uint32_t(EF::Red) : (i % 5 == 0 ? std::uint32_t(EF::Green) : 0u);
            // Eight columns and five rows: button 39 lands at x = 40 + 7 * 150 = 1090, y = 40 + 4
            // * 80 = 360. Every ninth button, from 0, gets false as its last argument.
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
        // Two columns filled row by row: lamp 5 goes to x = 1060, y = 830 + 2 * 46 = 922.
        for (int i = 0; i < 8; ++i)
            v.addCommandElement(860 + (i % 2) * 200, 830 + (i / 2) * 46, 180, 40, 40 + i, L"Датчик",
                                setting::serviceMode, EF::Lamp, nullptr, true);
        // These nine calls bring the screen to 40 + 16 + 3 + 4 + 8 + 9 = 80 elements.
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
    // The hooks are shared by the whole process and must be set before the view needs its root
    // controller. `_view` is filled in here because show() and draw() both use it.
    viewHooks().makeRootController = [](View& view, const wchar_t*) -> Controller* {
        auto* screen = new BusyScreen;
        screen->_view = &view;
        return screen;
    };
    // Host and bitmap are declared before the view, which receives their addresses, so they are
    // destroyed after it.
    NullHost host;
    const ui::Image bitmap(resources::uiBitmap());
    View view;
    view.init(&host, &bitmap, nullptr, nullptr);
    // One paint before the loop keeps first-time work out of the measured frames.
    view.paint();
    for (auto _ : state)
        view.paint();
    state.counters["elements"] = view.elementCount();
    // Puts the default hooks back so that the next benchmark does not inherit this screen.
    viewHooks() = ViewHooks{};
}
BENCHMARK(BM_PaintBusyScreen)->Unit(benchmark::kMillisecond);

// The process status screen with its signal strips, the busiest screen of
// a run: four planes, the copied record of three revolutions of 1024
// samples per channel, in each display mode (time, magnitude, phase,
// power), with the scheme, the results table and the bearing lines.
class RecordMachine : public testing_ui::FakeMachine {
public:
    static constexpr unsigned kChannels = 4, kPoints = 1024, kSections = 3;
    RecordMachine() {
        // A noisy tone per channel, as a rotor gives it.
        unsigned noise = 1;
        // The sample index runs through all three sections, 3072 steps, while the tone repeats
        // every 1024, so each section holds one full period.
        for (unsigned s = 0; s < kPoints * kSections; ++s)
            for (unsigned c = 0; c < kChannels; ++c) {
                noise = noise * 1103515245u + 12345u;
                const double tone = 8000 * std::sin(2 * M_PI * s / kPoints + c);
                // Each time step takes five ints: slot 0 stays zero and the channels follow. Step
                // 2 of channel 3 is at 2 * 5 + 1 + 3 = 14. The shift leaves 0 to 4095, so the
                // noise is -400 to 399 and the sum stays below the full scale of 32767.
                _record[s * (kChannels + 1) + 1 + c] = int(tone) + int(noise >> 20) % 800 - 400;
            }
    }
    // Hands the caller a fresh array of 15360 ints that it owns, so the cost of copying the record
    // counts whenever a paint asks for it.
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind) override {
        *points = kPoints;
        *kind = kSections;
        auto copy = std::make_unique<int[]>(_record.size());
        std::copy(_record.begin(), _record.end(), copy.get());
        return copy;
    }
    std::unique_ptr<int[]> copyRevRecord(unsigned* points, unsigned* kind,
                                         unsigned* channels) override {
        // `channels` may be null; `points` and `kind` are written without a check.
        if (channels) *channels = kChannels;
        return copyRevRecord(points, kind);
    }
    int getAdcFullScale() override { return 32767; }
    // A constant phase keeps the machine looking as if it were measuring, so the screen's state
    // does not change between paints for this reason.
    int getPhase() override { return kPhaseMeasuring; }
    bool cancel() override { return false; }
    void setPiece(WorkpieceBase* piece) override { _piece = piece; }
    WorkpieceBase* getPiece() override { return _piece; }

private:
    std::vector<int> _record = std::vector<int>(kPoints * kSections * (kChannels + 1));
    // Not owned: the benchmark function holds the workpiece.
    WorkpieceBase* _piece = nullptr;
};

// Root controller that adds and draws nothing, so its own content does not add to the cost of the
// process screen started from it.
class EmptyScreen : public Controller {
public:
    void show() override { _view->removeElements(*this); }
    void onCommand(int) override {}
    void draw(ui::Canvas&, const ui::Image&, int) override {}
};

void BM_PaintProcessScreen(benchmark::State& state) {
    buildSchema(mainConfig(), kStandardResetCode);
    viewHooks().makeRootController = [](View& view, const wchar_t*) -> Controller* {
        auto* screen = new EmptyScreen;
        screen->_view = &view;
        return screen;
    };
    // Declared before the view, so the workpiece outlives the screen and machine that get a raw
    // pointer to it.
    std::unique_ptr<WorkpieceBase> piece = createPiece();
    // The reference cast throws std::bad_cast if createPiece() returns some other class.
    double* planes = static_cast<double*>(
        dynamic_cast<Piece&>(*piece).storage().getConfig().itemByKey("plane").data());
    for (int p = 0; p < 4; ++p) {
        // Nine leading columns of each plane are written and the rest keep their values; the
        // second column is 100, 200, 300 and 400 for the four planes. The step is kColumns, not
        // the nine values copied.
        const double row[] = {1, 100.0 * (p + 1), 0, 0, 10, 100, 0, 0, 1};
        std::copy(std::begin(row), std::end(row), planes + p * workpiece::kColumns);
    }
    for (int c = 0; c < 4; ++c) {
        piece->setDftFreq(c, 40 + c);
        dynamic_cast<Piece&>(*piece).storage().setDftFreq(c, 50);
    }
    NullHost host;
    const ui::Image bitmap(resources::uiBitmap());
    View view;
    view.init(&host, &bitmap, nullptr, std::make_unique<RecordMachine>());
    MachineController* screen = MachineController::startProcess(
        kProcessTest, view.controller(), L"Внимание! Режим тестирования!", 1, 2, piece.get(), 0, 0);
    // The benchmark argument is a number of selector commands, not a mode set directly. It matches
    // the named mode only while the screen starts in mode 0 and each command moves one mode on.
    for (int i = 0; i < state.range(0); ++i)
        screen->onCommand(MachineController::kDisplaySelector);
    // As above, one untimed paint comes first, here already in the selected display mode.
    view.paint();
    for (auto _ : state)
        view.paint();
    state.counters["elements"] = view.elementCount();
    viewHooks() = ViewHooks{};
}
BENCHMARK(BM_PaintProcessScreen)
    ->ArgName("mode")
    ->Arg(StripPainter::kTime)
    ->Arg(StripPainter::kMagnitude)
    ->Arg(StripPainter::kPhase)
    ->Arg(StripPainter::kLevel)
    ->Unit(benchmark::kMillisecond);

// Times the encoding alone: the canvas is drawn once, white with one grey rectangle, which is a
// much plainer picture than the busy screens.
void BM_JpegSnapshot(benchmark::State& state) {
    ui::Canvas canvas(1280, 1024);
    canvas.clear(ui::rgb(255, 255, 255));
    canvas.fillRect(ui::Rect{100, 100, 600, 400}, ui::rgb(210, 211, 213));
    // Kept outside the loop so that the buffer's storage can be reused from one encoding to the
    // next.
    std::vector<std::uint8_t> jpeg;
    for (auto _ : state) {
        encodeJpeg(canvas.image(), jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_JpegSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
