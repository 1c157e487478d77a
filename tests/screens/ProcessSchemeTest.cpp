// The rotor scheme on the process status screen: the same drawing as the
// parameter editor's, laid out from the running workpiece, for a two-plane
// and a four-plane rotor; none without a workpiece.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resources/Sprites.h"
#include "screens/MachineController.h"
#include "screens/WorkpieceScheme.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/FakeMachine.h"
#include "ui/LayoutCheck.h"
#include "ui/SchemePainter.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewHooks.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

namespace {

// Renders the process screen from a running workpiece and compares single pixels with a layout
// computed separately by `setUpScheme`. The fixture's hook makes the `Starter` root while the
// `View` initialises, `render` starts a process screen over it and keeps the canvas, and `close`
// takes that screen down again. The machine and the screen work with a raw pointer to the test's
// `Piece`, so the screen has to go before the piece does.
constexpr ui::Color kPen = ui::rgb(42, 40, 41);
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);

// A machine that keeps the workpiece it is given and stays measuring.
class MeasuringMachine : public testing_ui::FakeMachine {
public:
    // A constant phase keeps the screen in the same state for each drawing, without a simulated
    // run.
    int getPhase() override { return kPhaseMeasuring; }
    void setPiece(WorkpieceBase* p) override { piece = p; }
    WorkpieceBase* getPiece() override { return piece; }
    // Not owned: the piece belongs to the test body and may be null.
    WorkpieceBase* piece = nullptr;
};

// The screen that starts the process.
class Starter : public Controller {
public:
    void show() override { _view->removeElements(*this); }
    void onCommand(int) override {}
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    }
};

// Counts exact colour matches on one row in the half-open range [from, to), so equal bounds give
// 0.
int pixelsOnRow(const ui::Canvas& canvas, int y, int from, int to, ui::Color color) {
    int n = 0;
    for (int x = from; x < to; ++x)
        n += canvas.image().pixel(x, y) == color ? 1 : 0;
    return n;
}

class ProcessSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        // Set before `View::init`, because `_starter` is filled in only when this hook runs, and
        // `render` passes `_starter` on as the parent.
        viewHooks().makeRootController = [this](View& v, const wchar_t* title) {
            _starter = new Starter;
            _starter->_view = &v;
            _starter->_title = title;
            return _starter;
        };
        _view = std::make_unique<View>(&_clock);
        _view->init(&_host, _bitmap.get(), nullptr, std::make_unique<MeasuringMachine>());
    }
    void TearDown() override {
        // The view goes first, while the host, clock and bitmap it was given still exist; the hook
        // capturing this fixture is dropped after it.
        _view.reset();
        viewHooks() = ViewHooks{};
    }
    static void usePlanes(Piece& piece, int planes) {
        Storage& store = piece.storage();
        testing_workpiece::generalRow(store)[0] = 1000;
        // All four planes are switched off first, so the count depends only on the argument. With
        // `planes` = 2, planes 1 and 2 then get 100 and 200 and planes 3 and 4 stay off.
        for (int p = 1; p <= 4; ++p)
            testing_workpiece::setPlane(store, p, {0});
        for (int p = 1; p <= planes; ++p)
            testing_workpiece::setPlane(store, p, {1, 100.0 * p, 0, 0, 10, 100, 0, 0, 1});
    }
    // The returned reference points into `_canvas`, so the next call invalidates it.
    ui::Canvas& render(WorkpieceBase* piece, const std::string& name) {
        MachineController* screen = MachineController::startProcess(
            kProcessMeasure, _starter, L"Измерение", 51, 52, piece, 0, 0);
        EXPECT_NE(screen, nullptr);
        _screen = screen;
        _canvas = testing_ui::renderChecked(*_view, *_bitmap, name);
        testing_ui::saveScreen(*_canvas, name);
        return *_canvas;
    }

    platform::VirtualClock _clock;
    testing_ui::TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
    std::unique_ptr<View> _view;
    Starter* _starter = nullptr;
    std::unique_ptr<ui::Canvas> _canvas;
    MachineController* _screen = nullptr;

    // Closes the process screen, as its starter does after the result.
    void close() {
        // The screen is detached from its parent and the view is moved to the starter before the
        // delete; otherwise the view would keep a pointer to a freed controller.
        _screen->_parent = nullptr;
        _view->setController(_starter);
        delete _screen;
        _screen = nullptr;
    }
};

// Every plane's mark and letter, every support's picture and the axis
// between the first two planes stand where the layout of that workpiece
// puts them.
TEST_F(ProcessSchemeTest, TwoAndFourPlaneRotorsShowTheirScheme) {
    for (int planes : {2, 4}) {
        const std::string name = "process-scheme-" + std::to_string(planes) + "-planes";
        Piece piece;
        usePlanes(piece, planes);
        // Stops here if the fixture did not produce the wanted rotor, since the pixel checks below
        // would then mean nothing.
        ASSERT_EQ(piece.countPlanes(false), planes);
        ui::Canvas& canvas = render(&piece, name);
        SchemePainter expected;
        setUpScheme(expected, piece, _view.get());
        ASSERT_EQ(expected._planeCount, planes);
        // Only a minimum is asked for, more than 20 pen pixels between the two planes, so the axis
        // need not be one unbroken line.
        EXPECT_GT(
            pixelsOnRow(canvas, expected._axisY, expected._planeX[0], expected._planeX[1], kPen),
            20)
            << name;
        for (int i = 0; i < planes; ++i) {
            const int x = expected._planeX[std::size_t(i)];
            EXPECT_TRUE(testing_ui::pixelIs(canvas, x, 170, kPen, name)) << "plane " << i;
            // The letter box is 40 pixels wide and centred on the plane: a plane at x = 300 is
            // searched from 280 to 319, rows 123 to 154. Any pixel that is not white counts.
            EXPECT_TRUE(testing_ui::anyPixelOtherThan(canvas.image(), ui::Rect{x - 20, 123, 40, 32},
                                                      kWhite))
                << name << ": letter of plane " << i;
            const int s = expected._supportX[std::size_t(i)];
            EXPECT_TRUE(testing_ui::anyPixelOtherThan(
                canvas.image(), ui::Rect{s, expected._axisY - 9, 100, 60}, kWhite))
                << name << ": support " << i;
        }
        // Must come before the end of the pass, where `piece` is destroyed while the screen would
        // still refer to it.
        close();
    }
}

TEST_F(ProcessSchemeTest, NoSchemeWithoutAWorkpiece) {
    ui::Canvas& canvas = render(nullptr, "process-scheme-none");
    // The strip covers the full width and rows 123 to 312, starting at the same row as the letter
    // boxes of the other test.
    EXPECT_FALSE(
        testing_ui::anyPixelOtherThan(canvas.image(), ui::Rect{0, 123, 1280, 190}, kWhite));
}

}  // namespace
