// Live sound: the card's output through the audio device, converted to the device's
// rate in its callback; with no device, a silent sink that still paces the card so the
// song advances exactly as with sound.
#ifndef INTRO_HOST_LIVE_LIVE_AUDIO_H_
#define INTRO_HOST_LIVE_LIVE_AUDIO_H_

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "host/audio_convert.h"

namespace intro::host {

class LiveAudio {
 public:
  LiveAudio() = default;
  ~LiveAudio() { Stop(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens the device (or the silent sink); says in one line when there is no device,
  // unless `quiet` (the music was declined). The card is left alone until Feed(true).
  void Start(bool quiet = false);
  // On: the audio thread renders the card (which must be live) and plays it, fading
  // in. Off: it fades out over a few milliseconds and goes silent, leaving the card.
  void Feed(bool on);
  // Off at once: when this returns the audio thread uses neither card nor machine,
  // and the next sound starts afresh.
  void Release();
  // Closes the device; says in one line when the sound ran short.
  void Stop();

 private:
  static void Callback(void* userdata, Uint8* stream, int len);
  void Render(int16_t* out, int frames);
  void SilentSink();

  std::mutex feed_mutex_;  // held by the audio thread while it uses the card
  std::atomic<bool> feed_{false};
  int gain_ = 0;  // fade position, 0..fade_frames_ (under feed_mutex_)
  int fade_frames_ = 480;

  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<SampleRateConverter> converter_;
  std::atomic<uint64_t> underruns_{0}, underrun_frames_{0};
  std::thread sink_;
  std::atomic<bool> sink_running_{false};
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_AUDIO_H_
