// The show in a browser page: each refresh goes to the page's canvas, keys come from
// the page, and the card's output goes to Web Audio. Machine time moves refresh by
// refresh exactly as in the virtual runs, paced to the page's clock, so the page shows
// the very refreshes `--frames` writes. The show's loop stays as it is: at each shown
// refresh the host waits for the page's next animation frame (Asyncify unwinds the
// call stack there and resumes it when the frame comes).
//
// The watching keys are the shared table's (host/watch_keys.h). A seek ends the running
// pass through the show's own Esc path, with nothing shown or heard, and runs a fresh
// machine in virtual time to the target, where the page's pacing starts again.
#include <emscripten.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dac.h"
#include "host/rate_converter.h"
#include "host/session.h"
#include "host/sharp_scaler.h"
#include "host/watch.h"
#include "host/watch_keys.h"
#include "machine/control.h"
#include "machine/host_interface.h"
#include "machine/ports.h"
#include "show/driver.h"

// The page's side (index.html defines the Module hooks). JavaScript, which the C++
// formatter would break.
// clang-format off
EM_JS(double, PageNow, (), { return performance.now(); });
EM_JS(void, PageCanvas, (int x, int y, int width, int height), {
  Module.introCanvas(x, y, width, height);
});
EM_JS(int, PageDrawsIndexed, (), { return Module.introDrawsIndexed() ? 1 : 0; });
EM_JS(void, PageDraw, (const uint32_t* rgba, int width, int height, int first, int last), {
  Module.introDraw(rgba, width, height, first, last);
});
EM_JS(void, PageDrawIndexed, (const uint8_t* pixels, int width, int height,
                              const uint32_t* palette), {
  Module.introDrawIndexed(pixels, width, height, palette);
});
EM_JS(void, PageTaps, (const uint8_t* columns, int width, const uint8_t* rows, int height), {
  Module.introTaps(columns, width, rows, height);
});
EM_JS(void, PageShown, (double index, double ms, int scene, int width, int height), {
  Module.introShown(index, ms, scene, width, height);
});
EM_JS(void, PageScene, (const char* name, double ms), {
  Module.introScene(UTF8ToString(name), ms);
});
EM_JS(void, PageSound, (const float* samples, int frames, double ms), {
  Module.introSound(samples, frames, ms);
});
EM_JS(void, PageSoundControl, (int what, double value), {
  Module.introSoundControl(what, value);
});
EM_JS(double, PageSoundClock, (), { return Module.introSoundClock(); });
EM_JS(void, PageVolume, (double gain, int percent, int muted), {
  Module.introVolume(gain, percent, muted);
});
EM_JS(void, PageTitle, (const char* title), { document.title = UTF8ToString(title); });
EM_JS(void, PageDisplay, (const char* text), { Module.introDisplay(UTF8ToString(text)); });
EM_JS(void, PageCopyLink, (double ms), { Module.introCopyLink(ms); });
EM_JS(void, PageProblem, (const char* line), { console.warn(UTF8ToString(line)); });
EM_ASYNC_JS(void, PageNextFrame, (), {
  await new Promise(resolve => requestAnimationFrame(() => resolve()));
});
EM_ASYNC_JS(void, PageBreather, (), { await new Promise(resolve => setTimeout(resolve, 0)); });
// Paused: no animation frames asked for, only a wake-up after `ms` or at the next input.
EM_ASYNC_JS(void, PageIdle, (double ms), {
  await new Promise(resolve => {
    Module.introWake = resolve;
    setTimeout(resolve, ms);
  });
  Module.introWake = null;
});
EM_JS(void, PageWake, (), {
  if (Module.introWake) Module.introWake();
});
EM_ASYNC_JS(void, PageHold, (), {
  Module.introHeld();
  await new Promise(() => {});
});
// clang-format on

namespace intro::host {
namespace {

constexpr double kBreatherMs = 40;     // longest stretch of work between two yields
constexpr double kMaxLagMs = 100;      // falling further behind the page slows the show
constexpr double kPausedWakeMs = 100;  // paused, the display's notes still expire

// What PageSoundControl asks of the sound.
enum SoundControl { kSoundPause = 0, kSoundResume = 1, kSoundFlush = 2 };

class PageConsole final : public machine::Console {
 public:
  explicit PageConsole(char answer) : answer_(answer) {}
  void WriteByte(uint8_t) override {}  // the page asks the question itself
  uint8_t ReadKey() override { return static_cast<uint8_t>(answer_); }
  void Problem(const std::string& line) override { PageProblem(line.c_str()); }

 private:
  char answer_;
};

// A DAC entry as the page's canvas and textures hold it: bytes R, G, B, 255.
uint32_t CanvasColour(const uint8_t* c) {
  return 0xFF000000u | uint32_t{Expand6(c[2])} << 16 | uint32_t{Expand6(c[1])} << 8 | Expand6(c[0]);
}

// The page's KeyboardEvent.key names for the shared table's.
std::string_view TableKeyName(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {" ", "Space"},    {"Spacebar", "Space"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"},
      {"ArrowUp", "Up"}, {"ArrowDown", "Down"}, {"Left", "Left"},      {"Right", "Right"},
      {"Up", "Up"},      {"Down", "Down"},      {"Add", "+"},          {"Subtract", "-"},
  };
  for (const auto& [page, table] : kNames) {
    if (key == page) return table;
  }
  return key;
}

class WebHost final : public machine::Host {
 public:
  // `hold_ms` >= 0: render in virtual time up to the first refresh at or after it (in
  // the target scene, if any), show that refresh unscaled and hold it. `sound_rate` 0:
  // no sound output; otherwise sound reaches the ears `sound_delay_ms` after it is
  // handed over (until measured), and the picture waits as long, so the two stay
  // together.
  WebHost(double hold_ms, int sound_rate, double sound_delay_ms)
      : hold_ms_(hold_ms), sound_rate_(sound_rate), lag_ms_(sound_rate > 0 ? sound_delay_ms : 0) {
    scaler_.set_rgba(true);
  }

  bool live() const override { return false; }

  // A pass of the show on a fresh machine, running without output up to `target`.
  void BeginRun(const RunTarget& target) {
    target_ = target;
    skipping_ = target.kind != RunTarget::kStart || hold_ms_ >= 0;
    draining_ = false;
    restart_.reset();
    scene_reached_ = false;
    keys_.clear();
    queue_.clear();
    converter_.reset();
    card_rate_ = {};
  }
  // The seek that ended the pass, if one did (and no quit came after it).
  std::optional<RunTarget> TakeRestart() {
    std::optional<RunTarget> next;
    if (!quit_) next = restart_;
    restart_.reset();
    return next;
  }
  bool target_missed() const { return skipping_ && !draining_ && !quit_; }

  void Present(const machine::Refresh& refresh) override {
    if (draining_) {
      Breathe();
      return;
    }
    if (skipping_) {
      if (!TargetReached(refresh)) {
        Breathe();
        return;
      }
      skipping_ = false;
      if (hold_ms_ >= 0) {
        HoldForTest(refresh);
        return;
      }
      GoLive(refresh.ms);
    }
    if (PageNow() - (start_ + refresh.ms) > kMaxLagMs) start_ = PageNow() - refresh.ms;
    Frame& frame = Queue(refresh);
    frame.due = start_ + refresh.ms + lag_ms_;
    if (landing_ || step_through_) {
      // A seek's target or a step is shown at once, whatever the pacing says.
      landing_ = step_through_ = false;
      ShowFrame(queue_.size() - 1);
    }
    // Machine time keeps to the page's clock (the sound is made on time); each frame is
    // shown at the first animation frame at or after it is due.
    bool waited = false;
    while (!restart_ && !quit_ && (paused_ || start_ + refresh.ms > PageNow())) {
      if (paused_ && steps_ > 0) {
        --steps_;
        if (!ShowNextQueued()) {
          step_through_ = true;  // the next refresh is the step
          break;
        }
        continue;
      }
      paused_ ? WaitPaused() : WaitFrame();
      waited = true;
    }
    if (restart_ && !quit_) {
      Drain();
    } else if (!waited && PageNow() - last_yield_ >= kBreatherMs) {
      WaitFrame();
    }
  }

  void CardAudio(const int16_t* frames, int count, machine::SampleRate rate) override {
    if (sound_rate_ == 0 || skipping_ || draining_) return;
    if (converter_ == nullptr || rate != card_rate_) {
      card_rate_ = rate;
      converter_ = std::make_unique<RateConverter>(rate.numerator, rate.denominator, sound_rate_);
    }
    out_.clear();
    converter_->Convert(frames, count, &out_);
    if (out_.empty()) return;
    const int n = static_cast<int>(out_.size() / 2);
    PageSound(out_.data(), n, sound_ms_);
    sound_ms_ += n * 1000.0 / sound_rate_;
  }

  // The page's key events, oldest first, as the keyboard controller takes them.
  int NextScancode(double) override {
    if (keys_.empty()) return -1;
    const int code = keys_.front();
    keys_.pop_front();
    return code;
  }

  void SceneStarted(const char* name, double ms) override {
    PageScene(name, ms);
    if (target_.kind == RunTarget::kScene && SceneIndex(name) == target_.scene) {
      scene_reached_ = true;
    }
  }

  // A scan code from the page (01h Esc pressed, 81h released).
  void Key(int code) {
    if (code == kEscMake) {
      // Esc ends the show, even from a pause, a seek under way or a run to a target.
      quit_ = true;
      Resume();
      if (skipping_ || draining_) machine::HoldEscape();
    }
    keys_.push_back(code);
  }

  // A watching key from the page; false when the key is not one (the page then leaves
  // it to the browser).
  bool WatchKeyPressed(std::string_view key, int modifiers, bool repeat) {
    const WatchKey* entry = FindWatchKey(TableKeyName(key), modifiers);
    if (entry == nullptr) return false;
    if (repeat && !entry->repeats) return true;
    if (!running_ || hold_ms_ >= 0) return true;
    const double now = PageNow();
    display_.KeyPressed(entry->action, now);
    switch (entry->action) {
      case WatchAction::kPause:
        paused_ ? Resume() : Pause();
        break;
      case WatchAction::kStep:
        Pause();
        if (!skipping_ && !restart_) ++steps_;
        break;
      case WatchAction::kVolumeUp:
      case WatchAction::kVolumeDown:
      case WatchAction::kMute:
        volume_.Apply(entry->action);
        SendVolume();
        break;
      case WatchAction::kDisplay:
        break;
      case WatchAction::kCopyLink:
        PageCopyLink(shown_ms_);
        break;
      default:
        if (entry->action == WatchAction::kStepBack) Pause();
        // Keys in a row add up: from a seek asked for, or the one under way.
        const std::optional<RunTarget> pending = restart_ ? restart_
                                                 : skipping_ && target_.kind != RunTarget::kStart
                                                     ? std::optional(target_)
                                                     : std::nullopt;
        if (const auto target = SeekFor(entry->action, shown_ms_, shown_scene_, pending)) {
          Seek(*target);
        }
        break;
    }
    UpdateDisplay(true);
    return true;
  }

  // The page went out of sight (a hidden tab has no animation frames): paused until
  // it is back, if it was playing.
  void Hidden(bool hidden) {
    if (hidden && running_ && !paused_) {
      Pause();
      paused_by_page_ = true;
    } else if (!hidden && paused_by_page_) {
      paused_by_page_ = false;
      Resume();
    }
  }

  void Note(std::string note) {
    note_ = std::move(note);
    note_until_ = PageNow() + kDisplayMs;
    display_.KeyPressed(WatchAction::kCopyLink, PageNow());
    UpdateDisplay(true);
  }

  // The window's size in device pixels: the picture's canvas is the largest 4:3 box
  // in it, scaled sharp to that size.
  void Resize(int width, int height) {
    if (hold_ms_ >= 0) return;  // the test mode keeps the refresh's own size
    const Letterbox box = LetterboxFor(width, height);
    if (box.empty()) return;
    box_ = box;
    PageCanvas(box.x, box.y, box.width, box.height);
    kept_ = false;
    taps_sent_ = false;
    if (shown_.width > 0) Draw(shown_);
  }

  void set_running(bool running) {
    running_ = running;
    if (!running) {
      paused_ = paused_by_page_ = false;
      steps_ = 0;
      UpdateDisplay(true);
    }
  }
  void set_volume(int percent, bool muted) {
    volume_ = Volume(percent, muted);
    SendVolume();
  }

  // The refresh on the screen in the page's colours, at its own size (for tests).
  const uint32_t* ShownRgba() {
    shown_rgba_.resize(shown_.pixels.size());
    for (size_t i = 0; i < shown_.pixels.size(); ++i) {
      shown_rgba_[i] = CanvasColour(shown_.dac.data() + 3 * shown_.pixels[i]);
    }
    return shown_rgba_.data();
  }

 private:
  struct Frame {
    double due = 0;
    double ms = 0;
    uint64_t index = 0;
    int scene = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> dac{};
  };

  bool TargetReached(const machine::Refresh& refresh) const {
    // A refresh's time and a target made from one (10 s on) may differ in their last
    // bits: a refresh that far within is the target's.
    constexpr double kWithinMs = 1e-6;
    switch (target_.kind) {
      case RunTarget::kStart:
        return refresh.ms >= hold_ms_;
      case RunTarget::kTime:
        return refresh.ms >= std::max(target_.ms - kWithinMs, hold_ms_);
      case RunTarget::kScene:
        return scene_reached_ && refresh.ms >= hold_ms_;
    }
    return true;
  }

  // The test mode: the refresh unscaled at the page's top left, and nothing after it.
  void HoldForTest(const machine::Refresh& refresh) {
    Frame& frame = Queue(refresh);
    box_ = {0, 0, frame.width, frame.height};
    PageCanvas(0, 0, frame.width, frame.height);
    ShowFrame(queue_.size() - 1);
    PageHold();
  }

  // From the run to the target to the page's pacing, at machine time `ms`: the sound
  // starts afresh there and the target's refresh is shown at once.
  void GoLive(double ms) {
    start_ = PageNow() - ms;
    sound_ms_ = ms;
    landing_ = true;
    pause_ms_ = ms;
    if (sound_rate_ > 0) PageSoundControl(kSoundFlush, 0);
  }

  // The show runs to its end through its Esc path, quickly and unseen, for a seek.
  void Drain() {
    draining_ = true;
    queue_.clear();
    machine::HoldEscape();
    if (sound_rate_ > 0) PageSoundControl(kSoundFlush, 0);
  }

  void Seek(const RunTarget& target) {
    if (quit_) return;
    restart_ = target;
    // A run to a target or a drain under way takes the new target as it ends.
    if (skipping_) Drain();
  }

  void Pause() {
    if (paused_) return;
    paused_ = true;
    pause_ms_ = shown_ms_;
    if (sound_rate_ > 0) PageSoundControl(kSoundPause, 0);
    UpdateDisplay(true);
  }

  void Resume() {
    if (!paused_) return;
    paused_ = paused_by_page_ = false;
    steps_ = 0;
    // The clock goes on from the refresh on the screen; the sound skips what the
    // steps showed. Paused in play, the machine (and the sound) stand as far ahead of
    // the picture as the sound trails it; after a seek or steps they stand at the
    // picture, and the sound must be made before the picture goes on.
    const double ahead = queue_.empty() ? 0 : std::min(lag_ms_, queue_.back().ms - shown_ms_);
    start_ = PageNow() - ahead - shown_ms_;
    for (Frame& frame : queue_) frame.due = start_ + frame.ms + lag_ms_;
    if (sound_rate_ > 0) PageSoundControl(kSoundResume, std::max(0.0, shown_ms_ - pause_ms_));
    UpdateDisplay(true);
  }

  void Breathe() {
    if (PageNow() - last_yield_ < kBreatherMs) return;
    PageBreather();
    last_yield_ = PageNow();
  }

  // Draws the newest due frame before the page paints, then waits for its next
  // animation frame: one draw per frame painted.
  void WaitFrame() {
    ShowDue();
    MeasureLag();
    UpdateDisplay(false);
    PageNextFrame();
    last_yield_ = PageNow();
  }

  // Paused, nothing changes but by input (which wakes the wait) or a note of the
  // display running out: no animation frame is asked for.
  void WaitPaused() {
    UpdateDisplay(false);
    PageIdle(kPausedWakeMs);
    last_yield_ = PageNow();
  }

  Frame& Queue(const machine::Refresh& refresh) {
    Frame frame;
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
    frame.width = refresh.width;
    frame.height = refresh.height;
    frame.ms = refresh.ms;
    frame.index = refresh.index;
    frame.scene = SceneIndex(refresh.scene);
    frame.pixels.assign(refresh.pixels, refresh.pixels + refresh.width * refresh.height);
    std::memcpy(frame.dac.data(), refresh.dac, frame.dac.size());
    queue_.push_back(std::move(frame));
    return queue_.back();
  }

  void ShowDue() {
    if (paused_) return;
    size_t due = 0;
    const double now = PageNow();
    while (due < queue_.size() && queue_[due].due <= now) ++due;
    if (due > 0) ShowFrame(due - 1);
  }

  bool ShowNextQueued() {
    if (queue_.empty()) return false;
    ShowFrame(0);
    return true;
  }

  // Shows queue_[i]; it and the frames before it leave the queue.
  void ShowFrame(size_t i) {
    std::swap(shown_, queue_[i]);
    for (size_t k = 0; k <= i; ++k) {
      spare_.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    shown_ms_ = shown_.ms;
    shown_scene_ = shown_.scene;
    Draw(shown_);
    PageShown(static_cast<double>(shown_.index), shown_.ms, shown_.scene, shown_.width,
              shown_.height);
    UpdateDisplay(false);
  }

  void Draw(const Frame& frame) {
    if (box_.empty()) return;
    if (indexed_ < 0) indexed_ = PageDrawsIndexed();
    if (indexed_ == 1 && hold_ms_ < 0) {
      // Only a refresh that differs from the one drawn last.
      if (kept_ && frame.pixels == drawn_pixels_ && frame.dac == drawn_dac_) return;
      if (!taps_sent_ || taps_height_ != frame.height) SendTaps(frame);
      uint32_t palette[256];
      for (int i = 0; i < 256; ++i) palette[i] = CanvasColour(frame.dac.data() + 3 * i);
      drawn_pixels_ = frame.pixels;
      drawn_dac_ = frame.dac;
      kept_ = true;
      PageDrawIndexed(frame.pixels.data(), frame.width, frame.height, palette);
      return;
    }
    canvas_.resize(static_cast<size_t>(box_.width) * box_.height);
    // Only the output rows whose source rows or colours changed are scaled and put.
    const SharpScaler::Band band =
        scaler_.Scale(frame.pixels.data(), frame.width, frame.height, frame.dac.data(), box_.width,
                      box_.height, canvas_.data(), 0, kept_);
    kept_ = true;
    if (band.last > band.first) {
      PageDraw(canvas_.data(), box_.width, box_.height, band.first, band.last);
    }
  }

  // The sharp scaler's column and row taps for the page's own drawing: the first source
  // pixel in two bytes, the second's weight (0..256) in two.
  void SendTaps(const Frame& frame) {
    taps_sent_ = true;
    taps_height_ = frame.height;
    auto encode = [](const std::vector<SharpScaler::Tap>& taps) {
      std::vector<uint8_t> bytes(taps.size() * 4);
      for (size_t i = 0; i < taps.size(); ++i) {
        bytes[4 * i] = taps[i].first & 0xFF;
        bytes[4 * i + 1] = taps[i].first >> 8;
        bytes[4 * i + 2] = taps[i].weight & 0xFF;
        bytes[4 * i + 3] = taps[i].weight >> 8;
      }
      return bytes;
    };
    const auto columns =
        encode(SharpScaler::Taps(frame.width, box_.width, SharpScaler::Mode::kSharp));
    const auto rows =
        encode(SharpScaler::Taps(frame.height, box_.height, SharpScaler::Mode::kSharp));
    PageTaps(columns.data(), box_.width, rows.data(), box_.height);
  }

  // The picture waits for the sound as long as the sound is measured to trail it.
  void MeasureLag() {
    if (sound_rate_ == 0 || paused_) return;
    const double heard = PageSoundClock();
    if (heard < 0) return;
    const double lag = PageNow() - start_ - heard;
    if (lag < 0 || lag > 1000) return;  // not playing steadily
    lag_ms_ += (lag - lag_ms_) * 0.05;
  }

  void SendVolume() { PageVolume(volume_.gain(), volume_.percent(), volume_.muted() ? 1 : 0); }

  // The on-screen display while its rules say so, and the title. `now`: at once, else
  // the display at most every tenth of a second and the title every quarter (as the
  // window's: each new title costs the browser more than a drawn frame).
  void UpdateDisplay(bool now) {
    const double page = PageNow();
    if (!now && page - last_display_ms_ < 100) return;
    last_display_ms_ = page;
    if (!note_.empty() && page >= note_until_) note_.clear();
    if (now || page - last_title_ms_ >= 250) {
      last_title_ms_ = page;
      const std::string_view scene = shown_scene_ >= 0 ? kSceneNames[shown_scene_] : "";
      std::string title = running_ ? WindowTitle(scene, shown_ms_, paused_) : "intro";
      if (title != title_) {
        title_ = std::move(title);
        PageTitle(title_.c_str());
      }
    }
    std::string text;
    if (running_ && display_.Visible(page, paused_)) {
      DisplayFigures figures;
      figures.paused = paused_;
      figures.scene = shown_scene_;
      figures.ms = shown_ms_;
      figures.volume = volume_;
      figures.note = note_;
      text = DisplayText(figures);
    }
    if (text != display_text_) {
      display_text_ = std::move(text);
      PageDisplay(display_text_.c_str());
    }
  }

  double hold_ms_;
  int sound_rate_;
  double lag_ms_;
  bool running_ = false;

  RunTarget target_;
  bool skipping_ = false;
  bool scene_reached_ = false;
  bool draining_ = false;
  bool landing_ = false;
  bool quit_ = false;
  std::optional<RunTarget> restart_;

  bool paused_ = false;
  bool paused_by_page_ = false;
  int steps_ = 0;
  bool step_through_ = false;
  double pause_ms_ = 0;  // the refresh on the screen when paused (or landed)

  double start_ = 0;  // page time of machine time 0
  double last_yield_ = 0;
  std::deque<Frame> queue_;   // copied refreshes, not yet due
  std::vector<Frame> spare_;  // buffers of shown frames
  Frame shown_;
  double shown_ms_ = 0;
  int shown_scene_ = -1;
  std::vector<uint32_t> shown_rgba_;

  Letterbox box_{0, 0, 0, 0};
  int indexed_ = -1;  // the page draws indices itself (1) or takes the scaled picture (0)
  bool taps_sent_ = false;
  int taps_height_ = 0;
  bool kept_ = false;  // the canvas still holds what was last drawn
  SharpScaler scaler_;
  std::vector<uint32_t> canvas_;
  std::vector<uint8_t> drawn_pixels_;  // the shader's last refresh
  std::array<uint8_t, 768> drawn_dac_{};

  std::deque<int> keys_;
  machine::SampleRate card_rate_;
  double sound_ms_ = 0;  // machine time of the next sound frame handed over
  std::unique_ptr<RateConverter> converter_;
  std::vector<float> out_;

  Volume volume_;
  OnScreenDisplay display_;
  std::string note_;
  double note_until_ = 0;
  double last_display_ms_ = -1e9, last_title_ms_ = -1e9;
  std::string title_, display_text_;
};

WebHost* current = nullptr;

}  // namespace
}  // namespace intro::host

using intro::host::current;

// Runs the show: `answer` is the question's key ('y' or 'n'); it starts showing at
// machine millisecond `from_ms` (>= 0) or at scene `from_scene` (>= 0), else from the
// start. Returns the exit code, or 3 when the show ended before the place asked for.
// The page calls it through ccall with async set: the call returns at the first yield.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_run(int answer, double from_ms, int from_scene,
                                              double hold_ms, int sound_rate, double sound_delay_ms,
                                              int width, int height, int volume, int muted) {
  using namespace intro::host;
  PageConsole console(static_cast<char>(answer));
  WebHost host(hold_ms, sound_rate, sound_delay_ms);
  current = &host;
  host.Resize(width, height);
  host.set_volume(volume, muted != 0);
  host.set_running(true);
  RunTarget target;
  if (from_scene >= 0) {
    target = RunTarget::Scene(from_scene);
  } else if (from_ms >= 0) {
    target = RunTarget::Time(from_ms);
  }
  int code = 0;
  while (true) {
    host.BeginRun(target);
    {
      Session session(host, console, MachineConfigFor(std::nullopt));
      code = session.Run();
    }
    if (const auto next = host.TakeRestart()) {
      target = *next;
      continue;
    }
    if (host.target_missed()) code = 3;
    break;
  }
  host.set_running(false);
  current = nullptr;
  return code;
}

extern "C" EMSCRIPTEN_KEEPALIVE void intro_key(int code) {
  if (current != nullptr) current->Key(code & 0xFF);
  PageWake();
}

// KeyboardEvent.key, modifier bits (host/watch_keys.h) and whether it auto-repeats;
// 1 when it is a watching key.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_watch_key(const char* key, int modifiers, int repeat) {
  const bool taken = current != nullptr && current->WatchKeyPressed(key, modifiers, repeat != 0);
  PageWake();
  return taken ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void intro_resize(int width, int height) {
  if (current != nullptr) current->Resize(width, height);
  PageWake();
}

extern "C" EMSCRIPTEN_KEEPALIVE void intro_hidden(int hidden) {
  if (current != nullptr) current->Hidden(hidden != 0);
  PageWake();
}

extern "C" EMSCRIPTEN_KEEPALIVE void intro_note(const char* note) {
  if (current != nullptr) current->Note(note);
  PageWake();
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* intro_shown_rgba() {
  return current != nullptr ? current->ShownRgba() : nullptr;
}

// The index of a scene named in either case, or -1.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_scene_index(const char* name) {
  return intro::host::SceneIndexAnyCase(name);
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* intro_scene_name(int index) {
  return index >= 0 && index < intro::kSceneCount ? intro::kSceneNames[index] : "";
}

extern "C" EMSCRIPTEN_KEEPALIVE double intro_show_ms() { return intro::host::kShowMilliseconds; }

extern "C" EMSCRIPTEN_KEEPALIVE const char* intro_key_help() {
  static const std::string help = intro::host::WatchKeyHelp();
  return help.c_str();
}
