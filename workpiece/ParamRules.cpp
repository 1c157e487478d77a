// The rules that keep the parameter table consistent when the editor sets a
// choice (setParam) or an entered number (setPlaneParam), the validity test
// before balancing, the plane enumeration and the scheme changes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Numbers.h"
#include "settings/Settings.h"
#include "workpiece/Storage.h"

using namespace workpiece;

namespace {

// Density of a drilled or milled plane when the materials list is empty
// (steel), g/cm³.
constexpr double kDefaultDensity = 7.8;
// A new drilled plane's wall between holes, as a share of the hole diameter.
constexpr double kWallPerDiameter = 0.3;
constexpr int kMinPositions = 3;
// The U station factor a new test scheme starts with.
constexpr double kDefaultUStation = 50.0;

// The minimal correction mass (g) by the ratio tolerance / radius (g).
struct LadderStep {
    double upTo;
    double mass;
};
constexpr LadderStep kLadder[] = {
    {0.1, 0.01},
    {1.0, 0.1},
    {5.0, 1.0},
    {10.0, 5.0},
};
constexpr double kLadderTop = 10.0;

// Control masses of the test scheme as multiples of Umar / r.
constexpr double kControlMassFactor = 10.0;
constexpr double kStationaryMassFactor = 50.0;
constexpr double kTravellingMassFactor = 250.0;
// The stationary control mass is held between these multiples of Umar / r;
// the travelling mass is five times the stationary one.
constexpr double kStationaryMin = 20.0;
constexpr double kStationaryMax = 60.0;
constexpr double kTravellingPerStationary = 5.0;

MaterialList* materials() {
    return dynamic_cast<MaterialList*>(&mainConfig().item(setting::m));
}

double holdWithin(double value, double minimum, double maximum) {
    value = std::min(value, maximum);
    return std::max(value, minimum);
}

}  // namespace

// ---------------------------------------------------------------------------
// Calibration rule and dependents

void Storage::invalidateCalibration(int index, bool force) {
    _dirty = true;
    if (!_calibrationPresent) return;
    // A new speed drops determined coefficients, a new direction or
    // coefficient kind drops any.
    if (force || (index == general::kSpeed && !isBuiltInFactors()) ||
        index == general::kDirection || index == general::kFactorKind) {
        _calibrationPresent = false;
        _factors.clear();
        _calibRuns.fill(0.0);
    }
}

void Storage::clearDependents(int index, int value) {
    const int row = index / kColumns;
    const int col = index % kColumns;
    if (row < 1 || row >= kRows) return;
    const double old = at(row, col);
    switch (col) {
        case column::kUse:
            if (value != 0 && old == 0.0)
                for (int c = 1; c < kColumns; ++c)
                    at(row, c) = 0.0;
            break;
        case column::kKind:
            for (int c = column::kMethod; c < kColumns; ++c)
                at(row, c) = 0.0;
            // The minimal mass comes back from the ladder for the new kind
            // (a centred plane has none).
            at(row, column::kKind) = value;
            applyRule(row, column::kRadius, at(row, column::kRadius), 1.0);
            break;
        case column::kMethod:
            if (getCorrectionKind(row) == static_cast<int>(CorrectionKind::Adding)) {
                at(row, column::kMaxPositionMass) = 0.0;
                if (value == static_cast<int>(AddingMethod::ConstrAngles) && old != value) {
                    at(row, column::kPositions) = kMinPositions;
                    at(row, column::kGrid) = 1;
                }
            } else if (getCorrectionKind(row) == static_cast<int>(CorrectionKind::Removing)) {
                at(row, column::kDrillDiameter) = 0.0;
            }
            break;
        default:
            break;
    }
}

void Storage::setAllKinds(int kind) {
    _crank->fill(0.0);
    for (int plane = 1; plane <= kPlanes; ++plane) {
        if (!isCorrectionPlane(plane)) continue;
        clearDependents(plane * kColumns + column::kKind, kind);
        at(plane, column::kKind) = kind;
    }
}

double Storage::firstMaterialDensity() const {
    const MaterialList* list = materials();
    if (!list || list->records().empty()) return kDefaultDensity;
    return list->records().front().density;
}

bool Storage::materialDensity(int row, double* density) const {
    MaterialList* list = materials();
    if (!list || row < 0 || list->selectRow(row) != row) return false;
    *density = list->getFloat();
    return true;
}

// ---------------------------------------------------------------------------
// Constructive-grid references

void Storage::renumberGrids(int plane, bool wasConstr) {
    const bool isConstr = isConstrAngles(plane);
    if (wasConstr == isConstr) return;
    // The entry of the plane in the list of constructive-angle planes.
    int entry = 0;
    for (int p = 1; p < plane; ++p)
        if (isConstrAngles(p)) ++entry;
    for (int p = 1; p <= kPlanes; ++p) {
        if (p == plane || !isConstrAngles(p)) continue;
        double& grid = at(p, column::kGrid);
        if (grid < 2.0) continue;
        const int referred = platform::saturatingInt(grid) - 2;
        if (wasConstr) {
            if (referred == entry)
                grid = 0.0;
            else if (referred > entry)
                grid -= 1.0;
        } else if (referred >= entry) {
            grid += 1.0;
        }
    }
}

void Storage::takeOverGridPositions() {
    int list[kPlanes];
    int n = 0;
    for (int p = 1; p <= kPlanes; ++p)
        if (isConstrAngles(p)) list[n++] = p;
    for (int k = 0; k < n; ++k) {
        const double grid = at(list[k], column::kGrid);
        if (grid < 2.0) continue;
        const int referred = platform::saturatingInt(grid) - 2;
        if (referred < n && list[referred] != list[k])
            at(list[k], column::kPositions) = at(list[referred], column::kPositions);
    }
}

// ---------------------------------------------------------------------------
// setParam

int Storage::setParam(int index, int value) {
    if (index < 0 || index >= kParamCount) return 0;
    const int row = index / kColumns;
    const int col = index % kColumns;

    const bool lastWasCentring = isCentring(lastPlane(true));
    const int usedBefore = countPlanes(false);
    const bool wasDrilled = isDrilling(row);
    const bool wasMilled = isMilling(row);
    const bool wasConstr = isConstrAngles(row);

    if (row > 0 && _testScheme) {
        // Only the supports of planes 1 and 3 are chosen here; plane 3 takes
        // one of the supports after plane 1's.
        if (col == column::kUse && (row == 1 || row == 3)) {
            // Counted wide: plane 1's support may come from a damaged file.
            const std::int64_t support =
                row == 1 ? value
                         : std::int64_t{value} + 1 +
                               platform::saturatingInt(at(1, column::kTestSupport));
            if (support >= 0 && support < kPlanes) {
                at(row, column::kTestSupport) = static_cast<double>(support);
                _dirty = true;
            }
        }
        return platform::saturatingInt(at(row, col));
    }

    double stored = value;
    if (row > 0) {
        const double old = at(row, col);
        clearDependents(index, value);
        if (col == column::kKind && (value == 2 || old == 2.0)) {
            changeScheme(-scheme());
            setAllKinds(value);
        }
    } else if (col == general::kDriveType && _beltOnly) {
        stored = 1;
    } else if (col == general::kFactorKind) {
        const int list[2] = {0, 2};
        if (getSupportCount() > 2) {
            // Bearing control takes the place of the V-plane on such machines;
            // in the test scheme choice 1 is the built-in coefficients.
            if (value == 1 && !_testScheme) stored = static_cast<int>(FactorKind::Bearing);
        } else if (value == 1 || value == 3 || value == 4) {
            if (value == 4) changeScheme(-scheme());
            // Planes that are still packed move to rows 1 and 3, and plane 2
            // becomes the V-plane; planes already laid out so stay.
            if (getPlaneMode() == 0) remapPlanes(list, 2, true);
            at(1, column::kUse) = 2;
            at(2, column::kUse) = 3;
            at(3, column::kUse) = 2;
        } else if (getPlaneMode() != 0 && !_testScheme) {
            remapPlanes(list, 2, false);
            zeroPlane(3);
        }
    }

    if (row > 0 && ((wasDrilled && col == column::kDrillDensity) ||
                    (wasMilled && col == column::kMillDensity))) {
        // A material is chosen by its row in the materials list; the plane
        // keeps its density.
        double density = 0.0;
        if (!materialDensity(value, &density)) return platform::saturatingInt(at(row, col));
        stored = density;
    }

    at(row, col) = stored;
    invalidateCalibration(index, countPlanes(false) != usedBefore);

    if (row > 0 && col == column::kMethod && value == 0)
        applyRule(row, column::kRadius, at(row, column::kRadius), 1.0);
    if (lastWasCentring && countPlanes(false) != 2) setAllKinds(0);
    if (row > 0) renumberGrids(row, wasConstr);
    takeOverGridPositions();

    if (row > 0 && isDrilling(row) && !wasDrilled) {
        at(row, column::kDrillDensity) = firstMaterialDensity();
        at(row, column::kWall) = kWallPerDiameter * at(row, column::kDrillDiameter);
        at(row, column::kMaxDrillDepth) = 0.0;
    } else if (row > 0 && isMilling(row) && !wasMilled) {
        at(row, column::kMillDensity) = firstMaterialDensity();
        at(row, column::kMaxMillDepth) = 0.0;
    }

    if (index == general::kAccuracy && _testScheme) updateTestMasses();
    return platform::saturatingInt(at(row, col));
}

// ---------------------------------------------------------------------------
// setPlaneParam and its rules

void Storage::setPlaneParam(int index, double value) {
    if (index < 0 || index >= kParamCount) return;
    const int row = index / kColumns;
    const int col = index % kColumns;
    invalidateCalibration(index, false);

    // A plane setting of the first plane spreads to the others that share
    // it (same value, kind and method); in the test scheme always.
    bool spread = false;
    if (row > 0 && col >= column::kTolerance) {
        spread = _testScheme;
        if (!spread && row == nextPlane(0, false)) {
            spread = true;
            for (int p = 1; p <= kPlanes; ++p) {
                if (!isPlaneUsed(p)) continue;
                if (at(p, col) != at(row, col) || at(p, column::kKind) != at(row, column::kKind) ||
                    at(p, column::kMethod) != at(row, column::kMethod))
                    spread = false;
            }
        }
    }

    const double factor = getUnits(nullptr);
    const double old = at(row, col);
    // A value that overflows once converted or rescaled is refused whole:
    // the file could not hold it.
    const Params before = *_params;
    if (row == 0) {
        applyRule(0, col, value, factor);
    } else {
        for (int p = 1; p <= kPlanes; ++p)
            if (p == row || (spread && isPlaneUsed(p))) applyRule(p, col, value, factor);
    }

    if (index == general::kMass && _units == static_cast<int>(Units::GMmPerKg)) {
        // Tolerances per kilogram stay the same: every stored tolerance is
        // rescaled by the new mass over the old (not from a mass of 0).
        const double mass = at(0, general::kMass);
        if (old > 0.0)
            for (int p = 1; p <= kPlanes; ++p)
                if (isPlaneUsed(p)) applyRule(p, column::kTolerance, 0.0, mass / old, false);
    }
    for (int i = 0; i < kParamCount; ++i)
        if (!std::isfinite((*_params)[i]) && std::isfinite(before[i])) {
            *_params = before;
            break;
        }
}

double Storage::minimalMassLadder(int plane) const {
    const double ratio = at(plane, column::kTolerance) / at(plane, column::kRadius);
    for (const LadderStep& step : kLadder)
        if (ratio <= step.upTo) return step.mass;
    return kLadderTop;
}

void Storage::applyRule(int row, int col, double value, double factor, bool store) {
    // Plane 2's column 7 is the control mass of the test scheme, computed.
    if (store && !(row == 2 && col == column::kMethod)) at(row, col) = value;

    if (row == 0) {
        if (col == general::kSpeed) {
            setSpeedHz(0.0);
            at(0, col) = holdWithin(at(0, col), _speedMin, _speedMax);
        } else if (col == general::kMass) {
            at(0, col) = holdWithin(at(0, col), _massMin, _massMax);
            if (_testScheme) updateTestMasses();
        }
        return;
    }

    // Column 8 after a new tolerance or radius (entered false) or entered.
    auto minimalMass = [&](bool entered) {
        double& mass = at(row, column::kMinMass);
        if (_testScheme) {
            if (!entered) return;
            const double r = at(1, column::kTestMassRadius);
            const double u = at(1, column::kTolerance);
            const double low = r != 0.0 ? kStationaryMin * u / r : 0.0;
            const double high = r != 0.0 ? kStationaryMax * u / r : 0.0;
            mass = holdWithin(mass, low, high);
            at(row, column::kTravellingMass) = kTravellingPerStationary * mass;
            return;
        }
        if (!(at(row, column::kRadius) > 0.0) || isDrilling(row) || isCentring(row) ||
            isMilling(row)) {
            if (entered && isDrilling(row) && at(row, column::kWall) == 0.0)
                at(row, column::kWall) = kWallPerDiameter * mass;
            return;
        }
        const double ladder = minimalMassLadder(row);
        if (!entered || ladder < mass) mass = ladder;
    };

    switch (col) {
        case column::kTolerance:
            at(row, col) *= factor;
            updateTestWeights();
            if (!_testScheme) minimalMass(false);
            break;
        case column::kRadius:
            if (!_testScheme) minimalMass(false);
            break;
        case column::kMinMass:
            minimalMass(true);
            break;
        case column::kTestMassRadius:
            updateTestWeights();
            break;
        case column::kPositions:
            if (!isDrilling(row) && at(row, col) < kMinPositions) at(row, col) = kMinPositions;
            break;
        default:
            break;
    }
}

void Storage::updateTestMasses() {
    const double umar = mainConfig().item(setting::balanceEmar).getFloat() * getMass();
    for (int p = 1; p <= 3; ++p)
        at(p, column::kTolerance) = umar;
    updateTestWeights();
}

void Storage::updateTestWeights() {
    if (!_testScheme) return;
    const double r = at(1, column::kTestMassRadius);
    const double b = r != 0.0 ? at(1, column::kTolerance) / r : 0.0;
    at(2, column::kControlMass) = kControlMassFactor * b;
    for (int p = 1; p <= 3; ++p) {
        at(p, column::kStationaryMass) = kStationaryMassFactor * b;
        at(p, column::kTravellingMass) = kTravellingMassFactor * b;
    }
}

// ---------------------------------------------------------------------------
// Validity before balancing

bool Storage::isParamValid(int index, int col) const {
    if (index < 0 || index >= kPlanes || col < 0 || col >= kColumns) return false;
    const int plane = index + 1;
    if (col == column::kGrid && isBearingFactors()) return true;

    // A milled plane takes material off over its width down to its maximal
    // depth: without a positive value for either every correction would be
    // out of reach.
    if ((col == column::kMillWidth || col == column::kMaxMillDepth) &&
        (isMillingFlat(plane) || isMillingArc(plane)))
        return at(plane, col) > 0.0 && std::isfinite(at(plane, col));

    bool valid;
    if (at(plane, col) != 0.0)
        valid = true;
    else if (col == 9)
        valid = !isArcMass(plane);
    else if (col == 12 || col == 13)
        valid = isDrilling(plane);
    else if (col > column::kDistance3)
        valid = false;
    else if (col == column::kDistance1)
        valid = getPlaneMode() != 1 && !isBuiltInFactors();
    else if (col == column::kDistance3 && plane == lastPlane(true))
        valid = !isBuiltInFactors();
    else
        valid = true;

    if (valid && col == column::kDistance1 && isCentring(lastPlane(true))) {
        // A crankshaft needs its values and the geometry of its planes.
        for (int k : {0, 1, 2, 4, 5, 6})
            if ((*_crank)[k] == 0.0) return false;
        PlaneGeometry geometry;
        getGeometry(&geometry);
        for (int k = 0; k < 3; ++k)
            if (geometry.g[k] == 0.0) return false;
    }
    return valid;
}

// ---------------------------------------------------------------------------
// Plane enumeration

bool Storage::passes(int plane, bool correctionOnly) const {
    return correctionOnly ? isCorrectionPlane(plane) : isPlaneUsed(plane);
}

int Storage::countPlanes(bool correctionOnly) const {
    int count = 0;
    for (int p = 1; p <= kPlanes; ++p)
        if (passes(p, correctionOnly)) ++count;
    return count;
}

int Storage::nextPlane(int plane, bool correctionOnly) const {
    for (int p = std::max(plane + 1, 1); p <= kPlanes; ++p)
        if (passes(p, correctionOnly)) return p;
    return 0;
}

int Storage::prevPlane(int plane, bool correctionOnly) const {
    for (int p = std::min(plane - 1, kPlanes); p >= 1; --p)
        if (passes(p, correctionOnly)) return p;
    return 0;
}

int Storage::lastPlane(bool correctionOnly) const {
    return prevPlane(kPlanes + 1, correctionOnly);
}

// ---------------------------------------------------------------------------
// Schemes

int Storage::changeScheme(int delta) {
    const int old = scheme();
    int next = ((old + delta) % kSchemeCount + kSchemeCount) % kSchemeCount;
    // A query writes nothing: the screens ask while the worker reads the
    // scheme of the workpiece it measures.
    if (delta == 0 && next == old) return old;
    // The machine-test rotor is reached by a change only in service mode.
    if (next == kTestScheme && delta != 0 && !mainConfig().item(setting::serviceMode).getBool())
        next = delta < 0 ? kTestScheme - 1 : 0;

    if (delta != 0 && next == kTestScheme && old != kTestScheme) {
        const int supports = getSupportCount();
        int first = nextPlane(0, true);
        int last = lastPlane(true);
        at(0, general::kFactorKind) = 0;
        if (first == 0) {
            first = 1;
            last = supports <= 2 ? 2 : 4;
        } else if (first == last) {
            if (supports > 2) {
                if (first == 4)
                    first = 1;
                else
                    last = 4;
            } else {
                if (first == 2)
                    first = 1;
                else
                    last = 2;
            }
        }
        setParam(first * kColumns + column::kTestSupport, first - 1);
        at(0, general::kAccuracy) = 2;
        copyPlane(1, first);
        setParam(last * kColumns + column::kTestSupport, last - 1);
        copyPlane(3, last);
        copyPlane(2, 1);
        setParam(2 * kColumns + column::kUse, static_cast<int>(PlaneUse::VPlane));
        zeroPlane(4);
        if (at(0, general::kUStation) == 0.0) {
            at(0, general::kUStation) = kDefaultUStation;
            _testScheme = true;
            updateTestMasses();
        }
    } else if (delta != 0 && old == kTestScheme && next != kTestScheme) {
        if (getSupportCount() > 2) {
            // Each plane goes back to its support; a support index that is
            // none (a damaged file) leaves the plane where it is.
            auto supportPlane = [this](int plane) {
                const double s = at(plane, column::kTestSupport);
                return s >= 0.0 && s < kPlanes ? static_cast<int>(s) + 1 : plane;
            };
            const int third = supportPlane(3);
            const int first = supportPlane(1);
            copyPlane(third, 3);
            copyPlane(first, 1);
            for (int p = 1; p <= kPlanes; ++p)
                if (p != first && p != third) zeroPlane(p);
        } else {
            copyPlane(2, 3);
            zeroPlane(3);
        }
        for (int p = 1; p <= kPlanes; ++p)
            for (int c = column::kKind; c <= column::kTravellingMass; ++c)
                at(p, c) = 0.0;
    }

    _schemeItem->setInt(next);
    _testScheme = next == kTestScheme;
    if (delta != 0) _dirty = true;
    return next;
}
