/*
 * Takes a channel 0 divisor as two writes, low byte first, and restarts the period count when the
 * high byte arrives.
 */
#include "machine/pit.h"

#include "machine/ports.h"

namespace intro::machine {

bool Pit::Claims(uint16_t port) const { return port == kPitChannel0 || port == kPitCommand; }

uint8_t Pit::In8(uint16_t) { return 0xFF; }  // the count is never read back

void Pit::Out8(uint16_t port, uint8_t value) {
  if (port == kPitCommand) {
    if ((value & 0xC0) == 0) expect_high_ = false;  // channel 0 command
    return;
  }
  if (!expect_high_) {
    low_ = value;
    expect_high_ = true;
    return;
  }
  expect_high_ = false;
  // Runs while divisor_, epoch_ and delivered_ still describe the old rate, since elapsed periods
  // are computed from them.
  before_reload_();
  const uint32_t divisor = low_ | (value << 8);
  divisor_ = divisor == 0 ? 0x10000 : divisor;
  epoch_ = clock_();
  delivered_ = 0;
}

}  // namespace intro::machine
