// The live show: an SDL window opened at the first graphics mode set and closed at
// text mode, 4:3 with sharp scaling, fullscreen toggles, screenshots, set-1 scan codes
// on port 60h, and the card's output through the audio device (or a silent sink that
// paces the card when there is no device).
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/driver.h"
#include "platform/audio_convert.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/png_file.h"
#include "platform/sharp_scaler.h"
#include "platform/terminal.h"
#include "platform/testing.h"
#include "platform/watch.h"

namespace intro::platform {
namespace {

// SDL scan codes to the keyboard controller's set-1 make codes (0 = not mapped).
uint8_t SetOneCode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return 0x02 + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
  static constexpr struct {
    SDL_Scancode sdl;
    uint8_t code;
  } kMap[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_MINUS, 0x0C},       {SDL_SCANCODE_EQUALS, 0x0D},
      {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},
      {SDL_SCANCODE_E, 0x12},           {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_O, 0x18},           {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_RETURN, 0x1C},      {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_A, 0x1E},           {SDL_SCANCODE_S, 0x1F},
      {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
      {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},
      {SDL_SCANCODE_J, 0x24},           {SDL_SCANCODE_K, 0x25},
      {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},
      {SDL_SCANCODE_LSHIFT, 0x2A},      {SDL_SCANCODE_BACKSLASH, 0x2B},
      {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
      {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
      {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
      {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
      {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_UP, 0x48},
      {SDL_SCANCODE_LEFT, 0x4B},        {SDL_SCANCODE_RIGHT, 0x4D},
      {SDL_SCANCODE_DOWN, 0x50},        {SDL_SCANCODE_KP_ENTER, 0x1C},
      {SDL_SCANCODE_RCTRL, 0x1D},       {SDL_SCANCODE_RALT, 0x38},
  };
  for (const auto& entry : kMap) {
    if (entry.sdl == sc) return entry.code;
  }
  return 0;
}

// Thrown by the host to abandon the running pass of the show, as a reset of the PC
// would: the session then runs a fresh machine to the new target.
struct RestartRun {
  RunTarget target;
};

// One refresh of the emulated VGA: the step while paused.
constexpr double kStepMs = 1000.0 / 70;
constexpr double kSeekMs = 10000;

class LiveHost final : public Host {
 public:
  LiveHost(const Options& options, LiveObserver* observer)
      : observer_(observer),
        loop_(options.loop),
        fullscreen_(options.fullscreen),
        uncapped_(options.uncapped),
        scaler_(options.scaling == "nearest"    ? SharpScaler::Mode::kNearest
                : options.scaling == "bilinear" ? SharpScaler::Mode::kBilinear
                                                : SharpScaler::Mode::kSharp) {
    start_ = std::chrono::steady_clock::now();
  }
  ~LiveHost() override {
    StopAudio();
    CloseWindow();
  }

  // Live while machine time follows the clock; virtual while a pass runs to its target.
  bool live() const override { return live_; }
  bool wants_pixels() const override { return live_; }
  bool window_failed() const { return window_failed_; }
  // Whether another pass follows when this one ends.
  bool loops() const { return loop_ && !quit_ && PendingSignal() == 0 && !window_failed_; }

  // Machine time while live: the wall clock from where the pass went live, standing
  // still while paused or while the question waits for its key.
  double WallMilliseconds() override {
    return clock_running_ ? clock_ms_ + RealMs() - clock_origin_ms_ : clock_ms_;
  }
  void HoldClock() {
    clock_ms_ = WallMilliseconds();
    clock_running_ = false;
  }
  void RunClock() {
    if (clock_running_) return;
    clock_origin_ms_ = RealMs();
    clock_running_ = true;
  }

  // A pass of the show on a fresh machine: live from its start, or in virtual time up
  // to `target` and live from there.
  void BeginRun(const RunTarget& target, bool live) {
    target_ = target;
    live_ = live;
    scene_reached_ = false;
    scene_.clear();
    scancode_ = -1;
    clock_ms_ = 0;
    clock_running_ = false;
    if (live_ && !paused_) RunClock();
  }
  // Ends the pass: the audio thread lets go of the card before the machine goes.
  void EndRun() {
    StopFeed();
    live_ = false;
  }

  void SceneStarted(const char* name, double) override {
    scene_ = name;
    if (!live_ && target_.kind == RunTarget::kScene && SceneIndex(name) == target_.scene) {
      scene_reached_ = true;
    }
  }

  void ModeChanged(uint8_t mode) override {
    if (mode == 3) {
      if (loops()) return;  // the next pass shows in the same window
      CloseWindow();
    } else if (window_ == nullptr) {
      OpenWindow();
      // The sound device opens with the show, after the question has been answered.
      if (!audio_started_) {
        audio_started_ = true;
        StartAudio();
      }
    }
  }

  void Present(const Refresh& refresh) override {
    if (!live_) {
      // Running to the target in virtual time: nothing is shown until it is reached.
      if (InterruptsDisabledHere() || !TargetReached(refresh)) return;
      GoLive(refresh.ms);
      Show(CurrentRefresh(), true);  // the pixels, now that the host wants them
    } else {
      Pump();
      RestartIfAsked();
      Show(refresh, false);
    }
    HoldWhilePaused();
    RestartIfAsked();
  }

  double RealMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }

  void WaitForRetrace() override {
    if (uncapped_) PaceTo(70.0);
  }

  int KeyboardAt(double) override { return scancode_; }

  void Idle() override {
    Pump();
    SDL_Delay(1);
  }

  void StartAudio() {
    if (live_) SetCardLive(true);
    feed_ = live_ && !paused_;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = 48000;
      want.format = AUDIO_S16SYS;
      want.channels = 2;
      want.samples = 1024;
      want.callback = &LiveHost::AudioCallback;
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
      std::fprintf(stderr, "intro: no sound output (%s); the music runs silently\n",
                   SDL_GetError());
      sink_running_ = true;
      sink_ = std::thread([this] { SilentSink(); });
      return;
    }
    SDL_PauseAudioDevice(device_, 0);
  }

  void StopAudio() {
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
      std::fprintf(stderr, "intro: the sound ran short %llu times (%llu frames of silence)\n",
                   static_cast<unsigned long long>(underruns_.load()),
                   static_cast<unsigned long long>(underrun_frames_.load()));
      underrun_frames_ = 0;
    }
  }

 private:
  // Pulls converted frames, rendering the card (and running its interrupts) on this
  // thread as far as they need.
  static void AudioCallback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<LiveHost*>(userdata);
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int frames = len / 4;
    std::lock_guard feed_guard(self->feed_mutex_);
    const bool feed = self->feed_.load();
    if (!feed && self->gain_ == 0) {
      std::memset(stream, 0, len);
      return;
    }
    self->RenderCard(out, frames);
    // Pausing and resuming ramp the sound over a few milliseconds instead of cutting it.
    const int target = feed ? self->fade_frames_ : 0;
    if (self->gain_ != target || target != self->fade_frames_) {
      for (int i = 0; i < frames; ++i) {
        if (self->gain_ < target) ++self->gain_;
        if (self->gain_ > target) --self->gain_;
        out[2 * i] = static_cast<int16_t>(out[2 * i] * self->gain_ / self->fade_frames_);
        out[2 * i + 1] = static_cast<int16_t>(out[2 * i + 1] * self->gain_ / self->fade_frames_);
      }
    }
  }

  // The card's output converted to the device rate, `frames` frames of it.
  void RenderCard(int16_t* out, int frames) {
    SampleRateConverter& converter = *converter_;
    std::lock_guard guard(InterruptLock());
    int16_t chunk[2 * 256];
    // A bound on the card frames one callback may need, with the filter's delay.
    for (int rendered = 0; converter.Available() < frames && rendered < frames * 4 + 8192;
         rendered += 256) {
      const SampleRateConverter::Rate rate{Gf1::kClockHz, Card().ActiveVoices()};
      RenderCardLive(chunk, 256);
      converter.Put(chunk, 256, rate);
    }
    const int got = converter.Take(out, frames);
    if (got < frames) {
      std::fill(out + got * 2, out + frames * 2, int16_t{0});
      ++underruns_;
      underrun_frames_ += static_cast<uint64_t>(frames - got);
    }
  }

  // No audio device: the card is rendered at its own rate and the output dropped, so
  // the song advances exactly as it would with sound.
  void SilentSink() {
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
      std::lock_guard guard(InterruptLock());
      owed += std::chrono::duration<double>(now - last).count() * Card().OutputRate();
      last = now;
      while (owed >= 1) {
        const int n = static_cast<int>(std::min(owed, 512.0));
        RenderCardLive(chunk, n);
        owed -= n;
      }
    }
  }

  void OpenWindow() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      Fail();
      return;
    }
    window_ = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (window_ == nullptr) {
      Fail();
      return;
    }
    if (!uncapped_) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
      vsync_ = renderer_ != nullptr;
    }
    if (renderer_ == nullptr) {
      // The dummy driver has no vsync renderer: an unsynchronised one, paced by sleeping.
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ == nullptr) {
      Fail();
      return;
    }
    if (RendersGlInSoftware()) {
      // A software OpenGL (as on a virtual X server) costs far more than writing the
      // already scaled frame straight into the window's own surface: do that instead.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      vsync_ = false;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (SDL_GetWindowSurface(window_) == nullptr) {
        Fail();
        return;
      }
      surface_mode_ = true;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0) {
      refresh_period_ms_ = 1000.0 / mode.refresh_rate;
    }
  }

  bool RendersGlInSoftware() {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
      return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
    if (name == nullptr) return false;
    const std::string renderer(reinterpret_cast<const char*>(name));
    return renderer.find("llvmpipe") != std::string::npos ||
           renderer.find("softpipe") != std::string::npos ||
           renderer.find("Software") != std::string::npos;
  }

  void Fail() {
    std::fprintf(stderr, "intro: cannot open a window (%s); try --frames DIR\n", SDL_GetError());
    window_failed_ = true;
    HoldEscape();
    CloseWindow();
  }

  void CloseWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    texture_w_ = texture_h_ = cleared_w_ = cleared_h_ = 0;
    surface_mode_ = false;
  }

  // The sharp 4:3 image at the letterbox size, drawn 1:1: no scaling is left to the
  // renderer, which keeps software renderers cheap.
  void Draw() {
    if (surface_mode_) {
      DrawToSurface();
      return;
    }
    if (last_pixels_.empty() || renderer_ == nullptr) return;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_Rect dest{0, 0, out_w, out_w * 3 / 4};
    if (dest.h > out_h) dest = {0, 0, out_h * 4 / 3, out_h};
    if (dest.w < 1 || dest.h < 1) return;
    dest.x = (out_w - dest.w) / 2;
    dest.y = (out_h - dest.h) / 2;
    if (texture_ == nullptr || texture_w_ != dest.w || texture_h_ != dest.h) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   dest.w, dest.h);
      texture_w_ = dest.w;
      texture_h_ = dest.h;
    }
    if (texture_ == nullptr) return;
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &texels, &pitch) == 0) {
      if (pitch == dest.w * 4) {
        scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                      static_cast<uint32_t*>(texels));
      } else {
        scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
        scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                      scaled_.data());
        for (int y = 0; y < dest.h; ++y) {
          std::memcpy(static_cast<uint8_t*>(texels) + y * pitch, &scaled_[y * dest.w], dest.w * 4);
        }
      }
      SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
  }

  // The same image written into the window surface, which keeps its contents: the
  // black bars are drawn only when the window's size changes.
  void DrawToSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (last_pixels_.empty() || surface == nullptr) return;
    SDL_Rect dest{0, 0, surface->w, surface->w * 3 / 4};
    if (dest.h > surface->h) dest = {0, 0, surface->h * 4 / 3, surface->h};
    if (dest.w < 1 || dest.h < 1) return;
    dest.x = (surface->w - dest.w) / 2;
    dest.y = (surface->h - dest.h) / 2;
    if (cleared_w_ != surface->w || cleared_h_ != surface->h) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      cleared_w_ = surface->w;
      cleared_h_ = surface->h;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const bool xrgb = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                      surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
    uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + dest.y * surface->pitch;
    if (xrgb && surface->pitch % 4 == 0) {
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    reinterpret_cast<uint32_t*>(origin) + dest.x, surface->pitch / 4);
    } else {
      scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    scaled_.data());
      SDL_ConvertPixels(dest.w, dest.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dest.w * 4,
                        surface->format->format, origin + dest.x * surface->format->BytesPerPixel,
                        surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurfaceRects(window_, &dest, 1);
  }

  // A present that came back much sooner than one display refresh was not held by
  // vsync (no vsync, or a driver that only claims it): wait out the refresh here.
  void KeepToRefreshRate() {
    const double now = RealMs();
    if (now - last_present_ms_ < 0.5 * refresh_period_ms_) PaceTo(1000.0 / refresh_period_ms_);
    last_present_ms_ = RealMs();
  }

  void PaceTo(double hz) {
    const double period = 1000.0 / hz;
    const double now = RealMs();
    const double next = (static_cast<int64_t>(now / period) + 1) * period;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - now));
  }

  void Screenshot() {
    if (last_pixels_.empty()) return;
    std::vector<uint8_t> rgb(1600 * 1200 * 3);
    ScaleToRgb(last_pixels_.data(), 320, last_height_, last_dac_.data(), 1600, 1200, rgb.data());
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(name, sizeof name, "intro-%Y%m%d-%H%M%S.png", std::localtime(&now));
    if (!WriteRgbPng(name, 1600, 1200, rgb.data())) {
      std::fprintf(stderr, "intro: cannot write %s\n", name);
    }
  }

  void ToggleFullscreen() {
    if (window_ == nullptr) return;
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  void Pump() {
    if (window_ == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          Quit();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            Draw();
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const SDL_Keysym key = event.key.keysym;
          const bool enter =
              key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
          const bool toggle = key.scancode == SDL_SCANCODE_F11 || (enter && (key.mod & KMOD_ALT));
          if (toggle || key.scancode == SDL_SCANCODE_F12) {
            if (event.type == SDL_KEYDOWN && !event.key.repeat) {
              if (toggle) {
                ToggleFullscreen();
              } else {
                Screenshot();
              }
            }
            break;  // these keys belong to the port, not to the show
          }
          if (WatchKey(key.scancode, event.type == SDL_KEYDOWN, event.key.repeat != 0)) break;
          if (key.scancode == SDL_SCANCODE_ESCAPE && event.type == SDL_KEYDOWN &&
              !event.key.repeat) {
            // Esc twice within a second also ends the loop; the show sees both. A paused
            // show resumes, so that its Esc path runs.
            if (RealMs() - last_escape_ms_ < 1000) Quit();
            last_escape_ms_ = RealMs();
            Resume();
          }
          if (const uint8_t code = SetOneCode(key.scancode); code != 0) {
            scancode_ = event.type == SDL_KEYDOWN ? code : code | 0x80;
          }
          break;
        }
        default:
          break;
      }
    }
  }

  // Shows a refresh in the window (a repeated one only paces, unless `fresh`).
  void Show(const Refresh& refresh, bool fresh) {
    position_ms_ = refresh.ms;
    if (renderer_ != nullptr || surface_mode_) {
      const size_t size = static_cast<size_t>(refresh.width) * refresh.height;
      const bool same = !fresh && refresh.height == last_height_ && last_pixels_.size() == size &&
                        std::equal(last_pixels_.begin(), last_pixels_.end(), refresh.pixels) &&
                        std::equal(last_dac_.begin(), last_dac_.end(), refresh.dac);
      if (!same) {
        last_pixels_.assign(refresh.pixels, refresh.pixels + size);
        last_dac_.assign(refresh.dac, refresh.dac + 768);
        last_height_ = refresh.height;
        Draw();
      } else if (!uncapped_) {
        PaceTo(1000.0 / refresh_period_ms_);  // nothing new to show: just keep the rate
      }
      if (!uncapped_ && !fresh) KeepToRefreshRate();
    }
    if (observer_ != nullptr) observer_->Presented(refresh);
    UpdateTitle(false);
  }

  bool TargetReached(const Refresh& refresh) const {
    switch (target_.kind) {
      case RunTarget::kStart:
        return true;
      case RunTarget::kTime:
        return refresh.ms >= target_.ms;
      case RunTarget::kScene:
        return scene_reached_;
    }
    return true;
  }

  // From virtual to live time at machine time `ms`: the clock starts there (held if
  // paused), the interrupt lock guards the card again and the audio thread takes over
  // the card's pacing with all of its state.
  void GoLive(double ms) {
    live_ = true;
    clock_ms_ = ms;
    clock_running_ = false;
    if (!paused_) RunClock();
    SetHost(this);
    SetCardLive(true);
    feed_ = !paused_;
  }

  // The audio thread stops using the card and the machine: after this returns it does
  // neither until the feed is switched on again.
  void StopFeed() {
    feed_ = false;
    std::lock_guard barrier(feed_mutex_);
    gain_ = 0;
    // The next pass's sound starts afresh, without the end of this one's.
    if (converter_ != nullptr) {
      converter_ = std::make_unique<SampleRateConverter>(converter_->output_rate());
    }
  }

  void RestartIfAsked() {
    if (!seek_pending_ || InterruptsDisabledHere()) return;
    seek_pending_ = false;
    throw RestartRun{seek_target_};
  }

  void HoldWhilePaused() {
    if (!paused_) return;
    while (paused_ && steps_ == 0 && !seek_pending_ && PendingSignal() == 0) {
      Pump();
      if (observer_ != nullptr) observer_->Holding();
      UpdateTitle(false);
      SDL_Delay(10);
    }
    if (PendingSignal() != 0) Resume();  // the show's Esc path needs its clock
    if (paused_ && steps_ > 0 && !seek_pending_) {
      --steps_;
      clock_ms_ += kStepMs;
    }
  }

  void Pause() {
    if (paused_) return;
    paused_ = true;
    HoldClock();
    // Held at the machine's own time, so a step lands one refresh after it.
    if (live_) clock_ms_ = MachineMilliseconds();
    feed_ = false;
    UpdateTitle(true);
  }

  void Resume() {
    if (!paused_) return;
    paused_ = false;
    steps_ = 0;
    if (live_) {
      RunClock();
      feed_ = true;
    }
    UpdateTitle(true);
  }

  void Quit() {
    quit_ = true;
    Resume();
    HoldEscape();
  }

  // The keys the host keeps for itself; true when `sc` is one of them.
  bool WatchKey(SDL_Scancode sc, bool down, bool repeat) {
    switch (sc) {
      case SDL_SCANCODE_SPACE:
        if (down && !repeat) paused_ ? Resume() : Pause();
        return true;
      case SDL_SCANCODE_PERIOD:
        if (down && paused_) ++steps_;
        return true;
      case SDL_SCANCODE_LEFT:
      case SDL_SCANCODE_RIGHT:
        if (down) {
          const double from = seek_pending_ && seek_target_.kind == RunTarget::kTime
                                  ? seek_target_.ms
                                  : position_ms_;
          Seek(RunTarget::Time(from + (sc == SDL_SCANCODE_LEFT ? -kSeekMs : kSeekMs)));
        }
        return true;
      case SDL_SCANCODE_PAGEUP:
      case SDL_SCANCODE_PAGEDOWN:
        if (down && !repeat) {
          const int from = seek_pending_ && seek_target_.kind == RunTarget::kScene
                               ? seek_target_.scene
                               : SceneIndex(scene_);
          const int to = from + (sc == SDL_SCANCODE_PAGEUP ? -1 : 1);
          if (to < 0) {
            Seek(RunTarget::Time(0));
          } else if (to < kSceneCount) {
            Seek(RunTarget::Scene(to));
          }
        }
        return true;
      case SDL_SCANCODE_HOME:
        if (down && !repeat) Seek(RunTarget::Time(0));
        return true;
      default:
        return false;
    }
  }

  void Seek(const RunTarget& target) {
    if (!live_) return;
    seek_target_ = target;
    seek_pending_ = true;
  }

  // The title names the scene and the machine time of the refresh on the screen.
  void UpdateTitle(bool now) {
    if (window_ == nullptr) return;
    const double real = RealMs();
    if (!now && real - last_title_ms_ < 250) return;
    last_title_ms_ = real;
    std::string title = WindowTitle(scene_, position_ms_, paused_);
    if (title == title_) return;
    title_ = std::move(title);
    SDL_SetWindowTitle(window_, title_.c_str());
    if (observer_ != nullptr) observer_->Titled(title_);
  }

  LiveObserver* observer_;
  bool loop_;
  bool live_ = true;
  RunTarget target_;
  bool scene_reached_ = false;
  std::string scene_;
  double position_ms_ = 0;
  double clock_ms_ = 0, clock_origin_ms_ = 0;
  bool clock_running_ = true;
  bool paused_ = false;
  int steps_ = 0;
  bool seek_pending_ = false;
  RunTarget seek_target_;
  bool quit_ = false;
  double last_escape_ms_ = -1e9;
  double last_title_ms_ = -1e9;
  std::string title_;
  std::mutex feed_mutex_;
  std::atomic<bool> feed_{false};
  int gain_ = 0;  // fade position, audio thread only
  int fade_frames_ = 480;
  std::chrono::steady_clock::time_point start_;
  bool fullscreen_;
  bool uncapped_;
  bool vsync_ = false;
  bool window_failed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  int cleared_w_ = 0, cleared_h_ = 0;
  bool surface_mode_ = false;
  bool audio_started_ = false;
  SharpScaler scaler_;
  std::vector<uint32_t> scaled_;
  std::vector<uint8_t> last_pixels_, last_dac_;
  int last_height_ = 200;
  int scancode_ = -1;
  double refresh_period_ms_ = 1000.0 / 60;
  double last_present_ms_ = -1e9;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<SampleRateConverter> converter_;
  std::atomic<uint64_t> underruns_{0}, underrun_frames_{0};
  std::thread sink_;
  std::atomic<bool> sink_running_{false};
};

// The terminal for the first pass; later passes answer the question as it was answered
// and print nothing again. While the question waits, machine time stands still, so
// the live show keeps the time axis of the virtual runs.
class SessionConsole final : public Console {
 public:
  SessionConsole(char answer, LiveHost* host) : terminal_(answer), host_(host) {}
  void WriteByte(uint8_t c) override {
    if (!replay_) terminal_.WriteByte(c);
  }
  uint8_t ReadKey() override {
    if (key_ < 0) {
      host_->HoldClock();
      key_ = terminal_.ReadKey();
      host_->RunClock();
    }
    return static_cast<uint8_t>(key_);
  }
  void Problem(const std::string& line) override {
    if (!replay_) terminal_.Problem(line);
  }
  void Replay() { replay_ = true; }
  void EndLine() { terminal_.EndLine(); }

 private:
  TerminalConsole terminal_;
  LiveHost* host_;
  bool replay_ = false;
  int key_ = -1;
};

}  // namespace

int RunLive(const Options& options, LiveObserver* observer) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "intro: no display (%s); try --frames DIR to render to files\n",
                 SDL_GetError());
    return 1;
  }
  // Without a display SDL falls back to drivers that show nothing; only a user who asks
  // for one of them by name gets it.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    std::fprintf(stderr,
                 "intro: no display to open a window on; try --frames DIR to render "
                 "to files\n");
    SDL_Quit();
    return 1;
  }
  InstallSignalHandlers();
  int code = 0;
  {
    LiveHost host(options, observer);
    SessionConsole console(options.answer, &host);
    SetConsole(&console);
    SetHost(&host);
    // The first pass is live from the start unless it starts at a scene; every later
    // one (a seek, the next loop) runs a fresh machine in virtual time to its target.
    RunTarget target;
    bool live = options.scene.empty();
    if (!live) target = RunTarget::Scene(SceneIndex(options.scene));
    while (true) {
      host.BeginRun(target, live);
      ResetMachine(HostMachineConfig(70));
      try {
        code = RunShow();
      } catch (const RestartRun& restart) {
        host.EndRun();
        console.EndLine();
        console.Replay();
        target = restart.target;
        live = false;
        continue;
      }
      host.EndRun();
      console.EndLine();
      console.Replay();
      if (!host.loops()) break;
      target = RunTarget();
      live = false;
    }
    host.StopAudio();
    console.EndLine();
    SetHost(nullptr);
    SetConsole(nullptr);
    if (host.window_failed()) code = 1;
  }
  SDL_Quit();
  RestoreTerminal();
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  return code;
}

}  // namespace intro::platform
