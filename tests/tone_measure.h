// Small spectral measurements for the sound tests: the windowed DFT at one frequency
// and the share of a signal's power above a frequency.
#ifndef INTRO_TESTS_TONE_MEASURE_H_
#define INTRO_TESTS_TONE_MEASURE_H_

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace intro::testing_support {

// One channel of interleaved stereo frames, as doubles.
inline std::vector<double> Channel(const std::vector<int16_t>& stereo, int channel) {
  std::vector<double> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[i * 2 + channel];
  return out;
}

// The Hann-windowed DFT of x[start, start + length) at `hz`, phase-referred to sample 0
// of x (so a sine that starts at phase 0 at sample 0 gives -pi/2 anywhere), scaled so
// that a sine of amplitude A gives magnitude A.
inline std::complex<double> ToneAt(const std::vector<double>& x, size_t start, size_t length,
                                   double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  // Goertzel over the windowed samples, then the phase of the window's first sample.
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t n = 0; n < length; ++n) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / length);
    const double s = x[start + n] * window + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // After N steps, s1 - e^{-jw} s2 is the DFT times e^{jw(N-1)}.
  const std::complex<double> y = s1 - std::polar(1.0, -w) * s2;
  const std::complex<double> dft = y * std::polar(1.0, -w * static_cast<double>(length - 1));
  return dft * std::polar(1.0, -w * static_cast<double>(start)) * (4.0 / length);
}

inline double Decibels(double ratio) { return 20 * std::log10(ratio); }

// In-place radix-2 FFT; x.size() a power of two.
inline void Fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

// The share of the power of x[start, end) that lies above `hz`, from Hann-windowed
// blocks of 4096 samples, in dB.
inline double PowerAboveDb(const std::vector<double>& x, size_t start, size_t end, double hz,
                           double rate) {
  constexpr size_t kBlock = 4096;
  std::vector<double> window(kBlock);
  for (size_t n = 0; n < kBlock; ++n) {
    window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock);
  }
  const size_t first_bin = static_cast<size_t>(std::ceil(hz * kBlock / rate));
  double above = 0, total = 0;
  std::vector<std::complex<double>> block(kBlock);
  for (size_t at = start; at + kBlock <= end; at += kBlock / 2) {
    for (size_t n = 0; n < kBlock; ++n) block[n] = x[at + n] * window[n];
    Fft(block);
    for (size_t k = 1; k <= kBlock / 2; ++k) {
      const double p = std::norm(block[k]);
      total += p;
      if (k >= first_bin) above += p;
    }
  }
  return 10 * std::log10(above / total);
}

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_TONE_MEASURE_H_
