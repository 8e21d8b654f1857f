#include "host/watch_keys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "show/driver.h"

namespace intro::host {
namespace {

using A = WatchAction;

constexpr WatchKey kKeys[] = {
    {"Space", 0, A::kPause, false, "Space", "pause"},
    {".", 0, A::kStep, true, ". ,", "step"},
    {",", 0, A::kStepBack, true, "", ""},
    {"Left", 0, A::kBack, true, "Left Right", "10 s back / on"},
    {"Right", 0, A::kForward, true, "", ""},
    {"PageUp", 0, A::kPreviousScene, false, "PageUp PageDown", "scene"},
    {"PageDown", 0, A::kNextScene, false, "", ""},
    {"Home", 0, A::kStart, false, "Home End", "start / last scene"},
    {"End", 0, A::kLastScene, false, "", ""},
    {"Up", 0, A::kVolumeUp, true, "Up Down + = -", "volume"},
    {"Down", 0, A::kVolumeDown, true, "", ""},
    {"+", 0, A::kVolumeUp, true, "", ""},
    {"=", 0, A::kVolumeUp, true, "", ""},  // "+" without Shift on many layouts
    {"-", 0, A::kVolumeDown, true, "", ""},
    {"m", 0, A::kMute, false, "m", "mute"},
    {"o", 0, A::kDisplay, false, "o", "display"},
    {"c", 0, A::kCopyLink, false, "c", "copy a link to this moment"},
};

}  // namespace

std::span<const WatchKey> WatchKeys() { return kKeys; }

const WatchKey* FindWatchKey(std::string_view key, int modifiers) {
  // Letters by either case: Shift or Caps Lock does not change them.
  std::string lower(key);
  if (lower.size() == 1)
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  for (const WatchKey& entry : kKeys) {
    if (entry.key == lower && entry.modifiers == (modifiers & ~kShiftKey)) return &entry;
  }
  return nullptr;
}

std::string WatchKeyHelp() {
  std::string help;
  for (const WatchKey& entry : kKeys) {
    if (entry.help.empty()) continue;
    char line[96];
    std::snprintf(line, sizeof line, "%-16.*s%.*s\n", static_cast<int>(entry.help_keys.size()),
                  entry.help_keys.data(), static_cast<int>(entry.help.size()), entry.help.data());
    help += line;
  }
  return help;
}

std::optional<RunTarget> SeekFor(WatchAction action, double ms, int scene,
                                 const std::optional<RunTarget>& pending) {
  const bool timed = pending && pending->kind == RunTarget::kTime;
  switch (action) {
    case A::kStepBack:
      // Half a refresh before the refresh before this one: the first refresh at or
      // after it is that one, whatever the rounding of their times.
      return RunTarget::Time(timed ? pending->ms - kRefreshMs : ms - 1.5 * kRefreshMs);
    case A::kBack:
    case A::kForward:
      return RunTarget::Time((timed ? pending->ms : ms) +
                             (action == A::kBack ? -kSeekStepMs : kSeekStepMs));
    case A::kPreviousScene:
    case A::kNextScene: {
      const int from = pending && pending->kind == RunTarget::kScene ? pending->scene : scene;
      const int to = from + (action == A::kPreviousScene ? -1 : 1);
      if (to < 0) return RunTarget::Time(0);
      if (to >= kSceneCount) return std::nullopt;
      return RunTarget::Scene(to);
    }
    case A::kStart:
      return RunTarget::Time(0);
    case A::kLastScene:
      return RunTarget::Scene(kSceneCount - 1);
    default:
      return std::nullopt;
  }
}

Volume::Volume(int percent, bool muted)
    : percent_(std::clamp((percent + 5) / 10 * 10, 0, 100)), muted_(muted) {}

void Volume::Apply(WatchAction action) {
  if (action == A::kMute) {
    muted_ = !muted_;
  } else if (action == A::kVolumeUp || action == A::kVolumeDown) {
    percent_ = std::clamp(percent_ + (action == A::kVolumeUp ? 10 : -10), 0, 100);
    muted_ = false;
  }
}

double Volume::gain() const {
  const double level = muted_ ? 0.0 : percent_ / 100.0;
  return level * level;
}

void OnScreenDisplay::KeyPressed(WatchAction action, double now_ms) {
  if (action == A::kDisplay) {
    enabled_ = !enabled_;
    if (!enabled_) {
      until_ms_ = -1;
      return;
    }
  }
  Show(now_ms);
}

void OnScreenDisplay::Show(double now_ms) {
  if (enabled_) until_ms_ = now_ms + kDisplayMs;
}

bool OnScreenDisplay::Visible(double now_ms, bool paused) const {
  return enabled_ && (paused || now_ms < until_ms_);
}

double OnScreenDisplay::HidesAt(bool paused) const { return enabled_ && !paused ? until_ms_ : -1; }

std::string FormatPosition(double ms) {
  const long tenths = std::lround(std::max(0.0, ms) / 100.0);
  const long seconds = tenths / 10;
  char text[40];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", seconds / 60, seconds % 60, tenths % 10);
  }
  return text;
}

std::string DisplayText(const DisplayFigures& f) {
  std::string text = f.paused ? "paused" : "playing";
  if (f.scene >= 0 && f.scene < kSceneCount) {
    text += "  ";
    text += kSceneNames[f.scene];
    text += ' ' + std::to_string(f.scene + 1) + '/' + std::to_string(kSceneCount);
  }
  text += "  " + FormatPosition(f.ms) + " / " + FormatPosition(std::max(f.total_ms, f.ms));
  if (f.volume.muted()) {
    text += "  muted";
  } else if (f.volume.percent() != 100) {
    text += "  volume " + std::to_string(f.volume.percent()) + '%';
  }
  if (!f.note.empty()) {
    text += "  ";
    text += f.note;
  }
  return text;
}

}  // namespace intro::host
