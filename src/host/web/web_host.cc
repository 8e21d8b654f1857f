// The show in a browser page: each refresh goes to the page's canvas, keys come from
// the page, and the card's output goes to Web Audio. Machine time moves refresh by
// refresh exactly as in the virtual runs, paced to the page's clock, so the page shows
// the very refreshes `--frames` writes. The show's loop stays as it is: at each shown
// refresh the host waits for the page's next animation frame (Asyncify unwinds the
// call stack there and resumes it when the frame comes).
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/dac.h"
#include "host/rate_converter.h"
#include "host/session.h"
#include "machine/host_interface.h"

// The page's side (index.html defines the Module hooks). JavaScript, which the C++
// formatter would break.
// clang-format off
EM_JS(double, PageNow, (), { return performance.now(); });
EM_JS(void, PageDraw, (const uint8_t* rgba, int width, int height), {
  Module.introDraw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, PageScene, (const char* name, double ms), {
  Module.introScene(UTF8ToString(name), ms);
});
EM_JS(void, PageSound, (const float* samples, int frames), {
  Module.introSound(HEAPF32.subarray(samples >> 2, (samples >> 2) + 2 * frames));
});
EM_JS(void, PageProblem, (const char* line), { console.warn(UTF8ToString(line)); });
EM_JS(void, PageFirstShown, (const char* scene, double ms), {
  Module.introFirstShown(UTF8ToString(scene), ms);
});
EM_ASYNC_JS(void, PageNextFrame, (), {
  await new Promise(resolve => requestAnimationFrame(() => resolve()));
});
EM_ASYNC_JS(void, PageBreather, (), { await new Promise(resolve => setTimeout(resolve, 0)); });
EM_ASYNC_JS(void, PageHold, (), {
  Module.introHeld();
  await new Promise(() => {});
});
// clang-format on

namespace intro::host {
namespace {

constexpr double kBreatherMs = 40;  // longest stretch of work between two yields
constexpr double kMaxLagMs = 100;   // falling further behind the page slows the show

class PageConsole final : public machine::Console {
 public:
  explicit PageConsole(char answer) : answer_(answer) {}
  void WriteByte(uint8_t) override {}  // the page asks the question itself
  uint8_t ReadKey() override { return static_cast<uint8_t>(answer_); }
  void Problem(const std::string& line) override { PageProblem(line.c_str()); }

 private:
  char answer_;
};

class WebHost final : public machine::Host {
 public:
  // `scene` not empty: run without output up to that scene's start, then show it from
  // its first refresh. `hold_ms` >= 0: render in virtual time up to the first refresh
  // at or after it, show that refresh and hold it. `sound_rate` 0: no sound output;
  // otherwise sound reaches the ears `sound_delay_ms` after it is handed over, and the
  // picture is held back as long so that the two stay together.
  WebHost(std::string scene, double hold_ms, int sound_rate, double sound_delay_ms)
      : scene_(std::move(scene)),
        skipping_(!scene_.empty()),
        hold_ms_(hold_ms),
        sound_rate_(sound_rate),
        delay_ms_(sound_rate > 0 ? sound_delay_ms : 0) {}

  // Whether the scene asked for never started.
  bool scene_missed() const { return skipping_; }

  bool live() const override { return false; }

  void Present(const machine::Refresh& refresh) override {
    if (skipping_ || hold_ms_ >= 0) {
      if (!skipping_ && refresh.ms >= hold_ms_) {
        Draw(Convert(refresh));
        PageHold();
      }
      if (PageNow() - last_yield_ >= kBreatherMs) Yield(false);
      return;
    }
    if (start_ < 0) start_ = PageNow() - refresh.ms;
    if (PageNow() - (start_ + refresh.ms) > kMaxLagMs) start_ = PageNow() - refresh.ms;
    Frame& frame = Convert(refresh);
    frame.due = start_ + refresh.ms + delay_ms_;
    // Machine time keeps to the page's clock (the sound is made on time); each frame is
    // shown at the first animation frame at or after it is due.
    bool waited = false;
    while (start_ + refresh.ms > PageNow()) {
      Yield(true);
      waited = true;
    }
    if (!waited && PageNow() - last_yield_ >= kBreatherMs) Yield(true);
    ShowDue();
  }

  void CardAudio(const int16_t* frames, int count, machine::SampleRate rate) override {
    if (sound_rate_ == 0 || skipping_) return;
    if (converter_ == nullptr || rate != card_rate_) {
      card_rate_ = rate;
      converter_ = std::make_unique<RateConverter>(rate.numerator, rate.denominator, sound_rate_);
    }
    out_.clear();
    converter_->Convert(frames, count, &out_);
    if (!out_.empty()) PageSound(out_.data(), static_cast<int>(out_.size() / 2));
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
    if (skipping_ && scene_ == name) skipping_ = false;
  }

  void Key(int code) { keys_.push_back(code); }

 private:
  struct Frame {
    double due = 0;
    double ms = 0;
    const char* scene = "";
    int width = 0, height = 0;
    std::vector<uint32_t> rgba;
  };

  void Yield(bool frame) {
    if (frame) {
      PageNextFrame();
    } else {
      PageBreather();
    }
    last_yield_ = PageNow();
    ShowDue();
  }

  // Queues the refresh in the page's colours (reusing a shown frame's buffer).
  Frame& Convert(const machine::Refresh& refresh) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* c = refresh.dac + 3 * i;
      colours[i] = uint32_t{Expand6(c[0])} | uint32_t{Expand6(c[1])} << 8 |
                   uint32_t{Expand6(c[2])} << 16 | 0xFF000000u;
    }
    Frame frame;
    if (!spare_.empty()) {
      frame = std::move(spare_.back());
      spare_.pop_back();
    }
    frame.width = refresh.width;
    frame.height = refresh.height;
    frame.ms = refresh.ms;
    frame.scene = refresh.scene;
    const int count = refresh.width * refresh.height;
    frame.rgba.resize(count);
    for (int i = 0; i < count; ++i) frame.rgba[i] = colours[refresh.pixels[i]];
    queue_.push_back(std::move(frame));
    return queue_.back();
  }

  // Draws the newest frame that is due; older due ones are passed over.
  void ShowDue() {
    size_t due = 0;
    const double now = PageNow();
    while (due < queue_.size() && queue_[due].due <= now) ++due;
    if (due == 0) return;
    Draw(queue_[due - 1]);
    for (size_t i = 0; i < due; ++i) {
      spare_.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
  }

  void Draw(const Frame& frame) {
    if (!shown_) {
      shown_ = true;
      PageFirstShown(frame.scene, frame.ms);
    }
    PageDraw(reinterpret_cast<const uint8_t*>(frame.rgba.data()), frame.width, frame.height);
  }

  std::string scene_;
  bool skipping_;
  bool shown_ = false;
  double hold_ms_;
  int sound_rate_;
  double delay_ms_;
  double start_ = -1;  // page time of machine time 0
  double last_yield_ = 0;
  std::deque<Frame> queue_;   // converted, not yet due
  std::vector<Frame> spare_;  // buffers of shown frames
  std::deque<int> keys_;
  machine::SampleRate card_rate_;
  std::unique_ptr<RateConverter> converter_;
  std::vector<float> out_;
};

WebHost* current = nullptr;

}  // namespace
}  // namespace intro::host

// Runs the show once: `answer` is the question's key ('y' or 'n'), `scene` where the
// page starts showing ("" from the start). Returns the exit code, or 3 when there is
// no such scene. The page calls it through ccall with async set: the call returns at
// the first yield.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_run(int answer, const char* scene, double hold_ms,
                                              int sound_rate, double sound_delay_ms) {
  using namespace intro::host;
  PageConsole console(static_cast<char>(answer));
  WebHost host(scene, hold_ms, sound_rate, sound_delay_ms);
  current = &host;
  int code = 0;
  {
    Session session(host, console, MachineConfigFor(std::nullopt));
    code = session.Run();
  }
  current = nullptr;
  return host.scene_missed() ? 3 : code;
}

// A scan code from the page's key events (01h Esc pressed, 81h released).
extern "C" EMSCRIPTEN_KEEPALIVE void intro_key(int code) {
  if (intro::host::current != nullptr) intro::host::current->Key(code & 0xFF);
}
