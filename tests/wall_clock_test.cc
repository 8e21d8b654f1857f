#include "host/live/wall_clock.h"

#include <gtest/gtest.h>

namespace intro::host {
namespace {

// Before() may answer from the time-stamp counter, but never against the clock: when it
// says "before", the clock read just ahead of it was before; when it says "not before",
// the clock read just after it is not.
TEST(WallClock, BeforeAgreesWithTheClockAcrossCalibration) {
  WallClock clock;
  int before = 0, reached = 0;
  for (double target = 1; target <= 120; target += 1) {
    for (;;) {
      const double ahead = clock.Milliseconds();
      const bool answer = clock.Before(target);
      const double after = clock.Milliseconds();
      if (answer) {
        ASSERT_LT(ahead, target);
        ++before;
      } else {
        ASSERT_GE(after, target);
        ++reached;
        break;
      }
    }
  }
  EXPECT_EQ(reached, 120);
  EXPECT_GT(before, 0);
  EXPECT_FALSE(clock.Before(0));
  EXPECT_TRUE(clock.Before(1e9));
}

}  // namespace
}  // namespace intro::host
