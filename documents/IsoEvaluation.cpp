/*
 * Turns the recorded runs of an ISO test series into the figures, chart dots and verdict texts of
 * the protocol pages. readIsoSeries copies what is needed out of the workpiece and the settings
 * into a plain IsoSeries, and the evaluate functions then work from that copy alone, without
 * touching either source again. The tests lie one after another in a single run list, so the run
 * count decides how far each test got and whether its verdict may be given. evaluateIso calls the
 * page functions in turn, with the conclusions last because they take the Umar, URR and
 * compensator results as input.
 */
#include "documents/IsoEvaluation.h"

#include <algorithm>
#include <cmath>

#include "documents/ProtocolText.h"
#include "platform/Numbers.h"
#include "settings/Config.h"
#include "settings/Schema.h"
#include "workpiece/Types.h"
#include "workpiece/WorkpieceBase.h"

namespace {

// a / b, and 0 where b is 0 or the quotient is not a number: a missing test
// mass or tolerance must not turn a whole page into "inf" and "nan".
double ratio(double a, double b) {
    if (b == 0.0) return 0.0;
    const double q = a / b;
    return std::isfinite(q) ? q : 0.0;
}

using documents::formatText;

// "%lg" and "%.2lf" values of the texts below, with the decimal comma.
std::wstring g(double v) {
    return isoNumberText(v);
}
std::wstring f2(double v) {
    return isoNumberText(v, L"%.2lf");
}

// Takes off one full turn at most, so the result is below 360 only for input below 720. That suits
// its one use, an angle plus 90: 300 + 90 = 390 becomes 30.
double wrap360(double degrees) {
    return degrees >= 360.0 ? degrees - 360.0 : degrees;
}

// The verdict thresholds of page 2, in multiples of Umar: the initial
// unbalance must stay below 5 Umar, a balanced rotor below 0.5 Umar in each
// plane.
constexpr double kInitialLimit = 5.0;
constexpr double kBalancedLimit = 0.5;

constexpr wchar_t kNotRun[] = L"Не проводился";

// The Umar band, and the clamp of the chart. A relative value is n D / S_p:
// a value that is 0.88 up to the rounding of that quotient is inside.
constexpr double kBandLow = 0.88;
constexpr double kBandHigh = 1.12;
constexpr double kBandEpsilon = 1e-9;
// The clamp limits lie outside the band on both sides, so clamping a value first can't bring a
// point that is out of the band back into it.
constexpr double kChartLow = 0.8;
constexpr double kChartHigh = 1.2;

// The URR diagram: circle centres (x, y) and the lower edge z of each
// travelling-mass position, in pixels of "urr_scheme.png"; entry 0 unused.
struct UrrCircle {
    double x, y, z;
};
// Entries 1 to kIsoUrrRuns are used as indices, so the table needs a circle for each of them. They
// go round the diagram in steps of about 30°, in the order in which the mass of plane 2 travels;
// plane 1 runs through them backwards.
constexpr UrrCircle kUrrCircles[12] = {
    {0, 0, 0},          {654, 437, 576},   {436, 649, 786},   {358, 947, 1071},
    {436, 1241, 1352},  {652, 1459, 1558}, {948, 1537, 1634}, {1242, 1457, 1558},
    {1458, 1242, 1351}, {1538, 947, 1070}, {1459, 651, 785},  {1242, 436, 576},
};
// The tops are page positions in points. The image pixel counts divide kIsoWidth to give the
// points per picture pixel, so a replaced picture needs its own count and new pixel coordinates.
constexpr double kUrrTop = 117;
constexpr double kUrrImagePixels = 1893;
constexpr double kUmarTop = 159;
constexpr double kUmarImagePixels = 1805;
constexpr double kUnitPixels = kIsoUnitPixels;
// The Umar chart: the 0° position at the relative value 1, per test plane.
constexpr IsoPixel kUmarOrigin[2] = {{225, 442}, {228, 1360}};
// The URR diagram: the dot of the relative value 0 (the corner of its box).
constexpr IsoPixel kUrrOrigin = {935, 1052};
// The dot boxes in points, and the offsets of the ring level: the dot's
// corner moved by kLevelDot pixels is measured against the circle entry
// moved back by kLevelCircle pixels.
constexpr double kUmarDot = 10;
constexpr double kUrrDot = 5;
constexpr double kLevelDot = 6;
constexpr double kLevelCircle = 7;
constexpr double kLevelsPerRing = 5;
constexpr double kRingWidening = 1.05;

constexpr int kLastLevel = kIsoUrrLevels - 1;
// One point per plane may lie outside the rings: the achieved level is the
// second largest, and never below the 5 % ring.
constexpr int kMaxAchievedLevel = 18;

}  // namespace

// ---------------------------------------------------------------------------
// Series and small helpers

IsoVector IsoSeries::run(int index, int plane) const {
    // The size is checked as well as the run count, because readIsoSeries stores kIsoSeriesRuns
    // runs at most while runCount keeps the full number. A run that isn't there comes back as a
    // default vector, which can look like a very good result, so a caller that judges limits must
    // ask hasRun first.
    if (!hasRun(index) || index >= static_cast<int>(runs.size()) || plane < 0 || plane > 1)
        return {};
    return runs[static_cast<std::size_t>(index)][static_cast<std::size_t>(plane)];
}

IsoPixel umarChartOrigin(int plane) {
    return kUmarOrigin[std::clamp(plane, 0, 1)];
}

// kUrrOrigin is the corner of the dot's box, while the result is its centre in picture pixels.
// Half the box is given in points and therefore has to be divided by the scale before it is added.
IsoPixel urrOrigin() {
    const double scale = kIsoWidth / kUrrImagePixels;
    return {kUrrOrigin.x + kUrrDot / 2 / scale, kUrrOrigin.y + kUrrDot / 2 / scale};
}

// The inverse of the level formula in evaluateUrr, which is 5 d / (1.05 z - yc): one level is
// (1.05 z - yc) / 5 points wide, and dividing by the scale gives pixels. Both must be changed
// together, or the drawn rings no longer match the computed levels. Clamping the entry keeps the
// unused entry 0 out.
IsoUrrRing urrRing(int entry) {
    const UrrCircle& e = kUrrCircles[std::clamp(entry, 1, kIsoUrrRuns)];
    const double scale = kIsoWidth / kUrrImagePixels;
    // The level is measured in points from the circle entry; the ring is
    // drawn around the dot's centre at level 0.
    const double yc = (e.y - kLevelCircle) * scale + kUrrTop;
    const double z = (e.z - kLevelCircle) * scale + kUrrTop;
    // At level 0 the dot's corner plus 6 pixels meets the circle entry minus 7 pixels, so the
    // corner lies 13 pixels before the entry. Half the dot box, turned into pixels, then leads
    // from the corner to the centre.
    const double shift = -kLevelCircle - kLevelDot + kUrrDot / 2 / scale;
    return {{e.x + shift, e.y + shift}, (kRingWidening * z - yc) / kLevelsPerRing / scale};
}

IsoSeries readIsoSeries(WorkpieceBase& piece, Config& settings) {
    IsoSeries s;
    // Used as the number of runs done and kept unclamped in the series, because the page functions
    // compare it with the first run index of each test.
    piece.getRunIndex(&s.runCount);
    // Test plane 1 is plane index 0, test plane 2 plane index 2 (plane 2 is
    // the V-plane of the test rotor).
    constexpr int kPlaneIndex[2] = {0, 2};
    // Clamped before it becomes a size: a negative count would turn into a huge unsigned number in
    // resize.
    const int stored = std::clamp(s.runCount, 0, kIsoSeriesRuns);
    s.runs.resize(static_cast<std::size_t>(stored));
    for (int i = 0; i < stored; ++i)
        for (int p = 0; p < 2; ++p) {
            IsoVector& v = s.runs[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)];
            v.value = piece.getRunUnbalance(i, kPlaneIndex[p], &v.angle);
        }
    // The compensated reading belongs to the last run of the series, so it is fetched only once
    // that run exists. evaluateCompensator makes the same check before it reads these vectors.
    if (s.runCount >= kIsoSeriesRuns) {
        for (int p = 0; p < 2; ++p) {
            IsoVector& v = s.compensated[static_cast<std::size_t>(p)];
            v.value =
                piece.getRunResult(kIsoSeriesRuns - 1, kPlaneIndex[p], &v.angle, true, nullptr);
        }
    }

    // The start index of the parameter row; the column constants are offsets added to it.
    const int row = piece.getRowIndex(1);
    s.umar = piece.getTolerance(1);
    s.testRadius = piece.getParamByIndex(row + workpiece::column::kTestMassRadius);
    s.stationaryMass = piece.getParamByIndex(row + workpiece::column::kStationaryMass);
    s.travellingMass = piece.getParamByIndex(row + workpiece::column::kTravellingMass);
    s.radius = piece.getRadius(1);
    s.rotorMass = piece.getMass();
    s.emar = settings.item(setting::balanceEmar).getFloat();
    s.urrClaim = settings.item(setting::balanceURR).getFloat();
    s.deviceName = settings.item(setting::devName).getStr();
    s.deviceSerial = settings.item(setting::devSerial).getStr();
    // These stay text, since an empty string has a meaning of its own: evaluateBalancing then puts
    // in its standard angle or mass, which a parsed 0 could not be told apart from.
    s.isoAngle = piece.getString("isoAngle");
    s.isoMass1 = piece.getString("isoMass1");
    s.isoMass2 = piece.getString("isoMass2");
    s.isow = piece.getString("isow");
    return s;
}

// The seconds since midnight, so 01:02:03 gives 62 * 60 + 3 = 3723.
int isoProtocolNumber(int hour, int minute, int second) {
    return (hour * 60 + minute) * 60 + second;
}

const wchar_t* accuracyClassText(double emar) {
    if (emar < 0.2) return L"высокая";
    if (emar < 0.5) return L"повышенная";
    return L"нормальная";
}

std::wstring isoNumberText(double value, const wchar_t* fmt) {
    return documents::valueText(value, fmt);
}

// The chart page exists as soon as one Umar run has been made. Without it page 4 gets the number 0
// and doesn't use up a number, so that pages 5, 6 and 7 are printed as 4, 5 and 6.
IsoPages isoPages(int runCount) {
    IsoPages pages;
    pages.umarChart = runCount > kIsoUmarFirstRun;
    pages.count = pages.umarChart ? 7 : 6;
    int next = 1;
    for (int page = 1; page <= 7; ++page)
        pages.number[static_cast<std::size_t>(page)] = page == 4 && !pages.umarChart ? 0 : next++;
    return pages;
}

// ---------------------------------------------------------------------------
// Page 1: test masses

IsoTestMasses evaluateTestMasses(const IsoSeries& s) {
    // Works from Umar up to the test masses. With Umar 100 and a radius of 50 the check unbalance
    // is 1000 and its mass 20; a stationary mass of 100 gives the unbalance 5000, the ratio 50 and
    // a travelling unbalance of 25000. The stationary and travelling masses themselves are copied
    // from the series, not divided back from these unbalances.
    IsoTestMasses m;
    m.umar = s.umar;
    m.umarPerPlane = s.umar / 2.0;
    m.umarCheck = 10.0 * s.umar;
    m.umarMass = ratio(m.umarCheck, s.testRadius);
    m.stationaryMass = s.stationaryMass;
    m.stationary = s.stationaryMass * s.testRadius;
    m.stationaryRatio = ratio(m.stationary, s.umar);
    m.travelling = 5.0 * m.stationary;
    m.travellingMass = s.travellingMass;

    // Rounded to a whole number for the text only; stationaryRatio keeps its full value.
    const std::wstring k = isoNumberText(m.stationaryRatio, L"%.0lf");
    m.texts = {
        formatText(L"U|mar| = e|mar| × m = %ls × %ls = %ls гмм", g(s.emar).c_str(),
                   g(s.rotorMass).c_str(), g(m.umar).c_str()),
        formatText(L"U|mar per plane| = U|mar| / 2 = %ls / 2 = %ls гмм", g(m.umar).c_str(),
                   g(m.umarPerPlane).c_str()),
        formatText(L"U = 10 × U|mar| = 10 × %ls = %ls гмм", g(m.umar).c_str(),
                   g(m.umarCheck).c_str()),
        formatText(L"m|umar| = U / r = %ls / %ls = %ls г ± 1 %%", g(m.umarCheck).c_str(),
                   g(s.testRadius).c_str(), f2(m.umarMass).c_str()),
        formatText(L"U|station| = %ls × U|mar| = %ls × %ls = %ls гмм", k.c_str(), k.c_str(),
                   g(m.umar).c_str(), g(m.stationary).c_str()),
        formatText(L"m|station| = U|station| / r = %ls / %ls = %ls г ± 0,5 %%",
                   g(m.stationary).c_str(), g(s.testRadius).c_str(), f2(m.stationaryMass).c_str()),
        formatText(L"U|travel| = 5 × U|station| = 5 × %ls = %ls гмм", g(m.stationary).c_str(),
                   g(m.travelling).c_str()),
        formatText(L"m|travel| = U|travel| / r = %ls / %ls = %ls г ± 0,5 %%",
                   g(m.travelling).c_str(), g(s.testRadius).c_str(), f2(m.travellingMass).c_str()),
    };
    return m;
}

// ---------------------------------------------------------------------------
// Page 2: initial unbalance, added unbalances, balancing runs

IsoBalancing evaluateBalancing(const IsoSeries& s) {
    IsoBalancing b;
    // Both planes must lie strictly below the limit. With Umar 100 that means under 500 for the
    // initial run and under 50 for the later ones. If Umar is 0, no run with a value of 0 or more
    // can pass, so a missing tolerance doesn't yield a good verdict.
    auto below = [&](int run, double limit) {
        return s.run(run, 0).value < limit * s.umar && s.run(run, 1).value < limit * s.umar;
    };
    for (int i = 0; i < kIsoBalancingRuns; ++i) {
        for (int p = 0; p < 2; ++p) {
            const IsoVector v = s.run(i, p);
            // Stored as a multiple of Umar, whereas the verdict compares the raw value, so a zero
            // Umar shows 0 here without affecting the judgement.
            b.runs[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] = {
                ratio(v.value, s.umar), v.angle};
        }
        std::wstring& verdict = b.verdicts[static_cast<std::size_t>(i)];
        if (!s.hasRun(i))
            verdict = kNotRun;
        else if (i == 0)
            verdict = below(0, kInitialLimit) ? L"В допуске (< 5 × U|mar|)"
                                              : L"Не в допуске (≥ 5 × U|mar|)";
        else
            verdict = below(i, kBalancedLimit) ? L"В допуске (< 0,5 × U|mar| / пл.)"
                                               : L"Требует балансировки";
    }
    // Only the last balancing run decides whether the Umar test may follow, however good the
    // earlier ones were. hasRun comes first because a run that was not made reads as an empty
    // vector.
    const int last = kIsoBalancingRuns - 1;
    b.umarTestNote = s.hasRun(last) && below(last, kBalancedLimit) ? L"U|mar| тест возможен"
                                                                   : L"U|mar| тест невозможен";
    b.rotationNote =
        !s.isow.empty() && s.isow[0] == L'9' ? L"координат на 90°)" : L"координат на 60°";

    // An empty angle stands for 10°, and the second mass always sits 90° further on: 10 gives 10
    // and 100, while 300 gives 300 and 30.
    const double a = s.isoAngle.empty() ? 10.0 : platform::parseReal(s.isoAngle);
    // The masses are placed at the test-mass radius, as the balancing screen
    // computes and shows them.
    const double standard = ratio(7.5 * s.umar, s.testRadius);
    b.addedAngle = {a, wrap360(a + 90.0)};
    b.addedMass = {s.isoMass1.empty() ? standard : platform::parseReal(s.isoMass1),
                   s.isoMass2.empty() ? standard : platform::parseReal(s.isoMass2)};
    // Goes back from the mass to multiples of Umar, so a typed mass shows its real effect: in the
    // example above the standard 15 returns 7.5 and a typed 20 gives 10.
    for (int p = 0; p < 2; ++p)
        b.addedValue[static_cast<std::size_t>(p)] =
            ratio(s.testRadius * b.addedMass[static_cast<std::size_t>(p)], s.umar);
    return b;
}

// ---------------------------------------------------------------------------
// Pages 3 and 4: the Umar check

bool isOutsideUmarBand(double relative) {
    // A relative value of 0, as ratio returns for a plane whose sum is 0, is clamped to 0.8 and so
    // counts as outside. The epsilon applies on both edges, which keeps exactly 0.88 and 1.12
    // inside.
    const double v = std::clamp(relative, kChartLow, kChartHigh);
    return v > kBandHigh + kBandEpsilon || v < kBandLow - kBandEpsilon;
}

// Relates each value of a plane to that plane's mean, over the runs made so far. For the four
// values 10, 10, 10 and 14 the sum is 44: the first three become 40 / 44 = 0.91 and stay in the
// band, the last becomes 56 / 44 = 1.27, is drawn at 1.2 and counts as outside. With no rows the
// sums and means come out as 0, and no dots are made.
IsoUmarCheck evaluateUmar(const IsoSeries& s) {
    IsoUmarCheck u;
    u.rows = std::clamp(s.runCount - kIsoUmarFirstRun, 0, kIsoUmarRuns);
    u.complete = u.rows == kIsoUmarRuns;
    const int n = u.rows;

    // The sums need a pass of their own, since a relative value can't be formed until all the runs
    // of its plane are added up.
    std::array<double, 2> sums{};
    for (int k = 0; k < n; ++k)
        for (int p = 0; p < 2; ++p)
            sums[static_cast<std::size_t>(p)] += s.run(kIsoUmarFirstRun + k, p).value;

    const double scale = kIsoWidth / kUmarImagePixels;
    IsoDot base[2];
    // The top left corner of the dot box, set back by half its size so that the dot's centre falls
    // on the chart's origin.
    for (int p = 0; p < 2; ++p)
        base[p] = {kIsoLeft + kUmarOrigin[p].x * scale - kUmarDot / 2,
                   kUmarTop + kUmarOrigin[p].y * scale - kUmarDot / 2};
    for (int k = 0; k < n; ++k) {
        IsoUmarRow& row = u.row[static_cast<std::size_t>(k)];
        row.position = 30 * k;
        for (std::size_t p = 0; p < 2; ++p) {
            const double d = s.run(kIsoUmarFirstRun + k, static_cast<int>(p)).value;
            row.value[p] = ratio(d, s.umar);
            row.relative[p] = ratio(n * d, sums[p]);
            row.clamped[p] = std::clamp(row.relative[p], kChartLow, kChartHigh);
            // Judged on the unclamped value. The counter u.outside is shared by both planes.
            row.outside[p] = isOutsideUmarBand(row.relative[p]);
            if (row.outside[p]) ++u.outside;
            u.relativeSum[p] += row.relative[p];
            // Page coordinates grow downwards, so a value above 1 gives a negative offset and
            // moves the dot up.
            const double y = base[p].y + (1.0 - row.clamped[p]) * kUmarValuePixels * scale;
            u.dots.push_back({base[p].x + kUnitPixels * scale * k, y});
            // The 0° point is drawn a second time at the right end, where the turn closes. The
            // copy follows its original directly in the list, so the dots are not in plain row
            // order: the first row adds four, each later row two.
            if (k == 0) u.dots.push_back({base[p].x + kUnitPixels * scale * kIsoUmarRuns, y});
        }
    }
    // As a check figure, relativeMean comes out as 1 up to rounding whenever the plane's sum isn't
    // 0, because the relative values add up to n.
    for (std::size_t p = 0; p < 2; ++p) {
        u.sum[p] = ratio(sums[p], s.umar);
        u.mean[p] = ratio(u.sum[p], n);
        u.relativeMean[p] = ratio(u.relativeSum[p], n);
    }
    // One point outside is tolerated for the two planes together, not one for each.
    u.passed = u.complete && u.outside < 2;

    const std::wstring emar = formatText(L"балансировки e|mar| = %ls гмм / кг (%ls).",
                                         g(s.emar).c_str(), accuracyClassText(s.emar));
    // Asked first, because an unfinished test may well have fewer than two points outside and
    // would otherwise get the text about too many of them.
    if (!u.complete) {
        u.verdict = {
            formatText(L"5.6. Так как проверка минимально достижимого остаточного дисбаланса не "
                       L"завершена (%d из %d положений контрольного груза),",
                       n, kIsoUmarRuns),
            L"то балансировочный станок не считается успешно прошедшим проверку на "
            L"соответствие заявленному значению точности",
            emar};
    } else if (u.passed) {
        u.verdict = {
            L"5.6. Так как все точки на графике находятся внутри диапазона между двумя "
            L"пунктирными линиями (0,88 ... 1,12 U|mar|),",
            L"то балансировочный станок считается успешно прошедшим проверку на "
            L"соответствие заявленному значению точности",
            emar};
    } else {
        u.verdict = {
            L"5.6. Так как больше одной точки на графике находятся вне диапазона между "
            L"двумя пунктирными линиями (0,88 ... 1,12 U|mar|),",
            L"то балансировочный станок не считается успешно прошедшим проверку на "
            L"соответствие заявленному значению точности",
            emar};
    }
    return u;
}

// ---------------------------------------------------------------------------
// Pages 5 and 6: the URR test

double urrLevelPercent(int level) {
    // Higher levels mean less reduction and so a worse result: level 0 is 95 %, level 2 is 85 %
    // and level 18 is 5 %.
    return 95.0 - 5.0 * std::clamp(level, 0, kLastLevel);
}

// Finds the first level whose percentage is not above the claim, which rounds the claim down to
// the 5 % grid: 87 and 85 both give level 2. Claims of 95 or more give level 0, and those below
// the grid end at the last level.
int urrClaimedIndex(double claim) {
    if (claim >= urrLevelPercent(0)) return 0;
    for (int i = 1; i < kLastLevel; ++i)
        if (urrLevelPercent(i) <= claim) return i;
    return kLastLevel;
}

// Places each reading in the diagram as a fraction of the stationary mass's unbalance, and
// measures how many rings it lies from the circle of its travelling-mass position. Each plane may
// ignore its worst point; the worse of the two remaining levels is then compared with the claimed
// one.
IsoUrrTest evaluateUrr(const IsoSeries& s) {
    IsoUrrTest t;
    t.complete = s.runCount >= kIsoUrrFirstRun + kIsoUrrRuns;
    const double uStation = s.stationaryMass * s.testRadius;
    const double scale = kIsoWidth / kUrrImagePixels;
    const double cx = kIsoLeft + kUrrOrigin.x * scale;
    const double cy = kUrrTop + kUrrOrigin.y * scale;

    for (int k = 0; k < kIsoUrrRuns; ++k) {
        IsoUrrRow& row = t.row[static_cast<std::size_t>(k)];
        // Row k + 1 of the check list: the travelling masses step by 30°,
        // forwards in plane 1 and backwards from 60° in plane 2.
        row.travellingAngle = {30 * (k + 1), (420 - 30 * k) % 360};
        for (std::size_t p = 0; p < 2; ++p) {
            const IsoVector v = s.run(kIsoUrrFirstRun + k, static_cast<int>(p));
            row.unbalance[p] = v;
            row.relative[p] = ratio(v.value, uStation);
            // Plane 1 is drawn turned by 90°, so that both planes share the
            // diagram's rings.
            const double a = (p == 0 ? v.angle + 90.0 : v.angle) * M_PI / 180.0;
            const double q = row.relative[p];
            // Angle 0 points left and 90 points up, because both parts are subtracted and y grows
            // downwards. An unbalance in plane 1 at 0° is thus drawn straight up.
            const IsoDot dot{cx - kUnitPixels * scale * q * std::cos(a),
                             cy - kUnitPixels * scale * q * std::sin(a)};
            row.dot[p] = dot;

            // The entry must lie in the direction of the travelling mass. In the first row plane 1
            // has 30°, turned to 120°, which is the last entry at the upper right, and plane 2 has
            // 60°, which is entry 1 at the upper left.
            const UrrCircle& e = kUrrCircles[p == 0 ? kIsoUrrRuns - k : k + 1];
            const double xc = (e.x - kLevelCircle) * scale + kIsoLeft;
            const double yc = (e.y - kLevelCircle) * scale + kUrrTop;
            const double z = (e.z - kLevelCircle) * scale + kUrrTop;
            const double d =
                std::hypot(dot.x + kLevelDot * scale - xc, dot.y + kLevelDot * scale - yc);
            // Clamped before the truncation: a point far out (or a damaged
            // value) is simply beyond the last ring.
            double level = kLevelsPerRing * d / (kRingWidening * z - yc);
            // Written as a negated comparison so that a level that is not a number also ends up at
            // the last one; with >= it would pass through and be converted to int, which is
            // undefined.
            if (!(level < kLastLevel)) level = kLastLevel;
            if (level < 0) level = 0;
            row.level[p] = static_cast<int>(level);

            // Keeps the two largest levels of each plane in one pass. The >= matters for ties:
            // after 4, 7, 7 both the largest and the second largest are 7, so two equally bad
            // points can't both be excused.
            if (row.level[p] >= t.largest[p]) {
                t.secondLargest[p] = t.largest[p];
                t.largest[p] = row.level[p];
            } else if (row.level[p] > t.secondLargest[p]) {
                t.secondLargest[p] = row.level[p];
            }
        }
    }
    t.achievedLevel = std::min(std::max(t.secondLargest[0], t.secondLargest[1]), kMaxAchievedLevel);
    t.claimedIndex = urrClaimedIndex(s.urrClaim);
    t.achieved = urrLevelPercent(t.achievedLevel);
    // Equal levels pass. With a claim of 87 the claimed level is 2, so an achieved level of 2,
    // printed as 85 %, still meets it.
    t.passed = t.complete && t.achievedLevel <= t.claimedIndex;

    // The levels above are filled in for an unfinished test too, with empty vectors for the runs
    // not made, so this return keeps them out of the verdict.
    if (!t.complete) {
        const int done = std::clamp(s.runCount - kIsoUrrFirstRun, 0, kIsoUrrRuns);
        t.verdict = {
            formatText(
                L"6.3. URR-испытание не завершено: проведено %d из %d пусков, поэтому значение "
                L"коэффициента уменьшения дисбаланса",
                done, kIsoUrrRuns),
            L"не определено и не может быть сопоставлено с заявленным паспортным значением "
            L"коэффициента",
            formatText(L"уменьшения дисбаланса URRclaim = %ls %%. Балансировочный станок не прошел "
                       L"URR-испытание.",
                       g(s.urrClaim).c_str())};
        return t;
    }
    const wchar_t* compared = t.achievedLevel < t.claimedIndex    ? L"лучше"
                              : t.achievedLevel == t.claimedIndex ? L"не хуже"
                                                                  : L"хуже";
    t.verdict = {
        L"6.3. Все точки на диаграмме URR (за исключением, может быть, одной для каждой из "
        L"плоскостей 1 и 2) попадают",
        formatText(L"внутрь окружностей, соответствующих значению URR = %ls %%, которое %ls "
                   L"заявленного паспортного значения коэффициента",
                   g(t.achieved).c_str(), compared),
        formatText(L"уменьшения дисбаланса URRclaim = %ls %%. Балансировочный станок %lsпрошел "
                   L"URR-испытание.",
                   g(s.urrClaim).c_str(), t.passed ? L"" : L"не ")};
    return t;
}

// ---------------------------------------------------------------------------
// Page 7: the compensator test and the conclusions

IsoCompensatorTest evaluateCompensator(const IsoSeries& s) {
    // The run count tells the three states apart: no compensator run, some of them, or the whole
    // series. The threshold is 2 % of the stationary unbalance, 100 for a mass of 100 at radius
    // 50, and is set before the early returns, so it is filled in each state.
    IsoCompensatorTest c;
    c.threshold = 0.02 * s.stationaryMass * s.testRadius;
    if (s.runCount < kIsoCompensatorFirstRun + 1) {
        c.state = IsoCompensatorState::NotRun;
        c.notDoneText = L"7.1. Компенсационный тест не проводился";
        return c;
    }
    if (s.runCount < kIsoSeriesRuns) {
        c.state = IsoCompensatorState::NotCompleted;
        c.notDoneText = L"7.1. Компенсационный тест не был завершён";
        return c;
    }
    c.state = IsoCompensatorState::Done;
    for (int j = 0; j < kIsoCompensatorRuns - 1; ++j)
        for (int p = 0; p < 2; ++p)
            c.row[static_cast<std::size_t>(j)][static_cast<std::size_t>(p)] =
                s.run(kIsoCompensatorFirstRun + j, p);
    // The last row shows the compensated reading of the final run; the rows before it hold the
    // runs as measured.
    c.row[kIsoCompensatorRuns - 1] = s.compensated;
    for (const IsoVector& v : s.compensated)
        if (v.value < c.threshold) ++c.count;
    c.passed = c.count == 2;

    c.verdict[0] = c.passed ? L"7.2. Компенсационный тест пройден успешно, так как после "
                              L"четвертого пуска отображаемые"
                            : L"7.2. Компенсационный тест не пройден, так как после четвертого "
                              L"пуска отображаемые";
    // The chosen text serves as the format string of the next call, so each variant must keep
    // exactly one %ls.
    const wchar_t* fmt = c.count == 2 ? L"дисбалансы в обеих плоскостях меньше, чем %ls гмм."
                         : c.count == 1 ? L"дисбаланс в одной из плоскостей больше, чем %ls гмм."
                                        : L"дисбалансы в обеих плоскостях больше, чем %ls гмм.";
    c.verdict[1] = formatText(fmt, f2(c.threshold).c_str());
    return c;
}

IsoConclusions evaluateConclusions(const IsoSeries& s, const IsoUmarCheck& umar,
                                   const IsoUrrTest& urr, const IsoCompensatorTest& compensator) {
    // Each line carries its own vertical offset. The two branches of the Umar and URR results use
    // the same offsets, so the lines below them stay where they are whichever text is chosen.
    IsoConclusions c;
    auto& lines = c.lines;
    lines.push_back({0, L"8.1. Результаты."});
    lines.push_back({12, formatText(L"Проведенными испытаниями балансировочного станка типа %ls "
                                    L"(серийный номер %ls)",
                                    s.deviceName.c_str(), s.deviceSerial.c_str())});
    lines.push_back(
        {24, L"на соответствие его ГОСТ 20076 - 2007 (ИСО 2953:1999) установлено, что:"});

    if (umar.passed) {
        lines.push_back(
            {38.4, formatText(L"• минимально достижимый остаточный дисбаланс U|mar| = %ls "
                              L"гмм, что подтверждает заявленный класс точности",
                              g(s.umar).c_str())});
        lines.push_back(
            {50.4, formatText(L"балансировки e|mar| = %ls гмм/кг.", g(s.emar).c_str())});
    } else {
        lines.push_back(
            {38.4, formatText(L"• тест на минимально достижимый остаточный дисбаланс "
                              L"U|mar| = %ls гмм до конца не пройден, что не подтверждает",
                              g(s.umar).c_str())});
        lines.push_back(
            {50.4, formatText(L"заявленный класс точности балансировки e|mar| = %ls гмм/кг.",
                              g(s.emar).c_str())});
    }

    if (!urr.complete) {
        lines.push_back({64.8,
                         L"• коэффициент уменьшения дисбаланса URR не определен "
                         L"(URR-испытание не завершено), что не подтверждает"});
        lines.push_back(
            {76.8, formatText(L"заявленную величину URR|claim| = %ls %%.", g(s.urrClaim).c_str())});
    } else {
        lines.push_back(
            {64.8,
             formatText(L"• коэффициент уменьшения дисбаланса в каждой из плоскостей "
                        L"коррекции URR = %ls %%, что %ls",
                        g(urr.achieved).c_str(),
                        urr.passed ? L"соответствует или превосходит" : L"не соответствует")});
        lines.push_back({76.8, formatText(urr.passed ? L"заявленную величину URR|claim| = %ls %%."
                                                     : L"заявленной величине URR|claim| = %ls %%.",
                                          g(s.urrClaim).c_str())});
    }

    if (compensator.state != IsoCompensatorState::Done) {
        lines.push_back({91.2, L"• цепь условной балансировки не прошла испытания"});
    } else {
        lines.push_back({91.2, compensator.passed
                                   ? L"• цепь условной балансировки успешно прошла испытания, "
                                     L"обеспечивая остаточный дисбаланс не более"
                                   : L"• цепь условной балансировки не прошла испытания, "
                                     L"отображая остаточный дисбаланс более"});
        // A count of 2 and a count of 0 share this ending; the line before it says whether the
        // unbalance stays within the limit or exceeds it.
        lines.push_back({103.2, compensator.count == 1 ? L"0,02 × U|station| в одной из плоскостей."
                                                       : L"0,02 × U|station| во всех плоскостях."});
    }

    // The page 2 balancing verdicts do not enter into this result.
    c.positive = umar.passed && urr.passed && s.runCount >= kIsoSeriesRuns && compensator.passed;
    // Set relative to the last line, because an unfinished compensator test has one line fewer:
    // the closing line lands at 91.2 + 28.8 = 120 or at 103.2 + 28.8 = 132.
    lines.push_back({lines.back().dy + 28.8,
                     c.positive ? L"Техническое состояние балансировочного станка отвечает "
                                  L"заявленным характеристикам."
                                : L"Техническое состояние балансировочного станка не отвечает "
                                  L"заявленным характеристикам."});
    return c;
}

IsoEvaluation evaluateIso(const IsoSeries& series) {
    IsoEvaluation e;
    e.pages = isoPages(series.runCount);
    e.masses = evaluateTestMasses(series);
    e.balancing = evaluateBalancing(series);
    e.umar = evaluateUmar(series);
    e.urr = evaluateUrr(series);
    e.compensator = evaluateCompensator(series);
    e.conclusions = evaluateConclusions(series, e.umar, e.urr, e.compensator);
    return e;
}
