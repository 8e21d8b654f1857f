#include "host/live/live_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "host/terminal.h"
#include "machine/control.h"

namespace intro::host {
namespace {

constexpr int kChunkFrames = 256;  // card frames rendered at a time
// Most of the card one line-up or step renders silently, and the most silence one
// line-up owes: beyond these something else is wrong, and the sound just goes on.
constexpr double kMostSilentMs = 10000;
constexpr double kMostOwedMs = 1000;

}  // namespace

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
      rate_ = have.freq;
      converter_ = std::make_unique<SampleRateConverter>(rate_);
      fade_frames_ = std::max(1, rate_ / 100);  // 10 ms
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

void LiveAudio::Attach(double ms) {
  std::lock_guard guard(control_mutex_);
  control_.attach = true;
  control_.attach_ms = ms;
  control_.follow_ms = -1;
}

void LiveAudio::Play(double ms) {
  std::lock_guard guard(control_mutex_);
  control_.feed = true;
  control_.sync = true;
  control_.play_ms = ms;
  control_.play_wall_ms = wall_.Milliseconds();
  control_.follow_ms = -1;
}

void LiveAudio::Hold() {
  std::lock_guard guard(control_mutex_);
  control_.feed = false;
  control_.sync = false;
}

void LiveAudio::Follow(double ms) {
  std::lock_guard guard(control_mutex_);
  control_.follow_ms = ms;
}

LiveAudio::Control LiveAudio::TakeControl() {
  std::lock_guard guard(control_mutex_);
  const Control control = control_;
  control_.attach = false;
  control_.sync = false;
  return control;
}

void LiveAudio::Release() {
  {
    std::lock_guard guard(control_mutex_);
    control_ = Control{};
  }
  std::lock_guard barrier(feed_mutex_);
  attached_ = false;
  fade_ = 0;
  owed_silence_ = 0;
  ResetConverter();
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
  std::fill(out, out + frames * 2, int16_t{0});
  std::lock_guard feed_guard(self->feed_mutex_);
  const Control control = self->TakeControl();
  self->Apply(control);
  if (!self->attached_ || (!control.feed && self->fade_ == 0)) return;
  if (control.feed && control.sync) {
    self->LineUp(control.play_ms + self->wall_.Milliseconds() - control.play_wall_ms);
  }
  int at = 0;
  int count = frames;
  if (control.feed) {
    at = static_cast<int>(std::min<int64_t>(frames, self->owed_silence_));
    self->owed_silence_ -= at;
    count -= at;
  } else {
    count = std::min(count, self->fade_);  // the card stands once faded out
  }
  self->Render(out + 2 * at, count);
  self->Shape(out + 2 * at, count, control.feed);
}

void LiveAudio::Apply(const Control& control) {
  if (control.attach) {
    attached_ = true;
    card_ms_ = control.attach_ms;
    fade_ = 0;
    owed_silence_ = 0;
    ResetConverter();
  }
  if (attached_ && !control.feed && fade_ == 0 && control.follow_ms > card_ms_) {
    RenderSilently(control.follow_ms);
  }
}

// Lines the card's next sound up with machine time `ms`.
void LiveAudio::LineUp(double ms) {
  if (converter_ == nullptr) return;
  if (HeadMs() < ms) {
    // Behind: the converted sound before `ms` goes unheard, and the card renders on
    // silently to it.
    int drop = static_cast<int>(
        std::min<double>(converter_->Available(), std::floor((ms - HeadMs()) * rate_ / 1000)));
    int16_t scrap[2 * kChunkFrames];
    while (drop > 0) drop -= converter_->Take(scrap, std::min(drop, kChunkFrames));
    if (HeadMs() < ms - 1000.0 / rate_) RenderSilently(ms);
  }
  // Ahead (the card renders a little ahead of what is heard): silence until `ms` comes.
  const double ahead = std::min(HeadMs() - ms, kMostOwedMs);
  owed_silence_ = ahead > 0 ? std::llround(ahead * rate_ / 1000) : 0;
}

// The card rendered on to machine time `ms` and its output dropped; the converter then
// starts afresh there.
void LiveAudio::RenderSilently(double ms) {
  std::lock_guard guard(machine::InterruptLock());
  int16_t chunk[2 * kChunkFrames];
  const double until = std::min(ms, card_ms_ + kMostSilentMs);
  while (card_ms_ < until) {
    const double hz = machine::CardOutputRate().hz();
    const int frames = static_cast<int>(
        std::clamp(std::ceil((until - card_ms_) * hz / 1000), 1.0, double{kChunkFrames}));
    RenderCard(chunk, frames);
  }
  ResetConverter();
}

// `frames` card frames at the card's rate as it stands (interrupt lock held).
void LiveAudio::RenderCard(int16_t* out, int frames) {
  const double hz = machine::CardOutputRate().hz();
  machine::RenderCardLive(out, frames);
  card_ms_ += frames * 1000.0 / hz;
}

// The card's output converted to the device rate, `frames` frames of it.
void LiveAudio::Render(int16_t* out, int frames) {
  if (frames <= 0) return;
  SampleRateConverter& converter = *converter_;
  std::lock_guard guard(machine::InterruptLock());
  int16_t chunk[2 * kChunkFrames];
  // A bound on the card frames one callback may need, with the filter's delay.
  for (int rendered = 0; converter.Available() < frames && rendered < frames * 4 + 8192;
       rendered += kChunkFrames) {
    const machine::SampleRate rate = machine::CardOutputRate();
    RenderCard(chunk, kChunkFrames);
    converter.Put(chunk, kChunkFrames, rate);
  }
  const int got = converter.Take(out, frames);
  if (got < frames) {
    std::fill(out + got * 2, out + frames * 2, int16_t{0});
    ++underruns_;
    underrun_frames_ += static_cast<uint64_t>(frames - got);
  }
}

// Pausing and resuming ramp the sound over a few milliseconds instead of cutting it,
// and so does a change of level.
void LiveAudio::Shape(int16_t* out, int frames, bool feed) {
  const int full = fade_frames_;
  const int fade_target = feed ? full : 0;
  const float gain_target = std::clamp(gain_target_.load(), 0.0f, 1.0f);
  if (fade_ == fade_target && gain_ == gain_target && gain_ == 1.0f) return;
  const float gain_step = 1.0f / static_cast<float>(full);
  for (int i = 0; i < frames; ++i) {
    fade_ += fade_ < fade_target ? 1 : fade_ > fade_target ? -1 : 0;
    if (gain_ < gain_target) {
      gain_ = std::min(gain_ + gain_step, gain_target);
    } else if (gain_ > gain_target) {
      gain_ = std::max(gain_ - gain_step, gain_target);
    }
    const float factor = gain_ * static_cast<float>(fade_) / static_cast<float>(full);
    out[2 * i] = static_cast<int16_t>(std::lrint(out[2 * i] * factor));
    out[2 * i + 1] = static_cast<int16_t>(std::lrint(out[2 * i + 1] * factor));
  }
}

void LiveAudio::ResetConverter() {
  origin_ms_ = card_ms_;
  if (converter_ != nullptr) converter_ = std::make_unique<SampleRateConverter>(rate_);
}

// Machine time of the card's next converted frame.
double LiveAudio::HeadMs() const {
  const uint64_t taken =
      converter_->frames_produced() - static_cast<uint64_t>(converter_->Available());
  return origin_ms_ + static_cast<double>(taken) * 1000.0 / rate_;
}

// The card rendered at the picture's pace and the output dropped.
void LiveAudio::SilentSink() {
  while (sink_running_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard feed_guard(feed_mutex_);
    const Control control = TakeControl();
    Apply(control);
    if (attached_ && control.feed) {
      RenderSilently(control.play_ms + wall_.Milliseconds() - control.play_wall_ms);
    }
  }
}

}  // namespace intro::host
