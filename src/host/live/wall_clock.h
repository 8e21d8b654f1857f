// The host's monotonic clock for live runs: milliseconds since the run began, and
// sleeping to the next tick of a fixed rate.
#ifndef INTRO_HOST_LIVE_WALL_CLOCK_H_
#define INTRO_HOST_LIVE_WALL_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace intro::host {

class WallClock {
 public:
  double Milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }
  // Whether Milliseconds() is still below `ms`. The show asks this on every time read
  // (once a pixel in places), so where the processor's time-stamp counter runs at a
  // constant rate it answers "still before" from the counter alone while that is
  // certain with a 10 % margin, and reads the clock otherwise. Not for sharing between
  // threads (it keeps its calibration).
  bool Before(double ms) {
#if defined(__x86_64__) || defined(__i386__)
    if (ticks_per_ms_ > 0) {
      const uint64_t t = __rdtsc();
      if (t >= anchor_ticks_ &&
          static_cast<double>(t - anchor_ticks_) < (ms - anchor_ms_) * ticks_per_ms_ * 0.9) {
        return true;
      }
    }
    // The counter read on both sides of the clock, so that a preemption between the
    // reads can only make the fast path answer "before" less often: the anchor is the
    // count from before the clock read, and the rate errs low.
    const uint64_t t_before = __rdtsc();
    const double now = Milliseconds();
    const uint64_t t_after = __rdtsc();
    if (!calibrated_) {
      // The rate from two readings at least 50 ms apart, then kept; only processors
      // whose counter neither drifts nor stops are trusted.
      if (first_ms_ < 0) {
        first_ms_ = now;
        first_ticks_ = t_after;
      } else if (now - first_ms_ >= 50) {
        calibrated_ = true;
        if (t_before > first_ticks_ && SteadyCounter()) {
          ticks_per_ms_ = static_cast<double>(t_before - first_ticks_) / (now - first_ms_);
        }
      }
    }
    anchor_ms_ = now;
    anchor_ticks_ = t_before;
    return now < ms;
#else
    return Milliseconds() < ms;
#endif
  }

  // Sleeps until the next multiple of 1/hz seconds since the start.
  void PaceTo(double hz) const {
    const double period = 1000.0 / hz;
    const double now = Milliseconds();
    const double next = (static_cast<int64_t>(now / period) + 1) * period;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - now));
  }

 private:
  // The processor says its time-stamp counter runs at one rate, also when idle.
  static bool SteadyCounter();

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool calibrated_ = false;
  double first_ms_ = -1, anchor_ms_ = 0, ticks_per_ms_ = 0;
  uint64_t first_ticks_ = 0, anchor_ticks_ = 0;
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_WALL_CLOCK_H_
