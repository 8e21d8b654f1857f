#include "machine/pic.h"

#include <bit>

#include "machine/ports.h"

namespace intro::machine {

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

// Lines below a chip's highest-priority line in service (line 0 first) may interrupt
// it; the slave's request stands for the master's line 2 unless that line is masked.
int PicPair::PendingLine() const {
  const auto below_in_service = [](uint8_t isr) {
    return isr == 0 ? 0xFFu : (1u << std::countr_zero(isr)) - 1;
  };
  const unsigned slave = chip_[1].irr & ~unsigned{chip_[1].imr} & below_in_service(chip_[1].isr);
  unsigned master = chip_[0].irr & ~unsigned{chip_[0].imr} & ~0x04u;
  if (slave != 0 && (chip_[0].imr & 0x04) == 0) master |= 0x04;
  master &= below_in_service(chip_[0].isr);
  if (master == 0) return -1;
  const int line = std::countr_zero(master);
  return line == 2 ? 8 + std::countr_zero(slave) : line;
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
