// Test and tool access to the emulated PC: a fresh machine in virtual time, the port
// log, the keyboard, machine time and the audit. Not used by the show itself.
#ifndef INTRO_PLATFORM_TESTING_H_
#define INTRO_PLATFORM_TESTING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace intro::platform {

class Gf1;

struct MachineConfig {
  // Host value of ULTRASND; empty means the emulated card's own "220,1,1,5,5".
  std::string ultrasnd;
  bool ultrasnd_set = false;       // true: `ultrasnd` is what the host has (may be empty)
  double fps = 70.0;               // refresh rate of virtual time
  int fail_allocation_after = -1;  // >= 0: the n-th DosAllocate (0-based) and later fail
};

// Drops all machine state and builds a fresh PC in virtual time: BIOS timer in
// vector 8, PIT at divisor 65,536, IRQ 1 unmasked, text mode 3, the card at its base.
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

// Machine time in milliseconds since ResetMachine, and moving it in virtual time
// (timer and card interrupts that fall due are delivered on the way).
double MachineMilliseconds();
void AdvanceMachineTime(double milliseconds);

// The emulated sound card (always present in the machine).
Gf1& Card();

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

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_TESTING_H_
