// The vector table and the interrupt flag: how a request the PIC pair passes on
// reaches its handler, on the thread that has interrupts enabled, and the BIOS
// handlers found in the table at start.
#include <mutex>

#include "machine/internal.h"
#include "machine/ports.h"

namespace intro::machine {

thread_local bool cli_held = false;

namespace {

void Dispatch(uint8_t vector);

// What an unclaimed hardware vector does: acknowledge and return, as the BIOS does.
void DefaultHandler(uint8_t vector) {
  if (vector >= 0x70 && vector <= 0x77) Out8(kPicSlaveCommand, kEndOfInterrupt);
  if ((vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77)) {
    Out8(kPicMasterCommand, kEndOfInterrupt);
  }
}

// The BIOS handler in vector 71h: acknowledges the slave and passes the request on to
// the IRQ 2 vector, where software written for the PC/XT hooks it.
void BiosIrq9Handler() {
  Out8(kPicSlaveCommand, kEndOfInterrupt);
  CallHandler(M().vectors[0x0A]);
}

// The BIOS timer handler found in vector 8 at start: counts ticks and acknowledges.
void BiosTimerHandler() {
  ++M().bios_ticks;
  Out8(kPicMasterCommand, kEndOfInterrupt);
}

void Dispatch(uint8_t vector) {
  Machine& m = M();
  m.lock.lock();
  cli_held = true;
  if (InterruptHandler handler = m.vectors[vector]; handler != nullptr) {
    handler();
  } else {
    DefaultHandler(vector);
  }
  // IRET restores the flags pushed on entry, when interrupts were enabled.
  if (cli_held) {
    cli_held = false;
    m.lock.unlock();
  }
}

}  // namespace

void DefaultTimerHandler() { DefaultHandler(8); }

void InstallBiosHandlers(Machine& m) {
  m.vectors[8] = BiosTimerHandler;
  m.vectors[0x71] = BiosIrq9Handler;
}

// Delivers what the PIC passes, as long as this thread has interrupts enabled.
void MaybeDeliver() {
  Machine& m = M();
  if (!m.irq_hint.load(std::memory_order_acquire)) return;
  std::lock_guard guard(m.lock);
  while (!cli_held) {
    const int line = m.pic.PendingLine();
    if (line < 0) {
      if (!m.pic.AnyRequest()) m.irq_hint.store(false, std::memory_order_release);
      return;
    }
    m.pic.Accept(line);
    Dispatch(static_cast<uint8_t>(line < 8 ? 8 + line : 0x70 + line - 8));
  }
}

void RaiseIrq(int line) {
  Machine& m = M();
  std::lock_guard guard(m.lock);
  if (!m.pic.Request(line)) return;
  m.irq_hint.store(true, std::memory_order_release);
  MaybeDeliver();
}

}  // namespace intro::machine

namespace intro {
using machine::cli_held;
using machine::M;

InterruptHandler GetVector(uint8_t number) { return M().vectors[number]; }

void SetVector(uint8_t number, InterruptHandler handler) {
  machine::Machine& m = M();
  if (number == 8) machine::DeliverTimer();  // periods already passed belong to the old handler
  std::lock_guard guard(m.lock);
  m.vectors[number] = handler;
}

void DisableInterrupts() {
  if (!cli_held) {
    M().lock.lock();
    cli_held = true;
  }
}

void EnableInterrupts() {
  if (cli_held) {
    cli_held = false;
    M().lock.unlock();
    machine::MaybeDeliver();
  }
}

void CallHandler(InterruptHandler handler) {
  const bool saved = cli_held;
  if (!saved) DisableInterrupts();
  if (handler != nullptr) {
    handler();
  } else {
    machine::DefaultTimerHandler();
  }
  // The handler's IRET pops the flags pushed by the caller.
  if (saved && !cli_held) {
    M().lock.lock();
    cli_held = true;
  } else if (!saved && cli_held) {
    cli_held = false;
    M().lock.unlock();
  }
}

}  // namespace intro
