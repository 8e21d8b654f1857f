// The PC as the show sees it: I/O ports, real-mode memory by segment, the interrupt
// vector table and flag, DOS and BIOS services. The program reaches the hardware only
// through these calls, exactly as it would on DOS.
#ifndef INTRO_MACHINE_MACHINE_H_
#define INTRO_MACHINE_MACHINE_H_

#include <cstdint>

namespace intro {

// A real-mode segment: the block at linear address segment * 16.
using Segment = uint16_t;

// The VGA memory window.
inline constexpr Segment kVideoSegment = 0xA000;

// Port I/O. Out16 writes the low byte to `port` and the high byte to `port + 1`
// in one access, as the x86 OUT DX, AX does.
uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);
void Out16(uint16_t port, uint16_t value);

// The 65,536 bytes starting at segment:0000. Valid for memory blocks obtained from
// DosAllocate and for kVideoSegment. Callers index with 16-bit offsets, so every
// access stays inside the window, as a segment:offset pair does.
uint8_t* SegmentBytes(Segment segment);

// Interrupts. A handler is a plain routine; the machine calls it the way the CPU
// would dispatch the vector (with interrupts disabled on entry).
using InterruptHandler = void (*)();
InterruptHandler GetVector(uint8_t number);                // INT 21h AH=35h
void SetVector(uint8_t number, InterruptHandler handler);  // INT 21h AH=25h
void DisableInterrupts();                                  // CLI
void EnableInterrupts();                                   // STI
// Calls a handler the way an interrupt would (PUSHF + far CALL): used for chaining.
void CallHandler(InterruptHandler handler);

// DOS services (INT 21h).
// AH=48h: allocate `paragraphs` * 16 bytes. On success stores the block's segment and
// returns true; on failure (carry set: not enough memory) returns false.
bool DosAllocate(uint16_t paragraphs, Segment* segment);
void DosFree(Segment segment);  // AH=49h
void DosWriteChar(uint8_t c);   // AH=02h, one code-page-437 byte to the console
// The run time's look-up of one environment variable: copies its value (at most
// 255 characters) to `out` with a terminating 0 and returns its length, 0 if absent.
int GetEnvironmentValue(const char* name, char* out, int capacity);

// BIOS services.
uint8_t BiosReadKey();                // INT 16h AH=00h: waits, returns the character code
void BiosSetVideoMode(uint8_t mode);  // INT 10h AH=00h
uint8_t BiosGetVideoMode();           // INT 10h AH=0Fh

}  // namespace intro

#endif  // INTRO_MACHINE_MACHINE_H_
