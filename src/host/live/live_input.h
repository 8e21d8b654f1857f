// Live input: the window's events. Keys become set-1 scan codes on the keyboard
// port, closing the window holds Esc, and the keys and clicks of the live table
// (live_keys.h), the watching keys and the window's own, never reach the show.
#ifndef INTRO_HOST_LIVE_LIVE_INPUT_H_
#define INTRO_HOST_LIVE_LIVE_INPUT_H_

#include <SDL.h>

#include <cstdint>

#include "host/live/key_queue.h"
#include "host/live/live_keys.h"
#include "host/live/live_video.h"
#include "host/watch_keys.h"

namespace intro::host {

// The keyboard controller's set-1 make code for an SDL scan code (0: not mapped).
uint8_t SetOneCode(SDL_Scancode sc);

// What the host hears of the keys: the watching keys it carries out, and Esc.
class InputListener {
 public:
  virtual ~InputListener() = default;
  // A watching key went down (or repeats, for a key that acts again on its repeat), or
  // a click that does what one does.
  virtual void WatchKeyPressed(WatchAction action) = 0;
  // Esc went down (the show sees it too).
  virtual void EscapePressed() {}
  // The window was closed.
  virtual void Closed() {}
};

class LiveInput {
 public:
  explicit LiveInput(InputListener* listener = nullptr) : listener_(listener) {}
  // Handles the events that arrived since the last call (none while no window is open).
  void Pump(LiveVideo& video);
  // A new run of the show: no key waiting.
  void Reset() { keys_ = KeyQueue(); }
  // The next scan code for the keyboard controller: Esc once a signal asked the show
  // to end, else the oldest key event not yet taken, or -1 when none is waiting (the
  // controller keeps its code). Every event of a batch comes out, one per call.
  int Scancode();

 private:
  void CarryOut(const LiveKey& entry, LiveVideo& video);

  InputListener* listener_;
  KeyQueue keys_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_INPUT_H_
