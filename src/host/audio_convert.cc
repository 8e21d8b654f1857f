#include "host/audio_convert.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace intro::host {
namespace {

constexpr size_t kBlockFrames = 1024;

int16_t ToSample(float v) {
  const long s = std::lrint(v * 32768.0f);
  return static_cast<int16_t>(std::clamp(s, -32768L, 32767L));
}

}  // namespace

SampleRateConverter::SampleRateConverter(int output_rate)
    : output_rate_(std::clamp(output_rate, kMinOutputRate, kMaxOutputRate)) {
  in_.resize(kBlockFrames * 2);
  out_.resize(kBlockFrames * 2);
  ready_.reserve(kBlockFrames * 8);
}

SampleRateConverter::~SampleRateConverter() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

long double SampleRateConverter::input_position() const {
  if (rate_.numerator <= 0) return base_position_;
  return base_position_ + static_cast<long double>(stream_frames_) * rate_.denominator *
                              output_rate_ / rate_.numerator;
}

void SampleRateConverter::Start(Rate rate) {
  rate_ = rate;
  stream_frames_ = 0;
  // Both rates scaled by the denominator: soxr forms the exact ratio from integers.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(static_cast<double>(rate.numerator),
                      static_cast<double>(rate.denominator) * output_rate_, 2, &error, &io,
                      &quality, nullptr);
  if (error != nullptr && soxr_ != nullptr) {
    soxr_delete(soxr_);
    soxr_ = nullptr;
  }
}

void SampleRateConverter::End() {
  if (soxr_ != nullptr) {
    Process(nullptr, 0);
    soxr_delete(soxr_);
    soxr_ = nullptr;
  }
  // Whatever the filter's tail gave, the stream ends where its input time ends.
  const uint64_t target = static_cast<uint64_t>(std::llround(input_position()));
  if (produced_ < target) {
    ready_.insert(ready_.end(), (target - produced_) * 2, 0);
    produced_ = target;
  }
  base_position_ = input_position();
  stream_frames_ = 0;
}

void SampleRateConverter::Put(const int16_t* frames, int count, Rate rate) {
  if (count <= 0 || rate.numerator <= 0 || rate.denominator <= 0) return;
  if (rate_.numerator > 0 && !(rate == rate_)) End();
  if (soxr_ == nullptr && (stream_frames_ == 0 || !(rate == rate_))) Start(rate);
  while (count > 0) {
    const int n = std::min<int>(count, kBlockFrames);
    for (int i = 0; i < n * 2; ++i) in_[i] = frames[i] * (1.0f / 32768.0f);
    stream_frames_ += n;
    if (soxr_ != nullptr) {
      Process(in_.data(), n);
    } else {
      // No resampler (out of memory): silence of the right length keeps the timing.
      const uint64_t target = static_cast<uint64_t>(std::llround(input_position()));
      ready_.insert(ready_.end(), (target - std::min(target, produced_)) * 2, 0);
      produced_ = std::max(produced_, target);
    }
    frames += n * 2;
    count -= n;
  }
}

void SampleRateConverter::Finish() {
  if (rate_.numerator > 0) End();
}

void SampleRateConverter::Process(const float* in, size_t count) {
  size_t used = 0;
  for (;;) {
    size_t idone = 0, odone = 0;
    const float* from = in != nullptr ? in + used * 2 : nullptr;
    soxr_process(soxr_, from, in != nullptr ? count - used : 0, &idone, out_.data(), kBlockFrames,
                 &odone);
    used += idone;
    Emit(out_.data(), odone);
    // Go on while input is left or the output buffer came back full.
    if ((in == nullptr || used >= count) && odone < kBlockFrames) break;
  }
}

void SampleRateConverter::Emit(const float* out, size_t count) {
  // Never beyond the input's own duration: the tail of a stream is cut there.
  const uint64_t limit = static_cast<uint64_t>(std::llround(input_position()));
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(count, limit - std::min(limit, produced_)));
  for (size_t i = 0; i < n * 2; ++i) ready_.push_back(ToSample(out[i]));
  produced_ += n;
}

int SampleRateConverter::Take(int16_t* out, int max_frames) {
  const int n = std::min(max_frames, Available());
  if (n <= 0) return 0;
  std::memcpy(out, ready_.data() + taken_, static_cast<size_t>(n) * 4);
  taken_ += static_cast<size_t>(n) * 2;
  if (taken_ == ready_.size()) {
    ready_.clear();
    taken_ = 0;
  } else if (taken_ > ready_.size() / 2) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
  }
  return n;
}

}  // namespace intro::host
