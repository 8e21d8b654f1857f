// The live window's keys, one table: the watching keys every host shares
// (host/watch_keys.h) that this window carries out, and the window's own (fullscreen,
// screenshot, the mouse's clicks). The input handling, the help and the README's list
// all come from it. Keys go by name, as the window's layout makes them: "Space", ".",
// "Left", "F11", "Enter" (either Enter key); the left mouse button's as kClick and
// kDoubleClick.
#ifndef INTRO_HOST_LIVE_LIVE_KEYS_H_
#define INTRO_HOST_LIVE_LIVE_KEYS_H_

#include <SDL.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "host/watch_keys.h"

namespace intro::host {

inline constexpr std::string_view kClick = "click", kDoubleClick = "double-click";

// What the window does itself.
enum class WindowAction {
  kFullscreen,  // desktop fullscreen on / off
  kScreenshot,  // a screenshot of the refresh on the screen
};

struct LiveKey {
  std::string_view key;  // its name
  int modifiers;         // kAltKey and the like, besides Shift
  // A watching key's action, which the live host carries out, or the window's own.
  std::variant<WatchAction, WindowAction> action;
  bool repeats;  // a held key acts again on its auto-repeat
  // The help's keys and text, on the first key of a help line only.
  std::string_view help_keys;
  std::string_view help;
};

// Whether the live window carries out a watching key's action (the others stay the
// show's keys here).
bool CarriesOut(WatchAction action);
// Every live key in help order: the shared watching keys it carries out (each help
// line followed by the window's own ways to that action), then its own.
std::span<const LiveKey> LiveKeys();
// The entry for `key` with `modifiers` held, or null (the key is then the show's).
const LiveKey* FindLiveKey(std::string_view key, int modifiers);
// The name the table knows a key by ("" for one it has no name for), and the modifier
// bits of SDL's modifier state.
std::string LiveKeyName(SDL_Keycode key);
int LiveModifiers(uint16_t sdl_modifiers);
// "Space click pause; . , step; ...": every help line of
// the table, for --help.
std::string LiveKeyHelp();

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_KEYS_H_
