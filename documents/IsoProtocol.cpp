// The machine-test protocol: the page frame, the data of machine and test
// rotor with the test masses (page 1), the balancing runs (page 2), the Umar
// check and its chart (pages 3 and 4), the URR test and its diagram (pages 5
// and 6), the compensator test and the conclusions (page 7). The numbers and
// verdicts come from the evaluations; these pages only place them.
#include <algorithm>
#include <array>

#include "documents/IsoEvaluation.h"
#include "documents/IsoImages.h"
#include "documents/Protocol.h"
#include "documents/ProtocolText.h"
#include "settings/Config.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"

using documents::formatText;

namespace {

// The page of the machine-test protocol: the left edge and the width.
constexpr float L = kIsoLeft;
constexpr float W = kIsoWidth;
// The right end of the full-width rules: 46 + 517 = 563. The columns of every page are laid out
// between L and this edge.
constexpr float kRight = L + W;
constexpr float kSize = 9;
constexpr float kHeadingSize = 15;
constexpr float kHeaderSize = 7.5f;
// The light-blue boxes of the verdicts.
constexpr float kBox[3] = {0.7764f, 0.9176f, 0.9843f};
// Where the verdict boxes of pages 4 and 6 stand.
constexpr float kVerdictTop = 695;

// Looks a text up by its string key in the configuration handed to writeIso, whereas settingText
// below reads the main configuration by numeric id. The page header uses this one, the tables of
// page 1 the other.
std::wstring headerText(Config& header, const char* key) {
    return header.itemByKey(key).getStr();
}
std::wstring settingText(int id) {
    return mainConfig().item(id).getStr();
}
// The default %lg keeps up to six significant digits and drops trailing zeros, so 12.0 prints as
// "12" and 0.5 as "0,5". It suits parameters of varying precision; measured columns use f1 or f2
// so that their decimals line up.
std::wstring g(double v) {
    return isoNumberText(v);
}
// One fixed decimal, for run angles and for the added unbalances and masses: 7.0 prints as "7,0",
// where g would give "7".
std::wstring f1(double v) {
    return isoNumberText(v, L"%.1lf");
}
// Two fixed decimals, for unbalances and ratios. A value of 0.004 therefore prints as "0,00"; the
// verdict texts come ready from the evaluations and are not derived from these rounded figures.
std::wstring f2(double v) {
    return isoNumberText(v, L"%.2lf");
}
std::wstring d(int v) {
    return formatText(L"%d", v);
}

}  // namespace

// Joins the name to the same folder that writeIso hands to writeIsoImages. Callers pass the name
// constants of IsoImages.h, so the file written and the file drawn stay the same one.
std::wstring Protocol::isoImage(const char* name) const {
    return platform::wideFromPath(platform::pathFromWide(_setup.isoImageFolder) / name);
}

// Returns 0 on success and 1 when the document cannot be begun or ended. Everything is read and
// evaluated before the first page, because even the page header needs results: the page count and
// the printed page numbers.
int Protocol::writeIso(Config& header) {
    _left = kLeftMargin;
    _width = kPageWidth - kLeftMargin - kRightMargin;
    const LocalTime& start = _piece.seriesStart();
    // Must be set before the first page header, which prints it in the footer; page 1 repeats it
    // in the title line. It depends only on the start time, so printing the same series again
    // gives the same number.
    _protocolNumber = isoProtocolNumber(start.hour, start.minute, start.second);
    // Leaving here is harmless to the members below: _isoSeries and _iso have not been pointed at
    // anything yet.
    if (!_doc->begin()) return 1;

    // A folder that cannot be written leaves the diagrams out; the pages are
    // drawn all the same.
    documents::writeIsoImages(platform::pathFromWide(_setup.isoImageFolder));
    // The one read of the measured data for all seven pages. It moves the piece to run 33, so code
    // after this line must not count on the run that was current before.
    const IsoSeries series = readIsoSeries(_piece, mainConfig());
    const IsoEvaluation evaluation = evaluateIso(series);
    // Both members point at locals of this function. The drawing methods dereference them without
    // a null check, so they may be called only between this assignment and the reset further down.
    _isoSeries = &series;
    _iso = &evaluation;

    // Pages 1 and 2 get their header from here, and page 2 its newPage as well. The methods for
    // pages 3 to 7 start their own pages, since one call may draw one page or two.
    drawIsoPageHeader(header, 1);
    drawIsoTestSetup();
    _doc->newPage();
    drawIsoPageHeader(header, 2);
    drawIsoUmarRuns();
    drawIsoUmarCheck(header);
    drawIsoUrrTest(header);
    // These two calls share page 7 and must keep this order: the compensator test leaves in _y the
    // height at which the conclusions begin.
    drawIsoCompensatorTest(header);
    drawIsoConclusions();

    // The locals die on return, so the pointers are cleared rather than left dangling.
    _isoSeries = nullptr;
    _iso = nullptr;
    return _doc->end() ? 0 : 1;
}

// Draws the top of the page and also the footer. The argument is the layout page 1-7, not the
// number printed: when the Umar chart is left out, layout page 5 prints as 4 of 6.
void Protocol::drawIsoPageHeader(Config& header, int page) {
    constexpr float yh = kHeaderTop + 2;
    constexpr float kLine = 10;
    _doc->drawImage(L + 4 * W / 5, yh, W / 5, 40, _setup.isoLogoImage);
    // A third is about 172.3 points. The phone column gives up 25 points to the address column,
    // which therefore starts at about 193 instead of 218.
    const float third = W / 3;
    const char* address[] = {"head11", "head12", "head13"};
    const char* phones[] = {"head21", "head22", "head23"};
    text(L + third - 25, yh, third + 25, kLine, L"Адрес:", kHeaderSize);
    text(L, yh, third - 25, kLine, L"Контактные телефоны:", kHeaderSize);
    for (int i = 0; i < 3; ++i) {
        // The titles occupy the first line, so the three entries follow at 10, 20 and 30 points
        // below yh. Address and phone with the same index share a line.
        const float y = yh + kLine * (i + 1);
        typed(L + third - 25, y, 2 * (third + 25), kLine, headerText(header, address[i]),
              kHeaderSize);
        typed(L, y, third - 25, kLine, headerText(header, phones[i]), kHeaderSize);
    }

    // The footer numbers the pages that are there: without the Umar chart
    // the protocol has six.
    const LocalTime& start = _piece.seriesStart();
    const IsoPages& pages = _iso->pages;
    text(L, 790, 120, 12, formatText(L"Номер протокола: %d", _protocolNumber), kSize, true);
    text(L, 802, 120, 12,
         formatText(L"Дата испытаний: %02d.%02d.%4d", start.day, start.month, start.year), kSize,
         true);
    typed(L + 150, 790, 290, 12, L"ФИО эксперта: " + _piece.getString("expert"), kSize, true);
    typed(L + 150, 802, 290, 12, L"Организация: " + _piece.getString("manufacturerName"), kSize,
          true);
    // The table holds 0 for a page left out. That 0 is not printed, because drawIsoUmarCheck
    // returns before it asks for the header of page 4.
    text(L + 450, 790, 120, 12,
         formatText(L"Страница: %d", pages.number[static_cast<std::size_t>(page)]), kSize, true);
    text(L + 450, 802, 120, 12, formatText(L"Всего страниц: %d", pages.count), kSize, true);
}

// Page 1: machine and instrument, the test, the test rotor, the test masses.
void Protocol::drawIsoTestSetup() {
    const LocalTime& start = _piece.seriesStart();
    const IsoSeries& s = *_isoSeries;
    constexpr float y0 = kHeaderTop + kHeaderHeight;
    text(L, y0, W, 56, L"Протокол испытаний балансировочного станка", 24);
    text(L, y0 + 32, W, 56,
         formatText(L"№ %d от %02d.%02d.%4d согласно ГОСТ 20076-2007", _protocolNumber, start.day,
                    start.month, start.year),
         kSize, true);

    // Section 1: two columns of six rows.
    text(L, y0 + 55, W, 20, L"1. Данные балансировочного станка и измерительной системы",
         kHeadingSize, true);
    // One label and value pair of the tables on this page. The flag defaults to true, so only
    // values containing the |...| subscript marks have to set it.
    struct Item {
        const wchar_t* label;
        std::wstring value;
        bool typed = true;  // false: the program's own text, with subscripts
    };
    // Picks the drawing call by origin of the text. Entered values go through typed(); the
    // program's own go through text(), where the bars in "e|mar|" mark a subscript. A value with
    // such marks needs the flag set to false.
    auto itemValue = [&](float x, float y, float w, const Item& item) {
        if (item.typed)
            typed(x, y, w, 12, item.value, kSize);
        else
            text(x, y, w, 12, item.value, kSize);
    };
    const std::array<Item, 6> left = {{
        {L"Заказчик станка:", settingText(setting::orgName)},
        {L"Производитель станка:", settingText(setting::manufacturerName)},
        {L"Название станка:", settingText(setting::devName)},
        {L"Серийный номер станка:", settingText(setting::devSerial)},
        {L"Измерительная система:", settingText(setting::appName)},
        {L"Серийный номер системы:", settingText(setting::appSerial)},
    }};
    // Items 1.7 to 1.12. The accuracy and URR rows carry subscript marks and so are not typed; the
    // last row is a fixed statement that no setting influences.
    const std::array<Item, 6> right = {{
        {L"Тип станка:", settingText(setting::machineType)},
        {L"Тип привода:", _piece.isBeltDrive() ? L"ременный привод" : L"осевой привод"},
        {L"Направление вращения:", _piece.isReverseRotation() ? L"обратное (уменьшение угла)"
                                                              : L"нормальное (увеличение угла)"},
        {L"Точность балансировки:",
         formatText(L"e|mar| = %ls гмм/кг (%ls)", g(s.emar).c_str(), accuracyClassText(s.emar)),
         false},
        {L"Коэффициент уменьшения дисбаланса:",
         formatText(L"URR|claim| = %ls%%", g(s.urrClaim).c_str()), false},
        {L"Цепь условной балансировки:", L"присутствует"},
    }};
    // Sets the 310-point right column flush with the right edge: 46 + 517 - 310 = 253. The left
    // column ends at L + 190 = 236, which leaves a gap of 17 points.
    const float xr = L + W - 310;
    for (int i = 0; i < 6; ++i) {
        const float y = y0 + 80 + 16 * i;
        const auto& a = left[static_cast<std::size_t>(i)];
        const auto& b = right[static_cast<std::size_t>(i)];
        text(L, y, 119, 12, formatText(L"1.%d.", i + 1), kSize);
        text(L + 15, y, 104, 12, a.label, kSize);
        itemValue(L + 120, y, 69, a);
        // The right column continues the numbering of the left: row 0 is 1.1 and 1.7, row 5 is 1.6
        // and 1.12. Its labels start 20 points in rather than 15, giving the two-digit numbers
        // more room.
        text(xr, y, 179, 12, formatText(L"1.%d.", i + 7), kSize);
        text(xr + 20, y, 159, 12, b.label, kSize);
        itemValue(xr + 180, y, 129, b);
        // Rules separate rows, so the last row gets none. The other tables of this page follow the
        // same pattern.
        if (i < 5) {
            _doc->drawLine(L, y + 14, L + 190, y + 14);
            _doc->drawLine(xr, y + 14, xr + 310, y + 14);
        }
    }

    // Section 2: the test.
    text(L, y0 + 184, W, 20, L"2. Общая информация об испытаниях", kHeadingSize, true);
    const float y2 = y0 + 209;
    const std::array<Item, 4> test = {{
        {L"2.1. Организация, проводящая испытания:", settingText(setting::manufacturerName)},
        {L"2.2. Место проведения испытаний:", _piece.getString("manufacturerAddress")},
        {L"2.3. Лицо, проводящее измерения:", _operator},
        {L"2.4. Эксперт, ответственный за испытания:", _piece.getString("expert")},
    }};
    for (int i = 0; i < 4; ++i) {
        const float y = y2 + 16 * i;
        text(L, y, 199, 12, test[static_cast<std::size_t>(i)].label, kSize);
        itemValue(L + 200, y, W - 200, test[static_cast<std::size_t>(i)]);
        if (i < 3) _doc->drawLine(L, y + 14, L + 350, y + 14);
    }

    // Section 3: the test rotor (type B, number 4, three planes).
    text(L, y2 + 72, W, 20, L"3. Контрольный ротор и настройки измерительной системы", kHeadingSize,
         true);
    // The scheme is 680 x 600 pixels, so 170 x 150 points shows it at a quarter of its size
    // without distortion. A change of one side needs the matching change of the other.
    _doc->drawImage(L, y2 + 97, 170, 150, isoImage(documents::kIsoSchemeImage));
    PlaneGeometry geometry;
    _piece.getGeometry(&geometry);
    // Type, number and plane count are fixed texts that describe the one rotor this protocol is
    // written for. Only the serial number and the mass vary from one protocol to the next.
    const std::array<Item, 5> rotor = {{
        {L"3.1. Тип ротора:", L"B"},
        {L"3.2. Номер ротора:", L"4"},
        {L"3.3. Серийный номер ротора:", _docNumber},
        {L"3.4. Масса ротора:", g(s.rotorMass) + L" кг"},
        {L"3.5. Количество плоскостей:", L"3"},
    }};
    // A, B and C are the distances lettered in the scheme image: left bearing to plane 1, plane 1
    // to plane 2, plane 2 to right bearing. R and r come from the series, so the printed r is the
    // one the test-mass evaluation receives.
    const std::array<Item, 5> sizes = {{
        {L"3.6.", L"A = " + g(geometry.g[0]) + L" мм"},
        {L"3.7.", L"B = " + g(geometry.g[1]) + L" мм"},
        {L"3.8.", L"C = " + g(geometry.g[2]) + L" мм"},
        {L"3.9.", L"R = " + g(s.radius) + L" мм"},
        {L"3.10.", L"r = " + g(s.testRadius) + L" мм"},
    }};
    // The five rows span 76 points and start 40 below the top of the 150-point image, which puts
    // them about level with its middle.
    const float y3 = y2 + 137;
    const float xa = L + 200;
    for (int i = 0; i < 5; ++i) {
        const float y = y3 + 16 * i;
        const auto& a = rotor[static_cast<std::size_t>(i)];
        const auto& b = sizes[static_cast<std::size_t>(i)];
        text(xa, y, 119, 12, a.label, kSize);
        itemValue(xa + 120, y, 44, a);
        text(xa + 185, y, 19, 12, b.label, kSize);
        itemValue(xa + 205, y, 44, b);
        if (i < 4) {
            _doc->drawLine(xa, y + 14, xa + 165, y + 14);
            _doc->drawLine(xa + 185, y + 14, xa + 250, y + 14);
        }
    }

    // Section 4: the test masses; an item with two label lines takes 30
    // points, with its value between them.
    text(L, y3 + 120, W, 20, L"4. Расчет масс контрольных грузов", kHeadingSize, true);
    struct MassItem {
        const wchar_t* first;
        const wchar_t* second;  // null: a one-line item
    };
    // Matched by index with masses.texts, so the order here must stay that of the evaluation.
    // Inserting or moving an item on one side only would print a value beside the wrong label.
    constexpr MassItem kMassItems[8] = {
        {L"Минимально достижимый остаточный дисбаланс:", nullptr},
        {L"Минимально достижимый остаточный дисбаланс на плоскость:", nullptr},
        {L"Дисбаланс для проверки минимально достижимого", L"остаточного дисбаланса U|mar|:"},
        {L"Контрольный груз для проверки минимально",
         L"достижимого остаточного дисбаланса U|mar|:"},
        {L"Стационарный дисбаланс для проверки", L"коэффициента уменьшения дисбаланса URR:"},
        {L"Стационарный контрольный груз для проверки коэффициента:", nullptr},
        {L"Перемещаемый дисбаланс для проверки", L"коэффициента уменьшения дисбаланса URR:"},
        {L"Перемещаемый контрольный груз для проверки",
         L"коэффициента уменьшения дисбаланса URR (2 шт.):"},
    };
    // A running position, because the items differ in height. Three one-line items of 16 points
    // and five two-line items of 30 take 198 points in all; a further label line needs that much
    // more room above the footer at 790.
    float y = y3 + 145;
    for (int i = 0; i < 8; ++i) {
        const MassItem& item = kMassItems[i];
        const std::wstring& value = _iso->masses.texts[static_cast<std::size_t>(i)];
        text(L, y, 319, 12, formatText(L"4.%d.", i + 1), kSize);
        text(L + 15, y, 304, 12, item.first, kSize);
        float next = y + 16;
        if (item.second) {
            text(L + 320, y + 10, W - 321, 12, value, kSize);
            text(L + 15, y + 14, 304, 12, item.second, kSize);
            next = y + 30;
        } else {
            text(L + 320, y, W - 321, 12, value, kSize);
        }
        // Drawn 2 points above the next item, whichever height this one had: at y + 14 after one
        // line, at y + 28 after two.
        if (i < 7) _doc->drawLine(L, next - 2, kRight, next - 2);
        y = next;
    }
}

// Page 2: the initial unbalance, the added unbalances and the balancing of
// the test rotor.
void Protocol::drawIsoUmarRuns() {
    const IsoBalancing& b = _iso->balancing;
    // Left edges of the columns, index 0 for plane 1 and 1 for plane 2. Each kind of column
    // repeats after 137 points, the width of a plane title, so moving one plane's column means
    // moving its partner too.
    constexpr float kValue[2] = {123, 260};
    constexpr float kAngle[2] = {167, 304};
    constexpr float kMass[2] = {223, 360};
    // Nearly the same place as the mass column of plane 2. They do not collide, since table 5.2
    // has masses but no corrections and table 5.3 the reverse.
    constexpr float kCorrection = 361;
    constexpr float kVerdict = 436;
    // Takes the y of the text row that follows and draws 6 points above it. A rule and the titles
    // below it can thus be called with the same number.
    auto rule = [&](float y) { _doc->drawLine(L, y - 6, kRight, y - 6); };
    auto bold = [&](float x, float y, float w, const std::wstring& s) {
        text(x, y, w, 12, s, kSize, true);
    };
    auto planeTitles = [&](float y) {
        bold(kValue[0], y, 137, L"Дисбаланс, плоскость 1");
        bold(kValue[1], y, 137, L"Дисбаланс, плоскость 2");
    };
    // Measured unbalances have a one-line angle title. The added masses of 5.2 pass false and get
    // the two-line title for the angle at which a mass is mounted.
    auto valueTitles = [&](float y, bool angleOnly) {
        for (int p = 0; p < 2; ++p) {
            bold(kValue[p], y, 44, L"Значение");
            bold(kValue[p], y + 12, 44, L"(U|mar|)");
            bold(kAngle[p], y, 56, angleOnly ? L"Угол (°)" : L"Угол");
            if (!angleOnly) bold(kAngle[p], y + 12, 56, L"установки (°)");
        }
    };
    // The values of a run: D / Umar and the angle of both test planes.
    auto runValues = [&](int run, float y, float h) {
        for (std::size_t p = 0; p < 2; ++p) {
            const IsoVector& v = b.runs[static_cast<std::size_t>(run)][p];
            text(kValue[p], y, 44, h, f2(v.value), kSize);
            text(kAngle[p], y, 44, h, f1(v.angle), kSize);
        }
    };

    text(L, 86, W, 20, L"5. Проверка минимально достижимого остаточного дисбаланса U|mar|",
         kHeadingSize, true);
    text(L, 111, W, 12,
         L"5.1. Проверка начальных дисбалансов контрольного ротора в контрольных плоскостях "
         L"(< 5 × U|mar|)",
         kSize);
    rule(135);
    planeTitles(135);
    bold(kVerdict, 135, 120, L"Заключение");
    rule(159);
    bold(L, 159, 77, L"Балансировочные");
    bold(L, 171, 77, L"циклы");
    valueTitles(159, true);
    rule(195);
    text(L, 195, 77, 12, L"1", kSize);
    // A run the series lacks reads as zero and prints as "0,00" and "0,0". The verdict beside it
    // is what tells a missing run from a well balanced one.
    runValues(0, 195, 12);
    text(kVerdict, 195, 120, 12, b.verdicts[0], kSize);

    text(L, 279, W, 12,
         L"5.2. Внесение дисбалансов 5 ... 10 × U|mar| на контрольный ротор вблизи контрольных "
         L"плоскостей 1 и 2",
         kSize);
    rule(303);
    planeTitles(303);
    rule(327);
    valueTitles(327, false);
    bold(kMass[0], 327, 56, L"Масса");
    bold(kMass[0], 339, 56, L"m|1| (г)");
    bold(kMass[1], 327, 56, L"Масса");
    bold(kMass[1], 339, 56, L"m|2| (г)");
    rule(363);
    // The mounting angle uses g, so 30 degrees prints as "30" and not "30,0", while the unbalance
    // and the mass keep one decimal.
    for (std::size_t p = 0; p < 2; ++p) {
        text(kValue[p], 363, 44, 12, f1(b.addedValue[p]), kSize);
        text(kAngle[p], 363, 44, 12, g(b.addedAngle[p]), kSize);
        text(kMass[p], 363, 44, 12, f1(b.addedMass[p]), kSize);
    }

    text(L, 399, W, 12, L"5.3. Балансировка контрольного ротора", kSize);
    rule(423);
    planeTitles(423);
    bold(kCorrection, 423, 70, L"№ коррекции");
    bold(kVerdict, 423, 120, L"Заключение");
    rule(447);
    bold(L, 447, 77, L"Балансир.");
    bold(L, 459, 77, L"циклы");
    valueTitles(447, true);
    float y = 483;
    rule(y);
    // Runs 1-4 take 18 points each and runs 5 and 6 take 32, because of their notes. The rows
    // start at 483, 501, 519, 537, 555 and 587, and the table ends at 619.
    for (int run = 1; run <= 6; ++run) {
        text(L, y, 123, 14, formatText(L"Пуск %d", run), kSize);
        const std::wstring& verdict = b.verdicts[static_cast<std::size_t>(run)];
        // Runs 1 to 4 are the corrections, and the correction number equals the run number. The
        // last two runs follow without a correction, so that column says so instead of giving a
        // number.
        if (run <= 4) {
            text(kVerdict, y, 120, 14, verdict, kSize);
            text(kCorrection, y, 60, 14, d(run), kSize);
            runValues(run, y, 14);
            _doc->drawLine(L, y + 14, kRight, y + 14);
            y += 18;
            continue;
        }
        // The residual unbalance and the run after turning the coordinate
        // system: a note in small type under the run's name.
        const float y1 = y + 7;
        text(kVerdict, y1, 120, 14, verdict, kSize);
        if (run == 6) text(kVerdict, y1 + 10, 100, 14, b.umarTestNote, kSize);
        constexpr float kNoteSize = 7;
        text(L, y1 + 3, 120, 10, run == 5 ? L"(остаточный" : L"(поворот системы", kNoteSize);
        text(L, y1 + 10, 120, 10, run == 5 ? std::wstring(L"дисбаланс)") : b.rotationNote,
             kNoteSize);
        text(kCorrection, y1, 60, 14, L"Не допуск.", kSize);
        runValues(run, y1, 14);
        // The separator lies 28 points down, below the two note lines; run 6 ends the table and
        // gets none.
        if (run == 5) _doc->drawLine(L, y + 28, kRight, y + 28);
        y += 32;
    }
}

// Pages 3 and 4: the check list of the Umar runs and their chart; without
// any Umar run page 3 keeps only its titles and page 4 is left out.
void Protocol::drawIsoUmarCheck(Config& header) {
    const IsoUmarCheck& u = _iso->umar;
    _doc->newPage();
    drawIsoPageHeader(header, 3);
    text(L, 117, W, 12,
         L"5.4. Контрольный лист для оценки минимально достижимого остаточного дисбаланса", kSize);
    _doc->drawLine(L, 135, kRight, 135);
    auto bold = [&](float x, float y, float w, float h, const std::wstring& s) {
        text(x, y, w, h, s, kSize, true);
    };
    bold(L, 141, 232, 12, L"Положение контрольного");
    bold(L, 153, 232, 12, L"груза (°)");
    bold(232, 141, 200, 12, L"Значение дисбаланса");
    bold(232, 153, 200, 12, L"(U|mar|)");
    bold(434, 141, 128, 12, L"Относительное значение");
    bold(434, 153, 128, 12, L"дисбаланса");
    _doc->drawLine(L, 171, kRight, 171);
    for (float x : {232.0f, 434.0f}) {
        bold(x, 177, 64, 12, L"Плоскость 1");
        bold(x + 64, 177, 64, 12, L"Плоскость 2");
    }
    _doc->drawLine(L, 195, kRight, 195);
    // Only the Umar runs actually there are listed, so an incomplete series gives a shorter table
    // with the sums moved up under it.
    const int n = u.rows;
    // This must agree with the condition isoPages uses for leaving out the chart. If page 4 were
    // drawn all the same, its footer would show page number 0. The verdict of section 5.6 stands
    // on page 4 and is left out with it.
    if (n < 1) return;

    float y = 201;
    // Rows are 18 points apart from 201 on. With all twelve runs the sum stands at 201 + 12 x 18 =
    // 417 and the mean at 435.
    for (int k = 0; k < n; ++k, y += 18) {
        const IsoUmarRow& row = u.row[static_cast<std::size_t>(k)];
        text(L, y, 64, 14, d(row.position), kSize);
        for (std::size_t p = 0; p < 2; ++p) {
            text(232 + 64 * p, y, 64, 14, f2(row.value[p]), kSize);
            text(434 + 64 * p, y, 64, 14, f2(row.relative[p]), kSize);
        }
        _doc->drawLine(L, y + 14, kRight, y + 14);
    }
    // As a relative value is n D / S_p, that column adds up to n and averages 1 when S_p is not
    // zero: twelve runs give 12,00 and 1,00. Other figures there point to an error in the
    // evaluation.
    bold(L, y, 64, 14, L"Сумма");
    for (std::size_t p = 0; p < 2; ++p) {
        bold(232 + 64 * p, y, 64, 14, f2(u.sum[p]));
        bold(434 + 64 * p, y, 64, 14, f2(u.relativeSum[p]));
    }
    _doc->drawLine(L, y + 14, kRight, y + 14);
    y += 18;
    bold(L, y, 200, 14, L"Среднеарифметическое");
    for (std::size_t p = 0; p < 2; ++p) {
        bold(232 + 64 * p, y, 64, 14, f2(u.mean[p]));
        bold(434 + 64 * p, y, 64, 14, f2(u.relativeMean[p]));
    }

    _doc->newPage();
    drawIsoPageHeader(header, 4);
    text(L, 117, W, 14, L"5.5. График для оценки минимально достижимого остаточного дисбаланса",
         kSize);
    // The square image of 1805 pixels is scaled to 517 points and ends at 676, above the verdict
    // box at 695. The dots arrive as finished page positions, so moving or resizing the image here
    // alone would shift the chart away from them.
    _doc->drawImage(L, 159, W, W, isoImage(documents::kUmarSchemeImage));
    // One dot image serves both planes, because each plane has its own chart within the image and
    // the place alone tells them apart. The URR diagram overlays the planes and needs two colours.
    const std::wstring dot = isoImage(documents::kIsoDot1Image);
    for (const IsoDot& p : u.dots)
        _doc->drawImage(static_cast<float>(p.x), static_cast<float>(p.y), 10, 10, dot);
    // The box comes before its text, which the fill would otherwise cover. It reaches from 695 to
    // 741; the three lines at 700, 712 and 724 fit, a fourth would not.
    _doc->fillRect(L, kVerdictTop, W, 46, kBox[0], kBox[1], kBox[2]);
    for (std::size_t i = 0; i < u.verdict.size(); ++i)
        text(L + 5, 700 + 12 * i, W - 10, 12, u.verdict[i], kSize);
}

// Pages 5 and 6: the check list of the URR runs and the URR diagram.
void Protocol::drawIsoUrrTest(Config& header) {
    const IsoUrrTest& t = _iso->urr;
    _doc->newPage();
    drawIsoPageHeader(header, 5);
    text(L, 89, W, 20, L"6. Коэффициент уменьшения дисбаланса URR в двух плоскостях", kHeadingSize,
         true);
    text(L, 126, W, 12, L"6.1. Контрольный лист URR-испытания в двух плоскостях", kSize);
    auto bold = [&](float x, float y, float w, const std::wstring& s) {
        text(x, y, w, 12, s, kSize, true);
    };
    // Plane 2 repeats the value, angle and relative columns 161 points to the right. The mass
    // columns repeat after 85 points, each split into halves of 42.5 for the stationary and the
    // travelling mass.
    constexpr float kValue[2] = {275, 436};
    constexpr float kAngle[2] = {319, 480};
    constexpr float kRelative[2] = {363, 524};
    constexpr float kStationary[2] = {82, 167};
    constexpr float kTravelling[2] = {124.5f, 209.5f};

    _doc->drawLine(L, 144, kRight, 144);
    bold(L, 150, 36, L"Пуск");
    bold(82, 150, 193, L"Угловое положение контрольных грузов, (°)");
    bold(kValue[0], 150, 132, L"Дисбаланс, плоскость 1");
    bold(kValue[1], 150, 132, L"Дисбаланс, плоскость 2");
    _doc->drawLine(L, 168, kRight, 168);
    for (int p = 0; p < 2; ++p) {
        bold(kStationary[p], 174, 85, p == 0 ? L"Плоскость 1" : L"Плоскость 2");
        bold(kValue[p], 174, 44, L"Значение");
        bold(kValue[p], 186, 44, L"(гмм)");
        bold(kAngle[p], 174, 44, L"Угол (°)");
        bold(kRelative[p], 174, 44, L"Относит.");
        bold(kRelative[p], 186, 44, L"значение");
        bold(kRelative[p], 198, 44, L"(U|station|)");
    }
    _doc->drawLine(L, 212, kRight, 212);
    for (int p = 0; p < 2; ++p) {
        text(kStationary[p], 216, 42.5f, 12, L"Стацио-", kSize);
        text(kStationary[p], 228, 42.5f, 12, L"нарный", kSize);
        text(kTravelling[p], 216, 42.5f, 12, L"Переме-", kSize);
        text(kTravelling[p], 228, 42.5f, 12, L"щаемый", kSize);
    }
    // All eleven rows are printed even when the series is incomplete; unlike the Umar table, this
    // one does not shrink. Row k shows run 18 + k of the series and lies at 246 + 18 (k - 1), the
    // last one at 426.
    for (int k = 1; k <= kIsoUrrRuns; ++k) {
        const float y = 246 + 18 * (k - 1);
        const IsoUrrRow& row = t.row[static_cast<std::size_t>(k - 1)];
        _doc->drawLine(L, y - 3, kRight, y - 3);
        text(L, y, 36, 18, d(k), kSize);
        // The stationary masses stay at 0° and 90° in every run, so they are fixed texts. Only the
        // travelling angles vary and come from the evaluation.
        text(kStationary[0], y, 42.5f, 18, L"0", kSize);
        text(kStationary[1], y, 42.5f, 18, L"90", kSize);
        for (std::size_t p = 0; p < 2; ++p) {
            text(kTravelling[p], y, 42.5f, 18, d(row.travellingAngle[p]), kSize);
            text(kValue[p], y, 44, 18, f2(row.unbalance[p].value), kSize);
            text(kAngle[p], y, 44, 18, f2(row.unbalance[p].angle), kSize);
            text(kRelative[p], y, 44, 18, f2(row.relative[p]), kSize);
        }
    }

    _doc->newPage();
    drawIsoPageHeader(header, 6);
    // The diagram first: its heading stands on the diagram's top margin.
    const float s = W / documents::kUrrSchemePixels;
    _doc->drawImage(L, 117, W, W, isoImage(documents::kUrrSchemeImage));
    text(L, 117, W, 18, L"6.2. Диаграмма оценки URR", kSize);
    const std::wstring dots[2] = {isoImage(documents::kIsoDot1Image),
                                  isoImage(documents::kIsoDot2Image)};
    // The legend dots must meet the labels drawn into the image at pixel rows 1218 and 1256. With
    // s = 517 / 1893, about 0.273 points per pixel, the first lands near (336, 449.7) and the
    // second about 10.4 points lower. Moving the legend means changing drawUrrDiagram too.
    _doc->drawImage(L + 1062 * s, 117 + 1218 * s, 5, 5, dots[0]);
    _doc->drawImage(L + 1062 * s, 117 + 1256 * s, 5, 5, dots[1]);
    for (const IsoUrrRow& row : t.row)
        for (std::size_t p = 0; p < 2; ++p)
            _doc->drawImage(static_cast<float>(row.dot[p].x), static_cast<float>(row.dot[p].y), 5,
                            5, dots[p]);
    _doc->fillRect(L, kVerdictTop, W, 46, kBox[0], kBox[1], kBox[2]);
    for (std::size_t i = 0; i < t.verdict.size(); ++i)
        text(L + 5, 700 + 12 * i, W - 10, 12, t.verdict[i], kSize);
}

// Page 7, section 7: the compensator test.
void Protocol::drawIsoCompensatorTest(Config& header) {
    const IsoCompensatorTest& c = _iso->compensator;
    _doc->newPage();
    drawIsoPageHeader(header, 7);
    text(L, 87, W, 20, L"7. Проверка работы цепи условной балансировки", kHeadingSize, true);
    // NotRun and NotCompleted take the same short way: one box with the reason, and no table,
    // since its rows would hold values that were not measured.
    if (c.state != IsoCompensatorState::Done) {
        _doc->fillRect(L, 107, W, 22, kBox[0], kBox[1], kBox[2]);
        text(L + 5, 112, W, 12, c.notDoneText, kSize);
        // The conclusions move up to just below the box, which ends at 129. Every way out of this
        // method has to set _y.
        _y = 136;
        return;
    }

    text(L, 112, W, 12, L"7.1. Контрольный лист испытания компенсационной способности", kSize);
    auto bold = [&](float x, float y, float w, const std::wstring& s) {
        text(x, y, w, 12, s, kSize, true);
    };
    constexpr float kValue[2] = {390, 480};
    constexpr float kAngle[2] = {434, 524};
    _doc->drawLine(L, 130, kRight, 130);
    bold(L, 136, 41, L"Пуск");
    bold(220, 136, 164, L"Угловое положение");
    bold(220, 148, 164, L"контрольных грузов (°)");
    for (int p = 0; p < 2; ++p) {
        bold(kValue[p], 136, 132, L"Дисбаланс,");
        bold(kValue[p], 148, 132, p == 0 ? L"плоскость 1" : L"плоскость 2");
    }
    _doc->drawLine(L, 166, kRight, 166);
    bold(220, 172, 82, L"Плоскость 1");
    bold(302, 172, 82, L"Плоскость 2");
    for (int p = 0; p < 2; ++p) {
        bold(kValue[p], 172, 44, L"Значение");
        bold(kValue[p], 184, 44, L"(гмм)");
        bold(kAngle[p], 172, 44, L"Угол (°)");
    }
    _doc->drawLine(L, 198, kRight, 198);
    for (float x : {220.0f, 302.0f}) {
        text(x, 202, 41, 12, L"Стацио-", kSize);
        text(x, 214, 41, 12, L"нарный", kSize);
        text(x + 41, 202, 41, 12, L"Переме-", kSize);
        text(x + 41, 214, 41, 12, L"щаемый", kSize);
    }

    // The angle cells of the four runs: stationary and travelling masses of
    // plane 1, then of plane 2.
    constexpr const wchar_t* kAngles[4][4] = {{L"-", L"-", L"-", L"-"},
                                              {L"30", L"150", L"150", L"30"},
                                              {L"30", L"330", L"150", L"210"},
                                              {L"30", L"-", L"150", L"-"}};
    constexpr const wchar_t* kRows[4][3] = {
        {L"Проверка дисбаланса", L"контрольного ротора", L"(< 5 × U|mar| в каждой плоскости)"},
        {L"1-й компенсационный пуск", nullptr, nullptr},
        {L"2-й компенсационный пуск", nullptr, nullptr},
        {L"Пуск без перемещаемых", L"контрольных грузов, цепь", L"компенсации активна"},
    };
    // Rows vary in height with their description. Three lines take 24 + 18 = 42 points and one
    // line takes 18, so the rows start at 232, 274, 292 and 310, and y ends at 352.
    float y = 232;
    // The angle and description tables have exactly four rows. Raising kIsoCompensatorRuns without
    // extending both would read past their ends.
    for (std::size_t j = 0; j < kIsoCompensatorRuns; ++j) {
        _doc->drawLine(L, y - 3, kRight, y - 3);
        text(L, y, 41, 18, d(static_cast<int>(j) + 1), kSize);
        for (std::size_t i = 0; i < 4; ++i)
            text(220 + 41 * i, y, 41, 18, kAngles[j][i], kSize);
        for (std::size_t p = 0; p < 2; ++p) {
            text(kValue[p], y, 44, 18, f2(c.row[j][p].value), kSize);
            text(kAngle[p], y, 44, 18, f2(c.row[j][p].angle), kSize);
        }
        float last = y;
        // A null ends the description early. The bound is tested first, so a full row of three
        // lines does not read a fourth entry.
        for (std::size_t i = 0; i < 3 && kRows[j][i]; ++i) {
            last = y + 12 * i;
            text(L + 16, last, 220, 18, kRows[j][i], kSize);
        }
        // Measured from the last line printed, not from the top of the row, so a longer
        // description pushes down all that follows, the conclusions included.
        y = last + 18;
    }

    y += 4.5f;
    _doc->fillRect(L, y - 5, W, 34, kBox[0], kBox[1], kBox[2]);
    text(L + 5, y, W - 10, 12, c.verdict[0], kSize);
    text(L + 5, y + 12, W - 10, 12, c.verdict[1], kSize);
    // The verdict box starts at y - 5 and is 34 high, so it ends at y + 29; the next heading
    // follows 7 points below. With the rows above, _y becomes 392.5.
    _y = y + 36;
}

// Page 7, section 8: the conclusions below the compensator test.
void Protocol::drawIsoConclusions() {
    const IsoConclusions& c = _iso->conclusions;
    // Continues on page 7 from the _y of the compensator test: 392.5 after the full table, 136
    // when the test was not done. No new page is started here.
    text(L, _y, W, 20, L"8. Выводы", kHeadingSize, true);
    const float top = _y + 30;
    // The height is fixed and does not follow the number of lines. The box ends at top + 149, so a
    // 12-point line fits only while its dy is at most 137.
    _doc->fillRect(L, top - 5, W, 154, kBox[0], kBox[1], kBox[2]);
    for (const IsoLine& line : c.lines)
        text(L + 5, top + static_cast<float>(line.dy), W - 10, 12, line.text, kSize);
}
