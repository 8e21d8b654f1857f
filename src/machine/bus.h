// The I/O bus: which device answers each port, and the port log (every access with
// its value, in order) that tests read to check write sequences.
#ifndef INTRO_MACHINE_BUS_H_
#define INTRO_MACHINE_BUS_H_

#include <array>
#include <cstdint>
#include <vector>

#include "machine/control.h"
#include "machine/port_device.h"

namespace intro::machine {

class Bus {
 public:
  Bus() { owner_.fill(0); }
  // Ports `device` claims and no device attached earlier claims now reach it.
  void Attach(PortDevice* device);

  // Unclaimed ports read as FFh (an open bus) and ignore writes.
  uint8_t Read(uint16_t port) {
    PortDevice* device = At(port);
    return device != nullptr ? device->In8(port) : 0xFF;
  }
  void Write(uint16_t port, uint8_t value) {
    if (PortDevice* device = At(port); device != nullptr) device->Out8(port, value);
  }
  // A 16-bit OUT: one access when one device decodes both bytes, else two.
  void Write16(uint16_t port, uint16_t value);

  void Log(PortEvent::Kind kind, uint16_t port, uint16_t value) {
    if (logging_) log_.push_back({kind, port, value});
  }
  void StartLog() {
    logging_ = true;
    log_.clear();
  }
  std::vector<PortEvent> TakeLog() {
    std::vector<PortEvent> out;
    out.swap(log_);
    return out;
  }
  void StopLog() { logging_ = false; }

 private:
  PortDevice* At(uint16_t port) const {
    const uint8_t index = owner_[port];
    return index == 0 ? nullptr : devices_[index - 1];
  }

  std::vector<PortDevice*> devices_;
  std::array<uint8_t, 0x10000> owner_;  // 1 + index into devices_, 0 for none
  bool logging_ = false;
  std::vector<PortEvent> log_;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_BUS_H_
