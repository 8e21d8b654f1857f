// The processor's own instructions the DOS layer needs: port I/O and the interrupt flag.
#ifndef INTRO_DOS_CPU_H_
#define INTRO_DOS_CPU_H_

#include <cstdint>

namespace intro::dos {

inline uint8_t PortIn8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void PortOut8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void PortOut16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

inline uint32_t FlagsThenDisable() {
  uint32_t flags;
  asm volatile("pushfl; popl %0; cli" : "=r"(flags) : : "memory");
  return flags;
}

inline void RestoreFlags(uint32_t flags) {
  asm volatile("pushl %0; popfl" : : "r"(flags) : "memory", "cc");
}

inline void DisableCpuInterrupts() { asm volatile("cli" : : : "memory"); }
inline void EnableCpuInterrupts() { asm volatile("sti" : : : "memory"); }

inline constexpr uint32_t kInterruptFlag = 0x200;

// A linear address of the first megabyte (or anywhere) as a pointer.
template <typename T = uint8_t>
inline T* Linear(uint32_t address) {
  return reinterpret_cast<T*>(address);
}

}  // namespace intro::dos

#endif  // INTRO_DOS_CPU_H_
