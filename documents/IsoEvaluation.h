#pragma once
// The evaluations of the machine-test protocol: the test masses, the
// balancing of the test rotor, the check of the minimum achievable residual
// unbalance Umar, the unbalance reduction ratio URR, the compensator test and
// the conclusions, each computed from plain numbers read once from the
// workpiece (IsoSeries). The protocol pages only draw what these results hold:
// numbers for the tables, page positions for the diagram dots, and the
// verdict texts as they are printed.
//
// The series of the machine test, by run index from 0:
//   0        initial unbalance
//   1-6      balancing of the test rotor
//   7-18     the Umar test mass at 0°, 30°, ..., 330°
//   19-29    stationary and travelling test masses for the URR
//   30-33    compensator runs
// A run the series does not have reads as 0; a check whose runs are not all
// there is reported as not completed, never as passed.
#include <array>
#include <string>
#include <vector>

class Config;
class WorkpieceBase;

// Page geometry the diagram dots are computed in (points of the page).
inline constexpr double kIsoLeft = 46;
inline constexpr double kIsoWidth = 517;

inline constexpr int kIsoBalancingRuns = 7;  // runs 0-6
inline constexpr int kIsoUmarFirstRun = 7;
inline constexpr int kIsoUmarRuns = 12;
inline constexpr int kIsoUrrFirstRun = 19;
inline constexpr int kIsoUrrRuns = 11;
inline constexpr int kIsoCompensatorFirstRun = 30;
inline constexpr int kIsoCompensatorRuns = 4;
inline constexpr int kIsoSeriesRuns = 34;
inline constexpr int kIsoUrrLevels = 20;

// An unbalance (or a value relative to one) and its angle in degrees.
struct IsoVector {
    double value = 0;
    double angle = 0;
};

// A point on a diagram page: the top-left corner of the dot's box.
struct IsoDot {
    double x = 0;
    double y = 0;
};

// The pixel layout of the two diagram images ("umar_scheme.png",
// "urr_scheme.png"), by which the dots are placed: the images are drawn to
// it, and the evaluations compute the dots and the URR levels from it.
struct IsoPixel {
    double x = 0;
    double y = 0;
};
// One unit of a relative value in pixels: the URR diagram's scale, and on
// the Umar chart the step of 30° between two test-mass positions.
inline constexpr double kIsoUnitPixels = 117;
// The Umar chart's vertical scale: pixels per unit of the relative value.
inline constexpr double kUmarValuePixels = 1760;
// Where test plane 0 or 1 has its 0° position at the relative value 1 (the
// centre of a dot there).
IsoPixel umarChartOrigin(int plane);
// The centre of a URR dot whose relative value is 0.
IsoPixel urrOrigin();
// The rings around travelling-mass position `entry` (1-11): a dot whose
// centre lies within (i + 1) x step of the centre has the level i or less.
struct IsoUrrRing {
    IsoPixel centre;
    double step = 0;
};
IsoUrrRing urrRing(int entry);

// Everything the evaluations read from the workpiece and the settings.
struct IsoSeries {
    int runCount = 0;  // runs of the series
    // The unbalance of run i in test plane 1 and 2 (g·mm); runs beyond the
    // vector read as 0.
    std::vector<std::array<IsoVector, 2>> runs;
    // Run 33 as the workpiece computes it with the compensation on.
    std::array<IsoVector, 2> compensated{};

    double umar = 0;            // minimum achievable residual unbalance, g·mm
    double testRadius = 0;      // r, radius of the test masses, mm
    double stationaryMass = 0;  // g
    double travellingMass = 0;  // g
    double radius = 0;          // R, correction radius of plane 1, mm
    double rotorMass = 0;       // kg
    double emar = 0;            // setting balanceEmar, g·mm/kg
    double urrClaim = 0;        // setting balanceURR, %
    std::wstring deviceName;    // setting devName
    std::wstring deviceSerial;  // setting devSerial
    std::wstring isoAngle, isoMass1, isoMass2, isow;  // workpiece texts

    // The unbalance of a run in test plane 0 or 1; 0 for a run not there.
    IsoVector run(int index, int plane) const;
    bool hasRun(int index) const { return index >= 0 && index < runCount; }
};

// Fills an IsoSeries from the workpiece and the machine settings. Reading
// run 33's compensated unbalance makes run 33 the workpiece's current run.
IsoSeries readIsoSeries(WorkpieceBase& piece, Config& settings);

// The protocol number: the second of the day the series started.
int isoProtocolNumber(int hour, int minute, int second);

// The accuracy class word of emar: below 0.2 "высокая", below 0.5
// "повышенная", else "нормальная".
const wchar_t* accuracyClassText(double emar);

// A value as the protocol prints it: the printf format applied, then the
// decimal comma (documents::toDecimalComma).
std::wstring isoNumberText(double value, const wchar_t* format = L"%lg");

// Page numbering. Page 4 (the Umar chart) exists only when at least one Umar
// run does; the pages after it are then numbered one lower and the count
// says six.
struct IsoPages {
    bool umarChart = true;
    int count = 7;
    // The printed number of layout page 1-7 (index 0 unused), 0 for a page
    // left out.
    std::array<int, 8> number{};
};
IsoPages isoPages(int runCount);

// Page 1, section 4: the test masses.
struct IsoTestMasses {
    double umar = 0;
    double umarPerPlane = 0;     // Umar / 2
    double umarCheck = 0;        // U = 10 Umar
    double umarMass = 0;         // m_umar = U / r
    double stationary = 0;       // U_station = m_station r
    double stationaryRatio = 0;  // k = U_station / Umar
    double stationaryMass = 0;
    double travelling = 0;  // U_travel = 5 U_station
    double travellingMass = 0;
    // The value column of items 4.1 to 4.8.
    std::array<std::wstring, 8> texts;
};
IsoTestMasses evaluateTestMasses(const IsoSeries& series);

// Page 2: the initial unbalance, the added unbalances and the balancing runs.
struct IsoBalancing {
    // Runs 0-6: D / Umar and the angle per test plane.
    std::array<std::array<IsoVector, 2>, kIsoBalancingRuns> runs{};
    // The verdict of each run: run 0 against 5 Umar, runs 1-6 against
    // 0.5 Umar per plane; "Не проводился" for a run not there.
    std::array<std::wstring, kIsoBalancingRuns> verdicts;
    std::wstring umarTestNote;  // second verdict line of run 6
    std::wstring rotationNote;  // second line of the run 6 note
    // The added unbalances of section 5.2 per test plane: R m / Umar, the
    // angle, the mass m.
    std::array<double, 2> addedValue{};
    std::array<double, 2> addedAngle{};
    std::array<double, 2> addedMass{};
};
IsoBalancing evaluateBalancing(const IsoSeries& series);

// Pages 3 and 4: the Umar check.
struct IsoUmarRow {
    int position = 0;                  // test-mass angle, degrees
    std::array<double, 2> value{};     // D / Umar
    std::array<double, 2> relative{};  // n D / S_p
    std::array<double, 2> clamped{};   // relative within [0.8, 1.2]
    std::array<bool, 2> outside{};
};
struct IsoUmarCheck {
    int rows = 0;           // n: the Umar runs there, at most 12
    bool complete = false;  // all 12 runs there
    std::array<IsoUmarRow, kIsoUmarRuns> row{};
    std::array<double, 2> sum{};  // S_p / Umar
    std::array<double, 2> relativeSum{};
    std::array<double, 2> mean{};  // S_p / Umar / n
    std::array<double, 2> relativeMean{};
    // The chart dots of both planes, the 0° dot repeated at 360°
    // ("dot1.png", 10 x 10).
    std::vector<IsoDot> dots;
    int outside = 0;  // points outside the band 0.88 ... 1.12
    bool passed = false;
    std::array<std::wstring, 3> verdict;  // section 5.6
};
// Whether a relative value lies outside the band 0.88 ... 1.12 once clamped
// to [0.8, 1.2].
bool isOutsideUmarBand(double relative);
IsoUmarCheck evaluateUmar(const IsoSeries& series);

// Pages 5 and 6: the URR test in two planes.
struct IsoUrrRow {
    std::array<int, 2> travellingAngle{};  // degrees, planes 1 and 2
    std::array<IsoVector, 2> unbalance{};  // D (g·mm) and angle
    std::array<double, 2> relative{};      // D / U_station
    std::array<IsoDot, 2> dot{};           // "dot1.png" / "dot2.png", 5 x 5
    std::array<int, 2> level{};            // ring level of the dot
};
struct IsoUrrTest {
    bool complete = false;                     // all 11 runs there
    std::array<IsoUrrRow, kIsoUrrRuns> row{};  // runs 19-29
    std::array<int, 2> largest{};
    std::array<int, 2> secondLargest{};
    int achievedLevel = 0;
    int claimedIndex = 0;
    double achieved = 0;  // URR in % of the achieved level
    bool passed = false;
    std::array<std::wstring, 3> verdict;  // section 6.3
};
// URR level i in percent: 95 - 5 i for i 0-19.
double urrLevelPercent(int level);
// The level index of a claimed URR: 0 from 95 on, else the first i from 1
// with t[i] <= claim, at most 19.
int urrClaimedIndex(double claim);
IsoUrrTest evaluateUrr(const IsoSeries& series);

// Page 7: the compensator test.
enum class IsoCompensatorState { NotRun, NotCompleted, Done };
struct IsoCompensatorTest {
    IsoCompensatorState state = IsoCompensatorState::NotRun;
    double threshold = 0;  // 0.02 U_station
    // Rows 1-3 the unbalance of runs 30-32, row 4 run 33 compensated.
    std::array<std::array<IsoVector, 2>, kIsoCompensatorRuns> row{};
    int count = 0;  // planes below the threshold after run 33
    bool passed = false;
    std::wstring notDoneText;             // section 7.1 when not done
    std::array<std::wstring, 2> verdict;  // section 7.2 when done
};
IsoCompensatorTest evaluateCompensator(const IsoSeries& series);

// Page 7: the conclusions, each line with its offset below the first line.
struct IsoLine {
    double dy = 0;
    std::wstring text;
};
struct IsoConclusions {
    bool positive = false;
    std::vector<IsoLine> lines;  // the last line is the overall result
};
IsoConclusions evaluateConclusions(const IsoSeries& series, const IsoUmarCheck& umar,
                                   const IsoUrrTest& urr, const IsoCompensatorTest& compensator);

// All of it, as the pages use it.
struct IsoEvaluation {
    IsoPages pages;
    IsoTestMasses masses;
    IsoBalancing balancing;
    IsoUmarCheck umar;
    IsoUrrTest urr;
    IsoCompensatorTest compensator;
    IsoConclusions conclusions;
};
IsoEvaluation evaluateIso(const IsoSeries& series);
