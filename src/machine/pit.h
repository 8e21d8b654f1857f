// The 8253/8254 channel 0 in mode 2: a 16-bit divisor of the input clock, loaded low
// byte then high byte, whose every period raises IRQ 0.
#ifndef INTRO_MACHINE_PIT_H_
#define INTRO_MACHINE_PIT_H_

#include <cstdint>

#include "machine/port_device.h"

namespace intro::machine {

class Pit final : public PortDevice {
 public:
  // `clock` reads machine time in input clocks; `before_reload` runs just before a new
  // divisor takes effect, so periods of the old rate that have passed still count.
  Pit(uint64_t (*clock)(), void (*before_reload)())
      : clock_(clock), before_reload_(before_reload) {}

  bool Claims(uint16_t port) const override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  uint32_t divisor() const { return divisor_; }
  // Machine clock at which the next period ends.
  uint64_t NextPeriodEnd() const { return epoch_ + (delivered_ + 1) * divisor_; }
  // Periods of the current divisor that have ended by `now`, and those counted so far.
  uint64_t PeriodsEnded(uint64_t now) const { return (now - epoch_) / divisor_; }
  uint64_t periods_counted() const { return delivered_; }
  void CountPeriod() { ++delivered_; }

 private:
  uint64_t (*clock_)();
  void (*before_reload_)();
  uint32_t divisor_ = 0x10000;  // 0 programmed means 65,536
  uint8_t low_ = 0;
  bool expect_high_ = false;
  uint64_t epoch_ = 0;      // machine clock at which the current divisor began
  uint64_t delivered_ = 0;  // IRQ 0 periods raised since the epoch
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_PIT_H_
