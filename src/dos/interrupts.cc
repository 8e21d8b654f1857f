#include "dos/interrupts.h"

#include <array>
#include <cstddef>
#include <utility>

#include "dos/console.h"
#include "dos/cpu.h"
#include "dos/real_mode.h"
#include "dos/run.h"
#include "music/player.h"

extern "C" const uint32_t isr_table[256];

namespace intro::dos {
namespace {

struct Gate {
  uint16_t offset_low;
  uint16_t selector;
  uint8_t zero;
  uint8_t type;
  uint16_t offset_high;
};
static_assert(sizeof(Gate) == 8);

struct [[gnu::packed]] TableRegister {
  uint16_t limit;
  uint32_t base;
};

constexpr uint16_t kFlatCode = 0x08;
constexpr uint8_t kInterruptGate = 0x8E;  // present, ring 0, 32-bit, IF cleared on entry

Gate table[256];

// The program's handlers by vector; null where the real-mode handler serves.
InterruptHandler program_vectors[256];
// A frames run's vector 8, which machine time dispatches (null: none hooked).
InterruptHandler virtual_timer = nullptr;
bool virtual_cli = false;
// Lines dispatched to a handler and not yet ended, per controller: while one is
// marked, its vector can only be an exception.
uint8_t dispatched[2] = {0, 0};
uint32_t dispatch_counts[16];

void ReflectToRealMode(uint8_t vector) {
  RealRegisters regs;
  RealInterrupt(vector, &regs);
}

template <uint8_t N>
void Reflect() {
  ReflectToRealMode(N);
}

template <size_t... N>
constexpr std::array<InterruptHandler, 256> MakeReflectors(std::index_sequence<N...>) {
  return {&Reflect<static_cast<uint8_t>(N)>...};
}

// GetVector's answer for a vector the program has not hooked: its real-mode handler.
constexpr std::array<InterruptHandler, 256> kReflectors =
    MakeReflectors(std::make_index_sequence<256>());

// A frames run's BIOS timer: machine time's IRQ 0 has no real-mode handler to reach.
void VirtualBiosTimer() {}

uint8_t InService(uint16_t command_port) {
  PortOut8(command_port, 0x0B);
  const uint8_t isr = PortIn8(command_port);
  PortOut8(command_port, 0x0A);
  return isr;
}

// The PIC line of a hardware vector, or -1. IRQ 2's vector stands for IRQ 9, where
// the AT's cascade delivers it.
int LineOf(int vector) {
  if (vector >= 0x08 && vector <= 0x0F) return vector == 0x0A ? 9 : vector - 0x08;
  if (vector >= 0x70 && vector <= 0x77) return vector - 0x70 + 8;
  return -1;
}

// The DOS vector (08h..0Fh, 70h..77h) of the hardware interrupt the controllers
// deliver at `vector`, or -1. They deliver at DOS's vectors, or where a VCPI server
// has moved them, which then are apart from the exceptions'.
int DosVectorOf(uint32_t vector) {
  const uint8_t* bases = Block().pic_bases;
  if (vector - bases[0] < 8) return static_cast<int>(0x08 + vector - bases[0]);
  if (vector - bases[1] < 8) return static_cast<int>(0x70 + vector - bases[1]);
  return -1;
}

void UpdateOwnedLines() {
  uint16_t lines = 0;
  for (int v = 0; v < 256; ++v) {
    const int line = LineOf(v);
    if (program_vectors[v] != nullptr && line >= 0) lines |= static_cast<uint16_t>(1u << line);
  }
  SetOwnedLines(lines);
}

void Dispatch(int vector, int chip, uint8_t bit) {
  dispatched[chip] |= bit;
  ++dispatch_counts[LineOf(vector)];
  InterruptHandler handler = program_vectors[vector];
  if (handler == nullptr && vector == 0x71 && program_vectors[0x0A] != nullptr) {
    // The BIOS's IRQ 9 handler: acknowledge the slave, then the IRQ 2 vector.
    PortOut8(0xA0, 0x20);
    handler = program_vectors[0x0A];
  }
  if (vector == 0x08) CountTimerPeriod();
  if (handler != nullptr) {
    handler();
  } else {
    ReflectToRealMode(static_cast<uint8_t>(vector));
  }
  ForgetEndedInterrupts();
}

bool HasErrorCode(uint32_t vector) {
  return vector == 8 || (vector >= 10 && vector <= 14) || vector == 17;
}

[[noreturn]] void Exception(uint32_t vector, const uint32_t* frame) {
  const uint32_t* at = HasErrorCode(vector) ? frame + 1 : frame;
  Line line;
  line.Text("processor exception ").Decimal(vector).Text(" at ").Hex(at[1] & 0xFFFF, 4).Char(':');
  line.Hex(at[0], 8);
  if (HasErrorCode(vector)) line.Text(", error code ").Hex(frame[0], 4);
  AbnormalExit(kExitException, line.c_str());
}

}  // namespace

void InstallInterruptTable() {
  for (int v = 0; v < 256; ++v) {
    const uint32_t address = isr_table[v];
    table[v] = {static_cast<uint16_t>(address), kFlatCode, 0, kInterruptGate,
                static_cast<uint16_t>(address >> 16)};
  }
  const TableRegister idtr = {sizeof table - 1, reinterpret_cast<uint32_t>(&table[0])};
  asm volatile("lidt %0" : : "m"(idtr));
}

void ForgetEndedInterrupts() {
  if (dispatched[0] != 0) dispatched[0] &= InService(0x20);
  if (dispatched[1] != 0) dispatched[1] &= InService(0xA0);
}

InterruptHandler VirtualTimerVector() { return virtual_timer; }

uint32_t InterruptsDispatched(int line) { return dispatch_counts[line & 15]; }

bool VirtualInterruptsDisabled() { return virtual_cli; }

void AbnormalExit(int code, const char* text) {
  static bool leaving = false;
  DisableCpuInterrupts();
  if (!leaving) {
    leaving = true;
    // The card first, while its vector and masks are still the player's to restore.
    if (!options.frames && PlayerRunning()) PlayerStop();
    DisableCpuInterrupts();
  }
  for (InterruptHandler& handler : program_vectors) handler = nullptr;
  SetOwnedLines(0);
  PortOut8(0x21, Block().pic_masks[0]);
  PortOut8(0xA1, Block().pic_masks[1]);
  if (LivePitChanged()) {
    PortOut8(0x43, 0x36);  // the BIOS's 18.2 Hz square wave
    PortOut8(0x40, 0);
    PortOut8(0x40, 0);
  }
  RealRegisters regs;
  regs.eax = 0x0003;
  RealInterrupt(0x10, &regs);
  if (options.frames) DiscardFrames();
  PrintLine(text);
  ExitToDos(code);
}

}  // namespace intro::dos

extern "C" void DosInterrupt(uint32_t vector, uint32_t* frame) {
  using namespace intro::dos;
  const int dos_vector = DosVectorOf(vector);
  const int line = dos_vector >= 0 ? LineOf(dos_vector) : -1;
  if (line >= 0 && dos_vector != 0x0A) {
    const int chip = dos_vector >= 0x70 ? 1 : 0;
    const auto bit = static_cast<uint8_t>(1u << (line & 7));
    if ((InService(chip == 0 ? 0x20 : 0xA0) & bit) != 0 && (dispatched[chip] & bit) == 0) {
      Dispatch(dos_vector, chip, bit);
      return;
    }
    // A spurious IRQ 7 or 15 comes with nothing in service (the master ends IRQ 2's
    // part of the slave's).
    if (dos_vector == 0x0F) return;
    if (dos_vector == 0x77) {
      PortOut8(0x20, 0x20);
      return;
    }
  }
  if (dos_vector == 0x0A && (InService(0x20) & 0x04) != 0 && (dispatched[0] & 0x04) == 0) {
    Dispatch(0x0A, 0, 0x04);  // (IRQ 2 itself is the cascade on an AT)
    return;
  }
  Exception(vector, frame);
}

// --- machine.h: the vector table and the interrupt flag ---------------------------------

namespace intro {
using dos::kReflectors;
using dos::program_vectors;

InterruptHandler GetVector(uint8_t number) {
  if (dos::options.frames && number == 8) {
    return dos::virtual_timer != nullptr ? dos::virtual_timer : dos::VirtualBiosTimer;
  }
  return program_vectors[number] != nullptr ? program_vectors[number] : kReflectors[number];
}

void SetVector(uint8_t number, InterruptHandler handler) {
  if (dos::options.frames && number == 8) {
    dos::VirtualDeliverTimer();  // periods already passed belong to the old handler
    dos::virtual_timer = handler == dos::VirtualBiosTimer ? nullptr : handler;
    return;
  }
  const uint32_t flags = dos::FlagsThenDisable();
  program_vectors[number] = handler == kReflectors[number] ? nullptr : handler;
  dos::UpdateOwnedLines();
  dos::RestoreFlags(flags);
}

void DisableInterrupts() {
  dos::DisableCpuInterrupts();
  dos::virtual_cli = true;
}

void EnableInterrupts() {
  dos::virtual_cli = false;
  dos::EnableCpuInterrupts();
}

void CallHandler(InterruptHandler handler) {
  const uint32_t flags = dos::FlagsThenDisable();
  const bool virtual_cli = dos::virtual_cli;
  dos::virtual_cli = true;
  if (handler != nullptr) handler();
  dos::virtual_cli = virtual_cli;
  dos::RestoreFlags(flags);
}

}  // namespace intro
