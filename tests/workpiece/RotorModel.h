#pragma once
// A forward model of a rotor for the solver and coefficient tests: chosen
// influence coefficients and unbalances, and what each channel shows for
// them as the machine reads it.
#include <array>
#include <cmath>
#include <random>

#include "workpiece/Solver.h"

namespace workpiece::rotor_model {

inline constexpr std::array<bool, 4> kAll = {true, true, true, true};

// The machine's reading of a vibration vector: the phase runs the other way
// when the rotor turns in reverse.
inline PolarValue reading(Complex v, bool reverse) {
    PolarValue p = toPolarDegrees(v);
    if (reverse && p.angle != 0.0) p.angle = 360.0 - p.angle;
    return p;
}

// Channel readings of a rotor with influence coefficients f and the
// unbalance u in each plane (g·mm vectors), for the channels in use; only
// the planes in `planes` carry their unbalance.
inline std::array<PolarValue, 4> measure(const ComplexFactors& f, const std::array<Complex, 4>& u,
                                         const std::array<bool, 4>& channels, bool reverse,
                                         const std::array<bool, 4>& planes = kAll) {
    std::array<PolarValue, 4> m{};
    for (int c = 0; c < 4; ++c) {
        if (!channels[c]) continue;
        Complex v;
        for (int p = 0; p < 4; ++p)
            if (planes[p]) v += f[p][c] * u[p];
        m[c] = reading(v, reverse);
    }
    return m;
}

// Influence coefficients of a plausible rotor: each channel sees its own
// plane most, the others by `cross` as much and at other angles; planes and
// channels not `used` have none.
inline ComplexFactors chooseFactors(unsigned seed, const std::array<bool, 4>& used = kAll,
                                    double cross = 0.5) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mag(0.2, 1.0);
    std::uniform_real_distribution<double> ang(-M_PI, M_PI);
    ComplexFactors f{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (used[i] && used[j])
                f[i][j] = std::polar((i == j ? 2.0 : cross) * mag(gen) * 1e-3, ang(gen));
    return f;
}

inline std::array<Complex, 4> chooseUnbalances(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mag(100.0, 5000.0);
    std::uniform_real_distribution<double> ang(0.0, 2.0 * M_PI);
    std::array<Complex, 4> u{};
    for (auto& v : u)
        v = std::polar(mag(gen), ang(gen));
    return u;
}

}  // namespace workpiece::rotor_model
