#include "host/live/live_keys.h"

#include <deque>
#include <vector>

namespace intro::host {
namespace {

// The window's own keys and clicks: F11, Alt with either Enter and a double-click
// toggle fullscreen, F12 takes a screenshot; never on a key's auto-repeat.
constexpr LiveKey kWindowKeys[] = {
    {"F11", 0, WindowAction::kFullscreen, false, "F11 Alt+Enter double-click", "fullscreen"},
    {"Enter", kAltKey, WindowAction::kFullscreen, false, "", ""},
    {kDoubleClick, 0, WindowAction::kFullscreen, false, "", ""},
    {"F12", 0, WindowAction::kScreenshot, false, "F12", "screenshot"},
};

// More ways to a watching key's action in the window, named on that action's help line.
constexpr struct {
  std::string_view key;
  WatchAction action;
} kWindowWatchKeys[] = {
    {kClick, WatchAction::kPause},
};

struct Table {
  std::vector<LiveKey> keys;
  std::deque<std::string> help_keys;  // the help lines' keys with the window's own added
};

Table MakeTable() {
  Table table;
  for (const WatchKey& shared : WatchKeys()) {
    if (!CarriesOut(shared.action)) continue;
    std::string_view help_keys = shared.help_keys;
    if (!shared.help.empty()) {
      std::string joined(shared.help_keys);
      for (const auto& extra : kWindowWatchKeys) {
        if (extra.action == shared.action) joined += " " + std::string(extra.key);
      }
      help_keys = table.help_keys.emplace_back(std::move(joined));
    }
    table.keys.push_back(
        {shared.key, shared.modifiers, shared.action, shared.repeats, help_keys, shared.help});
    if (shared.help.empty()) continue;
    for (const auto& extra : kWindowWatchKeys) {
      if (extra.action == shared.action) {
        table.keys.push_back({extra.key, 0, extra.action, false, "", ""});
      }
    }
  }
  table.keys.insert(table.keys.end(), std::begin(kWindowKeys), std::end(kWindowKeys));
  return table;
}

}  // namespace

bool CarriesOut(WatchAction action) {
  switch (action) {
    case WatchAction::kPause:
    case WatchAction::kStep:
    case WatchAction::kStepBack:
    case WatchAction::kBack:
    case WatchAction::kForward:
    case WatchAction::kPreviousScene:
    case WatchAction::kNextScene:
    case WatchAction::kStart:
    case WatchAction::kLastScene:
    case WatchAction::kVolumeUp:
    case WatchAction::kVolumeDown:
    case WatchAction::kMute:
    case WatchAction::kDisplay:
      return true;
    // Links: a window has no address.
    case WatchAction::kCopyLink:
      return false;
  }
  return false;
}

std::span<const LiveKey> LiveKeys() {
  static const Table table = MakeTable();
  return table.keys;
}

const LiveKey* FindLiveKey(std::string_view key, int modifiers) {
  for (const LiveKey& entry : LiveKeys()) {
    if (entry.key == key && entry.modifiers == (modifiers & ~kShiftKey)) return &entry;
  }
  return nullptr;
}

std::string LiveKeyName(SDL_Keycode key) {
  static constexpr struct {
    SDL_Keycode key;
    const char* name;
  } kNamed[] = {
      {SDLK_SPACE, "Space"},       {SDLK_LEFT, "Left"},
      {SDLK_RIGHT, "Right"},       {SDLK_UP, "Up"},
      {SDLK_DOWN, "Down"},         {SDLK_PAGEUP, "PageUp"},
      {SDLK_PAGEDOWN, "PageDown"}, {SDLK_HOME, "Home"},
      {SDLK_END, "End"},           {SDLK_RETURN, "Enter"},
      {SDLK_KP_ENTER, "Enter"},    {SDLK_F11, "F11"},
      {SDLK_F12, "F12"},           {SDLK_KP_PERIOD, "."},
      {SDLK_KP_PLUS, "+"},         {SDLK_KP_MINUS, "-"},
  };
  for (const auto& named : kNamed) {
    if (named.key == key) return named.name;
  }
  // A printable key by its character (letters come lower case).
  if (key > ' ' && key < 0x7F) return std::string(1, static_cast<char>(key));
  return "";
}

int LiveModifiers(uint16_t sdl_modifiers) {
  return ((sdl_modifiers & KMOD_SHIFT) != 0 ? kShiftKey : 0) |
         ((sdl_modifiers & KMOD_CTRL) != 0 ? kControlKey : 0) |
         ((sdl_modifiers & KMOD_ALT) != 0 ? kAltKey : 0) |
         ((sdl_modifiers & KMOD_GUI) != 0 ? kMetaKey : 0);
}

std::string LiveKeyHelp() {
  std::string help;
  for (const LiveKey& entry : LiveKeys()) {
    if (entry.help.empty()) continue;
    if (!help.empty()) help += "; ";
    help += std::string(entry.help_keys) + " " + std::string(entry.help);
  }
  return help;
}

}  // namespace intro::host
