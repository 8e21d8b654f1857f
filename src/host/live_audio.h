// Live sound: the card's output through the audio device, converted to the device's
// rate in its callback; with no device, a silent sink that still paces the card so the
// song advances exactly as with sound.
#ifndef INTRO_HOST_LIVE_AUDIO_H_
#define INTRO_HOST_LIVE_AUDIO_H_

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "host/audio_convert.h"

namespace intro::host {

class LiveAudio {
 public:
  LiveAudio() = default;
  ~LiveAudio() { Stop(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Takes over card pacing from virtual time; says in one line when there is no device.
  void Start();
  // Closes the device; says in one line when the sound ran short.
  void Stop();

 private:
  static void Callback(void* userdata, Uint8* stream, int len);
  void SilentSink();

  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<SampleRateConverter> converter_;
  std::atomic<uint64_t> underruns_{0}, underrun_frames_{0};
  std::thread sink_;
  std::atomic<bool> sink_running_{false};
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_AUDIO_H_
