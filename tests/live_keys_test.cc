// The live window's key table: every row reaches its action from the window's events
// (and never the show's keyboard), acts again on auto-repeat only where it says so,
// and is named in --help and in the README's list, which name no other key.
#include "host/live/live_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host/command_line.h"
#include "host/live/live_input.h"
#include "host/live/live_video.h"
#include "host/live/wall_clock.h"

namespace intro::host {
namespace {

namespace fs = std::filesystem;

// A row as people write it: "Alt+Enter", "PageUp".
std::string Shown(const LiveKey& row) {
  std::string name;
  if (row.modifiers & kControlKey) name += "Ctrl+";
  if (row.modifiers & kAltKey) name += "Alt+";
  if (row.modifiers & kMetaKey) name += "Meta+";
  return name + std::string(row.key);
}

// The help lines' keys: each row's help_keys, and every key in them a row's.
TEST(LiveKeys, EveryRowIsInTheHelpAndTheHelpNamesOnlyRows) {
  std::string help = HelpText();
  // The key lines as one: "keys: ..." up to the next line that does not go on.
  const size_t from = help.find("\nkeys: ");
  ASSERT_NE(from, std::string::npos) << help;
  std::string keys;
  for (size_t at = from + 1, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = help.substr(at, end - at);
    if (at != from + 1 && line.rfind("  ", 0) != 0) break;
    keys += line.substr(at == from + 1 ? 6 : 2) + " ";
  }
  std::set<std::string> shown;
  std::string group;  // the help keys of the line a row belongs to
  for (const LiveKey& row : LiveKeys()) {
    if (!row.help.empty()) {
      group = " " + std::string(row.help_keys) + " ";
      EXPECT_NE(keys.find(std::string(row.help_keys) + " " + std::string(row.help)),
                std::string::npos)
          << row.help_keys << " is not in --help: " << keys;
      for (size_t at = 1, end; (end = group.find(' ', at)) != std::string::npos; at = end + 1) {
        shown.insert(group.substr(at, end - at));
      }
    }
    EXPECT_NE(group.find(" " + Shown(row) + " "), std::string::npos)
        << Shown(row) << " is not among the help's keys" << group;
  }
  std::set<std::string> rows;
  for (const LiveKey& row : LiveKeys()) rows.insert(Shown(row));
  EXPECT_EQ(shown, rows);
}

// The README's table of live keys names exactly the rows.
TEST(LiveKeys, TheReadmeListsEveryRowAndNoOtherKey) {
  std::ifstream in(fs::path(INTRO_SOURCE_DIR) / "README.md");
  bool in_list = false;
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Keys in the live window", 0) == 0) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    if (line.rfind("|", 0) != 0) {
      if (!listed.empty()) break;  // the end of the table
      continue;
    }
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (size_t at = 0; (at = first.find('`', at)) != std::string::npos;) {
      const size_t end = first.find('`', at + 1);
      listed.insert(first.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  }
  std::set<std::string> rows;
  for (const LiveKey& row : LiveKeys()) rows.insert(Shown(row));
  EXPECT_EQ(listed, rows);
}

// The actions a listener hears.
class Heard final : public InputListener {
 public:
  void WatchKeyPressed(WatchAction action) override { actions.push_back(action); }
  void EscapePressed() override { ++escapes; }
  std::vector<WatchAction> actions;
  int escapes = 0;
};

class LiveKeysWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    dir_ = fs::temp_directory_path() / ("intro-live-keys-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    before_ = fs::current_path();
    fs::current_path(dir_);  // where screenshots go
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // A key event as the window sends it for `row`: a scan code whose key has the row's
  // name, with the row's modifiers.
  static bool Event(const LiveKey& row, bool down, bool repeat, SDL_Event* event) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
      const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
      if (key == SDLK_UNKNOWN || LiveKeyName(key) != row.key) continue;
      *event = {};
      event->type = down ? SDL_KEYDOWN : SDL_KEYUP;
      event->key.state = down ? SDL_PRESSED : SDL_RELEASED;
      event->key.repeat = repeat ? 1 : 0;
      event->key.keysym.scancode = static_cast<SDL_Scancode>(sc);
      event->key.keysym.sym = key;
      event->key.keysym.mod =
          static_cast<uint16_t>(((row.modifiers & kAltKey) ? KMOD_LALT : 0) |
                                ((row.modifiers & kControlKey) ? KMOD_LCTRL : 0) |
                                ((row.modifiers & kMetaKey) ? KMOD_LGUI : 0));
      return true;
    }
    return false;
  }

  // A press of the left button, the `clicks`-th in a row, and its release.
  static void Click(int clicks, std::vector<SDL_Event>* events) {
    for (const bool down : {true, false}) {
      SDL_Event event{};
      event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = static_cast<uint8_t>(clicks);
      events->push_back(event);
    }
  }

  fs::path dir_, before_;
};

TEST_F(LiveKeysWindowTest, EveryRowReachesItsActionAndNeverTheShow) {
  WallClock clock;
  LiveVideo video(clock, false, true, SharpScaler::Mode::kSharp);
  ASSERT_TRUE(video.Open());
  const std::vector<uint8_t> pixels(320 * 200, 1), dac(768, 20);
  video.Present({machine::Layout::kMode13h, 320, 200, pixels.data(), dac.data(), 0, "", 0});
  Heard heard;
  LiveInput input(&heard);
  ::testing::internal::CaptureStderr();  // the screenshots' lines
  const LiveKey* click = FindLiveKey(kClick, 0);
  ASSERT_NE(click, nullptr);
  for (const LiveKey& row : LiveKeys()) {
    SCOPED_TRACE(Shown(row));
    // The press, a repeat and the release of a key; a click, or two in a row.
    std::vector<SDL_Event> events;
    const int times = row.repeats ? 2 : 1;  // the press, and its repeat where it acts again
    if (row.key == kClick) {
      Click(1, &events);
    } else if (row.key == kDoubleClick) {
      Click(1, &events);
      Click(2, &events);
    } else {
      SDL_Event down, repeat, up;
      ASSERT_TRUE(Event(row, true, false, &down) && Event(row, true, true, &repeat) &&
                  Event(row, false, false, &up))
          << "no key of the window is named " << row.key;
      events = {down, repeat, up};
    }
    const bool was_fullscreen = video.fullscreen();
    const size_t shots = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    heard.actions.clear();
    for (SDL_Event& event : events) SDL_PushEvent(&event);
    input.Pump(video);
    if (const auto* watch = std::get_if<WatchAction>(&row.action)) {
      EXPECT_EQ(heard.actions, std::vector<WatchAction>(times, *watch));
    } else {
      // A double-click's first click does what a click does, and the second undoes it.
      EXPECT_EQ(heard.actions,
                row.key == kDoubleClick
                    ? std::vector<WatchAction>(2, std::get<WatchAction>(click->action))
                    : std::vector<WatchAction>{});
      const size_t now = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
      switch (std::get<WindowAction>(row.action)) {
        case WindowAction::kFullscreen:
          EXPECT_NE(video.fullscreen(), was_fullscreen);
          EXPECT_EQ(now, shots);
          break;
        case WindowAction::kScreenshot:
          EXPECT_EQ(video.fullscreen(), was_fullscreen);
          EXPECT_EQ(now, shots + times);
          break;
      }
    }
    EXPECT_EQ(input.Scancode(), -1) << "the show's keyboard saw it";
    EXPECT_EQ(heard.escapes, 0);
  }
  ::testing::internal::GetCapturedStderr();
  video.Close();
}

// A key that is no row's goes to the show, press and release, and a watching key the
// window does not carry out is one of them.
TEST_F(LiveKeysWindowTest, OtherKeysAreTheShows) {
  WallClock clock;
  LiveVideo video(clock, false, true, SharpScaler::Mode::kSharp);
  ASSERT_TRUE(video.Open());
  Heard heard;
  LiveInput input(&heard);
  for (const WatchKey& shared : WatchKeys()) {
    if (CarriesOut(shared.action)) continue;
    const LiveKey row{shared.key, shared.modifiers, shared.action, false, "", ""};
    SDL_Event down, up;
    if (!Event(row, true, false, &down) || !Event(row, false, false, &up)) continue;
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    input.Pump(video);
    EXPECT_TRUE(heard.actions.empty()) << shared.key;
    // The press and the release, for a key the PC's keyboard has.
    const uint8_t code = SetOneCode(down.key.keysym.scancode);
    EXPECT_EQ(input.Scancode(), code != 0 ? code : -1) << shared.key;
    EXPECT_EQ(input.Scancode(), code != 0 ? code | 0x80 : -1) << shared.key;
  }
  video.Close();
}

}  // namespace
}  // namespace intro::host
