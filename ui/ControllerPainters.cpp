// The painters every measuring screen shares, and the View's dial and plane
// column layout. They draw with the View's fonts and palette and read the
// settings and the machine object of the View, nothing else.
#include <ctime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <numbers>

#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/Controller.h"
#include "ui/View.h"

namespace {

using ui::Rect;
namespace TF = ui::TextFlags;

// Paints the parts that measuring screens have in common: clock and banners, operator line,
// numeric values, dial, plane columns and speed texts. View::layoutColumns stores the band and
// column geometry that drawPlaneTitles and drawColumnValue read, so it has to run before them, and
// again when the layout settings change. A number passes through valueText, which picks its unit,
// decimals and font, and then drawValue, which places the pieces; drawDialPanel and
// drawColumnValue both end there. The dial value kept in the View also positions the angle marks,
// so the number and the marks agree within one paint.
constexpr ui::Color kBlack = ui::rgb(0, 0, 0);
constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr int kPaletteGreen = 10;
constexpr int kPaletteRed = 9;

// The dial's centre and the radius of its marks.
constexpr int kDialX = 639, kDialY = 189;
// The ring painted by View::drawDial runs from radius 109 to 139; 124 is its middle, so 26-pixel
// dots and 24-pixel arcs stay inside it.
constexpr double kMarkRadius = 124;

// Formats into a fixed buffer of 256 wide characters. Unlike the narrow vsnprintf, vswprintf
// returns a negative number when the text does not fit, so a result that is too long comes back as
// an empty string, not a shortened one.
std::wstring format(const wchar_t* pattern, ...) {
    wchar_t buffer[256];
    va_list args;
    va_start(args, pattern);
    const int n = std::vswprintf(buffer, std::size(buffer), pattern, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, std::size_t(n));
}

Config::Item& item(int id) {
    return mainConfig().item(id);
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// One line drawn from its top left.
constexpr unsigned kAt = TF::Left | TF::Top | TF::SingleLine;
// The right end of the texts left of the tool buttons of the balancing and
// coefficient screens.
constexpr int kSpeedRangeTextRight = 370;

}  // namespace

// ---------------------------------------------------------------------------
// Header, operator line, title box

void Controller::drawHeader(ui::Canvas& canvas) {
    const Rect box = Rect::fromEdges(980, 76, 1240, 176);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    canvas.drawText(format(L"%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec),
                    _view->font(5), kBlack, box, TF::Right | TF::Top | TF::SingleLine);
    // tm_mon counts from 0 and tm_year from 1900: a month of 0 and a year of 124 print as
    // "01.2024". The date is left-aligned in the same box whose right side holds the time.
    canvas.drawText(
        format(L"%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900),
        _view->font(6), kBlack, box, kAt);
    // The switched-off write filter takes precedence over service mode when both are set. With
    // neither set the method ends here, so the board's letter further down appears just together
    // with a banner.
    const bool filterOff = item(setting::writeFilterOff).getBool();
    if (!filterOff && !item(setting::serviceMode).getBool()) return;
    const Rect banner = box.moved(0, -26);
    canvas.drawText(filterOff ? L"Отключена защита" : L"Сервисный режим", _view->font(4),
                    View::paletteColor(kPaletteRed), banner, TF::Right | TF::Top | TF::SingleLine);
    const std::wstring board = item(setting::boardInfo).getStr();
    // The board's own name begins with "K"; any other (the demo machine's
    // "Demo ...") is marked by its first letter in the corner.
    if (!board.empty() && board[0] == L'K') return;
    // Right-aligned with the banner below it, well inside the canvas.
    const Rect corner{banner.x, banner.y - 40, banner.width, banner.height};
    canvas.drawText(board.empty() ? std::wstring(L"...") : board.substr(0, 1), _view->font(4),
                    kBlack, corner, TF::Right | TF::Top | TF::SingleLine);
}

void Controller::drawOperator(ui::Canvas& canvas, bool twoLines, bool lower) {
    std::wstring name = item(setting::operatorName).getStr();
    // One trailing "!" in the stored name is a mark that is not shown; a second one before it
    // would stay visible.
    if (!name.empty() && name.back() == L'!') name.pop_back();
    const Rect box = lower ? Rect::fromEdges(48, 130, 548, 330) : Rect::fromEdges(48, 76, 548, 276);
    const ui::Font& font = _view->font(6);
    canvas.drawText(L"Оператор:", font, kBlack, box, kAt);
    const Rect nameBox = twoLines ? Rect::fromEdges(box.x, box.y + 30, 493, box.bottom())
                                  : Rect::fromEdges(box.x + 120, box.y, 493, box.bottom());
    canvas.drawText(name, font, kBlack, nameBox, kAt | TF::EndEllipsis);
}

void Controller::drawTextBox(ui::Canvas& canvas, std::wstring_view text, int length,
                             const Rect& rect, int paletteIndex, int fontIndex) {
    // A negative length means the whole text. A length beyond the end is harmless, because substr
    // clamps the count.
    if (length >= 0) text = text.substr(0, std::size_t(length));
    const ui::Font& font = _view->font(fontIndex);
    const ui::Size size = canvas.measureText(text, font);
    // The backing is the measured text plus 16 pixels on each side, centred on rect and starting
    // 16 above it. Text 200 wide in a rect 400 wide at x 100 gives a 232-wide box at x 184. The
    // height of rect is not used.
    const int width = size.width + 32, height = size.height + 32;
    canvas.fillRect(Rect{rect.x + (rect.width - width) / 2, rect.y - 16, width, height},
                    View::paletteColor(paletteIndex));
    canvas.drawText(text, font, kWhite, Rect{rect.x, rect.y, rect.width, size.height + 16},
                    TF::Center | TF::Top);
}

// Tries the fonts in the order given and takes the first whose wrapped text fits the box height,
// so callers list the preferred font first.
void Controller::drawWrapped(ui::Canvas& canvas, std::wstring_view text, const Rect& box,
                             std::initializer_list<int> fontIndexes, ui::Color color,
                             unsigned align) {
    if (fontIndexes.size() == 0) return;
    // If no font fits, the last one is used and the ellipsis flag shortens the text. The check
    // above keeps this read off an empty list.
    int chosen = *(fontIndexes.end() - 1);
    for (int index : fontIndexes) {
        if (canvas.measureText(text, _view->font(index), box.width).height <= box.height) {
            chosen = index;
            break;
        }
    }
    canvas.drawText(text, _view->font(chosen), color, box, align | TF::WordBreak | TF::EndEllipsis);
}

// ---------------------------------------------------------------------------
// Measured value

Controller::ValueText Controller::valueText(bool massValue, const wchar_t* unit,
                                            double value) const {
    ValueText out;
    // A null unit stands for degrees, while an empty string asks for the dash below; the two are
    // not interchangeable.
    out.unit = unit ? unit : L"°";
    MachineBase* machine = _view ? _view->machine() : nullptr;
    if (massValue && item(setting::unbalanceView).getBool() && machine) {
        std::wstring name;
        const double factor = machine->getUnits(&name);
        // A machine without a workpiece has no unit factor: the value stays.
        if (factor != 0) value /= factor;
        // An empty unit from the caller is kept, since it is the signal for "no value". Otherwise
        // the machine's unit name replaces it, cut to 7 characters.
        if (!out.unit.empty()) out.unit = name.substr(0, 7);
    }
    // massValue adds one as a bool: in precise view below 1000 a mass value starts with three
    // decimals and an angle with two. The test sees the value after the unit factor was applied,
    // but before the division by 1000 further down.
    int decimals = (item(setting::preciseView).getBool() && value < 1000) ? 2 + massValue : 1;
    const int columns = _view ? _view->_columnCount : 0;
    if (columns < 4 && massValue && value < 10)
        decimals = decimals == 1 ? 5 : (columns == 3 ? 7 : 11);

    std::wstring text;
    if (out.unit.empty()) {
        text = L"—";
        out.integerFont = 10;
    } else if (value > 100000 && out.unit != L"гмм" && out.unit != L"г") {
        text = L"> 10⁵";
        out.integerFont = 11;
    } else {
        // Gram-based units move up a step instead of showing the "> 10⁵" text: 250000 гмм becomes
        // 250.0 гм, with the single decimal chosen from the large value. Exactly 100000 is left as
        // it is.
        if (value > 100000) {
            value /= 1000;
            out.unit = out.unit == L"гмм" ? L"гм" : L"кг";
        }
        text = format(L"%.*lf", decimals, value);
        out.integerFont = 18;
    }
    const auto point = text.find(L'.');
    out.integer = text.substr(0, point);
    // More than three characters before the point, a minus sign included, leave no room for the
    // fraction, which is then cut without rounding: 1234.9 shows as 1234.
    if (point != std::wstring::npos && out.integer.size() <= 3) out.fraction = text.substr(point);
    return out;
}

// Measures the three pieces in their own fonts first, so that they can be centred as one group in
// width although they are drawn separately.
void Controller::drawValue(ui::Canvas& canvas, int x, int top, int width, bool massValue,
                           const wchar_t* unit, double value) {
    const ValueText text = valueText(massValue, unit, value);
    const ui::Font& integerFont = _view->font(text.integerFont);
    const ui::Font& unitFont = _view->font(10);
    const ui::Font& fractionFont = _view->font(17);
    const int integerWidth = canvas.measureText(text.integer, integerFont).width;
    const int unitWidth = canvas.measureText(text.unit, unitFont).width;
    const int fractionWidth = canvas.measureText(text.fraction, fractionFont).width;
    // The 12 extra pixels of a mass value become the gap before the unit, because the unit is
    // right-aligned in a box of this total width while the digits start at its left.
    const int total = integerWidth + unitWidth + fractionWidth + (massValue ? 12 : 0);
    const int left = x + (width - total) / 2;
    canvas.drawText(text.integer, integerFont, kBlack,
                    Rect{left, top + (text.unit.empty() ? 4 : 0), integerWidth + 8, 100}, kAt);
    // A mass unit is lowered by 16 to the level of the fraction; a degree sign stays at the top.
    canvas.drawText(text.unit, unitFont, kBlack, Rect{left, top + (massValue ? 16 : 0), total, 100},
                    TF::Right | TF::Top | TF::SingleLine);
    canvas.drawText(text.fraction, fractionFont, kBlack,
                    Rect{left + integerWidth, top + 16, fractionWidth + 8, 100}, kAt);
}

// ---------------------------------------------------------------------------
// Dial

void View::drawDial(ui::Canvas& canvas, bool alarm, bool inPosition) {
    ui::Color outer = ui::rgb(179, 179, 179);
    if (alarm && _blinkOn) outer = ui::rgb(255, 60, 60);
    // Tested last, so the in-position green wins over the blinking alarm colour.
    if (inPosition) outer = ui::rgb(51, 204, 51);
    canvas.fillEllipse(Rect{500, 50, 278, 278}, outer);
    canvas.fillEllipse(Rect{530, 80, 218, 218}, ui::rgb(204, 204, 204));
    // During an alarm the pointer is left out; drawDialPanel passes its rotating flag here and
    // writes the speed into the middle instead.
    if (alarm) return;
    // The helper below subtracts the cosine from x and adds the sine to y, which grows downwards.
    // A start angle of 0 gives 270 degrees and a tip at (639, 84), the top; 90 gives 180 degrees
    // and a tip at (744, 189), the right.
    const double theta = radians(270.0 - item(setting::startAngle).getInt());
    auto at = [](double radius, double angle) {
        return ui::Point{std::trunc(kDialX - radius * std::cos(angle)),
                         std::trunc(kDialY + radius * std::sin(angle))};
    };
    const std::array<ui::Point, 3> pointer = {at(105, theta), at(80, theta + std::numbers::pi / 16),
                                              at(80, theta - std::numbers::pi / 16)};
    canvas.fillPolygon(pointer, kBlack);
}

void Controller::drawDialPanel(ui::Canvas& canvas, bool rotating, int column, bool inPosition) {
    _view->drawDial(canvas, rotating, inPosition);
    if (!rotating) {
        // At rest the dial shows the angle itself. A nonzero column repeats it in that plane
        // column, counted from 1; 0 means no column.
        drawValue(canvas, 532, 150, 218, false, nullptr, _view->_dialValue);
        if (column != 0) drawColumnValue(_view->_dialValue, canvas, column);
        return;
    }
    const double rpm = _view->machine() ? _view->machine()->getRpm() : 0.0;
    const unsigned centred = TF::Center | TF::VCenter | TF::SingleLine;
    canvas.drawText(format(L"%.0lf", rpm), _view->font(18), kBlack,
                    Rect::fromEdges(530, 120, 748, 189), centred);
    canvas.drawText(L"мин", _view->font(9), kBlack, Rect::fromEdges(530, 189, 748, 239), centred);
    canvas.drawText(L"-1", _view->font(4), kBlack, Rect{675, 184, 60, 40}, kAt);
}

void Controller::drawAngleMark(ui::Canvas& canvas, wchar_t label, double arcWidth, double angle) {
    const double sign = item(setting::rotationD).getInt() != 0 ? -1.0 : 1.0;
    // A mark whose angle equals the dial value gets phi -90 and sits at the top, at y 65. With the
    // dial 90 degrees ahead of it the mark is at the left, x 515, or at the right, x 763, when
    // rotationD is nonzero.
    const double phi = (_view->_dialValue - angle) * sign - 90.0;
    const double px = kDialX - kMarkRadius * std::cos(radians(phi));
    const double py = kDialY + kMarkRadius * std::sin(radians(phi));
    // 180 - phi turns the mirrored angle used above into the arc's own, and half the width is
    // taken off to centre it: phi -90 with width 30 starts at 255 and ends at 285. Zero or
    // negative widths get a dot.
    if (arcWidth > 0)
        canvas.arc(kDialX, kDialY, kMarkRadius, 180.0 - phi - arcWidth / 2, arcWidth, 24, kBlack);
    else
        canvas.fillEllipse(Rect{int(std::lround(px)) - 13, int(std::lround(py)) - 13, 26, 26},
                           kBlack);
    const int x = int(px), y = int(py);
    const wchar_t text[2] = {label, 0};
    canvas.drawText(text, _view->font(20), kWhite, Rect::fromEdges(x - 13, y - 13, x + 14, y + 14),
                    TF::Center | TF::VCenter | TF::SingleLine);
}

// ---------------------------------------------------------------------------
// Plane columns

void View::layoutColumns(bool threeColumns, bool tall) {
    // Top and height add up to 922 in both variants, so the band's lower edge stays put and just
    // its top moves.
    _bandTop = tall ? 372 : 334;
    _bandHeight = tall ? 550 : 588;
    _stripTop = 46;
    _verticalTop = 123;
    const int width = logicalWidth();
    int columns, rest;
    if (mainConfig().item(setting::vertPlanes).getBool()) {
        _columnCount = 2;
        // Cell height for the alternate vertical layout, which starts at 123 instead of the band
        // top: (922 - 123) / 2 = 399.
        _bandMiddle = (_bandTop + _bandHeight - 123) / 2;
        // Vertical planes are two cells stacked on top of each other, yet the width is split in
        // three: drawColumnValue puts the value in the middle third.
        columns = int(width * 0.98) / 3;
        _verticalLeft = columns + 50;
        rest = width - 3 * columns;
    } else {
        int active = 0;
        for (int i = 0; i < 4; ++i)
            active += mainConfig().item(setting::planes).getBool(i) ? 1 : 0;
        // Up to two active planes give two columns, three or four give four; threeColumns
        // overrides either result.
        int n = active < 3 ? 2 : 4;
        if (threeColumns) n = 3;
        _columnCount = n;
        columns = int(width * 0.98) / n;
        rest = width - n * columns;
    }
    _columnWidth = columns;
    // Integer division leaves a remainder that the margins share, an odd pixel going to the right.
    // For a width of 1280 and four columns: 313 each, 28 left over, 14 on both sides.
    _leftMargin = rest / 2;
    _rightMargin = rest - rest / 2;
}

void Controller::drawPlaneTitles(ui::Canvas& canvas, const Rect& rect, std::wstring_view title,
                                 std::wstring_view planes, unsigned selectionMask,
                                 const wchar_t* suffix, bool alternate, bool supports) {
    View& v = *_view;
    const ui::Font& titleFont = v.font(12);
    // A string_view must not be built from a null pointer, so a missing suffix becomes an empty
    // view of no width.
    const std::wstring_view red = suffix ? std::wstring_view(suffix) : std::wstring_view();
    const int titleWidth = canvas.measureText(title, titleFont).width;
    const int suffixWidth = canvas.measureText(red, titleFont).width;
    const int left = rect.x + (rect.width - titleWidth - suffixWidth) / 2;
    canvas.drawText(title, titleFont, kBlack, Rect{left, rect.y + 8, titleWidth + 8, 60}, kAt);
    canvas.drawText(red, titleFont, View::paletteColor(kPaletteRed),
                    Rect{left + titleWidth, rect.y + 8, suffixWidth + 8, 60}, kAt);

    const bool vertical = mainConfig().item(setting::vertPlanes).getBool();
    const int right = rect.right() - 14;
    // Goes under the cells, so it has to be filled before the loop. Vertical cells may not reach
    // the left margin, therefore it extends to the band's bottom there.
    canvas.fillRect(Rect::fromEdges(v._leftMargin, 46, right,
                                    vertical ? v._bandTop + v._bandHeight : v._bandTop),
                    View::paletteColor(2));
    for (int i = 0; i < v._columnCount; ++i) {
        Rect cell;
        if (vertical) {
            const int h = alternate ? v._bandMiddle : v._bandHeight / 2;
            // Vertical cells are numbered from the bottom up: in the tall layout cell 0 covers 647
            // to 922 and cell 1 covers 372 to 647.
            const int top = (alternate ? v._verticalTop : v._bandTop) + h;
            const int x = alternate ? v._verticalLeft : v._leftMargin;
            cell = Rect::fromEdges(x, top - i * h, right, top - i * h + h);
        } else {
            cell =
                Rect{v._leftMargin + i * v._columnWidth, v._bandTop, v._columnWidth, v._bandHeight};
        }
        // Bit i of the mask belongs to cell i, and a set bit replaces the alternating colours with
        // green.
        const int palette = ((selectionMask >> i) & 1u) ? kPaletteGreen : (i % 2 == 0 ? 11 : 12);
        canvas.fillRect(cell, View::paletteColor(palette));
        const wchar_t ch = std::size_t(i) < planes.size() ? planes[std::size_t(i)] : L' ';
        std::wstring text;
        if (ch == L'-') {
            text = L"МОМЕНТЫ ИНЕРЦИИ";
        } else {
            // A digit reads as an ordinal, "1-Я ПЛОСКОСТЬ", while a letter takes a plain hyphen.
            // With supports set, cell 1 still says "ПЛОСКОСТЬ".
            const wchar_t* after = (ch >= L'0' && ch <= L'9') ? L"-Я " : L"-";
            text =
                format(supports && i != 1 ? L"%lc%lsОПОРА" : L"%lc%lsПЛОСКОСТЬ", wint_t(ch), after);
        }
        canvas.drawText(text, v.font(5), kWhite, cell, TF::Center | TF::Top | TF::SingleLine);
    }
}

void Controller::drawColumnValue(double value, ui::Canvas& canvas, int column) {
    const View& v = *_view;
    int x, top;
    if (mainConfig().item(setting::vertPlanes).getBool()) {
        x = v._leftMargin + v._columnWidth;
        // Matches the bottom-up cells of drawPlaneTitles: in the tall layout column 1 starts at
        // 713 and column 2 at 438.
        top = v._bandTop + (2 - column) * v._bandHeight / 2 + 66;
    } else {
        x = v._leftMargin + (column - 1) * v._columnWidth;
        top = 400;
    }
    drawValue(canvas, x, top, v._columnWidth, false, nullptr, value);
}

// ---------------------------------------------------------------------------
// Speed range and step counter

void Controller::drawSpeedRange(ui::Canvas& canvas, int speed, const wchar_t* first,
                                const wchar_t* second) {
    const ui::Font& font = _view->font(6);
    // A speed of 0 means none is given, so the limits from the settings are shown, their fractions
    // dropped by the int conversion.
    if (speed != 0) {
        canvas.drawText(format(L"n=%d минˉ¹", speed), font, kBlack, Rect{760, 76, 480, 40}, kAt);
    } else {
        const Config::Item& range = item(setting::revolution);
        canvas.drawText(format(L"n=%d—%d минˉ¹", int(range.getFloat(0)), int(range.getFloat(1))),
                        font, kBlack, Rect{780, 106, 460, 40}, kAt);
    }
    // Both texts keep left of the tool buttons ("Снимок!" at x 380) and the
    // dial: the name is shortened, the mode title wraps (at its own line
    // break too) in a smaller font where it must.
    if (first)
        canvas.drawText(first, font, kBlack, Rect::fromEdges(48, 44, kSpeedRangeTextRight, 84),
                        kAt | TF::EndEllipsis);
    if (second)
        drawWrapped(canvas, second, Rect::fromEdges(48, 76, kSpeedRangeTextRight, 140), {6, 0},
                    kBlack, TF::Left | TF::Top);
}

// step counts from 0: step 0 of 5 shows "1/5".
void Controller::drawStepCounter(ui::Canvas& canvas, int step, int count) {
    canvas.drawText(format(L"%d/%d", step + 1, count), _view->font(6), kBlack,
                    Rect::fromEdges(793, 210, 933, 250), TF::Center | TF::VCenter | TF::SingleLine);
}
