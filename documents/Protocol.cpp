// The protocol writer: header files, the choice of the document, and the
// balancing protocol in its full and its compact form.
#include "documents/Protocol.h"

#include <algorithm>

#include "documents/PdfDoc.h"
#include "documents/ProtocolText.h"
#include "documents/WinDoc.h"
#include "settings/Config.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/ProtocolWriter.h"

using documents::formatText;
using documents::numberText;

namespace {

// Both header files use these six keys. head11 to head13 are the address lines and head21 to
// head23 the phone lines, and drawHeader tests the first of each three to decide whether to print
// the block.
constexpr const char* kHeaderKeys[] = {"head11", "head12", "head13", "head21", "head22", "head23"};

// Column titles are bold and smaller, two lines high.
constexpr float kTitleSize = 9;
constexpr float kTitleHeight = 32;
// The number column of the run table.
constexpr float kNumberColumn = 33;
// Rows of the rotor data.
constexpr float kDataRow = 15;
// The conclusion starts this far below the table, but never lower than
// kConclusionLowest.
constexpr float kConclusionGap = 50;
constexpr float kConclusionLowest = 750;
// The compact form: one text every 45 points, and the tear-off lines below
// the operator.
constexpr float kCompactLine = 45;
// A share of the layout width, not points: the compact width is 595 - 0 - 32 = 563, so the
// tear-off lines end at 450.4.
constexpr float kCompactWidth = 0.8f;
constexpr float kTearOff1 = 180;
constexpr float kTearOff2 = 360;

// The longest unit names the places of the protocol take.
constexpr std::size_t kToleranceUnitChars = 16;
// Unit names are cut by characters with substr(0, n), which leaves a shorter name whole.
constexpr std::size_t kTitleUnitChars = 119;
constexpr std::size_t kCompactUnitChars = 8;

// The runtime setting of the mandrel compensation is switched for the
// protocol's results and given back afterwards, so that the screens go on
// computing as they did.
class MandrelCompensation {
public:
    // _old must be read before setBool changes the item. The initializers run in the order the
    // members are declared, so _item has to stay declared above _old.
    explicit MandrelCompensation(bool on)
        : _item(mainConfig().item(setting::mandrelCompensation)), _old(_item.getBool()) {
        _item.setBool(on);
    }
    // Runs on every way out of the scope, an exception included, so no return path has to restore
    // the setting itself.
    ~MandrelCompensation() { _item.setBool(_old); }
    // A copy would write the old value back a second time, possibly while the other object still
    // needs the switched one.
    MandrelCompensation(const MandrelCompensation&) = delete;
    MandrelCompensation& operator=(const MandrelCompensation&) = delete;

private:
    Config::Item& _item;
    bool _old;
};

std::wstring settingText(int id) {
    return mainConfig().item(id).getStr();
}

std::wstring headerText(Config& header, const char* key) {
    return header.itemByKey(key).getStr();
}

}  // namespace

// The workpiece is kept by reference and must outlive the protocol. Its name is read once here, so
// a later renaming does not reach the output. The document does not exist until write chooses one.
Protocol::Protocol(Piece& piece, std::wstring operatorName, std::wstring docNumber,
                   std::wstring client, documents::ProtocolSetup setup)
    : _piece(piece),
      _operator(std::move(operatorName)),
      _pieceName(piece.getName(false)),
      _docNumber(std::move(docNumber)),
      _client(std::move(client)),
      _setup(std::move(setup)) {}

Protocol::~Protocol() = default;

// The scheme of the workpiece picks the header file and the layout, and `path` picks the document:
// a path always means a PDF, whatever the printer settings say. _doc has to be set before writeIso
// or writeBalancing runs, because both draw on it.
int Protocol::write(const std::wstring* path) {
    const bool iso = _piece.isTestScheme();
    Config header;
    for (const char* key : kHeaderKeys)
        header.addStr(0, key, L"", nullptr);
    // Loaded after the keys were added with empty texts, as an empty first line is what makes
    // drawHeader leave a block out.
    header.load(iso ? documents::kIsoHeaderFile : documents::kBalancingHeaderFile);

    // Has to be a named local: it lives until write returns, so all results read while drawing are
    // computed under the switched setting. It is on for a workpiece with a mandrel and off for one
    // without.
    MandrelCompensation compensation(!_piece.hasNoMandrel());

    bool compact = false;
    // A second, non-owning view of the document in _doc, needed because jobWaits is asked on a
    // WinDoc. It stays null for a PDF.
    WinDoc* printer = nullptr;
    if (path) {
        auto pdf = std::make_unique<PdfDoc>(*path);
        pdf->setAuthor(_operator);
        _doc = std::move(pdf);
    } else if (!iso && mainConfig().item(setting::thermalPrinter).getBool()) {
        // The compact strip form exists for the balancing protocol only: the
        // machine test is printed on the full form on any printer.
        auto doc = std::make_unique<WinDoc>(_setup.logo, _setup.printSink);
        // Taken before the move, which leaves `doc` empty.
        printer = doc.get();
        _doc = std::move(doc);
        compact = true;
    } else {
        auto doc = std::make_unique<WinDoc>(nullptr, _setup.printSink);
        printer = doc.get();
        _doc = std::move(doc);
    }
    const int result = iso ? writeIso(header) : writeBalancing(header, compact);
    // The printer is asked only after a successful output, so a failure keeps its code and is not
    // reported as a waiting job.
    return result == kProtocolDone && printer && printer->jobWaits() ? kProtocolWaits : result;
}

// Saves the workpiece's current run and results, draws, puts both back and then closes the
// document. The drawing steps depend on their order: each leaves in _y the place where the next
// one starts, and the table header also sets the columns that drawRunRow uses.
int Protocol::writeBalancing(Config& header, bool compact) {
    _left = compact ? 0 : kLeftMargin;
    // 595 - 46 - 32 = 517 points for the full form, 563 for the compact one.
    _width = kPageWidth - _left - kRightMargin;
    _labelSize = kLabelSize;
    // Leaves before anything of the workpiece was saved or changed, so there is nothing to give
    // back on this path.
    if (!_doc->begin()) return 1;

    // Also fills _runCount, which the table and the compact form need to find the last run.
    const int current = _piece.getRunIndex(&_runCount);
    double* saved = nullptr;
    _piece.copyResults(&saved, false, false);

    if (compact) {
        drawThermalForm();
    } else {
        drawHeader(header);
        drawRotorData();
        drawRunTableHeader();
        const int rows = std::min(kMaxRows, _runCount);
        // With 14 runs the rows show runs 1 to 9 and then 14; runs 10 to 13 are not printed. With
        // ten or fewer, row and run are the same.
        for (int i = 0; i < rows; ++i) {
            // With more runs than rows the last row shows the last run.
            const int run = i == kMaxRows - 1 ? _runCount - 1 : i;
            text(_left + kInset, _y, kNumberColumn - 2 * kInset - 1.5f, kRowHeight,
                 formatText(L"%d", run + 1), _labelSize);
            // drawRunRow adds kGroupGap before every group, the first included, so the start is
            // moved back by it and the first value lands right after the number column.
            drawRunRow(run, _left + kNumberColumn - kGroupGap, _y);
            _y += kRowHeight + 2 * kInset;
        }
        // Has to come after the rows and before the restoring below: the verdict is taken from the
        // current results, which reading the last row's run has left.
        drawConclusion();
    }

    _piece.selectRun(current);
    // The results are put back after the run is selected, so that the saved table is what remains
    // in the end.
    _piece.copyResults(&saved, true, false);
    // Closing comes last, so the workpiece is already restored even when the output fails.
    return _doc->end() ? 0 : 1;
}

void Protocol::text(float x, float y, float w, float h, const std::wstring& s, float size,
                    bool bold) {
    _doc->drawText(x, y, w, h, s, bold ? 1 : 0, size, Doc::kAlignLeft);
}

void Protocol::typed(float x, float y, float w, float h, const std::wstring& s, float size,
                     bool bold) {
    // kPlainText keeps a "|" in a customer's or rotor's name as a character instead of a subscript
    // mark.
    _doc->drawText(x, y, w, h, s, bold ? 1 : 0, size, Doc::kAlignLeft | Doc::kPlainText);
}

std::vector<int> Protocol::planeOrder() {
    if (_piece.isSinglePlaneFactors()) return {2};
    std::vector<int> planes;
    // Starts from plane 0 and follows nextPlane until it gives 0. The size check ends the loop at
    // kPlanes entries even if 0 never comes.
    for (int plane = _piece.nextPlane(0, false); plane != 0 && planes.size() < workpiece::kPlanes;
         plane = _piece.nextPlane(plane, false))
        planes.push_back(plane);
    return planes;
}

// An empty plane list counts as in tolerance. The answer depends on which run's results are
// current when it is called.
bool Protocol::inTolerance() {
    for (int plane : planeOrder())
        if (_piece.isOutOfTolerance(plane)) return false;
    return true;
}

void Protocol::drawHeader(Config& header) {
    const float l = _left;
    const float w = _width;
    _doc->drawImage(l + 4 * w / 5, kHeaderTop, w / 5, kHeaderHeight, _setup.headerImage);

    // The address block stands right of the phone block; each is left out
    // when its first line is empty.
    constexpr float kLine = 12;
    constexpr float kSize = 9;
    // The phone block gives 25 points of its third to the address: with a width of 517 it is 147.3
    // wide and ends at 193.3, exactly where the address block begins.
    const float third = w / 3;
    if (!headerText(header, "head11").empty()) {
        const float x = l + third - 25;
        text(x, kHeaderTop, third + 25, kLine, L"Адрес:", kSize);
        const char* lines[] = {"head11", "head12", "head13"};
        for (int i = 0; i < 3; ++i)
            typed(x, kHeaderTop + kLine * (i + 1), 2 * (third + 25), kLine,
                  headerText(header, lines[i]), kSize);
    }
    if (!headerText(header, "head21").empty()) {
        text(l, kHeaderTop, third - 25, kLine, L"Контактные телефоны:", kSize);
        const char* lines[] = {"head21", "head22", "head23"};
        for (int i = 0; i < 3; ++i)
            typed(l, kHeaderTop + kLine * (i + 1), third - 25, kLine, headerText(header, lines[i]),
                  kSize);
    }

    text(l, 74, w, 38, L"Протокол балансировки", 33, true);
    text(l, 124, w, 25, L"Данные станка и прибора", 19.8f);
    _doc->drawLine(l, 156, l + w, 156);

    const float labelWidth = kColumn1 - 1.5f;
    text(l, 164, labelWidth, kRowHeight, L"Станок:", _labelSize);
    text(l, 180, labelWidth, kRowHeight, L"Прибор:", _labelSize);
    typed(l + kColumn1, 164, kColumn2, kRowHeight, settingText(setting::devName), kValueSize);
    typed(l + kColumn1, 180, kColumn2, kRowHeight, settingText(setting::appName), kValueSize);
    const float x3 = l + kColumn1 + kColumn2;
    text(x3, 164, kColumn3 - 1.5f, kRowHeight, L"Серийный номер станка:", _labelSize);
    text(x3, 180, kColumn3 - 1.5f, kRowHeight, L"Серийный номер прибора:", _labelSize);
    const float x4 = x3 + kColumn3;
    // The last column takes what the fixed ones leave: 517 - 380 = 137 points.
    const float c4 = w - (kColumn1 + kColumn2 + kColumn3);
    typed(x4, 164, c4, 14, settingText(setting::devSerial), kValueSize);
    typed(x4, 180, c4, 14, settingText(setting::appSerial), kValueSize);
}

void Protocol::drawRotorData() {
    const float l = _left;
    const float w = _width;
    const float x2 = l + kColumn1;
    const float x3 = x2 + kColumn2;
    const float x4 = x3 + kColumn3;
    const float c4 = w - (kColumn1 + kColumn2 + kColumn3);
    const float labelWidth = kColumn1 - 1.5f;

    text(l, 210, w, 20, L"Данные ротора", 12, true);
    text(l, 225, labelWidth, kDataRow, L"Заказчик:", _labelSize);
    typed(x2, 225, w - kColumn1, kDataRow, _client, kValueSize);
    text(l, 240, labelWidth, kDataRow, L"Исполнитель:", _labelSize);
    typed(x2, 240, w - kColumn1, kDataRow, settingText(setting::orgName), kValueSize);
    _doc->drawLine(l, 263, l + w, 263);

    text(l, 270, labelWidth, kDataRow, L"Имя ротора:", _labelSize);
    text(l, 285, labelWidth, kDataRow, L"Номер ротора:", _labelSize);
    text(l, 300, labelWidth, kDataRow, L"Масса ротора (кг):", _labelSize);
    typed(x2, 270, kColumn2, kDataRow, _pieceName, kValueSize);
    typed(x2, 285, kColumn2, kDataRow, _docNumber, kValueSize);
    text(x2, 300, kColumn2, kDataRow, numberText(_piece.getMass()), kValueSize);

    text(x3, 270, kColumn2 - 1.5f, kDataRow, L"Частота вращения при", _labelSize);
    text(x3, 285, kColumn2 - 1.5f, kDataRow, L"балансировке (об/мин):", _labelSize);
    text(x3, 300, kColumn2 - 1.5f, kDataRow, L"Плоскостей коррекции:", _labelSize);
    text(x4, 285, c4, kDataRow, numberText(_piece.getSpeed()), kValueSize);
    // With single-plane coefficients the count is 1 whatever countPlanes says, matching the single
    // entry of planeOrder.
    const int planes = _piece.isSinglePlaneFactors() ? 1 : _piece.countPlanes(false);
    text(x4, 300, c4, kDataRow, formatText(L"%d", planes), kValueSize);
    _doc->drawLine(l, 323, l + w, 323);

    std::wstring unit;
    // Tolerances here and unbalances in the run table are divided by this factor, so that the
    // numbers agree with the unit named in their titles.
    const double unitFactor = _piece.getUnits(&unit);
    text(x2, 330, kColumn2 - 1.5f, kDataRow, L"Радиус коррекции (мм)", _labelSize);
    text(x3, 330, kColumn2 - 1.5f, kDataRow,
         L"Допуск (" + unit.substr(0, kToleranceUnitChars) + L")", _labelSize);
    text(x4, 330, c4 - 1.5f, kDataRow, L"Способ коррекции", _labelSize);

    const std::wstring labels = _piece.getPlaneLabels();
    std::size_t label = 0;
    float y = 334;
    for (int plane : planeOrder()) {
        y += kDataRow;
        const float row = y + 2;
        // Labels go by position in the list, not by plane number: plane 2 standing alone gets the
        // first label. A missing label prints as a blank.
        const wchar_t mark = label < labels.size() ? labels[label++] : L' ';
        text(l, row, labelWidth, kDataRow, formatText(L"Плоскость %lc", mark), _labelSize);
        text(x2, row, kColumn2, kDataRow, numberText(_piece.getRadius(plane)), kValueSize);
        text(x3, row, kColumn2, kDataRow, numberText(_piece.getTolerance(plane) / unitFactor),
             kValueSize);
        // May be null, and a std::wstring must not be built from a null pointer.
        const wchar_t* kind = _piece.getCorrectionKindText(plane);
        text(x4, row, c4, kDataRow, kind ? kind : L"", kValueSize);
    }
    // The run table starts below the last plane row: two planes give y = 334 + 2 * 15 = 364 and _y
    // = 392.
    _y = y + 28;
}

// Besides drawing the titles, sets _columnCode and _columnUnit; drawRunRow prints nothing sensible
// until both are set, so this must run before the first row.
void Protocol::drawRunTableHeader() {
    const float l = _left;
    const float w = _width;
    float y = _y;
    _doc->drawLine(l, y - 5, l + w, y - 4);
    text(l, y, w, 25, L"Результаты балансировки по пускам", 19.8f);
    y += 33;
    _doc->drawLine(l, y, l + w, y);
    y += 7;

    // One or two planes get five columns each; three or four get only mass, angle and unbalance.
    // Each group must begin with "m", since drawRunRow puts the gap between groups there.
    const int n = _piece.isSinglePlaneFactors() ? 1 : _piece.countPlanes(false);
    switch (n) {
        case 1:
            _columnCode = "mlapd";
            break;
        case 2:
            _columnCode = "mlapdmlapd";
            break;
        case 3:
            _columnCode = "mldmldmld";
            break;
        case 4:
            _columnCode = "mldmldmldmld";
            break;
        default:
            // Any other count leaves the table without columns; the check below then avoids a
            // division by zero.
            _columnCode.clear();
            break;
    }
    // Two planes: (517 - 33 - 10) / 10 = 47.4 points a column. Four planes: (517 - 33 - 30) / 12 =
    // 37.8.
    _columnUnit = _columnCode.empty() ? 0
                                      : (w - kNumberColumn - (n - 1) * kGroupGap) /
                                            static_cast<float>(_columnCode.size());
    // A group's columns plus one gap, so the plane titles stand over their columns: for two planes
    // 494 / 2 = 247, the same as 5 * 47.4 + 10.
    const float groupWidth = n > 0 ? (w - kNumberColumn + kGroupGap) / n : 0;

    text(l, y, kNumberColumn, kRowHeight, L"№", 12, true);
    const std::wstring labels = _piece.getPlaneLabels();
    for (int i = 0; i < n; ++i) {
        const wchar_t mark = i < static_cast<int>(labels.size()) ? labels[i] : L' ';
        text(l + kNumberColumn + i * groupWidth, y, groupWidth, kRowHeight,
             std::wstring(L"Плоскость ") + mark, 12, true);
    }
    y += kRowHeight + 8;
    _doc->drawLine(l, y + 5, l + w, y + 5);
    y += 8;
    drawRunRow(-1, l + kNumberColumn - kGroupGap, y);
    _y = y + kRowHeight + 9;
}

// Walks the column code once for titles and values alike, so both share the same positions.
// getRunResult gives the correction mass, or the unbalance when its fourth argument is true, and
// hands the matching angle out through its pointer.
void Protocol::drawRunRow(int run, float x, float y) {
    const std::vector<int> planes = planeOrder();
    const bool single = _piece.isSinglePlaneFactors();
    std::wstring unit;
    const double unitFactor = _piece.getUnits(&unit);
    const float boxWidth = _columnUnit - 2;

    for (std::size_t pos = 0; pos < _columnCode.size(); ++pos) {
        const char letter = _columnCode[pos];
        // The k-th occurrence of a letter stands for the k-th listed plane.
        const auto k = static_cast<std::size_t>(
            std::count(_columnCode.begin(), _columnCode.begin() + pos + 1, letter));
        // In "mlapdmlapd" the second "m" is counted twice, so k = 2 and it takes planes[1]. The
        // count includes the letter itself, so k is at least 1.
        const int plane = k <= planes.size() ? planes[k - 1] : 0;
        // Planes are numbered from 1, while the calls for run results and vibration take an index
        // from 0.
        const int index = plane - 1;
        if (letter == 'm') x += kGroupGap;

        if (run < 0) {
            std::wstring title;
            switch (letter) {
                case 'm':
                    title = L"Масса (г)";
                    break;
                case 'l':
                case 'k':
                    title = L"Угол (°)";
                    break;
                case 'a': {
                    // A dummy value: only the returned flag matters here, which tells whether
                    // amplitudes are titled as micrometres or as plain units.
                    double one = 1.0;
                    title =
                        formatText(L"Ампл.(%ls)",
                                   _piece.accelToDisplacement(index, &one, true) ? L"мкм" : L"ед.");
                    break;
                }
                case 'p':
                    title = L"Фаза (°)";
                    break;
                case 'd':
                    title = L"Дисбал.\n(" + unit.substr(0, kTitleUnitChars) + L")";
                    break;
                default:
                    break;
            }
            text(x, y, boxWidth, kTitleHeight, title, kTitleSize, true);
        } else {
            std::wstring value;
            double angle = 0;
            double phase = 0;
            switch (letter) {
                case 'm':
                    value = documents::runValueText(
                        _piece.getRunResult(run, index, nullptr, false, nullptr));
                    break;
                case 'l':
                    _piece.getRunResult(run, index, &angle, false, nullptr);
                    value = documents::runValueText(angle);
                    break;
                case 'a':
                    value =
                        single
                            ? L"-"
                            : documents::runValueText(_piece.getRunVibration(run, index, nullptr));
                    break;
                case 'p':
                    if (single) {
                        value = L"-";
                        break;
                    }
                    _piece.getRunVibration(run, index, &phase);
                    // A phase of exactly zero is taken as not available, and the angle of the
                    // unbalance is printed in its place.
                    if (phase == 0.0) _piece.getRunResult(run, index, &phase, true, nullptr);
                    value = documents::runValueText(phase);
                    break;
                case 'd':
                    value = documents::runValueText(
                        _piece.getRunResult(run, index, nullptr, true, nullptr) / unitFactor);
                    break;
                case 'k':
                    _piece.getRunResult(run, index, &angle, true, nullptr);
                    value = documents::runValueText(angle);
                    break;
                default:
                    break;
            }
            text(x, y, boxWidth, kRowHeight, value, kValueSize);
        }
        x += _columnUnit;
    }
}

void Protocol::drawConclusion() {
    const float l = _left;
    const float w = _width;
    // Four planes and ten rows end the table at 719, so 769 is cut to 750; two planes end it at
    // 689 and the conclusion stands at 739.
    const float y = std::min(_y + kConclusionGap, kConclusionLowest);
    text(l, y, w, 20, L"Заключение по результату балансировки:", 12, true);
    text(l + 217, y, 120, 20, inTolerance() ? L"В ДОПУСКЕ" : L"НЕ В ДОПУСКЕ", 12);
    text(l, y + 20, w, 20, L"Дата балансировки:", 12, true);
    // The printed date is the start of the series, not the day of printing.
    const LocalTime& start = _piece.seriesStart();
    text(l + 105, y + 20, w - 100, 20, documents::dateText(start.day, start.month, start.year), 12);
    text(l, y + 40, w, 20, L"Работу выполнил:", 12, true);
    typed(l + 96, y + 40, w - 100, 20, _operator, 12);
}

void Protocol::drawThermalForm() {
    _labelSize = kCompactLabelSize;
    const float size = kCompactLabelSize;
    float y = 0;
    // Each call prints one text and moves y down by 45. Everything goes through typed, so no "|"
    // acts as a mark on this form.
    auto line = [&](const std::wstring& s) {
        typed(0, y, 0, kCompactLine, s, size);
        y += kCompactLine;
    };
    line(L"Станок: " + settingText(setting::devName));
    line(L"С/номер: " + settingText(setting::devSerial));
    line(L"Прибор: " + settingText(setting::appName));
    line(L"С/номер: " + settingText(setting::appSerial));
    line(L"Наименование изделия:");
    line(_pieceName);
    line(L"Скорость: " + numberText(_piece.getSpeed()) + L" минˉ¹");

    std::wstring unit;
    const double unitFactor = _piece.getUnits(&unit);
    unit = unit.substr(0, kCompactUnitChars);
    int number = 1;
    for (int plane : planeOrder()) {
        // Only the last run is printed. Reading it also makes its results the current ones, which
        // the verdict after the loop relies on.
        const double d = _piece.getRunResult(_runCount - 1, plane - 1, nullptr, true, nullptr);
        // The number counts the printed lines, not the planes: plane 2 standing alone prints as
        // D1.
        line(formatText(L"D%d = %ls %ls", number++, numberText(d / unitFactor).c_str(),
                        unit.c_str()));
    }
    line(inTolerance() ? L"В ДОПУСКЕ" : L"НЕ В ДОПУСКЕ");
    // Kept before line() moves y on, as the tear-off lines are measured from the operator's text.
    // With two planes that is 10 * 45 = 450, which puts them at 630 and 810.
    const float operatorY = y;
    line(_operator);
    const float right = kCompactWidth * _width;
    _doc->drawLine(0, operatorY + kTearOff1, right, operatorY + kTearOff1);
    _doc->drawLine(0, operatorY + kTearOff2, right, operatorY + kTearOff2);
}
