// The protected-mode interrupt table: the program's handlers for the hardware
// interrupts it hooks, the real-mode handlers for those it does not, and an orderly
// end on a processor exception. The PIC keeps the bases it has (DOS's IRQ 0..7 at
// 08h..0Fh, or where a VCPI server moved them), so interrupts on 08h..0Fh are told
// apart from exceptions by the controller's in-service register.
#ifndef INTRO_DOS_INTERRUPTS_H_
#define INTRO_DOS_INTERRUPTS_H_

#include <cstdint>

#include "machine/machine.h"

namespace intro::dos {

// Builds the table and loads it (interrupts stay as they are).
void InstallInterruptTable();

// Drops the in-service marks of interrupts that have been ended since they were
// dispatched (after an end-of-interrupt or a real-mode handler).
void ForgetEndedInterrupts();

// Hardware interrupts taken on PIC line `line` so far (handled or passed on).
uint32_t InterruptsDispatched(int line);

// Vector 8's handler in a frames run, where IRQ 0 is machine time's (null: none hooked).
InterruptHandler VirtualTimerVector();

// Whether the main flow has interrupts disabled, as the frames run's clock reads see it.
bool VirtualInterruptsDisabled();

// Puts back what the program may have changed (card, PIC masks, timer rate, text
// mode), prints `line` and returns to DOS with `code`.
[[noreturn]] void AbnormalExit(int code, const char* line);

}  // namespace intro::dos

extern "C" void DosInterrupt(uint32_t vector, uint32_t* frame);

#endif  // INTRO_DOS_INTERRUPTS_H_
