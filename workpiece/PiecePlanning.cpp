// The workpiece's side of the correction planning: the result rows derived
// from the loaded run (summing, mandrel compensation, plane transfer, static
// and couple parts, crankshaft, milling, constructive centring), trial and
// installed masses, and the placement on constructive positions.
#include <cmath>

#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/Planning.h"

using namespace workpiece;
namespace planning = workpiece::planning;

namespace {

// Turns the unbalance of the loaded run, or of the flagged runs, into corrections, and places
// masses on constructive positions. recalcResults drives the main path: it fills rows 2 and 1 of
// the result table, adjusts them in a fixed order, and on a full pass replaces row 1 by what the
// plane's correction method needs. The placement methods start from row 2 and write the mass taken
// from a position to row 1 and to the installed masses. Indexes count from 0 and planes from 1, so
// index 0 is plane 1.
bool validIndex(int index) {
    return index >= 0 && index < kPlanes;
}

}  // namespace

// Takes the angle in radians although the table holds degrees: π/2 is passed to wrapDegrees as 90.
// Rows 2 and 1 are written together, so the correction matches the unbalance just set.
void Piece::setPlaneResult(int index, double angleRad, double unbalance) {
    const planning::PlaneResult r =
        planning::planeResult({unbalance, planning::wrapDegrees(angleRad * 180.0 / M_PI)},
                              _storage.getRadius(index + 1), _storage.isAddingMass(index + 1));
    _results.set(2, index, r.unbalance.value, r.unbalance.angle);
    _results.set(1, index, r.correction.value, r.correction.angle);
}

// Each step works on the rows the step before it left, so the order matters. The first loop starts
// from row 4 or the run records, not from row 2, so for the planes it covers a repeated call does
// not compensate the mandrel twice.
void Piece::recalcResults(bool mandrel, bool /*planeData*/, bool sumRuns, bool full) {
    clearExceeded();
    const bool single = _storage.isSinglePlaneFactors();
    for (int k = 0; k < kPlanes; ++k) {
        const int plane = k + 1;
        // With single-plane coefficients index 1 is worked out too, even when plane 2 is not a
        // correction plane; the runs carry an additional entry for it.
        if (!_storage.isCorrectionPlane(plane) && !(single && k == 1)) continue;
        planning::PlaneVector u{_results.value(4, k), _results.angle(4, k)};
        if (sumRuns) {
            std::vector<planning::PlaneVector> marked;
            // A run stores its entries without gaps, so the plane index cannot be used directly.
            // With correction planes 1 and 3, index 2 has one correction plane below it and reads
            // entry 1.
            const int position = runEntryPosition(k);
            // Runs after the current one are left out, even if flagged. The sum replaces the row-4
            // value, also when no run is flagged.
            for (int r = 0; r <= _currentRun && r < static_cast<int>(_runs.size()); ++r) {
                const RunRecord& run = _runs[static_cast<std::size_t>(r)];
                if (run.flag && position < kPlanes)
                    marked.push_back(
                        {run.planes[position].unbalance, run.planes[position].unbalanceAngle});
            }
            u = planning::sumVectors(marked);
        }
        const planning::PlaneResult r =
            planning::planeResult(u, _storage.getRadius(plane), _storage.isAddingMass(plane));
        _results.set(2, k, r.unbalance.value, r.unbalance.angle);
        _results.set(1, k, r.correction.value, r.correction.angle);
    }
    logLine(_logger.get(), "recalcResults: [16]=%lg [9]=%lg", _results.value(2, 1),
            _results.angle(1, 1));

    // In the test scheme the argument is ignored and the current run's zero-based index alone
    // decides.
    const bool compensate = _storage.isTestScheme() ? _currentRun == 33 : mandrel;
    if (compensate) {
        for (int k = 0; k < kPlanes; ++k) {
            const int plane = k + 1;
            if (!_storage.isPlaneOn(plane)) continue;
            const planning::PlaneVector u = planning::compensateMandrel(
                {_results.value(2, k), _results.angle(2, k)}, _storage.getMandrelValue(plane),
                _storage.getMandrelAngle(plane));
            // The compensated angle is in degrees, so it is converted for setPlaneResult, which
            // also renews the correction in row 1.
            setPlaneResult(k, u.angle * M_PI / 180.0, u.value);
        }
    }
    if (_storage.hasDistances() && mainConfig().item(setting::alternativeParams).getBool())
        recalcPlanes(false);
    // Comes after the mandrel and the plane transfer because it splits the row-2 vectors as they
    // stand by then.
    if (_storage.getPlaneMode() == 1 && !_storage.isTestScheme()) splitStaticCouple();
    // Without the full pass row 1 keeps the plain correction. These steps overwrite it, so they
    // must follow everything that still goes through planeResult.
    if (full) {
        calcCrankshaft();
        for (int plane = 1; plane <= kPlanes; ++plane) {
            // A plane gets one method at most: the first test that holds wins.
            if (_storage.isMillingArc(plane))
                calcMillingArc(plane);
            else if (_storage.isMillingFlat(plane))
                calcMillingFlat(plane);
            else if (_storage.isArcMass(plane))
                sizeArc(plane);
        }
        for (int k = 0; k < kPlanes; ++k)
            _constr.centreOnAngle(k, getResultAngle(k, true));
    }
}

// Planes 1 and 3 supply the vectors, and all three results are computed before a row is
// overwritten. Since the inputs are replaced, a second call would split parts already split;
// recalcResults rebuilds the rows first.
void Piece::splitStaticCouple() {
    const planning::StaticCouple s = planning::splitStaticCouple(
        {_results.value(2, 0), _results.angle(2, 0)}, {_results.value(2, 2), _results.angle(2, 2)},
        _storage.getParam(1, 1), _storage.getParam(2, 1));
    // Without a valid split the rows keep the values they had.
    if (!s.valid) return;
    setPlaneResult(0, s.plane0.angle * M_PI / 180.0, s.plane0.value);
    setPlaneResult(1, s.vPlane.angle * M_PI / 180.0, s.vPlane.value);
    setPlaneResult(2, s.plane2.angle * M_PI / 180.0, s.plane2.value);
}

void Piece::calcArcCorrection() {
    // sizeArc sets a flag but does not clear one, so flags from an earlier calculation have to go
    // first.
    clearExceeded();
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (_storage.isArcMass(plane)) sizeArc(plane);
}

// Row 2 holds the unbalance as the other methods correct it: summed,
// compensated for the mandrel and transferred between plane sets; right
// after a run is loaded it is that run's unbalance.
void Piece::sizeArc(int plane) {
    const int k = plane - 1;
    const planning::ArcResult r = planning::calcArcCorrection(
        _results.value(2, k), _storage.getRadius(plane), _storage.getParam(plane, 9));
    // An arc out of reach leaves rows 1 and 3 as they were, so the flag is what tells the caller
    // that no new size was stored.
    if (r.exceeded) {
        _storage.setExceeded(k, true);
        return;
    }
    _results.value(3, k) = r.mass;
    _results.value(1, k) = r.mass;
}

void Piece::calcMillingFlat(int plane) {
    applyMilling(plane, planning::calcMillingFlat);
}

void Piece::calcMillingArc(int plane) {
    applyMilling(plane, planning::calcMillingArc);
}

// The plane's milling parameters and row-2 unbalance into a milling kernel;
// its value becomes the row-1 value, out of reach sets the exceeded flag.
void Piece::applyMilling(int plane,
                         planning::MillingResult (*kernel)(const planning::MillingInput&)) {
    const int k = plane - 1;
    planning::MillingInput in;
    in.radius = _storage.getRadius(plane);
    in.width = _storage.getMillWidth(plane);
    in.maxDepth = _storage.getMaxMillDepth(plane);
    in.density = _storage.getMillDensity(plane);
    in.unbalance = _results.value(2, k);
    const planning::MillingResult r = kernel(in);
    if (r.exceeded) _storage.setExceeded(k, true);
    // The value is stored even when the flag is set, unlike in sizeArc. The angle in row 1 stays
    // as planeResult gave it.
    _results.value(1, k) = r.value;
}

void Piece::calcCrankshaft() {
    // Applies to workpieces with exactly two planes, the first correction plane being a centring
    // one; otherwise row 1 is left alone. A plane number of 0 means that none was found.
    if (_storage.countPlanes(false) != 2) return;
    const int p1 = _storage.nextPlane(0, true);
    if (p1 == 0 || !_storage.isCentring(p1)) return;
    const int p2 = _storage.nextPlane(p1, true);
    if (p2 == 0) return;
    PlaneGeometry g;
    _storage.getGeometry(&g);
    planning::CrankshaftInput in;
    // Row 4 is the loaded run's own unbalance, so summing, mandrel compensation and plane transfer
    // do not enter here.
    in.u1 = {_results.value(4, p1 - 1), _results.angle(4, p1 - 1)};
    in.u2 = {_results.value(4, p2 - 1), _results.angle(4, p2 - 1)};
    in.g1 = g.g[1];
    in.m = _storage.getCrankParam(0);
    in.k = _storage.getCrankParam(1);
    in.n = _storage.getCrankParam(2);
    in.deltaDeg = _storage.getCrankParam(3);
    in.jx = _storage.getCrankParam(4);
    in.jy = _storage.getCrankParam(5);
    in.jz = _storage.getCrankParam(6);
    in.mass = _storage.getMass();
    const planning::CrankshaftResult r = planning::calcCrankshaft(in);
    if (!r.valid) return;
    _results.set(1, p1 - 1, r.plane1.value, r.plane1.angle);
    _results.set(1, p2 - 1, r.plane2.value, r.plane2.angle);
}

double Piece::calcDrillDepth(int plane, double mass) {
    // A plane that is not drilled gives a depth of 0.
    if (!_storage.isDrilling(plane)) return 0.0;
    return planning::calcDrillDepth(mass, _storage.getDrillDiameter(plane),
                                    _storage.getDrillAngle(plane), _storage.getDrillDensity(plane))
        .depth;
}

bool Piece::hasMillingArc() {
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (_storage.isMillingArc(plane)) return true;
    return false;
}

double Piece::getCrankParam(int parameter, std::wstring* prompt, std::wstring* label) {
    const planning::CrankParamText text = planning::crankParamText(parameter);
    // Either text pointer may be null when the caller wants just the value.
    if (prompt) *prompt = text.prompt;
    if (label) *label = text.label;
    return _storage.getCrankParam(parameter);
}

// ---------------------------------------------------------------------------
// Trial and installed masses

void Piece::setTrialMass(int index, double mass) {
    if (!validIndex(index)) return;
    // The mass also goes to the planes after this one: index 1 of 4 sets indexes 1, 2 and 3 and
    // leaves 0. Differing masses must therefore be entered from the lowest index upwards.
    for (int k = index; k < kPlanes; ++k)
        _trialMasses[static_cast<std::size_t>(k)] = mass;
}

double Piece::getTrialMass(int index) {
    return validIndex(index) ? _trialMasses[static_cast<std::size_t>(index)] : 0.0;
}

// More than a query: a valid proposal is stored as this plane's trial mass, and its angle goes to
// the parameter store. Without one, the mass held so far is returned. An invalid index gives 10
// and stores nothing.
double Piece::proposeTrialMass(int index) {
    if (!validIndex(index)) return 10.0;
    const int plane = index + 1;
    planning::TrialMassInput in;
    double a = _results.value(0, index) * _storage.getMass();
    // The conversion changes a in place and reports whether it was done, so the displacement is
    // read after it.
    in.converted = accelToDisplacement(index, &a, true);
    in.displacement = a;
    in.tolerance = _storage.getTolerance(plane);
    in.radius = _storage.getRadius(plane);
    in.massStep = _storage.getMassStep(plane);
    in.phase = _results.angle(0, index);
    const planning::TrialMass m = planning::proposeTrialMass(in);
    if (m.valid) {
        _trialMasses[static_cast<std::size_t>(index)] = m.mass;
        _storage.setTrialAngle(index, m.angle);
    } else {
        logLine(_logger.get(), "proposeTrialMass: no radius for plane %d", plane);
    }
    return _trialMasses[static_cast<std::size_t>(index)];
}

void Piece::setInstalledMass(int index, double mass) {
    if (!validIndex(index)) return;
    _installedMasses[static_cast<std::size_t>(index)].mass = mass;
    // On constructive positions the mass belongs to the position shown.
    _constr.setInstalled(index, mass);
}

void Piece::setInstalledAngle(int index, double degrees) {
    // The angle is kept here alone; setInstalledMass also passes its mass to the constructive
    // positions.
    if (validIndex(index)) _installedMasses[static_cast<std::size_t>(index)].angle = degrees;
}

double Piece::getInstalledMass(int index) {
    return validIndex(index) ? _installedMasses[static_cast<std::size_t>(index)].mass : 0.0;
}

double Piece::getCorrectionMass(int index, bool raw) {
    if (!validIndex(index)) return 0.0;
    const double v = _results.value(1, index);
    // Rounding applies to the returned value; the table keeps the exact one.
    return raw ? v : planning::roundToMassStep(v, _storage.getMassStep(index + 1));
}

// ---------------------------------------------------------------------------
// Constructive positions

int Piece::buildConstrPositions() {
    // New tables: amounts entered on the old positions no longer have a place.
    return _constr.build();
}

int Piece::getSharedConstrPlanes(int index) {
    return _constr.sharedPlanes(index);
}

bool Piece::isConstrPlaced(int index) {
    return validIndex(index) && _constr.current(index) >= 0;
}

bool Piece::hasConstrPositions(int index) {
    return validIndex(index) && _constr.placed(index) > 0;
}

void Piece::placeConstrPositions(int index) {
    if (!validIndex(index) || !_storage.isConstrAngles(index + 1)) return;
    const double g = _storage.getTrialAngle(index);
    // The result is a bit mask of the plane indexes laid out, since planes can share positions. A
    // mask of 5 is indexes 0 and 2, and both get the same trial angle.
    const int laid = _constr.layOutFromAngle(index, g);
    for (int j = 0; j < kPlanes; ++j)
        if (laid & (1 << j)) _storage.setTrialAngle(j, g);
}

void Piece::placeNextConstrMass(int index, int direction) {
    if (!validIndex(index) || _constr.current(index) == -1) return;
    ConstrEntry taken;
    // When nothing can be taken, row 1 and the installed mass stay unchanged.
    if (!_constr.takeNext(index, _results.angle(2, index), direction != 0, &taken)) return;
    _results.set(1, index, taken.amount, taken.angle);
    // The installed amount comes from the position taken, so what was entered for the position
    // shown before does not carry over to this one.
    _installedMasses[static_cast<std::size_t>(index)] = {taken.installed, taken.angle};
}

void Piece::restartConstr(int index, int direction) {
    if (!validIndex(index)) return;
    ConstrEntry taken;
    // Writes the same results as placeNextConstrMass, but does not require a current position
    // beforehand.
    if (!_constr.restart(index, _results.angle(2, index), direction != 0, &taken)) return;
    _results.set(1, index, taken.amount, taken.angle);
    _installedMasses[static_cast<std::size_t>(index)] = {taken.installed, taken.angle};
}

void Piece::placeTestMass(int index, int direction) {
    if (!validIndex(index)) return;
    const double d = _results.value(2, index);
    const double lambda = _results.angle(2, index);
    const bool test = _storage.isTestScheme();
    // Outside the test scheme, and for index 1 within it, the row-2 unbalance is split over
    // positions and the first is taken at once. In the test scheme indexes 0 and 2 use a planned
    // pair of masses, and index 3 does nothing.
    if (!test || index == 1) {
        if (_constr.split(index, direction != 0, d, lambda)) placeNextConstrMass(index, direction);
        return;
    }
    if (index != 0 && index != 2) return;
    const int plane = index + 1;
    planning::TestMassInput in;
    in.index = index;
    // The planning counts runs from 1, while _currentRun counts from 0.
    in.run = _currentRun + 1;
    in.testRunsOfRun = countTestRuns(in.run);
    in.testRunsAll = countTestRuns(-1);
    in.runCount = static_cast<int>(_runs.size());
    in.stationaryMass = _storage.getParam(plane, column::kStationaryMass);
    in.travellingMass = _storage.getParam(plane, column::kTravellingMass);
    // Plane 1's tolerance is used for both indexes, whereas the masses and the radius come from
    // the plane itself.
    in.tolerance1 = _storage.getTolerance(1);
    in.testRadius = _storage.getParam(plane, column::kTestMassRadius);
    in.unbalance = {d, lambda};
    const planning::TestMassPlan plan = planning::planTestMass(in);
    if (!plan.valid) {
        logLine(_logger.get(), "placeTestMass: no test-mass radius for plane %d", plane);
        return;
    }
    _constr.setTestPair(index, plan.first.value, plan.first.angle, plan.second.value,
                        plan.second.angle);
    // The pair must be set before stepping through it. Each step that succeeds overwrites row 1
    // and the installed mass, so the last one taken remains; the direction is fixed here, whatever
    // the caller passed.
    for (int i = 0; i < plan.steps; ++i)
        placeNextConstrMass(index, 1);
}
