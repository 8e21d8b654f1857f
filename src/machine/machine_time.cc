#include "machine/machine_time.h"

#include <algorithm>

#include "machine/internal.h"
#include "machine/show_hooks.h"

namespace intro::time_sync {
int fast_syncs_left = 0;
}  // namespace intro::time_sync

namespace intro::machine {
namespace {

constexpr int kSpinGuard = 4'000'000;  // time reads without progress before time moves

int fast_syncs_granted = 0;  // by the last full sync (see time_sync::fast_syncs_left)

void PresentPendingFrame() {
  if (M().frame_pending) M().time->NextRefresh();
}

}  // namespace

void EndFastSyncs() {
  if (fast_syncs_granted == 0) return;
  M().spins += fast_syncs_granted - time_sync::fast_syncs_left;
  fast_syncs_granted = time_sync::fast_syncs_left = 0;
}

void DropFastSyncs() { fast_syncs_granted = time_sync::fast_syncs_left = 0; }

// A refresh that shows no newly finished frame (a wait, a retrace) starts a new frame
// for the keyboard port.
void BeginRefresh() {
  Machine& m = M();
  EndFastSyncs();
  m.spins = 0;
  if (!m.frame_pending) m.keyboard.NewFrame();
  m.frame_pending = false;
}

// --- virtual time ------------------------------------------------------------------------

void VirtualTime::NextRefresh() {
  Machine& m = M();
  BeginRefresh();
  ++m.refresh_index;
  m.now = BoundaryClock(m.refresh_index);
  RenderCardTo(m.now);
  Present();
}

void VirtualTime::Sync() {
  Machine& m = M();
  if (m.frame_pending) {
    PresentPendingFrame();
  } else if (m.spins > kSpinGuard) {
    NextRefresh();  // a loop that neither shows nor waits: let time go on
  }
}

// Returns at once on a boundary no earlier wait has consumed; otherwise (or with a
// finished frame to show) moves on to the next boundary.
uint8_t VirtualTime::WaitRetrace() {
  Machine& m = M();
  if (m.frame_pending || retrace_consumed_ == m.refresh_index) NextRefresh();
  retrace_consumed_ = m.refresh_index;
  return 0x09;
}

void VirtualTime::Idle() { NextRefresh(); }

// --- live time ---------------------------------------------------------------------------

void LiveTime::NextRefresh() {
  BeginRefresh();
  Present();
  CatchUp();
  presented_ = true;
}

void LiveTime::CatchUp() {
  Machine& m = M();
  m.now = std::max(m.now, static_cast<uint64_t>(ClocksOf(CurrentHostOrNull().WallMilliseconds())));
}

void LiveTime::Sync() { PresentPendingFrame(); }

bool LiveTime::WallBefore(uint64_t clock) const {
  return CurrentHostOrNull().WallBefore(MillisecondsOf(clock));
}

// The display's own retrace: a frame finished since the last wait, or no refresh
// presented since then, is presented now (held by vsync when the host has one).
uint8_t LiveTime::WaitRetrace() {
  Machine& m = M();
  if (!presented_ || m.frame_pending) NextRefresh();
  presented_ = false;
  CurrentHostOrNull().WaitForRetrace();
  return 0x09;
}

void LiveTime::Idle() {
  Machine& m = M();
  if (m.vga.mode() == 3) {
    m.frame_pending = false;
    CurrentHostOrNull().Idle();
  } else {
    NextRefresh();
    CurrentHostOrNull().WaitForRetrace();
  }
}

// --- shared by both ----------------------------------------------------------------------

// Raises IRQ 0 once for every timer period machine time has passed since the last
// delivery, unless the main flow has interrupts disabled.
void DeliverTimer() {
  Machine& m = M();
  EndFastSyncs();
  if (cli_held) return;
  m.time->CatchUp();
  if (m.now < m.pit.NextPeriodEnd()) return;
  const uint64_t due = m.pit.PeriodsEnded(m.now);
  while (m.pit.periods_counted() < due) {
    m.pit.CountPeriod();
    RaiseIrq(0);
  }
}

uint8_t ReadInputStatus() { return M().time->WaitRetrace(); }

}  // namespace intro::machine

// --- show_hooks.h ---------------------------------------------------------------------------

namespace intro {
using machine::M;

void SyncMachineTimeFully() {
  machine::Machine& m = M();
  machine::EndFastSyncs();
  // The common case, read once per pixel by some scenes: nothing is due yet.
  const auto nothing_due = [&] {
    return !m.frame_pending && m.time->stands_between_refreshes() && m.now < m.pit.NextPeriodEnd();
  };
  if (nothing_due() && ++m.spins <= machine::kSpinGuard) {
  } else if (!m.frame_pending && m.time == &m.live_time &&
             m.live_time.WallBefore(m.pit.NextPeriodEnd())) {
    // Live, nothing to present and the wall clock short of the next timer period: no
    // interrupt can be due, so machine time need not be read either.
  } else {
    m.time->Sync();
    machine::DeliverTimer();
  }
  // Until something ends the grant, each further sync would take the first branch.
  if (nothing_due() && m.spins < machine::kSpinGuard) {
    machine::fast_syncs_granted = time_sync::fast_syncs_left = machine::kSpinGuard - m.spins;
  }
}

void FrameFinished() {
  machine::Machine& m = M();
  machine::EndFastSyncs();
  m.frame_pending = true;
  m.keyboard.NewFrame();
}

void DeliverDueInterrupts() { machine::DeliverTimer(); }

void IdleUntilNextRefresh() {
  machine::Machine& m = M();
  m.time->Idle();
  machine::DeliverTimer();
}

void SceneStarted(const char* name) {
  machine::Machine& m = M();
  m.scene = name;
  machine::CurrentHostOrNull().SceneStarted(name, machine::MillisecondsOf(m.now));
}

void ReportProblem(const char* message) {
  if (machine::Console* console = machine::CurrentConsole(); console != nullptr) {
    console->Problem(message);
  }
}

}  // namespace intro
