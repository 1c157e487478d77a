#include "workpiece/Planning.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <numbers>

namespace workpiece::planning {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegPerRad = 180.0 / kPi;

double toRad(double degrees) {
    return degrees / kDegPerRad;
}

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

PlaneVector fromCartesian(double x, double y) {
    return {std::hypot(x, y), polarAngle(x, y) * kDegPerRad};
}

double cartesianX(PlaneVector v) {
    return v.value * std::cos(toRad(v.angle));
}
double cartesianY(PlaneVector v) {
    return v.value * std::sin(toRad(v.angle));
}

// A flat milled to depth s on radius h cuts a circular segment off the
// cross-section: chord, area and the distance of its centroid from the axis.
double segmentChord(double h, double s) {
    return 2.0 * std::sqrt(std::max(0.0, (2.0 * h - s) * s));
}

double segmentArea(double h, double s) {
    double c = std::clamp((h - s) / h, -1.0, 1.0);
    return (2.0 * h * h * std::acos(c) - (h - s) * segmentChord(h, s)) / 2.0;
}

// Unbalance per metre of length of a segment (kg m / m with rho in kg/m3).
double segmentMoment(double h, double s, double rho) {
    double area = segmentArea(h, s);
    if (!(area > 0.0)) return 0.0;
    double chord = segmentChord(h, s);
    double centroid = chord * chord * chord / (12.0 * area);
    return area * rho * centroid;
}

// Unbalance of a ring sector of angle phi between the radii l and h over the
// length L (SI units): the sector's mass times the distance of its centroid.
double sectorMoment(double l, double h, double length, double rho, double phi) {
    double centroid = std::sin(phi / 2.0) * 4.0 * (l * h + h * h + l * l) / (3.0 * phi * (l + h));
    double mass = phi * rho * length * (h * h - l * l) / 2.0;
    return centroid * mass;
}

// The milling iterations end once the unbalance is met within 1e-9 kg m
// (0.001 g mm) and give up after 500 evaluations.
constexpr double kMillTolerance = 1e-9;
constexpr int kMillSteps = 500;

}  // namespace

double wrapDegrees(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    // fmod of a tiny negative number plus 360 rounds to 360 itself.
    return a >= 360.0 ? 0.0 : a;
}

double wrapRadians(double radians) {
    if (!std::isfinite(radians)) return 0.0;
    double a = std::fmod(radians, 2.0 * kPi);
    if (a < 0) a += 2.0 * kPi;
    return a >= 2.0 * kPi ? 0.0 : a;
}

double polarAngle(double x, double y) {
    if (x == 0.0 && y == 0.0) return 0.0;
    return wrapRadians(std::atan2(y, x));
}

PlaneVector addVectors(PlaneVector a, PlaneVector b) {
    return fromCartesian(cartesianX(a) + cartesianX(b), cartesianY(a) + cartesianY(b));
}

PlaneVector subtractVectors(PlaneVector a, PlaneVector b) {
    return fromCartesian(cartesianX(a) - cartesianX(b), cartesianY(a) - cartesianY(b));
}

PlaneVector sumVectors(std::span<const PlaneVector> vectors) {
    double x = 0, y = 0;
    for (const PlaneVector& v : vectors) {
        x += cartesianX(v);
        y += cartesianY(v);
    }
    return fromCartesian(x, y);
}

PlaneResult planeResult(PlaneVector unbalance, double radius, bool adding) {
    PlaneResult r;
    double angle = wrapDegrees(unbalance.angle);
    r.unbalance = {unbalance.value, angle};
    r.correction.angle = adding ? wrapDegrees(angle + 180.0) : angle;
    r.valid = radius > 0.0 && std::isfinite(radius) && std::isfinite(unbalance.value);
    r.correction.value = r.valid ? unbalance.value / radius : 0.0;
    return r;
}

PlaneVector compensateMandrel(PlaneVector unbalance, double mandrelValue, double mandrelAngleRad) {
    // Whole turns off first: an angle from a damaged file would overflow in
    // degrees and leave no direction at all.
    return subtractVectors(unbalance, {mandrelValue, wrapRadians(mandrelAngleRad) * kDegPerRad});
}

StaticCouple splitStaticCouple(PlaneVector u0, PlaneVector u2, double a, double b) {
    StaticCouple r;
    if (!finite({a, b, u0.value, u2.value}) || !(a + b > 0.0)) return r;
    r.vPlane = addVectors(u0, u2);
    // The couple's components as the machine has always laid them out: its
    // angle is measured from the y axis, so that plane 0 takes it at -90.
    double x = a * cartesianX(u0) - b * cartesianX(u2);
    double y = b * cartesianY(u2) - a * cartesianY(u0);
    double size = std::hypot(x, y);
    double gamma = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(x, y);
    double part = size / (a + b);
    r.plane0 = {part, wrapDegrees((gamma - kPi / 2.0) * kDegPerRad)};
    r.plane2 = {part, wrapDegrees((gamma + kPi / 2.0) * kDegPerRad)};
    r.valid = true;
    return r;
}

CrankshaftResult calcCrankshaft(const CrankshaftInput& in) {
    CrankshaftResult r;
    if (!finite({in.u1.value, in.u1.angle, in.u2.value, in.u2.angle, in.g1, in.m, in.k, in.n,
                 in.deltaDeg, in.jx, in.jy, in.jz, in.mass}) ||
        !(in.mass > 0.0))
        return r;
    double x1 = cartesianX(in.u1), y1 = cartesianY(in.u1);
    double x2 = cartesianX(in.u2), y2 = cartesianY(in.u2);
    double delta = toRad(in.deltaDeg);

    double cx = in.m * x1 - (in.g1 - in.m) * x2;
    double cy = (in.g1 - in.m) * y2 - in.m * y1;
    double q = std::hypot(cx, cy);

    double ex = (x1 + x2) / in.mass / 1000.0;
    double ey = (y1 + y2) / in.mass / 1000.0;

    double pa = 0, pb = 0;
    if (q > 0.0) {
        double dy = in.jy - in.jz, dx = in.jx - in.jz;
        // Equal principal moments leave the tilt undetermined.
        if (std::abs(dy) < 1e-12 || std::abs(dx) < 1e-12) return r;
        double theta = std::atan2(cx, cy) - delta;
        pa = q * std::cos(theta) / dy / 1e9;
        pb = q * std::sin(theta) / dx / 1e9;
    }
    double cd = std::cos(delta), sd = std::sin(delta);
    auto place = [&](double u, double v) {
        return fromCartesian(cd * u - sd * v + ex, sd * u + cd * v + ey);
    };
    double lever1 = in.k + in.m;
    double lever2 = in.g1 - in.m + in.n;
    r.plane1 = place(lever1 * pb, -lever1 * pa);
    r.plane2 = place(-lever2 * pb, lever2 * pa);
    r.valid = finite({r.plane1.value, r.plane1.angle, r.plane2.value, r.plane2.angle});
    return r;
}

CrankParamText crankParamText(int parameter) {
    static constexpr CrankParamText kTexts[] = {
        {L"Расстояние от плоскости коррекции 1 до центра масс коленвала, мм", L" M;;мм"},
        {L"Расстояние от плоскости коррекции 1 до ближайщего торца, мм", L" K;;мм"},
        {L"Расстояние от плоскости коррекции 2 до ближайщего торца, мм", L" N;;мм"},
        {L"Постоянный острый угол между ГЦОИ и элементом конструкции, °:", L" δ;x;°"},
        {L"Введите главный центральный момент инерции изделия по оси X, кгм²:", L" J;x;кгм²"},
        {L"Введите главный центральный момент инерции изделия по оси Y, кгм²:", L" J;y;кгм²"},
        {L"Введите главный центральный момент инерции изделия по оси Z, кгм²:", L" J;z;кгм²"},
    };
    if (parameter < 0 || parameter >= static_cast<int>(std::size(kTexts)))
        return {L"Параметр коленвала", L"N"};
    return kTexts[parameter];
}

double flatUnbalance(double radius, double depth, double length, double density) {
    double h = radius / 1000.0, s = depth / 1000.0;
    if (!(h > 0.0) || !(s > 0.0) || s > 2.0 * h) return 0.0;
    return segmentMoment(h, s, density * 1000.0) * (length / 1000.0) * 1e6;
}

double arcUnbalance(double radius, double depth, double length, double density, double angleDeg) {
    double h = radius / 1000.0, l = h - depth / 1000.0;
    double phi = toRad(angleDeg);
    if (!(h > 0.0) || !(l >= 0.0) || !(l < h) || !(phi > 0.0)) return 0.0;
    return sectorMoment(l, h, length / 1000.0, density * 1000.0, phi) * 1e6;
}

MillingResult calcMillingFlat(const MillingInput& in) {
    MillingResult r;
    if (!finite({in.radius, in.width, in.maxDepth, in.density, in.unbalance})) {
        r.exceeded = true;
        return r;
    }
    if (!(in.unbalance > 0.0)) return r;
    double h = in.radius / 1000.0;
    double rho = in.density * 1000.0;
    double w = in.width / 1000.0;
    double u = in.unbalance / 1e6;
    double t = in.maxDepth / 1000.0;
    if (!(h > 0.0) || !(rho > 0.0) || !(t > 0.0) || !(t < 2.0 * h)) {
        r.exceeded = true;
        return r;
    }
    // Deeper than the axis a flat takes material from both sides of it and
    // removes less unbalance again: the depth is searched up to the radius.
    double deepest = std::min(t, h);
    if (w > 0.0 && segmentMoment(h, deepest, rho) * w > u) {
        auto f = [&](double s) { return segmentMoment(h, s, rho) * w - u; };
        Root root = solveBracketed(f, 0.0, deepest, kMillTolerance, kMillSteps);
        r.value = root.x * 1000.0;
        r.exceeded = !root.converged;
        return r;
    }
    // A flat of the maximal depth removes too little over the milling width:
    // it is made wider. The unbalance grows linearly with the width.
    double perLength = segmentMoment(h, t, rho);
    if (!(perLength > 0.0)) {
        r.exceeded = true;
        return r;
    }
    r.value = -(u / perLength) * 1000.0;
    return r;
}

MillingResult calcMillingArc(const MillingInput& in) {
    MillingResult r;
    if (!finite({in.radius, in.width, in.maxDepth, in.density, in.unbalance})) {
        r.exceeded = true;
        return r;
    }
    if (!(in.unbalance > 0.0)) return r;
    double h = in.radius / 1000.0;
    double l = h - in.maxDepth / 1000.0;
    double length = in.width / 1000.0;
    double rho = in.density * 1000.0;
    double u = in.unbalance / 1e6;
    if (!(h > 0.0) || !(l >= 0.0) || !(l < h) || !(length > 0.0) || !(rho > 0.0)) {
        r.exceeded = true;
        return r;
    }
    auto f = [&](double phi) { return sectorMoment(l, h, length, rho, phi) - u; };
    // The sector's unbalance grows up to half a circle and falls beyond it.
    if (f(kPi) < 0.0) {
        r.value = 180.0;
        r.exceeded = true;
        return r;
    }
    Root root = solveBracketed(f, 1e-7, kPi, kMillTolerance, kMillSteps);
    r.value = wrapDegrees(root.x * kDegPerRad);
    r.exceeded = !root.converged;
    return r;
}

ArcResult calcArcCorrection(double unbalance, double radius, double linearMass) {
    ArcResult r;
    if (!finite({unbalance, radius, linearMass}) || !(radius > 0.0) || !(linearMass > 0.0)) {
        r.exceeded = true;
        return r;
    }
    double s = unbalance / (2.0 * radius * radius * linearMass);
    if (!(std::abs(s) <= 1.0)) {
        r.exceeded = true;
        return r;
    }
    r.mass = 2.0 * radius * linearMass * std::asin(s);
    // An arc too long for a double leaves no mass to show.
    if (!std::isfinite(r.mass)) {
        r.mass = 0.0;
        r.exceeded = true;
    }
    return r;
}

DrillDepth calcDrillDepth(double mass, double diameter, double pointAngleDeg, double density) {
    DrillDepth r;
    if (!finite({mass, diameter, pointAngleDeg, density}) || !(diameter > 0.0) ||
        !(density > 0.0) || !(pointAngleDeg > 0.0) || pointAngleDeg > 180.0)
        return r;
    r.valid = true;
    if (!(mass > 0.0)) return r;
    double radius = diameter / 2.0;
    double area = kPi * radius * radius;
    double alpha = toRad((180.0 - pointAngleDeg) / 2.0);
    double tanAlpha = std::tan(alpha);
    double cone = radius * tanAlpha;
    double coneVolume = area * cone / 3.0;
    double volume = mass * 1000.0 / density;
    if (volume > coneVolume) {
        r.depth = (volume - coneVolume) / area + cone;
        return r;
    }
    // Within the point: the largest tenth of a millimetre whose cone does not
    // remove more than the mass.
    auto coneOf = [&](double d) {
        double q = d / tanAlpha;
        return kPi * q * q * d / 3.0;
    };
    double exact = std::cbrt(3.0 * volume * tanAlpha * tanAlpha / kPi);
    double tenths = std::floor(exact * 10.0 + 1e-9);
    while (tenths > 0 && coneOf(tenths / 10.0) > volume * (1.0 + 1e-12))
        tenths -= 1;
    r.depth = std::max(0.0, tenths) / 10.0;
    return r;
}

double roundToMassStep(double value, double step) {
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(value)) return value;
    double q = value / step;
    double lower = std::floor(q) * step;
    double upper = std::ceil(q) * step;
    double below = value - lower, above = upper - value;
    // A tie computed through the division may differ in the last bits.
    if (below <= above + 1e-9 * step) return lower;
    return upper;
}

TrialMass proposeTrialMass(const TrialMassInput& in) {
    TrialMass r;
    r.angle = wrapDegrees(in.phase - 180.0);
    if (!(in.radius > 0.0) || !finite({in.displacement, in.tolerance, in.radius, in.massStep}))
        return r;
    double m = (in.converted ? in.displacement : 5.0 * in.tolerance) / in.radius;
    if (in.massStep > 0.0) {
        // Whole steps, counted so that 6.0 g on a 0.1 g step stays 6.0 g
        // (the remainder of the division would leave 0.0999...).
        double steps = std::floor(m / in.massStep + 1e-9);
        m = std::max(in.massStep, steps * in.massStep);
    }
    r.mass = m;
    r.valid = true;
    return r;
}

TestMassPlan planTestMass(const TestMassInput& in) {
    TestMassPlan p;
    bool second = in.index == 2;
    int n = in.run;
    p.steps = ((n >= 20 && n <= 29) || n == 32) ? 2 : 1;
    if (n >= 19 && n <= 29) {
        p.first = {in.stationaryMass, second ? 90.0 : 0.0};
        p.second = {in.travellingMass, wrapDegrees(second ? 990.0 - 30.0 * n : 30.0 * n - 540.0)};
        p.valid = true;
        return p;
    }
    if ((n == 31 || n == 32) && in.testRunsOfRun != 30) {
        p.first = {in.stationaryMass, second ? 150.0 : 30.0};
        double angle = n == 31 ? (second ? 30.0 : 150.0) : (second ? 210.0 : 330.0);
        p.second = {in.travellingMass, angle};
        p.valid = true;
        return p;
    }
    if (!(in.testRadius > 0.0)) return p;
    if (in.testRunsAll == 1 || (n == 1 && in.runCount > 1)) {
        p.second = {(7.5 * in.tolerance1 - in.unbalance.value) / in.testRadius,
                    second ? 100.0 : 10.0};
    } else {
        p.second = {in.unbalance.value / in.testRadius, wrapDegrees(in.unbalance.angle + 180.0)};
    }
    p.valid = true;
    return p;
}

Root solveBracketed(const std::function<double(double)>& f, double lo, double hi, double tolerance,
                    int maxSteps) {
    Root r;
    double flo = f(lo), fhi = f(hi);
    r.steps = 2;
    if (std::abs(flo) < tolerance) return {lo, r.steps, true};
    if (std::abs(fhi) < tolerance) return {hi, r.steps, true};
    r.x = std::abs(flo) < std::abs(fhi) ? lo : hi;
    if (!(flo < 0.0 && fhi > 0.0)) return r;
    // Regula falsi with the Illinois correction: an end point that stays put
    // twice has its value halved, so the bracket shrinks from both sides.
    int kept = 0;
    while (r.steps < maxSteps) {
        double x = hi - fhi * (hi - lo) / (fhi - flo);
        if (!(x > lo && x < hi)) x = lo + (hi - lo) / 2.0;
        double fx = f(x);
        ++r.steps;
        r.x = x;
        if (!std::isfinite(fx)) return r;
        if (std::abs(fx) < tolerance) {
            r.converged = true;
            return r;
        }
        if (fx < 0.0) {
            lo = x;
            flo = fx;
            if (kept == -1) fhi /= 2.0;
            kept = -1;
        } else {
            hi = x;
            fhi = fx;
            if (kept == 1) flo /= 2.0;
            kept = 1;
        }
        if (hi - lo <= 1e-15 * std::max(1.0, std::abs(hi))) break;
    }
    return r;
}

}  // namespace workpiece::planning
