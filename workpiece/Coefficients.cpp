/*
 * Turns measured vibration vectors into influence coefficients and related machine values, working
 * on complex numbers and keeping no state between calls. computeFactors derives coefficients from
 * a run without and runs with a trial mass; refineFactors rescales them later from such runs and
 * the unbalance of a completed correction, solving a small complex system on the way.
 * fitInternalFactors fits two straight lines through a speed sweep, and computeInternalFactors
 * calls it for two planes. The two coefficient functions write their result only at the end, so a
 * failed call leaves the caller's coefficients as they were.
 */
#include "workpiece/Coefficients.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "settings/Logger.h"

namespace workpiece {

namespace {

constexpr double kDegrees = 180.0 / M_PI;
constexpr double kRadians = M_PI / 180.0;

bool isFinite(Complex v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}

// Zero is caught first because std::arg of a zero with a negative real part gives pi, which would
// put a meaningless angle into logs, fits and mandrel values.
double argOf(Complex v) {
    return v == Complex(0.0, 0.0) ? 0.0 : std::arg(v);
}

// A table entry as the computations see it: mirrored for reverse rotation.
Complex measured(const PolarValue& v, bool reverse) {
    return fromPolarDegrees(v.value, mirroredPhase(v.angle, reverse));
}

}  // namespace

bool computeFactors(const CalibrationInput& in, bool average, ComplexFactors& factors,
                    LoggerBase* log) {
    ComplexFactors f{};
    const Complex quarterTurn(0.0, 1.0);
    for (int t = 0; t < 4; ++t) {
        bool trialPlane = in.singlePlane ? in.vPlane[t] : in.correction[t];
        if (!trialPlane) continue;
        double m = in.trialMass[t];
        double r = in.radius[t];
        double beta = in.trialAngle[t] * kRadians;
        for (int c = 0; c < 4; ++c) {
            if (!in.correction[c] && !(in.singlePlane && in.vPlane[c])) continue;
            Complex with = measured(in.runs[1 + t][c], in.reverseRotation);
            Complex without = measured(in.runs[0][c], in.reverseRotation);
            logLine(log, "factorVal[%d, %d] = (%lf, %lf)(%lf, %lf) m: %lf, R: %lf, phi: %lf", t, c,
                    std::abs(with), argOf(with), std::abs(without), argOf(without), m, r, beta);
            Complex change = with - without;
            // Dividing by m r at angle beta shrinks the change by m r and turns it back by beta: a
            // change of 10 at 90 degrees with m = 5, r = 2 and beta = 30 degrees gives 1 at 60
            // degrees.
            Complex k;
            if (!in.discRotor)
                k = change / (m * r) * std::polar(1.0, -beta);
            else if (t == 0)
                k = change / (2.0 * m * r);
            else
                // arg - 3 pi / 2 is a quarter turn forward.
                k = change / (m * r * in.lever) * quarterTurn;
            // A trial mass or radius of 0 shows up here as an infinite or NaN quotient, so neither
            // needs a check of its own.
            if (!isFinite(k)) {
                logLine(log, "computeFactors: factor [%d, %d] is not finite (m = %lg, R = %lg)", t,
                        c, m, r);
                return false;
            }
            f[t][c] = k;
        }
    }
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 4; ++c) {
            if (!average || factors[t][c] == Complex(0.0, 0.0))
                factors[t][c] = f[t][c];
            else
                factors[t][c] = (factors[t][c] + f[t][c]) / 2.0;
        }
    return true;
}

namespace {

// Solves the n x n complex system a y = b (partial pivoting); false when a
// pivot vanishes against the largest entry or a value is not finite.
bool solveComplex(std::array<std::array<Complex, 4>, 4> a, std::array<Complex, 4> b, int n,
                  std::array<Complex, 4>& y) {
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (!isFinite(a[i][j])) return false;
            scale = std::max(scale, std::abs(a[i][j]));
        }
    // The pivot limit is relative to the largest entry, so it works alike for large and small
    // responses. For an all-zero matrix scale and tiny are 0, and the strict comparison below
    // still refuses it.
    const double tiny = scale * 1e-12;
    for (int j = 0; j < n; ++j) {
        int best = j;
        for (int k = j + 1; k < n; ++k)
            if (std::abs(a[k][j]) > std::abs(a[best][j])) best = k;
        if (!(std::abs(a[best][j]) > tiny)) return false;
        std::swap(a[best], a[j]);
        std::swap(b[best], b[j]);
        for (int k = j + 1; k < n; ++k) {
            const Complex f = a[k][j] / a[j][j];
            for (int l = j; l < n; ++l)
                a[k][l] -= a[j][l] * f;
            b[k] -= b[j] * f;
        }
    }
    // Back substitution starts at the last unknown, since each row needs the y values below it;
    // entries of y from n on are not touched.
    for (int l = n - 1; l >= 0; --l) {
        Complex s = b[l];
        for (int k = l + 1; k < n; ++k)
            s -= a[l][k] * y[k];
        y[l] = s / a[l][l];
        if (!isFinite(y[l])) return false;
    }
    return true;
}

}  // namespace

// With one plane, T0 = 4 and a trial response of 2 give a state of 2 trial masses; an unbalance of
// 100 before correction then makes the trial unbalance 50, and the new factor is 2 / 50 = 0.04,
// which times 100 gives T0 back.
bool refineFactors(const RefineInput& in, ComplexFactors& factors, LoggerBase* log) {
    int list[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
        if (in.correction[k]) list[count++] = k;

    // The unbalance before correction: a mass added moved the unbalance by
    // its vector, material taken off at the angle by the opposite one.
    std::array<Complex, 4> e{};
    for (int i = 0; i < count; ++i) {
        int p = list[i];
        const Complex installed = in.installedSums[p] * in.radius[p];
        e[i] = fromPolarDegrees(in.unbalance[p]) + (in.removing[p] ? installed : -installed);
    }
    // x[u][v]: the change at channel u made by the trial mass of plane v.
    ComplexFactors x{};
    // x is indexed channel first, while the runs and the factors are indexed by trial plane first;
    // that is why refined[t][c] later reads x[c][t].
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            int u = list[i];
            int v = list[j];
            x[u][v] = measured(in.calibration[1 + v][u], in.reverseRotation) -
                      measured(in.calibration[0][u], in.reverseRotation);
            logLine(log, "refineFactors: %d, %d : %lg %lg", i, j, std::abs(x[u][v]),
                    angleDegrees(x[u][v]));
        }
    if (count == 0) return false;

    // The initial state in units of the trial masses: sum over t of
    // x[c][t] s(t) = T0(c) for every channel c.
    std::array<std::array<Complex, 4>, 4> a{};
    std::array<Complex, 4> t0{};
    for (int i = 0; i < count; ++i) {
        t0[i] = measured(in.calibration[0][list[i]], in.reverseRotation);
        for (int j = 0; j < count; ++j)
            a[i][j] = x[list[i]][list[j]];
    }
    std::array<Complex, 4> state{};
    if (!solveComplex(a, t0, count, state)) {
        logLine(log, "refineFactors: the responses are singular, factors kept");
        return false;
    }
    // The unbalance before correction divided by the state in trial units is
    // the trial unbalance that really acted.
    std::array<Complex, 4> trial{};
    for (int i = 0; i < count; ++i) {
        trial[i] = e[i] / state[i];
        logLine(log, "refineFactors: D%d: %lg %lg", i + 1, std::abs(trial[i]),
                angleDegrees(trial[i]));
    }

    // Starting from a copy keeps the entries of planes that are not corrected, and lets a late
    // failure leave factors alone.
    ComplexFactors refined = factors;
    for (int k = 0; k < count; ++k) {
        int t = list[k];
        for (int i = 0; i < count; ++i) {
            const int c = list[i];
            Complex v = x[c][t] / trial[k];
            logLine(log, "refineFactors: %lg %lg", std::abs(v), angleDegrees(v));
            if (!isFinite(v)) {
                logLine(log, "refineFactors: the responses are singular, factors kept");
                return false;
            }
            refined[t][c] = v;
        }
    }
    factors = refined;
    return true;
}

bool fitInternalFactors(const InternalFactorsInput& in, std::array<double, 4>& k, LoggerBase* log) {
    k = {};
    const auto& g = in.geometry;
    double disb = in.trialMass * in.radius;
    logLine(log, "start computing internal factors for plane: %d (A=%lg, B=%lg, C=%lg, D=%lg)",
            in.planeIndex, g[0], g[1], g[2], disb);
    // The trial mass is balanced by a counter-mass in the other plane; the
    // plane's own support sees this share of it.
    double other = in.lastPlane ? g[2] : g[0];
    // With other = 100, g[1] = 300 and a trial unbalance of 400 the share is 300 * 400 / 400 =
    // 300. A zero divisor gives a value that is not finite, refused together with the size check.
    disb = g[1] * disb / (other + g[1]);
    logLine(log, "updated disb: %lg", disb);
    std::size_t n = in.trial.size();
    if (n != in.baseline.size() || disb == 0.0 || !std::isfinite(disb)) {
        logLine(log, "error! size doesn't match or disb == 0");
        return false;
    }
    if (n < 2) {
        logLine(log, "error! fewer than two speed steps");
        return false;
    }

    std::vector<double> f(n), amp(n), phi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SpeedPoint& b = in.baseline[i];
        const SpeedPoint& t = in.trial[i];
        // Steps are paired by position, so both sweeps must hold exactly the same speeds; a speed
        // of 0 would break the 1 / f below.
        if (b.speed != t.speed || !(t.speed != 0.0) || !std::isfinite(t.speed)) {
            logLine(log, "error! speeds differ or are 0 at step %d: %lg, %lg", int(i), b.speed,
                    t.speed);
            return false;
        }
        logLine(log, "freq=%lg, A0=%lg, B0=%lg, A1=%lg, B1=%lg", t.speed, b.amplitude, b.phase,
                t.amplitude, t.phase);
        Complex d = std::polar(t.amplitude, t.phase) - std::polar(b.amplitude, b.phase);
        f[i] = t.speed;
        amp[i] = std::abs(d) / disb;
        phi[i] = argOf(d) * kDegrees;
        // The lag changes little from one speed step to the next: a jump of
        // more than half a turn is the angle passing +-180.
        if (i > 0) {
            // 170 followed by -175 is a drop of 345, so the second becomes 185 and the step is 15.
            while (phi[i] - phi[i - 1] > 180.0)
                phi[i] -= 360.0;
            while (phi[i] - phi[i - 1] < -180.0)
                phi[i] += 360.0;
        }
    }

    // Least-squares lines about the means: a against f, phi against 1 / f.
    double fMean = 0, aMean = 0, rMean = 0, pMean = 0;
    // The speeds 10 and 20 with amplitudes 3 and 5 have the means 15 and 4, sff = 50 and sfa = 10;
    // that gives K0 = 0.2 and K1 = 4 - 0.2 * 15 = 1.
    for (std::size_t i = 0; i < n; ++i) {
        fMean += f[i];
        aMean += amp[i];
        rMean += 1.0 / f[i];
        pMean += phi[i];
    }
    fMean /= double(n);
    aMean /= double(n);
    rMean /= double(n);
    pMean /= double(n);
    double sff = 0, sfa = 0, srr = 0, srp = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double df = f[i] - fMean;
        double dr = 1.0 / f[i] - rMean;
        sff += df * df;
        sfa += df * (amp[i] - aMean);
        srr += dr * dr;
        srp += dr * (phi[i] - pMean);
    }
    // Without spread in f or 1 / f the slopes would divide by nearly 0; the negated form refuses
    // NaN sums as well.
    if (!(sff > 1e-12 * fMean * fMean * double(n)) || !(srr > 1e-12 * rMean * rMean * double(n))) {
        logLine(log, "error! all speed steps at one speed");
        return false;
    }
    std::array<double, 4> out;
    out[0] = sfa / sff;
    out[1] = aMean - out[0] * fMean;
    out[3] = srp / srr;
    out[2] = pMean - out[3] * rMean;
    for (double v : out)
        if (!std::isfinite(v)) {
            logLine(log, "error! the fit is not finite");
            return false;
        }
    k = out;
    logLine(log, "K0=%lg, K1=%lg, K2=%lg, K3=%lg", k[0], k[1], k[2], k[3]);
    return true;
}

bool computeInternalFactors(const InternalFactorsInput& first, const InternalFactorsInput& last,
                            std::array<double, 8>& out, LoggerBase* log) {
    std::array<double, 4> a;
    std::array<double, 4> b;
    // Both fits run before the results are joined, so a failure at the first plane still delivers
    // the four values of the last one.
    bool okFirst = fitInternalFactors(first, a, log);
    bool okLast = fitInternalFactors(last, b, log);
    for (int i = 0; i < 4; ++i) {
        out[i] = a[i];
        out[4 + i] = b[i];
    }
    return okFirst && okLast;
}

std::array<MandrelValue, 4> computeMandrels(const std::array<PolarValue, 4>& previous,
                                            const std::array<PolarValue, 4>& current,
                                            const std::array<bool, 4>& takesPart, bool clear) {
    std::array<MandrelValue, 4> out{};
    if (clear) return out;
    for (int k = 0; k < 4; ++k) {
        if (!takesPart[k]) continue;
        // The vectors are averaged, not the magnitudes: 10 at 0 and 10 at 90 degrees give 7.07 at
        // 0.785 radians, and two equal opposite vectors cancel to 0.
        Complex mean = (fromPolarDegrees(previous[k]) + fromPolarDegrees(current[k])) / 2.0;
        out[k] = MandrelValue{std::abs(mean), argOf(mean)};
    }
    return out;
}

bool areSavableFactors(const double* values, std::size_t count) {
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
        any = any || values[i] != 0.0;
    }
    return any;
}

}  // namespace workpiece
