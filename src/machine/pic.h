// The 8259 pair: mask, request and in-service registers of the master (lines 0..7)
// and the slave (lines 8..15, cascaded on the master's line 2).
#ifndef INTRO_MACHINE_PIC_H_
#define INTRO_MACHINE_PIC_H_

#include <cstdint>

#include "machine/port_device.h"
#include "machine/ports.h"

namespace intro::machine {

class PicPair final : public PortDevice {
 public:
  bool Claims(uint16_t port) const override {
    return port == kPicMasterCommand || port == kPicMasterMask || port == kPicSlaveCommand ||
           port == kPicSlaveMask;
  }
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // A device raises system line `line` (the bus's IRQ 2 arrives on the slave's line 1).
  // False for a line the pair does not have.
  bool Request(int line);
  // The highest-priority request the pair would pass to the CPU now, 0..15, or -1.
  int PendingLine() const;
  // The CPU takes `line`: its request becomes in service (on both chips for 8..15).
  void Accept(int line);
  bool AnyRequest() const { return chip_[0].irr != 0 || chip_[1].irr != 0; }

  uint8_t mask(int chip) const { return chip_[chip].imr; }
  void set_mask(int chip, uint8_t mask) { chip_[chip].imr = mask; }

 private:
  struct Chip {
    uint8_t imr = 0;
    uint8_t irr = 0;
    uint8_t isr = 0;
  };
  static void EndOfInterrupt(Chip& chip);

  Chip chip_[2];
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_PIC_H_
