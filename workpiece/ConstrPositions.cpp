/*
 * Lays out the angles at which a correction plane may take a mass or a hole, spreads an unbalance
 * over them and walks the operator through the positions in use. build must come first: it sizes
 * one shared entry table and gives each plane a stretch of it, found through the plane's first and
 * count. split hands the angles to a mass or drill splitter, copies the amounts back and sets the
 * cursor; takeNext then advances the cursor and restart goes back. Parameters are read from the
 * source when needed, while entries and cursors are kept here.
 */
#include "workpiece/ConstrPositions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "settings/Logger.h"
#include "workpiece/Planning.h"

namespace {

using workpiece::planning::polarAngle;
using workpiece::planning::wrapDegrees;
using workpiece::planning::wrapRadians;

constexpr double kPi = std::numbers::pi;

double toRad(double degrees) {
    return degrees * kPi / 180.0;
}

namespace column = workpiece::column;

// Most holes drilled in one row at a position of a radially drilled plane.
constexpr int kMaxHoles = 100;

// The comparisons come before the cast because converting a double outside the range of int is
// undefined; NaN and negative numbers give 0, and 2.7 gives 2.
int clampCount(double n, int most) {
    if (!(n > 0.0)) return 0;
    if (!(n < most)) return most;
    return static_cast<int>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// ConstrPositions

bool ConstrPositions::hasPositions(int index) const {
    return index >= 0 && index < 4 && _planes[index].count > 0;
}

// Gives null for the cursor value -1, so callers can pass a cursor unchecked. The pointer goes
// stale when build reassigns the entries.
ConstrEntry* ConstrPositions::entryAt(int index, int position) {
    if (!hasPositions(index) || position < 0 || position >= _planes[index].count) return nullptr;
    return &_entries[_planes[index].first + position];
}

// The first rule that applies decides: test scheme, then isConstrAngles, then drilling, and other
// planes get 0. Each refusal also returns 0, so a refused plane has no positions.
int ConstrPositions::countFor(int plane, const char** refusal) const {
    *refusal = nullptr;
    if (_source->isTestScheme() && plane != 2) return 2;
    if (_source->isConstrAngles(plane)) {
        const double n = std::floor(_source->getParam(plane, column::kPositions));
        if (std::isfinite(n) && n <= kMaxPositions) return clampCount(n, kMaxPositions);
        *refusal = "число позиций больше допустимого";
        return 0;
    }
    if (!_source->isDrilling(plane)) return 0;
    const double radius = _source->getParam(plane, column::kRadius);
    const double diameter = _source->getParam(plane, column::kDrillDiameter);
    const double wall = _source->getParam(plane, column::kWall);
    const double pitch = diameter + wall;
    if (!(pitch > 0.0) || !std::isfinite(pitch)) {
        *refusal = "сумма диаметра сверла и перемычки не положительна";
        return 0;
    }
    // Checked as a double before the count is computed: with radius 100 and a pitch of 15 the
    // ratio is 41.9. The limit of kMaxPositions + 1 lets through a ratio whose whole part is just
    // kMaxPositions.
    if (radius > 0.0 && !(2.0 * kPi * radius / pitch < kMaxPositions + 1.0)) {
        *refusal = "число отверстий больше допустимого";
        return 0;
    }
    return workpiece::countDrillPositions(radius, diameter, wall);
}

const char* ConstrPositions::checkPlane(int plane) const {
    if (plane < 1 || plane > 4) return nullptr;
    const char* refusal = nullptr;
    countFor(plane, &refusal);
    return refusal;
}

// Works in two passes, since the counts of all four planes must be known before the table gets its
// size, and filling writes through pointers into that table. Counts of 8, 0, 12 and 0 give the
// starts 0, 8, 8 and 20. Earlier amounts and cursors are lost.
int ConstrPositions::build() {
    _entries.clear();
    _ownMask = 0;
    int total = 0;
    for (int plane = 1; plane <= 4; ++plane) {
        PlaneTable& t = _planes[plane - 1];
        t = PlaneTable{};
        t.first = total;
        t.count = countFor(plane, &t.refusal);
        if (t.refusal) logLine(_log, "Плоскость %d не принята: %s", plane, t.refusal);
        _ownMask |= 1 << (plane - 1);
        total += t.count;
    }
    _entries.assign(total, ConstrEntry{});
    std::vector<int> filled;
    for (int plane = 1; plane <= 4; ++plane)
        if (_planes[plane - 1].count > 0) fillPlane(plane, filled);
    return _ownMask;
}

void ConstrPositions::fillPlane(int plane, std::vector<int>& filled) {
    const PlaneTable& t = _planes[plane - 1];
    double f = 360.0 / t.count;
    ConstrEntry* e = &_entries[t.first];
    if (_source->isConstrAngles(plane) || _source->isDrilling(plane)) {
        double trial = _source->getTrialAngle(plane - 1);
        // The grid is laid so that it passes through the trial angle: a trial angle of 100 with 8
        // positions leaves 100 - 2 * 45 = 10, so the angles are 10, 55, 100 and so on up to 325.
        e[0].angle = std::abs(trial - std::trunc(trial / f) * f);
        for (int k = 1; k < t.count; ++k)
            e[k].angle = e[k - 1].angle + f;
    } else {
        // The test scheme's planes may follow the positions of a plane laid
        // out before them.
        double v = _source->getParam(plane, column::kGrid);
        // The value 2 names the first plane filled so far, 3 the second; planes without positions
        // are not counted. The start angle is taken over, while the spacing follows this plane's
        // own count.
        if (v >= 2.0 && v - 2.0 < static_cast<double>(filled.size())) {
            int source = filled[static_cast<int>(v) - 2];
            e[0].angle = _entries[_planes[source - 1].first].angle;
            for (int k = 1; k < t.count; ++k)
                e[k].angle = e[k - 1].angle + f;
        }
    }
    filled.push_back(plane);
}

// Angle in degrees that one pitch takes up on the circumference, for example 15 * 360 / (2 pi *
// 100) = 8.59. Callers take 0 as no usable grid.
double ConstrPositions::drillStep(int plane) const {
    if (plane < 1 || plane > 4 || !_source->isDrilling(plane)) return 0.0;
    double radius = _source->getParam(plane, column::kRadius);
    if (!(radius > 0.0)) return 0.0;
    double pitch =
        _source->getParam(plane, column::kDrillDiameter) + _source->getParam(plane, column::kWall);
    return pitch * 360.0 / (2.0 * kPi * radius);
}

// The lowest plane with isConstrAngles speaks for all of them, any other only for itself: with
// such planes at indexes 1 and 3, index 1 gives 1010 binary, index 3 gives 1000 and index 0 gives
// 0.
int ConstrPositions::sharedPlanes(int index) const {
    if (index < 0 || index > 3) return 0;
    int all = 0, firstPlane = -1;
    for (int k = 0; k < 4; ++k) {
        if (!_source->isConstrAngles(k + 1)) continue;
        if (firstPlane < 0) firstPlane = k;
        all |= 1 << k;
    }
    if (index == firstPlane) return all;
    return _source->isConstrAngles(index + 1) ? 1 << index : 0;
}

void ConstrPositions::centreOnAngle(int index, double angle) {
    if (!hasPositions(index) || !_source->isDrilling(index + 1)) return;
    double h = drillStep(index + 1);
    if (!(h > 0.0) || !std::isfinite(angle)) return;
    int n = _planes[index].count;
    double trial = _source->getTrialAngle(index);
    double l = angle;
    if (trial > 0.0) {
        // The hole grid keeps its phase from the trial-mass angle: the grid
        // point nearest to the angle.
        l = trial;
        // Lifts the start to or above the angle, so the grid is always walked downwards: trial 10,
        // angle 100 and h = 8 give 370, less 34 steps is 98, and 98 is nearer to 100 than 106.
        if (angle > trial) l += 360.0;
        if (l > angle) l -= std::ceil((l - angle) / h) * h;
        if (l > angle) l -= h;
        if (std::abs(l + h - angle) < std::abs(l - angle)) l += h;
        if (l < 0.0) l += 360.0;
    }
    l = wrapDegrees(l);
    int o = static_cast<int>(std::floor(l / h));
    auto at = [&](int k) -> ConstrEntry& {
        return _entries[_planes[index].first + ((k % n) + n) % n];
    };
    for (int i = 0; i < n / 2; ++i) {
        at(o + i).angle = wrapDegrees(l + i * h);
        at(o - i).angle = wrapDegrees(l - i * h);
    }
    at(o).angle = l;
}

// Saves the old cursor in previous but leaves setting current to the caller. A current of -1 asks
// for the first position of a round, so callers that start anew clear it beforehand.
int ConstrPositions::nextPosition(double angle, int index, bool anyAmount) {
    if (!hasPositions(index)) return -1;
    PlaneTable& t = _planes[index];
    int n = t.count;
    bool drilled = _source->isDrilling(index + 1);
    // The walk starts opposite the place where mass is added or taken off, so positions planned
    // around that place come in one run. Added mass sits opposite the unbalance, hence the plain
    // angle there.
    double x = drilled ? wrapDegrees(angle + 180.0) : angle;
    t.previous = t.current;
    int d = t.current;
    const ConstrEntry* e = &_entries[t.first];

    if (_source->isTestScheme()) {
        int next = -1;
        if (d == 0)
            next = 1;
        else if (d == -1)
            next = e[0].amount < 1e-6 ? 1 : 0;
        return next < n ? next : -1;
    }

    int s = 0;
    for (int k = 0; k < n; ++k) {
        if (e[k].angle > x) {
            s = k;
            break;
        }
    }
    double half = _source->getParam(index + 1, column::kMinMass) / 2.0;
    // A position is worth a visit when something is planned there: at least
    // half the minimal mass, or any amount when asked for (always on drilled
    // planes). A plane without a minimal mass never sends the operator to an
    // empty position.
    auto taken = [&](int k) {
        double a = e[k].amount;
        if (!(a > 1e-5)) return false;
        return a >= half || anyAmount || drilled;
    };
    if (d < 0) {
        for (int i = 0, k = s; i < n; ++i, k = (k + 1) % n)
            if (taken(k)) return k;
        return -1;
    }
    // Stops on reaching s, where the round began, so no position comes twice in a round.
    for (int k = (d + 1) % n; k != s; k = (k + 1) % n)
        if (taken(k)) return k;
    return -1;
}

// False can mean no positions, an unbalance within tolerance (old amounts stay), an unusable plane
// (amounts cleared) or a residual above tolerance; in that last case the new amounts are stored
// but the cursors are not reset.
bool ConstrPositions::split(int index, bool force, double unbalance, double angle) {
    if (!hasPositions(index)) return false;
    int plane = index + 1;
    double tolerance = _source->getParam(plane, column::kTolerance);
    if (tolerance >= unbalance && !force) return false;
    double radius = _source->getParam(plane, column::kRadius);
    PlaneTable& t = _planes[index];
    std::vector<double> angles(t.count);
    for (int k = 0; k < t.count; ++k)
        angles[k] = _entries[t.first + k].angle;

    bool drilled = _source->isDrilling(plane);
    double pointAngle = drilled ? _source->getDrillAngle(plane) : 0.0;
    // Without a radius (or a drill that can make a hole) nothing can be
    // placed: the plane is out of reach rather than divided by zero.
    bool usable = radius > 0.0 && std::isfinite(unbalance) &&
                  (!drilled || (_source->getParam(plane, column::kDrillDiameter) > 0.0 &&
                                pointAngle > 0.0 && pointAngle <= 180.0 && drillStep(plane) > 0.0));
    if (!usable) {
        for (int k = 0; k < t.count; ++k)
            _entries[t.first + k].amount = 0.0;
        _source->setExceeded(index, true);
        return false;
    }

    std::unique_ptr<ConstrSplitter> splitter;
    if (drilled) {
        bool radial = _source->isRadialDrilling(plane);
        // Only radial drilling puts several holes at a position; 2 extra holes make 3. The stored
        // depth holds for each of them.
        int holes =
            radial ? clampCount(_source->getParam(plane, column::kExtraHoles) + 1.0, kMaxHoles) : 1;
        splitter = std::make_unique<ConstrDrillSplitter>(
            std::move(angles), toRad(drillStep(plane)), tolerance,
            _source->getParam(plane, column::kMaxDrillDepth), radius,
            _source->getParam(plane, column::kDrillDiameter), pointAngle,
            _source->getParam(plane, column::kDrillDensity), radial, std::max(1, holes));
    } else {
        splitter = std::make_unique<ConstrSplitter>(
            std::move(angles), 2.0 * kPi / t.count, tolerance,
            _source->getParam(plane, column::kMaxPositionMass), radius);
    }
    splitter->setLogger(_log);
    bool exceeded = splitter->distribute(unbalance, angle);
    _source->setExceeded(index, exceeded);
    for (int k = 0; k < t.count; ++k)
        _entries[t.first + k].amount = splitter->amount(k);
    if (!exceeded) {
        t.current = -1;
        t.current = nextPosition(angle, index, force);
        t.placed = -1;
        t.shown = -1;
    }
    return !exceeded;
}

int ConstrPositions::layOutFromAngle(int index, double angle) {
    if (index < 0 || index > 3 || !_source->isConstrAngles(index + 1) || !std::isfinite(angle))
        return 0;
    int mask = sharedPlanes(index), laid = 0;
    for (int j = 0; j < 4; ++j) {
        if (!(mask & (1 << j)) || !hasPositions(j)) continue;
        const PlaneTable& t = _planes[j];
        double h = 360.0 / t.count;
        // An angle of 100 with 8 positions gives 100 - 2 * 45 = 10; because of floor, -100 gives
        // 35, still between 0 and h. Only the angles change; amounts from an earlier split stay at
        // their index.
        double m = std::abs(angle - std::floor(angle / h) * h);
        for (int k = 0; k < t.count; ++k)
            _entries[t.first + k].angle = m + k * h;
        laid |= 1 << j;
    }
    return laid;
}

bool ConstrPositions::takeNext(int index, double angle, bool anyAmount, ConstrEntry* taken) {
    if (!hasPositions(index)) return false;
    PlaneTable& t = _planes[index];
    const ConstrEntry* e = entryAt(index, t.current);
    if (!e) return false;
    if (taken) *taken = *e;
    // The operator now has this position in front of him: what he reports
    // as installed belongs here, not to the position the cursor moves on to.
    t.shown = t.current;
    t.current = nextPosition(angle, index, anyAmount);
    // placed ends as the number of positions taken less one: after three takes it is 2. A plane
    // whose only position was just taken stays at -1.
    if (!(t.placed == -1 && t.current == -1)) t.placed += 1;
    return true;
}

// Goes back one position by starting over and replaying: after three takes placed is 2, so two
// takes are repeated and the second position is shown again. The angle and anyAmount must match
// the earlier calls, or the order may differ.
bool ConstrPositions::restart(int index, double angle, bool anyAmount, ConstrEntry* taken) {
    if (!hasPositions(index)) return false;
    PlaneTable& t = _planes[index];
    int count = t.placed;
    if (count <= 0) return false;
    t.current = -1;
    t.current = nextPosition(angle, index, anyAmount);
    t.placed = -1;
    t.shown = -1;
    bool any = false;
    for (int i = 0; i < count; ++i)
        any = takeNext(index, angle, anyAmount, taken) || any;
    return any;
}

void ConstrPositions::setTestPair(int index, double amount1, double angle1, double amount2,
                                  double angle2) {
    ConstrEntry* a = entryAt(index, 0);
    ConstrEntry* b = entryAt(index, 1);
    if (!a || !b) return;
    a->amount = amount1;
    a->angle = angle1;
    b->amount = amount2;
    b->angle = angle2;
    PlaneTable& t = _planes[index];
    t.current = -1;
    t.current = nextPosition(angle1, index, true);
    t.placed = -1;
    t.shown = -1;
}

// Before the first take shown is -1, entryAt gives null and the amount is dropped.
void ConstrPositions::setInstalled(int index, double amount) {
    if (!hasPositions(index)) return;
    if (ConstrEntry* e = entryAt(index, _planes[index].shown)) e->installed = amount;
}

int ConstrPositions::refusedMask() const {
    int mask = 0;
    for (int k = 0; k < 4; ++k)
        if (_planes[k].refusal) mask |= 1 << k;
    return mask;
}

const char* ConstrPositions::refusal(int index) const {
    return index >= 0 && index < 4 ? _planes[index].refusal : nullptr;
}

void ConstrPositions::markAccounted(int index) {
    if (!hasPositions(index)) return;
    for (int k = 0; k < _planes[index].count; ++k)
        _entries[_planes[index].first + k].installed = -1.0;
}

int ConstrPositions::count(int index) const {
    return hasPositions(index) ? _planes[index].count : 0;
}
int ConstrPositions::first(int index) const {
    return index >= 0 && index < 4 ? _planes[index].first : 0;
}
int ConstrPositions::previous(int index) const {
    return hasPositions(index) ? _planes[index].previous : -1;
}
int ConstrPositions::current(int index) const {
    return hasPositions(index) ? _planes[index].current : -1;
}
int ConstrPositions::placed(int index) const {
    return hasPositions(index) ? _planes[index].placed : -1;
}
int ConstrPositions::shown(int index) const {
    return hasPositions(index) ? _planes[index].shown : -1;
}

ConstrEntry ConstrPositions::entry(int index, int position) const {
    if (!hasPositions(index) || position < 0 || position >= _planes[index].count) return {};
    return _entries[_planes[index].first + position];
}

// ---------------------------------------------------------------------------
// ConstrSplitter

ConstrSplitter::ConstrSplitter(std::vector<double> angles, double step, double tolerance,
                               double maximum, double radius)
    : _step(step), _tolerance(tolerance), _maximum(maximum), _radius(radius) {
    _positions.reserve(angles.size());
    for (double a : angles)
        _positions.emplace_back(a, 0.0);
}

// x is an unbalance, the stored amount a mass, and the result the unbalance really placed: with
// radius 100, maximum 3 and x = 500 the mass is cut from 5 to 3 and 300 is returned. A maximum of
// 0 or less sets no limit.
double ConstrSplitter::putCorrection(double x, int i, bool /*exact*/) {
    if (!(_radius > 0.0) || !(x > 0.0)) {
        _positions[i].second = 0.0;
        return 0.0;
    }
    double amount = x / _radius;
    if (_maximum > 0.0 && amount > _maximum) amount = _maximum;
    _positions[i].second = amount;
    return amount * _radius;
}

// Added mass must sit opposite the unbalance; the drill splitter overrides this because drilling
// takes material off at the unbalance itself.
double ConstrSplitter::toPlacementAngle(double angle) const {
    return angle + 180.0;
}

bool ConstrSplitter::distribute(double unbalance, double angle) {
    int n = size();
    for (auto& p : _positions)
        p.second = 0.0;
    _residual = unbalance;
    if (n == 0 || !std::isfinite(unbalance) || !std::isfinite(angle)) return _residual > _tolerance;
    double a = toRad(wrapDegrees(toPlacementAngle(angle)));

    // Start at the position that lies within half a step of the placement
    // angle, towards the side the angle lies on.
    int c = 0;
    _side = 1;
    for (int k = 0; k < n; ++k) {
        double diff = a - toRad(wrapDegrees(_positions[k].first));
        double shorter = std::abs(std::remainder(diff, 2.0 * kPi));
        if (shorter <= _step / 2.0 + 1e-12) {
            c = k;
            // _side is flipped before its first use with a nonzero i, so -1 here leads to the
            // higher neighbour first. From c = 3 the order is then 3, 4, 2, 5, 1.
            _side = ((diff > 0.0 && diff < kPi) || diff < -kPi) ? -1 : 1;
            break;
        }
    }

    // In a frame turned so that the placement angle lies at pi, the residual
    // is split between the position at theta and the one psi beyond it, taking
    // positions alternately on both sides of the start.
    double turn = a - kPi;
    double r = unbalance, phi = kPi, psi = _step;
    for (int i = 0; i <= n / 2; ++i) {
        c = ((c + _side * i) % n + n) % n;
        _side = -_side;
        double theta = wrapRadians(toRad(_positions[c].first) - turn);
        double x = std::sin(psi - std::abs(phi - theta));
        // Law of sines: with psi = 45 degrees and the residual 10 degrees from theta, this
        // position gets sin 35 / sin 45 = 0.81 of r. When the sine of psi is not positive, the
        // whole residual is tried instead.
        double target = (x == 0.0 || std::sin(psi) < 1e-12) ? r : std::abs(x / std::sin(psi)) * r;
        logLine(_log, "new: %lg", r);
        int k = holesPerPosition();
        double u = k * putCorrection(target / k, c, true);
        double rx = r * std::cos(phi) - u * std::cos(theta);
        double ry = r * std::sin(phi) - u * std::sin(theta);
        double d = std::hypot(rx, ry);
        // A step that only turns the residual (two neighbours sharing it
        // equally) leaves its size unchanged up to rounding: not worse.
        if (d > r * (1.0 + 1e-12)) {
            // This position would make things worse: undo and stop.
            _positions[c].second = 0.0;
            break;
        }
        r = d;
        if (d < 1.0) break;
        phi = polarAngle(rx, ry);
        // psi is the gap between a position and the one visited after it, which grows by a step
        // each pass: 3 to 4 is one step, 4 to 2 two, 2 to 5 three.
        psi += _step;
    }
    _residual = r;
    return r > _tolerance;
}

// ---------------------------------------------------------------------------
// ConstrDrillSplitter

ConstrDrillSplitter::ConstrDrillSplitter(std::vector<double> angles, double step, double tolerance,
                                         double maximum, double radius, double diameter,
                                         double pointAngleDeg, double density, bool radial,
                                         int holes)
    : ConstrSplitter(std::move(angles), step, tolerance, maximum, radius),
      _diameter(diameter),
      _beta(toRad((180.0 - pointAngleDeg) / 2.0)),
      _density(density / 1000.0),
      _radial(radial),
      _holes(std::max(1, holes)) {}

double ConstrDrillSplitter::toPlacementAngle(double angle) const {
    return angle;
}

// Unbalance that one hole takes away. With diameter 10 and a 118 degree point the cone is 5 * tan
// 31 = 3.0 high; a depth of 10 adds a cylinder of 7.0, while a depth of 2 stays within the cone.
double ConstrDrillSplitter::holeUnbalance(double depth) const {
    if (!(depth > 0.0) || !(_diameter > 0.0)) return 0.0;
    double tanBeta = std::tan(_beta);
    double cone = _diameter / 2.0 * tanBeta;
    double length, height, radius;
    if (depth > cone) {
        length = depth - cone;
        height = cone;
        radius = _diameter / 2.0;
    } else {
        length = 0.0;
        height = depth;
        radius = depth / tanBeta;
    }
    double coneVolume = kPi * radius * radius * height / 3.0;
    double cylinderVolume = kPi * radius * radius * length;
    double volume = cylinderVolume + coneVolume;
    if (!(volume > 0.0)) return 0.0;
    double lever = _radius;
    // Without radial drilling the lever is the plane's radius at any depth; a radial hole reaches
    // inwards and loses lever: depth 10 in the example above, at radius 100, gives 95.97.
    if (_radial) {
        // The hole's bottom lies depth below the surface; the centroid of the
        // removed material lies above it by the volume-weighted centroids of
        // the cylinder (L / 2 above the cone) and of the cone (3/4 of its
        // height from its tip).
        lever = _radius - length - height +
                ((length / 2.0 + height) * cylinderVolume + 0.75 * height * coneVolume) / volume;
    }
    return volume * lever * _density;
}

// Finds the depth by search. If 13 is needed and the maximum is 40, halving gives 10, a step of 5
// goes too far, 2.5 fits, and smaller steps close in from below. If the maximum depth removes too
// little, it is used and the smaller unbalance returned.
double ConstrDrillSplitter::putCorrection(double x, int i, bool exact) {
    double eps = exact ? 1e-4 : 0.01;
    _positions[i].second = 0.0;
    if (!(x > 0.0) || !std::isfinite(x) || !(_maximum > 0.0) || !std::isfinite(_maximum))
        return 0.0;
    double h = _maximum;
    if (holeUnbalance(h) <= x) {
        _positions[i].second = h;
        return holeUnbalance(h);
    }
    // Halve the depth until it removes no more than asked, then step up in
    // ever smaller increments while the hole still removes less. Both loops
    // are bounded by a count: the first covers the range of a double, the
    // second the halvings from there down to the resolution (each halving is
    // preceded by at most one step up).
    for (int k = 0; k < 2100 && holeUnbalance(h) > x; ++k)
        h /= 2.0;
    double s = h / 2.0;
    for (int k = 0; k < 4200 && s > eps; ++k) {
        if (h + s <= _maximum && holeUnbalance(h + s) < x)
            h += s;
        else
            s /= 2.0;
    }
    _positions[i].second = h;
    return holeUnbalance(h);
}
