// How the built-in song sounds: its pitched instruments in tune on the card, a pad that
// holds its level, hats that tick, a top of the mix that is not always on, a kick that
// carries without bass, no clicks in the quiet passages, and the show's sound at a sensible
// loudness with the low end in the middle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "music/sequencer.h"
#include "music_fixture.h"
#include "song_file.h"
#include "song_render.h"

#if INTRO_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace intro::music {
namespace {

using test::TestInstrument;
using test::TestSong;

using song_file::ReadFile;
using song_file::Song;
using song_file::U16;
using song_file::U32;

// Instrument `number` (1-based) of the built-in song, header fields and sample.
TestInstrument SongInstrument(int number) {
  const std::vector<uint8_t>& f = Song();
  const size_t at = 16 * U16(f, 0x60 + U16(f, 0x20) + 2 * (number - 1));
  const size_t data = 16 * U16(f, at + 0x0E);
  const uint32_t length = U32(f, at + 0x10);
  TestInstrument ins;
  ins.sample.assign(f.begin() + static_cast<std::ptrdiff_t>(data),
                    f.begin() + static_cast<std::ptrdiff_t>(data + length));
  ins.loop_begin = U32(f, at + 0x14);
  ins.loop_end = U32(f, at + 0x18);
  ins.looped = (f.at(at + 0x1F) & 1) != 0;
  ins.volume = 64;
  ins.c2_speed = U32(f, at + 0x20);
  return ins;
}

constexpr int kPad = 6;
constexpr int kBell = 7;
constexpr int kBass = 8;
constexpr int kSquare = 9;
constexpr int kPulse = 10;
constexpr int kSoft = 11;
constexpr int kKick = 1;
constexpr int kClosedHat = 2;
constexpr int kOpenHat = 4;

class SongSoundTest : public test::MusicTest {
 protected:
  // Plays `note` on one instrument of the song alone, from row 0 on, and returns `seconds`
  // of the card's output as mono (left plus right).
  std::vector<double> HeldNote(int instrument, uint8_t note, double seconds) {
    TestSong song;
    song.instruments = {SongInstrument(instrument)};
    song.patterns = {test::TestPattern{{.row = 0, .note = note, .instrument = 1, .volume = 64}}};
    Install(song);
    if (HasFatalFailure()) return {};
    TicksToFirstRow();
    const int frames = static_cast<int>(seconds * machine::Card().OutputRate());
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    machine::Card().Render(out.data(), frames);
    std::vector<double> mono(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) mono[i] = out[2 * i] + out[2 * i + 1];
    return mono;
  }
};

double ConcertPitch(uint8_t note) {
  const int semitones = 12 * (note >> 4) + (note & 0x0F) - (12 * 4 + 9);  // from A-4
  return 440.0 * std::pow(2.0, semitones / 12.0);
}

// The fundamental of a periodic signal near `expected` Hz: the autocorrelation peak at the
// lag of whole periods closest to 1000 samples, refined by a parabola through its neighbours.
double Fundamental(const std::vector<double>& x, double rate, double expected) {
  const double period = rate / expected;
  const int periods = std::max(1, static_cast<int>(std::lround(1000.0 / period)));
  const double centre = periods * period;
  const int from = static_cast<int>(centre - period / 2);
  const int to = static_cast<int>(centre + period / 2);
  const size_t window = x.size() - static_cast<size_t>(to) - 2;
  auto correlation = [&](int lag) {
    double sum = 0.0;
    for (size_t n = 0; n < window; ++n) sum += x[n] * x[n + static_cast<size_t>(lag)];
    return sum;
  };
  int best = from;
  double best_value = correlation(from);
  for (int lag = from + 1; lag <= to; ++lag) {
    const double value = correlation(lag);
    if (value > best_value) {
      best_value = value;
      best = lag;
    }
  }
  const double before = correlation(best - 1);
  const double after = correlation(best + 1);
  const double shift = 0.5 * (before - after) / (before - 2 * best_value + after);
  return rate * periods / (best + shift);
}

struct TuningCase {
  int instrument;
  uint8_t note;
};

TEST_F(SongSoundTest, PitchedInstrumentsPlayAtConcertPitchOnTheCard) {
  using test::Note;
  const TuningCase cases[] = {
      {kPad, Note(3, 9)},   {kPad, Note(4, 0)},    {kPad, Note(4, 4)},    {kBell, Note(4, 9)},
      {kBell, Note(5, 4)},  {kBell, Note(5, 9)},   {kBass, Note(2, 9)},   {kBass, Note(2, 4)},
      {kBass, Note(3, 2)},  {kSquare, Note(5, 4)}, {kSquare, Note(5, 9)}, {kSquare, Note(6, 0)},
      {kPulse, Note(5, 9)}, {kPulse, Note(6, 4)},  {kSoft, Note(4, 9)},   {kSoft, Note(5, 4)},
      {kSoft, Note(5, 7)},
  };
  for (const TuningCase& c : cases) {
    SetUp();
    const std::vector<double> sound = HeldNote(c.instrument, c.note, 0.8);
    ASSERT_FALSE(sound.empty());
    // Past the chime's attack, into its loop.
    const std::vector<double> steady(sound.begin() + sound.size() / 4, sound.end());
    const double expected = ConcertPitch(c.note);
    const double f = Fundamental(steady, machine::Card().OutputRate(), expected);
    const double cents = 1200.0 * std::log2(f / expected);
    EXPECT_LE(std::fabs(cents), 5.0)
        << "instrument " << c.instrument << " note 0x" << std::hex << int(c.note) << std::dec
        << ": " << f << " Hz for " << expected << " Hz";
    RecordProperty("cents_" + std::to_string(c.instrument) + "_" + std::to_string(c.note),
                   std::to_string(cents));
  }
}

// Level in dB of consecutive windows of `window` samples.
std::vector<double> WindowLevels(const std::vector<double>& x, size_t window) {
  std::vector<double> levels;
  for (size_t at = 0; at + window <= x.size(); at += window) {
    double sum = 0.0;
    for (size_t i = at; i < at + window; ++i) sum += x[i] * x[i];
    levels.push_back(10.0 * std::log10(sum / window + 1e-9));
  }
  return levels;
}

TEST_F(SongSoundTest, AHeldPadNoteKeepsItsLevel) {
  for (const uint8_t note : {test::Note(3, 9), test::Note(4, 0), test::Note(4, 7)}) {
    SetUp();
    const std::vector<double> sound = HeldNote(kPad, note, 2.05);
    ASSERT_FALSE(sound.empty());
    const size_t window = static_cast<size_t>(0.05 * machine::Card().OutputRate());
    const std::vector<double> levels = WindowLevels(sound, window);
    ASSERT_GE(levels.size(), 40u);
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LT(*high - *low, 4.0) << "note 0x" << std::hex << int(note);
    EXPECT_GT(*low, 60.0);  // and it does sound
    RecordProperty("pad_swing_db_" + std::to_string(note), std::to_string(*high - *low));
  }
}

// The open hat is looped noise: at a held volume it rings on unchanged; its length is the
// pattern's to choose.
TEST_F(SongSoundTest, TheOpenHatRingsOnAtAHeldVolume) {
  const std::vector<double> sound = HeldNote(kOpenHat, test::kC4, 0.5);
  ASSERT_FALSE(sound.empty());
  const size_t window = static_cast<size_t>(0.05 * machine::Card().OutputRate());
  const std::vector<double> levels = WindowLevels(sound, window);
  ASSERT_GE(levels.size(), 9u);
  EXPECT_GT(levels.back(), 60.0);
  EXPECT_NEAR(levels.back(), levels[2], 1.5);
}

using testing_support::PlayedNote;
using testing_support::RenderSong;
using testing_support::SongRender;
using testing_support::Stereo;

// The channels on which the song strikes any of `instruments`.
std::set<int> ChannelsOf(const std::vector<uint8_t>& song, std::initializer_list<int> instruments) {
  std::set<int> channels;
  for (const auto& pattern : testing_support::PatternEvents(song)) {
    for (const testing_support::PatternEvent& e : pattern) {
      if (e.has_note && std::count(instruments.begin(), instruments.end(), e.instrument)) {
        channels.insert(e.channel);
      }
    }
  }
  return channels;
}

// For every struck note of `instrument` in a render of its channel alone: the time from the
// note to where its 1-ms level has fallen 20 dB below its peak for good (or the channel's
// next note, which cuts it), in ms. Silent notes are left out.
std::vector<double> FallTimes(const SongRender& render, const std::vector<PlayedNote>& notes,
                              int channel, int instrument) {
  const std::vector<double> x = testing_support::Mono(render.sound);
  const double rate = render.sound.rate;
  const size_t window = static_cast<size_t>(0.001 * rate);
  const size_t hop = window / 4;
  auto level = [&](size_t at) {
    double sum = 0;
    for (size_t i = at; i < std::min(at + window, x.size()); ++i) sum += x[i] * x[i];
    return sum;
  };
  std::vector<double> times;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].channel != channel || notes[i].instrument != instrument || !notes[i].struck) {
      continue;
    }
    size_t next = x.size();
    for (size_t j = i + 1; j < notes.size(); ++j) {
      if (notes[j].channel == channel) {
        next = notes[j].frame;
        break;
      }
    }
    const size_t start = notes[i].frame;
    double peak = 0;
    size_t peak_at = start;
    for (size_t at = start; at < start + 6 * window && at + window <= next; at += hop) {
      if (level(at) > peak) {
        peak = level(at);
        peak_at = at;
      }
    }
    if (peak < window * 1.0) continue;  // below an RMS of 1
    size_t fall = next;
    for (size_t at = peak_at, quiet_from = next; at + window <= next; at += hop) {
      if (level(at) > peak / 100) {
        quiet_from = next;
      } else if (quiet_from == next) {
        quiet_from = at;
      }
      fall = quiet_from;
    }
    times.push_back(1000.0 * static_cast<double>(fall - start) / rate);
  }
  return times;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// As the song plays them: a closed hat is a tick that falls 20 dB within 60 ms, and an open
// hat rings at least twice as long.
TEST(SongHats, ClosedHatsTickAndOpenHatsRingLonger) {
  const std::vector<uint8_t>& song = Song();
  std::vector<double> closed, open;
  for (const auto& [instrument, times] : {std::pair{kClosedHat, &closed}, {kOpenHat, &open}}) {
    const std::set<int> channels = ChannelsOf(song, {instrument});
    ASSERT_EQ(channels.size(), 1u) << "hat " << instrument;
    const int channel = *channels.begin();
    const std::vector<uint8_t> alone = testing_support::OnlyChannels(song, {channel});
    const SongRender render = RenderSong(alone);
    *times = FallTimes(render, testing_support::PlayedNotes(alone, render), channel, instrument);
    ASSERT_GT(times->size(), 50u) << "hat " << instrument;
  }
  EXPECT_LE(*std::max_element(closed.begin(), closed.end()), 60.0);
  EXPECT_GE(Median(open), 2 * Median(closed));
  RecordProperty("closed_hat_fall_ms", std::to_string(Median(closed)));
  RecordProperty("open_hat_fall_ms", std::to_string(Median(open)));
}

// The band above 6 kHz: hats and snares tick in it rather than hiss. In 10-ms frames it is
// "on" (at least a sixteenth of the energy of its 90th-percentile frame) in at most 36 % of
// them; the octave around 8 kHz holds at most -18 dB of all the energy; and the band is
// balanced between left and right within 2 dB.
TEST(SongTopBand, TicksRatherThanHissesAndIsBalanced) {
  const SongRender render = RenderSong(Song());
  const Stereo sound = testing_support::Slice(render.sound, 0, render.end_frame);
  const double rate = sound.rate;
  const std::vector<double> mono = testing_support::Mono(sound);
  const std::vector<double> top = testing_support::Butterworth(mono, rate, 6000, true);
  const double on = testing_support::ShareNearTop(top, rate, 0.01, 12);
  const double octave_db = testing_support::PowerInBandDb(mono, 5657, 11314, rate);
  const double balance_db =
      10 *
      std::log10(
          testing_support::Energy(testing_support::Butterworth(sound.left, rate, 6000, true)) /
          testing_support::Energy(testing_support::Butterworth(sound.right, rate, 6000, true)));
  EXPECT_LE(on, 0.36);
  EXPECT_LE(octave_db, -18.0);
  EXPECT_LE(std::fabs(balance_db), 2.0);
  RecordProperty("top_band_on_share", std::to_string(on));
  RecordProperty("octave_8k_db", std::to_string(octave_db));
  RecordProperty("top_band_left_minus_right_db", std::to_string(balance_db));
}

#if INTRO_HAVE_EBUR128

// A small speaker plays nothing much below 200 Hz: through a fourth-order 200 Hz high-pass
// the kick alone loses at most 8 LU more than the whole mix does.
TEST(SongKick, CarriesThroughAHighPass) {
  const std::vector<uint8_t>& song = Song();
  const SongRender mix = RenderSong(song);
  const std::set<int> channels = ChannelsOf(song, {kKick});
  ASSERT_EQ(channels.size(), 1u);
  const SongRender kick = RenderSong(testing_support::OnlyChannels(song, channels));
  auto loss = [](const SongRender& r) {
    const Stereo s = testing_support::Slice(r.sound, 0, r.end_frame);
    return testing_support::Loudness(s) -
           testing_support::Loudness(testing_support::HighPass(s, 200));
  };
  const double kick_loss = loss(kick);
  const double mix_loss = loss(mix);
  EXPECT_LE(kick_loss - mix_loss, 8.0);
  RecordProperty("kick_high_pass_loss_lu", std::to_string(kick_loss));
  RecordProperty("mix_high_pass_loss_lu", std::to_string(mix_loss));
}

// In the quiet passages (orders at least 3 LU below the song) no pitched voice stops, or
// steps down, while it still sounds at half the level of the mix around it or more: notes
// end low, fade on the volume column, or are tied to the next without a restart. The mix
// level is the louder of the 100 ms before and after, which is what masks the click.
TEST(SongClicks, NoneInTheQuietPassages) {
  const std::vector<uint8_t>& song = Song();
  const SongRender mix = RenderSong(song);
  const double rate = mix.sound.rate;
  const Stereo whole = testing_support::Slice(mix.sound, 0, mix.end_frame);
  const double song_loudness = testing_support::Loudness(whole);
  std::set<int> quiet_orders;
  int last_quiet = -1;
  for (int order = 0; order < 74; ++order) {
    const Stereo bar = testing_support::Slice(mix.sound, testing_support::OrderFrame(mix, order),
                                              testing_support::OrderFrame(mix, order + 1));
    if (testing_support::Loudness(bar) <= song_loudness - 3) {
      quiet_orders.insert(order);
      last_quiet = order;
    }
  }
  ASSERT_FALSE(quiet_orders.empty());
  const std::vector<double> mono = testing_support::Mono(mix.sound);
  const size_t around = static_cast<size_t>(0.1 * rate);
  auto mix_level = [&](size_t at) {
    double before = 0, after = 0;
    for (size_t i = at - around; i < at; ++i) before += mono[i] * mono[i];
    for (size_t i = at; i < at + around; ++i) after += mono[i] * mono[i];
    return std::sqrt(std::max(before, after) / around);
  };
  // The voices that hold pitched looped samples.
  const std::set<int> channels = ChannelsOf(song, {kPad, kBell, kBass, kSquare, kPulse, kSoft});
  const std::vector<std::vector<testing_support::PatternEvent>> patterns =
      testing_support::PatternEvents(song);
  const double seconds =
      static_cast<double>(testing_support::OrderFrame(mix, last_quiet + 1)) / rate;
  int clicks = 0, restarts = 0;
  for (int channel : channels) {
    const SongRender alone =
        RenderSong(testing_support::OnlyChannels(song, {channel}), 120, seconds + 1);
    const std::vector<double> x = testing_support::Mono(alone.sound);
    const size_t ms = static_cast<size_t>(0.001 * rate);
    // A voice's amplitude: the RMS of 10 ms (a period of the lowest notes), times root two.
    auto amplitude = [&](size_t from) {
      double sum = 0;
      for (size_t i = from; i < from + 10 * ms; ++i) sum += x[i] * x[i];
      return std::sqrt(2 * sum / (10 * ms));
    };
    for (const testing_support::PlayedRow& row : alone.rows) {
      if (quiet_orders.count(row.order) == 0 || row.frame < around ||
          row.frame + around > x.size()) {
        continue;
      }
      bool stops = false, steps = false;
      for (const testing_support::PatternEvent& e : patterns.at(song.at(0x60 + row.order))) {
        if (e.row != row.row || e.channel != channel) continue;
        stops = e.has_note && e.command != 7;  // a tie (portamento) does not restart
        steps = (!e.has_note || e.command == 7) && (e.volume >= 0 || e.command == 4);
      }
      if (!stops && !steps) continue;
      restarts += stops;
      const double before = amplitude(row.frame - 10 * ms);
      const double drop = stops ? before : before - amplitude(row.frame + ms);
      if (drop > 0.5 * mix_level(row.frame)) {
        ++clicks;
        ADD_FAILURE() << "channel " << channel << ", order " << row.order << " row " << row.row
                      << ": the voice drops by " << drop << " under a mix of "
                      << mix_level(row.frame);
      }
    }
  }
  EXPECT_GT(restarts, 20);  // the passages do start notes
  RecordProperty("quiet_orders", std::to_string(quiet_orders.size()));
  RecordProperty("clicks", std::to_string(clicks));
}

#endif  // INTRO_HAVE_EBUR128

// The whole show as its --wav output, 48 kHz interleaved stereo.
struct ShowSound {
  int rate = 0;
  std::vector<int16_t> samples;
};

const ShowSound& RenderedShow() {
  static const ShowSound sound = [] {
    ShowSound s;
    char dir_template[] = "/tmp/song_sound_test_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return s;
    const std::string wav = std::string(dir) + "/show.wav";
    const std::string command =
        std::string(INTRO_BINARY) + " --wav " + wav + " --answer y >/dev/null 2>&1 </dev/null";
    const int code = std::system(command.c_str());
    const std::vector<uint8_t> bytes = ReadFile(wav);
    std::filesystem::remove_all(dir);
    if (code != 0 || bytes.size() < 12) return s;
    // Walk the chunks for the format and the data.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
      const uint32_t size = U32(bytes, at + 4);
      const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
      if (id == "fmt " && U16(bytes, at + 8 + 2) == 2 && U16(bytes, at + 8 + 14) == 16) {
        s.rate = static_cast<int>(U32(bytes, at + 8 + 4));
      } else if (id == "data") {
        const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
        s.samples.resize(n);
        std::memcpy(s.samples.data(), bytes.data() + at + 8, 2 * n);
      }
      at += 8 + size + (size & 1);
    }
    return s;
  }();
  return sound;
}

#if INTRO_HAVE_EBUR128

TEST(ShowSound, LoudnessAndTruePeak) {
  const ShowSound& sound = RenderedShow();
  ASSERT_GT(sound.rate, 0);
  ASSERT_GT(sound.samples.size(), 2u * 150 * sound.rate);
  ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(sound.rate),
                                      EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(ebur128_add_frames_short(state, sound.samples.data(), sound.samples.size() / 2),
            EBUR128_SUCCESS);
  double loudness = 0.0;
  ASSERT_EQ(ebur128_loudness_global(state, &loudness), EBUR128_SUCCESS);
  double peak = 0.0;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double p = 0.0;
    ASSERT_EQ(ebur128_true_peak(state, channel, &p), EBUR128_SUCCESS);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&state);
  const double peak_db = 20.0 * std::log10(peak);
  EXPECT_GE(loudness, -18.0);
  EXPECT_LE(loudness, -14.0);
  EXPECT_LE(peak_db, -1.0);
  RecordProperty("lufs", std::to_string(loudness));
  RecordProperty("true_peak_dbtp", std::to_string(peak_db));
}

#endif  // INTRO_HAVE_EBUR128

TEST(ShowSound, LowEndSitsInTheMiddle) {
  const ShowSound& sound = RenderedShow();
  ASSERT_GT(sound.rate, 0);
  const size_t frames = sound.samples.size() / 2;
  ASSERT_GT(frames, 150u * static_cast<size_t>(sound.rate));
  std::vector<double> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    left[i] = sound.samples[2 * i];
    right[i] = sound.samples[2 * i + 1];
  }
  double energy_left = 0.0, energy_right = 0.0;
  // A fourth-order low-pass (two second-order Butterworth sections).
  for (double v : testing_support::Butterworth(left, sound.rate, 150.0, false)) {
    energy_left += v * v;
  }
  for (double v : testing_support::Butterworth(right, sound.rate, 150.0, false)) {
    energy_right += v * v;
  }
  const double balance_db = 10.0 * std::log10(energy_left / energy_right);
  EXPECT_LE(std::fabs(balance_db), 1.5);
  RecordProperty("low_end_left_minus_right_db", std::to_string(balance_db));
}

}  // namespace
}  // namespace intro::music
