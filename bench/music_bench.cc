// Cost of the music player's interrupt-time work on the emulated machine: one sequencer
// tick of the built-in song, and the card interrupt when its status shows nothing
// pending (its cheapest path: the voice acknowledge and both end-of-interrupts).
#include <benchmark/benchmark.h>

#include "machine/control.h"
#include "machine/machine.h"
#include "music/card_config.h"
#include "music/gus.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music/song.h"

namespace {

namespace music = intro::music;

void InstallBuiltInSong() {
  intro::machine::ResetMachine();
  music::ResetPlayer();
  music::CardBasePort = 0x220;
  music::CardIrq = 5;
  music::ComputeCardPorts();
  music::ReserveSongCopy();
  music::CardReset();
  music::InstallSong();
}

// The song loops, so the ticks run over every row and effect it has.
void BM_PlayerTick(benchmark::State& state) {
  InstallBuiltInSong();
  for (auto _ : state) music::PlayerTick();
  music::ResetPlayer();
}
BENCHMARK(BM_PlayerTick);

void BM_CardInterruptNothingPending(benchmark::State& state) {
  InstallBuiltInSong();
  music::TickStep = 0;
  for (auto _ : state) {
    intro::DisableInterrupts();
    music::CardInterrupt();
  }
  music::ResetPlayer();
}
BENCHMARK(BM_CardInterruptNothingPending);

}  // namespace
