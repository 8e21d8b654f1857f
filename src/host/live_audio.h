// Live sound: the card's output through the audio device, converted to 48 kHz in the
// device's callback; with no device, a silent sink that still paces the card so the
// song advances exactly as with sound.
#ifndef INTRO_HOST_LIVE_AUDIO_H_
#define INTRO_HOST_LIVE_AUDIO_H_

#include <SDL.h>

#include <atomic>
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
  void Stop();

 private:
  static void Callback(void* userdata, Uint8* stream, int len);
  void SilentSink();

  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<CardResampler> resampler_;
  double resampler_rate_ = 0;
  std::thread sink_;
  std::atomic<bool> sink_running_{false};
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_AUDIO_H_
