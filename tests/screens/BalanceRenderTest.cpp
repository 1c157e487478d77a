// The balancing screen rendered in the states the layout tests leave out:
// milling mode (idle and while a sweep runs), the short drilling forms of a
// machine with more than two supports, the tolerance labels and the
// machine-test table. Each state is kept as a PNG and probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "machine/FakeWorkpiece.h"
#include "platform/Text.h"
#include "screens/BalanceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/FakeMachine.h"
#include "ui/LayoutCheck.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "ui/ViewHooks.h"

namespace {

const ui::Color kWhite = ui::rgb(255, 255, 255);

// Two correction planes in use, both out of tolerance after one run; plane 1
// may be an arc-milling or a drilling plane.
class DrawnPiece : public FakeWorkpiece {
public:
    bool millingArc = false, millingFlat = false, drilling = false, radial = false;
    bool testScheme = false;
    int runs = 1;
    int shownRun = -1;  // the run the screen shows; -1 the last
    int phase = 0, phaseStart = 0, phaseLength = 0;
    std::vector<int> testParamPlanes;  // plane index of every getTestParam call

    int getPlaneMode() override { return 1; }
    bool isPlaneUsed(int plane) override { return plane == 1 || plane == 2; }
    bool isCorrectionPlane(int plane) override { return plane == 1 || plane == 2; }
    int inTolerancePlane = 0;
    bool isOutOfTolerance(int plane) override {
        return isPlaneUsed(plane) && plane != inTolerancePlane;
    }
    std::wstring getPlaneLabels() override { return L"AB"; }
    // No plane waits for a constructive angle to be set.
    int buildConstrPositions() override { return 0xf; }
    double getTolerance(int) override { return 10; }
    double getResultValue(int, bool) override { return 4.5; }
    double getResultAngle(int, bool) override { return 45; }
    int getRunIndex(int* count) override {
        if (count) *count = runs;
        if (shownRun >= 0) return shownRun;
        return runs > 0 ? runs - 1 : 0;
    }
    bool isMillingArc(int plane) override { return millingArc && plane == 1; }
    bool hasMillingArc() override { return millingArc; }
    bool isMillingFlat(int plane) override { return millingFlat && plane == 1; }
    bool isDrilling(int plane) override { return drilling && plane == 1; }
    bool isRadialDrilling(int plane) override { return radial && plane == 1; }
    double getDrillDiameter(int) override { return 8; }
    bool isTestScheme() override { return testScheme; }
    int getTestPhase(int, int* start, int* length) override {
        if (start) *start = phaseStart;
        if (length) *length = phaseLength;
        return phase;
    }
    double getRunUnbalance(int run, int, double*) override { return 10 + run; }
    double getTestParam(int index, int k) override {
        testParamPlanes.push_back(index);
        return index == 1 && k == 0 ? 12.5 : 0;
    }
};

class BalanceRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        viewHooks().makeRootController = [this](View& view, const wchar_t* title) {
            auto* screen = new testing_ui::TestScreen;
            screen->_view = &view;
            screen->_title = title;
            _root = screen;
            return screen;
        };
        _bitmap = std::make_unique<ui::Image>(resources::uiBitmap());
        _view = std::make_unique<View>(&_clock);
        _view->init(&_host, _bitmap.get(), nullptr, std::make_unique<testing_ui::FakeMachine>());
    }
    void TearDown() override {
        if (_screen) {
            _view->setController(_root);
            _screen->_parent = nullptr;
            delete _screen;
        }
        _view.reset();
        viewHooks() = ViewHooks{};
        screenOpeners() = ScreenOpeners{};
    }
    BalanceController* open(DrawnPiece& piece) {
        _screen = BalanceController::create(_root, &piece);
        _screen->_clock = &_clock;
        _screen->_measureCount = 1;
        return _screen;
    }
    // Lays the screen out and paints it into a fresh canvas, kept as a PNG.
    ui::Canvas& render(const std::string& name, std::vector<ui::TextOverflow>* texts = nullptr) {
        _screen->show();
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(kWhite);
        _canvas->setTextLog(texts);
        _screen->draw(*_canvas, *_bitmap, _view->elementCount());
        testing_ui::checkLayout(*_canvas, *_view, name);
        testing_ui::saveScreen(*_canvas, "balance-" + name);
        return *_canvas;
    }
    bool hasCaption(const wchar_t* caption) {
        for (const Element& e : _view->elements())
            if (e.owner == _screen && e.caption == caption) return true;
        return false;
    }
    // The correction panel's second text (label and value) of column p.
    ui::Rect instructionBox(int p) const {
        return ui::Rect{_view->_leftMargin + p * _view->_columnWidth + 10, 620,
                        _view->_columnWidth - 20, 95};
    }
    // The band colour of column p, where nothing is drawn over it.
    ui::Color band(int p) const {
        return _canvas->pixel(_view->_leftMargin + (p + 1) * _view->_columnWidth - 3, 460);
    }
    bool inked(const ui::Rect& r, int p) const {
        return testing_ui::anyPixelOtherThan(_canvas->image(), r, band(p));
    }
    // The rightmost column of the box that holds ink in column p, -1 for none.
    int rightmostInk(const ui::Rect& r, int p) const {
        for (int x = r.right() - 1; x >= r.x; --x)
            for (int y = r.y; y < r.bottom(); ++y)
                if (!(_canvas->pixel(x, y) == band(p))) return x;
        return -1;
    }

    platform::VirtualClock _clock;
    testing_ui::TestWindowHost _host;
    std::unique_ptr<ui::Image> _bitmap;
    std::unique_ptr<View> _view;
    std::unique_ptr<ui::Canvas> _canvas;
    testing_ui::TestScreen* _root = nullptr;
    BalanceController* _screen = nullptr;
};

TEST_F(BalanceRenderTest, MillingModeShowsOnlyTheMillingPlane) {
    DrawnPiece piece;
    piece.millingArc = true;
    open(piece);
    _screen->_millingMode = true;
    _screen->_millPlane = 1;
    ui::Canvas& canvas = render("milling-idle");
    for (const wchar_t* caption :
         {L"Фреза № 1", L"Фреза № 2", L"Фрезеровка", L"Балансировка", L"Ручной режим"})
        EXPECT_TRUE(hasCaption(caption));
    EXPECT_FALSE(hasCaption(L"Печать"));
    EXPECT_FALSE(hasCaption(L"Готово"));
    // The cutter buttons are drawn; the milling plane has its panel and the
    // other plane in use none.
    EXPECT_TRUE(testing_ui::anyPixelOtherThan(canvas.image(), ui::Rect{24, 150, 272, 40}, kWhite));
    EXPECT_TRUE(inked(instructionBox(0), 0));
    EXPECT_FALSE(inked(instructionBox(1), 1));
    EXPECT_FALSE(inked(ui::Rect{_view->_leftMargin + _view->_columnWidth + 5, 790, 200, 120}, 1))
        << "no tolerance panel for a plane that is not milled";
}

TEST_F(BalanceRenderTest, MillingSweepShowsStopAndFeedSlider) {
    DrawnPiece piece;
    piece.millingArc = true;
    open(piece);
    _screen->_millingMode = true;
    _screen->_millPlane = 1;
    _screen->_turnPlane = 1;
    ui::Canvas& canvas = render("milling-sweep");
    EXPECT_TRUE(hasCaption(L"СТОП"));
    EXPECT_TRUE(hasCaption(L"Скорость подачи"));
    EXPECT_TRUE(hasCaption(L"Фреза № 1"));
    EXPECT_FALSE(hasCaption(L"Ручной режим"));
    // "СТОП" is drawn red at the bottom centre.
    const int left = _view->logicalWidth() / 2 - 100;
    bool red = false;
    for (int y = 944; y < 1004 && !red; ++y)
        for (int x = left; x < left + 200 && !red; ++x) {
            const ui::Color p = canvas.pixel(x, y);
            red = p.r > 200 && p.g < 100 && p.b < 100;
        }
    EXPECT_TRUE(red);
}

// With more than two active supports the drilling texts take the short
// forms: the label's first line ends further left.
TEST_F(BalanceRenderTest, DrillingTextsShortWithMoreThanTwoSupports) {
    struct Case {
        const char* name;
        bool radial;
    };
    for (const Case c : {Case{"radial", true}, Case{"axial", false}}) {
        SCOPED_TRACE(c.name);
        int right[2] = {};
        for (int supports : {2, 3}) {
            for (int s = 0; s < 4; ++s)
                mainConfig().item(setting::planes).setBool(s < supports, s);
            DrawnPiece piece;
            piece.drilling = true;
            piece.radial = c.radial;
            open(piece);
            render(std::string("drilling-") + c.name + "-" + std::to_string(supports) +
                   "-supports");
            const ui::Rect box = instructionBox(0);
            right[supports - 2] = rightmostInk(ui::Rect{box.x, box.y + 2, box.width, 26}, 0);
            _view->setController(_root);
            _screen->_parent = nullptr;
            delete _screen;
            _screen = nullptr;
        }
        EXPECT_GT(right[1], instructionBox(0).x) << "no drilling text";
        EXPECT_LT(right[1] + 40, right[0]) << "the short form is no shorter";
    }
}

// The plane panels' texts lie clear of every button of the screen: three-line
// values are set smaller above "Готово", the angle plane's angle moves below
// "Довернуть на угол", and stacked planes (vertical interface) get rows of
// their own with the panels beside the buttons.
TEST_F(BalanceRenderTest, PlaneTextsLieClearOfTheButtons) {
    struct Case {
        const char* name;
        bool radial, flat, vertical;
        int anglePlane;
    };
    const Case cases[] = {
        {"radial-drilling", true, false, false, 0},      {"flat-milling", false, true, false, 0},
        {"angle-plane", false, false, false, 1},         {"vertical", false, false, true, 0},
        {"vertical-angle-plane", false, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainConfig().item(setting::vertPlanes).setBool(c.vertical);
        DrawnPiece piece;
        piece.drilling = c.radial;
        piece.radial = c.radial;
        piece.millingFlat = c.flat;
        open(piece);
        _screen->_anglePlane = c.anglePlane;
        std::vector<ui::TextOverflow> texts;
        render(std::string("plane-texts-") + c.name, &texts);
        int panelTexts = 0;
        for (const ui::TextOverflow& t : texts) {
            if (t.source.find("drawPlaneInstruction") == std::string::npos &&
                t.source.find("drawTolerance") == std::string::npos)
                continue;
            ++panelTexts;
            for (const Element& e : _view->elements()) {
                if (e.owner != _screen || (e.flags & ElementFlags::Label)) continue;
                const bool apart = t.drawn.right() <= e.x || e.x + e.width <= t.drawn.x ||
                                   t.drawn.bottom() <= e.y || e.y + e.height <= t.drawn.y;
                EXPECT_TRUE(apart) << "\"" << platform::toUtf8(t.text) << "\" lies under \""
                                   << platform::toUtf8(e.caption) << "\"";
            }
        }
        EXPECT_GE(panelTexts, 4);
        _view->setController(_root);
        _screen->_parent = nullptr;
        delete _screen;
        _screen = nullptr;
    }
    mainConfig().item(setting::vertPlanes).setBool(false);
}

// A plane within tolerance whose correction mass rounds to nothing is not
// told to get "0.0 г"; the plane out of tolerance still is.
TEST_F(BalanceRenderTest, APlaneWithinToleranceIsNotToldToAddNothing) {
    DrawnPiece piece;
    piece.inTolerancePlane = 2;
    open(piece);
    std::vector<ui::TextOverflow> texts;
    render("plane-within-tolerance", &texts);
    std::vector<int> massLines;  // x of every "Установите массу:" text
    for (const ui::TextOverflow& t : texts)
        if (t.text.rfind(L"Установите массу:", 0) == 0) massLines.push_back(t.drawn.x);
    ASSERT_EQ(massLines.size(), 1u);
    EXPECT_LT(massLines[0], _view->_leftMargin + _view->_columnWidth) << "not plane 1's";
}

// The tolerance label: "D" in the large font with "tol" and the plane
// letter lowered in the small one, then "=" and the value.
TEST_F(BalanceRenderTest, ToleranceLabelHasALoweredSubscript) {
    DrawnPiece piece;
    open(piece);
    ui::Canvas& canvas = render("tolerance-label");
    const int x = _view->_leftMargin;
    const int nameWidth = canvas.measureText(L"D", _view->font(4)).width;
    // Ink of the subscript reaches below the name's baseline row band.
    const ui::Rect name{x, 790, nameWidth, 40};
    const ui::Rect sub{x + nameWidth + 1, 790, 20, 40};
    ASSERT_TRUE(inked(name, 0));
    ASSERT_TRUE(inked(sub, 0));
    auto topInk = [&](const ui::Rect& r) {
        for (int y = r.y; y < r.bottom(); ++y)
            for (int xx = r.x; xx < r.right(); ++xx)
                if (!(canvas.pixel(xx, y) == band(0))) return y;
        return -1;
    };
    EXPECT_GT(topInk(sub), topInk(name)) << "the subscript is not lowered";
}

// The machine-test table of the phase with the travelling test mass: the
// shown run's row in white on black unless it is the last run, the middle
// column the test mass of the middle test plane on every row.
TEST_F(BalanceRenderTest, MachineTestTableRowAndTestMass) {
    struct Case {
        const char* name;
        int shownRun;
        bool highlighted;
    };
    for (const Case c : {Case{"shown-run", 9, true}, Case{"last-run", 11, false}}) {
        SCOPED_TRACE(c.name);
        DrawnPiece piece;
        piece.testScheme = true;
        piece.runs = 12;
        piece.shownRun = c.shownRun;
        piece.phase = 1;
        piece.phaseStart = 7;
        piece.phaseLength = 12;
        open(piece);
        mainConfig().item(setting::testTableView).setBool(true);
        const std::string name = std::string("balance-machine-test-table-") + c.name;
        ui::Canvas& canvas = render(std::string("machine-test-table-") + c.name);
        ASSERT_FALSE(piece.testParamPlanes.empty());
        for (int index : piece.testParamPlanes)
            EXPECT_EQ(index, 1) << "the test mass is the middle test plane's";
        const int rowY = 380 + 40 * (9 - 7 + 1);
        const ui::Color want = c.highlighted ? View::paletteColor(1) : band(0);
        EXPECT_TRUE(testing_ui::pixelIs(canvas, _view->_leftMargin + 2, rowY + 2, want, name));
        _view->setController(_root);
        _screen->_parent = nullptr;
        delete _screen;
        _screen = nullptr;
    }
    mainConfig().item(setting::testTableView).setBool(false);
}

}  // namespace
