// A recording's frame rate and which of the show's refreshes each of its frames shows.
#ifndef INTRO_HOST_RECORD_FRAME_RATE_H_
#define INTRO_HOST_RECORD_FRAME_RATE_H_

#include <cstdint>

#include "machine/ports.h"

namespace intro::host {

// A video's frames per second, num / den (59.94 is 60000 / 1001). A recording is the
// show at its own 70 Hz: at a lower rate each frame shows the refresh on the screen at
// its time, and the refreshes between are dropped.
struct FrameRate {
  int num = kRetraceHz, den = 1;
  double value() const { return static_cast<double>(num) / den; }
  // The first video frame that shows refresh `j` (at j / 70 s; 0 is the screen as the
  // recording begins) or a later one: ceil(j * num / (70 * den)). Frame n shows
  // refresh floor(n * 70 * den / num).
  int64_t FirstFrameShowing(int64_t j) const {
    const int64_t per = int64_t{kRetraceHz} * den;
    return (j * num + per - 1) / per;
  }
  double Seconds(int64_t frames) const { return static_cast<double>(frames) * den / num; }
};

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_FRAME_RATE_H_
