// The keyboard controller's data port: the scan code it holds now (make code on
// press, code | 80h on release), kept until the next key event.
#ifndef INTRO_MACHINE_KEYBOARD_H_
#define INTRO_MACHINE_KEYBOARD_H_

#include <cstdint>

#include "machine/port_device.h"

namespace intro::machine {

class KeyboardController final : public PortDevice {
 public:
  // `next_event` returns the code the host's keyboard has sent by now, or -1.
  explicit KeyboardController(int (*next_event)()) : next_event_(next_event) {}

  bool Claims(uint16_t port) const override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t, uint8_t) override {}

  void set_scancode(uint8_t code) { scancode_ = code; }
  // Esc from now on, whatever the host sends.
  void HoldEscape() { hold_escape_ = true; }

 private:
  int (*next_event_)();
  uint8_t scancode_ = 0;
  bool hold_escape_ = false;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_KEYBOARD_H_
