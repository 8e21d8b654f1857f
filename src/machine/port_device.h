// A device on the emulated I/O bus.
#ifndef INTRO_MACHINE_PORT_DEVICE_H_
#define INTRO_MACHINE_PORT_DEVICE_H_

#include <cstdint>

namespace intro::machine {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual bool Claims(uint16_t port) const = 0;
  virtual uint8_t In8(uint16_t port) = 0;
  virtual void Out8(uint16_t port, uint8_t value) = 0;
  // A 16-bit OUT: the low byte to `port`, the high byte to `port + 1`.
  virtual void Out16(uint16_t port, uint16_t value) {
    Out8(port, static_cast<uint8_t>(value));
    Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_PORT_DEVICE_H_
