// The keyboard controller's data port: the scan code it holds now (make code on
// press, code | 80h on release), kept until the next key event.
//
// On the PC all reads of the data port after a frame's copy come microseconds apart;
// here machine time may move to the next refresh between two of them. So the port
// takes the host's key state once per frame: at the first read after a frame is
// finished (or after a refresh that showed no new frame), and keeps it for the rest of
// that frame. A new value also stays through the next frame that reads the port: what
// the show does with a key spans a loop's poll and the next phase's first read, so a
// tap it sees acts as a press of the same start.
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

  // What the port reads from now on, with nothing from the host waiting.
  void set_scancode(uint8_t code) {
    scancode_ = code;
    key_waiting_ = -1;
    key_hold_ = 0;
  }
  // A new frame begins: the next read takes the host's key state.
  void NewFrame() { key_due_ = true; }
  // Esc from now on, whatever the host sends.
  void HoldEscape() { hold_escape_ = true; }

 private:
  int (*next_event_)();
  uint8_t scancode_ = 0;
  bool key_due_ = true;   // the next read takes the host's key state
  int key_waiting_ = -1;  // a key state from the host not yet in the port
  int key_hold_ = 0;      // frames the port keeps its value before it takes a new one
  bool hold_escape_ = false;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_KEYBOARD_H_
