// Speed of the sample-rate converter: one second of the card's 16-voice output to
// 48 kHz, fed 256 frames at a time as the live callback feeds it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/audio_convert.h"

namespace {

using intro::host::SampleRateConverter;

void BM_ConvertOneSecondTo48k(benchmark::State& state) {
  constexpr SampleRateConverter::Rate kRate{617400, 16};
  const int frames = static_cast<int>(kRate.hz());
  std::vector<int16_t> input(static_cast<size_t>(frames) * 2);
  for (int n = 0; n < frames; ++n) {
    const double t = n / kRate.hz();
    input[n * 2] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t));
    input[n * 2 + 1] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * 3300 * t));
  }
  std::vector<int16_t> out(2 * 4096);
  for (auto _ : state) {
    SampleRateConverter converter(48000);
    for (int at = 0; at + 256 <= frames; at += 256) {
      converter.Put(input.data() + at * 2, 256, kRate);
      while (converter.Take(out.data(), 4096) > 0) {
      }
    }
    converter.Finish();
    while (converter.Take(out.data(), 4096) > 0) {
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOneSecondTo48k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
