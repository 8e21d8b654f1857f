// A fixed-ratio sample-rate converter (Kaiser-windowed sinc, polyphase) for hosts that
// cannot link libsoxr: the web page converts the card's fractional rate with it.
#ifndef INTRO_HOST_RATE_CONVERTER_H_
#define INTRO_HOST_RATE_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace intro::host {

class RateConverter {
 public:
  // From numerator / denominator Hz (the card: clock / voices) to output_rate Hz.
  RateConverter(int64_t numerator, int64_t denominator, int output_rate);

  // Converts interleaved 16-bit stereo frames and appends interleaved float frames in
  // [-1, 1]. Output frame n stands for input time n / output_rate, so every chunking
  // gives the same output, which trails the input by half the filter's length.
  void Convert(const int16_t* frames, int count, std::vector<float>* out);

  uint64_t frames_produced() const { return produced_; }

 private:
  int half_taps_;  // taps on each side of the output's position
  int64_t step_;   // input advance per output frame, in 1/denominator_ units
  int64_t denominator_;
  int64_t fraction_ = 0;        // position between input frames, in those units
  std::vector<float> kernel_;   // (kPhases + 1) rows of 2 * half_taps_ taps
  std::vector<float> history_;  // input frames not yet passed, interleaved
  size_t position_ = 0;         // input frame (in history_) the next output follows
  uint64_t produced_ = 0;
};

}  // namespace intro::host

#endif  // INTRO_HOST_RATE_CONVERTER_H_
