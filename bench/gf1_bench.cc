// Speed of the software GF1: one second of 16 looping voices, with and without the
// 2500 Hz timer interrupt the player runs on, against a plain copy of one frame's bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "machine/gf1.h"
#include "machine/ports.h"

namespace {

using intro::machine::Gf1;

constexpr uint16_t kBase = 0x220;
constexpr uint16_t kVoiceSelect = kBase + intro::kCardVoiceSelect;
constexpr uint16_t kRegisterSelect = kBase + intro::kCardRegisterSelect;
constexpr uint16_t kDataLow = kBase + intro::kCardDataLow;
constexpr uint16_t kDataHigh = kBase + intro::kCardDataHigh;
constexpr uint16_t kDramData = kBase + intro::kCardDramData;

void Write8(Gf1& card, uint8_t reg, uint8_t value) {
  card.Out8(kRegisterSelect, reg);
  card.Out8(kDataHigh, value);
}

void Write16(Gf1& card, uint8_t reg, uint16_t value) {
  card.Out8(kRegisterSelect, reg);
  card.Out16(kDataLow, value);
}

void Poke(Gf1& card, uint32_t address, int8_t value) {
  Write8(card, 0x44, static_cast<uint8_t>(address >> 16));
  Write16(card, 0x43, static_cast<uint16_t>(address));
  card.Out8(kDramData, static_cast<uint8_t>(value));
}

// The timer handler as the player has it: read the status, acknowledge, read 0x8F.
void Acknowledge(void* context, int) {
  Gf1& card = *static_cast<Gf1*>(context);
  if (card.In8(kBase + 6) & 4) {
    Write8(card, 0x45, 0);
    Write8(card, 0x45, 4);
  }
  card.Out8(kRegisterSelect, 0x8F);
  card.In8(kDataHigh);
}

// 16 voices, each looping its own waveform at its own pitch, volume and pan.
void SetUpSixteenVoices(Gf1& card, bool timer) {
  Write8(card, 0x4C, 0);
  Write8(card, 0x4C, 1);
  Write8(card, 0x0E, 0xCF);
  Write8(card, 0x4C, 7);
  for (int voice = 0; voice < 16; ++voice) {
    const uint32_t start = 0x1000 + voice * 0x4000;
    const int length = 2000 + voice * 611;
    const int period = 37 + voice * 13;
    for (int i = 0; i < length; ++i) {
      const double phase = 2.0 * std::numbers::pi * i / period;
      Poke(card, start + i, static_cast<int8_t>(std::lrint(100.0 * std::sin(phase))));
    }
    const uint32_t end = start + length;
    card.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    Write16(card, 0x09, static_cast<uint16_t>(0xE000 + voice * 0x100));
    Write16(card, 0x0A, static_cast<uint16_t>(start >> 7));
    Write16(card, 0x0B, static_cast<uint16_t>((start & 0x7F) << 9));
    Write16(card, 0x02, static_cast<uint16_t>(start >> 7));
    Write16(card, 0x03, static_cast<uint16_t>((start & 0x7F) << 9));
    Write16(card, 0x04, static_cast<uint16_t>(end >> 7));
    Write16(card, 0x05, static_cast<uint16_t>((end & 0x7F) << 9));
    Write16(card, 0x01, static_cast<uint16_t>(150 + voice * 97));
    Write8(card, 0x0C, static_cast<uint8_t>(voice % 16));
    Write8(card, 0x00, 8);
  }
  if (timer) {
    card.SetIrqCallback(Acknowledge, &card);
    card.Out8(kBase, 0x48);
    card.Out8(kBase + 0xB, 2);
    card.Out8(kBase, 0x09);
    Write8(card, 0x46, 0xFB);
    Write8(card, 0x45, 4);
    card.Out8(kBase + 8, 4);
    card.Out8(kBase + 9, 1);
  }
}

void RenderOneSecond(benchmark::State& state, bool timer) {
  Gf1 card(kBase);
  SetUpSixteenVoices(card, timer);
  const int frames = static_cast<int>(std::ceil(card.OutputRate()));
  std::vector<int16_t> out(2 * frames);
  for (auto _ : state) {
    card.Render(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames / card.OutputRate(),
                         benchmark::Counter::kIsRate);
}

void BM_Gf1Render16VoicesTimer(benchmark::State& state) { RenderOneSecond(state, true); }
BENCHMARK(BM_Gf1Render16VoicesTimer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gf1Render16Voices(benchmark::State& state) { RenderOneSecond(state, false); }
BENCHMARK(BM_Gf1Render16Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference point: copying one 320x200 frame.
void BM_Gf1PlainCopyReference(benchmark::State& state) {
  std::vector<uint8_t> source(64000, 0x5A);
  std::vector<uint8_t> target(64000);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_Gf1PlainCopyReference);

}  // namespace
