// The song against the show it plays in: each scene's music begins with the scene, the
// theme's last statement (after the build: the climax) lifts above everything before, and
// the song ends on a cadence before the show's fade and rings under it, without starting
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/fixed_console.h"
#include "host/session.h"
#include "machine/control.h"
#include "music/sequencer.h"
#include "song_file.h"
#include "song_render.h"

namespace intro {
namespace {

using song_file::Song;
using testing_support::PatternEvent;
using testing_support::SongRender;

// Watches a whole show in virtual time: where the sequencer stands at every refresh, and
// when each scene starts.
class ShowListener final : public machine::Host {
 public:
  struct Cursor {
    double ms;
    int order, row;
  };
  bool live() const override { return false; }
  bool wants_pixels() const override { return false; }
  void Present(const machine::Refresh& refresh) override {
    cursors.push_back({refresh.ms, music::OrderIndex, music::RowIndex});
  }
  void SceneStarted(const char* name, double ms) override { scenes[name] = ms; }

  std::vector<Cursor> cursors;
  std::map<std::string, double> scenes;
};

struct RowRead {
  int order, row;
  double ms;  // within half a refresh
};

// Each row the sequencer read, in playing order: the cursor left it between two refreshes.
std::vector<RowRead> RowsRead(const std::vector<ShowListener::Cursor>& cursors) {
  std::vector<RowRead> rows;
  for (size_t i = 1; i < cursors.size(); ++i) {
    const ShowListener::Cursor& a = cursors[i - 1];
    const ShowListener::Cursor& b = cursors[i];
    if (a.order != b.order || a.row != b.row) rows.push_back({a.order, a.row, (a.ms + b.ms) / 2});
  }
  return rows;
}

std::optional<double> FirstRead(const std::vector<RowRead>& rows, int order, int row) {
  for (const RowRead& r : rows) {
    if (r.order == order && r.row == row) return r.ms;
  }
  return std::nullopt;
}

constexpr int kOrders = 74;
constexpr int kPad = 6;
constexpr int kLeadChannel = 2;

// The order with which each scene's music starts.
constexpr std::pair<const char*, int> kSections[] = {
    {"first-object", 3}, {"second-object", 9}, {"swinging", 23},
    {"credits", 33},     {"necessity", 41},    {"connecting-people", 65}};
// The theme's first statement: four bars from this order. The build that leads into the
// climax, whose last statement ends at the song's last cadence.
constexpr int kFirstStatement = 9;
constexpr int kBuild = 65;

// The song's last cadence: the last row on which the pad takes a new chord.
std::pair<int, int> LastCadence(const std::vector<uint8_t>& song,
                                const std::vector<std::vector<PatternEvent>>& patterns) {
  for (int order = kOrders - 1; order >= 0; --order) {
    int last = -1;
    for (const PatternEvent& e : patterns.at(song.at(0x60 + order))) {
      if (e.has_note && (e.instrument == kPad || (e.instrument == 0 && e.command == 7))) {
        last = std::max(last, e.row);
      }
    }
    if (last >= 0) return {order, last};
  }
  return {-1, -1};
}

TEST(SongInTheShow, ScenesStartSectionsAndTheSongEndsUnderTheFade) {
  ShowListener listener;
  host::FixedConsole console('y');
  {
    host::Session session(listener, console, host::HostMachineConfig(70));
    ASSERT_EQ(session.Run(), 0);
  }
  const std::vector<RowRead> rows = RowsRead(listener.cursors);
  for (const auto& [scene, order] : kSections) {
    SCOPED_TRACE(scene);
    ASSERT_EQ(listener.scenes.count(scene), 1u);
    const double cut = listener.scenes[scene];
    const std::optional<double> start = FirstRead(rows, order, 0);
    const std::optional<double> beat_later = FirstRead(rows, order, 8);
    ASSERT_TRUE(start && beat_later);
    const double beat = *beat_later - *start;
    // Within a quarter beat, less the half refresh by which a row's time is known.
    EXPECT_LE(std::fabs(*start - cut), beat / 4 - 7.2);
    RecordProperty(std::string(scene) + "_beats", std::to_string((*start - cut) / beat));
  }

  const std::vector<uint8_t>& song = Song();
  const std::vector<std::vector<PatternEvent>> patterns = testing_support::PatternEvents(song);
  const auto [cadence_order, cadence_row] = LastCadence(song, patterns);
  ASSERT_GE(cadence_order, 0);
  const std::optional<double> cadence = FirstRead(rows, cadence_order, cadence_row);
  ASSERT_TRUE(cadence);
  const double fade_starts = listener.scenes["connecting-people"] + 20000;
  const double fade_ends = listener.scenes["connecting-people"] + 24790;
  EXPECT_LE(*cadence, 159500.0);
  EXPECT_LT(*cadence, fade_starts);
  // No return to the start while the music can still be heard.
  bool ended = false;
  for (const RowRead& r : rows) {
    if (r.order == kOrders - 1) ended = true;
    if (ended && r.order == 0) {
      EXPECT_GE(r.ms, fade_ends) << "the song starts again under the fade";
      break;
    }
  }
  RecordProperty("last_cadence_ms", std::to_string(*cadence));
}

#if INTRO_HAVE_EBUR128

// The notes (rows and pitches) the lead plays in the bar of `order` starting at `row`.
std::vector<std::pair<int, int>> LeadBar(const std::vector<uint8_t>& song,
                                         const std::vector<std::vector<PatternEvent>>& patterns,
                                         int order, int row) {
  std::vector<std::pair<int, int>> notes;
  for (const PatternEvent& e : patterns.at(song.at(0x60 + order))) {
    if (e.channel == kLeadChannel && e.has_note && e.note < 0xFE && e.row >= row &&
        e.row < row + 32) {
      notes.emplace_back(e.row - row, e.note);
    }
  }
  return notes;
}

// The build plays once and leads into the climax: the theme's last statement, which ends on
// the last cadence, is louder than its first statement by 1.5 LU and more, and every bar of
// it is louder than any bar of the first half of the song, where the theme, the grooves and
// the quiet passages set their levels; it sounds on more channels. After the cadence the
// chord rings: nothing is struck, and four seconds on it still sounds, though lower.
TEST(SongArc, TheClimaxLiftsAndTheLastChordRings) {
  const std::vector<uint8_t>& song = Song();
  const std::vector<std::vector<PatternEvent>> patterns = testing_support::PatternEvents(song);
  EXPECT_EQ(std::count(song.begin() + 0x60, song.begin() + 0x60 + kOrders, song[0x60 + kBuild]), 1);

  const SongRender render = testing_support::RenderSong(song);
  const double rate = render.sound.rate;
  const auto [cadence_order, cadence_row] = LastCadence(song, patterns);
  // The frame of each row, and the bars of the last statement: the four before the cadence.
  std::map<std::pair<int, int>, size_t> frame_of;
  std::vector<std::pair<int, int>> bar_starts;
  for (const testing_support::PlayedRow& r : render.rows) {
    frame_of.emplace(std::pair{r.order, r.row}, r.frame);
  }
  for (const testing_support::PlayedRow& r : render.rows) {
    if (r.row % 32 == 0) bar_starts.emplace_back(r.order, r.row);
    if (r.order == cadence_order && r.row == cadence_row) break;
  }
  ASSERT_GE(bar_starts.size(), 5u);
  bar_starts.pop_back();  // the cadence's own bar
  const std::vector<std::pair<int, int>> last(bar_starts.end() - 4, bar_starts.end());
  // Both statements open with the theme's head, its first two notes.
  const std::vector<std::pair<int, int>> theme = LeadBar(song, patterns, kFirstStatement, 0);
  const std::vector<std::pair<int, int>> climax_bar =
      LeadBar(song, patterns, last[0].first, last[0].second);
  ASSERT_GE(theme.size(), 2u);
  ASSERT_GE(climax_bar.size(), 2u);
  EXPECT_TRUE(std::equal(theme.begin(), theme.begin() + 2, climax_bar.begin()));
  auto frame = [&](std::pair<int, int> at) { return frame_of.at(at); };
  auto loudness = [&](size_t from, size_t to) {
    return testing_support::Loudness(testing_support::Slice(render.sound, from, to));
  };
  const size_t cadence = frame({cadence_order, cadence_row});
  const double first = loudness(frame({kFirstStatement, 0}), frame({kFirstStatement + 4, 0}));
  const double climax = loudness(frame(last[0]), cadence);
  EXPECT_GE(climax - first, 1.5);

  double first_half_loudest = -HUGE_VAL, climax_quietest = HUGE_VAL;
  for (size_t i = 0; i + 1 < bar_starts.size(); ++i) {
    const double bar = loudness(frame(bar_starts[i]), frame(bar_starts[i + 1]));
    if (bar_starts[i].first < kSections[4].second)
      first_half_loudest = std::max(first_half_loudest, bar);
    if (bar_starts[i].first >= last[0].first) climax_quietest = std::min(climax_quietest, bar);
  }
  climax_quietest = std::min(climax_quietest, loudness(frame(last[3]), cadence));
  EXPECT_GT(climax_quietest, first_half_loudest);

  auto channels = [&](int from_order, int to_order) {
    std::set<int> sounding;
    for (int order = from_order; order < to_order; ++order) {
      for (const PatternEvent& e : patterns.at(song.at(0x60 + order))) {
        if (e.has_note && e.note < 0xFE) sounding.insert(e.channel);
      }
    }
    return sounding.size();
  };
  EXPECT_GT(channels(last[0].first, cadence_order), channels(kFirstStatement, kFirstStatement + 4));

  // Rings: nothing struck after the cadence, and the chord still sounds 4 s later.
  for (const testing_support::PlayedNote& n : testing_support::PlayedNotes(song, render)) {
    EXPECT_FALSE(n.frame > cadence && n.struck && n.note < 0xFE)
        << "order " << n.order << " row " << n.row << " channel " << n.channel;
  }
  const size_t second = static_cast<size_t>(rate);
  ASSERT_GT(render.end_frame, cadence + 5 * second);
  const double ring = loudness(cadence, cadence + second);
  const double later = loudness(cadence + 4 * second, cadence + 5 * second);
  EXPECT_LT(later, ring);
  EXPECT_GT(later, ring - 20);
  RecordProperty("first_statement_lufs", std::to_string(first));
  RecordProperty("climax_lufs", std::to_string(climax));
  RecordProperty("first_half_loudest_bar_lufs", std::to_string(first_half_loudest));
  RecordProperty("climax_quietest_bar_lufs", std::to_string(climax_quietest));
}

#endif  // INTRO_HAVE_EBUR128

}  // namespace
}  // namespace intro
