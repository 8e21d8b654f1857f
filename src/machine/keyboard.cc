#include "machine/keyboard.h"

#include "machine/ports.h"

namespace intro::machine {

bool KeyboardController::Claims(uint16_t port) const { return port == kKeyboardData; }

uint8_t KeyboardController::In8(uint16_t) {
  if (hold_escape_) return kEscMake;
  if (const int code = next_event_(); code >= 0) scancode_ = static_cast<uint8_t>(code);
  return scancode_;
}

}  // namespace intro::machine
