#include "host/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace intro::host {
namespace {

constexpr int kPhases = 1024;        // kernel rows between two input frames
constexpr double kKaiserBeta = 9.5;  // about 95 dB of stop band
constexpr int kHalfTapsAtUnity = 32;

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

RateConverter::RateConverter(int64_t numerator, int64_t denominator, int output_rate) {
  // Input frames per output frame: numerator / (denominator * output_rate).
  step_ = numerator;
  denominator_ = denominator * output_rate;
  const double input_hz = static_cast<double>(numerator) / static_cast<double>(denominator);
  // Cut at the lower of the two Nyquist frequencies; a downward conversion widens the
  // kernel in input frames by the ratio.
  const double scale = std::min(1.0, output_rate / input_hz);
  half_taps_ = static_cast<int>(std::ceil(kHalfTapsAtUnity / scale));
  const int taps = 2 * half_taps_;
  const double cutoff = 0.5 * scale;  // cycles per input frame
  kernel_.resize(static_cast<size_t>(kPhases + 1) * taps);
  const double window_norm = BesselI0(kKaiserBeta);
  for (int p = 0; p <= kPhases; ++p) {
    const double phase = static_cast<double>(p) / kPhases;
    float* row = &kernel_[static_cast<size_t>(p) * taps];
    double sum = 0;
    for (int j = 0; j < taps; ++j) {
      // Tap j weighs input frame (position - half_taps_ + 1 + j), at distance t.
      const double t = (j - half_taps_ + 1) - phase;
      const double x = 2 * cutoff * t;
      const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double r = t / half_taps_;
      const double window =
          std::abs(r) >= 1 ? 0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / window_norm;
      const double h = 2 * cutoff * sinc * window;
      row[j] = static_cast<float>(h);
      sum += h;
    }
    for (int j = 0; j < taps; ++j) row[j] = static_cast<float>(row[j] / sum);  // unity at DC
  }
  // Silence before the first frame, so output frame 0 stands for input time 0.
  history_.assign(static_cast<size_t>(2 * (half_taps_ - 1)), 0.0f);
  position_ = static_cast<size_t>(half_taps_ - 1);
}

void RateConverter::Convert(const int16_t* frames, int count, std::vector<float>* out) {
  for (int i = 0; i < 2 * count; ++i) history_.push_back(frames[i] / 32768.0f);
  const size_t available = history_.size() / 2;
  const int taps = 2 * half_taps_;
  while (position_ + half_taps_ < available) {
    // Frames position_ - half_taps_ + 1 .. position_ + half_taps_ are all present.
    const double where = static_cast<double>(fraction_) / static_cast<double>(denominator_);
    const double row_at = where * kPhases;
    const int row = std::min(static_cast<int>(row_at), kPhases - 1);
    const float blend = static_cast<float>(row_at - row);
    const float* a = &kernel_[static_cast<size_t>(row) * taps];
    const float* b = a + taps;
    const float* x = &history_[2 * (position_ - half_taps_ + 1)];
    float left = 0, right = 0;
    for (int j = 0; j < taps; ++j) {
      const float h = a[j] + (b[j] - a[j]) * blend;
      left += h * x[2 * j];
      right += h * x[2 * j + 1];
    }
    out->push_back(left);
    out->push_back(right);
    ++produced_;
    fraction_ += step_;
    position_ += static_cast<size_t>(fraction_ / denominator_);
    fraction_ %= denominator_;
  }
  // Keep only what later outputs still read.
  const size_t keep_from = position_ - (half_taps_ - 1);
  history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(2 * keep_from));
  position_ -= keep_from;
}

}  // namespace intro::host
