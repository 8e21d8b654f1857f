#include "machine/machine_time.h"

#include <algorithm>

#include "machine/internal.h"
#include "machine/show_hooks.h"

namespace intro::machine {
namespace {

constexpr int kSpinGuard = 4'000'000;  // time reads without progress before time moves

void PresentPendingFrame() {
  if (M().frame_pending) M().time->NextRefresh();
}

}  // namespace

// A refresh that shows no newly finished frame (a wait, a retrace) starts a new frame
// for the keyboard port.
void BeginRefresh() {
  Machine& m = M();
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

void SyncMachineTime() {
  machine::Machine& m = M();
  // The common case, read once per pixel by some scenes: nothing is due yet.
  if (!m.frame_pending && m.time->stands_between_refreshes() && ++m.spins <= machine::kSpinGuard &&
      m.now < m.pit.NextPeriodEnd()) {
    return;
  }
  m.time->Sync();
  machine::DeliverTimer();
}

void FrameFinished() {
  machine::Machine& m = M();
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
