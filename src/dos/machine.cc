// machine.h on a real PC: ports are the instructions, memory is flat over the first
// megabyte, DOS and the BIOS are reached through the loader. A frames run keeps the
// PIT, the end of interrupt and the retrace to machine time (time.cc).
#include "machine/machine.h"

#include <cstring>

#include "dos/console.h"
#include "dos/cpu.h"
#include "dos/interrupts.h"
#include "dos/real_mode.h"
#include "dos/run.h"
#include "machine/ports.h"

namespace intro::dos {
namespace {

uint8_t video_mode = 3;  // as last set through the BIOS

// What port 60h reads in a live run with scripted keys, and in a frames run that has
// to end (Esc, the show's own way out).
bool escape_held = false;

void CheckBreak() {
  if (TakeBreak()) AbnormalExit(kExitBreak, "stopped by Ctrl+Break");
}

RealRegisters Dos(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
                  uint16_t segment = 0) {
  const RealRegisters regs = DosCall(eax, ebx, ecx, edx, 0, segment);
  CheckBreak();
  return regs;
}

uint8_t ScriptedScancode() {
  const uint32_t ms = MachineMilliseconds();
  int code = -1;
  for (int i = 0; i < options.key_count && options.keys[i].ms <= ms; ++i) {
    code = options.keys[i].code;
  }
  return code < 0 ? PortIn8(kKeyboardData) : static_cast<uint8_t>(code);
}

}  // namespace

uint8_t CurrentVideoMode() { return video_mode; }

void HoldEscape() { escape_held = true; }

}  // namespace intro::dos

namespace intro {
using namespace dos;

uint8_t In8(uint16_t port) {
  if (port == kKeyboardData) {
    if (escape_held) return kEscMake;
    if (options.key_count > 0) return ScriptedScancode();
  }
  if (options.frames) {
    if (port == kInputStatus) {
      const uint8_t status = VirtualInputStatus();
      if (FramesWantEnd()) HoldEscape();
      return status;
    }
    if (port == kPitChannel0 || port == kPitCommand) return 0xFF;
  }
  return PortIn8(port);
}

void Out8(uint16_t port, uint8_t value) {
  if (port == kPitChannel0 || port == kPitCommand) {
    if (options.frames) {
      VirtualPitWrite(port, value);
      return;
    }
    LivePitWrite(port, value);
  }
  if (options.frames && (port == kPicMasterCommand || port == kPicSlaveCommand)) {
    return;  // machine time's IRQ 0 is nothing the real controller has in service
  }
  PortOut8(port, value);
  if (port == kPicMasterCommand || port == kPicSlaveCommand) ForgetEndedInterrupts();
}

void Out16(uint16_t port, uint16_t value) { PortOut16(port, value); }

uint8_t* SegmentBytes(Segment segment) { return Linear(static_cast<uint32_t>(segment) * 16u); }

bool DosAllocate(uint16_t paragraphs, Segment* segment) {
  const RealRegisters regs = Dos(0x4800, paragraphs);
  if (regs.carry()) return false;
  *segment = static_cast<Segment>(regs.eax);
  // What DOS hands out holds whatever was there before; the show reads bytes of its
  // Pages it never writes (texture rows past a frame's end), which on a freshly
  // started PC, and in the emulated one, are zero.
  std::memset(SegmentBytes(*segment), 0, paragraphs * 16u);
  return true;
}

void DosFree(Segment segment) { Dos(0x4900, 0, 0, 0, segment); }

void DosWriteChar(uint8_t c) { Dos(0x0200, 0, 0, c); }

int GetEnvironmentValue(const char* name, char* out, int capacity) {
  if (capacity <= 0) return 0;
  out[0] = 0;
  const uint16_t environment = *Linear<uint16_t>(Block().psp_segment * 16u + 0x2C);
  const char* entry = Linear<const char>(environment * 16u);
  const size_t name_length = std::strlen(name);
  // NAME=VALUE strings one after another, an empty one last; at most 32 KB.
  for (int guard = 0; *entry != 0 && guard < 0x8000;) {
    const size_t length = std::strlen(entry);
    if (length > name_length && entry[name_length] == '=' &&
        std::memcmp(entry, name, name_length) == 0) {
      const char* value = entry + name_length + 1;
      int n = 0;
      while (value[n] != 0 && n < 255 && n < capacity - 1) {
        out[n] = value[n];
        ++n;
      }
      out[n] = 0;
      return n;
    }
    entry += length + 1;
    guard += static_cast<int>(length + 1);
  }
  return 0;
}

uint8_t BiosReadKey() {
  if (options.answer != 0) return static_cast<uint8_t>(options.answer);
  RealRegisters regs;
  regs.eax = 0x0000;
  RealInterrupt(0x16, &regs);
  CheckBreak();
  return static_cast<uint8_t>(regs.eax);
}

void BiosSetVideoMode(uint8_t mode) {
  if (options.frames) VirtualBeforeModeSet(video_mode);
  RealRegisters regs;
  regs.eax = mode;
  RealInterrupt(0x10, &regs);
  video_mode = mode;
}

uint8_t BiosGetVideoMode() {
  RealRegisters regs;
  regs.eax = 0x0F00;
  RealInterrupt(0x10, &regs);
  return static_cast<uint8_t>(regs.eax);
}

}  // namespace intro
