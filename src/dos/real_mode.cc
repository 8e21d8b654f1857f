#include "dos/real_mode.h"

#include "dos/cpu.h"
#include "dos/interrupts.h"

extern "C" void CallLoader(const void* far_pointer);

namespace intro::dos {
namespace {

LoaderBlock* block = nullptr;
uint16_t owned_lines = 0;

}  // namespace

void SetLoaderBlock(LoaderBlock* b) { block = b; }
LoaderBlock& Block() { return *block; }

void SetOwnedLines(uint16_t lines) { owned_lines = lines; }

void RealInterrupt(uint8_t vector, RealRegisters* regs) {
  const uint32_t flags = FlagsThenDisable();
  LoaderBlock& b = *block;
  b.eax = regs->eax;
  b.ebx = regs->ebx;
  b.ecx = regs->ecx;
  b.edx = regs->edx;
  b.esi = regs->esi;
  b.edi = regs->edi;
  b.ebp = regs->ebp;
  b.ds = regs->ds;
  b.es = regs->es;
  b.flags = static_cast<uint16_t>(0x0002 | (flags & kInterruptFlag));
  b.vector = vector;
  uint8_t masks[2] = {0, 0};
  if (owned_lines != 0) {
    masks[0] = PortIn8(0x21);
    masks[1] = PortIn8(0xA1);
    PortOut8(0x21, static_cast<uint8_t>(masks[0] | owned_lines));
    PortOut8(0xA1, static_cast<uint8_t>(masks[1] | owned_lines >> 8));
  }
  CallLoader(&b.real_call);
  if (owned_lines != 0) {
    PortOut8(0x21, masks[0]);
    PortOut8(0xA1, masks[1]);
  }
  regs->eax = b.eax;
  regs->ebx = b.ebx;
  regs->ecx = b.ecx;
  regs->edx = b.edx;
  regs->esi = b.esi;
  regs->edi = b.edi;
  regs->ebp = b.ebp;
  regs->ds = b.ds;
  regs->es = b.es;
  regs->flags = b.flags;
  // A real-mode handler may have ended an interrupt the image dispatched.
  ForgetEndedInterrupts();
  RestoreFlags(flags);
}

RealRegisters DosCall(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint32_t edi,
                      uint16_t segment) {
  RealRegisters regs;
  regs.eax = eax;
  regs.ebx = ebx;
  regs.ecx = ecx;
  regs.edx = edx;
  regs.edi = edi;
  regs.ds = regs.es = segment;
  RealInterrupt(0x21, &regs);
  return regs;
}

void ExitToDos(int code) {
  DisableCpuInterrupts();
  block->eax = static_cast<uint32_t>(code & 0xFF);
  CallLoader(&block->exit_call);
  for (;;) {
  }
}

uint8_t* TransferBuffer() { return Linear(block->transfer_linear); }
uint16_t TransferSegment() { return block->transfer_segment; }
uint32_t TransferSize() { return block->transfer_size; }

bool TakeBreak() {
  if (block->break_flag == 0) return false;
  block->break_flag = 0;
  return true;
}

}  // namespace intro::dos
