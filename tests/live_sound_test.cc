// The live sound as heard: SDL's disk driver writes what the device would play, a
// thread notes when each block is written, and the sound after a resume is found in
// the virtual run's sound by cross-correlation. A pause fades the sound out and in;
// after a pause, and after a pause with 70 steps, the sound plays at the picture's
// machine time (in a real window on Xvfb where there is one); steps play nothing; the
// volume keys and mute scale the sound.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_convert.h"
#include "host/fixed_console.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "live_script.h"
#include "machine/control.h"
#include "virtual_display.h"

// A sanitizer build: what D-Bus keeps under X11 is not the program's leak.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace intro::host {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;  // the device's, which the disk driver takes as asked

double Now() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Rms(const float* x, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return n > 0 ? std::sqrt(sum / n) : 0;
}

// The virtual run's sound at kRate, mono, from machine time 0 up to `until_ms`.
std::vector<float> VirtualSound(double until_ms) {
  class Capture final : public Sink {
   public:
    explicit Capture(size_t frames) : limit_(frames) {}
    bool wants_pixels() const override { return false; }
    void Sound(const int16_t* frames, int count, machine::SampleRate rate) override {
      if (mono.size() >= limit_) return;
      converter_.Put(frames, count, rate);
      int16_t out[2 * 1024];
      for (int n; (n = converter_.Take(out, 1024)) > 0;) {
        for (int i = 0; i < n; ++i) mono.push_back((out[2 * i] + out[2 * i + 1]) * 0.5f);
      }
    }
    std::vector<float> mono;

   private:
    size_t limit_;
    SampleRateConverter converter_{kRate};
  } capture(static_cast<size_t>(until_ms * kRate / 1000));
  RunVirtual(capture);
  return capture.mono;
}

// Notes the wall time at which the file grows, every quarter millisecond. The device
// hands the driver kCallbackFrames at a time (as the host asks), and the C library's
// buffer writes some of them out only with the next: the last block of a growth was
// made at the growth, each one before it a block's time earlier.
constexpr int kCallbackFrames = 1024;
class FileWatch {
 public:
  struct Growth {
    double ms;
    uintmax_t frames;
  };
  explicit FileWatch(fs::path path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~FileWatch() { Stop(); }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // When frame `frame` was made (and played on from there at the device's pace, which
  // the growths over the second around it give).
  double MadeAt(size_t frame) const {
    size_t k = 0;
    while (k < growth_.size() && growth_[k].frames <= frame) ++k;
    if (k == growth_.size()) return -1;
    size_t first = k, last = k;
    while (first > 0 && growth_[k].ms - growth_[first - 1].ms < 1000) --first;
    while (last + 1 < growth_.size() && growth_[last + 1].ms - growth_[k].ms < 1000) ++last;
    const double rate = last > first ? (growth_[last].frames - growth_[first].frames) /
                                           (growth_[last].ms - growth_[first].ms)
                                     : kRate / 1000.0;
    const double block_start = static_cast<double>(growth_[k].frames) - kCallbackFrames;
    return growth_[k].ms + (static_cast<double>(frame) - block_start) / rate;
  }
  // The frame made at wall time `ms`, near enough for a window well inside a stretch.
  size_t FrameAt(double ms) const {
    for (const Growth& g : growth_) {
      if (g.ms < ms) continue;
      const double frame = g.frames - kCallbackFrames - (g.ms - ms) * kRate / 1000;
      return frame > 0 ? static_cast<size_t>(frame) : 0;
    }
    return 0;
  }

 private:
  void Run() {
    uintmax_t last = 0;
    while (running_) {
      struct stat st;
      if (::stat(path_.c_str(), &st) == 0 && static_cast<uintmax_t>(st.st_size) / 4 != last) {
        last = static_cast<uintmax_t>(st.st_size) / 4;
        growth_.push_back({Now(), last});
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }
  fs::path path_;
  std::atomic<bool> running_{true};
  std::vector<Growth> growth_;
  std::thread thread_;
};

// What SDL's disk driver plays, in a file of its own while this lives, and when each
// part of it was written.
class DiskSound {
 public:
  explicit DiskSound(const std::string& name) : raw_(Prepared(name)), watch_(raw_) {}
  ~DiskSound() {
    unsetenv("SDL_DISKAUDIOFILE");
    fs::remove(raw_);
  }
  // Ends the watch: the interleaved stereo frames written.
  std::vector<int16_t> Frames() {
    watch_.Stop();
    std::ifstream in(raw_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> frames(bytes.size() / 4 * 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
  }
  // The same, mono.
  std::vector<float> Mono() {
    const std::vector<int16_t> frames = Frames();
    std::vector<float> mono(frames.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
    return mono;
  }
  const FileWatch& watch() const { return watch_; }

 private:
  static fs::path Prepared(const std::string& name) {
    const fs::path raw = fs::temp_directory_path() / (name + std::to_string(getpid()) + ".raw");
    fs::remove(raw);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    return raw;
  }
  fs::path raw_;
  FileWatch watch_;
};

// Where `window` (kRate mono) lies in `reference`, in frames, searched within
// `from`..`to`: coarsely on 8-frame means, then frame by frame around the best.
struct Match {
  double frame = -1;
  double correlation = 0;  // normalised, 1 for the same shape
};
Match Find(const std::vector<float>& window, const std::vector<float>& reference, long from,
           long to) {
  auto score = [&](long at, int step) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + step <= window.size(); i += step) {
      double x = 0, y = 0;
      for (int k = 0; k < step; ++k) {
        x += window[i + k];
        y += reference[static_cast<size_t>(at) + i + k];
      }
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  };
  from = std::max(from, 0L);
  to = std::min(to, static_cast<long>(reference.size() - window.size()) - 1);
  Match best;
  long coarse = from;
  for (long at = from; at <= to; at += 8) {
    const double c = score(at, 8);
    if (c > best.correlation) {
      best.correlation = c;
      coarse = at;
    }
  }
  best.correlation = 0;
  for (long at = std::max(from, coarse - 16); at <= std::min(to, coarse + 16); ++at) {
    const double c = score(at, 1);
    if (c > best.correlation) {
      best.correlation = c;
      best.frame = static_cast<double>(at);
    }
  }
  return best;
}

// The live show with the music from the swinging scene on, heard through the disk
// driver; in a window on `x_display` when one is given.
int RunWithSound(Script& script, const std::string& x_display = "") {
  LiveOptions options;
  options.answer = 'y';
  options.scene = "swinging";
  return script.Run(options, "disk", x_display);
}

struct Shown {
  double wall_ms;
  double ms;  // machine time of the refresh
};

TEST(LiveSound, PauseFadesTheSoundOutAndResumeFadesItIn) {
  DiskSound sound("intro-live-fades-");
  Script script;
  int presented = 0;
  double paused_at = 0;
  bool resumed = false;
  script.presented = [&](const machine::Refresh&) {
    ++presented;
    if (presented == 90) Press(SDL_SCANCODE_SPACE);
    if (resumed && presented == 200) Press(SDL_SCANCODE_ESCAPE);
  };
  script.holding = [&] {
    if (paused_at == 0) paused_at = script.Seconds();
    if (!resumed && script.Seconds() - paused_at > 0.5) {
      resumed = true;
      Press(SDL_SCANCODE_SPACE);
    }
  };
  EXPECT_EQ(RunWithSound(script), 0);
  ASSERT_TRUE(resumed);
  const std::vector<int16_t> frames = sound.Frames();
  std::vector<int> level(frames.size() / 2);  // per frame, the louder channel
  for (size_t i = 0; i < level.size(); ++i) {
    level[i] = std::max(std::abs(static_cast<int>(frames[2 * i])),
                        std::abs(static_cast<int>(frames[2 * i + 1])));
  }
  // The pause: the longest silence with sound on both sides.
  size_t best_start = 0, best_length = 0;
  for (size_t i = 0; i < level.size();) {
    size_t j = i;
    while (j < level.size() && level[j] == 0) ++j;
    if (j > i && i > 0 && j < level.size() && j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j + 1;
  }
  ASSERT_GT(best_length, 48000u / 4) << "no pause in the sound";
  auto peak = [&](size_t from, size_t to) {
    return *std::max_element(level.begin() + static_cast<long>(from),
                             level.begin() + static_cast<long>(to));
  };
  const size_t end = best_start + best_length;
  ASSERT_GT(best_start, 48000u / 10);
  ASSERT_LT(end + 48000u / 10, level.size());
  // Music before and after, falling to silence over the last milliseconds before the
  // pause and rising from it after, with no step at either edge.
  const int before = peak(best_start - 4800, best_start - 480);
  const int after = peak(end + 480, end + 4800);
  EXPECT_GT(before, 1000);
  EXPECT_GT(after, 1000);
  EXPECT_LT(peak(best_start - 24, best_start), before / 8);
  EXPECT_LT(peak(end, end + 24), after / 8);
}

TEST(LiveSound, AfterPausesAndStepsTheSoundPlaysAtThePicturesTime) {
  // The window on a virtual X server, as a viewer has it, where Xvfb can be started.
  std::optional<testing_support::VirtualDisplay> x_server;
  if (std::system("command -v Xvfb >/dev/null") == 0) x_server.emplace();
  const std::string x_display = x_server ? x_server->name() : "";
  RecordProperty("window", x_display.empty() ? "dummy" : "Xvfb");
  DiskSound sound("intro-live-sync-");

  // Play 1 s, pause 0.3 s, play 1 s, pause and step 70 times, play 1 s.
  Script script;
  std::vector<Shown> shown;
  enum Phase { kPlay1, kPaused1, kPlay2, kStepping, kPlay3, kDone } phase = kPlay1;
  int in_phase = 0, steps = 0;
  double phase_started = 0;
  size_t presented_at_step = 0;
  auto next = [&](Phase p) {
    phase = p;
    in_phase = 0;
    phase_started = script.Seconds();
  };
  script.presented = [&](const machine::Refresh& r) {
    shown.push_back({Now(), r.ms});
    ++in_phase;
    if (phase == kPlay1 && in_phase == 70) {
      Press(SDL_SCANCODE_SPACE);
      next(kPaused1);
    } else if (phase == kPlay2 && in_phase == 70) {
      Press(SDL_SCANCODE_SPACE);
      next(kStepping);
    } else if (phase == kPlay3 && in_phase == 70) {
      Press(SDL_SCANCODE_ESCAPE);
      next(kDone);
    }
  };
  script.holding = [&] {
    const double held = script.Seconds() - phase_started;
    if (phase == kPaused1 && held > 0.3) {
      Press(SDL_SCANCODE_SPACE);
      next(kPlay2);
    } else if (phase == kStepping && held > 0.3) {
      if (steps == 70) {
        Press(SDL_SCANCODE_SPACE);
        next(kPlay3);
      } else if (steps == 0 || shown.size() > presented_at_step) {
        presented_at_step = shown.size();
        ++steps;
        Press(SDL_SCANCODE_PERIOD);
      }
    }
  };
  EXPECT_EQ(RunWithSound(script, x_display), 0);
  const std::vector<float> heard = sound.Mono();
  ASSERT_FALSE(script.gave_up);
  ASSERT_EQ(phase, kDone);
  EXPECT_EQ(steps, 70);

  // Where the sound starts again: the ends of the silences longer than 0.2 s.
  std::vector<size_t> starts;
  std::vector<size_t> silences;
  for (size_t i = 0; i < heard.size();) {
    size_t j = i;
    while (j < heard.size() && heard[j] == 0) ++j;
    if (i > 0 && j < heard.size() && j - i > kRate / 5) {
      starts.push_back(j);
      silences.push_back(j - i);
    }
    i = j + 1;
  }
  ASSERT_EQ(starts.size(), 2u) << "the two pauses in the sound";
  // The steps (each at least a pass of the pause loop) played nothing.
  EXPECT_GT(silences[1], static_cast<size_t>(0.3 * kRate + 70 * kRate / 100));

  const std::vector<float> reference = VirtualSound(shown.back().ms + 3000);
  const char* names[] = {"after a pause", "after 70 steps"};
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(names[n]);
    // 300 ms of the sound once it has faded in, and when it was played.
    const size_t at = starts[n] + kRate / 50;
    const std::vector<float> window(heard.begin() + static_cast<long>(at),
                                    heard.begin() + static_cast<long>(at + kRate * 3 / 10));
    const double played = sound.watch().MadeAt(at);
    ASSERT_GT(played, 0);
    // The picture's machine time against the wall clock while that sound played: each
    // refresh is on the screen from the script's sight of the one before (the end of
    // its pacing) to its own, seen at the middle of that.
    std::vector<double> lead;
    for (size_t i = 1; i < shown.size(); ++i) {
      const double middle = (shown[i - 1].wall_ms + shown[i].wall_ms) / 2;
      if (middle >= played && middle < played + 300) lead.push_back(shown[i].ms - middle);
    }
    ASSERT_GT(lead.size(), 10u);
    std::nth_element(lead.begin(), lead.begin() + lead.size() / 2, lead.end());
    const double picture_ms = played + lead[lead.size() / 2];
    const long expected = std::lround(picture_ms * kRate / 1000);
    const Match match = Find(window, reference, expected - 2 * kRate, expected + 2 * kRate);
    EXPECT_GT(match.correlation, 0.9) << "the sound is not the show's";
    const double offset_ms = match.frame * 1000 / kRate - picture_ms;
    RecordProperty(n == 0 ? "offset_ms_after_pause" : "offset_ms_after_steps",
                   std::to_string(offset_ms));
    EXPECT_LE(std::fabs(offset_ms), 20)
        << "the sound is " << offset_ms << " ms ahead of the picture at " << picture_ms << " ms";
  }
}

// Five Down presses make the sound a quarter as loud (50 %, squared), m silences it
// and gives it back, five Up presses make it whole again.
TEST(LiveSound, VolumeKeysAndMuteScaleTheSound) {
  DiskSound sound("intro-live-volume-");
  Script script;
  std::vector<Shown> shown;
  std::vector<double> pressed;  // when each group of keys went
  script.presented = [&](const machine::Refresh& r) {
    shown.push_back({Now(), r.ms});
    if (shown.size() % 70 != 0) return;
    pressed.push_back(Now());
    switch (shown.size() / 70) {
      case 1:
        for (int i = 0; i < 5; ++i) Press(SDL_SCANCODE_DOWN);
        break;
      case 2:
      case 3:
        Press(SDL_SCANCODE_M);
        break;
      case 4:
        for (int i = 0; i < 5; ++i) Press(SDL_SCANCODE_UP);
        break;
      default:
        Press(SDL_SCANCODE_ESCAPE);
        break;
    }
  };
  EXPECT_EQ(RunWithSound(script), 0);
  const std::vector<float> heard = sound.Mono();
  ASSERT_FALSE(script.gave_up);
  ASSERT_EQ(pressed.size(), 5u);
  const std::vector<float> reference = VirtualSound(shown.back().ms + 3000);

  // Half a second before the first keys, and after each group of them.
  const struct {
    double from_ms;
    double amplitude;
  } kStretches[] = {{pressed[0] - 700, 1},
                    {pressed[0] + 200, 0.25},
                    {pressed[1] + 200, 0},
                    {pressed[2] + 200, 0.25},
                    {pressed[3] + 200, 1}};
  for (const auto& stretch : kStretches) {
    SCOPED_TRACE(stretch.amplitude);
    const size_t at = sound.watch().FrameAt(stretch.from_ms);
    const size_t length = kRate / 2;
    ASSERT_GT(at, 0u);
    ASSERT_LT(at + length, heard.size());
    const double level = Rms(&heard[at], length);
    if (stretch.amplitude == 0) {
      EXPECT_EQ(level, 0);
      continue;
    }
    // The same music in the virtual run, where it is there.
    const std::vector<float> window(heard.begin() + static_cast<long>(at),
                                    heard.begin() + static_cast<long>(at + length));
    const long near =
        std::lround((shown.front().ms + stretch.from_ms - shown.front().wall_ms) * kRate / 1000);
    const Match match = Find(window, reference, near - 2 * kRate, near + 2 * kRate);
    ASSERT_GT(match.correlation, 0.9);
    const double full = Rms(&reference[static_cast<size_t>(match.frame)], length);
    EXPECT_NEAR(level / full, stretch.amplitude, 0.03 * stretch.amplitude + 0.005);
  }
}

}  // namespace
}  // namespace intro::host
