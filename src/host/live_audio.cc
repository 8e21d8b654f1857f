#include "host/live_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "machine/control.h"
#include "machine/gf1.h"

namespace intro::host {

void LiveAudio::Start() {
  machine::SetCardLive(true);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &LiveAudio::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (device_ == 0) {
    std::fprintf(stderr, "intro: no sound output (%s); the music runs silently\n", SDL_GetError());
    sink_running_ = true;
    sink_ = std::thread([this] { SilentSink(); });
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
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
  resampler_.reset();
}

void LiveAudio::Callback(void* userdata, Uint8* stream, int len) {
  auto* self = static_cast<LiveAudio*>(userdata);
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const int frames = len / 4;
  std::lock_guard guard(machine::InterruptLock());
  const double rate = machine::Card().OutputRate();
  if (self->resampler_ == nullptr || rate != self->resampler_rate_) {
    self->resampler_ = std::make_unique<CardResampler>(rate, 48000);
    self->resampler_rate_ = rate;
  }
  int16_t chunk[2 * 256];
  while (self->resampler_->ok() && self->resampler_->Available() < frames) {
    machine::RenderCardLive(chunk, 256);
    self->resampler_->Put(chunk, 256);
  }
  const int got = self->resampler_->Get(out, frames);
  for (int i = got * 2; i < frames * 2; ++i) out[i] = 0;
}

// The card rendered at its own rate and the output dropped.
void LiveAudio::SilentSink() {
  auto last = std::chrono::steady_clock::now();
  double owed = 0;  // card frames due and not yet rendered, at the rate in force
  int16_t chunk[2 * 512];
  while (sink_running_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(machine::InterruptLock());
    owed += std::chrono::duration<double>(now - last).count() * machine::Card().OutputRate();
    last = now;
    while (owed >= 1) {
      const int n = static_cast<int>(std::min(owed, 512.0));
      machine::RenderCardLive(chunk, n);
      owed -= n;
    }
  }
}

}  // namespace intro::host
