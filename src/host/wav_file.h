// A 16-bit stereo WAV file written as the card renders, converted to the file's rate.
#ifndef INTRO_HOST_WAV_FILE_H_
#define INTRO_HOST_WAV_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/audio_convert.h"

namespace intro::host {

class WavWriter {
 public:
  WavWriter(const std::string& path, int rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  bool ok() const { return file_ != nullptr; }
  void Put(const int16_t* card_frames, int count, SampleRateConverter::Rate card_rate);
  // Ends the sound and finishes the header. With `total_frames` >= 0 the file is
  // brought to that many frames: silence added or the excess cut. False when the file
  // could not be completed.
  bool Close(int64_t total_frames = -1);
  int rate() const { return converter_.output_rate(); }

 private:
  void Drain(int64_t limit);
  std::FILE* file_ = nullptr;
  SampleRateConverter converter_;
  uint64_t frames_written_ = 0;
  bool failed_ = false;
};

}  // namespace intro::host

#endif  // INTRO_HOST_WAV_FILE_H_
