// A 16-bit stereo WAV file written as the card renders, converted to the file's rate.
#ifndef INTRO_HOST_WAV_FILE_H_
#define INTRO_HOST_WAV_FILE_H_

#include <cstdint>
#include <string>

#include "host/audio_convert.h"
#include "host/output_file.h"

namespace intro::host {

// The file takes its name only when Close completes it; until then, and after any
// failure, there is none.
class WavWriter {
 public:
  // Messages name the file as `shown` (default: `path`).
  WavWriter(const std::string& path, int rate, const std::string& shown = "");
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // False from the first failure on.
  bool ok() const { return file_.is_open() && !file_.failed(); }
  // "cannot write PATH: REASON" once !ok().
  const std::string& error() const { return file_.error(); }
  void Put(const int16_t* card_frames, int count, SampleRateConverter::Rate card_rate);
  // Ends the sound, finishes the header and gives the file its name. With
  // `total_frames` >= 0 the file is brought to that many frames: silence added or the
  // excess cut. False when the file could not be completed.
  bool Close(int64_t total_frames = -1);
  // Drops the file.
  void Discard() { file_.Discard(); }
  int rate() const { return converter_.output_rate(); }

 private:
  void Drain(int64_t limit);
  OutputFile file_;
  SampleRateConverter converter_;
  uint64_t frames_written_ = 0;
};

}  // namespace intro::host

#endif  // INTRO_HOST_WAV_FILE_H_
