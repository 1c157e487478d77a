/*
 * Turns measured vibration vectors into plane unbalances and the corrections that cancel them.
 * Control starts in computeUnbalance, which marks the planes to solve, runs one of three models,
 * and for the built-in model or the test scheme hands the rows to recalcPlanes before dividing by
 * the radii. Vectors travel as magnitude and degrees in the rows and as complex numbers in the
 * arithmetic, with the polar helpers converting between the two. No state is kept between calls.
 * Singular or non-finite cases come back as false or as a result whose valid flag stays false, so
 * callers must test that before using the rows.
 */
#include "workpiece/Solver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "settings/Logger.h"

namespace workpiece {

namespace {

constexpr double kDegrees = 180.0 / M_PI;
constexpr double kRadians = M_PI / 180.0;
// A pivot or determinant this small against the scale of the values it came
// from is taken as zero: rounding alone leaves about 1e-15 of the scale.
constexpr double kSingularRatio = 1e-12;

bool isFinite(Complex v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}

bool isFinite(const PolarValue& v) {
    return std::isfinite(v.value) && std::isfinite(v.angle);
}

// The correction of a plane: the mass D / R at lambda, or opposite to the
// unbalance when the plane is corrected by adding.
PolarValue correctionOf(const PolarValue& unbalance, double radius, bool adding) {
    // The radius is not tested here: zero gives infinity or NaN, which the finite test at the end
    // of computeUnbalance rejects. For example, 500 g mm at 350 degrees on radius 100 gives 5 g,
    // at 350 when removing and at 170 when adding, since 530 wraps.
    PolarValue c;
    c.value = unbalance.value / radius;
    c.angle = adding ? wrapDegrees(unbalance.angle + 180.0) : unbalance.angle;
    return c;
}

}  // namespace

Complex fromPolarDegrees(double value, double degrees) {
    double r = degrees * kRadians;
    return Complex(value * std::cos(r), value * std::sin(r));
}

Complex fromPolarDegrees(const PolarValue& v) {
    return fromPolarDegrees(v.value, v.angle);
}

double wrapDegrees(double degrees) {
    // fmod keeps the sign of its argument, so 725 becomes 5 while -30 stays -30 and needs the
    // extra turn to reach 330. NaN fails both comparisons and passes through, which leaves it
    // visible to later finite checks.
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    // A tiny negative remainder rounds up to 360 itself.
    if (a >= 360.0) a = 0.0;
    return a;
}

double angleDegrees(Complex v) {
    // The comparison ignores the sign of zero. Without it, atan2 of a zero vector with a negative
    // zero real part would give 180 degrees instead of 0.
    if (v == Complex(0.0, 0.0)) return 0.0;
    return wrapDegrees(std::atan2(v.imag(), v.real()) * kDegrees);
}

PolarValue toPolarDegrees(Complex v) {
    return PolarValue{std::abs(v), angleDegrees(v)};
}

double mirroredPhase(double degrees, bool reverseRotation) {
    // A phase of 90 becomes 270. Zero is excluded because 360 - 0 would leave the range [0, 360);
    // the argument must already be in that range.
    if (reverseRotation && degrees != 0.0) return 360.0 - degrees;
    return degrees;
}

ComplexFactors factorsFromValues(const double* values) {
    ComplexFactors f{};
    for (int plane = 0; plane < 4; ++plane)
        for (int channel = 0; channel < 4; ++channel) {
            // Plane 2, channel 1 reads its magnitude from element 18 and its angle from element
            // 19, so the caller must supply 32 readable doubles.
            double m = values[8 * plane + 2 * channel];
            double a = values[8 * plane + 2 * channel + 1];
            f[plane][channel] = Complex(m * std::cos(a), m * std::sin(a));
        }
    return f;
}

void factorsToValues(const ComplexFactors& factors, double* values) {
    for (int plane = 0; plane < 4; ++plane)
        for (int channel = 0; channel < 4; ++channel) {
            Complex v = factors[plane][channel];
            values[8 * plane + 2 * channel] = std::abs(v);
            // The stored angle is in (-pi, pi], not [0, 2 pi), so a pair read with the angle 3 pi
            // / 2 is written back at about -pi / 2. It is still the same vector.
            values[8 * plane + 2 * channel + 1] =
                v == Complex(0.0, 0.0) ? 0.0 : std::atan2(v.imag(), v.real());
        }
}

bool solveLinear8(Matrix8 m, Vector8 b, Vector8& x) {
    constexpr int n = 8;
    // x is cleared first and assigned only after complete success, so every failing return leaves
    // zeros. The matrix and right side are by-value copies, which the elimination may overwrite.
    x.fill(0.0);
    double scale = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(b[i])) return false;
        for (int j = 0; j < n; ++j) {
            if (!std::isfinite(m[i][j])) return false;
            scale = std::max(scale, std::abs(m[i][j]));
        }
    }
    // The limit follows the largest entry, so multiplying the whole matrix by a constant does not
    // change which systems count as singular.
    double tiny = scale * kSingularRatio;
    for (int j = 0; j < n; ++j) {
        int best = j;
        for (int k = j + 1; k < n; ++k)
            if (std::abs(m[k][j]) > std::abs(m[best][j])) best = k;
        // Written as a negated comparison so that a NaN produced by overflow during elimination
        // also fails. An all-zero matrix fails too, because its limit is 0 and 0 is not greater
        // than 0.
        if (!(std::abs(m[best][j]) > tiny)) return false;
        if (best != j) {
            std::swap(m[best], m[j]);
            std::swap(b[best], b[j]);
        }
        for (int k = j + 1; k < n; ++k) {
            // The factor is computed before the row is changed, because the loop below starts at
            // column j and overwrites the entry it came from. After the pivot exchange its
            // magnitude is at most 1, which limits the growth of rounding errors.
            double f = m[k][j] / m[j][j];
            if (f == 0.0) continue;
            for (int l = j; l < n; ++l)
                m[k][l] -= m[j][l] * f;
            b[k] -= b[j] * f;
        }
    }
    Vector8 y{};
    // Back substitution runs from the last unknown upwards, as row l needs the values y[l + 1] to
    // y[7] already found.
    for (int l = n - 1; l >= 0; --l) {
        double s = b[l];
        for (int k = l + 1; k < n; ++k)
            s -= m[l][k] * y[k];
        y[l] = s / m[l][l];
        if (!std::isfinite(y[l])) return false;
    }
    x = y;
    return true;
}

double absentPlaneDiagonal(const ComplexFactors& factors, const std::array<bool, 4>& solved) {
    double largest = 0.0;
    // Only coefficients joining two solved planes count. Old values of an absent plane would
    // otherwise set the scale and could push the real pivots below the singularity limit.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (solved[i] && solved[j] && std::isfinite(std::abs(factors[i][j])))
                largest = std::max(largest, std::abs(factors[i][j]));
    return largest > 0.0 ? largest : kAbsentPlaneDiagonal;
}

LinearSystem buildSystem(const ComplexFactors& factors, const std::array<PolarValue, 4>& measured,
                         const std::array<bool, 4>& solved, bool reverseRotation) {
    LinearSystem s;
    const double absent = absentPlaneDiagonal(factors, solved);
    for (int j = 0; j < 4; ++j) {
        // Channels of planes that are not solved keep a zero right side. With their decoupled
        // diagonal block this makes their unknown 0.
        if (!solved[j]) continue;
        Complex v =
            fromPolarDegrees(measured[j].value, mirroredPhase(measured[j].angle, reverseRotation));
        s.b[2 * j] = v.real();
        s.b[2 * j + 1] = v.imag();
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            Complex k;
            if (solved[i] && solved[j]) {
                k = factors[i][j];
            } else if (i == j) {
                // Only the angle of the stored coefficient is used; the magnitude is replaced. A
                // zero coefficient gets angle 0 explicitly, so the sign of its zeros has no
                // influence.
                Complex stored = factors[i][i];
                double a = stored == Complex(0.0, 0.0) ? 0.0 : std::arg(stored);
                k = std::polar(absent, a);
            } else {
                continue;
            }
            // Multiplying by k = c + jd is the real block (c, -d; d, c). The indices are swapped
            // on purpose: factors has the plane first, but here the channel j selects the rows and
            // the plane i the columns.
            s.m[2 * j][2 * i] = k.real();
            s.m[2 * j][2 * i + 1] = -k.imag();
            s.m[2 * j + 1][2 * i] = k.imag();
            s.m[2 * j + 1][2 * i + 1] = k.real();
        }
    return s;
}

bool solveTwoPlanes(const ComplexFactors& factors, const PolarValue& measured0,
                    const PolarValue& measured1, bool reverseRotation, double lever,
                    std::array<Complex, 2>& planes) {
    planes = {};
    const Complex& k00 = factors[0][0];
    const Complex& k01 = factors[0][1];
    const Complex& k10 = factors[1][0];
    const Complex& k11 = factors[1][1];
    Complex v1 = fromPolarDegrees(measured0.value, mirroredPhase(measured0.angle, reverseRotation));
    Complex v2 = fromPolarDegrees(measured1.value, mirroredPhase(measured1.angle, reverseRotation));
    Complex det = k00 * k11 - k01 * k10;
    double detScale = std::abs(k00 * k11) + std::abs(k01 * k10);
    // The determinant is compared with the sum of its two product magnitudes, since nearly equal
    // products cancel to rounding noise. With products 6 and 6 the limit is 1.2e-11. The negated
    // form also rejects NaN and four zero coefficients.
    if (!(std::abs(det) > detScale * kSingularRatio) || lever == 0.0) return false;
    // Cramer's rule for the two equations. u1 is the static part and u2 the couple, not the
    // vectors of planes 0 and 1; those are formed below, and their sum is u1 because the couple
    // terms cancel.
    Complex u1 = (v1 * k11 - v2 * k10) / det;
    Complex u2 = (v2 * k00 - v1 * k01) / det;
    // The static part is shared half and half; the couple U2 / L acts a
    // quarter turn ahead in one plane and behind in the other.
    const Complex j(0.0, 1.0);
    Complex p0 = 0.5 * u1 - j * u2 / lever;
    Complex p1 = 0.5 * u1 + j * u2 / lever;
    if (!isFinite(p0) || !isFinite(p1)) return false;
    planes = {p0, p1};
    return true;
}

PolarValue builtInUnbalance(const PolarValue& measured, const std::array<double, 4>& k,
                            double speed) {
    PolarValue u;
    // With measured 10 at 30 degrees, k = (0.002, 1, 40, 5000) and speed 1000, the value is 10 / 3
    // = 3.33 and the angle is 30 - 45 = -15, wrapped to 345.
    u.value = measured.value / (k[0] * speed + k[1]);
    double lambda = measured.angle - (k[2] + k[3] / speed);
    u.angle = std::isfinite(lambda) ? wrapDegrees(lambda) : lambda;
    return u;
}

TransferCoefficients calcPlanesK(double aOld, double aNew, double bOld, double bNew,
                                 LoggerBase* log) {
    logLine(log, "calcPlanesK: Aold=%lg Anew=%lg Bold=%lg Bnew=%lg", aOld, aNew, bOld, bNew);
    TransferCoefficients k;
    if (aNew == 0.0) return k;
    // With aOld 100, aNew 200 and both b values 50, the coefficients are 0.5, 0, -0.5, 1. The
    // first plane keeps half its vector and the second gains the other half, so the moment 100 V0
    // = 200 * 0.5 V0 is unchanged.
    k.k1 = (aOld + bOld - bNew) / aNew;
    k.k2 = (bNew - bOld) / aNew;
    k.k3 = (aOld - bNew + bOld - aNew) / aNew;
    k.k4 = (bNew + aNew - bOld) / aNew;
    return k;
}

TransferCoefficients calcPlanesKModel(const PlaneLayout& layout, const TransferDistances& distances,
                                      LoggerBase* log) {
    TransferCoefficients k;
    const auto& g = layout.geometry;
    double z1 = g[0];
    double z2 = g[1] + g[0];
    double zii = z2 + g[2];
    if (layout.testScheme && distances.testRuns < 19) {
        // The first runs of the machine test carry their masses on the test
        // rotor's own planes; the middle runs are measured as they are.
        if (distances.testRuns >= 7) return k;
        double h = distances.h;
        // Both planes move outwards by h while the support distance stays the same. With geometry
        // 100, 300, 100 and h = 20, Z1 goes from 100 to 80, Z2 from 400 to 420, and Zii remains
        // 500.
        z1 = g[0] - h;
        z2 = (g[1] + 2.0 * h) + (g[0] - h);
        zii = z2 + (g[2] - h);
    }
    logLine(log, "calcPlanesK: Z1=%lg Z2=%lg Zii=%lg", z1, z2, zii);
    double d = z2 - z1;
    if (d == 0.0 || !std::isfinite(d)) {
        k.ok = false;
        return k;
    }
    // For Z1 = 100, Z2 = 400 and Zii = 500 these are 4/3, 1/3, 1/3, 4/3. A force at support 0 thus
    // goes to the planes as 4/3 and -1/3, which has sum 1 and no moment about 0.
    k.k1 = z2 / d;
    k.k2 = (zii - z2) / d;
    k.k3 = z1 / d;
    k.k4 = (zii - z1) / d;
    return k;
}

bool recalcPlanes(bool model, bool builtIn, const PlaneLayout& layout,
                  const TransferDistances& distances, ResultRows& rows, LoggerBase* log) {
    int list[4];
    int count = 0;
    bool allDiffer = true;
    for (int k = 0; k < 4; ++k) {
        if (!layout.correction[k]) continue;
        list[count++] = k;
        if (distances.alternative[k] == distances.primary[k]) allDiffer = false;
    }
    if (count < 2) return true;
    int a = list[0];
    int b = list[1];
    Complex u0 = fromPolarDegrees(rows.unbalance[a]);
    Complex u1 = fromPolarDegrees(rows.unbalance[b]);
    Complex v0 = u0;
    Complex v1 = u1;
    TransferCoefficients k;
    if (!model) {
        // Without the model the transfer needs exactly two correction planes, each with a changed
        // distance; otherwise the rows stay as they are and the call still succeeds.
        if (count != 2 || !allDiffer) return true;
        k = calcPlanesK(distances.primary[a], distances.alternative[a], distances.primary[b],
                        distances.alternative[b], log);
    } else {
        if (!builtIn) {
            // The test rotor's planes seen from its supports at 0 and L.
            const auto& g = layout.geometry;
            double l = g[0] + g[1] + g[2];
            // Lever rule: with geometry 100, 300, 100 the supports get 0.8 u0 + 0.2 u1 and 0.2 u0
            // + 0.8 u1. A zero support distance gives non-finite values, which are caught before
            // any row is written.
            v0 = (1.0 - g[0] / l) * u0 + (1.0 - (g[0] + g[1]) / l) * u1;
            v1 = (g[0] / l) * u0 + ((g[0] + g[1]) / l) * u1;
        }
        k = calcPlanesKModel(layout, distances, log);
    }
    if (!k.ok || !isFinite(v0) || !isFinite(v1)) return false;
    logLine(log, "recalcPlanes: K1=%lg K2=%lg K3=%lg K4=%lg D0=%lg PHI1=%lg D2=%lg PHI2=%lg", k.k1,
            k.k2, k.k3, k.k4, std::abs(v0), std::arg(v0), std::abs(v1), std::arg(v1));
    logLine(log, "recalcPlanes: D1=%lg D2=%lg", k.k1 * std::abs(v0), -k.k2 * std::abs(v1));
    // Both results are computed from the old vectors and checked before the rows change, so a
    // failure cannot leave one plane transferred and the other not.
    Complex first = k.k1 * v0 - k.k2 * v1;
    logLine(log, "recalcPlanes: D1=%lg D2=%lg", -k.k3 * std::abs(v0), k.k4 * std::abs(v1));
    Complex second = -k.k3 * v0 + k.k4 * v1;
    if (!isFinite(first) || !isFinite(second)) return false;
    rows.unbalance[a] = toPolarDegrees(first);
    rows.unbalance[b] = toPolarDegrees(second);
    rows.correction[a] = correctionOf(rows.unbalance[a], layout.radius[a], layout.adding[a]);
    rows.correction[b] = correctionOf(rows.unbalance[b], layout.radius[b], layout.adding[b]);
    return true;
}

SolverResult computeUnbalance(const SolverInput& input, LoggerBase* log) {
    SolverResult r;
    const PlaneLayout& layout = input.layout;
    std::array<bool, 4> solved{};
    for (int k = 0; k < 4; ++k) {
        bool takesPart = layout.correction[k] || (input.singlePlane && layout.vPlane[k]);
        r.measuredInRun[k] = takesPart;
        // With single-plane coefficients a correction plane that is no V-plane still takes part in
        // the run record, but it is neither solved nor corrected.
        solved[k] = takesPart && (!input.singlePlane || layout.vPlane[k]);
        r.corrected[k] = input.singlePlane ? layout.vPlane[k] : layout.correction[k];
    }

    switch (input.model) {
        case SolverModel::BuiltIn:
            for (int k = 0; k < 4; ++k) {
                if (!solved[k]) continue;
                // The eight built-in factors are two sets of four: the last correction plane uses
                // elements 4 to 7, the others 0 to 3.
                int set = k == input.lastCorrectionIndex ? 4 : 0;
                std::array<double, 4> coeffs;
                for (int i = 0; i < 4; ++i)
                    coeffs[i] = input.builtInFactors[set + i];
                PolarValue u = builtInUnbalance(input.measured[k], coeffs, input.speed);
                logLine(log, "%d int) D = %lg, lambda = %lg", k, u.value, u.angle);
                r.rows.unbalance[k] = u;
            }
            break;
        case SolverModel::DiscRotor: {
            std::array<Complex, 2> planes;
            if (!solveTwoPlanes(input.factors, input.measured[0], input.measured[1],
                                input.reverseRotation, layout.geometry[1], planes)) {
                logLine(log, "computeDisbalance: disc rotor system is singular");
                return r;
            }
            // Only the first two planes are solved; a further plane gets 0.
            for (int k = 0; k < 2; ++k) {
                if (!solved[k]) continue;
                r.rows.unbalance[k] = toPolarDegrees(planes[k]);
                // toPolarDegrees puts a zero vector at 0 degrees; this model reports it at 180
                // instead.
                if (r.rows.unbalance[k].value == 0.0) r.rows.unbalance[k].angle = 180.0;
            }
            break;
        }
        case SolverModel::General: {
            LinearSystem s =
                buildSystem(input.factors, input.measured, solved, input.reverseRotation);
            Vector8 x;
            if (!solveLinear8(s.m, s.b, x)) {
                logLine(log, "GAUSS failure!!!");
                return r;
            }
            for (int k = 0; k < 4; ++k)
                if (solved[k])
                    r.rows.unbalance[k] = toPolarDegrees(Complex(x[2 * k], x[2 * k + 1]));
            break;
        }
    }

    if (input.model == SolverModel::BuiltIn || layout.testScheme) {
        if (!recalcPlanes(true, input.model == SolverModel::BuiltIn, layout, input.distances,
                          r.rows, log)) {
            logLine(log, "computeDisbalance: plane transfer failed");
            return r;
        }
    }

    for (int k = 0; k < 4; ++k) {
        if (!r.corrected[k]) continue;
        const PolarValue& u = r.rows.unbalance[k];
        logLine(log, "%d) D = %lg, lambda = %lg, R = %lg", k, u.value, u.angle, layout.radius[k]);
        // Computed from the rows as they stand after a possible transfer, so this step must come
        // last. A non-finite plane ends the computation with valid still false, even if earlier
        // planes were already filled in.
        r.rows.correction[k] = correctionOf(u, layout.radius[k], layout.adding[k]);
        if (!isFinite(u) || !isFinite(r.rows.correction[k])) {
            logLine(log, "computeDisbalance: result of plane %d is not finite", k);
            return r;
        }
    }
    r.valid = true;
    return r;
}

}  // namespace workpiece
