#include "host/live/live_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "host/terminal.h"
#include "machine/control.h"

namespace intro::host {

void LiveAudio::Start(bool quiet) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &LiveAudio::Callback;
    want.userdata = this;
    // The device's own rate, so that the one conversion is ours; 48 kHz (converted
    // further by SDL) only for a device outside the converter's range.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ != 0 && (have.freq < SampleRateConverter::kMinOutputRate ||
                         have.freq > SampleRateConverter::kMaxOutputRate)) {
      SDL_CloseAudioDevice(device_);
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      have.freq = want.freq;
    }
    if (device_ != 0) {
      converter_ = std::make_unique<SampleRateConverter>(have.freq);
      fade_frames_ = std::max(1, have.freq / 100);  // 10 ms
    }
  }
  if (device_ == 0) {
    if (!quiet) {
      PrintLine(std::string("no sound output (") + SDL_GetError() + "); the music runs silently");
    }
    sink_running_ = true;
    sink_ = std::thread([this] { SilentSink(); });
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void LiveAudio::Feed(bool on) { feed_ = on; }

void LiveAudio::Release() {
  feed_ = false;
  std::lock_guard barrier(feed_mutex_);
  gain_ = 0;
  if (converter_ != nullptr) {
    converter_ = std::make_unique<SampleRateConverter>(converter_->output_rate());
  }
}

void LiveAudio::Stop() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (sink_.joinable()) {
    sink_running_ = false;
    sink_.join();
  }
  converter_.reset();
  if (underrun_frames_ > 0) {
    PrintLine("the sound ran short " + std::to_string(underruns_.load()) + " times (" +
              std::to_string(underrun_frames_.load()) + " frames of silence)");
    underrun_frames_ = 0;
  }
}

// Pulls converted frames, rendering the card (and running its interrupts) on this
// thread as far as they need.
void LiveAudio::Callback(void* userdata, Uint8* stream, int len) {
  auto* self = static_cast<LiveAudio*>(userdata);
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const int frames = len / 4;
  std::lock_guard feed_guard(self->feed_mutex_);
  const bool feed = self->feed_;
  if (!feed && self->gain_ == 0) {
    std::fill(out, out + frames * 2, int16_t{0});
    return;
  }
  self->Render(out, frames);
  // Pausing and resuming ramp the sound over a few milliseconds instead of cutting it.
  const int full = self->fade_frames_;
  const int target = feed ? full : 0;
  if (self->gain_ == full && target == full) return;
  for (int i = 0; i < frames; ++i) {
    self->gain_ += self->gain_ < target ? 1 : self->gain_ > target ? -1 : 0;
    out[2 * i] = static_cast<int16_t>(out[2 * i] * self->gain_ / full);
    out[2 * i + 1] = static_cast<int16_t>(out[2 * i + 1] * self->gain_ / full);
  }
}

// The card's output converted to the device rate, `frames` frames of it.
void LiveAudio::Render(int16_t* out, int frames) {
  SampleRateConverter& converter = *converter_;
  std::lock_guard guard(machine::InterruptLock());
  int16_t chunk[2 * 256];
  // A bound on the card frames one callback may need, with the filter's delay.
  for (int rendered = 0; converter.Available() < frames && rendered < frames * 4 + 8192;
       rendered += 256) {
    const machine::SampleRate rate = machine::CardOutputRate();
    machine::RenderCardLive(chunk, 256);
    converter.Put(chunk, 256, rate);
  }
  const int got = converter.Take(out, frames);
  if (got < frames) {
    std::fill(out + got * 2, out + frames * 2, int16_t{0});
    ++underruns_;
    underrun_frames_ += static_cast<uint64_t>(frames - got);
  }
}

// The card rendered at its own rate and the output dropped.
void LiveAudio::SilentSink() {
  auto last = std::chrono::steady_clock::now();
  double owed = 0;  // card frames due and not yet rendered, at the rate in force
  int16_t chunk[2 * 512];
  while (sink_running_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard feed_guard(feed_mutex_);
    if (!feed_) {
      last = now;  // paused or between passes: the card stands still
      continue;
    }
    std::lock_guard guard(machine::InterruptLock());
    owed += std::chrono::duration<double>(now - last).count() * machine::CardOutputRate().hz();
    last = now;
    while (owed >= 1) {
      const int n = static_cast<int>(std::min(owed, 512.0));
      machine::RenderCardLive(chunk, n);
      owed -= n;
    }
  }
}

}  // namespace intro::host
