// The live window's watching keys, driven through the live host on SDL's dummy video
// and audio drivers with injected key events: seeks show the refresh a virtual run
// shows at the target, pausing holds machine time, a step shows one refresh, the title
// and the on-screen display follow, 10 s on past the end stops at the last refresh,
// --loop starts the show again (at its scene) until Esc comes twice, and a tap is held
// only as long as in virtual runs. (The sound: live_sound_test.cc.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/fixed_console.h"
#include "host/live/live_host.h"
#include "host/live/live_keys.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "host/watch_keys.h"
#include "live_script.h"
#include "machine/control.h"
#include "show/driver.h"

namespace intro::host {
namespace {

struct Shot {
  uint64_t index;
  double ms;
  std::string scene;
  std::vector<uint8_t> pixels, dac;
  bool operator==(const Shot&) const = default;
};

Shot Take(const machine::Refresh& r) {
  return {r.index, r.ms, r.scene,
          std::vector<uint8_t>(r.pixels, r.pixels + static_cast<size_t>(r.width) * r.height),
          std::vector<uint8_t>(r.dac, r.dac + 768)};
}

// A virtual run that keeps the refreshes `keep` asks for.
std::vector<Shot> VirtualShots(const std::function<bool(const machine::Refresh&)>& keep) {
  class Keeper final : public Sink {
   public:
    explicit Keeper(const std::function<bool(const machine::Refresh&)>& keep) : keep_(keep) {}
    void Frame(const machine::Refresh& r) override {
      if (keep_(r)) shots.push_back(Take(r));
    }
    std::vector<Shot> shots;

   private:
    const std::function<bool(const machine::Refresh&)>& keep_;
  } keeper(keep);
  RunVirtual(keeper);
  return keeper.shots;
}

TEST(LiveWatch, SeekPauseStepAndTitle) {
  // What a virtual run shows from 50 and 60 s on; the targets follow the first live
  // refresh, which a loaded machine presents later.
  const std::vector<Shot> reference = VirtualShots([](const machine::Refresh& r) {
    return (r.ms >= 49900 && r.ms < 53000) || (r.ms >= 59900 && r.ms < 63000);
  });
  auto expected = [&](uint64_t index) -> const Shot* {
    for (const Shot& s : reference) {
      if (s.index == index) return &s;
    }
    return nullptr;
  };

  Script script;
  int phase = 0;
  double first_ms = 0, seek_ms = 0, held_ms = 0, hold_started = 0, stepped_ms = 0;
  bool seek_matches = false, back_matches = false, held_still = false;
  std::string paused_title;
  int resumed = 0;
  script.presented = [&](const machine::Refresh& r) {
    switch (phase) {
      case 0:  // live from the start: six times 10 s on, in one batch
        first_ms = r.ms;
        for (int i = 0; i < 6; ++i) Press(SDL_SCANCODE_RIGHT);
        phase = 1;
        break;
      case 1: {  // the first refresh after the seek is the virtual run's at the target
        seek_ms = r.ms;
        const Shot* want = expected(r.index);
        seek_matches = want != nullptr && *want == Take(r);
        Press(SDL_SCANCODE_SPACE);
        phase = 2;
        break;
      }
      case 3:  // the step: one refresh on, then held again
        stepped_ms = r.ms;
        phase = 4;
        break;
      case 5: {  // 10 s back while paused: shown, and still paused
        const Shot* want = expected(r.index);
        back_matches = want != nullptr && *want == Take(r);
        phase = 6;
        break;
      }
      case 7:  // resumed: time runs again
        if (++resumed == 20) {
          Press(SDL_SCANCODE_ESCAPE);
          phase = 8;
        }
        break;
      default:
        break;
    }
  };
  script.holding = [&] {
    switch (phase) {
      case 2:
        if (hold_started == 0) {
          hold_started = script.Seconds();
          held_ms = machine::MachineMilliseconds();
        } else if (script.Seconds() - hold_started > 0.3) {
          held_still = machine::MachineMilliseconds() == held_ms;
          paused_title = script.titles.empty() ? "" : script.titles.back();
          Press(SDL_SCANCODE_PERIOD);
          phase = 3;
        }
        break;
      case 4:
        Press(SDL_SCANCODE_LEFT);
        phase = 5;
        break;
      case 6:
        Press(SDL_SCANCODE_SPACE);
        phase = 7;
        break;
      default:
        break;
    }
  };
  LiveOptions options;
  options.answer = 'y';
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up) << "phase " << phase;
  EXPECT_EQ(phase, 8);
  // The target was 60 s after the first refresh: the refresh at or just after it.
  EXPECT_GE(seek_ms, first_ms + 60000);
  EXPECT_LT(seek_ms, first_ms + 60000 + 1000.0 / 70 + 0.01);
  EXPECT_TRUE(seek_matches) << "first live refresh at " << first_ms << " ms";
  EXPECT_TRUE(held_still);
  EXPECT_EQ(paused_title.rfind("intro - swinging ", 0), 0u) << paused_title;
  EXPECT_NE(paused_title.find(" s - paused"), std::string::npos) << paused_title;
  EXPECT_NEAR(stepped_ms, held_ms + 1000.0 / 70, 0.01);
  EXPECT_TRUE(back_matches) << "first live refresh at " << first_ms << " ms";
  EXPECT_EQ(resumed, 20);
}

TEST(LiveWatch, SceneKeysStartAtAScenesFirstRefreshAndLoopFromTheSceneUntilEscTwice) {
  std::vector<std::string> firsts;  // the scene of the first refresh of every scene
  const std::vector<Shot> reference = VirtualShots([&](const machine::Refresh& r) {
    const bool first = firsts.empty() || firsts.back() != r.scene;
    if (first) firsts.push_back(r.scene);
    return first;
  });
  auto first_of = [&](const std::string& scene) -> const Shot* {
    for (const Shot& s : reference) {
      if (s.scene == scene) return &s;
    }
    return nullptr;
  };

  Script script;
  std::vector<std::string> after_keys;  // scene of the refresh shown after each key
  std::vector<bool> matches;
  int phase = 0, passes = 1, after_quit = 0;
  std::string last_scene;
  script.presented = [&](const machine::Refresh& r) {
    // A new pass, from the scene the loop started at.
    if (phase == 4 && r.scene == std::string("credits") && last_scene != r.scene) ++passes;
    last_scene = r.scene;
    auto check = [&] {
      const Shot* want = first_of(r.scene);
      after_keys.push_back(r.scene);
      matches.push_back(want != nullptr && *want == Take(r));
    };
    switch (phase) {
      case 0:  // started at the credits
        check();
        Press(SDL_SCANCODE_PAGEDOWN);
        break;
      case 1:
        check();
        Press(SDL_SCANCODE_PAGEUP);
        break;
      case 2:
        check();
        Press(SDL_SCANCODE_PAGEUP);
        break;
      case 3:  // Esc ends this pass; the loop starts another
        check();
        Press(SDL_SCANCODE_ESCAPE);
        break;
      case 4:
        if (passes == 2) {  // the second pass's first refresh: Esc twice
          check();
          Press(SDL_SCANCODE_ESCAPE);
          Press(SDL_SCANCODE_ESCAPE);
        } else {
          return;
        }
        break;
      default:
        ++after_quit;
        return;
    }
    ++phase;
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "credits";
  options.loop = true;
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up) << "phase " << phase;
  EXPECT_EQ(phase, 5);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(after_keys,
            (std::vector<std::string>{"credits", "necessity", "credits", "swinging", "credits"}));
  EXPECT_EQ(matches, (std::vector<bool>{true, true, true, true, true}));
  // Esc twice ends the loop at once: no refresh of the pass is shown after it.
  EXPECT_EQ(after_quit, 0);
  ASSERT_FALSE(script.titles.empty());
  EXPECT_EQ(script.titles.front().rfind("intro - credits 76.", 0), 0u) << script.titles.front();
}

// Every watching key of the live table is carried out: pressed while paused, one
// after the other, each holds the refresh it leads to (a step the picture one refresh
// on, a seek the virtual run's first refresh at its target) and stays paused, and the
// on-screen display says where it is and at what volume (or, turned off, nothing).
TEST(LiveWatch, EveryWatchingKeyOfTheTableIsCarriedOut) {
  struct Seen {
    double ms;
    std::string scene;
  };
  std::vector<Seen> timeline;  // every refresh of a virtual run
  VirtualShots([&](const machine::Refresh& r) {
    timeline.push_back({r.ms, r.scene});
    return false;
  });
  auto first_at = [&](const RunTarget& target) -> const Seen* {
    for (const Seen& s : timeline) {
      if (target.kind == RunTarget::kScene ? s.scene == kSceneNames[target.scene]
                                           : s.ms >= target.ms) {
        return &s;
      }
    }
    return nullptr;
  };
  // One key for each action, in the table's order; the first pauses.
  std::vector<const LiveKey*> keys;
  for (const LiveKey& row : LiveKeys()) {
    const auto* action = std::get_if<WatchAction>(&row.action);
    if (action == nullptr) continue;
    bool seen = false;
    for (const LiveKey* key : keys) seen |= std::get<WatchAction>(key->action) == *action;
    if (!seen) keys.push_back(&row);
  }
  ASSERT_FALSE(keys.empty());
  ASSERT_EQ(std::get<WatchAction>(keys.front()->action), WatchAction::kPause);
  auto press = [](const LiveKey& row) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
      if (LiveKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc))) == row.key) {
        Press(static_cast<SDL_Scancode>(sc));
        return true;
      }
    }
    return false;
  };

  Script script;
  size_t next = 0;       // the key to press next
  bool waiting = false;  // pressed, and what it leads to not there yet
  int waited = 0;        // passes of the pause loop since the key's picture came
  Seen shown{0, ""};     // the refresh on the screen
  Seen expected{0, ""};  // where the key pressed leads
  Volume volume;         // what the volume keys have made of it
  bool display_on = true;
  std::vector<std::string> carried_out;
  bool done = false;
  int presented = 0, presented_at_press = 0;
  // The display while paused: the refresh on the screen and the volume, or nothing once
  // turned off.
  auto display_text = [&] {
    DisplayFigures figures;
    figures.paused = true;
    figures.scene = SceneIndex(shown.scene);
    figures.ms = shown.ms;
    figures.volume = volume;
    return display_on ? DisplayText(figures) : std::string();
  };
  auto finish = [&] {
    done = true;
    press(*keys[0]);
    Press(SDL_SCANCODE_ESCAPE);
  };
  script.presented = [&](const machine::Refresh& r) {
    shown = {r.ms, r.scene};
    ++presented;
    if (next == 0) {  // live at the credits: pause
      ASSERT_TRUE(press(*keys[next++]));
      carried_out.push_back(std::string(keys[0]->key));
    }
  };
  // Paused, the window holds a refresh: the one the last key led to, with the display.
  script.holding = [&] {
    if (done) return;
    if (waiting) {
      const WatchAction action = std::get<WatchAction>(keys[next - 1]->action);
      const bool moves = action != WatchAction::kVolumeUp && action != WatchAction::kVolumeDown &&
                         action != WatchAction::kMute && action != WatchAction::kDisplay;
      if (moves && presented == presented_at_press) return;  // not carried out yet
      // The display catches up within a tenth of a second.
      if (script.display != display_text() && ++waited < 100) return;
      waiting = false;
      const std::string name(keys[next - 1]->key);
      const bool there = std::abs(shown.ms - expected.ms) < 0.01 && shown.scene == expected.scene;
      EXPECT_TRUE(there) << name << ": " << shown.scene << " " << shown.ms << " ms, not "
                         << expected.scene << " " << expected.ms << " ms";
      EXPECT_EQ(script.display, display_text()) << name;
      if (there && script.display == display_text()) carried_out.push_back(name);
    }
    if (next == keys.size()) {  // every key pressed: resume and end the show
      finish();
      return;
    }
    const LiveKey& key = *keys[next++];
    const WatchAction action = std::get<WatchAction>(key.action);
    // Live refreshes come at the display's pace: a step moves machine time by one
    // refresh from the one on the screen.
    const Seen step{shown.ms + kRefreshMs, shown.scene};
    const Seen* want = nullptr;
    if (action == WatchAction::kStep) {
      want = &step;
    } else if (action == WatchAction::kVolumeUp || action == WatchAction::kVolumeDown ||
               action == WatchAction::kMute) {
      volume.Apply(action);
      want = &shown;
    } else if (action == WatchAction::kDisplay) {
      display_on = !display_on;
      want = &shown;
    } else if (const auto target = SeekFor(action, shown.ms, SceneIndex(shown.scene), {})) {
      want = first_at(*target);
    } else {
      ADD_FAILURE() << "no check for the key " << key.key;
    }
    if (want == nullptr) {
      ADD_FAILURE() << "no refresh where " << key.key << " leads from " << shown.ms << " ms";
      finish();
      return;
    }
    expected = *want;
    waiting = true;
    waited = 0;
    presented_at_press = presented;
    ASSERT_TRUE(press(key)) << "no key of the window is named " << key.key;
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "credits";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up) << "stopped at key " << next;
  std::vector<std::string> all;
  for (const LiveKey* key : keys) all.push_back(std::string(key->key));
  EXPECT_EQ(carried_out, all);
}

// Right near the end stops at the show's last refresh, paused, instead of running the
// show out; Right again stays there; Space then plays the show to its end.
TEST(LiveWatch, OnPastTheEndStopsAtTheLastRefresh) {
  double last_ms = 0;
  VirtualShots([&](const machine::Refresh& r) {
    last_ms = r.ms;
    return false;
  });
  Script script;
  int presented = 0, presented_there = 0, presented_then = 0;
  double landed_ms = -1, held_since = -1;
  bool resumed = false;
  std::string paused_display;
  script.presented = [&](const machine::Refresh& r) {
    if (++presented == 1) {  // 26 s before the end: 30 s on
      for (int i = 0; i < 3; ++i) Press(SDL_SCANCODE_RIGHT);
    } else if (landed_ms < 0) {
      landed_ms = r.ms;
      presented_there = presented;
    }
  };
  script.holding = [&] {
    if (landed_ms < 0 || resumed) return;
    if (held_since < 0) {
      held_since = script.Seconds();
      Press(SDL_SCANCODE_RIGHT);
    } else if (script.Seconds() - held_since > 0.5) {
      paused_display = script.display;
      presented_then = presented;
      resumed = true;
      Press(SDL_SCANCODE_SPACE);
    }
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "connecting-people";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up);
  EXPECT_DOUBLE_EQ(landed_ms, last_ms);
  EXPECT_EQ(presented_then, presented_there) << "Right at the last refresh moved the picture";
  EXPECT_EQ(paused_display.rfind("paused  connecting-people 7/7  2:46.4 / 2:46.4", 0), 0u)
      << paused_display;
  EXPECT_TRUE(resumed);
}

TEST(LiveWatch, EscWhilePausedEndsTheShow) {
  Script script;
  int presented = 0, after_esc = 0;
  bool esc = false;
  script.presented = [&](const machine::Refresh&) {
    if (++presented == 5) Press(SDL_SCANCODE_SPACE);
    if (esc) ++after_esc;
  };
  script.holding = [&] {
    if (esc) return;
    esc = true;
    Press(SDL_SCANCODE_ESCAPE, true);  // pressed and released before the show reads it
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "opening";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up);
  EXPECT_TRUE(esc);
  // The opening's Esc path takes a few refreshes, not the rest of the scene.
  EXPECT_LT(after_esc, 70);
}

// A key held down sends repeats; the port keeps its make code anyway, so they do not
// queue, and an Esc after them is read at once.
TEST(LiveWatch, RepeatsOfAHeldKeyDoNotDelayAnEsc) {
  Script script;
  int presented = 0, after_esc = 0;
  script.presented = [&](const machine::Refresh&) {
    if (after_esc > 0) ++after_esc;
    if (++presented != 5) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    event.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&event);
    event.key.repeat = 1;
    for (int i = 0; i < 200; ++i) SDL_PushEvent(&event);
    Press(SDL_SCANCODE_ESCAPE);
    after_esc = 1;
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "opening";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up);
  EXPECT_GT(after_esc, 0);
  EXPECT_LT(after_esc, 10);  // the A, then Esc: a few frames, not the rest of the scene
}

// Live keys queue in the keyboard as scripted ones do. An Esc tap in the credits' closing
// part ends that part and holds for one more frame only: "necessity" reads no key in its
// 4.8 s fade-in, and its first poll then takes the release, so the show goes on.
TEST(LiveWatch, AnEscTapInAClosingPartEndsOnlyThatScene) {
  Script script;
  double credits_ms = -1, tap_ms = -1, necessity_ms = -1;
  bool ended = false;
  std::string last_scene;
  script.presented = [&](const machine::Refresh& r) {
    last_scene = r.scene;
    if (credits_ms < 0) {
      credits_ms = r.ms;
      Press(SDL_SCANCODE_RIGHT);  // 10 s on; the closing part runs from about 15.3 s
    } else if (tap_ms < 0 && r.ms > credits_ms + 16000) {
      tap_ms = r.ms;
      Press(SDL_SCANCODE_ESCAPE, true);
    } else if (necessity_ms < 0 && last_scene == "necessity") {
      necessity_ms = r.ms;
    } else if (!ended && necessity_ms >= 0 && r.ms > necessity_ms + 6000) {
      ended = true;  // the object loop runs on past its first polls
      Press(SDL_SCANCODE_ESCAPE);
    }
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "credits";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up);
  ASSERT_GE(tap_ms, 0);
  ASSERT_GE(necessity_ms, 0);
  EXPECT_LT(necessity_ms - tap_ms, 500);  // the closing part ended at the tap
  EXPECT_TRUE(ended);
  EXPECT_EQ(last_scene, "necessity");
}

// Without a sound device the music runs silently, which is worth a line only to whoever
// asked for the music.
TEST(LiveWatch, NoSoundDeviceIsSaidOnlyWhenTheMusicWasAskedFor) {
  for (const char answer : {'y', 'n'}) {
    Script script;
    int presented = 0;
    script.presented = [&](const machine::Refresh&) {
      if (++presented == 3) Press(SDL_SCANCODE_ESCAPE);
    };
    LiveOptions options;
    options.answer = answer;
    options.scene = "opening";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script.Run(options, "none"), 0) << answer;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("intro: no sound output (") != std::string::npos, answer == 'y')
        << answer << ": " << said;
  }
}

}  // namespace
// Seeks and a window close in one batch of events: the close wins, and the show ends
// through its Esc path instead of playing on from the seek's target.
TEST(LiveWatch, CloseInTheSameBatchAsSeeksEndsTheShow) {
  Script script;
  int presented = 0, after_close = 0;
  bool closed = false, closed_again = false;
  script.presented = [&](const machine::Refresh& r) {
    if (closed) ++after_close;
    // Where the seeks would have led: close again, so a failing run ends quickly.
    if (closed && r.ms > 50000 && !closed_again) {
      closed_again = true;
      Close();
    }
    if (++presented == 5) {
      for (int i = 0; i < 6; ++i) Press(SDL_SCANCODE_RIGHT);
      Close();
      closed = true;
    }
  };
  LiveOptions options;
  options.answer = 'n';
  options.scene = "opening";
  EXPECT_EQ(script.Run(options), 0);
  EXPECT_FALSE(script.gave_up);
  EXPECT_FALSE(closed_again);
  EXPECT_LT(after_close, 70);
}

}  // namespace intro::host
