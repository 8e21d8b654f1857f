#include "host/live/live_input.h"

#include "host/live/live_keys.h"
#include "host/terminal.h"
#include "machine/control.h"
#include "machine/ports.h"

namespace intro::host {

// SDL scan codes to the keyboard controller's set-1 make codes (0 = not mapped).
uint8_t SetOneCode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return 0x02 + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
  static constexpr struct {
    SDL_Scancode sdl;
    uint8_t code;
  } kMap[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_MINUS, 0x0C},       {SDL_SCANCODE_EQUALS, 0x0D},
      {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},
      {SDL_SCANCODE_E, 0x12},           {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_O, 0x18},           {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_RETURN, 0x1C},      {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_A, 0x1E},           {SDL_SCANCODE_S, 0x1F},
      {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
      {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},
      {SDL_SCANCODE_J, 0x24},           {SDL_SCANCODE_K, 0x25},
      {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},
      {SDL_SCANCODE_LSHIFT, 0x2A},      {SDL_SCANCODE_BACKSLASH, 0x2B},
      {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
      {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
      {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
      {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
      {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_UP, 0x48},
      {SDL_SCANCODE_LEFT, 0x4B},        {SDL_SCANCODE_RIGHT, 0x4D},
      {SDL_SCANCODE_DOWN, 0x50},        {SDL_SCANCODE_KP_ENTER, 0x1C},
      {SDL_SCANCODE_RCTRL, 0x1D},       {SDL_SCANCODE_RALT, 0x38},
  };
  for (const auto& entry : kMap) {
    if (entry.sdl == sc) return entry.code;
  }
  return 0;
}

int LiveInput::Scancode() { return PendingSignal() != 0 ? kEscMake : keys_.Next(); }

void LiveInput::CarryOut(const LiveKey& entry, LiveVideo& video) {
  if (const auto* own = std::get_if<WindowAction>(&entry.action)) {
    if (*own == WindowAction::kFullscreen) {
      video.ToggleFullscreen();
    } else {
      video.Screenshot();
    }
  } else if (listener_ != nullptr) {
    listener_->WatchKeyPressed(std::get<WatchAction>(entry.action));
  }
}

void LiveInput::Pump(LiveVideo& video) {
  if (!video.is_open()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        machine::HoldEscape();  // the show ends through its own Esc path
        if (listener_ != nullptr) listener_->Closed();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          video.Redraw(event.window.event == SDL_WINDOWEVENT_EXPOSED);
        }
        break;
      case SDL_MOUSEMOTION:
        video.PointerMoved();
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID) {
          break;
        }
        video.PointerMoved();
        // The first click of a double-click has done the click's action already: a
        // toggle, done once more, so that a double-click leaves it as it was.
        const bool second = event.button.clicks % 2 == 0;
        const int modifiers = LiveModifiers(SDL_GetModState());
        if (second) {
          if (const LiveKey* click = FindLiveKey(kClick, modifiers)) CarryOut(*click, video);
        }
        if (const LiveKey* entry = FindLiveKey(second ? kDoubleClick : kClick, modifiers)) {
          CarryOut(*entry, video);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_Keysym key = event.key.keysym;
        const bool down = event.type == SDL_KEYDOWN;
        const bool repeat = event.key.repeat != 0;
        // The table's keys are the host's: the show sees neither press nor release.
        if (const LiveKey* entry = FindLiveKey(LiveKeyName(key.sym), LiveModifiers(key.mod))) {
          if (down && (!repeat || entry->repeats)) CarryOut(*entry, video);
          break;
        }
        if (listener_ != nullptr && key.scancode == SDL_SCANCODE_ESCAPE && down && !repeat) {
          listener_->EscapePressed();
        }
        // The port keeps a make code until the release, so a repeat tells it nothing
        // and would only make the queue longer.
        if (const uint8_t code = SetOneCode(key.scancode); code != 0 && !repeat) {
          keys_.Push(down ? code : code | 0x80);
        }
        break;
      }
      default:
        break;
    }
  }
  video.UpdatePointer();
}

}  // namespace intro::host
