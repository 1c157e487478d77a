#pragma once
// The one Fourier transform of the program: spectra of the measured channels
// and the spectrum views of the process screen.
#include <cstddef>

namespace dsp {

// In-place complex transform of n points given as 2n doubles, real and
// imaginary parts interleaved (re0, im0, re1, im1, ...). Forward sign,
// X[k] = sum x[j] exp(-2 pi i j k / n), not scaled. n must be a power of two;
// any other n leaves the data as it is.
void fft(double* data, std::size_t n);

}  // namespace dsp
