// Calls into real mode through the loader: BIOS and DOS services, the real-mode
// handlers of interrupts the program does not own, and the way out to DOS.
#ifndef INTRO_DOS_REAL_MODE_H_
#define INTRO_DOS_REAL_MODE_H_

#include <cstdint>

#include "dos/loader_block.h"

namespace intro::dos {

struct RealRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;  // out: the handler's flags
  bool carry() const { return (flags & 1) != 0; }
};

// Set once at entry.
void SetLoaderBlock(LoaderBlock* block);
LoaderBlock& Block();

// Runs the real-mode handler of `vector` as INT would, with `regs` in and out. The
// handler returns to interrupts enabled when the caller has them enabled. Hardware
// interrupts the program owns are held at the controller meanwhile (their vectors in
// the real-mode table are DOS's, not the program's).
void RealInterrupt(uint8_t vector, RealRegisters* regs);

// INT 21h with these registers, DS and ES both `segment`.
RealRegisters DosCall(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
                      uint32_t edi = 0, uint16_t segment = 0);

// The PIC lines whose interrupts the program's own handlers serve (bit n: IRQ n).
void SetOwnedLines(uint16_t lines);

// Ends the program with `code`. Whatever the image changed must be back first.
[[noreturn]] void ExitToDos(int code);

// The transfer buffer in conventional memory, for calls that take an address.
uint8_t* TransferBuffer();
uint16_t TransferSegment();
uint32_t TransferSize();

// Whether Ctrl+Break or Ctrl+C was pressed at a DOS or BIOS call (and clears it).
bool TakeBreak();

}  // namespace intro::dos

#endif  // INTRO_DOS_REAL_MODE_H_
