#include "core/unchained400.h"

#include <cstdint>
#include <cstring>

#include "core/pages.h"
#include "machine/machine.h"

namespace intro {
namespace {

// Index registers of the three controllers touched here.
constexpr uint8_t kGraphicsMode = 0x05;
constexpr uint8_t kGraphicsMisc = 0x06;
constexpr uint8_t kSequencerMemoryMode = 0x04;
constexpr uint8_t kCrtMaxScanLine = 0x09;
constexpr uint8_t kCrtUnderline = 0x14;
constexpr uint8_t kCrtModeControl = 0x17;

// Selects `index` at `index_port`, reads the data port (index_port + 1) and writes
// back (value AND and_mask) OR or_mask.
void ModifyRegister(uint16_t index_port, uint8_t index, uint8_t and_mask, uint8_t or_mask = 0) {
  const uint16_t data_port = static_cast<uint16_t>(index_port + 1);
  Out8(index_port, index);
  const uint8_t value = In8(data_port);
  Out8(data_port, static_cast<uint8_t>((value & and_mask) | or_mask));
}

}  // namespace

void SetUnchained400() {
  BiosGetVideoMode();  // The answer is not needed; the mode is set anyway.
  BiosSetVideoMode(0x13);

  ModifyRegister(kGraphicsIndex, kGraphicsMode, 0xEF);                // host odd/even off
  ModifyRegister(kGraphicsIndex, kGraphicsMisc, 0xFD);                // chain odd/even off
  ModifyRegister(kSequencerIndex, kSequencerMemoryMode, 0xF7, 0x04);  // chain-4 off

  // With all four planes enabled, one pass over the window clears every plane.
  uint8_t* video = PageBytes(VideoMemory);
  const uint16_t zero = 0;
  for (uint32_t offset = 0; offset < 0x10000; offset += sizeof zero) {
    std::memcpy(video + offset, &zero, sizeof zero);
  }

  ModifyRegister(kCrtIndex, kCrtMaxScanLine, 0x70);  // one scan line per row
  ModifyRegister(kCrtIndex, kCrtUnderline, 0xBF);    // doubleword addressing off
  ModifyRegister(kCrtIndex, kCrtModeControl, 0xBF);  // stays in word mode
}

}  // namespace intro
