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
#include <vector>

#include "host/png_file.h"
#include "host/rate_converter.h"
#include "host/session.h"
#include "machine/gf1.h"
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
  // `hold_ms` >= 0: render in virtual time up to the first refresh at or after it,
  // show that refresh and hold it. `sound_rate` 0: no sound output.
  WebHost(double hold_ms, int sound_rate) : hold_ms_(hold_ms), sound_rate_(sound_rate) {}

  bool live() const override { return false; }

  void Present(const machine::Refresh& refresh) override {
    // One key event per refresh, in the order the page sent them.
    if (!keys_.empty()) {
      latched_key_ = keys_.front();
      keys_.pop_front();
    }
    if (hold_ms_ >= 0) {
      if (refresh.ms >= hold_ms_) {
        Draw(refresh);
        PageHold();
      }
      if (PageNow() - last_yield_ >= kBreatherMs) Yield(false);
      return;
    }
    if (start_ < 0) start_ = PageNow() - refresh.ms;
    if (PageNow() - (start_ + refresh.ms) > kMaxLagMs) start_ = PageNow() - refresh.ms;
    // Shown at the page's first animation frame at or after the refresh's time.
    bool waited = false;
    while (start_ + refresh.ms > PageNow()) {
      Yield(true);
      waited = true;
    }
    Draw(refresh);
    if (!waited && PageNow() - last_yield_ >= kBreatherMs) Yield(true);
  }

  void CardAudio(const int16_t* frames, int count, int active_voices) override {
    if (sound_rate_ == 0) return;
    if (converter_ == nullptr || active_voices != voices_) {
      voices_ = active_voices;
      converter_ =
          std::make_unique<RateConverter>(machine::Gf1::kClockHz, active_voices, sound_rate_);
    }
    out_.clear();
    converter_->Convert(frames, count, &out_);
    if (!out_.empty()) PageSound(out_.data(), static_cast<int>(out_.size() / 2));
  }

  int KeyboardAt(double) override {
    const int code = latched_key_;
    latched_key_ = -1;
    return code;
  }

  void SceneStarted(const char* name, double ms) override { PageScene(name, ms); }

  void Key(int code) { keys_.push_back(code); }

 private:
  void Yield(bool frame) {
    if (frame) {
      PageNextFrame();
    } else {
      PageBreather();
    }
    last_yield_ = PageNow();
  }

  void Draw(const machine::Refresh& refresh) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* c = refresh.dac + 3 * i;
      colours[i] = uint32_t{Expand6(c[0])} | uint32_t{Expand6(c[1])} << 8 |
                   uint32_t{Expand6(c[2])} << 16 | 0xFF000000u;
    }
    const int count = refresh.width * refresh.height;
    rgba_.resize(count);
    for (int i = 0; i < count; ++i) rgba_[i] = colours[refresh.pixels[i]];
    PageDraw(reinterpret_cast<const uint8_t*>(rgba_.data()), refresh.width, refresh.height);
  }

  double hold_ms_;
  int sound_rate_;
  double start_ = -1;  // page time of machine time 0
  double last_yield_ = 0;
  std::vector<uint32_t> rgba_;
  std::deque<int> keys_;
  int latched_key_ = -1;
  int voices_ = 0;
  std::unique_ptr<RateConverter> converter_;
  std::vector<float> out_;
};

WebHost* current = nullptr;

}  // namespace
}  // namespace intro::host

// Runs the show once: `answer` is the question's key ('y' or 'n'). Returns the exit
// code. The page calls it through ccall with async set: it returns at the first yield.
extern "C" EMSCRIPTEN_KEEPALIVE int intro_run(int answer, double hold_ms, int sound_rate) {
  using namespace intro::host;
  PageConsole console(static_cast<char>(answer));
  WebHost host(hold_ms, sound_rate);
  current = &host;
  Session session(host, console, MachineConfigFor(std::nullopt));
  const int code = session.Run();
  current = nullptr;
  return code;
}

// A scan code from the page's key events (01h Esc pressed, 81h released).
extern "C" EMSCRIPTEN_KEEPALIVE void intro_key(int code) {
  if (intro::host::current != nullptr) intro::host::current->Key(code & 0xFF);
}
