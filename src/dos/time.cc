// Machine time on DOS. A live run's time is the PIT's: IRQ 0 comes when it comes, and
// the hooks have nothing to do but count. A frames run moves time as the emulated PC's
// virtual time does, so that each refresh shows what the native --frames shows: time
// stands between refresh boundaries (k / kRetraceHz s), moves to the next boundary when a
// frame is finished, a wait idles or the retrace is polled, and IRQ 0 is delivered at
// time reads for every PIT period passed. The real PIT is left alone.
#include "dos/console.h"
#include "dos/cpu.h"
#include "dos/interrupts.h"
#include "dos/run.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/show_hooks.h"

namespace intro::time_sync {
int fast_syncs_left = 0;
}  // namespace intro::time_sync

namespace intro::dos {

uint8_t CurrentVideoMode();

namespace {

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kRefreshesPerSecond = kRetraceHz;
constexpr int kSpinGuard = 4'000'000;  // time reads without progress before time moves

// --- frames run: virtual time ---
uint64_t now = 0;  // PIT input clocks since the start
uint64_t refresh_index = 0;
bool frame_pending = false;
int spins = 0;
uint64_t retrace_consumed = ~0ull;
int fast_syncs_granted = 0;
const char* scene = "";
// The PIT's channel 0 as the program has programmed it.
uint32_t divisor = 0x10000;
uint8_t divisor_low = 0;
bool expect_high = false;
uint64_t epoch = 0;
uint64_t delivered = 0;

// --- live run ---
uint32_t live_divisor = 0x10000;
bool live_pit_changed = false;
uint8_t live_low = 0;
bool live_expect_high = false;
volatile uint64_t live_clock = 0;

struct SceneCount {
  const char* name;
  uint32_t frames;
  uint64_t start_clock;
  uint64_t end_clock;
};
SceneCount scene_counts[8];
int scene_count = 0;
uint32_t frames_now = 0;

uint64_t BoundaryClock(uint64_t k) {
  // round(k * kPitHz / kRetraceHz): never a tie, since kPitHz / 2 is odd.
  return (k * kPitHz * 2 + kRefreshesPerSecond) / (2 * kRefreshesPerSecond);
}

uint64_t NextPeriodEnd() { return epoch + (delivered + 1) * divisor; }

void EndFastSyncs() {
  if (fast_syncs_granted == 0) return;
  spins += fast_syncs_granted - time_sync::fast_syncs_left;
  fast_syncs_granted = time_sync::fast_syncs_left = 0;
}

void NextRefresh() {
  EndFastSyncs();
  spins = 0;
  frame_pending = false;
  ++refresh_index;
  now = BoundaryClock(refresh_index);
  if (CurrentVideoMode() != 3) FrameRefresh(refresh_index - 1, now, scene);
}

void Sync() {
  if (frame_pending || spins > kSpinGuard) NextRefresh();
}

// What the BIOS timer does in a frames run: nothing it could reach (the real one keeps
// its own time from the real PIT).
void NoTimerHandler() {}

uint64_t LiveClock() {
  const uint32_t flags = FlagsThenDisable();
  const uint64_t clock = live_clock;
  RestoreFlags(flags);
  return clock;
}

}  // namespace

void StartTime() {}

void VirtualDeliverTimer() {
  EndFastSyncs();
  if (VirtualInterruptsDisabled()) return;
  if (now < NextPeriodEnd()) return;
  const uint64_t due = (now - epoch) / divisor;
  while (delivered < due) {
    ++delivered;
    InterruptHandler handler = VirtualTimerVector();
    CallHandler(handler != nullptr ? handler : NoTimerHandler);
  }
}

void VirtualPitWrite(uint16_t port, uint8_t value) {
  if (port == kPitCommand) {
    if ((value & 0xC0) == 0) expect_high = false;  // channel 0
    return;
  }
  if (!expect_high) {
    divisor_low = value;
    expect_high = true;
    return;
  }
  expect_high = false;
  VirtualDeliverTimer();  // periods of the old rate that have passed still count
  const uint32_t d = divisor_low | static_cast<uint32_t>(value) << 8;
  divisor = d == 0 ? 0x10000 : d;
  epoch = now;
  delivered = 0;
}

uint8_t VirtualInputStatus() {
  if (frame_pending || retrace_consumed == refresh_index) NextRefresh();
  retrace_consumed = refresh_index;
  return 0x09;
}

void VirtualBeforeModeSet(uint8_t current_mode) {
  // A finished frame stays on screen until the mode changes: it shows for one refresh.
  if (frame_pending && current_mode != 3) NextRefresh();
}

void LivePitWrite(uint16_t port, uint8_t value) {
  if (port == kPitCommand) {
    if ((value & 0xC0) == 0) live_expect_high = false;
    return;
  }
  if (!live_expect_high) {
    live_low = value;
    live_expect_high = true;
    return;
  }
  live_expect_high = false;
  const uint32_t d = live_low | static_cast<uint32_t>(value) << 8;
  live_divisor = d == 0 ? 0x10000 : d;
  live_pit_changed = live_divisor != 0x10000;
}

bool LivePitChanged() { return live_pit_changed; }

void CountTimerPeriod() {
  if (!options.frames) live_clock = live_clock + live_divisor;
}

uint32_t MachineMilliseconds() {
  const uint64_t clock = options.frames ? now : LiveClock();
  return static_cast<uint32_t>(clock * 1000 / kPitHz);
}

void PrintStatistics() {
  const uint64_t end = LiveClock();
  if (scene_count > 0) scene_counts[scene_count - 1].end_clock = end;
  WriteOutput("scene,frames,ms,fps\r\n", 21);
  for (int i = 0; i < scene_count; ++i) {
    const SceneCount& s = scene_counts[i];
    const uint64_t clocks = s.end_clock - s.start_clock;
    const uint64_t hundredths = clocks == 0 ? 0 : uint64_t{s.frames} * kPitHz * 100 / clocks;
    Line line;
    line.Text(s.name).Char(',').Decimal(s.frames).Char(',').Decimal(clocks * 1000 / kPitHz);
    line.Char(',').Fixed(hundredths, 2).Text("\r\n");
    WriteOutput(line.c_str(), line.size());
  }
  Line line;
  line.Text("interrupts in ").Decimal(end * 1000 / kPitHz).Text(" ms:");
  for (int irq = 0; irq < 16; ++irq) {
    if (InterruptsDispatched(irq) != 0) {
      line.Text(" IRQ ")
          .Decimal(static_cast<uint64_t>(irq))
          .Char(' ')
          .Decimal(InterruptsDispatched(irq));
    }
  }
  line.Text("\r\n");
  WriteOutput(line.c_str(), line.size());
}

}  // namespace intro::dos

// --- show_hooks.h -------------------------------------------------------------------------

namespace intro {
using namespace dos;

void SyncMachineTimeFully() {
  if (!options.frames) return;
  EndFastSyncs();
  // The common case, read once per pixel by some scenes: nothing is due yet.
  const auto nothing_due = [] { return !frame_pending && now < NextPeriodEnd(); };
  if (nothing_due() && ++spins <= kSpinGuard) {
  } else {
    Sync();
    VirtualDeliverTimer();
  }
  // Until something ends the grant, each further sync would take the first branch.
  if (nothing_due() && spins < kSpinGuard) {
    fast_syncs_granted = time_sync::fast_syncs_left = kSpinGuard - spins;
  }
}

void DeliverDueInterrupts() {
  if (options.frames) VirtualDeliverTimer();
}

void FrameFinished() {
  if (options.frames) {
    EndFastSyncs();
    frame_pending = true;
    return;
  }
  ++frames_now;
  if (scene_count > 0) ++scene_counts[scene_count - 1].frames;
}

void IdleUntilNextRefresh() {
  if (options.frames) {
    NextRefresh();
    VirtualDeliverTimer();
    return;
  }
  // The next start of a vertical retrace.
  while ((PortIn8(kInputStatus) & 0x08) != 0) {
  }
  while ((PortIn8(kInputStatus) & 0x08) == 0) {
  }
}

void SceneStarted(const char* name) {
  scene = name;
  if (options.frames) {
    FrameSceneStarted();
    return;
  }
  const uint64_t clock = LiveClock();
  if (scene_count > 0) scene_counts[scene_count - 1].end_clock = clock;
  if (scene_count < 8) scene_counts[scene_count++] = {name, 0, clock, clock};
}

void ReportProblem(const char* message) { PrintLine(message); }

}  // namespace intro
