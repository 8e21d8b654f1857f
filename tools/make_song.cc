// Writes the built-in song, song.s3m, into the directory named on the command line.
//
// Everything is made here: the eleven samples are synthesised with plain arithmetic (our own
// sine and exponential, an integer noise source), so the output is the same on every machine,
// and the seventeen patterns are composed by the functions below. The piece is in A minor at
// 125 BPM: speed 3, eight rows to the beat, one bar to a 32-row pattern (break on row 31) or
// two bars to a 64-row one.
//
// The file keeps to what our sequencer and an ordinary tracker play alike: notes always come
// with their instrument, volumes go through the volume column and fine volume slides (once a
// row in both), glides and arpeggios have explicit parameters, arpeggios are never left
// hanging (the row after an arpeggio row starts a note, cuts one or carries on the
// arpeggio), and sample offsets appear only on rows that start a note. No vibrato.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Deterministic arithmetic: only +, -, *, / and exact scaling, so every platform with IEEE
// doubles computes the same samples.

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

double Sin(double x) {
  const double turns = x / (2.0 * kPi);
  x -= 2.0 * kPi * static_cast<double>(static_cast<int64_t>(turns + (turns < 0 ? -0.5 : 0.5)));
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k <= 14; ++k) {
    term *= -x2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double Exp(double x) {
  const int k = static_cast<int>(x / kLn2 + (x < 0 ? -0.5 : 0.5));
  const double r = x - k * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int i = 1; i <= 20; ++i) {
    term *= r / i;
    sum += term;
  }
  double scale = 1.0;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) scale *= 2.0;
  return k < 0 ? sum / scale : sum * scale;
}

double Tanh(double x) {
  const double e = Exp(-2.0 * (x < 0 ? -x : x));
  const double t = (1.0 - e) / (1.0 + e);
  return x < 0 ? -t : t;
}

// xorshift32: white noise in -1..1.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_ & 0xFFFF) / 32767.5 - 1.0;
  }

 private:
  uint32_t state_;
};

// ---------------------------------------------------------------------------------------------
// Instruments, channels and their levels.

// Instrument numbers.
constexpr uint8_t kKick = 1;
constexpr uint8_t kClosedHat = 2;
constexpr uint8_t kSnare = 3;
constexpr uint8_t kOpenHat = 4;
constexpr uint8_t kTom = 5;
constexpr uint8_t kPad = 6;
constexpr uint8_t kBell = 7;
constexpr uint8_t kBass = 8;
constexpr uint8_t kSquare = 9;
constexpr uint8_t kPulse = 10;
constexpr uint8_t kSoft = 11;

// Channels; the card pans them 5, 12, 6, 12, 3, 12, 3, 12, 3, 12, 6, 9. Kick and bass take the
// two voices nearest the middle, one either side, so the low end stays centred.
constexpr int kChSnare = 0;
constexpr int kChHats = 1;
constexpr int kChLead = 2;
constexpr int kChEcho = 3;  // echo of the lead
constexpr int kChBell = 4;  // chime melodies and toms
constexpr int kChPad = 5;   // 5..8, one chord voice each
constexpr int kChArp = 9;
constexpr int kChKick = 10;
constexpr int kChBass = 11;
constexpr int kChannels = 12;

// Channels that carry looped samples: a pattern either starts them at row 0 or cuts them, so
// nothing rings on from whichever pattern played before.
constexpr std::array<int, 10> kLoopedChannels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11};

// Mix levels, by instrument number (0 unused) or by channel. Patterns are written with the
// volumes of kNominalVolume in mind; each channel's trim (64 = unchanged) scales every volume
// written on it, up to the full 64.
constexpr std::array<int, 12> kNominalVolume = {0, 60, 30, 50, 32, 44, 22, 40, 44, 36, 26, 40};
constexpr std::array<int, 12> kMainChannel = {0, 10, 1, 0, 1, 4, 5, 4, 11, 2, 9, 2};
constexpr std::array<int, 12> kChannelTrim = {80, 100, 56, 50, 58, 58, 58, 58, 58, 56, 64, 54};

int Trim(int channel, int volume) {
  return std::min(64, (volume * kChannelTrim[channel] + 32) / 64);
}

// The instrument header's default volume: its nominal volume on its main channel.
int DefaultVolume(int instrument) {
  return Trim(kMainChannel[instrument], kNominalVolume[instrument]);
}

// ---------------------------------------------------------------------------------------------
// Samples.

struct Instrument {
  std::string file_name;
  std::string name;
  std::vector<uint8_t> data;  // 8-bit unsigned
  uint32_t loop_begin = 0;
  uint32_t loop_end = 0;
  bool looped = false;
  // For the pitched instruments: chosen so that the notes the song gives each one play within
  // a few cents of concert pitch on our card, which computes the period and the frequency
  // word in integers and plays every note some 15 cents flat. So every pitched instrument
  // sits 10 to 15 cents sharp in an ordinary tracker, all within 6 cents of each other.
  uint32_t c2_speed = 8363;
};

// Scales a waveform to a peak of 126 and centres it on 128.
std::vector<uint8_t> ToUnsigned8(const std::vector<double>& wave) {
  double peak = 0.0;
  for (double v : wave) peak = std::max(peak, v < 0 ? -v : v);
  std::vector<uint8_t> out(wave.size());
  for (size_t i = 0; i < wave.size(); ++i) {
    const double v = wave[i] / peak * 126.0;
    const int q = static_cast<int>(v + (v < 0 ? -0.5 : 0.5));
    out[i] = static_cast<uint8_t>(128 + q);
  }
  return out;
}

// Fades the first and last few samples so that one-shot sounds start and stop on silence.
void FadeEnds(std::vector<double>& wave, int in, int out) {
  const int n = static_cast<int>(wave.size());
  for (int i = 0; i < in && i < n; ++i) wave[i] *= static_cast<double>(i) / in;
  for (int i = 0; i < out && i < n; ++i) wave[n - 1 - i] *= static_cast<double>(i) / out;
}

// Normalises a waveform and pushes it through a soft clipper, which makes it denser.
void Drive(std::vector<double>& wave, double amount) {
  double peak = 0.0;
  for (double v : wave) peak = std::max(peak, v < 0 ? -v : v);
  for (double& v : wave) v = Tanh(amount * v / peak);
}

// Sine sweep with a soft-clipped body: rate 5500 Hz, 70 ms.
Instrument MakeKick() {
  constexpr int kLength = 386;
  constexpr double kRate = 5500.0;
  std::vector<double> wave(kLength);
  double phase = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double t = i / kRate;
    const double freq = 48.0 + 140.0 * Exp(-t / 0.016);
    phase += 2.0 * kPi * freq / kRate;
    const double body = Sin(phase) * Exp(-t / 0.05);
    wave[i] = Tanh(2.2 * body);
  }
  FadeEnds(wave, 1, 60);
  return {"kick.smp", "kick", ToUnsigned8(wave), 0, 0, false, 5500};
}

// Differentiated noise: a short bright burst, then steady noise that loops, so that the hat
// rings for as long as the pattern keeps its volume up.
std::vector<double> HatNoise(int length, int attack, uint32_t seed) {
  Noise noise(seed);
  std::vector<double> wave(length);
  double previous = 0.0;
  double previous2 = 0.0;
  for (int i = 0; i < length; ++i) {
    const double w = noise.Next();
    const double high = w - 1.4 * previous + 0.5 * previous2;
    previous2 = previous;
    previous = w;
    wave[i] = high * (i < attack ? 1.0 + 0.6 * (attack - i) / attack : 1.0);
  }
  return wave;
}

// Closed hat: 170 samples at 24 kHz, the loop after a 20-sample burst.
Instrument MakeClosedHat() {
  std::vector<double> wave = HatNoise(170, 20, 0x1234567u);
  Drive(wave, 2.0);
  wave[0] = 0.0;
  return {"hatc.smp", "closed hat", ToUnsigned8(wave), 20, 170, true, 24000};
}

// Open hat: 400 samples at 20 kHz, darker, the loop after a 40-sample burst.
Instrument MakeOpenHat() {
  std::vector<double> wave = HatNoise(400, 40, 0x2468ACEu);
  double low = 0.0;
  for (double& v : wave) {
    low += 0.6 * (v - low);
    v = low;
  }
  Drive(wave, 2.0);
  wave[0] = 0.0;
  return {"hato.smp", "open hat", ToUnsigned8(wave), 40, 400, true, 20000};
}

// Two damped tones and a band of noise: 11025 Hz, 110 ms.
Instrument MakeSnare() {
  constexpr int kLength = 1212;
  constexpr double kRate = 11025.0;
  Noise noise(0xBEEF01u);
  std::vector<double> wave(kLength);
  double low = 0.0;
  double previous = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double t = i / kRate;
    const double tone = 0.55 * Sin(2.0 * kPi * 182.0 * t) + 0.3 * Sin(2.0 * kPi * 331.0 * t);
    const double w = noise.Next();
    low += 0.45 * (w - low);  // gentle low-pass, then a high-pass below
    const double band = low - previous;
    previous = low;
    wave[i] = tone * Exp(-t / 0.03) + 1.6 * band * Exp(-t / 0.05);
  }
  Drive(wave, 3.0);
  FadeEnds(wave, 1, 200);
  return {"snare.smp", "snare", ToUnsigned8(wave), 0, 0, false, 11025};
}

// Pitched tom: a falling sine, 5000 Hz, 46 ms; tuned so that C-4 starts near 240 Hz.
Instrument MakeTom() {
  constexpr int kLength = 232;
  constexpr double kRate = 5000.0;
  std::vector<double> wave(kLength);
  double phase = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double t = i / kRate;
    phase += 2.0 * kPi * (130.0 + 110.0 * Exp(-t / 0.012)) / kRate;
    wave[i] = Sin(phase) * Exp(-t / 0.02);
  }
  FadeEnds(wave, 1, 40);
  return {"tom.smp", "tom", ToUnsigned8(wave), 0, 0, false, 5000};
}

// String pad: 36 fundamental cycles in the loop, every harmonic a whole number of cycles, so a
// held note keeps its level. The upper harmonics swell and fade once per loop, each at its own
// phase, which moves the timbre without moving the level.
Instrument MakePad() {
  constexpr int kLength = 3936;
  constexpr int kCycles = 36;
  constexpr int kHarmonics = 14;
  Noise phases(0x51EDu);
  std::vector<double> wave(kLength, 0.0);
  for (int h = 1; h <= kHarmonics; ++h) {
    double amplitude = 1.0 / h;
    amplitude /= 1.0 + (h / 7.0) * (h / 7.0);
    const double phase = kPi * phases.Next();
    const double swell_phase = kPi * phases.Next();
    const double depth = h == 1 ? 0.0 : 0.35;
    for (int i = 0; i < kLength; ++i) {
      const double swell = 1.0 + depth * Sin(2.0 * kPi * i / kLength + swell_phase);
      wave[i] += amplitude * swell * Sin(2.0 * kPi * kCycles * h * i / kLength + phase);
    }
  }
  // Start the loop on the rising zero crossing closest to zero, so that the sample's first
  // byte is silence (the card interpolates past the loop end into the next sample, which also
  // starts on silence).
  int start = 0;
  double best = 1e9;
  for (int i = 0; i < kLength; ++i) {
    const double prev = wave[(i + kLength - 1) % kLength];
    const double mag = wave[i] < 0 ? -wave[i] : wave[i];
    if (prev < 0 && wave[i] >= 0 && mag < best) {
      best = mag;
      start = i;
    }
  }
  std::rotate(wave.begin(), wave.begin() + start, wave.end());
  wave[0] = 0.0;
  return {"pad.smp", "string pad", ToUnsigned8(wave), 0, kLength, true, 28787};
}

// FM chime, 64 samples a cycle: the modulation index and level fall during 470 samples of
// attack, then three cycles loop with the final timbre. The pattern shapes the decay.
Instrument MakeBell() {
  constexpr int kLength = 662;
  constexpr int kLoopBegin = 470;
  constexpr int kCycle = 64;
  std::vector<double> wave(kLength);
  for (int i = 0; i < kLength; ++i) {
    const int t = std::min(i, kLoopBegin);
    const double index = 0.9 + 3.6 * Exp(-t / 110.0);
    const double level = 0.55 + 0.45 * Exp(-t / 160.0);
    const double theta = 2.0 * kPi * (i - kLoopBegin) / kCycle;
    wave[i] = level * Sin(theta + index * Sin(4.0 * theta) * 0.5 + 0.35 * index * Sin(theta));
  }
  for (int i = 0; i < 8; ++i) wave[i] *= i / 8.0;
  return {"bell.smp", "chime", ToUnsigned8(wave), kLoopBegin, kLength, true, 16838};
}

// A single-cycle or few-cycle loop built from harmonics: `cycles` periods in 160 samples.
std::vector<double> Harmonics(int cycles, int highest, double (*coefficient)(int)) {
  constexpr int kLength = 160;
  std::vector<double> wave(kLength, 0.0);
  for (int h = 1; h <= highest; ++h) {
    const double c = coefficient(h);
    if (c == 0.0) continue;
    // Lanczos factor against ringing at the band edge.
    const double x = kPi * h / (highest + 1);
    const double sigma = Sin(x) / x;
    for (int i = 0; i < kLength; ++i) {
      wave[i] += c * sigma * Sin(2.0 * kPi * h * cycles * i / kLength);
    }
  }
  return wave;
}

double SawBassCoefficient(int h) {
  const double saw = 1.0 / h;
  return saw / (1.0 + (h / 12.0) * (h / 12.0)) * (h % 2 == 1 ? 1.25 : 1.0);
}
double SquareCoefficient(int h) { return h % 2 == 1 ? 1.0 / h : 0.0; }
double TriangleCoefficient(int h) {
  if (h == 2) return 0.06;
  if (h % 2 == 0) return 0.0;
  return ((h / 2) % 2 == 0 ? 1.0 : -1.0) / (h * h);
}

Instrument MakeBass() {
  return {"bass.smp", "saw bass", ToUnsigned8(Harmonics(1, 40, SawBassCoefficient)), 0, 160,
          true,       42235};
}

Instrument MakeLead() {
  return {"square.smp", "square lead", ToUnsigned8(Harmonics(4, 17, SquareCoefficient)), 0, 160,
          true,         10536};
}

// 25% pulse, four cycles of 40 samples, started on a rising zero crossing.
Instrument MakePulse() {
  constexpr int kLength = 160;
  constexpr int kHighest = 13;
  std::vector<double> cycle(40, 0.0);
  for (int h = 1; h <= kHighest; ++h) {
    const double c = Sin(kPi * h * 0.25) / h;
    const double x = kPi * h / (kHighest + 1);
    const double sigma = Sin(x) / x;
    for (int i = 0; i < 40; ++i) {
      cycle[i] += c * sigma * Sin(2.0 * kPi * h * i / 40.0 + kPi / 2.0);
    }
  }
  int start = 0;
  double best = 1e9;
  for (int i = 0; i < 40; ++i) {
    const double prev = cycle[(i + 39) % 40];
    const double mag = cycle[i] < 0 ? -cycle[i] : cycle[i];
    if (prev < 0 && cycle[i] >= 0 && mag < best) {
      best = mag;
      start = i;
    }
  }
  std::vector<double> wave(kLength);
  for (int i = 0; i < kLength; ++i) wave[i] = cycle[(start + i) % 40];
  wave[0] = wave[40] = wave[80] = wave[120] = 0.0;
  return {"pulse.smp", "pulse arp", ToUnsigned8(wave), 0, kLength, true, 10536};
}

Instrument MakeTriangle() {
  return {"tri.smp", "soft lead", ToUnsigned8(Harmonics(4, 15, TriangleCoefficient)), 0, 160,
          true,      10536};
}

// ---------------------------------------------------------------------------------------------
// Patterns.

constexpr uint8_t kNoteOff = 0xFE;
constexpr uint8_t kEffectSpeed = 1;    // A
constexpr uint8_t kEffectBreak = 3;    // C
constexpr uint8_t kEffectSlide = 4;    // D
constexpr uint8_t kEffectPorta = 7;    // G
constexpr uint8_t kEffectArp = 10;     // J
constexpr uint8_t kEffectOffset = 15;  // O
constexpr uint8_t kEffectTempo = 20;   // T

// "A-4", "C#5": S3M note byte, octave in the high nibble.
uint8_t Note(std::string_view name) {
  static constexpr std::string_view kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
  for (int semitone = 0; semitone < 12; ++semitone) {
    if (kNames.substr(semitone * 2, 2) == name.substr(0, 2)) {
      return static_cast<uint8_t>(((name[2] - '0') << 4) | semitone);
    }
  }
  std::fprintf(stderr, "make_song: bad note %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(1);
}

struct Cell {
  bool has_note = false;
  uint8_t note = 0;
  uint8_t instrument = 0;
  int volume = -1;
  uint8_t command = 0;
  uint8_t info = 0;
};

class Pattern {
 public:
  explicit Pattern(int rows) : rows_(rows), cells_(64 * kChannels) {}

  int rows() const { return rows_; }
  Cell& At(int row, int channel) {
    if (row < 0 || row >= rows_ || channel < 0 || channel >= kChannels) {
      std::fprintf(stderr, "make_song: cell %d/%d outside the pattern\n", row, channel);
      std::exit(1);
    }
    return cells_[row * kChannels + channel];
  }
  const Cell& At(int row, int channel) const { return cells_[row * kChannels + channel]; }

  // A note with its instrument; without a volume it plays at the instrument's nominal volume.
  // The volume column is written only where the trimmed level differs from the header's.
  void Play(int row, int channel, std::string_view note, uint8_t instrument, int volume = -1) {
    Cell& cell = At(row, channel);
    cell.has_note = true;
    cell.note = Note(note);
    cell.instrument = instrument;
    const int level = Trim(channel, volume >= 0 ? volume : kNominalVolume[instrument]);
    cell.volume = level == DefaultVolume(instrument) ? -1 : level;
  }
  void Cut(int row, int channel) {
    Cell& cell = At(row, channel);
    cell.has_note = true;
    cell.note = kNoteOff;
    cell.instrument = 0;
    cell.volume = -1;
  }
  void Volume(int row, int channel, int volume) { At(row, channel).volume = Trim(channel, volume); }
  void Effect(int row, int channel, uint8_t command, uint8_t info) {
    Cell& cell = At(row, channel);
    if (cell.command != 0) {
      std::fprintf(stderr, "make_song: two effects in cell %d/%d\n", row, channel);
      std::exit(1);
    }
    cell.command = command;
    cell.info = info;
  }

  // After the note at (row, channel), until the channel's next note, the volume column falls
  // to `percent` of the row before on every row: a ringing sample shaped like a decay.
  void Fade(int row, int channel, int percent) { tails_.push_back({row, channel, percent, 0}); }
  // After the note at (row, channel), until the channel's next note, a fine volume slide
  // lowers the volume by `step` (1..14) on every row, down to silence.
  void Slide(int row, int channel, int step) { tails_.push_back({row, channel, 0, step}); }

  // Writes the tails, cuts every looped channel that row 0 leaves alone, and ends a 32-row
  // pattern with a break.
  void Finish() {
    for (const Tail& tail : tails_) WriteTail(tail);
    for (int channel : kLoopedChannels) {
      if (!At(0, channel).has_note) Cut(0, channel);
    }
    if (rows_ == 32) {
      for (int channel = 0; channel < kChannels; ++channel) {
        if (At(31, channel).command == 0) {
          Effect(31, channel, kEffectBreak, 0);
          return;
        }
      }
    }
  }

  std::vector<uint8_t> Pack() const {
    std::vector<uint8_t> out = {0, 0};
    for (int row = 0; row < 64; ++row) {
      for (int channel = 0; channel < kChannels; ++channel) {
        const Cell& cell = At(row, channel);
        uint8_t what = static_cast<uint8_t>(channel);
        if (cell.has_note) what |= 0x20;
        if (cell.volume >= 0) what |= 0x40;
        if (cell.command != 0) what |= 0x80;
        if (what == channel) continue;
        out.push_back(what);
        if (cell.has_note) {
          out.push_back(cell.note);
          out.push_back(cell.instrument);
        }
        if (cell.volume >= 0) out.push_back(static_cast<uint8_t>(cell.volume));
        if (cell.command != 0) {
          out.push_back(cell.command);
          out.push_back(cell.info);
        }
      }
      out.push_back(0);
    }
    out[0] = static_cast<uint8_t>(out.size() & 0xFF);
    out[1] = static_cast<uint8_t>(out.size() >> 8);
    return out;
  }

 private:
  struct Tail {
    int row, channel, percent, step;
  };

  void WriteTail(const Tail& tail) {
    const Cell& start = At(tail.row, tail.channel);
    int level = start.volume >= 0 ? start.volume : DefaultVolume(start.instrument);
    for (int r = tail.row + 1; r < rows_ && level > 0; ++r) {
      Cell& cell = At(r, tail.channel);
      if (cell.has_note) break;
      if (cell.volume >= 0) {
        level = cell.volume;  // a volume written by the pattern wins
        continue;
      }
      if (tail.step == 0) {
        level = level * tail.percent / 100;
        cell.volume = level;
      } else if (cell.command == 0) {
        cell.command = kEffectSlide;
        cell.info = static_cast<uint8_t>(0xF0 | tail.step);
        level -= tail.step;
      }
    }
  }

  int rows_;
  std::vector<Cell> cells_;
  std::vector<Tail> tails_;
};

using Chord = std::array<std::string_view, 4>;

// Chord voicings, all within A-3..A-4.
constexpr Chord kAm7 = {"A-3", "C-4", "E-4", "G-4"};
constexpr Chord kF = {"A-3", "C-4", "F-4", "A-4"};
constexpr Chord kFmaj7 = {"A-3", "C-4", "E-4", "F-4"};
constexpr Chord kC = {"G-3", "C-4", "E-4", "G-4"};
constexpr Chord kG = {"G-3", "B-3", "D-4", "G-4"};
constexpr Chord kDm = {"A-3", "D-4", "F-4", "A-4"};
constexpr Chord kE = {"G#3", "B-3", "E-4", "G#4"};
constexpr Chord kEm = {"G-3", "B-3", "E-4", "G-4"};
constexpr Chord kEm7 = {"G-3", "B-3", "D-4", "E-4"};
constexpr Chord kDm7 = {"A-3", "C-4", "D-4", "F-4"};
constexpr Chord kEsus = {"A-3", "B-3", "E-4", "A-4"};
constexpr Chord kDm9 = {"A-3", "D-4", "E-4", "F-4"};
constexpr Chord kE7 = {"G#3", "B-3", "D-4", "E-4"};

// Each pad voice starts at its own place in the loop so that the voices do not begin in phase:
// the first voice at the loop start, the other three at the 256-byte offsets (effect O) where
// the waveform is nearest to silence, so that no voice starts with a click.
std::array<uint8_t, 4> PadOffsets() {
  static const std::array<uint8_t, 4> offsets = [] {
    const std::vector<uint8_t> pad = MakePad().data;
    std::vector<std::pair<int, uint8_t>> candidates;
    for (int k = 1; k * 256 < static_cast<int>(pad.size()); ++k) {
      candidates.emplace_back(std::abs(pad[k * 256] - 128), static_cast<uint8_t>(k));
    }
    std::sort(candidates.begin(), candidates.end());
    std::array<uint8_t, 4> best = {0, candidates[0].second, candidates[1].second,
                                   candidates[2].second};
    std::sort(best.begin() + 1, best.end());
    return best;
  }();
  return offsets;
}

// Sets a chord on the pad channels; a voice whose note does not change keeps sounding.
void PadChord(Pattern& p, int row, const Chord& chord, int volume, const Chord* previous) {
  for (int v = 0; v < 4; ++v) {
    if (previous != nullptr && (*previous)[v] == chord[v]) continue;
    p.Play(row, kChPad + v, chord[v], kPad, volume);
    if (PadOffsets()[v] != 0) p.Effect(row, kChPad + v, kEffectOffset, PadOffsets()[v]);
  }
}

void PadVolume(Pattern& p, int row, int volume) {
  for (int v = 0; v < 4; ++v) p.Volume(row, kChPad + v, volume);
}

// A chord arpeggio on the pulse: root plus `intervals` (J parameter), retriggered every
// `every` rows, running from `from` up to but not including `to`.
void Arp(Pattern& p, int from, int to, std::string_view root, uint8_t intervals, int volume,
         int every) {
  for (int row = from; row < to; ++row) {
    if ((row - from) % every == 0) p.Play(row, kChArp, root, kPulse, volume);
    p.Effect(row, kChArp, kEffectArp, intervals);
  }
}

// A chime note with a falling envelope until `until`.
void Chime(Pattern& p, int channel, int row, std::string_view note, int volume, int until) {
  p.Play(row, channel, note, kBell, volume);
  if (row + 1 < until) p.Slide(row, channel, std::max(1, std::min(14, (volume + 4) / 9)));
}

// A hat: the looped noise rings short (closed) or long (open) under a falling volume.
void Hat(Pattern& p, int row, uint8_t instrument, int volume = -1) {
  p.Play(row, kChHats, "C-4", instrument, volume);
  p.Fade(row, kChHats, instrument == kOpenHat ? 60 : 25);
}

struct Step {
  int row;
  std::string_view note;
  int accent = 0;     // added to the melody's volume
  uint8_t glide = 0;  // tone portamento speed into the note, 0 = struck
};

// Melody on one channel; every note rings until the next, easing off a little on every row,
// and a glide carries the pitch over from the note before.
void Melody(Pattern& p, int channel, const std::vector<Step>& steps, uint8_t instrument,
            int volume) {
  for (const Step& s : steps) {
    p.Play(s.row, channel, s.note, instrument, volume + s.accent);
    if (s.glide != 0) p.Effect(s.row, channel, kEffectPorta, s.glide);
    p.Slide(s.row, channel, 1);
  }
}

// Chime melody: each note decays until the next one.
void ChimeMelody(Pattern& p, const std::vector<Step>& steps, int volume, int end) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const int until = i + 1 < steps.size() ? steps[i + 1].row : end;
    Chime(p, kChBell, steps[i].row, steps[i].note, volume, until);
  }
}

// Dotted-eighth echo of the lead on the echo channel, within the pattern.
void Echo(Pattern& p, const std::vector<Step>& steps, uint8_t instrument, int volume) {
  for (const Step& s : steps) {
    if (s.row + 6 < p.rows()) p.Play(s.row + 6, kChEcho, s.note, instrument, volume);
  }
}

// Four-to-the-floor kick, backbeat snare, sixteenth hats with open hats on the off-beats.
void StraightDrums(Pattern& p, int bar, bool fill) {
  const int base = bar * 32;
  for (int beat = 0; beat < 4; ++beat) {
    const int r = base + beat * 8;
    p.Play(r, kChKick, "C-4", kKick);
    Hat(p, r + 2, kClosedHat, 22);
    Hat(p, r + 4, kOpenHat);
    Hat(p, r + 6, kClosedHat, beat == 3 ? 30 : 22);
  }
  p.Play(base + 8, kChSnare, "C-4", kSnare);
  if (!fill) {
    p.Play(base + 24, kChSnare, "C-4", kSnare);
    p.Play(base + 30, kChSnare, "C-4", kSnare, 14);
    return;
  }
  // Fill over the last beat: snare and toms falling.
  p.Play(base + 20, kChSnare, "C-4", kSnare, 30);
  p.Play(base + 24, kChSnare, "C-4", kSnare);
  p.Play(base + 26, kChSnare, "C-4", kSnare, 28);
  p.Play(base + 28, kChSnare, "C-4", kSnare, 40);
  p.Play(base + 29, kChSnare, "C-4", kSnare, 30);
  p.Play(base + 30, kChSnare, "C-4", kSnare, 50);
  p.Play(base + 31, kChSnare, "C-4", kSnare, 56);
  p.Play(base + 25, kChBell, "A-4", kTom);
  p.Play(base + 27, kChBell, "E-4", kTom);
  p.Play(base + 29, kChBell, "C-4", kTom);
  p.Play(base + 31, kChBell, "G-3", kTom);
}

// Swung eighths: the off-beat falls on the sixth of the beat's eight rows.
void SwingDrums(Pattern& p) {
  for (int beat = 0; beat < 4; ++beat) {
    const int r = beat * 8;
    p.Play(r, kChKick, "C-4", kKick);
    Hat(p, r + 5, beat % 2 == 1 ? kOpenHat : kClosedHat, 34);
    if (beat != 0) Hat(p, r, kClosedHat, 18);
    Hat(p, r + 7, kClosedHat, 12);
  }
  p.Play(8, kChSnare, "C-4", kSnare);
  p.Play(24, kChSnare, "C-4", kSnare);
  p.Play(21, kChSnare, "C-4", kSnare, 12);
  p.Play(29, kChSnare, "C-4", kSnare, 16);
}

// Pumping eighths with octave pick-ups for one half bar (16 rows) from `row`.
void PumpBass(Pattern& p, int row, std::string_view low, std::string_view high) {
  p.Play(row + 0, kChBass, low, kBass, 48);
  p.Play(row + 4, kChBass, low, kBass, 38);
  p.Play(row + 6, kChBass, high, kBass, 30);
  p.Play(row + 8, kChBass, low, kBass, 44);
  p.Play(row + 12, kChBass, low, kBass, 38);
  p.Play(row + 14, kChBass, high, kBass, 30);
  for (int r : {2, 10}) p.Volume(row + r, kChBass, 26);
}

// Swung bass for one half bar: root, octave, fifth, octave.
void SwingBass(Pattern& p, int row, std::string_view root, std::string_view octave,
               std::string_view fifth) {
  p.Play(row + 0, kChBass, root, kBass, 48);
  p.Play(row + 5, kChBass, octave, kBass, 34);
  p.Play(row + 8, kChBass, fifth, kBass, 42);
  p.Play(row + 13, kChBass, octave, kBass, 34);
  p.Volume(row + 3, kChBass, 24);
  p.Volume(row + 11, kChBass, 24);
}

// A groove bar: drums, bass and pads over two chords, with an optional arpeggio.
struct Half {
  const Chord* chord;
  std::string_view bass_low;
  std::string_view bass_high;
  std::string_view arp_root;
  uint8_t arp;
};

void GrooveBar(Pattern& p, const Half& first, const Half& second, bool arp, bool fill,
               int pad_volume) {
  StraightDrums(p, 0, fill);
  PumpBass(p, 0, first.bass_low, first.bass_high);
  PumpBass(p, 16, second.bass_low, second.bass_high);
  PadChord(p, 0, *first.chord, pad_volume, nullptr);
  PadChord(p, 16, *second.chord, pad_volume, first.chord);
  if (arp) {
    Arp(p, 0, 16, first.arp_root, first.arp, 24, 4);
    Arp(p, 16, 32, second.arp_root, second.arp, 24, 4);
  }
}

constexpr Half kHalfAm = {&kAm7, "A-2", "A-3", "A-5", 0x37};
constexpr Half kHalfF = {&kF, "F-2", "F-3", "F-5", 0x47};
constexpr Half kHalfC = {&kC, "C-3", "C-4", "C-5", 0x47};
constexpr Half kHalfG = {&kG, "G-2", "G-3", "G-5", 0x47};
constexpr Half kHalfDm = {&kDm, "D-3", "D-4", "D-5", 0x37};
constexpr Half kHalfE = {&kE, "E-2", "E-3", "E-5", 0x47};

// The main theme, one bar a pattern: A (Am F), B (C G), A again, C (Dm E). Downbeats are
// leaned on, the leaps up glide.
const std::vector<Step> kThemeA = {{0, "E-5", 8},  {6, "A-5", 0, 0x0A}, {12, "G-5", -4},
                                   {16, "F-5", 6}, {22, "E-5"},         {28, "C-5", -6}};
const std::vector<Step> kThemeB = {{0, "E-5", 8},  {6, "G-5"},  {12, "C-6", 4, 0x0C},
                                   {16, "B-5", 2}, {22, "G-5"}, {28, "D-5", -6}};
const std::vector<Step> kThemeC = {{0, "D-5", 8},  {6, "F-5"},  {12, "A-5", 4, 0x0A},
                                   {16, "G#5", 6}, {24, "E-5"}, {28, "B-4", -4}};

// The soft lead's answers in the groove bars, in the gaps the theme leaves.
const std::vector<Step> kAnswerA = {{10, "E-5"}, {12, "G-5"},          {14, "A-5", 6},
                                    {24, "C-6"}, {26, "A-5", 0, 0x08}, {28, "F-5", -4}};
const std::vector<Step> kAnswerB = {{10, "G-5"}, {12, "E-5"}, {14, "C-5", 6},
                                    {24, "D-5"}, {26, "B-4"}, {28, "G-4", 0, 0x06}};
const std::vector<Step> kAnswerTurn = {{6, "F-5"},  {8, "E-5"},           {10, "D-5", 4},
                                       {16, "B-4"}, {18, "E-5", 4, 0x0C}, {22, "G#5", 8}};

// Under each lead note the chime rings the next chord tone below it.
const std::vector<Step> kHarmonyA = {{0, "C-5"},  {6, "E-5"},  {12, "E-5"},
                                     {16, "C-5"}, {22, "C-5"}, {28, "A-4"}};
const std::vector<Step> kHarmonyB = {{0, "C-5"},  {6, "E-5"},  {12, "G-5"},
                                     {16, "G-5"}, {22, "D-5"}, {28, "B-4"}};
const std::vector<Step> kHarmonyC = {{0, "A-4"}, {6, "D-5"}, {12, "F-5"}, {16, "E-5"}};

Pattern ThemeBar(const Half& first, const Half& second, const std::vector<Step>& tune,
                 const std::vector<Step>& harmony, bool fill) {
  Pattern p(32);
  GrooveBar(p, first, second, false, fill, 14);
  Melody(p, kChLead, tune, kSquare, 36);
  Echo(p, tune, kSquare, 14);
  // With a fill the toms take the chime's channel for the last beat.
  ChimeMelody(p, harmony, 30, fill ? 24 : 32);
  return p;
}

// Opening, bar pair 1 (black screen): the pad swells on Am7 and turns to Fmaj7, a chime calls.
Pattern IntroA() {
  Pattern p(64);
  p.Effect(0, kChKick, kEffectSpeed, 3);
  p.Effect(0, kChSnare, kEffectTempo, 125);
  PadChord(p, 0, kAm7, 8, nullptr);
  // Every looped channel gets its instrument here, silently, so that later cuts have one.
  p.Play(0, kChHats, "C-4", kClosedHat, 0);
  p.Play(0, kChBass, "A-2", kBass, 0);
  p.Play(0, kChBell, "E-5", kBell, 0);
  p.Play(0, kChEcho, "E-5", kSquare, 0);
  p.Play(0, kChArp, "A-5", kPulse, 0);
  p.Play(0, kChLead, "E-5", kSquare, 0);
  for (int i = 1; i <= 6; ++i) PadVolume(p, i * 4, 8 + i * 3);
  PadChord(p, 32, kFmaj7, 26, &kAm7);
  ChimeMelody(p, {{20, "E-5"}, {26, "A-5"}, {36, "G-5"}, {48, "E-5"}, {54, "C-5"}}, 34, 64);
  return p;
}

// Opening, bar pair 2: C to G; the arpeggio fades in.
Pattern IntroB() {
  Pattern p(64);
  PadChord(p, 0, kC, 26, nullptr);
  PadChord(p, 32, kG, 26, &kC);
  Arp(p, 0, 32, "C-5", 0x47, 6, 8);
  Arp(p, 32, 64, "G-5", 0x47, 12, 8);
  for (int r = 4; r < 64; r += 8) p.Volume(r, kChArp, 6 + r / 4);
  p.Play(0, kChBass, "C-2", kBass, 14);
  p.Play(32, kChBass, "G-2", kBass, 18);
  ChimeMelody(p, {{8, "G-5"}, {14, "E-5"}, {24, "D-5"}, {40, "B-4"}, {46, "D-5"}, {56, "G-5"}}, 32,
              64);
  return p;
}

// Opening, bar pair 3: the theme's first bar at half speed on the chime; hats come in.
Pattern IntroC() {
  Pattern p(64);
  PadChord(p, 0, kAm7, 24, nullptr);
  PadChord(p, 32, kF, 24, &kAm7);
  Arp(p, 0, 32, "A-5", 0x37, 22, 4);
  Arp(p, 32, 64, "F-5", 0x47, 22, 4);
  p.Play(0, kChBass, "A-2", kBass, 24);
  p.Play(32, kChBass, "F-2", kBass, 28);
  ChimeMelody(p, {{0, "E-5"}, {12, "A-5"}, {24, "G-5"}, {32, "F-5"}, {44, "E-5"}, {56, "C-5"}}, 42,
              64);
  for (int r = 32; r < 64; r += 2) {
    Hat(p, r, kClosedHat, 8 + (r - 32) / 2);
  }
  p.Play(48, kChKick, "C-4", kKick, 40);
  return p;
}

// One bar on G that winds up into the groove: snare roll, toms, rising bass and arpeggio.
Pattern Riser() {
  Pattern p(32);
  PadChord(p, 0, kG, 18, nullptr);
  for (int r = 4; r < 32; r += 4) PadVolume(p, r, 18 + r / 2);
  Arp(p, 0, 32, "G-5", 0x47, 16, 4);
  for (int r = 4; r < 32; r += 4) p.Volume(r, kChArp, 16 + r / 2);
  for (int r = 0; r < 32; r += 4) p.Play(r, kChBass, r % 8 == 0 ? "G-2" : "G-3", kBass, 24 + r);
  for (int r : {0, 8, 16, 24, 28}) p.Play(r, kChKick, "C-4", kKick);
  for (int r = 0; r < 32; r += (r < 16 ? 4 : (r < 24 ? 2 : 1))) {
    p.Play(r, kChSnare, "C-4", kSnare, 12 + r);
  }
  p.Play(24, kChBell, "G-4", kTom);
  p.Play(26, kChBell, "E-4", kTom);
  p.Play(28, kChBell, "C-4", kTom);
  p.Play(30, kChBell, "A-3", kTom);
  return p;
}

// The second theme over swung drums: F G | Em Am, chime melody and arpeggio.
Pattern SwingBar(const Chord& c1, const Chord& c2, std::string_view r1, std::string_view o1,
                 std::string_view f1, std::string_view r2, std::string_view o2, std::string_view f2,
                 std::string_view a1, uint8_t j1, std::string_view a2, uint8_t j2,
                 const std::vector<Step>& tune) {
  Pattern p(32);
  SwingDrums(p);
  SwingBass(p, 0, r1, o1, f1);
  SwingBass(p, 16, r2, o2, f2);
  PadChord(p, 0, c1, 14, nullptr);
  PadChord(p, 16, c2, 14, &c1);
  Arp(p, 0, 16, a1, j1, 18, 8);
  Arp(p, 16, 32, a2, j2, 18, 8);
  for (int r : {5, 13, 21, 29}) p.Volume(r, kChArp, 24);
  ChimeMelody(p, tune, 46, 32);
  return p;
}

// Breakdown for two bars: Dm9 to E7 on the pad, a heartbeat kick, the chime and the arpeggio.
Pattern Breakdown() {
  Pattern p(64);
  PadChord(p, 0, kDm9, 12, nullptr);
  for (int r = 4; r < 32; r += 4) PadVolume(p, r, 12 + r / 3);
  PadChord(p, 32, kE7, 22, &kDm9);
  p.Play(0, kChBass, "D-2", kBass, 24);
  p.Play(32, kChBass, "E-2", kBass, 26);
  for (int r : {0, 6, 32, 38}) p.Play(r, kChKick, "C-4", kKick, r % 32 == 0 ? 38 : 24);
  Arp(p, 32, 64, "E-5", 0x47, 10, 8);
  ChimeMelody(p,
              {{4, "A-5"},
               {9, "F-5"},
               {16, "E-5"},
               {21, "D-5"},
               {36, "G#5"},
               {41, "E-5"},
               {48, "D-5"},
               {53, "B-4"}},
              40, 64);
  for (int r = 48; r < 64; r += 2) Hat(p, r, kClosedHat, 6 + (r - 48));
  return p;
}

// Credits: two bars of slow chords under the soft lead, light drums.
Pattern Credits(const Chord& c1, const Chord& c2, const Chord* c3, std::string_view b1,
                std::string_view b2, const std::vector<Step>& tune) {
  Pattern p(64);
  PadChord(p, 0, c1, 14, nullptr);
  PadChord(p, 32, c2, 14, &c1);
  if (c3 != nullptr) PadChord(p, 48, *c3, 14, &c2);
  p.Play(0, kChBass, b1, kBass, 30);
  p.Play(24, kChBass, b1, kBass, 22);
  p.Play(32, kChBass, b2, kBass, 30);
  p.Play(56, kChBass, b2, kBass, 22);
  for (int bar = 0; bar < 2; ++bar) {
    const int base = bar * 32;
    p.Play(base, kChKick, "C-4", kKick, 40);
    p.Play(base + 20, kChKick, "C-4", kKick, 28);
    p.Play(base + 16, kChSnare, "C-4", kSnare, 24);
    for (int r = 4; r < 32; r += 8) Hat(p, base + r, kClosedHat, 16);
    Hat(p, base + 28, kOpenHat, 16);
  }
  Melody(p, kChLead, tune, kSoft, 34);
  Echo(p, tune, kSoft, 14);
  return p;
}

// Build for two bars (F, G): the snare doubles its rate each half, everything swells.
Pattern Build() {
  Pattern p(64);
  PadChord(p, 0, kF, 14, nullptr);
  PadChord(p, 32, kG, 20, &kF);
  for (int r = 8; r < 64; r += 8) {
    if (r != 32) PadVolume(p, r, 14 + r / 3);
  }
  for (int r = 0; r < 64; r += 8) p.Play(r, kChKick, "C-4", kKick);
  for (int r = 0; r < 64; r += 2) {
    const bool f = r < 32;
    p.Play(r, kChBass, (r % 4 == 0) ? (f ? "F-2" : "G-2") : (f ? "F-3" : "G-3"), kBass,
           (r % 4 == 0) ? 40 : 26);
  }
  for (int r = 0; r < 64; r += (r < 32 ? 4 : (r < 48 ? 2 : 1))) {
    p.Play(r, kChSnare, "C-4", kSnare, 10 + r * 5 / 8);
  }
  for (int r = 2; r < 64; r += 4) Hat(p, r, kClosedHat, 14 + r / 4);
  Arp(p, 0, 32, "F-5", 0x47, 14, 4);
  Arp(p, 32, 48, "G-5", 0x47, 22, 4);
  Arp(p, 48, 64, "B-5", 0x38, 28, 2);
  // The lead climbs a scale step a beat, gliding into the last note.
  Melody(p, kChLead,
         {{0, "C-5", -8},
          {8, "D-5", -6},
          {16, "E-5", -4},
          {24, "F-5", -2},
          {32, "G-5"},
          {40, "A-5", 2},
          {48, "B-5", 4},
          {56, "D-6", 8, 0x10}},
         kSquare, 32);
  return p;
}

// The end: the chime sings the theme once more over the pad; the last bar thins out.
Pattern Outro() {
  Pattern p(64);
  PadChord(p, 0, kAm7, 22, nullptr);
  PadChord(p, 32, kFmaj7, 22, &kAm7);
  for (int r = 40; r < 64; r += 4) PadVolume(p, r, 22 - (r - 36) / 2);
  p.Play(0, kChBass, "A-2", kBass, 40);
  p.Play(32, kChBass, "F-2", kBass, 30);
  p.Volume(48, kChBass, 20);
  for (int r = 0; r < 32; r += 8) p.Play(r, kChKick, "C-4", kKick, 50 - r);
  for (int r = 2; r < 32; r += 4) Hat(p, r, kClosedHat, 16);
  p.Play(8, kChSnare, "C-4", kSnare, 34);
  p.Play(24, kChSnare, "C-4", kSnare, 28);
  Arp(p, 0, 32, "A-5", 0x37, 16, 8);
  p.Cut(32, kChArp);
  ChimeMelody(p,
              {{0, "E-5"},
               {6, "A-5"},
               {12, "G-5"},
               {16, "F-5"},
               {22, "E-5"},
               {28, "C-5"},
               {40, "E-5"},
               {46, "A-4"}},
              40, 64);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Song layout.

enum PatternId : uint8_t {
  kIntroA = 0,
  kIntroB = 1,
  kIntroC = 2,
  kRiser = 3,
  kGrooveA = 4,  // Am F
  kGrooveB = 5,  // C G
  kTurn = 6,     // Dm E, fill
  kThemeBarA = 7,
  kThemeBarB = 8,
  kThemeBarC = 9,
  kSwingA = 10,  // F G
  kSwingB = 11,  // Em Am
  kBreakdown = 12,
  kCreditsA = 13,
  kCreditsB = 14,
  kBuild = 15,
  kOutro = 30,
};

constexpr int kPatternSlots = 31;
constexpr int kSizeParagraphs = 681;

std::vector<uint8_t> OrderList() {
  return {// Opening: black screen and title.
          kIntroA, kIntroB, kIntroC, kRiser,
          // First object: the groove.
          kGrooveA, kGrooveB, kGrooveA, kGrooveB, kGrooveA, kGrooveB, kTurn,
          // Coil: the theme twice, then the groove again.
          kThemeBarA, kThemeBarB, kThemeBarA, kThemeBarC, kThemeBarA, kThemeBarB, kThemeBarA,
          kThemeBarC, kGrooveA, kGrooveB, kGrooveA, kGrooveB, kGrooveA, kTurn,
          // "swinging": breakdown, then the second theme.
          kBreakdown, kBreakdown, kSwingA, kSwingB, kSwingA, kSwingB, kSwingA, kSwingB, kSwingA,
          kTurn,
          // Credits.
          kCreditsA, kCreditsB, kCreditsA, kCreditsB, kRiser,
          // "necessity": groove, second theme, theme, build, theme, second theme.
          kGrooveA, kGrooveB, kGrooveA, kGrooveB, kSwingA, kSwingB, kSwingA, kSwingB, kThemeBarA,
          kThemeBarB, kThemeBarA, kThemeBarC, kBuild, kBuild, kThemeBarA, kThemeBarB, kThemeBarA,
          kThemeBarC, kSwingA, kSwingB, kSwingA, kTurn,
          // "connecting people": groove, the theme's return, the end.
          kGrooveA, kGrooveB, kGrooveA, kGrooveB, kThemeBarA, kThemeBarB, kThemeBarA, kThemeBarC,
          kGrooveA, kGrooveB, kTurn, kOutro,
          // End markers.
          0xFF, 0xFF};
}

std::vector<std::pair<int, Pattern>> Patterns() {
  std::vector<std::pair<int, Pattern>> out;
  auto add = [&out](int slot, Pattern p) {
    p.Finish();
    out.emplace_back(slot, std::move(p));
  };
  add(kIntroA, IntroA());
  add(kIntroB, IntroB());
  add(kIntroC, IntroC());
  add(kRiser, Riser());
  {
    Pattern p(32);
    GrooveBar(p, kHalfAm, kHalfF, true, false, 16);
    Melody(p, kChLead, kAnswerA, kSoft, 30);
    add(kGrooveA, std::move(p));
  }
  {
    Pattern p(32);
    GrooveBar(p, kHalfC, kHalfG, true, false, 16);
    Melody(p, kChLead, kAnswerB, kSoft, 30);
    add(kGrooveB, std::move(p));
  }
  {
    Pattern p(32);
    GrooveBar(p, kHalfDm, kHalfE, true, true, 16);
    Melody(p, kChLead, kAnswerTurn, kSoft, 30);
    add(kTurn, std::move(p));
  }
  add(kThemeBarA, ThemeBar(kHalfAm, kHalfF, kThemeA, kHarmonyA, false));
  add(kThemeBarB, ThemeBar(kHalfC, kHalfG, kThemeB, kHarmonyB, false));
  {
    Pattern p = ThemeBar(kHalfDm, kHalfE, kThemeC, kHarmonyC, true);
    // A chip octave warble on the held G#.
    for (int r = 18; r < 24; ++r) p.Effect(r, kChLead, kEffectArp, 0x0C);
    add(kThemeBarC, std::move(p));
  }
  add(kSwingA, SwingBar(kF, kG, "F-2", "F-3", "C-3", "G-2", "G-3", "D-3", "F-5", 0x47, "G-5", 0x47,
                        {{0, "A-5"},
                         {5, "C-6"},
                         {8, "A-5"},
                         {13, "G-5"},
                         {16, "F-5"},
                         {21, "G-5"},
                         {24, "D-5"}}));
  add(kSwingB,
      SwingBar(kEm, kAm7, "E-2", "E-3", "B-2", "A-2", "A-3", "E-3", "E-5", 0x37, "A-5", 0x37,
               {{0, "G-5"},
                {5, "B-5"},
                {8, "G-5"},
                {13, "E-5"},
                {16, "E-5"},
                {21, "A-5"},
                {24, "C-6"},
                {29, "B-5"}}));
  add(kBreakdown, Breakdown());
  add(kCreditsA, Credits(kFmaj7, kEm7, nullptr, "F-2", "E-2",
                         {{0, "C-5"},
                          {12, "E-5"},
                          {16, "A-5"},
                          {32, "G-5"},
                          {44, "F#5"},
                          {48, "E-5"},
                          {56, "D-5"}}));
  add(kCreditsB, Credits(kDm7, kEsus, &kE, "D-3", "E-2",
                         {{0, "F-5"},
                          {8, "E-5"},
                          {12, "D-5"},
                          {16, "C-5"},
                          {28, "D-5"},
                          {32, "E-5"},
                          {44, "A-4"},
                          {48, "B-4"},
                          {56, "G#4"}}));
  add(kBuild, Build());
  add(kOutro, Outro());
  return out;
}

// ---------------------------------------------------------------------------------------------
// File writer.

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v & 0xFF);
  f[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  Put16(f, at, v & 0xFFFF);
  Put16(f, at + 2, v >> 16);
}
void PutText(std::vector<uint8_t>& f, size_t at, std::string_view text, size_t room) {
  for (size_t i = 0; i < text.size() && i < room; ++i) f[at + i] = static_cast<uint8_t>(text[i]);
}
size_t AlignUp(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "make_song: %s\n", what);
  std::exit(1);
}

std::vector<uint8_t> BuildSong() {
  const std::vector<Instrument> instruments = {
      MakeKick(), MakeClosedHat(), MakeSnare(), MakeOpenHat(), MakeTom(),     MakePad(),
      MakeBell(), MakeBass(),      MakeLead(),  MakePulse(),   MakeTriangle()};
  const std::vector<uint8_t> orders = OrderList();
  const std::vector<std::pair<int, Pattern>> patterns = Patterns();

  const size_t order_count = orders.size();
  const size_t instrument_count = instruments.size();
  const size_t header_end = 0x60 + order_count + 2 * instrument_count + 2 * kPatternSlots;
  if (header_end % 16 != 0) Fail("header does not end on a paragraph");

  std::vector<uint8_t> file(header_end, 0);
  PutText(file, 0, "connecting people", 28);
  file[0x1C] = 0x1A;
  file[0x1D] = 16;
  Put16(file, 0x20, static_cast<uint32_t>(order_count));
  Put16(file, 0x22, static_cast<uint32_t>(instrument_count));
  Put16(file, 0x24, kPatternSlots);
  Put16(file, 0x26, 0);
  Put16(file, 0x28, 0x1320);
  Put16(file, 0x2A, 2);
  PutText(file, 0x2C, "SCRM", 4);
  file[0x30] = 64;
  file[0x31] = 7;
  file[0x32] = 125;
  file[0x33] = 0xB0;
  file[0x34] = 0x10;
  // Left channels L1.., right channels R1.., following the card's pans.
  static constexpr std::array<uint8_t, kChannels> kSettings = {0, 8,  1, 9,  2, 10,
                                                               3, 11, 4, 12, 5, 13};
  for (int c = 0; c < 32; ++c) file[0x40 + c] = c < kChannels ? kSettings[c] : 0xFF;
  for (size_t i = 0; i < order_count; ++i) file[0x60 + i] = orders[i];
  const size_t instrument_pointers = 0x60 + order_count;
  const size_t pattern_pointers = instrument_pointers + 2 * instrument_count;

  // Instrument headers, five paragraphs each; sample pointers are filled in below.
  std::vector<size_t> instrument_at;
  for (size_t i = 0; i < instrument_count; ++i) {
    const Instrument& ins = instruments[i];
    const size_t at = file.size();
    instrument_at.push_back(at);
    file.resize(at + 80, 0);
    file[at] = 1;
    PutText(file, at + 1, ins.file_name, 12);
    Put32(file, at + 0x10, static_cast<uint32_t>(ins.data.size()));
    Put32(file, at + 0x14, ins.looped ? ins.loop_begin : 0);
    Put32(file, at + 0x18, ins.looped ? ins.loop_end : 0);
    file[at + 0x1C] = static_cast<uint8_t>(DefaultVolume(static_cast<int>(i) + 1));
    file[at + 0x1E] = 0;
    file[at + 0x1F] = ins.looped ? 1 : 0;
    Put32(file, at + 0x20, ins.c2_speed);
    PutText(file, at + 0x30, ins.name, 28);
    PutText(file, at + 0x4C, "SCRS", 4);
    file.resize(AlignUp(file.size()), 0);
    Put16(file, instrument_pointers + 2 * i, static_cast<uint32_t>(at / 16));
  }

  // Patterns in slot order; the last slot's pattern goes where the front part's size rule
  // puts it.
  const Pattern* last = nullptr;
  for (const auto& [slot, pattern] : patterns) {
    if (slot == kPatternSlots - 1) {
      last = &pattern;
      continue;
    }
    const std::vector<uint8_t> packed = pattern.Pack();
    const size_t at = file.size();
    file.insert(file.end(), packed.begin(), packed.end());
    file.resize(AlignUp(file.size()), 0);
    Put16(file, pattern_pointers + 2 * slot, static_cast<uint32_t>(at / 16));
  }
  if (last == nullptr) Fail("the last pattern slot is empty");
  const std::vector<uint8_t> packed = last->Pack();
  const size_t last_paragraph = kSizeParagraphs - 1 - (packed.size() >> 4);
  if (last_paragraph * 16 < file.size()) Fail("patterns do not fit in the front part");
  std::fprintf(stderr, "make_song: patterns use %zu of %zu bytes\n",
               file.size() - 16 * (16 + 5 * instrument_count) + packed.size(),
               last_paragraph * 16 + packed.size() - 16 * (16 + 5 * instrument_count));
  file.resize(last_paragraph * 16, 0);
  file.insert(file.end(), packed.begin(), packed.end());
  Put16(file, pattern_pointers + 2 * (kPatternSlots - 1), static_cast<uint32_t>(last_paragraph));
  file.resize(kSizeParagraphs * 16, 0);

  // Sample data, each on a paragraph.
  for (size_t i = 0; i < instrument_count; ++i) {
    const size_t at = file.size();
    file.insert(file.end(), instruments[i].data.begin(), instruments[i].data.end());
    file.resize(AlignUp(file.size()), 0);
    file[instrument_at[i] + 0x0D] = static_cast<uint8_t>((at / 16) >> 16);
    Put16(file, instrument_at[i] + 0x0E, static_cast<uint32_t>((at / 16) & 0xFFFF));
  }
  if (file.size() >= 65536) Fail("the song does not fit in 64 KiB");
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_song OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::vector<uint8_t> song = BuildSong();
  const std::string path = std::string(argv[1]) + "/song.s3m";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  if (!out) {
    std::fprintf(stderr, "make_song: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
