#pragma once
// Types and fixed sizes shared by the workpiece store, its texts and the
// computations that read it.
//
// The parameter table of a workpiece has 5 rows of 14 doubles: row 0 holds
// the general parameters, rows 1-4 the planes 1-4; a flat index is
// row * 14 + column. Choices are stored as whole numbers.
#include <array>
#include <cmath>
#include <cstddef>

namespace workpiece {

inline constexpr int kRows = 5;
inline constexpr int kColumns = 14;
inline constexpr int kParamCount = kRows * kColumns;
inline constexpr int kPlanes = 4;
inline constexpr int kCrankCount = 8;
// Calibration runs: the run without trial mass and one per correction plane,
// each with an (amplitude, angle) pair per correction plane.
inline constexpr int kCalibRows = 5;
inline constexpr int kCalibValues = kCalibRows * kPlanes * 2;
// The longest channel list: four supports and the inserted V-plane entry.
inline constexpr int kMaxChannels = 5;

// The scheme of the machine-test rotor (planes 1-3, plane 2 the V-plane).
inline constexpr int kTestScheme = 6;
inline constexpr int kSchemeCount = 7;
inline constexpr int kUnitCount = 4;

// Columns of row 0.
namespace general {
inline constexpr int kSpeed = 0;
inline constexpr int kDirection = 1;
inline constexpr int kMass = 2;
inline constexpr int kDriveType = 3;
inline constexpr int kAccuracy = 4;
inline constexpr int kFactorKind = 5;
inline constexpr int kBeltSurface = 6;
inline constexpr int kPulley = 7;
inline constexpr int kUStation = 8;
inline constexpr int kReduction = 9;
}  // namespace general

// Columns of the plane rows 1-4 (schemes 0-5; the test scheme reuses them).
namespace column {
inline constexpr int kUse = 0;
inline constexpr int kDistance1 = 1;
inline constexpr int kDistance2 = 2;
inline constexpr int kDistance3 = 3;
inline constexpr int kTolerance = 4;
inline constexpr int kRadius = 5;
inline constexpr int kKind = 6;
inline constexpr int kMethod = 7;
// Columns 8-13 depend on the method; these are the names by role.
inline constexpr int kMinMass = 8;
inline constexpr int kDrillDiameter = 8;
inline constexpr int kMillWidth = 8;
inline constexpr int kMaxPositionMass = 9;
inline constexpr int kArcLinearMass = 9;
inline constexpr int kWall = 9;
inline constexpr int kMaxMillDepth = 9;
inline constexpr int kPositions = 10;
inline constexpr int kMaxDrillDepth = 10;
inline constexpr int kMillDensity = 10;
inline constexpr int kGrid = 11;
inline constexpr int kDrillDensity = 11;
inline constexpr int kFeed = 11;
inline constexpr int kDrillAngle = 12;
inline constexpr int kExtraHoles = 13;
// Test scheme: column 2 holds the support index of the plane.
inline constexpr int kTestSupport = 2;
inline constexpr int kTestMassRadius = 6;
inline constexpr int kControlMass = 7;
inline constexpr int kStationaryMass = 8;
inline constexpr int kTravellingMass = 9;
}  // namespace column

}  // namespace workpiece

// Values of the plane's use (column 0).
enum class PlaneUse { Off = 0, On = 1, OnByKind = 2, VPlane = 3 };

// Correction kind (column 6).
enum class CorrectionKind { Adding = 0, Removing = 1, Centring = 2 };

// Correction method (column 7) of an adding plane.
enum class AddingMethod { AnyAngle = 0, ConstrAngles = 1, Arc = 2 };
// Correction method (column 7) of a removing plane.
enum class RemovingMethod {
    AnyAngle = 0,
    AxialDrilling = 1,
    RadialDrilling = 2,
    MillFlat = 3,
    MillArc = 4
};

// Kind of influence coefficients (row 0, column 5).
enum class FactorKind {
    Determined = 0,
    DeterminedVPlane = 1,
    BuiltIn = 2,
    BuiltInVPlane = 3,
    SinglePlane = 4,
    DiscRotor = 5,
    Bearing = 6,
};

// Units of the unbalance display; values are always stored in g·mm.
enum class Units { GMm = 0, GCm = 1, GM = 2, GMmPerKg = 3 };

// The influence coefficients: 4 rows (the correction plane that carried the
// trial mass) x 4 columns (the measuring channel) x (magnitude, angle in
// radians). Element (plane, channel) is that plane's influence on that
// channel, at 8 * plane + 2 * channel.
struct FactorMatrix {
    static constexpr int kSize = workpiece::kPlanes * workpiece::kPlanes * 2;
    std::array<double, kSize> values{};

    double& magnitude(int plane, int channel) { return values[8 * plane + 2 * channel]; }
    double& angle(int plane, int channel) { return values[8 * plane + 2 * channel + 1]; }
    double magnitude(int plane, int channel) const { return values[8 * plane + 2 * channel]; }
    double angle(int plane, int channel) const { return values[8 * plane + 2 * channel + 1]; }
    double* data() { return values.data(); }
    const double* data() const { return values.data(); }
    bool isZero() const {
        for (double v : values)
            if (v != 0.0) return false;
        return true;
    }
    void clear() { values.fill(0.0); }
};

// The geometry of the first two correction planes, as getGeometry gives it:
// g[0] column 3 of the second plane, g[1] column 1 of the first, g[2] column
// 1 of the second, g[3] column 3 of the first (0 for a missing plane).
struct PlaneGeometry {
    std::array<double, 4> g{};
};

namespace workpiece {

// Most positions one plane may have (constructive angles or drilled holes):
// the tables that hold them are sized from workpiece files, which may be
// damaged.
inline constexpr int kMaxPositions = 360;

// Number of holes of diameter D with a wall s between neighbours around a
// plane of radius R: floor(2 pi R / (D + s)), 0 when D + s is not positive
// and at most kMaxPositions.
inline int countDrillPositions(double radius, double diameter, double wall) {
    double pitch = diameter + wall;
    if (!(pitch > 0.0) || !(radius > 0.0)) return 0;
    double n = std::floor(2.0 * M_PI * radius / pitch);
    if (!(n < kMaxPositions)) return kMaxPositions;
    return static_cast<int>(n);
}

}  // namespace workpiece
