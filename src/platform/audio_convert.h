// Card output (38,587.5 Hz for 16 voices) to the host rate through SDL's audio stream.
// The half hertz is kept exactly by feeding every card frame twice at 2 x the rate.
#ifndef INTRO_PLATFORM_AUDIO_CONVERT_H_
#define INTRO_PLATFORM_AUDIO_CONVERT_H_

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace intro::platform {

class CardResampler {
 public:
  CardResampler(double card_rate, int out_rate);
  ~CardResampler();
  CardResampler(const CardResampler&) = delete;
  CardResampler& operator=(const CardResampler&) = delete;
  bool ok() const { return stream_ != nullptr; }
  void Put(const int16_t* frames, int count);
  void Flush();
  // Up to `max_frames` converted stereo frames; returns how many.
  int Get(int16_t* out, int max_frames);
  int Available() const;

 private:
  SDL_AudioStream* stream_ = nullptr;
  bool doubled_ = false;
  std::vector<int16_t> scratch_;
};

// A 16-bit stereo WAV file at 48 kHz, written as the card renders. The file takes its
// name only when Close completes it; until then, and after any failure, there is none.
class WavWriter {
 public:
  explicit WavWriter(const std::string& path, const std::string& shown = "");
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // False from the first failure on.
  bool ok() const { return file_.is_open() && !file_.failed(); }
  // "cannot write PATH: REASON" once !ok().
  const std::string& error() const { return file_.error(); }
  void Put(const int16_t* card_frames, int count, double card_rate);
  // Finishes the header and gives the file its name; false when it could not.
  bool Close();
  // Drops the file.
  void Discard() { file_.Discard(); }

 private:
  void Drain();
  OutputFile file_;
  CardResampler* resampler_ = nullptr;
  double rate_ = 0;
  uint32_t data_bytes_ = 0;
};

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_AUDIO_CONVERT_H_
