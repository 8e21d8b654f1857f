// The limit --frames is held to: the same PNG files, encoded with libdeflate and
// written by one plain worker per usable processor, with no handoffs at all. The
// whole show's refreshes are taken into memory first (each run of equal refreshes
// once, about 0.8 GB), untimed; then each worker encodes every N-th distinct refresh
// and writes its file and those of the equal refreshes after it. Run it pinned, as
// bench/output-runs does: `taskset -c 0-3 build-bench/bench/frames_limit [RUNS]`.
// Prints the median, fastest and slowest run, the context switches and the bytes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/files/png_encoder.h"
#include "host/fixed_console.h"
#include "host/processors.h"
#include "host/session.h"
#include "machine/host_interface.h"

namespace {

struct Distinct {
  int width = 0, height = 0;
  std::vector<uint8_t> scanlines;  // the image data: each row behind its filter byte
  std::array<uint8_t, 768> dac{};
  std::vector<uint64_t> indices;  // the refreshes that show it, in a row
};

// Every refresh of a full run with the music, as a --frames run takes them.
class CapturingHost final : public intro::machine::Host {
 public:
  bool live() const override { return false; }
  void Present(const intro::machine::Refresh& r) override {
    const size_t size = static_cast<size_t>(r.width) * r.height;
    if (!frames.empty()) {
      Distinct& last = frames.back();
      if (last.width == r.width && last.height == r.height &&
          std::memcmp(last.dac.data(), r.dac, 768) == 0 &&
          std::equal(r.pixels, r.pixels + size, pixels_.begin())) {
        last.indices.push_back(r.index);
        return;
      }
    }
    pixels_.assign(r.pixels, r.pixels + size);
    Distinct& f = frames.emplace_back();
    f.width = r.width;
    f.height = r.height;
    const size_t row_bytes = static_cast<size_t>(r.width) + 1;
    f.scanlines.assign(row_bytes * r.height, 0);
    for (int y = 0; y < r.height; ++y) {
      std::memcpy(&f.scanlines[row_bytes * y + 1], r.pixels + static_cast<size_t>(r.width) * y,
                  r.width);
    }
    std::memcpy(f.dac.data(), r.dac, 768);
    f.indices.push_back(r.index);
  }
  std::vector<Distinct> frames;

 private:
  std::vector<uint8_t> pixels_;  // the last distinct refresh's
};

struct Usage {
  long switches;
  double cpu_s;
};
Usage Used() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {usage.ru_nvcsw + usage.ru_nivcsw, s(usage.ru_utime) + s(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  CapturingHost host;
  {
    intro::host::FixedConsole console('y');
    intro::host::Session session(host, console, intro::host::HostMachineConfig(70));
    session.Run();
  }
  const std::vector<Distinct>& frames = host.frames;
  const int workers = intro::host::UsableProcessors();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("intro-frames-limit-" + std::to_string(getpid()));
  std::vector<double> seconds;
  std::vector<long> switches;
  std::vector<double> cpu;
  uint64_t bytes = 0, files = 0;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
      std::perror("frames_limit");
      return 1;
    }
    std::vector<uint64_t> worker_bytes(workers), worker_files(workers);
    const Usage before = Used();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        intro::host::IndexedPngEncoder encoder;
        for (size_t i = static_cast<size_t>(w); i < frames.size(); i += workers) {
          const Distinct& f = frames[i];
          const std::span<const uint8_t> png =
              encoder.EncodeScanlines(f.width, f.height, f.scanlines.data(), f.dac.data());
          for (const uint64_t index : f.indices) {
            char name[32];
            std::snprintf(name, sizeof name, "%06" PRIu64 ".png", index);
            const int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || write(fd, png.data(), png.size()) != static_cast<ssize_t>(png.size()) ||
                close(fd) != 0) {
              std::perror("frames_limit");
              std::exit(1);
            }
            worker_bytes[w] += png.size();
            ++worker_files[w];
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const Usage after = Used();
    switches.push_back(after.switches - before.switches);
    cpu.push_back(after.cpu_s - before.cpu_s);
    close(dir_fd);
    bytes = files = 0;
    for (int w = 0; w < workers; ++w) {
      bytes += worker_bytes[w];
      files += worker_files[w];
    }
  }
  std::filesystem::remove_all(dir);
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  std::sort(switches.begin(), switches.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf(
      "frames limit: %.3f s (median of %d, %.3f-%.3f s), %d workers, CPU %.2f s, %ld context "
      "switches, %" PRIu64 " files of %zu distinct refreshes, %" PRIu64 " bytes\n",
      sorted[sorted.size() / 2], runs, sorted.front(), sorted.back(), workers, cpu[cpu.size() / 2],
      switches[switches.size() / 2], files, frames.size(), bytes);
  return 0;
}
