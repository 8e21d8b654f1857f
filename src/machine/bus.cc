#include "machine/bus.h"

namespace intro::machine {

void Bus::Attach(PortDevice* device) {
  devices_.push_back(device);
  const uint8_t index = static_cast<uint8_t>(devices_.size());
  for (uint32_t port = 0; port < 0x10000; ++port) {
    if (owner_[port] == 0 && device->Claims(static_cast<uint16_t>(port))) owner_[port] = index;
  }
}

void Bus::Write16(uint16_t port, uint16_t value) {
  const uint16_t next = static_cast<uint16_t>(port + 1);
  if (PortDevice* device = At(port); device != nullptr && device == At(next)) {
    device->Out16(port, value);
    return;
  }
  Write(port, static_cast<uint8_t>(value));
  Write(next, static_cast<uint8_t>(value >> 8));
}

}  // namespace intro::machine
