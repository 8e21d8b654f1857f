// Card output (38,587.5 Hz for 16 voices) to the host rate through SDL's audio stream.
// The half hertz is kept exactly by feeding every card frame twice at 2 x the rate.
#ifndef INTRO_PLATFORM_AUDIO_CONVERT_H_
#define INTRO_PLATFORM_AUDIO_CONVERT_H_

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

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

// A 16-bit stereo WAV file at 48 kHz, written as the card renders.
class WavWriter {
 public:
  explicit WavWriter(const std::string& path);
  ~WavWriter();
  bool ok() const { return file_ != nullptr; }
  void Put(const int16_t* card_frames, int count, double card_rate);
  // Keeps the file empty while the card's output goes on being converted, until
  // StartAt names the machine time of the first sample to keep: the file then holds
  // the same samples a run written from the start holds from that time on.
  void HoldOutput() { keep_from_ = UINT64_MAX; }
  void StartAt(double ms);
  double seconds() const { return data_bytes_ / (4.0 * 48000); }
  // Finishes the header; false when the file could not be completed.
  bool Close();

 private:
  void Drain();
  std::FILE* file_ = nullptr;
  CardResampler* resampler_ = nullptr;
  double rate_ = 0;
  uint32_t data_bytes_ = 0;
  uint64_t converted_ = 0;  // output frames produced, written or not
  uint64_t keep_from_ = 0;  // first output frame that goes into the file
  bool failed_ = false;
};

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_AUDIO_CONVERT_H_
