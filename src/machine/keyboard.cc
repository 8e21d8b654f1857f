#include "machine/keyboard.h"

#include "machine/ports.h"

namespace intro::machine {

bool KeyboardController::Claims(uint16_t port) const { return port == kKeyboardData; }

uint8_t KeyboardController::In8(uint16_t) {
  if (!key_due_) return scancode_;
  key_due_ = false;
  if (hold_escape_) {
    key_waiting_ = kEscMake;
  } else if (key_waiting_ < 0) {
    // A host that queues key events hands the next one only once the port took the
    // last, so none is lost while the port holds a value.
    if (const int code = next_event_(); code >= 0) key_waiting_ = code;
  }
  if (key_hold_ > 0) {
    --key_hold_;
  } else if (key_waiting_ >= 0) {
    if (key_waiting_ != scancode_) key_hold_ = 1;
    scancode_ = static_cast<uint8_t>(key_waiting_);
    key_waiting_ = -1;
  }
  return scancode_;
}

}  // namespace intro::machine
