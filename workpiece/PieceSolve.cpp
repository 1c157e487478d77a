// The workpiece's side of the unbalance computation and of the influence
// coefficients: what the solver and the coefficient kernels read from the
// store, the installed masses accounted per run, and where their results go
// (the result table, the run of the series, the store's factor matrix).
#include <complex>

#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/Coefficients.h"
#include "workpiece/Piece.h"
#include "workpiece/Solver.h"

using namespace workpiece;

namespace {

// Takes the angle in radians, the unit in which accountInstalledMasses keeps InstalledSum::angle;
// entered masses are in degrees and go through fromPolarDegrees instead.
Complex polarRad(double magnitude, double angle) {
    return std::polar(magnitude, angle);
}

}  // namespace

// ---------------------------------------------------------------------------
// Installed masses

void Piece::accountInstalledMasses() {
    // The masses add up as vectors on top of the sum kept from earlier runs: 3 at 0° and then 4 at
    // 90° give a magnitude of 5 at about 0.927 rad (53.13°).
    for (int k = 0; k < kPlanes; ++k) {
        InstalledSum& sum = _installedSums[static_cast<std::size_t>(k)];
        Complex total = polarRad(sum.magnitude, sum.angle);
        const int positions = _constr.count(k);
        // A plane with fixed positions takes its masses from these alone; the single installed
        // mass of the plane counts only where there are no positions.
        if (positions > 0) {
            for (int position = 0; position < positions; ++position) {
                const ConstrEntry e = _constr.entry(k, position);
                if (e.installed > 0.0) total += fromPolarDegrees(e.installed, e.angle);
            }
        } else {
            const InstalledMass& m = _installedMasses[static_cast<std::size_t>(k)];
            if (m.mass > 0.0) total += fromPolarDegrees(m.mass, m.angle);
        }
        sum.magnitude = std::abs(total);
        // A sum that cancels to zero has no direction, and std::arg could still return pi for a
        // negative zero, so the angle is set to 0.
        sum.angle = sum.magnitude > 0.0 ? std::arg(total) : 0.0;
    }
    // Must follow the summing: the entries are used up here, so that the next run does not add
    // them a second time.
    clearInstalledMasses();
}

// Drops the entered masses without adding them to the sums. A mass of -1 means nothing is entered,
// since accountInstalledMasses takes only values above 0.
void Piece::clearInstalledMasses() {
    for (int k = 0; k < kPlanes; ++k) {
        _installedMasses[static_cast<std::size_t>(k)].mass = -1.0;
        _constr.markAccounted(k);
    }
}

// ---------------------------------------------------------------------------
// Unbalance

void Piece::readPlaneLayout(PlaneLayout& layout, TransferDistances& distances) {
    // Shared by computeDisbalance and recalcPlanes, so that both see the same planes. The store
    // numbers planes from 1, the arrays here from 0.
    PlaneGeometry g;
    _storage.getGeometry(&g);
    for (int k = 0; k < kPlanes; ++k) {
        const int plane = k + 1;
        layout.correction[k] = _storage.isCorrectionPlane(plane);
        layout.vPlane[k] = _storage.isVPlane(plane);
        layout.radius[k] = _storage.getRadius(plane);
        layout.adding[k] = _storage.isAddingMass(plane);
        layout.geometry[k] = g.g[k];
        _storage.getDistancePair(plane, &distances.alternative[k], &distances.primary[k]);
    }
    layout.testScheme = _storage.isTestScheme();
    distances.h = _storage.getParam(2, 1);
    distances.testRuns = countTestRuns(-1);
}

void Piece::computeDisbalance() {
    logLine(_logger.get(), "computeDisbalance");
    // Stays false on the early return below; it becomes true only after the run has been added.
    _resultsValid = false;

    SolverInput in;
    // The built-in model wins if the store reports both it and the disc rotor.
    in.model = _storage.isBuiltInFactors()     ? SolverModel::BuiltIn
               : _storage.isDiscRotorFactors() ? SolverModel::DiscRotor
                                               : SolverModel::General;
    in.singlePlane = _storage.isSinglePlaneFactors();
    in.reverseRotation = _storage.isReverseRotation();
    readPlaneLayout(in.layout, in.distances);
    for (int k = 0; k < kPlanes; ++k)
        in.measured[k] = {_results.value(0, k), _results.angle(0, k)};
    in.factors = factorsFromValues(_storage.getFactors()->data());
    if (in.model == SolverModel::BuiltIn)
        _storage.loadOrSaveFactors(in.builtInFactors.data(), false);
    // Turns the plane number into an array index; with no correction plane, number 0, this gives
    // -1.
    in.lastCorrectionIndex = _storage.lastPlane(true) - 1;
    in.speed = _storage.getSpeed();

    // The masses entered since the last run count once, also when the
    // solve then fails.
    accountInstalledMasses();

    const SolverResult r = computeUnbalance(in, _logger.get());
    // A failed solve adds no run and leaves the result table as it was, but the installed masses
    // are already accounted.
    if (!r.valid) return;

    // Filled by plane index here; addRun, given a name, packs the planes that take part to the
    // front before storing the run.
    RunRecord record;
    record.flag = 1;
    for (int k = 0; k < kPlanes; ++k) {
        PlaneRun& p = record.planes[k];
        if (r.measuredInRun[k]) {
            // Converted in a local copy, so that row 0 of the table keeps the value the solver was
            // given.
            double amplitude = _results.value(0, k);
            accelToDisplacement(k, &amplitude, true);
            p.amplitude = amplitude;
            p.phase = _results.angle(0, k);
        }
        // The vibration above is recorded even for a plane without a correction; its unbalance
        // fields then keep their defaults.
        if (!r.corrected[k]) continue;
        const PolarValue& u = r.rows.unbalance[k];
        const PolarValue& c = r.rows.correction[k];
        _results.set(2, k, u.value, u.angle);
        _results.set(1, k, c.value, c.angle);
        p.unbalance = u.value;
        p.unbalanceAngle = u.angle;
        p.correctionMass = c.value;
        p.correctionAngle = c.angle;
    }

    // The machine test keeps a fixed number of runs: past it a new run
    // replaces the one before.
    const int runs = static_cast<int>(_runs.size());
    // Decided on the count before the new run is added. With countTestRuns(-1) at 5 and 6 runs
    // present, 5 < 6 replaces; with 34 runs the second condition does so in any case.
    const bool replace = _storage.isTestScheme() && (countTestRuns(-1) < runs || runs > 33);

    const std::wstring name = getName(false);
    // Passing the name makes addRun stamp the time and write to the history; it then calls
    // loadRun, which sets rows 1, 2 and 4 for the planes it loads from the new run.
    addRun(&name, mainConfig().item(setting::operatorName).getStr(), record);
    if (replace) {
        // addRun made the new run current, so one step back selects the run to drop. From 6 runs:
        // the new one is index 6, index 5 is deleted, and the new run moves to 5. deleteRun also
        // appends the deletion to the history, so that a later reading repeats it.
        stepRun(false);
        deleteRun();
    }
    _resultsValid = true;
}

// Works on a copy of rows 1 (correction) and 2 (unbalance), so a failure leaves the table
// unchanged.
bool Piece::recalcPlanes(bool model) {
    PlaneLayout layout;
    TransferDistances distances;
    readPlaneLayout(layout, distances);
    ResultRows rows;
    for (int k = 0; k < kPlanes; ++k) {
        rows.correction[k] = {_results.value(1, k), _results.angle(1, k)};
        rows.unbalance[k] = {_results.value(2, k), _results.angle(2, k)};
    }
    // The namespace is needed: inside the class the bare name would find this method, not the free
    // function.
    if (!workpiece::recalcPlanes(model, _storage.isBuiltInFactors(), layout, distances, rows,
                                 _logger.get()))
        return false;
    for (int k = 0; k < kPlanes; ++k) {
        _results.set(1, k, rows.correction[k].value, rows.correction[k].angle);
        _results.set(2, k, rows.unbalance[k].value, rows.unbalance[k].angle);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Influence coefficients

void Piece::computeFactors(bool average) {
    CalibrationInput in;
    in.singlePlane = _storage.isSinglePlaneFactors();
    in.discRotor = _storage.isDiscRotorFactors();
    in.reverseRotation = _storage.isReverseRotation();
    const bool test = _storage.isTestScheme();
    for (int row = 0; row < ResultTable::kRows; ++row)
        for (int c = 0; c < kPlanes; ++c)
            in.runs[row][c] = {_results.value(row, c), _results.angle(row, c)};
    for (int t = 0; t < kPlanes; ++t) {
        const int plane = t + 1;
        in.correction[t] = _storage.isCorrectionPlane(plane);
        in.vPlane[t] = _storage.isVPlane(plane);
        in.trialMass[t] = _trialMasses[static_cast<std::size_t>(t)];
        // In the test scheme the trial mass sits at the test mass radius, a separate parameter of
        // the plane.
        in.radius[t] =
            test ? _storage.getParam(plane, column::kTestMassRadius) : _storage.getRadius(plane);
        in.trialAngle[t] = _storage.getTrialAngle(t);
    }
    PlaneGeometry g;
    _storage.getGeometry(&g);
    in.lever = g.g[1];

    double* stored = _storage.getFactors()->data();
    ComplexFactors factors = factorsFromValues(stored);
    if (!workpiece::computeFactors(in, average, factors, _logger.get())) {
        // A trial mass or radius of 0 gives no coefficients; the old ones stay.
        logLine(_logger.get(), "computeFactors: no finite coefficients");
        return;
    }
    // Reached only after success; until here the new coefficients exist only in the local copy.
    factorsToValues(factors, stored);
    _storage.setCalibrated();
    _factorsComputed = true;
    clearInstalledMasses();
    // refineFactors needs the masses installed since this calibration, so the sums start again
    // from zero.
    _installedSums.fill(InstalledSum{});
    // Later runs overwrite _results, so refineFactors gets its calibration runs from this
    // snapshot.
    _calibTable = _results;
}

// Combines the calibration snapshot, the current unbalance in row 2 and the masses accounted since
// computeFactors; the stored factors change only if the kernel succeeds.
void Piece::refineFactors() {
    RefineInput in;
    in.reverseRotation = _storage.isReverseRotation();
    for (int row = 0; row < ResultTable::kRows; ++row)
        for (int c = 0; c < kPlanes; ++c)
            in.calibration[row][c] = {_calibTable.value(row, c), _calibTable.angle(row, c)};
    for (int k = 0; k < kPlanes; ++k) {
        in.correction[k] = _storage.isCorrectionPlane(k + 1);
        in.unbalance[k] = {_results.value(2, k), _results.angle(2, k)};
        const InstalledSum& s = _installedSums[static_cast<std::size_t>(k)];
        in.installedSums[k] = polarRad(s.magnitude, s.angle);
        in.radius[k] = _storage.getRadius(k + 1);
        in.removing[k] = _storage.isRemovingMass(k + 1);
    }
    double* stored = _storage.getFactors()->data();
    ComplexFactors factors = factorsFromValues(stored);
    if (workpiece::refineFactors(in, factors, _logger.get())) factorsToValues(factors, stored);
}

void Piece::computeInternalFactors(double* eight) {
    if (!eight) return;
    // Zeroed before the plane check, so that a caller without correction planes gets eight zeros,
    // not old contents.
    std::fill(eight, eight + 8, 0.0);
    const int first = _storage.nextPlane(0, true);
    const int last = _storage.lastPlane(true);
    if (first == 0 || last == 0) return;
    PlaneGeometry g;
    _storage.getGeometry(&g);
    // The calibration keeps the sweep without trial masses in stored slot 0
    // and the sweep with the trial mass in plane p in slot p; storing a sweep
    // empties the current series, so the current one is no baseline.
    const std::vector<SeriesPoint> baseline = _extraction.series(1);
    auto inputFor = [&](int plane, bool isLast) {
        InternalFactorsInput in;
        const int k = plane - 1;
        in.planeIndex = k;
        in.lastPlane = isLast;
        // series(1) is stored slot 0, so slot p is series(p + 1): the trial sweep of plane 2 comes
        // from series(3).
        const std::vector<SeriesPoint> trial = _extraction.series(plane + 1);
        // The last plane reads channel 1, the other channel 0.
        auto points = [isLast](const std::vector<SeriesPoint>& series) {
            std::vector<SpeedPoint> out;
            for (const SeriesPoint& p : series)
                out.push_back({static_cast<double>(p.speed), isLast ? p.amplitude1 : p.amplitude0,
                               isLast ? p.phase1 : p.phase0});
            return out;
        };
        in.baseline = points(baseline);
        in.trial = points(trial);
        in.trialMass = _trialMasses[static_cast<std::size_t>(k)];
        in.radius = _storage.getRadius(plane);
        for (int i = 0; i < 4; ++i)
            in.geometry[i] = g.g[i];
        return in;
    };
    std::array<double, 8> out{};
    // A single correction plane is its own last plane: both sets come from
    // its channel, the only one measured.
    workpiece::computeInternalFactors(inputFor(first, false), inputFor(last, last != first), out,
                                      _logger.get());
    std::copy(out.begin(), out.end(), eight);
}

void Piece::computeMandrels(bool clear) {
    // Without clear a run before the current one is needed for comparison, so the first run does
    // nothing.
    if (_currentRun <= 0 && !clear) return;
    const bool single = _storage.isSinglePlaneFactors();
    std::array<PolarValue, 4> previous{};
    std::array<PolarValue, 4> current{};
    std::array<bool, 4> takesPart{};
    // Null when clearing at the first run; the previous values then stay zero.
    const RunRecord* before = getRun(_currentRun - 1);
    for (int k = 0; k < kPlanes; ++k) {
        const int plane = k + 1;
        takesPart[k] = _storage.isCorrectionPlane(plane) || (single && _storage.isVPlane(plane));
        // Runs are stored packed, and the count of entries in planes 1 to k is the slot of plane k
        // + 1. With correction planes 1 and 3, k = 2 gives slot 1.
        const int position = runEntryPosition(k);
        if (before && position < kPlanes)
            previous[k] = {before->planes[position].unbalance,
                           before->planes[position].unbalanceAngle};
        // Row 4 holds the unbalance as loadRun took it from the current run.
        current[k] = {_results.value(4, k), _results.angle(4, k)};
    }
    const auto values = workpiece::computeMandrels(previous, current, takesPart, clear);
    for (int k = 0; k < kPlanes; ++k)
        _storage.setMandrel(k + 1, values[k].value, values[k].angle);
    if (_historyFile) {
        Config items;
        _storage.addPlaneItems(items, true);
        appendToHistory(items);
    }
}

void Piece::copyCalibRuns(bool toStore) {
    // Hands over the table's own array, not a copy; the snapshot in _calibTable is not touched.
    _storage.copyCalibRuns(_results.values.data(), toStore);
}
