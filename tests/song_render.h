// The song as the card plays it, for the sound tests: a render of a song image from
// PlayerInit on (with the frame at which every row was read), variants of the image with
// only some channels left, and the loudness and band measures the tests apply to them.
#ifndef INTRO_TESTS_SONG_RENDER_H_
#define INTRO_TESTS_SONG_RENDER_H_

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <set>
#include <vector>

#include "machine/control.h"
#include "music/player.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music/song.h"
#include "tone_measure.h"

#if INTRO_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace intro::testing_support {

struct Stereo {
  double rate = 0;
  std::vector<double> left, right;
  size_t frames() const { return left.size(); }
};

struct PlayedRow {
  int order, row;
  size_t frame;  // output frame at most 0.4 ms before the sequencer read the row
};

struct SongRender {
  Stereo sound;
  std::vector<PlayedRow> rows;
  // Frame at which play returned to order 0 after the last order (the song's end).
  size_t end_frame = 0;
};

// Keeps the card's output of a virtual-time machine.
class CardCapture final : public machine::Host {
 public:
  explicit CardCapture(Stereo* out) : out_(out) {}
  bool live() const override { return false; }
  bool wants_pixels() const override { return false; }
  void Present(const machine::Refresh&) override {}
  void CardAudio(const int16_t* frames, int count, machine::SampleRate rate) override {
    out_->rate = rate.hz();
    for (int i = 0; i < count; ++i) {
      out_->left.push_back(frames[2 * i]);
      out_->right.push_back(frames[2 * i + 1]);
    }
  }

 private:
  Stereo* out_;
};

// Plays `image` once through, from PlayerInit to its return to order 0 (or `max_seconds`),
// at music volume `volume`.
inline SongRender RenderSong(const std::vector<uint8_t>& image, uint16_t volume = 120,
                             double max_seconds = 200) {
  SongRender render;
  CardCapture capture(&render.sound);
  machine::SetHost(&capture);
  machine::ResetMachine();
  music::ResetPlayer();
  music::SetSongImage(image.data(), static_cast<uint32_t>(image.size()));
  PlayerInit();
  SetMusicVolume(volume);
  int order = music::OrderIndex, row = music::RowIndex;
  bool left_start = false;
  while (machine::MachineMilliseconds() < max_seconds * 1000) {
    const size_t before = render.sound.frames();
    machine::AdvanceMachineTime(0.4);
    if (music::OrderIndex == order && music::RowIndex == row) continue;
    // The row just read is the one the cursor stood on before the tick.
    render.rows.push_back({order, row, before});
    order = music::OrderIndex;
    row = music::RowIndex;
    if (order != 0) left_start = true;
    if (left_start && order == 0 && row == 0) {
      render.end_frame = before;
      break;
    }
  }
  PlayerStop();
  machine::SetHost(nullptr);
  music::UseBuiltInSong();
  return render;
}

// The first frame of order `order` (its row 0) in a render, or the end of the song.
inline size_t OrderFrame(const SongRender& render, int order) {
  for (const PlayedRow& r : render.rows) {
    if (r.order == order && r.row == 0) return r.frame;
  }
  return render.end_frame;
}

// The song with only the events of `keep` channels left, except that speed, tempo and
// break commands stay wherever they are (so the timing does not change). Patterns are
// packed again in place; their length words, and so the song block, stay as they were.
inline std::vector<uint8_t> OnlyChannels(std::vector<uint8_t> image, const std::set<int>& keep) {
  auto u16 = [&image](size_t at) { return image[at] | image[at + 1] << 8; };
  const int orders = u16(0x20), instruments = u16(0x22), slots = u16(0x24);
  for (int p = 0; p < slots; ++p) {
    const size_t pointer = 16u * u16(0x60 + orders + 2 * instruments + 2 * p);
    if (pointer == 0) continue;
    std::vector<uint8_t> packed;
    size_t at = pointer + 2;
    for (int row = 0; row < 64; ++row) {
      while (true) {
        const uint8_t what = image[at++];
        if (what == 0) break;
        const size_t start = at - 1;
        at += (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0);
        const bool command = (what & 0x80) != 0;
        const uint8_t effect = command ? image[at] : 0;
        at += command ? 2 : 0;
        if (keep.count(what & 0x1F) != 0) {
          packed.insert(packed.end(), image.begin() + start, image.begin() + at);
        } else if (effect == 1 || effect == 3 || effect == 20) {
          packed.insert(packed.end(),
                        {static_cast<uint8_t>((what & 0x1F) | 0x80), effect, image[at - 1]});
        }
      }
      packed.push_back(0);
    }
    std::copy(packed.begin(), packed.end(), image.begin() + pointer + 2);
  }
  return image;
}

// One event of a song's packed pattern.
struct PatternEvent {
  int row, channel;
  bool has_note;
  uint8_t note, instrument;
  int volume;  // -1 when absent
  uint8_t command, info;
};

// Unpacks the 64 rows of the pattern at file offset `at`; `end`, if given, receives the
// offset after the last row's terminator.
inline std::vector<PatternEvent> UnpackPattern(const std::vector<uint8_t>& image, size_t at,
                                               size_t* end = nullptr) {
  std::vector<PatternEvent> events;
  at += 2;
  for (int row = 0; row < 64; ++row) {
    while (const uint8_t what = image.at(at++)) {
      PatternEvent e{row, what & 0x1F, (what & 0x20) != 0, 0xFF, 0, -1, 0, 0};
      if (e.has_note) {
        e.note = image.at(at++);
        e.instrument = image.at(at++);
      }
      if (what & 0x40) e.volume = image.at(at++);
      if (what & 0x80) {
        e.command = image.at(at++);
        e.info = image.at(at++);
      }
      events.push_back(e);
    }
  }
  if (end != nullptr) *end = at;
  return events;
}

// The events of every pattern slot of `image` (empty for an empty slot).
inline std::vector<std::vector<PatternEvent>> PatternEvents(const std::vector<uint8_t>& image) {
  auto u16 = [&image](size_t at) { return image.at(at) | image.at(at + 1) << 8; };
  const int orders = u16(0x20), instruments = u16(0x22), slots = u16(0x24);
  std::vector<std::vector<PatternEvent>> patterns(slots);
  for (int p = 0; p < slots; ++p) {
    const size_t at = 16u * u16(0x60 + orders + 2 * instruments + 2 * p);
    if (at != 0) patterns[p] = UnpackPattern(image, at);
  }
  return patterns;
}

// A note event as played: where in the render, and with the instrument the channel holds (a
// tie names none and keeps the one before). `struck` is false for a tie (tone portamento),
// which does not restart the sample; a cut has note 0xFE.
struct PlayedNote {
  size_t frame;
  int order, row, channel;
  uint8_t note, instrument;
  bool struck;
};

inline std::vector<PlayedNote> PlayedNotes(const std::vector<uint8_t>& image,
                                           const SongRender& render) {
  const std::vector<std::vector<PatternEvent>> patterns = PatternEvents(image);
  std::vector<uint8_t> instrument(32, 0);
  std::vector<PlayedNote> notes;
  for (const PlayedRow& r : render.rows) {
    for (const PatternEvent& e : patterns.at(image.at(0x60 + r.order))) {
      if (e.row != r.row || !e.has_note) continue;
      if (e.instrument != 0) instrument[e.channel] = e.instrument;
      notes.push_back(
          {r.frame, r.order, r.row, e.channel, e.note, instrument[e.channel], e.command != 7});
    }
  }
  return notes;
}

inline Stereo Slice(const Stereo& s, size_t from, size_t to) {
  Stereo out;
  out.rate = s.rate;
  to = std::min(to, s.frames());
  from = std::min(from, to);
  out.left.assign(s.left.begin() + from, s.left.begin() + to);
  out.right.assign(s.right.begin() + from, s.right.begin() + to);
  return out;
}

// One second-order Butterworth section, run twice for a fourth-order slope.
inline std::vector<double> Butterworth(std::vector<double> x, double rate, double cutoff,
                                       bool high) {
  const double k = std::tan(std::numbers::pi * cutoff / rate);
  const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
  const double b0 = (high ? 1.0 : k * k) * norm;
  const double b1 = (high ? -2.0 : 2.0) * b0;
  const double a1 = 2.0 * (k * k - 1.0) * norm;
  const double a2 = (1.0 - std::sqrt(2.0) * k + k * k) * norm;
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  return x;
}

inline Stereo HighPass(const Stereo& s, double cutoff) {
  return {s.rate, Butterworth(s.left, s.rate, cutoff, true),
          Butterworth(s.right, s.rate, cutoff, true)};
}

inline std::vector<double> Mono(const Stereo& s) {
  std::vector<double> out(s.frames());
  for (size_t i = 0; i < out.size(); ++i) out[i] = 0.5 * (s.left[i] + s.right[i]);
  return out;
}

inline double Energy(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return sum;
}

// The share of the power of x that lies in [low, high) Hz, in dB (Hann-windowed blocks,
// side by side).
inline double PowerInBandDb(const std::vector<double>& x, double low, double high, double rate) {
  constexpr size_t kBlock = 4096;
  std::vector<double> window(kBlock);
  for (size_t n = 0; n < kBlock; ++n) {
    window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock);
  }
  double in = 0, total = 0;
  std::vector<std::complex<double>> block(kBlock);
  for (size_t at = 0; at + kBlock <= x.size(); at += kBlock) {
    for (size_t n = 0; n < kBlock; ++n) block[n] = x[at + n] * window[n];
    Fft(block);
    for (size_t k = 1; k <= kBlock / 2; ++k) {
      const double hz = k * rate / kBlock;
      const double p = std::norm(block[k]);
      total += p;
      if (hz >= low && hz < high) in += p;
    }
  }
  return 10 * std::log10(in / total);
}

// The share of `frame`-second frames whose energy lies within `within_db` of the 90th
// percentile of the frames' energies: how often the signal is "on".
inline double ShareNearTop(const std::vector<double>& x, double rate, double frame,
                           double within_db) {
  const size_t n = static_cast<size_t>(frame * rate);
  std::vector<double> energies;
  for (size_t at = 0; at + n <= x.size(); at += n) {
    double sum = 0;
    for (size_t i = at; i < at + n; ++i) sum += x[i] * x[i];
    energies.push_back(sum);
  }
  std::vector<double> sorted = energies;
  std::sort(sorted.begin(), sorted.end());
  const double top = sorted[sorted.size() * 9 / 10];
  const double floor = top * std::pow(10.0, -within_db / 10);
  const auto on = std::count_if(energies.begin(), energies.end(),
                                [floor](double e) { return e >= floor && e > 0; });
  return static_cast<double>(on) / static_cast<double>(energies.size());
}

#if INTRO_HAVE_EBUR128

// Integrated loudness (LUFS) of a stereo signal; -inf when it is silent.
inline double Loudness(const Stereo& s) {
  ebur128_state* state =
      ebur128_init(2, static_cast<unsigned long>(std::lround(s.rate)), EBUR128_MODE_I);
  std::vector<double> frames(2 * s.frames());
  for (size_t i = 0; i < s.frames(); ++i) {
    frames[2 * i] = s.left[i] / 32768.0;
    frames[2 * i + 1] = s.right[i] / 32768.0;
  }
  ebur128_add_frames_double(state, frames.data(), s.frames());
  double loudness = -HUGE_VAL;
  ebur128_loudness_global(state, &loudness);
  ebur128_destroy(&state);
  return loudness;
}

#endif  // INTRO_HAVE_EBUR128

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_SONG_RENDER_H_
