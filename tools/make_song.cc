// Writes the built-in song, song.s3m, into the directory named on the command line.
//
// Everything is made here: the eleven samples are synthesised with plain arithmetic (our own
// sine and exponential, an integer noise source), so the output is the same on every machine,
// and the seventeen patterns are composed by the functions below. The piece is in A minor,
// speed 3, eight rows to the beat, one bar to a 32-row pattern (break on row 31) or two bars
// to a 64-row one; the opening runs at half speed, and the tempo moves between 114 and 125
// so that each scene's music starts with the scene (see OrderList).
//
// The file keeps to what our sequencer and an ordinary tracker play alike: a note comes with
// its instrument or is tied to the note before by a tone portamento, volumes go through the
// volume column (once a row), glides, ties and arpeggios have
// explicit parameters, arpeggios are never left hanging (the row after an arpeggio row starts
// a note, cuts one or carries on the arpeggio), and sample offsets appear only on rows that
// start a note. No vibrato.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
// two voices nearest the middle, one either side, so the low end stays centred; the closed
// hat sits right and the open hat left, so the top of the mix is balanced and neither hat
// chokes the other.
constexpr int kChSnare = 0;
constexpr int kChClosedHat = 1;
constexpr int kChLead = 2;
constexpr int kChEcho = 3;  // echo of the lead, or its octave in the climax
constexpr int kChBell = 4;  // chime melodies and toms
constexpr int kChPad = 5;   // 5..7, one chord voice each
constexpr int kPadVoices = 3;
constexpr int kChOpenHat = 8;
constexpr int kChArp = 9;
constexpr int kChKick = 10;
constexpr int kChBass = 11;
constexpr int kChannels = 12;

// Channels that carry looped samples: a pattern either starts them at row 0 or cuts them, so
// nothing rings on from whichever pattern played before.
constexpr std::array<int, 9> kLoopedChannels = {2, 3, 4, 5, 6, 7, 8, 9, 11};

// Mix levels, by instrument number (0 unused) or by channel. Patterns are written with the
// volumes of kNominalVolume in mind; each channel's trim (64 = unchanged) scales every volume
// written on it, up to the full 64.
constexpr std::array<int, 12> kNominalVolume = {0, 60, 30, 50, 30, 44, 22, 40, 44, 36, 26, 40};
constexpr std::array<int, 12> kMainChannel = {0, 10, 1, 0, 8, 4, 5, 4, 11, 2, 9, 2};
constexpr std::array<int, 12> kChannelTrim = {80, 110, 56, 50, 58, 58, 58, 58, 64, 56, 64, 54};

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
// Kick: a click, then a sine that falls from about 280 Hz to 50 Hz through a soft clipper,
// whose odd harmonics and the click carry the beat on speakers without bass. 8000 Hz, 48 ms.
Instrument MakeKick() {
  constexpr int kLength = 386;
  constexpr double kRate = 8000.0;
  Noise noise(0x4B1C4u);
  std::vector<double> wave(kLength);
  double phase = 0.0;
  double previous = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double t = i / kRate;
    const double freq = 55.0 + 230.0 * Exp(-t / 0.022);
    phase += 2.0 * kPi * freq / kRate;
    const double body = Sin(phase) * Exp(-t / 0.032);
    const double w = noise.Next();
    const double click = (w - previous) * Exp(-t / 0.0025);
    previous = w;
    wave[i] = Tanh(4.0 * body) + 0.7 * click;
  }
  FadeEnds(wave, 1, 60);
  return {"kick.smp", "kick", ToUnsigned8(wave), 0, 0, false, 8000};
}

// High-passed noise (differentiated twice), with its own envelope.
std::vector<double> HatNoise(int length, uint32_t seed, double (*envelope)(int)) {
  Noise noise(seed);
  std::vector<double> wave(length);
  double previous = 0.0;
  double previous2 = 0.0;
  for (int i = 0; i < length; ++i) {
    const double w = noise.Next();
    wave[i] = (w - 1.6 * previous + 0.64 * previous2) * envelope(i);
    previous2 = previous;
    previous = w;
  }
  return wave;
}

// Closed hat: a tick of noise that dies away within its 170 samples (18000 Hz, 9 ms), played
// once.
double ClosedHatEnvelope(int i) { return i == 0 ? 0.0 : Exp(-i / 75.0); }
Instrument MakeClosedHat() {
  return {"hatc.smp", "closed hat", ToUnsigned8(HatNoise(170, 0x1234567u, ClosedHatEnvelope)), 0, 0,
          false,      18000};
}

// Open hat: a burst that settles within 140 samples onto a level loop of 260 (18000 Hz);
// the pattern lets it ring and fades it with the volume column.
constexpr int kOpenHatLoop = 140;
double OpenHatEnvelope(int i) {
  return i == 0 ? 0.0 : 0.5 + 0.5 * Exp(-std::min(i, kOpenHatLoop) / 40.0);
}
Instrument MakeOpenHat() {
  return {"hato.smp",   "open hat", ToUnsigned8(HatNoise(400, 0x2468ACEu, OpenHatEnvelope)),
          kOpenHatLoop, 400,        true,
          18000};
}

// Two damped tones and a band of noise: 16000 Hz, 76 ms.
Instrument MakeSnare() {
  constexpr int kLength = 1212;
  constexpr double kRate = 16000.0;
  Noise noise(0xBEEF01u);
  std::vector<double> wave(kLength);
  double low = 0.0;
  double previous = 0.0;
  for (int i = 0; i < kLength; ++i) {
    const double t = i / kRate;
    const double tone = 0.55 * Sin(2.0 * kPi * 182.0 * t) + 0.3 * Sin(2.0 * kPi * 331.0 * t);
    const double w = noise.Next();
    low += 0.5 * (w - low);  // gentle low-pass, then a high-pass below
    const double band = low - previous;
    previous = low;
    wave[i] = tone * Exp(-t / 0.03) + 1.6 * band * Exp(-t / 0.032);
  }
  Drive(wave, 3.0);
  FadeEnds(wave, 1, 290);
  return {"snare.smp", "snare", ToUnsigned8(wave), 0, 0, false, 16000};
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
  return {"square.smp", "square lead", ToUnsigned8(Harmonics(4, 5, SquareCoefficient)), 0, 160,
          true,         10536};
}

// 25% pulse, four cycles of 40 samples, started on a rising zero crossing.
Instrument MakePulse() {
  constexpr int kLength = 160;
  constexpr int kHighest = 7;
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

// Patterns.

constexpr uint8_t kNoteOff = 0xFE;
constexpr uint8_t kEffectSpeed = 1;    // A
constexpr uint8_t kEffectBreak = 3;    // C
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
  // A note joined to the one sounding on the channel: a tone portamento (fast enough to
  // land within a tick by default) carries the pitch over without restarting the sample,
  // so the new note neither clicks nor re-attacks. No instrument, so the volume carries on
  // unless `volume` sets it.
  void Tie(int row, int channel, std::string_view note, int volume = -1, uint8_t speed = 0xFF) {
    Cell& cell = At(row, channel);
    cell.has_note = true;
    cell.note = Note(note);
    cell.instrument = 0;
    cell.volume = volume >= 0 ? Trim(channel, volume) : -1;
    Effect(row, channel, kEffectPorta, speed);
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

  // After the note at (row, channel), until the channel's next note, the volume falls to
  // `percent` of the row before on every row, written every `every` rows: a ringing sample
  // shaped like a decay.
  void Fade(int row, int channel, int percent, int every = 1) {
    tails_.push_back({row, channel, percent, every});
  }
  // Restarts on these channels are softened: before a note or cut that finds the channel
  // still sounding, the volume column steps the ringing note down over two rows, so that
  // it stops from a low level rather than with a click.
  void SoftenRestarts(std::initializer_list<int> channels) {
    soften_.insert(soften_.end(), channels.begin(), channels.end());
  }
  // These channels fade out over the pattern's last `rows` rows (a third lower on every row),
  // so that whatever the next pattern starts or cuts there stops from a low level.
  void EndSoftly(std::initializer_list<int> channels, int rows) {
    for (int channel : channels) end_softly_.push_back({channel, rows});
  }

  // Writes the tails, softens restarts, cuts every looped channel that row 0 leaves alone,
  // and ends a 32-row pattern with a break.
  void Finish() {
    for (const Tail& tail : tails_) WriteTail(tail);
    for (int channel : soften_) Soften(channel);
    for (const auto& [channel, rows] : end_softly_) FadeOutEnd(channel, rows);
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
    int row, channel, percent, every;
  };

  void WriteTail(const Tail& tail) {
    const Cell& start = At(tail.row, tail.channel);
    double falling = start.volume >= 0 ? start.volume : DefaultVolume(start.instrument);
    int written = static_cast<int>(falling);
    for (int r = tail.row + 1; r < rows_ && written > 0; ++r) {
      Cell& cell = At(r, tail.channel);
      if (cell.has_note) break;
      if (cell.volume >= 0) {
        falling = written = cell.volume;  // a volume written by the pattern wins
        continue;
      }
      falling = falling * tail.percent / 100;
      if ((r - tail.row) % tail.every == 0 || falling < 1) {
        written = static_cast<int>(falling);
        cell.volume = written;
      }
    }
  }

  // The channel's volume during each row (after the row's volume), or -1
  // where nothing has started yet or a note was cut.
  std::vector<int> Levels(int channel) const {
    std::vector<int> levels(rows_, -1);
    int level = -1;
    for (int r = 0; r < rows_; ++r) {
      const Cell& cell = At(r, channel);
      // A struck note starts at its instrument's volume; a tie keeps the level of the note
      // it joins (sounding, if it comes from the pattern before).
      const bool tie = cell.has_note && cell.instrument == 0 && cell.note != kNoteOff;
      if (cell.has_note && cell.note == kNoteOff) level = -1;
      if (cell.has_note && cell.instrument != 0) level = DefaultVolume(cell.instrument);
      if (cell.volume >= 0 && (level >= 0 || tie)) level = cell.volume;
      levels[r] = level;
    }
    return levels;
  }

  void FadeOutEnd(int channel, int rows) {
    const std::vector<int> levels = Levels(channel);
    double level = levels[rows_ - rows - 1];
    for (int r = rows_ - rows; r < rows_; ++r) {
      Cell& cell = At(r, channel);
      if (cell.has_note || level < 0) return;
      level = std::min<double>(level, levels[r]) * 2 / 3;
      cell.volume = static_cast<int>(level);
    }
  }

  void Soften(int channel) {
    const std::vector<int> levels = Levels(channel);
    for (int r = 2; r < rows_; ++r) {
      // A tied note does not restart the sample.
      if (!At(r, channel).has_note || At(r, channel).command == kEffectPorta) continue;
      const int level = levels[r - 1];
      if (level <= 3) continue;
      for (int back = 2; back >= 1; --back) {
        Cell& cell = At(r - back, channel);
        if (cell.has_note) continue;
        const int softer = std::max(1, level * (back == 2 ? 45 : 20) / 100);
        if (levels[r - back] > softer) cell.volume = softer;
      }
    }
  }

  int rows_;
  std::vector<Cell> cells_;
  std::vector<Tail> tails_;
  std::vector<int> soften_;
  std::vector<std::pair<int, int>> end_softly_;
};

// Three-voice chords (the bass carries the roots), low and high voicings.
using Chord = std::array<std::string_view, kPadVoices>;

constexpr Chord kAm7 = {"C-4", "E-4", "G-4"};
constexpr Chord kF = {"A-3", "C-4", "F-4"};
constexpr Chord kFmaj7 = {"A-3", "C-4", "E-4"};
constexpr Chord kC = {"G-3", "C-4", "E-4"};
constexpr Chord kG = {"G-3", "B-3", "D-4"};
constexpr Chord kDm = {"A-3", "D-4", "F-4"};
constexpr Chord kE = {"G#3", "B-3", "E-4"};
constexpr Chord kE7 = {"G#3", "D-4", "E-4"};
constexpr Chord kEm = {"G-3", "B-3", "E-4"};
constexpr Chord kDm9 = {"C-4", "E-4", "F-4"};
// Higher inversions for the theme and the climax.
constexpr Chord kAmHigh = {"E-4", "A-4", "C-5"};
constexpr Chord kFHigh = {"F-4", "A-4", "C-5"};
constexpr Chord kCHigh = {"E-4", "G-4", "C-5"};
constexpr Chord kGHigh = {"D-4", "G-4", "B-4"};
constexpr Chord kDmHigh = {"D-4", "F-4", "A-4"};
constexpr Chord kEHigh = {"E-4", "G#4", "B-4"};
// The climax's voicings, higher again.
constexpr Chord kAmTop = {"A-4", "C-5", "E-5"};
constexpr Chord kFTop = {"A-4", "C-5", "F-5"};
constexpr Chord kCTop = {"G-4", "C-5", "E-5"};
constexpr Chord kGTop = {"G-4", "B-4", "D-5"};
constexpr Chord kDmTop = {"A-4", "D-5", "F-5"};
constexpr Chord kETop = {"G#4", "B-4", "E-5"};
// The swing's and the credits' own voicings.
constexpr Chord kFSwing = {"C-4", "F-4", "A-4"};
constexpr Chord kGSwing = {"B-3", "D-4", "G-4"};
constexpr Chord kFmaj7Credits = {"E-4", "A-4", "C-5"};
constexpr Chord kEm7Credits = {"E-4", "G-4", "D-5"};
constexpr Chord kDm7Credits = {"F-4", "A-4", "C-5"};
constexpr Chord kEsusCredits = {"E-4", "B-4", "A-4"};
constexpr Chord kECredits = {"E-4", "G#4", "B-4"};  // after Esus: the voices move to G# and B

// Each pad voice starts at its own place in the loop so that the voices do not begin in phase:
// the first voice at the loop start, the others at the 256-byte offsets (effect O) where the
// waveform is nearest to silence, so that no voice starts with a click.
std::array<uint8_t, kPadVoices> PadOffsets() {
  static const std::array<uint8_t, kPadVoices> offsets = [] {
    const std::vector<uint8_t> pad = MakePad().data;
    std::vector<std::pair<int, uint8_t>> candidates;
    for (int k = 1; k * 256 < static_cast<int>(pad.size()); ++k) {
      candidates.emplace_back(std::abs(pad[k * 256] - 128), static_cast<uint8_t>(k));
    }
    std::sort(candidates.begin(), candidates.end());
    std::array<uint8_t, kPadVoices> best = {0, candidates[0].second, candidates[1].second};
    std::sort(best.begin() + 1, best.end());
    return best;
  }();
  return offsets;
}

// Sets a chord on the pad channels. After `previous`, a voice whose note does not change
// keeps sounding and the others are tied over to their new notes.
void PadChord(Pattern& p, int row, const Chord& chord, int volume, const Chord* previous) {
  for (int v = 0; v < kPadVoices; ++v) {
    if (previous != nullptr) {
      if ((*previous)[v] != chord[v]) p.Tie(row, kChPad + v, chord[v], volume);
      continue;
    }
    p.Play(row, kChPad + v, chord[v], kPad, volume);
    if (PadOffsets()[v] != 0) p.Effect(row, kChPad + v, kEffectOffset, PadOffsets()[v]);
  }
}

// Ties every pad voice over to `chord`, from whatever chord the pad holds when the pattern
// starts.
void PadTie(Pattern& p, int row, const Chord& chord, int volume) {
  for (int v = 0; v < kPadVoices; ++v) p.Tie(row, kChPad + v, chord[v], volume);
}

void PadVolume(Pattern& p, int row, int volume) {
  for (int v = 0; v < kPadVoices; ++v) p.Volume(row, kChPad + v, volume);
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
  if (row + 1 < until) p.Fade(row, channel, 78);
}

// Hats: the closed one ticks by itself; the open one rings under a falling volume.
void ClosedHat(Pattern& p, int row, int volume) {
  p.Play(row, kChClosedHat, "C-4", kClosedHat, volume);
}
void OpenHat(Pattern& p, int row, int volume) {
  p.Play(row, kChOpenHat, "C-4", kOpenHat, volume);
  p.Fade(row, kChOpenHat, 45);
}

struct Step {
  int row;
  std::string_view note;
  int accent = 0;     // added to the melody's volume
  uint8_t glide = 0;  // tone portamento speed into the note, 0 = struck
};

// Melody on one channel; every note rings until the next, easing off a little, and a glide
// carries the pitch over from the note before. Legato, every note after the first is tied to
// the one before instead of struck; legato from before, the first note too is tied to what
// the channel holds when the pattern starts.
enum class Join { kStruck, kLegato, kLegatoFromBefore };
void Melody(Pattern& p, int channel, const std::vector<Step>& steps, uint8_t instrument, int volume,
            Join join = Join::kStruck) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if ((join == Join::kLegato && i > 0) || join == Join::kLegatoFromBefore) {
      p.Tie(s.row, channel, s.note, volume + s.accent, s.glide != 0 ? s.glide : 0xFF);
    } else {
      p.Play(s.row, channel, s.note, instrument, volume + s.accent);
      if (s.glide != 0) p.Effect(s.row, channel, kEffectPorta, s.glide);
    }
    p.Fade(s.row, channel, 96, 2);
  }
}

// Chime melody: each note decays until the next one.
void ChimeMelody(Pattern& p, const std::vector<Step>& steps, int volume, int end) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const int until = i + 1 < steps.size() ? steps[i + 1].row : end;
    Chime(p, kChBell, steps[i].row, steps[i].note, volume + steps[i].accent, until);
  }
}

// Dotted-eighth echo of the lead on the echo channel, within the pattern.
void Echo(Pattern& p, const std::vector<Step>& steps, uint8_t instrument, int volume,
          Join join = Join::kStruck, int until = 64) {
  bool first = true;
  for (const Step& s : steps) {
    if (s.row + 6 >= std::min(until, p.rows())) continue;
    if ((join == Join::kLegato && !first) || join == Join::kLegatoFromBefore) {
      p.Tie(s.row + 6, kChEcho, s.note, volume);
    } else {
      p.Play(s.row + 6, kChEcho, s.note, instrument, volume);
    }
    first = false;
  }
}

// The lead's line an octave lower on the echo channel, struck with it.
void Octave(Pattern& p, const std::vector<Step>& steps, uint8_t instrument, int volume) {
  for (const Step& s : steps) {
    std::string note(s.note);
    note[2] = static_cast<char>(note[2] - 1);
    p.Play(s.row, kChEcho, note, instrument, volume + s.accent / 2);
    if (s.glide != 0) p.Effect(s.row, kChEcho, kEffectPorta, s.glide);
    p.Fade(s.row, kChEcho, 96, 2);
  }
}

// Four-to-the-floor kick, backbeat snare, ticking sixteenths with the open hat on the
// off-beats of two and four; `weight` adds to every drum's volume.
void StraightDrums(Pattern& p, bool fill, int weight) {
  for (int beat = 0; beat < 4; ++beat) {
    const int r = beat * 8;
    p.Play(r, kChKick, "C-4", kKick, 60 + weight);
    ClosedHat(p, r, 20 + weight);
    ClosedHat(p, r + 2, 30 + weight);
    if (beat % 2 == 1) {
      OpenHat(p, r + 4, 18 + weight);
    } else {
      ClosedHat(p, r + 4, 36 + weight);
    }
    ClosedHat(p, r + 6, (beat == 3 ? 38 : 30) + weight);
  }
  p.Play(8, kChSnare, "C-4", kSnare, 50 + weight);
  if (!fill) {
    p.Play(24, kChSnare, "C-4", kSnare, 50 + weight);
    p.Play(30, kChSnare, "C-4", kSnare, 14 + weight);
    return;
  }
  // Fill over the last beat: snare and toms falling.
  p.Play(20, kChSnare, "C-4", kSnare, 30);
  p.Play(24, kChSnare, "C-4", kSnare);
  p.Play(26, kChSnare, "C-4", kSnare, 28);
  p.Play(28, kChSnare, "C-4", kSnare, 40);
  p.Play(29, kChSnare, "C-4", kSnare, 30);
  p.Play(30, kChSnare, "C-4", kSnare, 50);
  p.Play(31, kChSnare, "C-4", kSnare, 56);
  p.Play(25, kChBell, "A-4", kTom);
  p.Play(27, kChBell, "E-4", kTom);
  p.Play(29, kChBell, "C-4", kTom);
  p.Play(31, kChBell, "G-3", kTom);
}

// Swung eighths: the off-beat falls on the sixth of the beat's eight rows.
void SwingDrums(Pattern& p) {
  for (int beat = 0; beat < 4; ++beat) {
    const int r = beat * 8;
    p.Play(r, kChKick, "C-4", kKick);
    if (beat % 2 == 1) {
      OpenHat(p, r + 5, 22);
    } else {
      ClosedHat(p, r + 5, 40);
    }
    if (beat != 0) ClosedHat(p, r, 24);
    ClosedHat(p, r + 7, 18);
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

// Under the theme the bass walks: root held, a leap to the octave, back down through the
// fifth.
void ThemeBass(Pattern& p, int row, std::string_view low, std::string_view high,
               std::string_view fifth) {
  p.Play(row + 0, kChBass, low, kBass, 50);
  p.Play(row + 6, kChBass, high, kBass, 36);
  p.Play(row + 8, kChBass, low, kBass, 42);
  p.Play(row + 12, kChBass, fifth, kBass, 36);
  p.Volume(row + 4, kChBass, 30);
}

// In the climax the bass drives straight eighths, every other one up the octave.
void DriveBass(Pattern& p, int row, std::string_view low, std::string_view high) {
  for (int r = 0; r < 16; r += 2) {
    p.Play(row + r, kChBass, r % 4 == 2 ? high : low, kBass, r % 4 == 0 ? 50 : 34);
  }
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

// Half a bar of harmony: the chord in the two voicings, the bass notes and the arpeggio.
struct Half {
  const Chord* chord;
  const Chord* high;
  const Chord* top;
  std::string_view bass_low;
  std::string_view bass_high;
  std::string_view bass_fifth;
  std::string_view arp_root;
  uint8_t arp;
};

constexpr Half kHalfAm = {&kAm7, &kAmHigh, &kAmTop, "A-2", "A-3", "E-3", "A-5", 0x37};
constexpr Half kHalfF = {&kF, &kFHigh, &kFTop, "F-2", "F-3", "C-3", "F-5", 0x47};
constexpr Half kHalfC = {&kC, &kCHigh, &kCTop, "C-3", "C-4", "G-2", "C-5", 0x47};
constexpr Half kHalfG = {&kG, &kGHigh, &kGTop, "G-2", "G-3", "D-3", "G-5", 0x47};
constexpr Half kHalfDm = {&kDm, &kDmHigh, &kDmTop, "D-3", "D-4", "A-2", "D-5", 0x37};
constexpr Half kHalfE = {&kE, &kEHigh, &kETop, "E-2", "E-3", "B-2", "E-5", 0x47};

// A groove bar: drums, pumping bass, pads and the arpeggio over two chords.
void GrooveBar(Pattern& p, const Half& first, const Half& second, bool fill) {
  StraightDrums(p, fill, 0);
  PumpBass(p, 0, first.bass_low, first.bass_high);
  if (fill) {
    // Under the fill the bass gives way after the third beat.
    p.Play(16, kChBass, second.bass_low, kBass, 48);
    p.Play(20, kChBass, second.bass_low, kBass, 38);
    p.Play(22, kChBass, second.bass_high, kBass, 30);
    p.Play(24, kChBass, second.bass_low, kBass, 44);
    p.Fade(24, kChBass, 70);
  } else {
    PumpBass(p, 16, second.bass_low, second.bass_high);
  }
  PadChord(p, 0, *first.chord, 16, nullptr);
  PadChord(p, 16, *second.chord, 16, first.chord);
  Arp(p, 0, 16, first.arp_root, first.arp, 24, 4);
  Arp(p, 16, 32, second.arp_root, second.arp, 24, 4);
}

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

// In the climax the theme keeps its opening and fills its gaps with runs up to the top.
const std::vector<Step> kClimaxTuneA = {{0, "E-5", 8},  {6, "A-5", 0, 0x0A}, {10, "B-5"},
                                        {12, "C-6", 4}, {16, "A-5", 6},      {22, "G-5"},
                                        {26, "F-5"},    {28, "E-5", -2}};
const std::vector<Step> kClimaxTuneB = {{0, "E-5", 8},        {4, "G-5"},     {6, "C-6"},
                                        {12, "E-6", 4, 0x0C}, {16, "D-6", 2}, {20, "B-5"},
                                        {22, "G-5"},          {28, "D-5", -6}};
const std::vector<Step> kClimaxTuneC = {{0, "D-5", 8},        {6, "F-5"},     {10, "A-5"},
                                        {12, "D-6", 4, 0x0A}, {16, "B-5", 6}, {20, "G#5"},
                                        {24, "E-5"},          {28, "B-4", -2}};

// The same line an octave up (the names live as long as the program).
std::vector<Step> OctaveUp(std::vector<Step> steps) {
  static std::deque<std::string> names;
  for (Step& s : steps) {
    std::string note(s.note);
    note[2] = static_cast<char>(note[2] + 1);
    s.note = names.emplace_back(note);
  }
  return steps;
}

Pattern GrooveAnswer(const Half& first, const Half& second, bool fill,
                     const std::vector<Step>& answer) {
  Pattern p(32);
  GrooveBar(p, first, second, fill);
  Melody(p, kChLead, answer, kSoft, 30);
  return p;
}

// A theme bar: the square lead with its echo and the chime's harmony over the walking bass
// and the high pads.
Pattern ThemeBar(const Half& first, const Half& second, const std::vector<Step>& tune,
                 const std::vector<Step>& harmony, bool fill) {
  Pattern p(32);
  StraightDrums(p, fill, 0);
  ThemeBass(p, 0, first.bass_low, first.bass_high, first.bass_fifth);
  ThemeBass(p, 16, second.bass_low, second.bass_high, second.bass_fifth);
  PadChord(p, 0, *first.high, 14, nullptr);
  PadChord(p, 16, *second.high, 14, first.high);
  Melody(p, kChLead, tune, kSquare, 36);
  Echo(p, tune, kSquare, 14);
  // With a fill the toms take the chime's channel for the last beat.
  ChimeMelody(p, harmony, 30, fill ? 24 : 32);
  return p;
}

// The climax: the theme's climax line with its octave below, the chime's harmony an octave
// up, a faster arpeggio, driving bass and louder pads in the top voicing.
Pattern ClimaxBar(const Half& first, const Half& second, const std::vector<Step>& tune,
                  const std::vector<Step>& harmony, bool fill, int rows = 32) {
  Pattern p(rows);
  StraightDrums(p, fill, 0);
  DriveBass(p, 0, first.bass_low, first.bass_high);
  DriveBass(p, 16, second.bass_low, second.bass_high);
  PadChord(p, 0, *first.top, 26, nullptr);
  PadChord(p, 16, *second.top, 26, first.top);
  Melody(p, kChLead, tune, kSquare, 42);
  Octave(p, tune, kSquare, 32);
  ChimeMelody(p, OctaveUp(harmony), 32, fill ? 24 : 32);
  Arp(p, 0, 16, first.arp_root, first.arp, 20, 2);
  Arp(p, 16, 32, second.arp_root, second.arp, 20, 2);
  return p;
}

// The opening at half speed (speed 6, a row is a sixteenth at 60 bpm): the pad swells on Am7
// and turns to Fmaj7 while a chime calls, and ends low for the breakdown that follows.
Pattern Opening() {
  Pattern p(64);
  p.Effect(0, kChKick, kEffectSpeed, 6);
  p.Effect(0, kChSnare, kEffectTempo, 119);
  PadChord(p, 0, kAm7, 8, nullptr);
  // Every looped channel gets its instrument here, silently, so that later cuts have one.
  p.Play(0, kChOpenHat, "C-4", kOpenHat, 0);
  p.Play(0, kChBass, "A-2", kBass, 0);
  p.Play(0, kChBell, "E-5", kBell, 0);
  p.Play(0, kChEcho, "E-5", kSquare, 0);
  p.Play(0, kChArp, "A-5", kPulse, 0);
  p.Play(0, kChLead, "E-5", kSquare, 0);
  for (int i = 1; i <= 6; ++i) PadVolume(p, i * 4, 8 + i * 3);
  PadChord(p, 32, kFmaj7, 26, &kAm7);
  for (int r = 48; r < 64; r += 4) PadVolume(p, r, 26 - (r - 44) * 14 / 20);
  p.Play(32, kChBass, "F-2", kBass, 16);
  p.Volume(56, kChBass, 8);
  p.Volume(60, kChBass, 3);
  ChimeMelody(p, {{20, "E-5"}, {26, "A-5"}, {36, "G-5"}, {44, "E-5"}, {50, "C-5"}}, 34, 64);
  p.SoftenRestarts({kChBell});
  return p;
}

// Breakdown for two bars: Dm9 to E7 on the pad, a heartbeat kick, the chime and the
// arpeggio. The pad is tied over from the chord before (the opening's, the groove's or the
// breakdown's own, which ends at the level it starts with), and every other note is stepped
// down before the next one starts.
Pattern Breakdown() {
  Pattern p(64);
  p.Effect(0, kChKick, kEffectSpeed, 3);
  p.Effect(0, kChSnare, kEffectTempo, 124);
  PadTie(p, 0, kDm9, 12);
  for (int r = 4; r < 32; r += 4) PadVolume(p, r, 12 + r / 3);
  PadChord(p, 32, kE7, 22, &kDm9);
  for (int r = 40; r < 64; r += 4) PadVolume(p, r, 22 - (r - 36) * 10 / 28);
  p.Play(0, kChBass, "D-2", kBass, 24);
  p.Tie(32, kChBass, "E-2", 26);
  p.Volume(56, kChBass, 16);
  p.Volume(60, kChBass, 8);
  p.Volume(62, kChBass, 4);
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
  for (int r = 48; r < 64; r += 2) ClosedHat(p, r, 8 + (r - 48));
  p.SoftenRestarts({kChBass, kChBell, kChArp});
  p.EndSoftly({kChArp}, 6);
  return p;
}

// One bar on G that winds up into the groove: snare roll, toms, rising bass and arpeggio.
// It sets the groove's tempo.
Pattern Riser() {
  Pattern p(32);
  p.Effect(0, kChSnare, kEffectTempo, 116);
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
  p.EndSoftly({kChArp}, 2);
  ChimeMelody(p, tune, 46, 32);
  return p;
}

// Credits, one bar each of two: slow chords under the soft lead, light drums. Pad and bass
// are tied over from the bar before (the swing's last chord, or the other credits bar), the
// second bar's tune is tied to the first's, and the second bar lets its tune fall silent
// before the first comes round again. The first sets the credits' slower tempo; the second
// hands the tempo back on its last row.
Pattern Credits(const Chord& c1, const Chord& c2, const Chord* c3, std::string_view b1,
                std::string_view b2, const std::vector<Step>& tune, bool second) {
  Pattern p(32);
  p.Effect(0, kChSnare, kEffectTempo, second ? 114 : 113);
  if (second) p.Effect(31, kChSnare, kEffectTempo, 125);
  PadTie(p, 0, c1, 14);
  PadChord(p, 16, c2, 14, &c1);
  if (c3 != nullptr) PadChord(p, 24, *c3, 14, &c2);
  p.Tie(0, kChBass, b1, 28);
  p.Volume(8, kChBass, 25);
  p.Tie(16, kChBass, b2, 28);
  p.Volume(24, kChBass, 25);
  p.Play(0, kChKick, "C-4", kKick, 40);
  p.Play(10, kChKick, "C-4", kKick, 28);
  p.Play(8, kChSnare, "C-4", kSnare, 24);
  p.Play(24, kChSnare, "C-4", kSnare, 24);
  for (int r = 2; r < 32; r += 4) ClosedHat(p, r, 18);
  OpenHat(p, 28, 14);
  const Join join = second ? Join::kLegatoFromBefore : Join::kLegato;
  Melody(p, kChLead, tune, kSoft, 34, join);
  // The echo's channel is cut at row 0, so its first note is struck.
  Echo(p, tune, kSoft, 14, Join::kLegato, second ? 26 : 32);
  if (second) p.EndSoftly({kChLead, kChEcho}, 5);
  return p;
}

// Build for two bars (F, G) into the climax: the snare doubles its rate each half, everything
// swells, and the last beat holds its breath.
Pattern Build() {
  Pattern p(64);
  p.Effect(0, kChSnare, kEffectTempo, 125);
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
  for (int r = 2; r < 64; r += 4) ClosedHat(p, r, 14 + r / 4);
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

// The end: the climax's last theme bar (Dm E) falls on A minor at row 32, where the song
// slows to a third of its pace (speed 10) and the chord rings out under the show's fade.
Pattern Ending() {
  Pattern p = ClimaxBar(kHalfDm, kHalfE, kClimaxTuneC, kHarmonyC, true, 64);
  p.Effect(32, kChKick, kEffectSpeed, 10);
  PadChord(p, 32, kAmHigh, 28, nullptr);
  for (int r = 36; r < 64; r += 4) PadVolume(p, r, 28 - (r - 32) * 5 / 8);
  p.Play(32, kChBass, "A-1", kBass, 50);
  for (int r = 36; r < 64; r += 4) p.Volume(r, kChBass, 50 - (r - 32) * 3 / 2);
  p.Play(32, kChLead, "A-5", kSquare, 40);
  p.Fade(32, kChLead, 95, 4);
  p.Play(32, kChEcho, "A-4", kSquare, 26);
  p.Fade(32, kChEcho, 95, 4);
  Chime(p, kChBell, 32, "E-5", 40, 64);
  p.Play(32, kChKick, "C-4", kKick);
  p.Play(32, kChSnare, "C-4", kSnare);
  OpenHat(p, 32, 30);
  p.Cut(32, kChArp);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Song layout.

enum PatternId : uint8_t {
  kOpening = 0,
  kBreakdown = 1,
  kRiser = 2,
  kGrooveA = 3,  // Am F
  kGrooveB = 4,  // C G
  kTurn = 5,     // Dm E, fill
  kThemeBarA = 6,
  kThemeBarB = 7,
  kThemeBarC = 8,
  kSwingA = 9,   // F G
  kSwingB = 10,  // Em Am
  kCreditsA = 11,
  kCreditsB = 12,
  kBuild = 13,
  kClimaxA = 14,
  kClimaxB = 15,
  kEnding = 30,
};

constexpr int kPatternSlots = 31;
constexpr int kSizeParagraphs = 681;

// Each scene's music starts within a tenth of a beat of the scene: the half-speed opening and
// the tempos place every section change there. 121 for the opening, 116 for the first groove
// from the riser on; the theme's first bar sets 125 and its last 124, which the grooves and
// the swing after them keep; the credits' bars 114 and 113, and their last row 125 again.
std::vector<uint8_t> OrderList() {
  return {// Black screen and the opening: the pad, the breakdown's chords, the riser.
          kOpening, kBreakdown, kRiser,
          // First object: the groove.
          kGrooveA, kGrooveB, kGrooveA, kGrooveB, kGrooveA, kTurn,
          // Second object: the theme, the groove, the theme again.
          kThemeBarA, kThemeBarB, kThemeBarA, kThemeBarC, kGrooveA, kGrooveB, kGrooveA, kTurn,
          kThemeBarA, kThemeBarB, kThemeBarA, kThemeBarC, kGrooveB, kTurn,
          // "swinging": breakdown, then the second theme.
          kBreakdown, kBreakdown, kSwingA, kSwingB, kSwingA, kSwingB, kSwingA, kSwingB, kSwingA,
          kSwingB,
          // Credits.
          kCreditsA, kCreditsB, kCreditsA, kCreditsB, kCreditsA, kCreditsB, kCreditsA, kCreditsB,
          // "necessity": groove, second theme, the theme's second half, the theme, and on.
          kGrooveB, kGrooveA, kGrooveB, kTurn, kSwingA, kSwingB, kSwingA, kSwingB, kGrooveA,
          kGrooveB, kThemeBarB, kThemeBarC, kTurn, kThemeBarA, kThemeBarB, kThemeBarA, kThemeBarC,
          kThemeBarB, kThemeBarC, kThemeBarB, kThemeBarC, kTurn, kThemeBarC, kTurn,
          // "connecting people": the build, the climax twice, the end.
          kBuild, kClimaxA, kClimaxB, kClimaxA, kClimaxB, kClimaxA, kClimaxB, kClimaxA, kEnding,
          // End markers.
          0xFF, 0xFF};
}

std::vector<std::pair<int, Pattern>> Patterns() {
  std::vector<std::pair<int, Pattern>> out;
  auto add = [&out](int slot, Pattern p) {
    p.Finish();
    out.emplace_back(slot, std::move(p));
  };
  add(kOpening, Opening());
  add(kBreakdown, Breakdown());
  add(kRiser, Riser());
  add(kGrooveA, GrooveAnswer(kHalfAm, kHalfF, false, kAnswerA));
  add(kGrooveB, GrooveAnswer(kHalfC, kHalfG, false, kAnswerB));
  {
    Pattern p = GrooveAnswer(kHalfDm, kHalfE, true, kAnswerTurn);
    p.EndSoftly({kChLead, kChArp}, 3);
    add(kTurn, std::move(p));
  }
  {
    Pattern p = ThemeBar(kHalfAm, kHalfF, kThemeA, kHarmonyA, false);
    p.Effect(0, kChSnare, kEffectTempo, 124);
    add(kThemeBarA, std::move(p));
  }
  add(kThemeBarB, ThemeBar(kHalfC, kHalfG, kThemeB, kHarmonyB, false));
  {
    Pattern p = ThemeBar(kHalfDm, kHalfE, kThemeC, kHarmonyC, true);
    p.Effect(0, kChSnare, kEffectTempo, 125);
    // A chip octave warble on the held G#.
    for (int r = 18; r < 24; ++r) p.Effect(r, kChLead, kEffectArp, 0x0C);
    add(kThemeBarC, std::move(p));
  }
  add(kSwingA,
      SwingBar(kFSwing, kGSwing, "F-2", "F-3", "C-3", "G-2", "G-3", "D-3", "F-5", 0x47, "G-5", 0x47,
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
  add(kCreditsA,
      Credits(kFmaj7Credits, kEm7Credits, nullptr, "F-2", "E-2",
              {{0, "C-5"}, {6, "E-5"}, {8, "A-5"}, {16, "G-5"}, {22, "F#5"}, {24, "E-5"}}, false));
  add(kCreditsB,
      Credits(kDm7Credits, kEsusCredits, &kECredits, "D-3", "E-2",
              {{0, "F-5"}, {4, "E-5"}, {6, "D-5"}, {8, "C-5"}, {16, "B-4"}, {24, "G#4"}}, true));
  add(kBuild, Build());
  add(kClimaxA, ClimaxBar(kHalfAm, kHalfF, kClimaxTuneA, kHarmonyA, false));
  add(kClimaxB, ClimaxBar(kHalfC, kHalfG, kClimaxTuneB, kHarmonyB, false));
  add(kEnding, Ending());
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
  // The header, the orders, the parapointers and a pan table for the 32 channels.
  const size_t pan_table = 0x60 + order_count + 2 * instrument_count + 2 * kPatternSlots;
  const size_t header_end = pan_table + 32;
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
  file[0x35] = 0xFC;  // the pan table below holds each channel's pan
  // The card's pans, which the player gives every voice: channel settings left (0..7) or
  // right (8..15) as the pan leans, and the pans themselves (bit 5 marks a pan as set) so
  // that trackers place every part where the card does.
  static constexpr std::array<uint8_t, kChannels> kCardPans = {5, 12, 6, 12, 3, 12,
                                                               3, 12, 3, 12, 6, 9};
  int left = 0, right = 8;
  for (int c = 0; c < 32; ++c) {
    if (c >= kChannels) {
      file[0x40 + c] = 0xFF;
      continue;
    }
    file[0x40 + c] = static_cast<uint8_t>(kCardPans[c] < 8 ? left++ : right++);
    file[pan_table + c] = static_cast<uint8_t>(0x20 | kCardPans[c]);
  }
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
               file.size() - header_end - 80 * instrument_count + packed.size(),
               last_paragraph * 16 + packed.size() - header_end - 80 * instrument_count);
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
