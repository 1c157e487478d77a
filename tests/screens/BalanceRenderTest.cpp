// The balancing screen rendered in the states the layout tests leave out:
// milling mode (idle and while a sweep runs), the short drilling forms of a
// machine with more than two supports, the tolerance labels, the
// machine-test table and the resolution of a crankshaft's offsets. Each state is kept as a PNG and
// probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "machine/FakeWorkpiece.h"
#include "screens/BalanceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/FakeMachine.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "ui/ViewHooks.h"
#include "workpiece/Piece.h"
#include "workpiece/Planning.h"
#include "workpiece/StorageFixture.h"
#include "workpiece/Types.h"

namespace {

const ui::Color kWhite = ui::rgb(255, 255, 255);

// Two correction planes in use, both out of tolerance after one run; plane 1
// may be an arc-milling or a drilling plane.
class DrawnPiece : public FakeWorkpiece {
public:
    bool millingArc = false, drilling = false, radial = false;
    bool testScheme = false;
    int runs = 1;
    int shownRun = -1;  // the run the screen shows; -1 the last
    int phase = 0, phaseStart = 0, phaseLength = 0;
    std::vector<int> testParamPlanes;  // plane index of every getTestParam call

    int getPlaneMode() override { return 1; }
    bool isPlaneUsed(int plane) override { return plane == 1 || plane == 2; }
    bool isCorrectionPlane(int plane) override { return plane == 1 || plane == 2; }
    bool isOutOfTolerance(int plane) override { return isPlaneUsed(plane); }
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
    bool isDrilling(int plane) override { return drilling && plane == 1; }
    // Plane 1's correction split over positions, `positionsLeft` still to come.
    int positionsLeft = 0;
    bool isConstrPlaced(int index) override { return index == 0 && positionsLeft > 0; }
    bool hasConstrPositions(int index) override { return index == 0 && drilling; }
    bool arcMass = false;  // plane 1 takes its mass on an arc of 0.5 g/mm
    bool isArcMass(int plane) override { return arcMass && plane == 1; }
    int getRowIndex(int plane) override { return plane * 14; }
    double getParamByIndex(int index) override {
        return arcMass && index == 14 + workpiece::column::kArcLinearMass ? 0.5 : 0;
    }
    double getCorrectionMass(int, bool) override { return 12.5; }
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

using Vec4 = std::array<double, 4>;  // plane 1 x, y, plane 2 x, y

constexpr double kCrankTolerance = 20;  // g·mm per plane
constexpr double kCrankMass = 10;       // kg
// M, K, N, δ, Jx, Jy, Jz
constexpr double kCrank[7] = {100, 10, 20, 0, 2, 3, 1};

Vec4 offsetsOf(const Vec4& u) {
    workpiece::planning::CrankshaftInput in;
    auto polar = [](double x, double y) {
        double a = std::atan2(y, x) * 180 / M_PI;
        if (a < 0) a += 360;
        return workpiece::planning::PlaneVector{std::hypot(x, y), a};
    };
    in.u1 = polar(u[0], u[1]);
    in.u2 = polar(u[2], u[3]);
    in.g1 = 200;
    in.m = kCrank[0];
    in.k = kCrank[1];
    in.n = kCrank[2];
    in.deltaDeg = kCrank[3];
    in.jx = kCrank[4];
    in.jy = kCrank[5];
    in.jz = kCrank[6];
    in.mass = kCrankMass;
    const auto r = workpiece::planning::calcCrankshaft(in);
    EXPECT_TRUE(r.valid);
    const double a1 = r.plane1.angle * M_PI / 180, a2 = r.plane2.angle * M_PI / 180;
    return {r.plane1.value * std::cos(a1), r.plane1.value * std::sin(a1),
            r.plane2.value * std::cos(a2), r.plane2.value * std::sin(a2)};
}

// The unbalances whose offsets are `o`: the linear map inverted by
// elimination over its columns.
Vec4 unbalanceOf(const Vec4& o) {
    double a[4][5];
    for (int c = 0; c < 4; ++c) {
        Vec4 unit{};
        unit[std::size_t(c)] = 1;
        const Vec4 col = offsetsOf(unit);
        for (int r = 0; r < 4; ++r)
            a[r][c] = col[std::size_t(r)];
    }
    for (int r = 0; r < 4; ++r)
        a[r][4] = o[std::size_t(r)];
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        for (int k = 0; k < 5; ++k)
            std::swap(a[c][k], a[pivot][k]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 5; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    return {a[0][4] / a[0][0], a[1][4] / a[1][1], a[2][4] / a[2][2], a[3][4] / a[3][3]};
}

// A crankshaft corrected by centring in both planes, with one run of these
// unbalances.
void setCrankshaft(Piece& piece, const Vec4& u) {
    testing_workpiece::setSupports({true, true, false, false});
    Storage& store = piece.storage();
    for (int plane = 1; plane <= 4; ++plane)
        testing_workpiece::setPlane(store, plane, {0});
    for (int plane = 1; plane <= 2; ++plane)
        testing_workpiece::setPlane(store, plane, {1, 200, 0, 200, kCrankTolerance, 100, 2});
    testing_workpiece::generalRow(store)[workpiece::general::kMass] = kCrankMass;
    testing_workpiece::generalRow(store)[workpiece::general::kSpeed] = 600;
    for (int k = 0; k < 7; ++k)
        piece.setCrankParam(k, kCrank[k]);
    RunRecord r;
    for (int p = 0; p < 2; ++p) {
        const double x = u[std::size_t(2 * p)], y = u[std::size_t(2 * p + 1)];
        r.planes[p].unbalance = std::hypot(x, y);
        double a = std::atan2(y, x) * 180 / M_PI;
        r.planes[p].unbalanceAngle = a < 0 ? a + 360 : a;
    }
    r.flag = 1;
    piece.addRun(nullptr, L"", r);
}

// The centring offsets as the screen shows them, as vectors.
Vec4 shownOffsets(BalanceController& screen) {
    Vec4 o{};
    for (int p = 0; p < 2; ++p) {
        const BalanceController::PlaneInstruction shown = screen.planeInstruction(p + 1);
        EXPECT_EQ(shown.second, L"Величина смещения:");
        const double angle = std::wcstod(shown.angle.c_str(), nullptr) * M_PI / 180;
        const double value = std::wcstod(shown.value.c_str(), nullptr);
        o[std::size_t(2 * p)] = value * std::cos(angle);
        o[std::size_t(2 * p + 1)] = value * std::sin(angle);
    }
    return o;
}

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
    ui::Canvas& render(const std::string& name) {
        _screen->show();
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(kWhite);
        _screen->draw(*_canvas, *_bitmap, _view->elementCount());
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
    std::unique_ptr<Piece> _realPiece;  // a real workpiece, deleted after the screen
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

// A drilled plane steps through its hole positions as a constructive plane
// does: the restart button, "Следующий угол" until the last hole, then
// "Готово".
TEST_F(BalanceRenderTest, DrilledPlaneStepsThroughItsHoles) {
    for (const int left : {2, 0}) {
        SCOPED_TRACE(left);
        DrawnPiece piece;
        piece.drilling = true;
        piece.positionsLeft = left;
        open(piece);
        render("drilling-holes-" + std::to_string(left));
        EXPECT_TRUE(hasCaption(L"↺"));
        EXPECT_EQ(hasCaption(L"Следующий угол"), left > 0);
        _view->setController(_root);
        _screen->_parent = nullptr;
        delete _screen;
        _screen = nullptr;
    }
}

// A mass on an arc says how long the arc is: 12.5 g at 0.5 g/mm is 25 mm.
TEST_F(BalanceRenderTest, ArcMassNamesTheLengthOfItsArc) {
    DrawnPiece piece;
    piece.arcMass = true;
    open(piece);
    const BalanceController::PlaneInstruction shown = _screen->planeInstruction(1);
    EXPECT_EQ(shown.second, L"Распределите массу по дуге 25 мм:");
    EXPECT_EQ(shown.value, L"12.5 г");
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

// A correction method followed as the default view shows it, rounding
// included, brings a one-plane rotor of 1500 g·mm at 70° into its tolerance
// of 10 g·mm: every shown position's mass (from a depth by the hole's
// volume) put on or taken off at the shown angle.
TEST_F(BalanceRenderTest, CorrectionsFollowedAsShownReachTheTolerance) {
    struct Case {
        const char* name;
        std::initializer_list<double> plane;  // columns 0-13 of plane 1
        bool removing, drilled, radial;
        int holes;  // holes per position of a drilled plane
    };
    constexpr double kDensity = 7.8, kDrill = 6, kPoint = 118, kArcGramsPerMm = 0.2;
    const Case cases[] = {
        {"adding", {1, 100, 0, 0, 10, 100, 0, 0, 0.1}, false, false, false, 0},
        {"removing", {1, 100, 0, 0, 10, 100, 1, 0, 0.1}, true, false, false, 0},
        {"arc mass", {1, 100, 0, 0, 10, 100, 0, 2, 0.1, kArcGramsPerMm}, false, false, false, 0},
        {"axial drilling",
         {1, 100, 0, 0, 10, 100, 1, 1, kDrill, 3, 40, kDensity, kPoint},
         true,
         true,
         false,
         1},
        {"radial drilling",
         {1, 100, 0, 0, 10, 100, 1, 2, kDrill, 3, 40, kDensity, kPoint, 1},
         true,
         true,
         true,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_workpiece::setSupports({true, true, false, false});
        auto piece = std::make_unique<Piece>();
        Storage& store = piece->storage();
        for (int plane = 1; plane <= 4; ++plane)
            testing_workpiece::setPlane(store, plane, {0});
        testing_workpiece::setPlane(store, 1, c.plane);
        testing_workpiece::generalRow(store)[workpiece::general::kMass] = 50;
        testing_workpiece::generalRow(store)[workpiece::general::kSpeed] = 600;
        const std::complex<double> initial = std::polar(1500.0, 70 * M_PI / 180);
        RunRecord r;
        r.planes[0].unbalance = std::abs(initial);
        r.planes[0].unbalanceAngle = 70;
        r.flag = 1;
        piece->addRun(nullptr, L"", r);
        _screen = BalanceController::create(_root, piece.get());
        // A plane on positions first takes its angle from the rotor (0°).
        if (_screen->_anglePlane != 0) _screen->confirmPlane(0);
        std::complex<double> u = initial;
        for (int guard = 0; guard < 64; ++guard) {
            const Element* confirm = nullptr;
            for (const Element& e : _view->elements())
                if (e.owner == _screen && e.id == BalanceController::kConfirm && e.enabled)
                    confirm = &e;
            if (!confirm) break;
            const BalanceController::PlaneInstruction shown = _screen->planeInstruction(1);
            const double angle = std::wcstod(shown.angle.c_str(), nullptr) * M_PI / 180;
            const double value = std::wcstod(shown.value.c_str(), nullptr);  // g or mm
            // A mass on the radius acts at the radius; a mass spread evenly
            // over an arc of length L on radius R acts as 2 R² q sin(L / 2R)
            // at the arc's middle.
            double unbalance = value * 100;
            const auto arc = shown.second.find(L"дуге ");
            if (arc != std::wstring::npos) {
                const double length = std::wcstod(shown.second.c_str() + arc + 5, nullptr);
                unbalance = 2 * 100 * 100 * (value / length) * std::sin(length / 200);
            }
            if (c.drilled) {
                // The hole: a cylinder, then its point cone. Drilled into the
                // face it lies on the radius; drilled radially from the rim its
                // material's centroid lies below the rim.
                const double depth = value;
                const double radius = kDrill / 2;
                const double cone =
                    std::min(depth, radius * std::tan((180 - kPoint) / 2 * M_PI / 180));
                const double coneRadius = cone / std::tan((180 - kPoint) / 2 * M_PI / 180);
                const double cylinder = depth - cone;
                const double vCylinder = M_PI * radius * radius * cylinder;
                const double vCone = M_PI * coneRadius * coneRadius * cone / 3;
                const double lever =
                    c.radial
                        ? (vCylinder * (100 - cylinder / 2) + vCone * (100 - cylinder - cone / 4)) /
                              (vCylinder + vCone)
                        : 100;
                unbalance = c.holes * (vCylinder + vCone) * kDensity / 1000 * lever;
            }
            u += (c.removing ? -1.0 : 1.0) * std::polar(unbalance, angle);
            _screen->confirmPlane(0);
        }
        EXPECT_LE(std::abs(u), 10) << "from " << std::abs(initial);
        _view->setController(_root);
        _screen->_parent = nullptr;
        delete _screen;
        _screen = nullptr;
    }
}

// Centring offsets followed as the default view shows them, rounding
// included, bring a crankshaft into tolerance: the offsets are a linear map
// of the two planes' unbalances, and what the shown offsets leave over stands
// for the residual.
TEST_F(BalanceRenderTest, CrankshaftCentredFromTheDefaultViewIsInTolerance) {
    // Unbalances of about 60 times the tolerance: offsets of a tenth of a
    // millimetre, whose hundredths are far too coarse.
    const Vec4 initial{1150, 80, -1020, 340};
    _realPiece = std::make_unique<Piece>();
    setCrankshaft(*_realPiece, initial);
    _screen = BalanceController::create(_root, _realPiece.get());
    ASSERT_EQ(_screen->_measureCount, 1);
    ASSERT_TRUE(_realPiece->isCentring(1));
    render("crankshaft");
    const Vec4 computed = offsetsOf(initial);
    const Vec4 shown = shownOffsets(*_screen);
    Vec4 left{};
    for (int i = 0; i < 4; ++i)
        left[std::size_t(i)] = computed[std::size_t(i)] - shown[std::size_t(i)];
    const Vec4 residual = unbalanceOf(left);
    for (int p = 0; p < 2; ++p)
        EXPECT_LE(std::hypot(residual[std::size_t(2 * p)], residual[std::size_t(2 * p + 1)]),
                  kCrankTolerance)
            << "plane " << p + 1 << " shows " << shown[std::size_t(2 * p)];
}

}  // namespace
