#include "machine/pic.h"

#include "machine/ports.h"

namespace intro::machine {

bool PicPair::Claims(uint16_t port) const {
  return port == kPicMasterCommand || port == kPicMasterMask || port == kPicSlaveCommand ||
         port == kPicSlaveMask;
}

uint8_t PicPair::In8(uint16_t port) {
  switch (port) {
    case kPicMasterCommand:
      return chip_[0].irr;
    case kPicMasterMask:
      return chip_[0].imr;
    case kPicSlaveCommand:
      return chip_[1].irr;
    case kPicSlaveMask:
      return chip_[1].imr;
    default:
      return 0xFF;
  }
}

void PicPair::Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kPicMasterCommand:
    case kPicSlaveCommand:
      if (value == kEndOfInterrupt) EndOfInterrupt(chip_[port == kPicMasterCommand ? 0 : 1]);
      return;
    case kPicMasterMask:
      chip_[0].imr = value;
      return;
    case kPicSlaveMask:
      chip_[1].imr = value;
      return;
    default:
      return;
  }
}

bool PicPair::Request(int line) {
  if (line == 2) line = 9;  // the bus's IRQ 2 is wired to the slave controller's line 1
  if (line < 0 || line > 15) return false;
  if (line < 8) {
    chip_[0].irr |= 1u << line;
  } else {
    chip_[1].irr |= 1u << (line - 8);
  }
  return true;
}

int PicPair::PendingLine() const {
  for (int line = 0; line < 8; ++line) {
    if (chip_[0].isr & ((2u << line) - 1)) return -1;  // this or higher in service
    if (line == 2) {
      if (chip_[0].imr & 0x04) continue;
      for (int s = 0; s < 8; ++s) {
        if (chip_[1].isr & ((2u << s) - 1)) break;
        if (chip_[1].irr & ~chip_[1].imr & (1u << s)) return 8 + s;
      }
      continue;
    }
    if (chip_[0].irr & ~chip_[0].imr & (1u << line)) return line;
  }
  return -1;
}

void PicPair::Accept(int line) {
  if (line < 8) {
    chip_[0].irr &= ~(1u << line);
    chip_[0].isr |= 1u << line;
  } else {
    chip_[1].irr &= ~(1u << (line - 8));
    chip_[1].isr |= 1u << (line - 8);
    chip_[0].isr |= 0x04;
  }
}

// Non-specific EOI: the highest-priority line in service is done.
void PicPair::EndOfInterrupt(Chip& chip) {
  for (int i = 0; i < 8; ++i) {
    if (chip.isr & (1u << i)) {
      chip.isr &= ~(1u << i);
      return;
    }
  }
}

}  // namespace intro::machine
