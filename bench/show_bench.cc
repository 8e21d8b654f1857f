// Whole-show figures: each scene's average frame and the whole show in virtual time,
// the card playing the built-in song against libopenmpt on the same file, and the
// peak memory of a full --frames run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// The copy unit at the instruction set the project is built for (SSE2 on x86-64; the
// library's memcpy may use wider ones): 64,000 bytes, as one frame of mode 13h.
uint8_t copy_source[64000], copy_target[64000];
double CopyUnitNs() {
  std::vector<double> times;
  for (int i = 0; i < 51; ++i) {
    const Clock::time_point begin = Clock::now();
#if defined(__SSE2__)
    for (int k = 0; k < 64000; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy_target + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy_source + k)));
    }
#else
    std::memcpy(copy_target, copy_source, sizeof copy_target);
#endif
    benchmark::ClobberMemory();
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  std::nth_element(times.begin(), times.begin() + 25, times.end());
  return times[25];
}

// A virtual host that shows nothing and times the work between refreshes. At every
// scene start it measures the copy unit, so each scene is set against a unit taken
// next to it in time.
class TimingHost final : public intro::machine::Host {
 public:
  bool live() const override { return false; }
  bool wants_pixels() const override { return false; }
  void Present(const intro::machine::Refresh& refresh) override {
    const Clock::time_point now = Clock::now();
    if (started_) {
      scenes_[refresh.scene].frames_ns.push_back(
          std::chrono::duration<double, std::nano>(now - last_).count());
    }
    started_ = true;
    last_ = Clock::now();
  }
  void SceneStarted(const char* name, double) override {
    scenes_[name].copy_ns.push_back(CopyUnitNs());
    last_ = Clock::now();  // the unit's own time is not the scene's
  }
  struct Scene {
    std::vector<double> frames_ns;
    std::vector<double> copy_ns;
  };
  std::map<std::string, Scene>& scenes() { return scenes_; }

 private:
  bool started_ = false;
  Clock::time_point last_;
  std::map<std::string, Scene> scenes_;
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// The whole show, three times; per scene its frames' mean, median and 95th percentile
// in copy units (each run's figures against that run's units next to the scene), the
// medians of the three runs reported.
void BM_ShowVirtualTime(benchmark::State& state) {
  std::map<std::string, std::vector<double>> figures;
  std::vector<double> factors;
  for (auto _ : state) {
    for (int run = 0; run < 3; ++run) {
      TimingHost host;
      intro::host::FixedConsole console('y');
      intro::host::Session session(host, console, intro::machine::MachineConfig());
      const Clock::time_point begin = Clock::now();
      session.Run();
      const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
      factors.push_back(intro::machine::MachineMilliseconds() / 1000.0 / wall);
      for (auto& [name, scene] : host.scenes()) {
        if (name.empty() || scene.frames_ns.empty() || scene.copy_ns.empty()) continue;
        const double unit = Quantile(scene.copy_ns, 0.5);
        double sum = 0;
        for (double ns : scene.frames_ns) sum += ns;
        figures["frame_mean:" + name].push_back(sum / scene.frames_ns.size() / unit);
        figures["frame_p50:" + name].push_back(Quantile(scene.frames_ns, 0.5) / unit);
        figures["frame_p95:" + name].push_back(Quantile(scene.frames_ns, 0.95) / unit);
        figures["copy_ns:" + name].push_back(unit);
      }
    }
  }
  state.counters["x_realtime"] = Quantile(factors, 0.5);
  for (const auto& [name, values] : figures) state.counters[name] = Quantile(values, 0.5);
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
