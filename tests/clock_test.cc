#include "core/clock.h"

#include <gtest/gtest.h>

#include "core/pages.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "machine/show_hooks.h"

namespace intro {
namespace {

// Machine milliseconds of n periods of the 1000 Hz timer (divisor 1193).
double Periods(int n) { return n * 1193.0 * 1000.0 / 1193182.0; }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::ResetMachine(); }
};

TEST_F(ClockTest, RateOf1000GivesDivisor1193AndHooksVector8) {
  InterruptHandler bios = GetVector(8);
  StartClock();
  EXPECT_EQ(TimerDivisor, 1193);
  EXPECT_EQ(GetVector(8), &ClockInterrupt);
  EXPECT_EQ(SavedTimerVector, bios);
  EXPECT_EQ(ChainAccumulator, 0);
  StopClock();
  EXPECT_EQ(GetVector(8), bios);
  EXPECT_TRUE(machine::AuditMachine().empty());
}

TEST_F(ClockTest, ChainsToThePreviousHandlerOnThe55thInterrupt) {
  StartClock();
  SetTickCount(0);
  machine::AdvanceMachineTime(Periods(54) + 0.0001);
  EXPECT_EQ(TickCount(), 54);
  EXPECT_EQ(machine::BiosTickCount(), 0u);
  machine::AdvanceMachineTime(Periods(1));
  EXPECT_EQ(TickCount(), 55);
  EXPECT_EQ(machine::BiosTickCount(), 1u);
  EXPECT_EQ(ChainAccumulator, 79);  // 55 * 1193 - 65,536 carried
}

TEST_F(ClockTest, Chains1193TimesIn65536InterruptsAndWraps) {
  StartClock();
  SetTickCount(0);
  machine::AdvanceMachineTime(Periods(65536) + 0.0001);
  EXPECT_EQ(machine::BiosTickCount(), 1193u);
  EXPECT_EQ(ChainAccumulator, 0);
  EXPECT_EQ(TickCount(), 0);  // 65,536 increments wrap the 16-bit count
}

TEST_F(ClockTest, HandlerThatSkipsItsEndOfInterruptBlocksItsLine) {
  // A timer handler that never acknowledges: the PIC delivers it once only.
  static int calls = 0;
  calls = 0;
  InstallTimerHandler([] { ++calls; }, 1000);
  machine::AdvanceMachineTime(10);
  TickCount();
  EXPECT_EQ(calls, 1);
  RestoreTimer();
}

TEST_F(ClockTest, NoInterruptWhileTheMainFlowHasThemDisabled) {
  StartClock();
  SetTickCount(0);
  DisableInterrupts();
  machine::AdvanceMachineTime(5.5);
  EXPECT_EQ(TickCount(), 0);
  EnableInterrupts();
  EXPECT_EQ(TickCount(), 5);
}

TEST_F(ClockTest, ThreeSecondWaitEndsAtTheFirstRead3001) {
  machine::MachineConfig config;
  config.fps = 1000;  // a refresh every millisecond: the wait sees every count
  machine::ResetMachine(config);
  StartClock();
  SetTickCount(0);
  WaitWhileTickAtMost(3000);
  EXPECT_EQ(TickCount(), 3001);
}

TEST_F(ClockTest, StopClockPutsTheBiosRateBack) {
  StartClock();
  machine::AdvanceMachineTime(100);
  StopClock();
  EXPECT_TRUE(machine::AuditMachine().empty());
  const uint32_t before = machine::BiosTickCount();
  machine::AdvanceMachineTime(1000);
  TickCount();
  EXPECT_EQ(machine::BiosTickCount() - before, 18u);  // 18.2 Hz again
}

TEST_F(ClockTest, PeriodsBeforeTheInstallGoToTheHandlerOfTheirTime) {
  machine::AdvanceMachineTime(0);
  machine::AdvanceMachineTime(5000);  // at the question: nobody reads the clock
  StartClock();
  EXPECT_EQ(ChainAccumulator, 0);
  EXPECT_EQ(machine::BiosTickCount(), 91u);  // 5 s at 18.2 Hz, all at the BIOS
}

TEST_F(ClockTest, WritingTheCountFirstTakesTheMillisecondsAlreadyPassed) {
  StartClock();
  BiosSetVideoMode(0x13);
  SetTickCount(0);
  WaitRetrace();  // machine time moves on a refresh; nothing has read the clock since
  SetTickCount(0);
  EXPECT_EQ(TickCount(), 0);
}

// A loop that neither shows nor waits sees time move on after a fixed number of reads;
// runs of reads taken at once count as that many reads, so time moves at the same read.
TEST_F(ClockTest, SteadyRunsOfReadsCountAsSingleReads) {
  const auto reads_until_time_moves = [](int run) {
    machine::ResetMachine();
    StartClock();
    SetTickCount(0);
    const uint16_t first = TickCount();
    int64_t reads = 1;
    for (;;) {
      uint16_t t = 0;
      if (run > 1 && SteadyTickCount(run, &t)) {
        EXPECT_EQ(t, first);
        reads += run;
        continue;
      }
      ++reads;
      if (TickCount() != first) break;
    }
    StopClock();
    return reads;
  };
  const int64_t single = reads_until_time_moves(1);
  EXPECT_GT(single, 1000);
  for (const int run : {2, 640, 99999}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(reads_until_time_moves(run), single);
  }
}

}  // namespace
}  // namespace intro
