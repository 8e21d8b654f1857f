// The millisecond clock: PIT channel 0 at 1000 Hz driving TickCount, with the previous
// timer handler chained at close to its usual 18.2 Hz.
#ifndef INTRO_CORE_CLOCK_H_
#define INTRO_CORE_CLOCK_H_

#include <cstdint>

#include "machine/machine.h"

namespace intro {

// TickCount, read through the accessor so that pending timer interrupts land first.
uint16_t TickCount();
void SetTickCount(uint16_t value);
// The next `reads` reads of TickCount taken at once, when they are sure to give one value
// with nothing falling due between them (the common case between two refreshes): stores
// that value and returns true. Otherwise takes none and returns false, and the caller
// reads one at a time.
bool SteadyTickCount(int reads, uint16_t* value);

void InstallTimerHandler(InterruptHandler handler, uint16_t rate);
void RestoreTimer();
void StartClock();
void StopClock();
void ClockInterrupt();

// Pure wait: lets time pass while TickCount is at most `limit`.
void WaitWhileTickAtMost(uint16_t limit);

// Clock state, visible for tests.
extern uint16_t TimerDivisor;
extern int32_t ChainAccumulator;
extern InterruptHandler SavedTimerVector;

}  // namespace intro

#endif  // INTRO_CORE_CLOCK_H_
