// The host's monotonic clock for live runs: milliseconds since the run began, and
// sleeping to the next tick of a fixed rate.
#ifndef INTRO_HOST_WALL_CLOCK_H_
#define INTRO_HOST_WALL_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <thread>

namespace intro::host {

class WallClock {
 public:
  double Milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }
  // Sleeps until the next multiple of 1/hz seconds since the start.
  void PaceTo(double hz) const {
    const double period = 1000.0 / hz;
    const double now = Milliseconds();
    const double next = (static_cast<int64_t>(now / period) + 1) * period;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - now));
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace intro::host

#endif  // INTRO_HOST_WALL_CLOCK_H_
