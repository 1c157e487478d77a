#pragma once
// Numeric kernels of the correction planning: what the operator has to do
// with the unbalance of each plane (a mass to add or remove, a milled flat or
// arc, a drilled hole, centring offsets of a crankshaft, the static and couple
// parts of a V-plane rotor, trial and machine-test masses).
//
// The kernels take plain numbers and return plain results; the workpiece
// reads the parameters from its store, calls them and writes the result table
// and the exceeded flags. A kernel never divides by a zero radius, depth,
// width, density or distance and never returns infinity or NaN: such input
// gives a result whose `valid` is false (or whose `exceeded` is set where the
// correction is simply out of reach), and every iteration is bounded.
//
// Angles at this interface are degrees in [0, 360) unless a name says Rad.
#include <functional>
#include <span>
#include <string_view>

namespace workpiece::planning {

// A vector of one plane: magnitude and angle in degrees.
struct PlaneVector {
    double value = 0;
    double angle = 0;
};

// Brings an angle in degrees into [0, 360).
double wrapDegrees(double degrees);
// Brings an angle in radians into [0, 2 pi).
double wrapRadians(double radians);
// Polar angle of (x, y) in radians, [0, 2 pi): the negative x axis is pi,
// the zero vector 0.
double polarAngle(double x, double y);

// Cartesian sum and difference of plane vectors.
PlaneVector addVectors(PlaneVector a, PlaneVector b);
PlaneVector subtractVectors(PlaneVector a, PlaneVector b);
// Sum of the vectors (the unbalances of the runs the operator marked for
// summing); (0, 0) for none.
PlaneVector sumVectors(std::span<const PlaneVector> vectors);

// Unbalance (row 2) and correction (row 1) of a plane from its unbalance
// vector: the correction is D / radius at the unbalance's angle, or opposite
// it when the plane is corrected by adding. Without a positive radius the
// correction is (0, angle) and valid is false.
struct PlaneResult {
    PlaneVector unbalance;
    PlaneVector correction;
    bool valid = false;
};
PlaneResult planeResult(PlaneVector unbalance, double radius, bool adding);

// Unbalance left after taking off the mandrel's own unbalance (stored with its
// angle in radians).
PlaneVector compensateMandrel(PlaneVector unbalance, double mandrelValue, double mandrelAngleRad);

// Static and couple parts of a rotor measured with a V-plane between the
// correction planes 0 and 2, a and b their distances from it: the static part
// goes into the V-plane (index 1), the couple, as opposite vectors of equal
// size, into planes 0 and 2. Together they have the force and the moment of
// the two measured vectors. Invalid when a + b is not positive.
struct StaticCouple {
    PlaneVector plane0;  // unbalance, g mm
    PlaneVector vPlane;
    PlaneVector plane2;
    bool valid = false;
};
StaticCouple splitStaticCouple(PlaneVector u0, PlaneVector u2, double a, double b);

// Crankshaft corrected by centring in its two planes.
struct CrankshaftInput {
    PlaneVector u1;                 // unbalance of the first correction plane, g mm
    PlaneVector u2;                 // of the second
    double g1 = 0;                  // getGeometry value 0 (mm)
    double m = 0, k = 0, n = 0;     // crankshaft parameters 0, 1, 2 (mm)
    double deltaDeg = 0;            // parameter 3
    double jx = 0, jy = 0, jz = 0;  // parameters 4, 5, 6 (kg m2)
    double mass = 0;                // rotor mass, kg
};
struct CrankshaftResult {
    PlaneVector plane1;  // centring offset, mm
    PlaneVector plane2;
    bool valid = false;
};
// Invalid when the mass is not positive, or when there is a couple and
// Jy - Jz or Jx - Jz is zero (the tilt cannot be found).
CrankshaftResult calcCrankshaft(const CrankshaftInput& in);

// Prompt and label of a crankshaft parameter for the editor.
struct CrankParamText {
    std::wstring_view prompt;
    std::wstring_view label;
};
CrankParamText crankParamText(int parameter);

// Result of a milling or arc correction. For a milled flat a value of 0 or
// more is the depth in mm (with the milling width of the plane as width); a
// negative value is the width in mm (its magnitude) at the maximal milling
// depth. For a milled arc the value is the sector angle in degrees.
// exceeded: the correction cannot be made within the plane's limits or the
// parameters do not describe a plane that can be milled; the value is then
// the largest correction the plane allows, or 0.
struct MillingResult {
    double value = 0;
    bool exceeded = false;
};

struct MillingInput {
    double radius = 0;     // correction radius, mm
    double width = 0;      // milling width (column 8), mm
    double maxDepth = 0;   // maximal milling depth (column 9), mm
    double density = 0;    // material density (column 10), g/cm3
    double unbalance = 0;  // unbalance to remove, g mm
};
// Flat milled over the milling width: the depth that removes the unbalance
// when a flat of the maximal depth removes more than it; otherwise the flat
// of the maximal depth made as wide as needed.
MillingResult calcMillingFlat(const MillingInput& in);
// Arc milled to the maximal depth over the milling width (the length along
// the axis): the sector angle whose ring sector removes the unbalance, at
// most 180 degrees.
MillingResult calcMillingArc(const MillingInput& in);

// Unbalance (g mm) removed by a flat of depth and length (along the axis) at
// the radius, mm, density g/cm3; also used by the tests of the kernels above.
double flatUnbalance(double radius, double depth, double length, double density);
// Unbalance (g mm) removed by a ring sector of the angle between radius -
// depth and radius over the length.
double arcUnbalance(double radius, double depth, double length, double density, double angleDeg);

// Mass spread over an arc of a plane with linear mass q (g/mm) at radius R
// that balances the unbalance D: 2 R q asin(D / (2 R^2 q)). exceeded when the
// arc would have to be longer than half the circumference, or R or q is not
// positive.
struct ArcResult {
    double mass = 0;
    bool exceeded = false;
};
ArcResult calcArcCorrection(double unbalance, double radius, double linearMass);

// Depth, mm, of a drilled hole that removes a mass, g: the point cone first,
// then the cylinder; a hole that stays within the cone gets the largest
// multiple of 0.1 mm that does not remove more than the mass. Invalid (depth
// 0) without a positive diameter or density or with a point angle outside
// (0, 180].
struct DrillDepth {
    double depth = 0;
    bool valid = false;
};
DrillDepth calcDrillDepth(double mass, double diameter, double pointAngleDeg, double density);

// Rounds a correction mass to the nearer multiple of the mass step, the lower
// one on a tie; a step of 0 or less leaves the value.
double roundToMassStep(double value, double step);

// Trial mass proposed from the initial run: the measured amplitude turned into
// an unbalance by the channel's conversion where there is one (displacement
// passed with converted set), else five times the tolerance, divided by the
// radius and cut down to the mass step (at least one step). The trial angle is
// opposite the measured phase. Invalid (mass 0) without a positive radius.
struct TrialMassInput {
    double displacement = 0;  // accelToDisplacement(amplitude * mass), when converted
    bool converted = false;
    double tolerance = 0;  // of the plane, g mm
    double radius = 0;     // mm
    double massStep = 0;   // g
    double phase = 0;      // measured phase, degrees
};
struct TrialMass {
    double mass = 0;
    double angle = 0;
    bool valid = false;
};
TrialMass proposeTrialMass(const TrialMassInput& in);

// Masses of the machine test for the test planes 0 and 2: the two constructive
// positions of the plane get these (mass, angle) pairs; the workpiece then
// steps to the next position `steps` times. Invalid when the mass has to be
// computed from a test-mass radius that is not positive.
struct TestMassInput {
    int index = 0;              // plane index, 0 or 2
    int run = 0;                // current run index + 1
    int testRunsOfRun = 0;      // countTestRuns(run)
    int testRunsAll = 0;        // countTestRuns(-1)
    int runCount = 0;           // number of runs of the series
    double stationaryMass = 0;  // column 8 of the plane
    double travellingMass = 0;  // column 9 of the plane
    double tolerance1 = 0;      // getTolerance(1)
    double testRadius = 0;      // column 6 of the plane
    PlaneVector unbalance;      // row 2 of the plane
};
struct TestMassPlan {
    PlaneVector first;
    PlaneVector second;
    int steps = 1;
    bool valid = false;
};
TestMassPlan planTestMass(const TestMassInput& in);

// Root of an increasing function between lo and hi (f(lo) <= 0 <= f(hi)) by
// secant steps kept inside the bracket (bisection where a secant step would
// leave it or stall). Converged when |f| < tolerance; otherwise the last
// iterate after at most maxSteps evaluations.
struct Root {
    double x = 0;
    int steps = 0;
    bool converged = false;
};
Root solveBracketed(const std::function<double(double)>& f, double lo, double hi, double tolerance,
                    int maxSteps);

}  // namespace workpiece::planning
