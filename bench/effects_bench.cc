// One full-screen rotozoomer frame against a plain copy of the same number of bytes,
// and against the plain fill rule the variants are held to.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/pages.h"
#include "effects/rotozoom.h"
#include "effects/rotozoom_plain.h"
#include "machine/control.h"

namespace intro {
namespace {

using Variant = void (*)(uint16_t, uint16_t, uint16_t, uint16_t);

// One call per iteration, turning by one angle step each time. The texture has a zero
// texel in every fourth place, so that the keyed variant keeps some target bytes.
bool SetUpTextures(benchmark::State& state) {
  machine::ResetMachine();
  for (Page* page : {&PageA, &PageB, &PageC, &PageD}) {
    if (!AllocatePage(page)) {
      state.SkipWithError("no Page");
      return false;
    }
  }
  BuildRotozoomTables();
  for (Page page : {PageA, PageB}) {
    uint8_t* texture = PageBytes(page);
    for (int i = 0; i < 65536; ++i) {
      texture[i] = i % 4 == 0 ? 0 : static_cast<uint8_t>(i * 7 + (i >> 8) * 13);
    }
  }
  return true;
}

void BM_Rotozoom(benchmark::State& state, Variant variant, uint16_t zoom) {
  if (!SetUpTextures(state)) return;
  uint16_t angle = 0;
  for (auto _ : state) {
    variant(21068, 23300, zoom, angle++);
    benchmark::DoNotOptimize(PageBytes(PageD));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK_CAPTURE(BM_Rotozoom, ScreenA, RotozoomScreenA, 200);
BENCHMARK_CAPTURE(BM_Rotozoom, ScreenB, RotozoomScreenB, 320);
BENCHMARK_CAPTURE(BM_Rotozoom, BandShifted, RotozoomBandShifted, 255);
BENCHMARK_CAPTURE(BM_Rotozoom, BandKeyed, RotozoomBandKeyed, 255);

// ScreenA's frame by the plain rule (rotozoom_plain.cc): what the fast path buys.
void BM_PlainRuleRotozoomScreenA(benchmark::State& state) {
  if (!SetUpTextures(state)) return;
  uint16_t angle = 0;
  for (auto _ : state) {
    plain::Rotozoom({0, 200, false, 255, 160, 100, 160, 100}, PageBytes(PageA), PageBytes(PageD),
                    21068, 23300, 200, angle++);
    benchmark::DoNotOptimize(PageBytes(PageD));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_PlainRuleRotozoomScreenA);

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
