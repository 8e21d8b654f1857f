// Live sound: the card's output through the audio device, converted to the device's
// rate in its callback; with no device, a silent sink that still paces the card so the
// song advances exactly as with sound. The sound keeps to the picture's clock: each
// start (going live, a resume) lines the card up with the machine time the picture is
// at, and steps while paused move the card on silently.
#ifndef INTRO_HOST_LIVE_LIVE_AUDIO_H_
#define INTRO_HOST_LIVE_LIVE_AUDIO_H_

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "host/audio_convert.h"
#include "host/live/wall_clock.h"

namespace intro::host {

class LiveAudio {
 public:
  // `wall` is the clock the picture's machine time follows.
  explicit LiveAudio(const WallClock& wall) : wall_(wall) {}
  ~LiveAudio() { Stop(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens the device (or the silent sink); says in one line when there is no device,
  // unless `quiet` (the music was declined). The card is left alone until Attach.
  void Start(bool quiet = false);
  // The machine went live at machine time `ms` and the card (which must be live now)
  // stands there: from now on the audio thread may render it.
  void Attach(double ms);
  // Plays on from machine time `ms`, which the picture is at now and which goes on at
  // the wall clock's pace. The first sound is the card's at the picture's time: the
  // card rendered on silently to it when behind, silence first when ahead; then it
  // fades in.
  void Play(double ms);
  // Fades out over a few milliseconds and goes silent; the card stands.
  void Hold();
  // While held: the picture moved on to machine time `ms` (a step). The card follows
  // silently, so it is where the picture is when the sound plays again.
  void Follow(double ms);
  // The output's amplitude factor, 0..1, reached over a few milliseconds.
  void SetGain(double gain) { gain_target_ = static_cast<float>(gain); }
  // Off at once: when this returns the audio thread uses neither card nor machine,
  // and the next sound starts afresh (after the next Attach).
  void Release();
  // Closes the device; says in one line when the sound ran short.
  void Stop();

 private:
  // What the main thread asks of the audio thread, under control_mutex_ (never held
  // while another lock is taken).
  struct Control {
    bool feed = false;
    bool attach = false;  // once: the card stands at attach_ms
    double attach_ms = 0;
    bool sync = false;                     // once: line the card up with the picture's clock
    double play_ms = 0, play_wall_ms = 0;  // machine time play_ms at wall time play_wall_ms
    double follow_ms = -1;                 // held: the card follows to here
  };
  Control TakeControl();

  static void Callback(void* userdata, Uint8* stream, int len);
  void Apply(const Control& control);
  void LineUp(double ms);
  void RenderSilently(double ms);
  void RenderCard(int16_t* out, int frames);
  void Render(int16_t* out, int frames);
  void Shape(int16_t* out, int frames, bool feed);
  void ResetConverter();
  double HeadMs() const;
  void SilentSink();

  const WallClock& wall_;
  std::mutex control_mutex_;
  Control control_;
  std::atomic<float> gain_target_{1.0f};

  // The audio thread's own (under feed_mutex_, which it holds while it uses the card).
  std::mutex feed_mutex_;
  bool attached_ = false;
  double card_ms_ = 0;        // machine time the card has been rendered to
  double origin_ms_ = 0;      // machine time of the converter's first output frame
  int64_t owed_silence_ = 0;  // frames of silence due before the card's sound
  int fade_ = 0;              // fade position, 0..fade_frames_
  int fade_frames_ = 480;
  float gain_ = 1.0f;

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  std::unique_ptr<SampleRateConverter> converter_;
  std::atomic<uint64_t> underruns_{0}, underrun_frames_{0};
  std::thread sink_;
  std::atomic<bool> sink_running_{false};
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_AUDIO_H_
