// One full-screen rotozoomer frame against a plain copy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/pages.h"
#include "effects/rotozoom.h"
#include "platform/testing.h"

namespace intro {
namespace {

void BM_RotozoomScreenA(benchmark::State& state) {
  platform::ResetMachine();
  for (Page* page : {&PageA, &PageB, &PageC, &PageD}) {
    if (!AllocatePage(page)) {
      state.SkipWithError("no Page");
      return;
    }
  }
  BuildRotozoomTables();
  uint8_t* texture = PageBytes(PageA);
  for (int i = 0; i < 65536; ++i) texture[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13);
  uint16_t angle = 0;
  for (auto _ : state) {
    RotozoomScreenA(21068, 23300, 200, angle++);
    benchmark::DoNotOptimize(PageBytes(PageD));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_RotozoomScreenA);

void BM_PlainCopy64000(benchmark::State& state) {
  static uint8_t source[65536];
  static uint8_t target[65536];
  for (int i = 0; i < 65536; ++i) source[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(target, source, 64000);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_PlainCopy64000);

}  // namespace
}  // namespace intro
