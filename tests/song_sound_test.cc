// How the built-in song sounds: its pitched instruments in tune on the card, a pad that
// holds its level, hats that ring as long as the pattern lets them, and the show's sound at
// a sensible loudness with the low end in the middle.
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
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "music/sequencer.h"
#include "music_fixture.h"
#include "song_file.h"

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

// A hat is looped noise: at a held volume it rings on unchanged; its length is the
// pattern's to choose.
TEST_F(SongSoundTest, HatsRingOnAtAHeldVolume) {
  for (const int hat : {kClosedHat, kOpenHat}) {
    SetUp();
    const std::vector<double> sound = HeldNote(hat, test::kC4, 0.5);
    ASSERT_FALSE(sound.empty());
    const size_t window = static_cast<size_t>(0.05 * machine::Card().OutputRate());
    const std::vector<double> levels = WindowLevels(sound, window);
    ASSERT_GE(levels.size(), 9u);
    EXPECT_GT(levels.back(), 60.0) << "hat " << hat;
    EXPECT_NEAR(levels.back(), levels[2], 1.5) << "hat " << hat;
  }
}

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

// Second-order Butterworth low-pass, run twice for a fourth-order slope.
std::vector<double> LowPass(std::vector<double> x, double rate, double cutoff) {
  const double k = std::tan(M_PI * cutoff / rate);
  const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
  const double b0 = k * k * norm;
  const double a1 = 2.0 * (k * k - 1.0) * norm;
  const double a2 = (1.0 - std::sqrt(2.0) * k + k * k) * norm;
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * (v + 2 * x1 + x2) - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  return x;
}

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
  for (double v : LowPass(left, sound.rate, 150.0)) energy_left += v * v;
  for (double v : LowPass(right, sound.rate, 150.0)) energy_right += v * v;
  const double balance_db = 10.0 * std::log10(energy_left / energy_right);
  EXPECT_LE(std::fabs(balance_db), 1.5);
  RecordProperty("low_end_left_minus_right_db", std::to_string(balance_db));
}

}  // namespace
}  // namespace intro::music
