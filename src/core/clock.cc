#include "core/clock.h"

#include "core/pages.h"
#include "machine/show_hooks.h"

namespace intro {

uint16_t TimerDivisor = 0;
int32_t ChainAccumulator = 0;
InterruptHandler SavedTimerVector = nullptr;

namespace {
// Written by ClockInterrupt, read and reset by the main flow: one 16-bit access each.
volatile uint16_t tick_count = 0;
// The timer's input clock as the program reckons it when it picks a divisor
// (1,193,181.8 Hz cut to a whole number); the emulated crystal runs at the rounded
// 1,193,182 Hz, which sets how long one divisor period lasts in machine time.
constexpr uint32_t kPitInputHz = 1193181;
}  // namespace

uint16_t TickCount() {
  SyncMachineTime();
  return tick_count;
}

bool SteadyTickCount(int reads, uint16_t* value) {
  // Each read of the run would only count one of the syncs granted.
  if (time_sync::fast_syncs_left < reads) return false;
  time_sync::fast_syncs_left -= reads;
  *value = tick_count;
  return true;
}

void SetTickCount(uint16_t value) {
  DeliverDueInterrupts();  // milliseconds already passed count before the reset
  tick_count = value;
}

void InstallTimerHandler(InterruptHandler handler, uint16_t rate) {
  ChainAccumulator = 0;
  TimerDivisor = static_cast<uint16_t>(kPitInputHz / rate);
  SavedTimerVector = GetVector(8);
  SetVector(8, handler);
  Out8(kPitCommand, 0x34);
  Out8(kPitChannel0, static_cast<uint8_t>(TimerDivisor));
  Out8(kPitChannel0, static_cast<uint8_t>(TimerDivisor >> 8));
}

void RestoreTimer() {
  Out8(kPitCommand, 0x34);
  Out8(kPitChannel0, 0);
  Out8(kPitChannel0, 0);
  SetVector(8, SavedTimerVector);
}

void StartClock() { InstallTimerHandler(ClockInterrupt, 1000); }

void StopClock() { RestoreTimer(); }

void ClockInterrupt() {
  tick_count = static_cast<uint16_t>(tick_count + 1);
  ChainAccumulator += TimerDivisor;
  if (ChainAccumulator >= 65536) {
    ChainAccumulator -= 65536;
    CallHandler(SavedTimerVector);  // it sends its own end-of-interrupt
  } else {
    Out8(kPicMasterCommand, kEndOfInterrupt);
  }
}

void WaitWhileTickAtMost(uint16_t limit) {
  while (TickCount() <= limit) IdleUntilNextRefresh();
}

}  // namespace intro
