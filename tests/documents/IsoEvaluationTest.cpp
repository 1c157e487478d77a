// The evaluations of the machine-test protocol, on series built from what the
// test rotor physically does: a 10 Umar test mass turned in 30° steps, one
// stationary and one travelling mass five times as large for the URR, and
// compensated residues after the last run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "documents/IsoEvaluation.h"
#include "workpiece/PieceFixture.h"

namespace {

constexpr double kUmar = 20;         // g·mm: e_mar 0.4 × 50 kg
constexpr double kTestRadius = 100;  // mm
constexpr double kStationaryMass = 10;
// In numbers 10 × 100 = 1000 g·mm, against a kUmar of 20.
constexpr double kUStation = kStationaryMass * kTestRadius;  // 50 Umar

IsoVector polar(double value, double degrees) {
    return {value, degrees};
}

// The vector sum of two unbalances given as (value, angle in degrees).
IsoVector add(IsoVector a, IsoVector b) {
    // Adds in Cartesian coordinates, since polar values cannot be summed directly.
    const double ra = a.angle * M_PI / 180, rb = b.angle * M_PI / 180;
    const double x = a.value * std::cos(ra) + b.value * std::cos(rb);
    const double y = a.value * std::sin(ra) + b.value * std::sin(rb);
    double angle = std::atan2(y, x) * 180 / M_PI;
    // atan2 gives -180 to 180, while the angles here run from 0 to 360. For example, 10 at 0° plus
    // 10 at 270° gives -45°, which becomes 315°, with the value 14.14.
    if (angle < 0) angle += 360;
    return {std::hypot(x, y), angle};
}

// A series of `count` runs that passes every check with the claim 90 %.
IsoSeries passingSeries(int count = kIsoSeriesRuns) {
    // Always fills the full series first and cuts it to `count` at the end, so the code between
    // may index any run. The layout: runs 0 to 6 balancing, 7 to 18 Umar, 19 to 29 URR, 30 to 33
    // compensator. Tests change single runs of the result to provoke one failure at a time.
    IsoSeries s;
    s.umar = kUmar;
    s.testRadius = kTestRadius;
    s.stationaryMass = kStationaryMass;
    s.travellingMass = 5 * kStationaryMass;
    s.radius = 150;
    s.rotorMass = 50;
    s.emar = 0.4;
    s.urrClaim = 90;
    s.deviceName = L"ЛОРВАН";
    s.deviceSerial = L"R17";
    s.runs.resize(kIsoSeriesRuns);
    auto run = [&](int i) -> std::array<IsoVector, 2>& {
        return s.runs[static_cast<std::size_t>(i)];
    };
    // Both planes start below 5 Umar, the limit for the first run.
    run(0) = {polar(3 * kUmar, 10), polar(2.5 * kUmar, 200)};
    // Plane 1 falls as 40, 20, 13.3 and 10 g·mm. The last is exactly 0.5 Umar, which does not yet
    // count as in tolerance, so run 4 still needs balancing although plane 2 is already at 7.5.
    for (int i = 1; i <= 4; ++i)
        run(i) = {polar(2 * kUmar / i, 40), polar(1.5 * kUmar / i, 300)};
    // Runs 5 and 6 stay below 0.5 Umar in both planes, which makes the Umar test possible.
    run(5) = {polar(0.3 * kUmar, 15), polar(0.2 * kUmar, 95)};
    run(6) = {polar(0.25 * kUmar, 105), polar(0.3 * kUmar, 185)};
    // The Umar test mass, measured within ±4 %.
    for (int k = 0; k < kIsoUmarRuns; ++k) {
        // The scatter follows a sine, so it is the same on each run of the test: k = 0 gives 200 ×
        // 1.0337 = 206.7. Plane 2 reads 1 % less throughout, which does not matter, as each plane
        // is compared with its own mean.
        const double d = 10 * kUmar * (1 + 0.04 * std::sin(k + 1.0));
        run(kIsoUmarFirstRun + k) = {polar(d, 30 * k), polar(d * 0.99, 30 * k)};
    }
    // Plane 1: stationary at 0°, travelling forwards from 30°; plane 2:
    // stationary at 90°, travelling backwards from 60°.
    for (int k = 0; k < kIsoUrrRuns; ++k)
        run(kIsoUrrFirstRun + k) = {
            add(polar(kUStation, 0), polar(5 * kUStation, 30 * (k + 1))),
            add(polar(kUStation, 90), polar(5 * kUStation, (420 - 30 * k) % 360))};
    // The raw compensator runs are large, up to 5000 g·mm; it is the compensated residue below
    // that has to be small.
    run(30) = {polar(0.5 * kUmar, 20), polar(0.4 * kUmar, 70)};
    run(31) = {polar(4.2 * kUStation, 30), polar(4.1 * kUStation, 150)};
    run(32) = {polar(4.0 * kUStation, 330), polar(4.3 * kUStation, 210)};
    run(33) = {polar(5.0 * kUStation, 30), polar(5.0 * kUStation, 150)};
    // Residues of 10 and 15 g·mm, both under the limit of 0.02 × 1000 = 20.
    s.compensated = {polar(0.01 * kUStation, 44), polar(0.015 * kUStation, 131)};
    s.runCount = count;
    // A `count` above the full length still leaves the full number of runs, while runCount keeps
    // the value asked for.
    s.runs.resize(static_cast<std::size_t>(std::min(count, kIsoSeriesRuns)));
    return s;
}

// Replaces the Umar run at position k, whose angle is 30° × k in both planes; d1 and d2 are in
// g·mm, not in multiples of Umar.
void setUmarRun(IsoSeries& s, int k, double d1, double d2) {
    s.runs[static_cast<std::size_t>(kIsoUmarFirstRun + k)] = {polar(d1, 30 * k), polar(d2, 30 * k)};
}

}  // namespace

// ---------------------------------------------------------------------------
// The series as a whole, by its length

TEST(IsoEvaluation, ByRunCount) {
    struct Case {
        int runs;
        bool chart;
        int pages, lastPageNumber;
        int umarRows;
        bool umarComplete, urrComplete;
        IsoCompensatorState compensator;
        const wchar_t* notDone;
    };
    using S = IsoCompensatorState;
    // The lengths sit at the edges of the stages: 7 runs end the balancing, 8 bring the first Umar
    // row, 19 = 7 + 12 complete Umar, 30 = 19 + 11 complete URR, 31 and 33 leave the compensator
    // test begun but unfinished, and 34 finish it.
    const Case cases[] = {
        {7, false, 6, 6, 0, false, false, S::NotRun, L"7.1. Компенсационный тест не проводился"},
        {8, true, 7, 7, 1, false, false, S::NotRun, L"7.1. Компенсационный тест не проводился"},
        {19, true, 7, 7, 12, true, false, S::NotRun, L"7.1. Компенсационный тест не проводился"},
        {30, true, 7, 7, 12, true, true, S::NotRun, L"7.1. Компенсационный тест не проводился"},
        {31, true, 7, 7, 12, true, true, S::NotCompleted,
         L"7.1. Компенсационный тест не был завершён"},
        {33, true, 7, 7, 12, true, true, S::NotCompleted,
         L"7.1. Компенсационный тест не был завершён"},
        {34, true, 7, 7, 12, true, true, S::Done, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        const IsoEvaluation e = evaluateIso(passingSeries(c.runs));
        EXPECT_EQ(e.pages.umarChart, c.chart);
        EXPECT_EQ(e.pages.count, c.pages);
        // The array is indexed by the page's fixed place in the protocol, so entry 7 is the
        // printed number of the last page.
        EXPECT_EQ(e.pages.number[7], c.lastPageNumber);
        EXPECT_EQ(e.umar.rows, c.umarRows);
        EXPECT_EQ(e.umar.complete, c.umarComplete);
        // The series has only good values, so a check can fail here for one reason alone: it is
        // not complete.
        EXPECT_EQ(e.umar.passed, c.umarComplete);
        EXPECT_EQ(e.urr.complete, c.urrComplete);
        EXPECT_EQ(e.urr.passed, c.urrComplete);
        EXPECT_EQ(e.compensator.state, c.compensator);
        EXPECT_EQ(e.compensator.notDoneText, c.notDone);
        EXPECT_EQ(e.compensator.passed, c.runs >= 34);
        EXPECT_EQ(e.conclusions.positive, c.runs >= 34);

        // Nothing that was not run reads as passed.
        const std::wstring umarLine = e.conclusions.lines[3].text;
        // Each of these lines compares "the text was found" with "the stage is incomplete", so the
        // wording must appear when runs are missing and must be absent otherwise.
        EXPECT_EQ(umarLine.find(L"до конца не пройден") != std::wstring::npos, !c.umarComplete);
        EXPECT_EQ(e.umar.verdict[0].find(L"не завершена") != std::wstring::npos, !c.umarComplete);
        EXPECT_EQ(e.urr.verdict[0].find(L"не завершено") != std::wstring::npos, !c.urrComplete);
        EXPECT_EQ(e.urr.verdict[2].find(L"не прошел") != std::wstring::npos, !c.urrComplete);
        EXPECT_EQ(e.conclusions.lines[5].text.find(L"URR не определен") != std::wstring::npos,
                  !c.urrComplete);

        // The compensator lines and the overall result at their offsets.
        const auto& lines = e.conclusions.lines;
        // Without a finished compensator test its conclusion takes one line instead of two, so
        // there are 9 lines and the overall result moves up by 12, from 132 to 120.
        if (c.runs < 34) {
            ASSERT_EQ(lines.size(), 9u);
            EXPECT_EQ(lines[7].text, L"• цепь условной балансировки не прошла испытания");
            EXPECT_DOUBLE_EQ(lines[8].dy, 91.2 + 28.8);
            EXPECT_EQ(lines[8].text,
                      L"Техническое состояние балансировочного станка не "
                      L"отвечает заявленным характеристикам.");
        } else {
            ASSERT_EQ(lines.size(), 10u);
            EXPECT_EQ(lines[8].text, L"0,02 × U|station| во всех плоскостях.");
            EXPECT_DOUBLE_EQ(lines[9].dy, 103.2 + 28.8);
            EXPECT_EQ(lines[9].text,
                      L"Техническое состояние балансировочного станка отвечает "
                      L"заявленным характеристикам.");
        }
    }
}

TEST(IsoEvaluation, PagesAfterALeftOutChartAreNumberedOnwards) {
    const IsoPages without = isoPages(7);
    EXPECT_EQ(without.count, 6);
    // Entry 0 is unused, and a 0 at entry 4 marks the chart page that is left out; the pages after
    // it move up by one.
    EXPECT_EQ(without.number, (std::array<int, 8>{0, 1, 2, 3, 0, 4, 5, 6}));
    const IsoPages with = isoPages(8);
    EXPECT_EQ(with.count, 7);
    EXPECT_EQ(with.number, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    // An empty series is numbered like any other without Umar runs.
    EXPECT_EQ(isoPages(0).count, 6);
}

TEST(IsoEvaluation, ProtocolNumberAndAccuracyClass) {
    // The number is the time of day in seconds: 10 × 3600 + 15 × 60 + 30 = 36930.
    EXPECT_EQ(isoProtocolNumber(10, 15, 30), 36930);
    EXPECT_EQ(isoProtocolNumber(0, 0, 0), 0);
    // A limit belongs to the coarser class: 0.2 is no longer in the first class and 0.5 no longer
    // in the second.
    EXPECT_STREQ(accuracyClassText(0.19), L"высокая");
    EXPECT_STREQ(accuracyClassText(0.2), L"повышенная");
    EXPECT_STREQ(accuracyClassText(0.49), L"повышенная");
    EXPECT_STREQ(accuracyClassText(0.5), L"нормальная");
    // The texts use a decimal comma. Without a format of its own a number gets six significant
    // digits, so 1234567 turns into the exponent form.
    EXPECT_EQ(isoNumberText(0.5), L"0,5");
    EXPECT_EQ(isoNumberText(1234567), L"1,23457e+06");
    EXPECT_EQ(isoNumberText(2, L"%.2lf"), L"2,00");
}

// ---------------------------------------------------------------------------
// Page 1 and 2

TEST(IsoEvaluation, TestMasses) {
    // The chain behind the numbers: Umar is 0.4 × 50 = 20, the check unbalance 10 × 20 = 200 and
    // its mass 200 / 100 = 2 g. The stationary mass gives 10 × 100 = 1000, which is 50 Umar, and
    // the travelling one five times that.
    const IsoTestMasses m = evaluateTestMasses(passingSeries());
    EXPECT_DOUBLE_EQ(m.umarPerPlane, 10);
    EXPECT_DOUBLE_EQ(m.umarCheck, 200);
    EXPECT_DOUBLE_EQ(m.umarMass, 2);
    EXPECT_DOUBLE_EQ(m.stationary, 1000);
    EXPECT_DOUBLE_EQ(m.stationaryRatio, 50);
    EXPECT_DOUBLE_EQ(m.travelling, 5000);
    EXPECT_EQ(m.texts[0], L"U|mar| = e|mar| × m = 0,4 × 50 = 20 гмм");
    EXPECT_EQ(m.texts[3], L"m|umar| = U / r = 200 / 100 = 2,00 г ± 1 %");
    EXPECT_EQ(m.texts[4], L"U|station| = 50 × U|mar| = 50 × 20 = 1000 гмм");
    EXPECT_EQ(m.texts[7], L"m|travel| = U|travel| / r = 5000 / 100 = 50,00 г ± 0,5 %");
}

TEST(IsoEvaluation, BalancingVerdictsComeFromTheRuns) {
    IsoSeries s = passingSeries();
    IsoBalancing b = evaluateBalancing(s);
    // Results are in multiples of Umar, so the 60 g·mm of the first run reads 3. The angles are
    // passed on unchanged.
    EXPECT_NEAR(b.runs[0][0].value, 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(b.runs[0][1].angle, 200);
    EXPECT_EQ(b.verdicts[0], L"В допуске (< 5 × U|mar|)");
    // Run 4 is the edge case: plane 1 has exactly 0.5 Umar, and the limit is strict.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(b.verdicts[i], L"Требует балансировки") << i;
    EXPECT_EQ(b.verdicts[5], L"В допуске (< 0,5 × U|mar| / пл.)");
    EXPECT_EQ(b.verdicts[6], L"В допуске (< 0,5 × U|mar| / пл.)");
    EXPECT_EQ(b.umarTestNote, L"U|mar| тест возможен");

    // A rotor started at 5 Umar, balanced already after the fourth run and
    // out of tolerance again in the sixth.
    s.runs[0][1].value = 5 * kUmar;
    s.runs[4] = {polar(0.1 * kUmar, 0), polar(0.49 * kUmar, 0)};
    // Again exactly on the limit. Run 6 is the last before the Umar runs, and with it out of
    // tolerance the note says that the Umar test is impossible, although run 5 was good.
    s.runs[6][0].value = 0.5 * kUmar;
    b = evaluateBalancing(s);
    EXPECT_EQ(b.verdicts[0], L"Не в допуске (≥ 5 × U|mar|)");
    EXPECT_EQ(b.verdicts[4], L"В допуске (< 0,5 × U|mar| / пл.)");
    EXPECT_EQ(b.verdicts[6], L"Требует балансировки");
    EXPECT_EQ(b.umarTestNote, L"U|mar| тест невозможен");

    // Runs that were not made have no verdict of their own.
    b = evaluateBalancing(passingSeries(5));
    EXPECT_EQ(b.verdicts[4], L"Требует балансировки");
    EXPECT_EQ(b.verdicts[5], L"Не проводился");
    EXPECT_EQ(b.verdicts[6], L"Не проводился");
    // A missing run reads as 0, which would count as in tolerance if the verdict looked at the
    // value alone; the run count has to decide first.
    EXPECT_EQ(b.runs[6][0].value, 0);
    EXPECT_EQ(b.umarTestNote, L"U|mar| тест невозможен");
}

TEST(IsoEvaluation, AddedUnbalancesAndRotationNote) {
    struct Case {
        const wchar_t *angle, *mass1, *mass2, *isow;
        double a1, a2, m1, m2;
        const wchar_t* note;
    };
    // 7.5 Umar / r = 150 / 100 = 1.5 g by default: the masses sit at the
    // test-mass radius r, not at the correction radius R = 150 mm.
    const Case cases[] = {
        {L"", L"", L"", L"", 10, 100, 1.5, 1.5, L"координат на 60°"},
        {L"300", L"2.5", L"", L"90", 300, 30, 2.5, 1.5, L"координат на 90°)"},
        {L"270", L"", L"3", L"9", 270, 0, 1.5, 3, L"координат на 90°)"},
        {L"0", L"", L"", L"60", 0, 90, 1.5, 1.5, L"координат на 60°"},
    };
    for (const Case& c : cases) {
        IsoSeries s = passingSeries();
        s.isoAngle = c.angle;
        s.isoMass1 = c.mass1;
        s.isoMass2 = c.mass2;
        s.isow = c.isow;
        const IsoBalancing b = evaluateBalancing(s);
        EXPECT_DOUBLE_EQ(b.addedAngle[0], c.a1) << c.angle;
        EXPECT_DOUBLE_EQ(b.addedAngle[1], c.a2) << c.angle;
        EXPECT_DOUBLE_EQ(b.addedMass[0], c.m1) << c.angle;
        EXPECT_DOUBLE_EQ(b.addedMass[1], c.m2) << c.angle;
        // Back from mass to unbalance, in multiples of Umar: 100 × 1.5 / 20 = 7.5 for the default
        // mass.
        EXPECT_DOUBLE_EQ(b.addedValue[0], kTestRadius * c.m1 / kUmar) << c.angle;
        EXPECT_DOUBLE_EQ(b.addedValue[1], kTestRadius * c.m2 / kUmar) << c.angle;
        EXPECT_EQ(b.rotationNote, c.note) << c.isow;
    }
}

// ---------------------------------------------------------------------------
// Pages 3 and 4: Umar

TEST(IsoEvaluation, UmarBand) {
    const struct {
        double relative;
        // Both ends of the band, 0.88 and 1.12, still belong to it. A relative value of 0, as left
        // by a zero mean, is outside.
        bool outside;
    } cases[] = {{0.879, true}, {0.88, false}, {1.0, false}, {1.12, false},
                 {1.121, true}, {0.5, true},   {3.0, true},  {0.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(isOutsideUmarBand(c.relative), c.outside) << c.relative;
}

TEST(IsoEvaluation, UmarRowsSumsAndChart) {
    const IsoUmarCheck u = evaluateUmar(passingSeries());
    ASSERT_EQ(u.rows, 12);
    EXPECT_EQ(u.row[3].position, 90);
    // In multiples of Umar, 10 × 1.0337 = 10.34 for the first position.
    EXPECT_NEAR(u.row[0].value[0], 10 * (1 + 0.04 * std::sin(1.0)), 1e-12);
    double sum = 0;
    for (int k = 0; k < 12; ++k)
        sum += u.row[k].value[0];
    EXPECT_NEAR(u.sum[0], sum, 1e-9);
    EXPECT_NEAR(u.mean[0], sum / 12, 1e-9);
    // Each value is divided by the mean of its own plane, so the twelve relative values add up to
    // 12 and average 1, whatever the machine reads.
    EXPECT_NEAR(u.relativeSum[0], 12, 1e-9);
    EXPECT_NEAR(u.relativeMean[1], 1, 1e-12);
    EXPECT_NEAR(u.row[0].relative[0], u.row[0].value[0] / u.mean[0], 1e-12);
    EXPECT_EQ(u.outside, 0);
    EXPECT_TRUE(u.passed);
    EXPECT_EQ(u.verdict[1],
              L"то балансировочный станок считается успешно прошедшим проверку на "
              L"соответствие заявленному значению точности");
    EXPECT_EQ(u.verdict[2], L"балансировки e|mar| = 0,4 гмм / кг (повышенная).");

    // Row by row, plane 1 then plane 2, each 0° dot again at 360°; a
    // relative value of 1 lies on the base line, plane 2 below plane 1.
    ASSERT_EQ(u.dots.size(), 26u);
    // Converts pixels of the chart image, 1805 wide, into page units. The numbers multiplied by it
    // below are image pixels, with 117 of them for each 30° step.
    const double s = kIsoWidth / 1805;
    EXPECT_NEAR(u.dots[0].x, kIsoLeft + 225 * s - 5, 1e-9);
    EXPECT_NEAR(u.dots[1].x, kIsoLeft + 225 * s - 5 + 12 * 117 * s, 1e-9);
    EXPECT_DOUBLE_EQ(u.dots[1].y, u.dots[0].y);
    // A dot is stored by its corner, 5 units from its centre. y grows downwards, so a relative
    // value above 1 lies higher; 1760 pixels stand for a difference of 1, or 17.6 for 0.01.
    EXPECT_NEAR(u.dots[0].y, 159 + 442 * s - 5 + (1 - u.row[0].clamped[0]) * 1760 * s, 1e-9);
    EXPECT_NEAR(u.dots[2].x, kIsoLeft + 228 * s - 5, 1e-9);
    EXPECT_GT(u.dots[2].y, u.dots[0].y + 200);
    EXPECT_NEAR(u.dots[4].x, u.dots[0].x + 117 * s, 1e-9);
}

TEST(IsoEvaluation, UmarOnePointOutsidePassesTwoFail) {
    // Starts from equal readings, so that each relative value is 1 and only the points changed
    // below can leave the band.
    IsoSeries s = passingSeries();
    for (int k = 0; k < 12; ++k)
        setUmarRun(s, k, 200, 200);
    // 1.3 of the others: relative 12 × 1.3 / 12.3 = 1.268, clamped to 1.2.
    setUmarRun(s, 4, 260, 200);
    IsoUmarCheck u = evaluateUmar(s);
    EXPECT_EQ(u.outside, 1);
    EXPECT_TRUE(u.row[4].outside[0]);
    // The clamped value is for drawing and keeps the dot on the chart; `outside` is still decided
    // for the point.
    EXPECT_DOUBLE_EQ(u.row[4].clamped[0], 1.2);
    EXPECT_TRUE(u.passed);

    // The mean of plane 2 drops to 2340 / 12 = 195, so this point has 140 / 195 = 0.72 and the
    // others stay inside at 1.03. The points outside are counted over both planes together: one in
    // each makes two, and the check fails.
    setUmarRun(s, 9, 200, 140);
    u = evaluateUmar(s);
    EXPECT_EQ(u.outside, 2);
    EXPECT_FALSE(u.passed);
    EXPECT_EQ(u.verdict[0],
              L"5.6. Так как больше одной точки на графике находятся вне "
              L"диапазона между двумя пунктирными линиями (0,88 ... 1,12 U|mar|),");
    const IsoEvaluation e = evaluateIso(s);
    EXPECT_FALSE(e.conclusions.positive);
    EXPECT_EQ(e.conclusions.lines[4].text,
              L"заявленный класс точности балансировки e|mar| = 0,4 гмм/кг.");
}

TEST(IsoEvaluation, OnlyTheFirstTwelveUmarRunsCount) {
    // Runs 19 and later are the URR runs, far off the Umar band: they must
    // not enter the sums.
    const IsoUmarCheck u = evaluateUmar(passingSeries(34));
    EXPECT_EQ(u.rows, 12);
    EXPECT_EQ(u.outside, 0);
}

TEST(IsoEvaluation, AnIncompleteUmarCheckNeverPasses) {
    // Four good points out of twelve would pass the band on their own.
    IsoSeries s = passingSeries(11);
    // 11 runs less the 7 of the balancing leave 4 positions.
    const IsoUmarCheck u = evaluateUmar(s);
    EXPECT_EQ(u.rows, 4);
    EXPECT_EQ(u.outside, 0);
    EXPECT_FALSE(u.passed);
    EXPECT_EQ(u.verdict[0],
              L"5.6. Так как проверка минимально достижимого остаточного "
              L"дисбаланса не завершена (4 из 12 положений контрольного груза),");
    // 4 rows × 2 planes, plus the two 0° dots repeated at 360°.
    EXPECT_EQ(u.dots.size(), 10u);
}

// ---------------------------------------------------------------------------
// Pages 5 and 6: URR

TEST(IsoEvaluation, UrrClaimedIndex) {
    // Levels go down in steps of 5 %, from 95 at index 0 to 0 at index 19. A claim gets the first
    // level that does not exceed it: 94.9 falls to 90, index 1. Claims above 95 or below 0 stay at
    // the ends.
    const struct {
        double claim;
        int index;
    } cases[] = {{100, 0}, {95, 0}, {94.9, 1}, {90, 1}, {89.9, 2},
                 {50, 9},  {5, 18}, {4, 19},   {0, 19}, {-3, 19}};
    for (const auto& c : cases)
        EXPECT_EQ(urrClaimedIndex(c.claim), c.index) << c.claim;
    EXPECT_DOUBLE_EQ(urrLevelPercent(0), 95);
    EXPECT_DOUBLE_EQ(urrLevelPercent(19), 0);
}

TEST(IsoEvaluation, UrrOfAnExactMachineLiesOnTheInnerRing) {
    const IsoUrrTest t = evaluateUrr(passingSeries());
    for (int k = 0; k < kIsoUrrRuns; ++k) {
        // The series is built as an exact vector sum, so each dot lies in the innermost ring of
        // its position.
        EXPECT_EQ(t.row[k].level[0], 0) << k;
        EXPECT_EQ(t.row[k].level[1], 0) << k;
    }
    // The travelling mass goes forwards in plane 1 and backwards in plane 2. In the third row
    // plane 2 reaches 60 - 60 = 0°, and in the last it has wrapped round to 120°. Neither plane
    // visits the place of its own stationary mass, 0° or 90°.
    EXPECT_EQ(t.row[0].travellingAngle, (std::array<int, 2>{30, 60}));
    EXPECT_EQ(t.row[2].travellingAngle, (std::array<int, 2>{90, 0}));
    EXPECT_EQ(t.row[10].travellingAngle, (std::array<int, 2>{330, 120}));
    EXPECT_NEAR(t.row[0].relative[0], t.row[0].unbalance[0].value / kUStation, 1e-12);
    EXPECT_EQ(t.achievedLevel, 0);
    EXPECT_EQ(t.claimedIndex, 1);
    // A lower level is a better result: achieved level 0, or 95 %, against the claimed index 1, or
    // 90 %.
    EXPECT_TRUE(t.passed);
    EXPECT_EQ(t.verdict[1],
              L"внутрь окружностей, соответствующих значению URR = 95 %, которое "
              L"лучше заявленного паспортного значения коэффициента");
    EXPECT_EQ(t.verdict[2],
              L"уменьшения дисбаланса URRclaim = 90 %. Балансировочный станок "
              L"прошел URR-испытание.");
}

// The rings drawn on the URR diagram are those the levels are counted by: a
// dot whose centre lies between (i) and (i + 1) ring steps from its ring's
// centre has the level i, for dots scattered around every position.
TEST(IsoEvaluation, UrrRingsOfTheDiagramMatchTheLevels) {
    // Page units for each pixel of the diagram image, which is 1893 pixels wide.
    const double scale = kIsoWidth / 1893;
    int checked = 0;
    // The same error is applied with opposite signs in the two planes and also turns the vectors
    // slightly, by 7° or 9° times the error, so the dots leave their ring centres in various
    // directions.
    for (double error : {0.0, 0.03, -0.05, 0.08, -0.12, 0.2}) {
        IsoSeries s = passingSeries();
        for (int k = 0; k < kIsoUrrRuns; ++k)
            s.runs[static_cast<std::size_t>(kIsoUrrFirstRun + k)] = {
                add(polar(kUStation, 0),
                    polar(5 * kUStation * (1 + error), 30 * (k + 1) + 7 * error)),
                add(polar(kUStation, 90),
                    polar(5 * kUStation * (1 - error), (420 - 30 * k) % 360 - 9 * error))};
        const IsoUrrTest t = evaluateUrr(s);
        for (int k = 0; k < kIsoUrrRuns; ++k)
            for (int p = 0; p < 2; ++p) {
                const IsoUrrRow& row = t.row[static_cast<std::size_t>(k)];
                // The rings are numbered round the diagram while the planes run opposite ways:
                // plane 1 counts down from ring 11 and plane 2 up from ring 1.
                const IsoUrrRing ring = urrRing(p == 0 ? kIsoUrrRuns - k : k + 1);
                // The dot's centre in pixels of the image.
                const double x = (row.dot[p].x + 2.5 - kIsoLeft) / scale;
                const double y = (row.dot[p].y + 2.5 - 117) / scale;
                const double steps = std::hypot(x - ring.centre.x, y - ring.centre.y) / ring.step;
                // On a ring line itself, rounding would decide between two levels, so such a dot
                // proves nothing and is left out.
                if (std::abs(steps - std::round(steps)) < 1e-6) continue;
                EXPECT_EQ(row.level[p], static_cast<int>(steps)) << error << " " << k << " " << p;
                ++checked;
            }
    }
    // 6 errors × 11 runs × 2 planes give 132 dots. The bound makes sure that the skip above did
    // not leave the comparison nearly empty.
    EXPECT_GT(checked, 120);
    // The Umar chart: a relative value of 1 at 0° sits on the chart's origin.
    const IsoUmarCheck u = evaluateUmar(passingSeries());
    const double umarScale = kIsoWidth / 1805;
    const IsoPixel origin = umarChartOrigin(0);
    EXPECT_NEAR((u.dots[0].x + 5 - kIsoLeft) / umarScale, origin.x, 1e-9);
    EXPECT_NEAR((u.dots[0].y + 5 - 159) / umarScale,
                origin.y + (1 - u.row[0].clamped[0]) * kUmarValuePixels, 1e-9);
}

TEST(IsoEvaluation, UrrAchievedLevelIsTheLargerSecondLargest) {
    IsoSeries s = passingSeries();
    // The travelling mass of plane 1 read 20 %, 10 % and 60 % low in three
    // runs, that of plane 2 15 % low in two.
    auto spoil = [&](int k, int plane, double factor) {
        // The factor scales the measured vector of the run, stationary part included; its angle
        // stays as it was.
        IsoVector& v =
            s.runs[static_cast<std::size_t>(kIsoUrrFirstRun + k)][static_cast<std::size_t>(plane)];
        v.value *= factor;
    };
    spoil(2, 0, 0.8);
    spoil(5, 0, 0.9);
    spoil(8, 0, 0.4);
    spoil(3, 1, 0.85);
    spoil(9, 1, 0.85);
    IsoUrrTest t = evaluateUrr(s);
    for (int p = 0; p < 2; ++p) {
        std::array<int, kIsoUrrRuns> levels{};
        for (int k = 0; k < kIsoUrrRuns; ++k)
            levels[k] = t.row[k].level[p];
        // Sorts downwards through the reverse iterators, so that entry 0 is the largest level and
        // entry 1 the second largest. The largest of each plane is the one point that is forgiven.
        std::sort(levels.rbegin(), levels.rend());
        EXPECT_EQ(t.largest[p], levels[0]) << p;
        EXPECT_EQ(t.secondLargest[p], levels[1]) << p;
    }
    // A larger error gives a farther ring.
    EXPECT_GT(t.row[8].level[0], t.row[2].level[0]);
    EXPECT_GT(t.row[2].level[0], t.row[5].level[0]);
    EXPECT_GT(t.row[3].level[1], 0);
    const int achieved = std::max(t.secondLargest[0], t.secondLargest[1]);
    // At least level 2, so that the spoiled runs really count and the claim one step higher still
    // names an existing level.
    ASSERT_GE(achieved, 2);
    EXPECT_EQ(t.achievedLevel, achieved);

    // The claim at, above and below the achieved level.
    const struct {
        // If the achieved level were 2, or 85 %, the claims tried would be 85, 90 and 80. An equal
        // claim passes, and one step more fails.
        double claim;
        const wchar_t* compared;
        bool passed;
    } claims[] = {{urrLevelPercent(achieved), L"не хуже", true},
                  {urrLevelPercent(achieved) + 5, L"хуже", false},
                  {urrLevelPercent(achieved) - 5, L"лучше", true}};
    for (const auto& c : claims) {
        s.urrClaim = c.claim;
        t = evaluateUrr(s);
        EXPECT_EQ(t.passed, c.passed) << c.claim;
        // The search includes the word before the comparison, because "хуже" is also part of "не
        // хуже" and would be found in both texts.
        EXPECT_NE(t.verdict[1].find(std::wstring(L"которое ") + c.compared + L" заявленного"),
                  std::wstring::npos)
            << c.claim;
        EXPECT_EQ(t.verdict[2].find(L"станок не прошел") != std::wstring::npos, !c.passed);
        // The Umar and compensator parts still come from passing data, so the overall result
        // depends on the URR test alone.
        const IsoConclusions con =
            evaluateConclusions(s, evaluateUmar(s), t, evaluateCompensator(s));
        EXPECT_EQ(con.lines[5].text.find(L"не соответствует") != std::wstring::npos, !c.passed);
        EXPECT_EQ(con.lines[6].text.find(L"заявленной величине") != std::wstring::npos, !c.passed);
        EXPECT_EQ(con.positive, c.passed);
    }
}

TEST(IsoEvaluation, UrrOnePointPerPlaneMayLieOutside) {
    IsoSeries s = passingSeries();
    // One useless run in each plane: a reading of 0 here and three times the true value below.
    // Both lie far from their rings, but each is the single largest of its plane, so the achieved
    // level stays 0.
    s.runs[kIsoUrrFirstRun + 4][0].value = 0;
    s.runs[kIsoUrrFirstRun + 7][1].value *= 3;
    IsoUrrTest t = evaluateUrr(s);
    EXPECT_GE(t.largest[0], 10);
    EXPECT_GE(t.largest[1], 10);
    EXPECT_EQ(t.achievedLevel, 0);
    EXPECT_TRUE(t.passed);

    // Plane 2 now has two bad runs, 1 and 7, so its second largest level is high as well, and one
    // failing plane decides the result.
    s.runs[kIsoUrrFirstRun + 1][1].value = 0;
    t = evaluateUrr(s);
    EXPECT_GE(t.achievedLevel, 10);
    EXPECT_LE(t.achievedLevel, 18);
    EXPECT_FALSE(t.passed);
}

// ---------------------------------------------------------------------------
// Page 7

TEST(IsoEvaluation, CompensatorCount) {
    const struct {
        double d1, d2;
        int count;
        const wchar_t* second;
    } cases[] = {
        {19.9, 5, 2, L"дисбалансы в обеих плоскостях меньше, чем 20,00 гмм."},
        {20, 5, 1, L"дисбаланс в одной из плоскостей больше, чем 20,00 гмм."},
        {5, 35, 1, L"дисбаланс в одной из плоскостей больше, чем 20,00 гмм."},
        {21, 40, 0, L"дисбалансы в обеих плоскостях больше, чем 20,00 гмм."},
    };
    for (const auto& c : cases) {
        IsoSeries s = passingSeries();
        s.compensated = {polar(c.d1, 10), polar(c.d2, 20)};
        const IsoCompensatorTest t = evaluateCompensator(s);
        EXPECT_DOUBLE_EQ(t.threshold, 20);
        EXPECT_EQ(t.count, c.count) << c.d1;
        EXPECT_EQ(t.passed, c.count == 2);
        EXPECT_EQ(t.verdict[1], c.second);
        EXPECT_DOUBLE_EQ(t.row[0][0].value, s.runs[30][0].value);
        // Rows 0 to 2 belong to the raw runs from 30 on; the last row shows the compensated
        // residue in place of the raw run 33.
        EXPECT_DOUBLE_EQ(t.row[3][1].value, c.d2);
        EXPECT_DOUBLE_EQ(t.row[3][1].angle, 20);
        const IsoEvaluation e = evaluateIso(s);
        EXPECT_EQ(e.conclusions.positive, c.count == 2);
        // Only a count of 1 changes this line; with no good plane it reads the same as with two.
        EXPECT_EQ(e.conclusions.lines[8].text, c.count == 1
                                                   ? L"0,02 × U|station| в одной из плоскостей."
                                                   : L"0,02 × U|station| во всех плоскостях.");
    }
}

TEST(IsoEvaluation, ConclusionsOfAPassingSeries) {
    const IsoConclusions c = evaluateIso(passingSeries()).conclusions;
    ASSERT_EQ(c.lines.size(), 10u);
    // Lines of one item are 12 apart, a new item begins after 14.4, and the overall result after
    // twice that, 28.8.
    const double offsets[] = {0, 12, 24, 38.4, 50.4, 64.8, 76.8, 91.2, 103.2, 132};
    for (std::size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_DOUBLE_EQ(c.lines[i].dy, offsets[i]) << i;
    EXPECT_EQ(c.lines[1].text,
              L"Проведенными испытаниями балансировочного станка типа ЛОРВАН "
              L"(серийный номер R17)");
    EXPECT_EQ(c.lines[3].text,
              L"• минимально достижимый остаточный дисбаланс U|mar| = 20 гмм, "
              L"что подтверждает заявленный класс точности");
    // The printed URR is the achieved level, 95 %, and not the claim of 90 %, which follows in the
    // next line.
    EXPECT_EQ(c.lines[5].text,
              L"• коэффициент уменьшения дисбаланса в каждой из плоскостей "
              L"коррекции URR = 95 %, что соответствует или превосходит");
    EXPECT_EQ(c.lines[6].text, L"заявленную величину URR|claim| = 90 %.");
    EXPECT_EQ(c.lines[7].text,
              L"• цепь условной балансировки успешно прошла испытания, "
              L"обеспечивая остаточный дисбаланс не более");
}

// ---------------------------------------------------------------------------
// Zero test masses, tolerance or radius

TEST(IsoEvaluation, ZeroDivisorsGiveZeroAndNoPass) {
    // Sets each divisor to zero while the URR runs and the residues keep their values, so a
    // division without a guard would give infinity or NaN in the results.
    IsoSeries s = passingSeries();
    s.umar = 0;
    s.testRadius = 0;
    s.stationaryMass = 0;
    s.radius = 0;
    for (int k = 0; k < 12; ++k)
        setUmarRun(s, k, 0, 0);
    const IsoEvaluation e = evaluateIso(s);
    EXPECT_EQ(e.masses.umarMass, 0);
    EXPECT_EQ(e.masses.stationaryRatio, 0);
    // The text shows the division as it stands, with 0 as its result.
    EXPECT_EQ(e.masses.texts[3], L"m|umar| = U / r = 0 / 0 = 0,00 г ± 1 %");
    EXPECT_EQ(e.balancing.runs[0][0].value, 0);
    EXPECT_EQ(e.balancing.addedMass[0], 0);
    EXPECT_EQ(e.balancing.addedValue[0], 0);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(e.umar.row[k].value[0], 0);
        EXPECT_EQ(e.umar.row[k].relative[1], 0);
    }
    EXPECT_EQ(e.umar.sum[0], 0);
    // With a mean of 0 each relative value is 0, which lies outside the band: 12 positions × 2
    // planes = 24.
    EXPECT_EQ(e.umar.outside, 24);
    // These coordinates go to the drawing, so they must be finite numbers even when there is
    // nothing to measure.
    for (const IsoDot& d : e.umar.dots)
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y));
    for (const IsoUrrRow& row : e.urr.row) {
        EXPECT_EQ(row.relative[0], 0);
        EXPECT_TRUE(std::isfinite(row.dot[1].x) && std::isfinite(row.dot[1].y));
    }
    EXPECT_FALSE(e.umar.passed);
    EXPECT_FALSE(e.urr.passed);
    // The limit is 0 as well, and the residues of 10 and 15 are not below it.
    EXPECT_EQ(e.compensator.count, 0);
    EXPECT_FALSE(e.conclusions.positive);
}

// ---------------------------------------------------------------------------
// Reading the series from a workpiece on the test rotor

class IsoSeriesReading : public testing_piece::PieceTest {};

TEST_F(IsoSeriesReading, ReadsBothTestPlanesAndTheCompensatedLastRun) {
    using namespace workpiece;
    testing_workpiece::setServiceMode(true);
    usePlanes({1, 2});
    general()[general::kMass] = 50;
    ASSERT_EQ(store().changeScheme(-1), kTestScheme);
    // Fetched after the change of scheme and written through the pointer; only the row of plane 1
    // is filled, which is where the series takes its radii and masses from.
    double* plane1 = testing_workpiece::planeRows(store());
    plane1[column::kRadius] = 150;
    plane1[column::kTestMassRadius] = 100;
    plane1[column::kStationaryMass] = 10;
    plane1[column::kTravellingMass] = 50;
    piece().setString("isoAngle", L"300");
    piece().setString("isow", L"90");
    mainConfig().item(setting::balanceURR).setFloat(85);
    mainConfig().item(setting::devName).setStr(L"ЛОРВАН");

    for (int i = 0; i < 34; ++i) {
        RunRecord r;
        // Value and angle differ for each run and plane, so a swapped plane or a shifted run shows
        // in the result: run 12 must give 22 at 12° and 112 at 24°.
        r.planes[0] = {10.0 + i, 1.0 * i};
        r.planes[1] = {100.0 + i, 2.0 * i};
        r.flag = 1;
        piece().addRun(nullptr, L"", r);
    }
    // Starts the reading from the first run; the index 33 checked below shows that the last run is
    // the current one afterwards.
    piece().selectRun(0);

    const IsoSeries s = readIsoSeries(piece(), mainConfig());
    EXPECT_EQ(s.runCount, 34);
    ASSERT_EQ(s.runs.size(), 34u);
    EXPECT_DOUBLE_EQ(s.run(12, 0).value, 22);
    EXPECT_DOUBLE_EQ(s.run(12, 0).angle, 12);
    EXPECT_DOUBLE_EQ(s.run(12, 1).value, 112);
    EXPECT_DOUBLE_EQ(s.run(12, 1).angle, 24);
    // Without mandrel values the compensation leaves run 33 as it was.
    EXPECT_NEAR(s.compensated[0].value, 43, 1e-9);
    // Run 33 has 10 + 33 = 43 in plane 1 and 100 + 33 = 133 at 2 × 33 = 66° in plane 2. The
    // tolerance covers the calculation the compensated values pass through, unlike the raw runs
    // above.
    EXPECT_NEAR(s.compensated[1].value, 133, 1e-9);
    EXPECT_NEAR(s.compensated[1].angle, 66, 1e-9);
    EXPECT_EQ(piece().getRunIndex(nullptr), 33);

    // Worked out from the rotor mass set above; the 0.4 is not set by this test and is checked
    // separately as emar.
    EXPECT_DOUBLE_EQ(s.umar, 0.4 * 50);
    EXPECT_DOUBLE_EQ(s.testRadius, 100);
    EXPECT_DOUBLE_EQ(s.stationaryMass, 10);
    EXPECT_DOUBLE_EQ(s.travellingMass, 50);
    EXPECT_DOUBLE_EQ(s.radius, 150);
    EXPECT_DOUBLE_EQ(s.rotorMass, 50);
    EXPECT_DOUBLE_EQ(s.emar, 0.4);
    EXPECT_DOUBLE_EQ(s.urrClaim, 85);
    EXPECT_EQ(s.deviceName, L"ЛОРВАН");
    EXPECT_EQ(s.isoAngle, L"300");
    EXPECT_EQ(s.isow, L"90");
    // Never set on the piece, so it arrives as an empty text, for which the evaluation uses the
    // default mass.
    EXPECT_EQ(s.isoMass1, L"");
}
