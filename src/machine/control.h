// The outside's handle on the emulated PC: building one, connecting its host and
// console, driving it (keyboard, machine time, the live card), and looking inside
// (port log, DAC, audit). Hosts, tests and benchmarks use it; the program never does.
#ifndef INTRO_MACHINE_CONTROL_H_
#define INTRO_MACHINE_CONTROL_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "machine/host_interface.h"

namespace intro::machine {

class Gf1;

// The emulated crystal: PIT input clocks per second of machine time.
inline constexpr uint64_t kPitHz = 1193182;

struct MachineConfig {
  // Host value of ULTRASND; empty means the emulated card's own "220,1,1,5,5".
  std::string ultrasnd;
  bool ultrasnd_set = false;       // true: `ultrasnd` is what the host has (may be empty)
  double fps = kRetraceHz;         // refresh rate of virtual time
  int fail_allocation_after = -1;  // >= 0: the n-th DosAllocate (0-based) and later fail
  uint16_t card_base = 0x220;      // where the card's jumpers put it
};

// Installs the host and the console the machine talks to (not owned). Null host: a
// virtual host that shows nothing; null console: no output, key 'n'.
void SetHost(Host* host);
void SetConsole(Console* console);

// Drops all machine state and builds a fresh PC: BIOS timer in vector 8, PIT at
// divisor 65,536, IRQ 1 unmasked, text mode 3, the card at its base. Machine time
// is live or virtual as the installed host says.
void ResetMachine(const MachineConfig& config = MachineConfig());

struct PortEvent {
  enum Kind : uint8_t { kIn8, kOut8, kOut16 };
  Kind kind;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortEvent&) const = default;
};
void StartPortLog();
std::vector<PortEvent> TakePortLog();  // returns and clears; logging goes on
void StopPortLog();

// What port 60h reads from now on.
void SetKeyboardScancode(uint8_t code);
// Makes port 60h read Esc for good (a window closed, a signal, a failed display).
void HoldEscape();

// Machine time in milliseconds since ResetMachine, and moving it in virtual time
// (timer and card interrupts that fall due are delivered on the way).
double MachineMilliseconds();
void AdvanceMachineTime(double milliseconds);

// The emulated sound card (always present in the machine): the device itself, for
// tests and benchmarks, and its output rate as it stands, for hosts.
Gf1& Card();
SampleRate CardOutputRate();

// The one lock that stands for the processor's interrupt flag and guards the card.
// Only a live machine has a second thread (the audio callback); in virtual time there
// is nothing to exclude, and the lock costs nothing.
class InterruptFlagLock {
 public:
  void lock() {
    if (active_) mutex_.lock();
  }
  void unlock() {
    if (active_) mutex_.unlock();
  }
  // Set while no thread holds the lock (when a machine is built or a host installed).
  void set_active(bool active) { active_ = active; }

 private:
  bool active_ = false;
  std::recursive_mutex mutex_;
};
InterruptFlagLock& InterruptLock();

// Live audio takes over card pacing: from then on virtual time no longer renders the
// card, and the audio thread renders `frames` card frames with the interrupt lock held.
void SetCardLive(bool live);
void RenderCardLive(int16_t* out, int frames);

// The refresh the display would show now, pixels included.
Refresh CurrentRefresh();

// Whether the calling thread has interrupts disabled (holds the interrupt lock): a host
// switches between virtual and live time, or abandons a run, only where it has not.
bool InterruptsDisabledHere();

// Everything the audit compares with the state at ResetMachine: vectors, PIC masks,
// PIT divisor. Empty when all is back; otherwise one description per difference.
std::vector<std::string> AuditMachine();

// The DAC entry as last written, 6-bit components.
struct DacColour {
  uint8_t red, green, blue;
};
DacColour DacEntry(uint8_t index);

// Number of BIOS timer ticks the handler in vector 8 at start has counted.
uint32_t BiosTickCount();

}  // namespace intro::machine

#endif  // INTRO_MACHINE_CONTROL_H_
