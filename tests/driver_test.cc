// The driver's start-up and shutdown order, its question, its Esc and failure paths,
// and the machine audit after whole runs.
#include "show/driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/pages.h"
#include "show_fixture.h"

namespace intro {
namespace {

using machine::PortEvent;
using testing_support::RunShowOnce;
using testing_support::ShowRun;

// Position of the first event matching `pred` at or after `from`, or -1.
template <typename Pred>
int Find(const std::vector<PortEvent>& log, Pred pred, int from = 0) {
  for (int i = from; i < static_cast<int>(log.size()); ++i) {
    if (pred(log[i])) return i;
  }
  return -1;
}

bool IsOut(const PortEvent& e, uint16_t port) {
  return (e.kind == PortEvent::kOut8 || e.kind == PortEvent::kOut16) && e.port == port;
}

TEST(DriverTest, WritesTheNineBytePromptWithoutLineBreak) {
  ShowRun run;
  RunShowOnce(&run, {}, {{0, 0x01}});
  EXPECT_EQ(run.console.written, "Gus\xFF(y/n)");
  EXPECT_EQ(run.console.keys_read, 1);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(DriverTest, StartUpAndShutdownOrderWithMusic) {
  ShowRun run;
  run.console = testing_support::ScriptedConsole('y');
  std::vector<PortEvent> log;
  RunShowOnce(&run, {}, {{0, 0x01}}, &log);
  ASSERT_EQ(run.exit_code, 0);
  const int keyboard_off =
      Find(log, [](const PortEvent& e) { return IsOut(e, 0x21) && (e.value & 0x02); });
  const int first_card = Find(log, [](const PortEvent& e) {
    return e.port >= 0x220 && e.port <= 0x327 && e.kind != PortEvent::kIn8;
  });
  const int clock_start =
      Find(log, [](const PortEvent& e) { return IsOut(e, 0x43) && e.value == 0x34; });
  ASSERT_GE(keyboard_off, 0);
  ASSERT_GT(first_card, keyboard_off);  // the player starts after the keyboard mask
  ASSERT_GT(clock_start, first_card);   // and before the clock
  EXPECT_EQ(log[clock_start + 1].value, 1193 & 0xFF);
  EXPECT_EQ(log[clock_start + 2].value, 1193 >> 8);
  // Shutdown: the player's mask restore, then the keyboard unmask, then the clock.
  const int stop_timer = Find(
      log, [](const PortEvent& e) { return IsOut(e, 0x229) && e.value == 0x20; }, clock_start);
  ASSERT_GT(stop_timer, 0);
  const int mask_restore = Find(
      log, [](const PortEvent& e) { return IsOut(e, 0x21); }, stop_timer);
  ASSERT_GT(mask_restore, stop_timer);
  EXPECT_TRUE(log[mask_restore].value & 0x02);  // as found at start: keyboard masked
  const int keyboard_on = Find(
      log, [](const PortEvent& e) { return IsOut(e, 0x21) && !(e.value & 0x02); },
      mask_restore + 1);
  const int clock_stop = Find(
      log, [](const PortEvent& e) { return IsOut(e, 0x43) && e.value == 0x34; }, stop_timer);
  ASSERT_GT(keyboard_on, mask_restore);
  ASSERT_GT(clock_stop, keyboard_on);
  EXPECT_EQ(log[clock_stop + 1].value, 0);
  EXPECT_EQ(log[clock_stop + 2].value, 0);
  EXPECT_TRUE(run.audit.empty());
  EXPECT_EQ(run.final_mode, 3);
}

TEST(DriverTest, AnyAnswerButLowerCaseYNeverTouchesTheCard) {
  for (char answer : {'n', 'Y', '\r', '\x1b', '\0'}) {
    ShowRun run;
    run.console = testing_support::ScriptedConsole(answer);
    std::vector<PortEvent> log;
    RunShowOnce(&run, {}, {{0, 0x01}}, &log);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(Find(log, [](const PortEvent& e) { return e.port >= 0x220 && e.port <= 0x327; }), -1)
        << int(answer);
    EXPECT_TRUE(run.audit.empty());
  }
}

TEST(DriverTest, EscDuringTheBlackWaitDoesNotShortenIt) {
  ShowRun run;
  RunShowOnce(&run, {}, {{100, 0x01}});
  EXPECT_EQ(run.exit_code, 0);
  // The wait ends after 3 s; the opening scene's first frame then sees the Esc.
  EXPECT_GT(machine::MachineMilliseconds(), 3000);
  EXPECT_EQ(AbortFlag, 1);
}

TEST(DriverTest, MissingPageStopsBeforeThePromptWithExitCode1) {
  for (int fail_at : {0, 2, 3}) {
    ShowRun run;
    machine::MachineConfig config;
    config.fail_allocation_after = fail_at;
    std::vector<PortEvent> log;
    RunShowOnce(&run, config, {}, &log);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console.written, "");
    EXPECT_EQ(run.console.keys_read, 0);
    ASSERT_EQ(run.console.problems.size(), 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(run.audit.empty());
  }
}

TEST(DriverTest, FullShowWithMusicPassesTheAudit) {
  ShowRun run;
  run.console = testing_support::ScriptedConsole('y');
  machine::MachineConfig config;
  config.fps = 35;
  RunShowOnce(&run, config);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.audit.empty()) << run.audit.front();
  EXPECT_EQ(run.final_mode, 3);
  EXPECT_EQ(AbortFlag, 0);
  // About two minutes and three quarters of machine time.
  EXPECT_NEAR(machine::MachineMilliseconds() / 1000, 166, 4);
}

}  // namespace
}  // namespace intro
