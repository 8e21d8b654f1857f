// The few calls by which the show tells the port what a DOS machine would not need to
// know: machine-time synchronisation, finished frames, scene starts and one-line
// problem reports. None of them changes what the show computes.
#ifndef INTRO_MACHINE_SHOW_HOOKS_H_
#define INTRO_MACHINE_SHOW_HOOKS_H_

namespace intro {

// Brings pending timer interrupts up to machine time. The clock's TickCount accessor
// calls it before every read, so IRQ 0 appears to arrive asynchronously.
void SyncMachineTime();

// Runs the timer interrupts machine time has already passed, without presenting
// anything: the clock calls it before TickCount is written.
void DeliverDueInterrupts();

// A full frame has been copied to video memory; the next time sync presents it.
void FrameFinished();

// Lets machine time run on to the next display refresh (used by pure waits).
void IdleUntilNextRefresh();

// The driver names the scene that starts now ("opening", "first-object", ...).
void SceneStarted(const char* name);

// One line on the terminal about a condition the show works around (no sound card,
// no audio device, ...). The show goes on.
void ReportProblem(const char* message);

}  // namespace intro

#endif  // INTRO_MACHINE_SHOW_HOOKS_H_
