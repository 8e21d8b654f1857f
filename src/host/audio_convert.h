// Sample-rate conversion of 16-bit stereo audio with libsoxr: the card's fractional
// output rate to the host's rate, with an exact output length.
#ifndef INTRO_HOST_AUDIO_CONVERT_H_
#define INTRO_HOST_AUDIO_CONVERT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/host_interface.h"

struct soxr;

namespace intro::host {

class SampleRateConverter {
 public:
  // An input rate in hertz as an exact fraction (38,587.5 Hz is 617,400 / 16).
  using Rate = machine::SampleRate;

  static constexpr int kMinOutputRate = 8000;
  static constexpr int kMaxOutputRate = 192000;

  // `output_rate` from kMinOutputRate to kMaxOutputRate.
  explicit SampleRateConverter(int output_rate);
  ~SampleRateConverter();
  SampleRateConverter(const SampleRateConverter&) = delete;
  SampleRateConverter& operator=(const SampleRateConverter&) = delete;

  int output_rate() const { return output_rate_; }

  // Appends `count` interleaved stereo frames sampled at `rate`. A rate different from
  // the previous one ends the stream so far (as Finish does) and starts a new one, so
  // no frame is lost or repeated at the change.
  void Put(const int16_t* frames, int count, Rate rate);
  // Ends the input: the filter's tail is emitted and the output brought to exactly
  // round(input duration x output rate) frames. Put may start a new stream afterwards.
  void Finish();

  // Converted frames ready to be taken.
  int Available() const { return static_cast<int>((ready_.size() - taken_) / 2); }
  // Moves up to `max_frames` converted frames to `out`; returns how many.
  int Take(int16_t* out, int max_frames);

  // Frames produced so far (taken or not), and the duration of the input in output
  // frames, fractional.
  uint64_t frames_produced() const { return produced_; }
  long double input_position() const;

 private:
  void Start(Rate rate);
  void End();
  // Runs the resampler over `count` frames of `in` (nullptr: end of input).
  void Process(const float* in, size_t count);
  void Emit(const float* out, size_t count);

  int output_rate_;
  soxr* soxr_ = nullptr;
  Rate rate_;
  long double base_position_ = 0;  // output position where the current stream began
  uint64_t stream_frames_ = 0;     // input frames of the current stream
  uint64_t produced_ = 0;
  std::vector<float> in_, out_;
  std::vector<int16_t> ready_;
  size_t taken_ = 0;  // int16 values of ready_ already taken
};

}  // namespace intro::host

#endif  // INTRO_HOST_AUDIO_CONVERT_H_
