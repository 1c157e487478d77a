#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Complex = std::complex<double>;

// The transform by its definition, X[k] = sum x[j] exp(-2 pi i j k / n),
// with long double sums so that it is the more exact of the two.
std::vector<Complex> directDft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> twiddle(n);
    for (std::size_t j = 0; j < n; ++j)
        twiddle[j] =
            std::polar(1.0L, -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j) /
                                 static_cast<long double>(n));
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += std::complex<long double>(x[j]) * twiddle[(j * k) % n];
        out[k] = Complex(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
    }
    return out;
}

std::vector<double> interleave(const std::vector<Complex>& x) {
    std::vector<double> data;
    for (const Complex& v : x) {
        data.push_back(v.real());
        data.push_back(v.imag());
    }
    return data;
}

std::vector<Complex> transform(const std::vector<Complex>& x) {
    std::vector<double> data = interleave(x);
    dsp::fft(data.data(), x.size());
    std::vector<Complex> out;
    for (std::size_t k = 0; k < x.size(); ++k)
        out.emplace_back(data[2 * k], data[2 * k + 1]);
    return out;
}

void expectSpectra(const std::vector<Complex>& got, const std::vector<Complex>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].real(), want[k].real(), tol) << "bin " << k;
        EXPECT_NEAR(got[k].imag(), want[k].imag(), tol) << "bin " << k;
    }
}

TEST(Fft, ImpulseGivesTheRotatingUnitPhasor) {
    // An impulse at position p transforms to exp(-2 pi i p k / n): magnitude 1
    // in every bin; at p = 0 every bin is exactly 1.
    for (std::size_t p : {0u, 1u, 5u}) {
        std::vector<Complex> x(16);
        x[p] = 1.0;
        std::vector<Complex> want(16);
        for (std::size_t k = 0; k < 16; ++k)
            want[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(p * k) / 16.0);
        expectSpectra(transform(x), want, 1e-12);
    }
}

TEST(Fft, ConstantAndSingleTone) {
    std::vector<Complex> ones(8, 1.0);
    std::vector<Complex> constant = transform(ones);
    EXPECT_NEAR(constant[0].real(), 8.0, 1e-12);
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_NEAR(std::abs(constant[k]), 0.0, 1e-12) << k;

    // One cycle of a cosine over 16 points: half the energy in bin 1, half in
    // its mirror bin 15, nothing elsewhere.
    std::vector<Complex> cosine(16);
    for (std::size_t j = 0; j < 16; ++j)
        cosine[j] = std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / 16.0);
    std::vector<Complex> tone = transform(cosine);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_NEAR(std::abs(tone[k]), (k == 1 || k == 15) ? 8.0 : 0.0, 1e-12) << k;

    // A sine of three cycles with a phase: X[3] = n/2 * exp(i (phase - pi/2)).
    const double phase = 0.7;
    std::vector<Complex> sine(32);
    for (std::size_t j = 0; j < 32; ++j)
        sine[j] = std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(j) / 32.0 + phase);
    Complex bin3 = transform(sine)[3];
    EXPECT_NEAR(std::abs(bin3), 16.0, 1e-11);
    EXPECT_NEAR(std::arg(bin3), phase - std::numbers::pi / 2, 1e-12);
}

TEST(Fft, MatchesTheDirectTransformOnRandomData) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    for (std::size_t n : {1u, 2u, 4u, 8u, 64u, 256u, 1024u}) {
        std::vector<Complex> x(n);
        for (Complex& v : x)
            v = Complex(value(rng), value(rng));
        // Rounding of the recurrence grows with n; a bin reaches about
        // 1000 * sqrt(n), so this is some 1e-12 relative.
        expectSpectra(transform(x), directDft(x), 1e-11 * 1000.0 * static_cast<double>(n));
    }
}

TEST(Fft, InverseByConjugationRestoresTheInput) {
    // x = conj(fft(conj(X))) / n is the inverse of the forward transform.
    std::mt19937 rng(7);
    std::normal_distribution<double> value(0.0, 100.0);
    const std::size_t n = 512;
    std::vector<Complex> x(n);
    for (Complex& v : x)
        v = Complex(value(rng), value(rng));
    std::vector<Complex> spectrum = transform(x);
    for (Complex& v : spectrum)
        v = std::conj(v);
    std::vector<Complex> back = transform(spectrum);
    for (Complex& v : back)
        v = std::conj(v) / static_cast<double>(n);
    expectSpectra(back, x, 1e-10);
}

TEST(Fft, LengthThatIsNoPowerOfTwoLeavesTheDataUnchanged) {
    for (std::size_t n : {0u, 3u, 12u}) {
        std::vector<double> data(2 * n + 2, 1.5);
        std::vector<double> before = data;
        dsp::fft(data.data(), n);
        EXPECT_EQ(data, before) << n;
    }
}

}  // namespace
