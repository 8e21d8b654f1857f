// Row-by-row timing of an S3M song as a reference tracker (libopenmpt) plays it.
#ifndef INTRO_TESTS_SONG_TIMING_H_
#define INTRO_TESTS_SONG_TIMING_H_

#if INTRO_HAVE_OPENMPT

#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

namespace intro::testing {

struct SongRowTime {
  int order;
  int row;
  double seconds;  // when the tracker started this row, to the nearest millisecond
};

// Plays `song` from its start for at most `max_seconds` (or to its end) and lists every row
// in the order played. The first entry is order 0, row 0 at 0 s.
inline std::vector<SongRowTime> SongRowTimes(const std::vector<uint8_t>& song, double max_seconds) {
  // At 48 kHz a tick's whole number of samples is within 10 us of its length at every
  // tempo the song uses.
  constexpr int kRate = 48000;
  constexpr int kFramesPerStep = 48;  // 1 ms
  openmpt::module module(song);
  module.set_repeat_count(0);
  std::vector<SongRowTime> times;
  std::vector<float> scratch(kFramesPerStep);
  int64_t frames = 0;
  int order = -1;
  int row = -1;
  while (frames < static_cast<int64_t>(max_seconds * kRate)) {
    const int now_order = module.get_current_order();
    const int now_row = module.get_current_row();
    if (now_order != order || now_row != row) {
      order = now_order;
      row = now_row;
      // The row began inside the step just rendered; take its middle.
      const double at = frames == 0 ? 0.0 : (frames - kFramesPerStep / 2.0) / kRate;
      times.push_back({order, row, at});
    }
    const size_t got = module.read(kRate, kFramesPerStep, scratch.data());
    if (got == 0) break;
    frames += static_cast<int64_t>(got);
  }
  return times;
}

}  // namespace intro::testing

#endif  // INTRO_HAVE_OPENMPT

#endif  // INTRO_TESTS_SONG_TIMING_H_
