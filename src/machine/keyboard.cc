#include "machine/keyboard.h"

#include "machine/ports.h"

namespace intro::machine {

bool KeyboardController::Claims(uint16_t port) const { return port == kKeyboardData; }

uint8_t KeyboardController::In8(uint16_t) {
  if (read_frame_ == frame_) return scancode_;
  read_frame_ = frame_;
  if (hold_escape_) {
    scancode_ = kEscMake;
  } else if (frame_ != taken_frame_ + 1) {
    if (const int code = next_event_(); code >= 0) {
      scancode_ = static_cast<uint8_t>(code);
      taken_frame_ = frame_;
    }
  }
  return scancode_;
}

}  // namespace intro::machine
