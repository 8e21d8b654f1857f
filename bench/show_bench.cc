// Whole-show figures: each scene's average frame and the whole show in virtual time,
// the card playing the built-in song against libopenmpt on the same file, and the
// peak memory of a full --frames run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets_data.h"
#include "host/fixed_console.h"
#include "host/session.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "music/player.h"
#if INTRO_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A virtual host that shows nothing and times the work between refreshes.
class TimingHost final : public intro::machine::Host {
 public:
  bool live() const override { return false; }
  bool wants_pixels() const override { return false; }
  void Present(const intro::machine::Refresh& refresh) override {
    const Clock::time_point now = Clock::now();
    if (started_) {
      Scene& s = scenes_[refresh.scene];
      s.seconds += std::chrono::duration<double>(now - last_).count();
      ++s.frames;
    }
    started_ = true;
    last_ = now;
  }
  struct Scene {
    double seconds = 0;
    int frames = 0;
  };
  const std::map<std::string, Scene>& scenes() const { return scenes_; }

 private:
  bool started_ = false;
  Clock::time_point last_;
  std::map<std::string, Scene> scenes_;
};

void BM_ShowVirtualTime(benchmark::State& state) {
  for (auto _ : state) {
    TimingHost host;
    intro::host::FixedConsole console('y');
    intro::host::Session session(host, console, intro::machine::MachineConfig());
    const Clock::time_point begin = Clock::now();
    session.Run();
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    state.counters["x_realtime"] = intro::machine::MachineMilliseconds() / 1000.0 / wall;
    for (const auto& [name, scene] : host.scenes()) {
      if (name.empty() || scene.frames == 0) continue;
      state.counters["frame_ns:" + name] = scene.seconds / scene.frames * 1e9;
    }
  }
}
BENCHMARK(BM_ShowVirtualTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kSongSeconds = 60;

void BM_CardPlaysSong(benchmark::State& state) {
  intro::host::FixedConsole console('y');
  intro::machine::SetConsole(&console);
  intro::machine::ResetMachine();
  intro::PlayerInit();
  intro::machine::Gf1& card = intro::machine::Card();
  const int frames = static_cast<int>(card.OutputRate() * kSongSeconds);
  std::vector<int16_t> buffer(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < frames; done += 1024) {
      std::lock_guard guard(intro::machine::InterruptLock());
      card.Render(buffer.data(), std::min(1024, frames - done));
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(
      kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  intro::PlayerStop();
  intro::machine::SetConsole(nullptr);
}
BENCHMARK(BM_CardPlaysSong)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

#if INTRO_HAVE_OPENMPT && defined(INTRO_HAS_kAssetSongS3m)
void BM_OpenmptPlaysSong(benchmark::State& state) {
  const int rate = 38588;  // the card's 38,587.5 Hz, to the nearest whole hertz
  std::vector<int16_t> buffer(2 * 1024);
  for (auto _ : state) {
    openmpt::module module(intro::kAssetSongS3m, intro::kAssetSongS3mSize);
    module.set_repeat_count(-1);
    for (int done = 0; done < rate * kSongSeconds; done += 1024) {
      module.read_interleaved_stereo(rate, 1024, buffer.data());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(
      kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenmptPlaysSong)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

void BM_FramesRunPeakMemory(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("intro-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      execl(INTRO_BINARY, INTRO_BINARY, "--frames", dir.c_str(), "--answer", "y",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    state.counters["peak_rss_mib"] = usage.ru_maxrss / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("--frames run failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FramesRunPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
