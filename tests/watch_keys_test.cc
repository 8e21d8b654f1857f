// The watching keys every host shares: the table and its look-up, the seek targets,
// the volume steps and the on-screen display's rules and text.
#include "host/watch_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "show/driver.h"

namespace intro::host {
namespace {

using A = WatchAction;

TEST(WatchKeys, EveryActionHasKeysAndNoKeyIsTakenTwice) {
  std::set<A> actions;
  std::set<std::pair<std::string_view, int>> keys;
  for (const WatchKey& key : WatchKeys()) {
    actions.insert(key.action);
    EXPECT_TRUE(keys.insert({key.key, key.modifiers}).second) << key.key << " twice";
    EXPECT_EQ(FindWatchKey(key.key, key.modifiers), &key);
  }
  EXPECT_EQ(actions.size(), static_cast<size_t>(A::kCopyLink) + 1);
  // A line of help covers the keys after it that have none.
  EXPECT_FALSE(WatchKeys().front().help.empty());
  const std::string help = WatchKeyHelp();
  EXPECT_NE(help.find("Space           pause\n"), std::string::npos) << help;
  EXPECT_NE(help.find("Left Right      10 s back / on\n"), std::string::npos) << help;
}

TEST(WatchKeys, LookUpIgnoresShiftAndCaseButNotOtherModifiers) {
  const struct {
    const char* key;
    int modifiers;
    bool found;
    A action;
  } kCases[] = {
      {"M", kShiftKey, true, A::kMute},     {"m", 0, true, A::kMute},
      {"+", kShiftKey, true, A::kVolumeUp}, {"=", 0, true, A::kVolumeUp},
      {"Left", kShiftKey, true, A::kBack},  {"c", kControlKey, false, A::kPause},
      {"Left", kAltKey, false, A::kPause},  {"o", kMetaKey, false, A::kPause},
      {"Escape", 0, false, A::kPause},      {"y", 0, false, A::kPause},
      {"space", 0, false, A::kPause},       {"", 0, false, A::kPause},
  };
  for (const auto& c : kCases) {
    const WatchKey* key = FindWatchKey(c.key, c.modifiers);
    EXPECT_EQ(key != nullptr, c.found) << c.key << " " << c.modifiers;
    if (key != nullptr && c.found) {
      EXPECT_EQ(key->action, c.action) << c.key;
    }
  }
}

// The refresh a time target lands on: the first at or after it.
long RefreshAt(double ms) { return static_cast<long>(std::ceil(ms * 70 / 1000 - 1e-9)); }

TEST(WatchKeys, StepBackLandsOnTheRefreshBeforeFromAnyRefresh) {
  for (long index : {2L, 3L, 69L, 70L, 1234L, 11637L}) {
    const double ms = index * 1000.0 / 70;
    const auto once = SeekFor(A::kStepBack, ms, 0, std::nullopt);
    ASSERT_TRUE(once);
    EXPECT_EQ(RefreshAt(once->ms), index - 1) << index;
    // Pressed again before the first seek landed: one more back.
    const auto twice = SeekFor(A::kStepBack, ms, 0, once);
    EXPECT_EQ(RefreshAt(twice->ms), index - 2) << index;
  }
  EXPECT_EQ(SeekFor(A::kStepBack, 1000.0 / 70, 0, std::nullopt)->ms, 0);
  EXPECT_EQ(SeekFor(A::kStepBack, 0, -1, std::nullopt)->ms, 0);
}

TEST(WatchKeys, SeekTargetsFromTheScreenOrThePendingSeek) {
  const auto time = [](double ms) { return std::optional<RunTarget>(RunTarget::Time(ms)); };
  const auto scene = [](int i) { return std::optional<RunTarget>(RunTarget::Scene(i)); };
  const struct {
    A action;
    double ms;
    int scene;
    std::optional<RunTarget> pending, want;
  } kCases[] = {
      {A::kForward, 30000, 2, std::nullopt, time(40000)},
      {A::kForward, 30000, 2, time(50000), time(60000)},
      {A::kBack, 30000, 2, std::nullopt, time(20000)},
      {A::kBack, 4000, 0, std::nullopt, time(0)},
      {A::kBack, 30000, 2, scene(5), time(20000)},
      {A::kNextScene, 30000, 2, std::nullopt, scene(3)},
      {A::kNextScene, 30000, 2, scene(4), scene(5)},
      {A::kNextScene, 30000, 2, time(90000), scene(3)},
      {A::kNextScene, 1000, -1, std::nullopt, scene(0)},
      {A::kNextScene, 150000, kSceneCount - 1, std::nullopt, std::nullopt},
      {A::kPreviousScene, 30000, 2, std::nullopt, scene(1)},
      {A::kPreviousScene, 8000, 0, std::nullopt, time(0)},
      {A::kPreviousScene, 1000, -1, std::nullopt, time(0)},
      {A::kStart, 90000, 4, scene(6), time(0)},
      {A::kLastScene, 1000, -1, std::nullopt, scene(kSceneCount - 1)},
      {A::kPause, 30000, 2, std::nullopt, std::nullopt},
      {A::kStep, 30000, 2, std::nullopt, std::nullopt},
      {A::kMute, 30000, 2, std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto got = SeekFor(c.action, c.ms, c.scene, c.pending);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << static_cast<int>(c.action) << " " << c.ms;
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind) << static_cast<int>(c.action) << " " << c.ms;
    EXPECT_EQ(got->ms, c.want->ms) << static_cast<int>(c.action) << " " << c.ms;
    EXPECT_EQ(got->scene, c.want->scene) << static_cast<int>(c.action) << " " << c.ms;
  }
}

TEST(WatchKeys, VolumeStepsStayInRangeAndAChangeUnmutes) {
  Volume volume;
  EXPECT_EQ(volume.percent(), 100);
  EXPECT_DOUBLE_EQ(volume.gain(), 1.0);
  volume.Apply(A::kVolumeUp);
  EXPECT_EQ(volume.percent(), 100);
  for (int i = 0; i < 3; ++i) volume.Apply(A::kVolumeDown);
  EXPECT_EQ(volume.percent(), 70);
  EXPECT_NEAR(volume.gain(), 0.49, 1e-12);
  volume.Apply(A::kMute);
  EXPECT_TRUE(volume.muted());
  EXPECT_EQ(volume.gain(), 0);
  volume.Apply(A::kVolumeDown);
  EXPECT_FALSE(volume.muted());
  EXPECT_EQ(volume.percent(), 60);
  for (int i = 0; i < 12; ++i) volume.Apply(A::kVolumeDown);
  EXPECT_EQ(volume.percent(), 0);
  EXPECT_EQ(volume.gain(), 0);
  volume.Apply(A::kPause);  // not a volume key
  EXPECT_EQ(volume.percent(), 0);
  // A stored level comes back in whole steps, within range.
  EXPECT_EQ(Volume(64, false).percent(), 60);
  EXPECT_EQ(Volume(65, true).percent(), 70);
  EXPECT_TRUE(Volume(65, true).muted());
  EXPECT_EQ(Volume(250, false).percent(), 100);
  EXPECT_EQ(Volume(-40, false).percent(), 0);
}

TEST(WatchKeys, DisplayShowsAfterKeysAndWhilePausedUntilTurnedOff) {
  OnScreenDisplay display;
  EXPECT_FALSE(display.Visible(0, false));
  EXPECT_TRUE(display.Visible(0, true));
  display.KeyPressed(A::kForward, 1000);
  EXPECT_TRUE(display.Visible(1000 + kDisplayMs - 1, false));
  EXPECT_FALSE(display.Visible(1000 + kDisplayMs, false));
  EXPECT_EQ(display.HidesAt(false), 1000 + kDisplayMs);
  EXPECT_LT(display.HidesAt(true), 0);    // paused: shown until resumed
  display.KeyPressed(A::kDisplay, 2000);  // off: hidden at once, even paused
  EXPECT_FALSE(display.enabled());
  EXPECT_FALSE(display.Visible(2000, false));
  EXPECT_FALSE(display.Visible(2000, true));
  display.KeyPressed(A::kVolumeUp, 2100);
  EXPECT_FALSE(display.Visible(2100, false));
  EXPECT_LT(display.HidesAt(false), 0);
  display.KeyPressed(A::kDisplay, 3000);  // on again: shown for a while at once
  EXPECT_TRUE(display.Visible(3000, false));
  EXPECT_FALSE(display.Visible(3000 + kDisplayMs, false));
  EXPECT_TRUE(display.Visible(9000, true));
}

TEST(WatchKeys, DisplayTextAndPositions) {
  const struct {
    DisplayFigures figures;
    const char* want;
  } kCases[] = {
      {{false, -1, 1234, kShowMilliseconds, Volume(), ""}, "playing  0:01.2 / 2:46.4"},
      {{true, 4, 81843, kShowMilliseconds, Volume(70, false), ""},
       "paused  credits 5/7  1:21.8 / 2:46.4  volume 70%"},
      {{false, 6, 150000, kShowMilliseconds, Volume(40, true), "link copied"},
       "playing  connecting-people 7/7  2:30.0 / 2:46.4  muted  link copied"},
      {{false, 6, 170000, kShowMilliseconds, Volume(), ""},  // a run longer than the estimate
       "playing  connecting-people 7/7  2:50.0 / 2:50.0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DisplayText(c.figures), c.want);
  const struct {
    double ms;
    const char* want;
  } kPositions[] = {{0, "0:00.0"},     {-20, "0:00.0"},        {59949, "0:59.9"},
                    {59950, "1:00.0"}, {3599999, "1:00:00.0"}, {3723400, "1:02:03.4"}};
  for (const auto& p : kPositions) EXPECT_EQ(FormatPosition(p.ms), p.want) << p.ms;
}

TEST(WatchKeys, SceneNamesMatchInEitherCase) {
  EXPECT_EQ(SceneIndexAnyCase("credits"), SceneIndex("credits"));
  EXPECT_EQ(SceneIndexAnyCase("Connecting-People"), kSceneCount - 1);
  EXPECT_EQ(SceneIndexAnyCase("OPENING"), 0);
  EXPECT_EQ(SceneIndexAnyCase("credit"), -1);
  EXPECT_EQ(SceneIndexAnyCase("creditsx"), -1);
  EXPECT_EQ(SceneIndexAnyCase(""), -1);
}

}  // namespace
}  // namespace intro::host
