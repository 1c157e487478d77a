#include "dsp/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace dsp {

void fft(double* data, std::size_t n) {
    if (n < 2 || (n & (n - 1)) != 0) return;
    const std::size_t n2 = 2 * n;

    // Bit-reversal reordering of the complex pairs.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n2; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        std::size_t m = n;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies over stages of 2, 4, ... n points. The twiddle factor is
    // advanced by the trigonometric recurrence rather than by calling sin and
    // cos for every factor; wpr = -2 sin^2(theta / 2) keeps it accurate.
    std::size_t mmax = 2;
    while (n2 > mmax) {
        const std::size_t istep = mmax << 1;
        const double theta = -2.0 * std::numbers::pi / static_cast<double>(mmax);
        const double half = std::sin(0.5 * theta);
        const double wpr = -2.0 * half * half;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (std::size_t m = 0; m < mmax; m += 2) {
            for (std::size_t i = m; i < n2; i += istep) {
                const std::size_t k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tr;
                data[k + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            const double w = wr;
            wr = w * wpr - wi * wpi + wr;
            wi = wi * wpr + w * wpi + wi;
        }
        mmax = istep;
    }
}

}  // namespace dsp
