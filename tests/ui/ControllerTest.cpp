// The controller chain (going back, detach), the paging column and the
// shared painters of the measuring screens.
#include <gtest/gtest.h>

#include "ScreenShots.h"
#include "ViewFixture.h"
#include "ui/PopupController.h"

namespace {

using namespace testing_ui;
namespace EF = ElementFlags;

// Exercises controllers, paging, value formatting and painters against a live view, reading the
// outcome from element lists, recorded commands or pixels. A test first sets what the code under
// test reads (settings, the view's layout fields, the machine's values) and then opens a screen or
// calls the function. The chain tests open screens and popups and follow the parent links and the
// ownership of the controllers. The painter tests go through paint(), which opens a screen,
// renders it and goes back, so the root is current again when the pixels are probed. Tables of
// cases share that state from one case to the next, so a case has to set the values it depends on.
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);

// The reference leads into the shared configuration, so a setter called on it changes what the
// view and the controllers read from then on.
Config::Item& item(int id) {
    return mainConfig().item(id);
}

// A screen whose draw runs one painter over the list of its elements.
class PainterScreen : public TestScreen {
public:
    // Empty until a test assigns it, which happens after the screen has been opened; calling an
    // empty std::function would throw, hence the check in draw.
    std::function<void(PainterScreen&, ui::Canvas&)> paint;
    void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) override {
        // The painter runs before the elements, so elements would lie on top of what it painted.
        if (paint) paint(*this, canvas);
        _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    }
};

class ControllerTest : public ViewTest {
protected:
    // A screen opened over the current controller.
    template <class Screen = TestScreen>
    Screen& openScreen() {
        // Nothing is deleted here: the screen belongs to the chain, and going back frees it. The
        // returned reference is dead after returnToParent().
        auto* screen = new Screen;
        // The parent is read from the view, so this must come before setController; afterwards
        // controller() would be the new screen and it would become its own parent.
        screen->init(_view->controller(), L"screen");
        _view->setController(screen);
        screen->show();
        return *screen;
    }
    // The painter drawn alone on a white canvas, by a screen opened for it
    // and closed again.
    ui::Canvas& paint(std::function<void(PainterScreen&, ui::Canvas&)> painter) {
        // openScreen already shows the screen, but the painter is needed only at render time, so
        // it can be assigned afterwards.
        auto& screen = openScreen<PainterScreen>();
        screen.paint = std::move(painter);
        // Rendering has to come before returnToParent, which destroys the screen together with its
        // painter. The canvas is still used by the caller after that, and the tests probe it
        // before they paint again.
        ui::Canvas& canvas = render();
        screen.returnToParent();
        return canvas;
    }
    // The view keeps the elements of a screen and of the popup over it in one list, so they are
    // told apart by owner. The pointers are good only while that list is unchanged.
    std::vector<const Element*> elementsOf(const Controller& c) const {
        std::vector<const Element*> out;
        for (const auto& e : _view->elements())
            if (e.owner == &c) out.push_back(&e);
        return out;
    }
};

// ---------------------------------------------------------------------------
// The chain

TEST_F(ControllerTest, GoingBackFromAPopupDeletesOnlyThePopup) {
    screen([](View& v) { v.addCommandElement(0, 0, 10, 10, 70, L"root", 0, 0, nullptr, true); });
    TestScreen& child = openScreen();
    // openScreen has already shown the child without a build function, so a second show() is
    // needed to create its element.
    child.build = [](View& v) { v.addCommandElement(0, 0, 10, 10, 71, L"", 0, 0, nullptr, true); };
    child.show();
    EXPECT_EQ(_view->elementCount(), 1);  // a screen replaces the one below
    auto* popup = new PopupConfirmController;
    popup->init(&child, L"Вопрос?");
    popup->_okId = 72;
    popup->_cancelId = 73;
    popup->open();
    // The child's element keeps index 0 while the popup is open, so the popup's two keys start at
    // 1.
    EXPECT_EQ(popup->firstOwnElement(), 1);
    EXPECT_EQ(elementsOf(*popup).size(), 2u);
    // Taken after the popup has opened, so the difference of one below counts just the show caused
    // by going back.
    const int shows = child.shows;
    popup->returnToParent();
    EXPECT_EQ(_view->controller(), &child);
    EXPECT_EQ(child.shows, shows + 1);
    // The popup is deleted by now and must not be touched; the child has to keep its own link to
    // the root.
    EXPECT_EQ(child._parent, _root);
    EXPECT_EQ(_view->elementCount(), 1);
    EXPECT_EQ(_view->elements()[0].owner, &child);
}

// Calls returnToParent on a controller that is not the current one: the popup lies over the child
// and has to go with it.
TEST_F(ControllerTest, GoingBackFromAScreenUnderAPopupClosesBoth) {
    screen([](View& v) { v.addCommandElement(0, 0, 10, 10, 70, L"", 0, 0, nullptr, true); });
    TestScreen& child = openScreen();
    auto* popup = new PopupController;
    popup->init(&child, L"popup");
    popup->open();
    // Both the child and the popup are gone after the call, so the checks use just the root's
    // counter and the view.
    const int shows = _root->shows;
    // The screen and the popup over it both go (AddressSanitizer reports
    // the screen if it is left behind); the root stays.
    child.returnToParent();
    EXPECT_EQ(_view->controller(), _root);
    EXPECT_EQ(_root->shows, shows + 1);
    EXPECT_EQ(_view->elementCount(), 1);
}

TEST_F(ControllerTest, ReplacingAPopupByAnotherKeepsTheChain) {
    screen([](View& v) { v.addCommandElement(0, 0, 10, 10, 70, L"", 0, 0, nullptr, true); });
    auto* first = new PopupConfirmController;
    first->init(_root, L"first");
    first->_cancelId = 19;
    first->open();
    auto* second = new PopupConfirmController;
    // The parent is taken over from the first popup while that still exists; this line cannot move
    // below the delete.
    second->init(first->_parent, L"second");
    second->_cancelId = 20;
    // Clears the first popup's parent link before it is destroyed, so the delete works on a popup
    // that no longer refers to the root.
    first->detach(nullptr);
    delete first;
    second->open();
    EXPECT_EQ(second->_parent, _root);
    // With a cancel id and no ok id the popup has a single key, against two in the test where both
    // ids are set.
    ASSERT_EQ(elementsOf(*second).size(), 1u);
    // One element of the root and one of the second popup; a key left over from the first would
    // make it three.
    EXPECT_EQ(_view->elementCount(), 2);
    click(600, 700);
    // The click lands on the second popup's key and its id travels to the root: 20, where the
    // replaced popup would have given 19.
    EXPECT_EQ(_root->commands.back(), 20);
    second->returnToParent();
    EXPECT_EQ(_view->controller(), _root);
}

TEST_F(ControllerTest, DetachCutsTheLinkToTheTargetOnly) {
    TestScreen& a = openScreen();
    TestScreen& b = openScreen();
    TestScreen& c = openScreen();
    // Never initialised or opened, so it can live on the stack and is no part of the chain.
    TestScreen stranger;
    c.detach(&stranger);  // not in the chain: nothing changes
    EXPECT_EQ(c._parent, &b);
    EXPECT_EQ(b._parent, &a);
    // The chain is c, b, a, root. The link that points at the target is cut, which is b's; c keeps
    // b, and a is left attached to the root.
    c.detach(&a);
    EXPECT_EQ(b._parent, nullptr);
    EXPECT_EQ(c._parent, &b);
    // With nullptr the caller's own parent link is cleared, so c lets go of b.
    c.detach(nullptr);
    EXPECT_EQ(c._parent, nullptr);
    // The three are now separate: the View deletes only the current one.
    _view->setController(&a);
    // These two are neither current nor linked any more, so the test has to free them itself.
    delete &c;
    delete &b;
}

// The key goes in first and must leave no trace in the root, while the notification and the
// command both arrive there as ids, in the order of the calls.
TEST_F(ControllerTest, UnhandledIdsReachTheParentButKeysStayWithTheCurrent) {
    auto* popup = new PopupController;
    popup->init(_root, L"p");
    popup->open();
    _view->onKey(L'Ж');
    _view->onMachineNotify(0, 0);
    popup->onCommand(Controller::kBack);
    EXPECT_EQ(_root->commands, (std::vector<int>{2, 5}));
    EXPECT_TRUE(_root->keys.empty());
}

// ---------------------------------------------------------------------------
// Paging column

TEST_F(ControllerTest, PagerGeometry) {
    struct Want {
        int x, y, width, height, id, value;
    };
    struct Case {
        const char* name;
        // The selected row counts from 0, with -1 for none. In the popup layout the number is the
        // first visible row instead, which changes how the slider value is worked out.
        int rows, perPage, selected;
        bool popup;
        std::vector<Want> want;
    };
    // The slider value is a percentage. For a list it is selected / (rows - 1): row 4 of 9 gives 4
    // / 8 = 50, row 8 gives 100. For the popup layout it is first / (rows - perPage): 2 / (7 - 5)
    // = 100. The parts are 10 pixels apart: a key at 260, 60 high, puts the slider at 330, and
    // that, 510 high, puts the next key at 850. With one row per page there is no slider, and the
    // second key takes the id after the first.
    const Case cases[] = {
        {"all rows fit", 8, 8, 3, false, {}},
        {"list of 8, last of 9 selected",
         9,
         8,
         8,
         false,
         {{1160, 260, 90, 60, 100, 0},
          {1160, 330, 90, 510, 101, 100},
          {1160, 850, 90, 60, 102, 0}}},
        {"list of 8, row 4 of 9",
         9,
         8,
         4,
         false,
         {{1160, 260, 90, 60, 100, 0}, {1160, 330, 90, 510, 101, 50}, {1160, 850, 90, 60, 102, 0}}},
        {"popup list of 4, nothing selected",
         6,
         4,
         -1,
         false,
         {{984, 374, 60, 46, 100, 0}, {984, 430, 60, 192, 101, 0}, {984, 632, 60, 46, 102, 0}}},
        {"popup layout, first row 2 of 7 by 5",
         7,
         5,
         2,
         true,
         {{984, 300, 60, 46, 100, 0}, {984, 356, 60, 258, 101, 100}, {984, 624, 60, 46, 102, 0}}},
        {"one row per page",
         3,
         1,
         1,
         false,
         {{835, 150, 50, 40, 100, 0}, {835, 268, 50, 40, 101, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen([&](View&) { _root->addPager(c.rows, c.perPage, c.selected, 100, c.popup); });
        // Has to be an ASSERT: the loop below indexes the view's elements by the expected count.
        ASSERT_EQ(_view->elementCount(), int(c.want.size()));
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const Element& e = _view->elements()[i];
            const Want& w = c.want[i];
            EXPECT_EQ((std::vector<int>{e.x, e.y, e.width, e.height, e.id, e.value}),
                      (std::vector<int>{w.x, w.y, w.width, w.height, w.id, w.value}))
                << "element " << i;
        }
        // Three parts mean that there is a slider in the middle; the layout with one row per page
        // has two keys and is left out.
        if (c.want.size() == 3) {
            EXPECT_EQ(_view->elements()[0].flags, EF::NoLatch);
            EXPECT_EQ(_view->elements()[1].flags, EF::VSlider);
        }
    }
    screen([&](View&) { _root->addPager(9, 8, 8, 100, false); });
    saveScreen(render(), "pager-list-of-nine");
}

// ---------------------------------------------------------------------------
// Measured value

TEST_F(ControllerTest, ValueSplittingAndDecimals) {
    struct Case {
        const char* name;
        double value;
        bool mass, precise;
        int columns;
        // A null unit and an empty one differ: null stands for degrees, while an empty string
        // replaces the number by a dash in a smaller font number.
        const wchar_t* unit;
        std::wstring integer, fraction, shownUnit;
        int font;
    };
    // Decimals are rounded, not cut: 123.456 gives .5 with one decimal. From 100000 upwards the
    // value is divided by 1000 if the unit has a larger one (150000 гмм becomes 150.0 гм),
    // otherwise "> 10⁵" is shown. A small mass gets more decimals with fewer columns and in the
    // precise view: 3.2 has 5 in two columns, and 7 or 11 when precise in three or two. The sign
    // stays with the integer part, so -2.25 splits into -2 and .25.
    const Case cases[] = {
        {"precise mass, 4 columns", 123.456, true, true, 4, L"г", L"123", L".456", L"г", 18},
        {"mass, 4 columns", 123.456, true, false, 4, L"г", L"123", L".5", L"г", 18},
        {"four digits drop the fraction", 1234.5, false, false, 4, L"г", L"1234", L"", L"г", 18},
        {"precise at 1000 and above: one decimal", 1000.25, false, true, 4, L"мм", L"1000", L"",
         L"мм", 18},
        {"precise, no mass: two decimals", 12.345, false, true, 4, L"мм", L"12", L".35", L"мм", 18},
        {"large unbalance in kg mm", 150000, false, false, 4, L"гмм", L"150", L".0", L"гм", 18},
        {"large mass in kg", 250000, false, false, 4, L"г", L"250", L".0", L"кг", 18},
        {"large other unit", 150000, false, false, 4, L"мм", L"> 10⁵", L"", L"мм", 11},
        {"small mass, 2 columns", 3.2, true, false, 2, L"г", L"3", L".20000", L"г", 18},
        {"small precise mass, 3 columns", 3.2, true, true, 3, L"г", L"3", L".2000000", L"г", 18},
        {"small precise mass, 2 columns", 3.2, true, true, 2, L"г", L"3", L".20000000000", L"г",
         18},
        {"no unit: a dash", 5.5, false, false, 4, L"", L"—", L"", L"", 10},
        {"default unit: degrees", 45, false, false, 4, nullptr, L"45", L".0", L"°", 18},
        {"negative", -2.25, false, true, 4, L"мм", L"-2", L".25", L"мм", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item(setting::preciseView).setBool(c.precise);
        // Set directly instead of through layoutColumns, because valueText picks the number of
        // decimals by the column count.
        _view->_columnCount = c.columns;
        const Controller::ValueText t = _root->valueText(c.mass, c.unit, c.value);
        EXPECT_EQ(t.integer, c.integer);
        EXPECT_EQ(t.fraction, c.fraction);
        EXPECT_EQ(t.unit, c.shownUnit);
        EXPECT_EQ(t.integerFont, c.font);
    }
}

TEST_F(ControllerTest, UnbalanceViewTakesTheWorkpiecesUnit) {
    item(setting::unbalanceView).setBool(true);
    _view->_columnCount = 4;
    // The factor divides: 1234 / 10 is shown as 123.4, with the machine's unit name in place of
    // the one passed in.
    _machine->unitFactor = 10;
    _machine->unitName = L"гсм";
    Controller::ValueText t = _root->valueText(true, L"г", 1234);
    EXPECT_EQ(t.integer + t.fraction + t.unit, L"123.4гсм");
    t = _root->valueText(true, L"", 1234);
    EXPECT_EQ(t.unit, L"");  // an empty unit stays empty
    t = _root->valueText(false, L"г", 1234);
    EXPECT_EQ(t.integer, L"1234");  // only mass values are converted
    // Without a workpiece the machine has no factor: the value stays.
    _machine->unitFactor = 0;
    t = _root->valueText(true, L"г", 1234);
    EXPECT_EQ(t.integer, L"1234");
}

// The block runs from x 100 to 500, so its centre is 300. Ink is expected between 200 and 400 and
// none in the outer 60 pixels on either side, which text aligned to the left or right edge would
// reach.
TEST_F(ControllerTest, ValueIsCentredInItsBlock) {
    _view->_columnCount = 4;
    ui::Canvas& canvas = paint(
        [](PainterScreen& s, ui::Canvas& c) { s.drawValue(c, 100, 100, 400, true, L"г", 12.5); });
    saveScreen(canvas, "painter-value");
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{200, 100, 200, 100}, kWhite));
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{100, 100, 60, 100}, kWhite));
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{440, 100, 60, 100}, kWhite));
}

// ---------------------------------------------------------------------------
// Dial and marks

TEST_F(ControllerTest, DialPointerFollowsTheStartAngle) {
    const ui::Color inner = ui::rgb(204, 204, 204), outer = ui::rgb(179, 179, 179);
    struct Case {
        const char* name;
        int startAngle;
        // An alarm hides the pointer in both blink phases; the phase decides just whether the ring
        // is red or its usual grey.
        bool alarm, blink, inPosition;
        ui::Color ring;
        bool up, right;
    };
    const Case cases[] = {
        {"dial-up", 0, false, false, false, outer, true, false},
        {"dial-right", 90, false, false, false, outer, false, true},
        {"dial-alarm-blink", 0, true, true, false, ui::rgb(255, 60, 60), false, false},
        {"dial-alarm-dark", 0, true, false, false, outer, false, false},
        {"dial-in-position", 0, false, false, true, ui::rgb(51, 204, 51), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item(setting::startAngle).setInt(c.startAngle);
        // The blink phase is set by hand, so the lit and the dark ring can both be checked without
        // waiting for a timer.
        _view->_blinkOn = c.blink;
        ui::Canvas& canvas = paint(
            [&](PainterScreen&, ui::Canvas& cv) { _view->drawDial(cv, c.alarm, c.inPosition); });
        saveScreen(canvas, c.name);
        // One point on the ring, then one above and one to the right of the dial's centre. A point
        // that the pointer does not cover shows the inner grey.
        EXPECT_TRUE(pixelIs(canvas, 639, 60, c.ring, c.name));
        EXPECT_TRUE(pixelIs(canvas, 639, 100, c.up ? kBlack : inner, c.name));
        EXPECT_TRUE(pixelIs(canvas, 725, 189, c.right ? kBlack : inner, c.name));
    }
}

TEST_F(ControllerTest, DialPanelShowsAngleOrSpeed) {
    // Fills in the left margin and the column width, from which the probe below computes the
    // second column.
    _view->layoutColumns(false, false);
    _view->_dialValue = 123.4;
    ui::Canvas& standing =
        paint([](PainterScreen& s, ui::Canvas& c) { s.drawDialPanel(c, false, 2, false); });
    saveScreen(standing, "dial-panel-standing");
    // The angle again in the second plane column.
    const int x = _view->_leftMargin + _view->_columnWidth;
    EXPECT_TRUE(
        anyPixelOtherThan(standing.image(), ui::Rect{x, 400, _view->_columnWidth, 100}, kWhite));
    _machine->rpm = 1480;
    ui::Canvas& turning =
        paint([](PainterScreen& s, ui::Canvas& c) { s.drawDialPanel(c, true, 0, false); });
    saveScreen(turning, "dial-panel-turning");
    // While turning, the strip under the dial where the angle stood must stay empty over the full
    // width.
    EXPECT_FALSE(anyPixelOtherThan(turning.image(), ui::Rect{0, 380, 1280, 120}, kWhite));
    // The probe lies inside the dial's inner face, so any colour but its grey means that something
    // was written there.
    EXPECT_TRUE(
        anyPixelOtherThan(turning.image(), ui::Rect{600, 140, 80, 40}, ui::rgb(204, 204, 204)));
}

TEST_F(ControllerTest, AngleMarkAtTheDialValueStandsOnTop) {
    // Marks are placed relative to this value: a mark at 30 has offset 0 and stands at the top,
    // one at 120 is 90 degrees away. The dial's centre is (639, 189) and the marks lie 124 pixels
    // from it, which gives (639, 65) and (763, 189).
    _view->_dialValue = 30;
    ui::Canvas& disc = paint([](PainterScreen& s, ui::Canvas& c) {
        s.drawAngleMark(c, L'1', 0, 30);
        s.drawAngleMark(c, L'2', 0, 120);
    });
    saveScreen(disc, "angle-marks");
    EXPECT_TRUE(pixelIs(disc, 639 - 10, 65, kBlack, "angle-marks"));
    // 90 degrees further on the scale: a quarter turn to the right.
    EXPECT_TRUE(pixelIs(disc, 763 - 10, 189, kBlack, "angle-marks"));
    item(setting::rotationD).setInt(1);  // the other direction: to the left
    // The same 90 degrees are now counted the other way, so the mark lands at 639 - 124 = 515.
    ui::Canvas& mirrored =
        paint([](PainterScreen& s, ui::Canvas& c) { s.drawAngleMark(c, L'2', 0, 120); });
    EXPECT_TRUE(pixelIs(mirrored, 515 + 10, 189, kBlack, "angle-marks-mirrored"));
    // The direction is still reversed here, which does not matter: the arc is centred on the dial
    // value and symmetric around the top.
    ui::Canvas& arc =
        paint([](PainterScreen& s, ui::Canvas& c) { s.drawAngleMark(c, L'A', 40, 30); });
    saveScreen(arc, "angle-mark-arc");
    // 40 degrees wide around the top: about 42 pixels to each side.
    EXPECT_TRUE(pixelIs(arc, 639 - 35, 70, kBlack, "angle-mark-arc"));
    EXPECT_TRUE(pixelIs(arc, 639 + 35, 70, kBlack, "angle-mark-arc"));
    // This point is on the same circle, 80 pixels left of the centre and 95 above it, so about 40
    // degrees from the top. The arc reaches just 20 degrees to each side.
    EXPECT_TRUE(pixelIs(arc, 639 - 80, 94, kWhite, "angle-mark-arc"));
}

// ---------------------------------------------------------------------------
// Plane columns, header, texts

TEST_F(ControllerTest, ColumnLayout) {
    struct Case {
        const char* name;
        const wchar_t* planes;
        bool vertical, three, tall;
        int count, width, left, right, bandTop, bandHeight;
    };
    // Columns and margins fill the width of 1280: 4 * 313 + 2 * 14, 2 * 627 + 2 * 13 or 3 * 418 +
    // 2 * 13. Vertical planes leave two columns, but at the width of three. The band's bottom
    // stays at 922 in both heights: 334 + 588 and 372 + 550.
    const Case cases[] = {
        {"four supports", L"y,y,y,y", false, false, false, 4, 313, 14, 14, 334, 588},
        {"two supports", L"y,n,n,y", false, false, true, 2, 627, 13, 13, 372, 550},
        {"three asked", L"y,n,n,y", false, true, false, 3, 418, 13, 13, 334, 588},
        {"vertical planes", L"y,y,y,y", true, false, false, 2, 418, 13, 13, 334, 588},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item(setting::planes).fromText(c.planes);
        item(setting::vertPlanes).setBool(c.vertical);
        _view->layoutColumns(c.three, c.tall);
        EXPECT_EQ(_view->_columnCount, c.count);
        EXPECT_EQ(_view->_columnWidth, c.width);
        EXPECT_EQ(_view->_leftMargin, c.left);
        EXPECT_EQ(_view->_rightMargin, c.right);
        EXPECT_EQ(_view->_bandTop, c.bandTop);
        EXPECT_EQ(_view->_bandHeight, c.bandHeight);
        EXPECT_EQ(_view->_stripTop, 46);
        EXPECT_EQ(_view->_verticalTop, 123);
        if (c.vertical) {
            EXPECT_EQ(_view->_verticalLeft, 468);
            // Half the distance from the vertical area's top at 123 to the band's bottom at 922;
            // integer division makes 799 / 2 = 399. It is a length, not a screen coordinate.
            EXPECT_EQ(_view->_bandMiddle, (334 + 588 - 123) / 2);
        }
    }
}

TEST_F(ControllerTest, PlaneTitlesColourTheSelectedColumn) {
    // The painter and the probes below both work from these layout fields, so they must be set
    // before painting.
    _view->layoutColumns(false, false);
    ui::Canvas& canvas = paint([](PainterScreen& s, ui::Canvas& c) {
        s.drawPlaneTitles(c, ui::Rect{0, 0, 1280, 1024}, L"Дисбаланс", L"12-4", 0x1, L" (мм)",
                          false, false);
    });
    saveScreen(canvas, "plane-titles");
    const int top = _view->_bandTop, w = _view->_columnWidth, left = _view->_leftMargin;
    // The mask 0x1 selects the first column, which is filled with palette entry 10; the next two
    // have entries 12 and 11. The points lie 5 pixels inside a column and 300 below the band's
    // top, away from the caption.
    EXPECT_TRUE(pixelIs(canvas, left + 5, top + 300, View::paletteColor(10), "plane-titles"));
    EXPECT_TRUE(pixelIs(canvas, left + w + 5, top + 300, View::paletteColor(12), "plane-titles"));
    EXPECT_TRUE(
        pixelIs(canvas, left + 2 * w + 5, top + 300, View::paletteColor(11), "plane-titles"));
    // At y 60 the probe is far above the band, in the strip that begins at 46.
    EXPECT_TRUE(pixelIs(canvas, left + 5, 60, View::paletteColor(2), "plane-titles"));
    // The white caption at the top of a cell.
    EXPECT_TRUE(
        anyPixelOtherThan(canvas.image(), ui::Rect{left + w, top, w, 32}, View::paletteColor(12)));
}

TEST_F(ControllerTest, HeaderMarksAForeignBoardInServiceMode) {
    struct Case {
        const char* name;
        bool service;
        const wchar_t* board;
        bool letter;
    };
    // The letter needs both conditions: service mode and a board text that is not the KDCS one. An
    // empty text counts as foreign too.
    const Case cases[] = {
        {"header-demo-service", true, L"Demo 0.0", true},
        {"header-board-service", true, L"KDCS 2.1", false},
        {"header-demo", false, L"Demo 0.0", false},
        {"header-empty-service", true, L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item(setting::serviceMode).setBool(c.service);
        item(setting::boardInfo).setStr(c.board);
        ui::Canvas& canvas = paint([](PainterScreen& s, ui::Canvas& cv) { s.drawHeader(cv); });
        saveScreen(canvas, c.name);
        // Compared with the expected flag instead of only being tested for ink, so a letter or
        // service line that should be absent fails the case as well.
        EXPECT_EQ(anyPixelOtherThan(canvas.image(), ui::Rect{1150, 10, 120, 34}, kWhite), c.letter);
        EXPECT_EQ(anyPixelOtherThan(canvas.image(), ui::Rect{980, 50, 260, 26}, kWhite), c.service);
        EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{980, 76, 260, 40}, kWhite));
    }
}

TEST_F(ControllerTest, TextPainters) {
    item(setting::operatorName).setStr(L"Иванов Иван Иванович с очень длинной фамилией!");
    // The painters share one canvas; the probed areas do not overlap, so each check looks at its
    // own part of the screen.
    ui::Canvas& canvas = paint([](PainterScreen& s, ui::Canvas& c) {
        s.drawOperator(c, false, false);
        s.drawOperator(c, true, true);
        s.drawSpeedRange(c, 0, L"Ротор 12", L"Серия 3");
        s.drawStepCounter(c, 2, 5);
        s.drawTextBox(c, L"Ошибка!", -1, ui::Rect{400, 600, 480, 60}, 9);
    });
    saveScreen(canvas, "painter-texts");
    // The name ends with an ellipsis at 493.
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{168, 76, 325, 32}, kWhite));
    // Starts just right of the place where the shortened name has to end, so a name drawn at full
    // length would leave ink here.
    EXPECT_FALSE(anyPixelOtherThan(canvas.image(), ui::Rect{494, 76, 260, 100}, kWhite));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{48, 160, 400, 32}, kWhite));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{780, 106, 300, 32}, kWhite));
    EXPECT_TRUE(anyPixelOtherThan(canvas.image(), ui::Rect{793, 210, 140, 40}, kWhite));
    // The point is 13 pixels above the rectangle passed in, at its middle (400 + 480 / 2): the box
    // is painted beyond that rectangle, in the palette colour given as the last argument.
    EXPECT_TRUE(pixelIs(canvas, 640, 587, View::paletteColor(9), "painter-texts"));
}

}  // namespace
