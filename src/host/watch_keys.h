// The keys that watch the show and the on-screen display, shared by every host that
// shows it (the web page, the live window): the same keys, meanings, seek targets,
// volume steps and display text everywhere. A host maps its own key codes onto the
// key names below, carries out the actions it is handed, and draws the display's text
// over its scaled picture, never into the refresh itself.
#ifndef INTRO_HOST_WATCH_KEYS_H_
#define INTRO_HOST_WATCH_KEYS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/watch.h"
#include "machine/host_interface.h"

namespace intro::host {

enum class WatchAction {
  kPause,          // pause / resume
  kStep,           // one refresh on (pauses first)
  kStepBack,       // one refresh back: a seek to the refresh before (pauses first)
  kBack,           // 10 s back
  kForward,        // 10 s on
  kPreviousScene,  // the previous scene's start
  kNextScene,      // the next scene's start
  kStart,          // the show's start
  kLastScene,      // the last scene's start
  kVolumeUp,       // 10 % louder
  kVolumeDown,     // 10 % quieter
  kMute,           // mute / unmute
  kDisplay,        // the on-screen display on / off
  kCopyLink,       // copies a link to this moment (hosts that have addresses)
};

// Modifier bits a host reports with a key. Shift is never told apart: on many
// layouts it is what makes "+" or "?".
inline constexpr int kShiftKey = 1, kControlKey = 2, kAltKey = 4, kMetaKey = 8;

struct WatchKey {
  // A printable key by its character ("." "m" "+"), the others by name: "Space",
  // "Left", "Right", "Up", "Down", "PageUp", "PageDown", "Home", "End".
  std::string_view key;
  int modifiers;  // besides Shift
  WatchAction action;
  bool repeats;  // a held key acts again on its auto-repeat
  // The help line's keys and text, on the first key of an action only.
  std::string_view help_keys;
  std::string_view help;
};

// Every watching key, in help order.
std::span<const WatchKey> WatchKeys();
// The key's entry for `key` with `modifiers` held, or null (then the key is the show's).
const WatchKey* FindWatchKey(std::string_view key, int modifiers);
// "Space           pause", one line per action.
std::string WatchKeyHelp();

inline constexpr double kRefreshMs = 1000.0 / kRetraceHz;  // one refresh of the VGA
inline constexpr double kSeekStepMs = 10000;

// Where a seek key goes from the refresh on the screen (at `ms`, in scene `scene`, -1
// before the first), or from `pending`, a seek asked for and not reached yet, so that
// keys pressed in a row add up. Empty for actions that do not seek, and for a scene
// step past the last scene.
std::optional<RunTarget> SeekFor(WatchAction action, double ms, int scene,
                                 const std::optional<RunTarget>& pending);

// The sound's level: 0..100 % in 10 % steps, and mute beside it.
class Volume {
 public:
  Volume() = default;
  Volume(int percent, bool muted);
  // Applies kVolumeUp, kVolumeDown or kMute; a change of level unmutes.
  void Apply(WatchAction action);
  int percent() const { return percent_; }
  bool muted() const { return muted_; }
  // The output's amplitude factor, 0..1 (the square of the level, which sounds even).
  double gain() const;

 private:
  int percent_ = 100;
  bool muted_ = false;
};

// When the on-screen display shows: for kDisplayMs after any watching key, all the
// time while paused, never once turned off (the kDisplay key turns it back on and
// shows it at once).
inline constexpr double kDisplayMs = 1500;

class OnScreenDisplay {
 public:
  // A watching key at host time `now_ms`.
  void KeyPressed(WatchAction action, double now_ms);
  // Shows it for kDisplayMs from `now_ms` (unless turned off): a seek's target reached.
  void Show(double now_ms);
  bool enabled() const { return enabled_; }
  bool Visible(double now_ms, bool paused) const;
  // Host time at which a visible display would hide by itself (for a host that wakes
  // only then), or a negative value when none is due.
  double HidesAt(bool paused) const;

 private:
  bool enabled_ = true;
  double until_ms_ = -1;
};

struct DisplayFigures {
  bool paused = false;
  int scene = -1;  // index in show order, -1 before the first
  double ms = 0;   // machine time of the refresh on the screen
  double total_ms = kShowMilliseconds;
  Volume volume;
  std::string_view note;  // "" or a word from the host ("link copied")
};
// "paused  credits 5/7  1:21.8 / 2:46.4  volume 70%": plain ASCII, so any host's font
// draws it.
std::string DisplayText(const DisplayFigures& figures);
// 81843 ms as "1:21.8" (tenths, hours as h:mm:ss.t).
std::string FormatPosition(double ms);

}  // namespace intro::host

#endif  // INTRO_HOST_WATCH_KEYS_H_
