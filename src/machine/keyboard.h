// The keyboard controller's data port: the scan code it holds (make code on press,
// code | 80h on release). With the keyboard interrupt masked only the show's reads
// take codes out: key events queue in the host's keyboard, and the port holds each
// code until a read has seen it; the next read then takes the next queued code.
//
// On the PC all reads of the data port after a frame's copy come microseconds apart;
// here machine time may move to the next refresh between two of them. So the port
// takes a code at most once per frame: at the first read after a frame is finished (or
// after a refresh that showed no new frame), and keeps it for the rest of that frame.
// A code taken in one frame also holds for the next frame's reads: what the show does
// with a key spans a loop's poll and the next phase's first read, so a tap it sees acts
// as a press there too. From the frame after that on, the next read takes the next
// queued code (a tap's release), however long after it comes.
#ifndef INTRO_MACHINE_KEYBOARD_H_
#define INTRO_MACHINE_KEYBOARD_H_

#include <cstdint>

#include "machine/port_device.h"

namespace intro::machine {

class KeyboardController final : public PortDevice {
 public:
  // `next_event` takes the oldest code the host's keyboard has sent by now and not yet
  // handed over, or returns -1 for none.
  explicit KeyboardController(int (*next_event)()) : next_event_(next_event) {}

  bool Claims(uint16_t port) const override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t, uint8_t) override {}

  // What the port reads from now on, until the host sends a key.
  void set_scancode(uint8_t code) {
    scancode_ = code;
    taken_frame_ = kNoFrame;
  }
  // A new frame begins: its first read may take the next code.
  void NewFrame() { ++frame_; }
  // Esc from now on, whatever the host sends.
  void HoldEscape() { hold_escape_ = true; }

 private:
  static constexpr int64_t kNoFrame = -2;  // no code taken (the frame after it is none)

  int (*next_event_)();
  uint8_t scancode_ = 0;
  int64_t frame_ = 0;               // frames begun
  int64_t read_frame_ = -1;         // the frame of the last read
  int64_t taken_frame_ = kNoFrame;  // the frame the port took its code in
  bool hold_escape_ = false;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_KEYBOARD_H_
