// The built-in song as our sequencer plays it on the emulated card, row by row,
// against a reference tracker playing the same file.
#include <gtest/gtest.h>

#include <vector>

#include "assets_data.h"
#include "host/fixed_console.h"
#include "machine/control.h"
#include "music/player.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "song_timing.h"

#if INTRO_HAVE_OPENMPT

namespace intro {
namespace {

struct PlayedRow {
  int order, row;
  double seconds;
};

// Every row the sequencer reads in the first `seconds` of play, with the machine time at
// which it read it, sampled at the card's interrupt period.
std::vector<PlayedRow> SequencerRows(double seconds) {
  host::FixedConsole console('y');
  machine::SetConsole(&console);
  machine::ResetMachine();
  music::ResetPlayer();
  PlayerInit();
  std::vector<PlayedRow> rows;
  const double start = machine::MachineMilliseconds();
  int order = music::OrderIndex, row = music::RowIndex;
  while (machine::MachineMilliseconds() - start < seconds * 1000) {
    machine::AdvanceMachineTime(0.4);
    if (music::OrderIndex != order || music::RowIndex != row) {
      // The row just read is the one the cursor stood on before the tick.
      rows.push_back({order, row, (machine::MachineMilliseconds() - start) / 1000});
      order = music::OrderIndex;
      row = music::RowIndex;
    }
  }
  PlayerStop();
  EXPECT_TRUE(console.problems.empty());
  machine::SetConsole(nullptr);
  return rows;
}

TEST(SongSequencerTiming, RowsAndTimesAgreeWithTheReferenceTracker) {
  const std::vector<uint8_t> song(kAssetSongS3m, kAssetSongS3m + kAssetSongS3mSize);
  constexpr double kSeconds = 100;
  const std::vector<testing::SongRowTime> reference = testing::SongRowTimes(song, kSeconds);
  const std::vector<PlayedRow> ours = SequencerRows(kSeconds + 1);
  ASSERT_GT(reference.size(), 500u);
  ASSERT_GE(ours.size(), reference.size() - 2);
  // The sequencer reads its first row on the seventh tick: one constant offset.
  const double offset = ours[0].seconds - reference[0].seconds;
  EXPECT_NEAR(offset, 7 * 0.02, 0.005);
  // Our tick rate comes from a truncated step (1310 for tempo 125 where 1310.72 would be
  // exact), so our clock runs up to a thousandth slow at the song's tempos; the reference's
  // ticks last whole samples, so at tempos other than 125 its clock runs up to a thousandth
  // fast. Allow that drift, plus the 0.4 ms sampling and the reference's 1 ms steps.
  for (size_t i = 0; i + 1 < reference.size() && i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ours[i].order, reference[i].order);
    ASSERT_EQ(ours[i].row, reference[i].row);
    ASSERT_NEAR(ours[i].seconds - offset, reference[i].seconds,
                0.002 + 0.002 * reference[i].seconds);
    if (i > 0) {
      const double ours_row = ours[i].seconds - ours[i - 1].seconds;
      const double reference_row = reference[i].seconds - reference[i - 1].seconds;
      ASSERT_NEAR(ours_row, reference_row, 0.0021 + 0.002 * reference_row);
    }
  }
}

}  // namespace
}  // namespace intro

#endif  // INTRO_HAVE_OPENMPT
