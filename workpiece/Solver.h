#pragma once
// The unbalance solver: from the vibration vector measured in each plane's
// channel to the unbalance (D in g·mm, angle lambda) of every correction
// plane and the correction that cancels it, by one of three models: the
// machine's built-in coefficients, the disc rotor, or the general system of
// influence coefficients. Plain data in, plain data out: the caller reads the
// workpiece's parameters into the input, and writes the results back into
// its result table and run record.
//
// Conventions: plane index 0-3; angles in degrees in [0, 360) at this
// interface and in radians inside the complex numbers; a complex number's
// angle is its atan2 angle, so a vector on the negative x axis is at 180°.
#include <array>
#include <complex>

class LoggerBase;

namespace workpiece {

using Complex = std::complex<double>;

// Influence coefficients as complex numbers: element [plane][channel] is the
// vibration on the channel that a unit unbalance in the plane produces (the
// plane that carried the trial mass is the row).
using ComplexFactors = std::array<std::array<Complex, 4>, 4>;

// One entry of a result-table row: a magnitude and an angle in degrees.
struct PolarValue {
    double value = 0.0;
    double angle = 0.0;
};

// value at angle degrees as a complex number.
Complex fromPolarDegrees(double value, double degrees);
Complex fromPolarDegrees(const PolarValue& v);
// The angle of v in degrees in [0, 360); 0 for the zero vector.
double angleDegrees(Complex v);
PolarValue toPolarDegrees(Complex v);
// degrees brought into [0, 360).
double wrapDegrees(double degrees);
// A measured phase as the computations see it: with the rotation reversed the
// angle readings run the other way, so a phase phi becomes 360 - phi (0 stays 0).
double mirroredPhase(double degrees, bool reverseRotation);

// The store keeps the coefficients as 32 doubles, (magnitude, angle in
// radians) of element [plane][channel] at 8 * plane + 2 * channel.
ComplexFactors factorsFromValues(const double* values);
void factorsToValues(const ComplexFactors& factors, double* values);

// The general system, eight real equations for four complex unknowns.
using Matrix8 = std::array<std::array<double, 8>, 8>;
using Vector8 = std::array<double, 8>;

// Solves m x = b by Gaussian elimination with partial pivoting (the row with
// the largest magnitude in the pivot column is exchanged up). False when a
// pivot is effectively zero against the matrix's scale, or when an entry or
// the solution is not finite; x is then all zero.
bool solveLinear8(Matrix8 m, Vector8 b, Vector8& x);

struct LinearSystem {
    Matrix8 m{};
    Vector8 b{};
};

// A plane left out of the general system keeps the system regular with a
// diagonal block of its own: its magnitude is the largest magnitude among the
// coefficients of the planes solved (so that the pivot test, which is
// relative to the largest entry, does not depend on the units of the
// coefficients), or 1e-5 when they are all 0.
inline constexpr double kAbsentPlaneDiagonal = 1e-5;
double absentPlaneDiagonal(const ComplexFactors& factors, const std::array<bool, 4>& solved);

// Builds the general system sum_i factors[i][j] U(i) = V(j), each complex
// equation written as two real rows (real part at 2j, imaginary at 2j + 1) and
// each complex unknown as two real columns. V(j) is measured[j] (its phase
// mirrored for reverse rotation) for a solved plane j, else 0. A plane i that
// is not solved is decoupled from the others: its diagonal block has the
// magnitude absentPlaneDiagonal at the stored angle, every other block of its
// row and column is 0, so its unknown is 0 and the others are solved as if it
// were absent even when the matrix still holds old coefficients for it.
LinearSystem buildSystem(const ComplexFactors& factors, const std::array<PolarValue, 4>& measured,
                         const std::array<bool, 4>& solved, bool reverseRotation);

// The disc rotor: planes 0 and 1 from channels 0 and 1. With K = factors,
// V1, V2 the measured vectors (mirrored for reverse rotation), U1 and U2 the
// solution of V1 = K00 U1 + K10 U2, V2 = K01 U1 + K11 U2 and L the lever
// (the second geometry value): plane 0 gets 0.5 U1 - j U2 / L and plane 1
// gets 0.5 U1 + j U2 / L. False (both zero) when the determinant or L is 0 or
// a value is not finite.
bool solveTwoPlanes(const ComplexFactors& factors, const PolarValue& measured0,
                    const PolarValue& measured1, bool reverseRotation, double lever,
                    std::array<Complex, 2>& planes);

// The built-in model for one plane, with k = (K0, K1, K2, K3) of the plane's
// line of db\factors.cfg and the speed n in min^-1: D = A / (K0 n + K1),
// lambda = phi - (K2 + K3 / n) wrapped into [0, 360). The result may be
// non-finite (zero denominator, zero speed); the caller checks.
PolarValue builtInUnbalance(const PolarValue& measured, const std::array<double, 4>& k,
                            double speed);

enum class SolverModel { General, DiscRotor, BuiltIn };

// What the caller knows about each plane index.
struct PlaneLayout {
    std::array<bool, 4> correction{};  // isCorrectionPlane(k + 1)
    std::array<bool, 4> vPlane{};      // isVPlane(k + 1)
    std::array<double, 4> radius{};    // getRadius(k + 1), mm
    std::array<bool, 4> adding{};      // isAddingMass(k + 1)
    std::array<double, 4> geometry{};  // getGeometry: g0, g1, g2, g3
    bool testScheme = false;           // isTestScheme
};

// The distances the plane transfer needs.
struct TransferDistances {
    std::array<double, 4> primary{};      // column 1 of plane k + 1, primary set
    std::array<double, 4> alternative{};  // column 1 of plane k + 1, alternative set
    double h = 0.0;                       // getParam(2, 1): column 1 of plane 2
    int testRuns = 0;                     // countTestRuns(-1)
};

// Rows 1 (correction: mass and angle) and 2 (unbalance: D and lambda) of the
// result table, by plane index.
struct ResultRows {
    std::array<PolarValue, 4> correction{};
    std::array<PolarValue, 4> unbalance{};
};

// Transfer coefficients: first plane := K1 V0 - K2 V1, second plane :=
// -K3 V0 + K4 V1. Both forms keep the sum of the vectors; ok is false when
// the geometry gives a zero denominator (the coefficients are then 1, 0, 0, 1).
struct TransferCoefficients {
    double k1 = 1.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double k4 = 1.0;
    bool ok = true;
};

// Change of plane distances between two parameter sets: a and b are column 1
// of the first and second correction plane (plane 2 lies b before a fixed
// point, plane 1 lies a before plane 2). K1 = (Aold + Bold - Bnew) / Anew keeps
// both the sum and the moment. Anew = 0 leaves 1, 0, 0, 1.
TransferCoefficients calcPlanesK(double aOld, double aNew, double bOld, double bNew,
                                 LoggerBase* log = nullptr);
// From the support vectors (supports at 0 and Zii) to the planes at Z1 and Z2
// of the geometry.
TransferCoefficients calcPlanesKModel(const PlaneLayout& layout, const TransferDistances& distances,
                                      LoggerBase* log = nullptr);

// Transfers the first two correction planes' results between plane
// geometries (without model: between the primary and the alternative
// distances; with model: from the supports of the built-in model or the test
// rotor onto the planes) and rewrites their rows 1 and 2. Returns false and
// leaves the rows as they were when the transfer gives non-finite values; true
// otherwise, also when nothing had to be done.
bool recalcPlanes(bool model, bool builtIn, const PlaneLayout& layout,
                  const TransferDistances& distances, ResultRows& rows, LoggerBase* log = nullptr);

// Everything one unbalance computation reads.
struct SolverInput {
    SolverModel model = SolverModel::General;
    bool singlePlane = false;      // isSinglePlaneFactors
    bool reverseRotation = false;  // isReverseRotation
    PlaneLayout layout;
    TransferDistances distances;             // only for the test scheme's transfer
    std::array<PolarValue, 4> measured{};    // result row 0 by plane index
    ComplexFactors factors{};                // general and disc models
    std::array<double, 8> builtInFactors{};  // db\factors.cfg: set 1, then set 2
    int lastCorrectionIndex = -1;            // lastPlane(true) - 1
    double speed = 0.0;                      // getSpeed, min^-1
};

struct SolverResult {
    // False when the solve failed or any D, lambda or correction mass is not
    // finite: nothing of this result may be stored or appended.
    bool valid = false;
    // Planes whose measured vector goes into the run record (they take part).
    std::array<bool, 4> measuredInRun{};
    // Planes with D, lambda and a correction (rows 1 and 2, the run's entry).
    std::array<bool, 4> corrected{};
    ResultRows rows;
};

// Steps of one unbalance computation after the installed masses were
// accounted: the model's solve, the transfer between plane geometries (built-in
// model and test scheme) and the corrections D / R at lambda, or lambda + 180
// for a plane corrected by adding. With single-plane coefficients only the
// V-planes are solved.
SolverResult computeUnbalance(const SolverInput& input, LoggerBase* log = nullptr);

}  // namespace workpiece
