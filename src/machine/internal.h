// The machine's parts and the few routines its files share. Only src/machine uses it.
#ifndef INTRO_MACHINE_INTERNAL_H_
#define INTRO_MACHINE_INTERNAL_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/machine_time.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/vga.h"

namespace intro::machine {

// Machine time in milliseconds and in PIT input clocks.
inline double MillisecondsOf(uint64_t clock) {
  return static_cast<double>(clock) * 1000.0 / kPitHz;
}
inline double ClocksOf(double milliseconds) { return milliseconds * kPitHz / 1000.0; }

uint64_t MachineClock();
void DeliverTimer();
uint8_t ReadInputStatus();
int HostKeyboard();

// Conventional memory up to the video window, and the 64 KiB a segment can reach past it.
inline constexpr uint32_t kConventionalBytes = 0xA000 * 16u + 0x10000u;

struct MemoryBlock {
  Segment segment;
  uint16_t paragraphs;
};

struct Machine {
  explicit Machine(const MachineConfig& config);

  MachineConfig config;
  InterruptFlagLock lock;
  // Set whenever the PIC may have something to pass on; cleared once it has nothing.
  std::atomic<bool> irq_hint{false};

  // Conventional memory and the DOS allocator's blocks.
  std::vector<uint8_t> conventional;
  std::vector<MemoryBlock> blocks;
  int allocation_count = 0;

  std::array<InterruptHandler, 256> vectors{};
  std::array<InterruptHandler, 256> initial_vectors{};
  uint8_t initial_masks[2] = {0, 0};
  uint32_t initial_pit_divisor = 0x10000;
  uint32_t bios_ticks = 0;

  PicPair pic;
  Pit pit{MachineClock, DeliverTimer};
  KeyboardController keyboard{HostKeyboard};
  Vga vga{ReadInputStatus};
  Gf1 card;
  Bus bus;

  // Machine time: PIT input clocks since the start, and refresh boundaries reached.
  uint64_t now = 0;
  uint64_t refresh_index = 0;
  bool frame_pending = false;
  int spins = 0;  // time reads since the last refresh
  VirtualTime virtual_time;
  LiveTime live_time;
  MachineTime* time = &virtual_time;

  // The card's output so far, in virtual time.
  bool card_live = false;
  uint64_t card_epoch = 0;         // machine clock where the current rate began
  uint64_t card_epoch_frames = 0;  // frames rendered before it
  uint64_t card_frames = 0;
  uint64_t card_clock = 0;  // machine clock the card output has reached
  double card_rate = 0;

  std::string scene;
};

// The machine, made on first use. Inline: every port access starts here.
extern Machine* current_machine;
void MakeMachine();
inline Machine& M() {
  if (current_machine == nullptr) [[unlikely]]
    MakeMachine();
  return *current_machine;
}
Host& CurrentHostOrNull();
Console* CurrentConsole();

// Interrupts (interrupts.cc).
void RaiseIrq(int line);
void MaybeDeliver();
void InstallBiosHandlers(Machine& m);
// What vector 8 does with no handler installed (a chain to nothing).
void DefaultTimerHandler();
extern thread_local bool cli_held;

// Every refresh begins here: the spin count and the finished frame are taken, and the
// keyboard port starts a new frame unless a finished one is shown.
void BeginRefresh();
// Fast time syncs (see show_hooks.h): counts those taken as spins and ends the grant,
// before anything changes machine time, the timer, the time policy or a pending frame.
void EndFastSyncs();
// Ends the grant without counting (the machine is about to go).
void DropFastSyncs();
// The refresh that shows now, presented to the host unless in text mode.
Refresh BuildRefresh();
void Present();
// Renders the card's output up to machine clock `clock` (virtual time).
void RenderCardTo(uint64_t clock);
// Machine clock of refresh boundary `k` in virtual time.
uint64_t BoundaryClock(uint64_t k);

}  // namespace intro::machine

#endif  // INTRO_MACHINE_INTERNAL_H_
