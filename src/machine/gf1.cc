// The GF1 stand-in: register file, 1 MiB of sample memory, two timers and a mixer that
// renders the active voices at the chip's own output rate.
//
// Time is kept in ticks of 1/77,175,000 s, the least common multiple of the voice slot
// rate (617,400 Hz) and the timer unit (12,500 Hz), so output samples and timer
// expiries both fall on whole ticks and never drift against each other.
#include "machine/gf1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ports.h"

namespace intro::machine {
namespace {

constexpr int kVoiceCount = 32;
constexpr int kMinActiveVoices = 14;
constexpr uint32_t kDramSize = 1u << 20;
constexpr uint32_t kDramMask = kDramSize - 1;
constexpr int64_t kTicksPerVoiceSlot = 125;                       // 1/617,400 s
constexpr int64_t kTicksPerTimer1Unit = 6174;                     // 80 us
constexpr int64_t kTicksPerTimer2Unit = 4 * kTicksPerTimer1Unit;  // 320 us
constexpr int kChunk = 512;  // samples rendered per pass over the voices
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Voice control bits (register 0x00).
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kStopRequest = 0x02;
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kWaveIrqEnable = 0x20;
constexpr uint8_t kBackward = 0x40;
constexpr uint8_t kWaveIrqPending = 0x80;

// IRQ status port bits.
constexpr uint8_t kStatusTimer1 = 0x04;
constexpr uint8_t kStatusTimer2 = 0x08;
constexpr uint8_t kStatusWave = 0x20;

// Reset register bits.
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetDac = 0x02;
constexpr uint8_t kResetVoiceIrq = 0x04;

// Mix control bits.
constexpr uint8_t kMixLatchesEnabled = 0x08;
constexpr uint8_t kMixSelectIrqLatch = 0x40;

constexpr int kLatchLines[8] = {-1, 2, 5, 3, 7, 11, 12, 15};

// Registers written through data low as words; the others take the data high byte.
constexpr bool IsWordRegister(uint8_t reg) {
  return (reg >= 0x01 && reg <= 0x05) || (reg >= 0x09 && reg <= 0x0B) || reg == 0x42 || reg == 0x43;
}

struct Voice {
  uint16_t regs[16] = {};  // the words as last written, for read-back
  uint8_t control = kStopped | kStopRequest;
  uint8_t pan = 7;
  int32_t position = 0;  // 9 fraction bits
  int32_t start = 0;
  int32_t end = 0;
  int32_t step = 0;  // per output sample, in 1/512 sample
  // Output gains applied to the interpolated sample (which carries 9 fraction bits):
  // 256 x volume gain x pan gain x 1/sqrt(2) / 512.
  float gain_left = 0.0f;
  float gain_right = 0.0f;
  // Samples left until the next boundary; -1 when a register write made it unknown.
  int64_t to_boundary = -1;
  int mixed = 0;  // chunk offset this voice has been mixed up to

  bool Running() const { return (control & (kStopped | kStopRequest)) == 0; }
};

struct Timer {
  uint8_t count = 0;
  bool running = false;
  int64_t next_expiry = kNever;
};

// Linear gain of the volume word: 2^((v - 4095) / 256) with v = word >> 4, v = 0 silent.
// Tabled once: the player writes volumes at every tick.
double VolumeGain(uint16_t word) {
  static const std::array<double, 4096> gains = [] {
    std::array<double, 4096> table{};
    for (int v = 1; v < 4096; ++v) table[v] = std::exp2((v - 4095) / 256.0);
    return table;
  }();
  return gains[word >> 4];
}

// Number of output samples up to and including the one after which the voice meets its
// boundary (the end going forward, the loop start going backward). At least 1.
int64_t SamplesToBoundary(const Voice& v) {
  const int32_t distance = (v.control & kBackward) ? v.position - v.start : v.end - v.position;
  if (distance <= 0) return 1;
  if (v.step == 0) return kNever;
  return (distance + v.step - 1) / v.step;
}

// Handles the boundary just crossed: loop (keeping the overshoot), reverse, or stop.
// Returns true when the voice raised its wave interrupt.
bool CrossBoundary(Voice& v) {
  const bool raised = (v.control & kWaveIrqEnable) != 0;
  if (raised) v.control |= kWaveIrqPending;
  const int32_t length = v.end - v.start;
  if (!(v.control & kLoop)) {
    v.control |= kStopped;
    v.position = (v.control & kBackward) ? v.start : v.end;
    return raised;
  }
  if (v.control & kBackward) {
    const int32_t overshoot = v.start - v.position;
    if (v.control & kBidirectional) {
      v.control &= ~kBackward;
      v.position = std::min(v.start + overshoot, v.end);
    } else {
      v.position = length > 0 ? v.end - overshoot % length : v.end;
    }
  } else {
    const int32_t overshoot = v.position - v.end;
    if (v.control & kBidirectional) {
      v.control |= kBackward;
      v.position = std::max(v.end - overshoot, v.start);
    } else {
      v.position = length > 0 ? v.start + overshoot % length : v.start;
    }
  }
  return raised;
}

#if defined(__SSE2__)
// Four byte pairs at p, p + s, p + 2s and p + 3s as (s0, s1) in the 16-bit lanes of each
// 32-bit lane, little-endian: the byte at the position in the low half.
inline __m128i FourPairs(const uint8_t* dram, uint32_t p, uint32_t s) {
  const auto pair = [dram](uint32_t q) {
    uint16_t bytes;
    std::memcpy(&bytes, dram + (q >> 9), sizeof(bytes));
    return static_cast<int>(bytes);
  };
  __m128i bytes = _mm_cvtsi32_si128(pair(p));
  bytes = _mm_insert_epi16(bytes, pair(p + s), 2);
  bytes = _mm_insert_epi16(bytes, pair(p + 2 * s), 4);
  return _mm_insert_epi16(bytes, pair(p + 3 * s), 6);
}
#endif

#if defined(__x86_64__) && !defined(INTRO_PLAIN_MIXER)
// MixRun's loop eight samples at a time, for processors with AVX2; each sample takes the
// same operations in the same order, so the sums are the same. Returns the samples done.
__attribute__((target("avx2"))) int MixEights(const uint8_t* __restrict dram, uint32_t p,
                                              uint32_t s, int count, float gain_left,
                                              float gain_right, float* __restrict left,
                                              float* __restrict right) {
  const __m256i fraction_mask = _mm256_set1_epi32(511);
  const __m256i one = _mm256_set1_epi32(512);
  const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * s));
  const __m256 gain_left8 = _mm256_set1_ps(gain_left);
  const __m256 gain_right8 = _mm256_set1_ps(gain_right);
  __m256i positions =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(p)),
                       _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm256_set1_epi32(static_cast<int32_t>(s))));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(FourPairs(dram, p, s)),
                                                  FourPairs(dram, p + 4 * s, s), 1);
    p += 8 * s;
    const __m256i s0 = _mm256_srai_epi16(_mm256_slli_epi16(bytes, 8), 8);
    const __m256i s1 = _mm256_srai_epi16(bytes, 8);
    const __m256i pairs = _mm256_or_si256(s0, _mm256_slli_epi32(s1, 16));
    const __m256i f = _mm256_and_si256(positions, fraction_mask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(one, f), _mm256_slli_epi32(f, 16));
    const __m256 x = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights));
    _mm256_storeu_ps(left + i,
                     _mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_mul_ps(x, gain_left8)));
    _mm256_storeu_ps(right + i,
                     _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_mul_ps(x, gain_right8)));
    positions = _mm256_add_epi32(positions, step8);
  }
  return i;
}

// Read while statics are initialised, which may come before the runtime's own probe.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Adds one voice over a run with no boundary inside to the accumulators. Each sample is
// interpolated with 9 fraction bits, s0 x (512 - f) + s1 x f for the byte at the
// position, the next byte and the fraction f, then scaled by the voice's gains. `dram`
// has one guard byte past the end (a copy of byte 0) so the next byte always exists.
void MixRun(const uint8_t* __restrict dram, int32_t position, int32_t step, int count,
            float gain_left, float gain_right, float* __restrict left, float* __restrict right) {
  uint32_t p = static_cast<uint32_t>(position);
  const uint32_t s = static_cast<uint32_t>(step);
  int i = 0;
#if defined(__x86_64__) && !defined(INTRO_PLAIN_MIXER)
  if (kHaveAvx2 && count >= 8) {
    i = MixEights(dram, p, s, count, gain_left, gain_right, left, right);
    p += static_cast<uint32_t>(i) * s;
  }
#endif
#if defined(__SSE2__)
  // Four samples at a time: the byte pairs go into 16-bit lanes as (s0, s1) and the
  // weights as (512 - f, f), so one multiply-add gives the four samples.
  const __m128i fraction_mask = _mm_set1_epi32(511);
  const __m128i one = _mm_set1_epi32(512);
  const __m128i step4 = _mm_set1_epi32(static_cast<int32_t>(4 * s));
  const __m128 gain_left4 = _mm_set1_ps(gain_left);
  const __m128 gain_right4 = _mm_set1_ps(gain_right);
  __m128i positions =
      _mm_setr_epi32(static_cast<int32_t>(p), static_cast<int32_t>(p + s),
                     static_cast<int32_t>(p + 2 * s), static_cast<int32_t>(p + 3 * s));
  for (; i + 4 <= count; i += 4) {
    const __m128i bytes = FourPairs(dram, p, s);
    p += 4 * s;
    const __m128i s0 = _mm_srai_epi16(_mm_slli_epi16(bytes, 8), 8);
    const __m128i s1 = _mm_srai_epi16(bytes, 8);
    const __m128i pairs = _mm_or_si128(s0, _mm_slli_epi32(s1, 16));
    const __m128i f = _mm_and_si128(positions, fraction_mask);
    const __m128i weights = _mm_or_si128(_mm_sub_epi32(one, f), _mm_slli_epi32(f, 16));
    const __m128 x = _mm_cvtepi32_ps(_mm_madd_epi16(pairs, weights));
    _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(x, gain_left4)));
    _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(x, gain_right4)));
    positions = _mm_add_epi32(positions, step4);
  }
#endif
  for (; i < count; ++i) {
    const uint32_t address = p >> 9;
    const int32_t s0 = static_cast<int8_t>(dram[address]);
    const int32_t s1 = static_cast<int8_t>(dram[address + 1]);
    const int32_t f = static_cast<int32_t>(p & 511);
    const float x = static_cast<float>(s0 * (512 - f) + s1 * f);
    left[i] += x * gain_left;
    right[i] += x * gain_right;
    p += s;
  }
}

// Round to nearest (ties to even) for |x| <= 2^22: adding 1.5 x 2^23 leaves the integer
// in the low mantissa bits.
inline int16_t RoundToInt16(float x) {
  const float shifted = x + 12582912.0f;
  int32_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);  // std::bit_cast, which older libc++ lacks
  return static_cast<int16_t>(bits - 0x4B400000);
}

}  // namespace

struct Gf1::State {
  std::unique_ptr<uint8_t[]> dram{new uint8_t[kDramSize + 1]()};
  Voice voices[kVoiceCount];
  uint16_t globals[0x10] = {};  // registers 0x40..0x4F as last written
  uint8_t voice_select = 0;
  uint8_t register_select = 0;
  uint8_t data_low = 0;
  int active_voices = kMinActiveVoices;
  uint8_t active_voices_register = 0xC0 | (kMinActiveVoices - 1);
  uint8_t reset = 0;

  uint8_t mix_control = 0;
  int irq_line = -1;
  uint8_t irq_status = 0;

  Timer timers[2];
  uint8_t timer_control = 0;  // register 0x45
  uint8_t timer_index = 0;    // base+8
  uint8_t timer_masks = 0;    // base+9 bits 5 and 6
  uint8_t expiry_flags = 0;   // base+8 read: bit 6 timer 1, bit 5 timer 2, bit 7 either

  int64_t now = 0;  // tick time of the next output sample
  double peak = 0.0;
  IrqCallback callback = nullptr;
  void* callback_context = nullptr;
  bool wave_raised = false;
  uint32_t wave_voices = 0;   // voices with their wave interrupt enabled, one bit each
  uint32_t wave_pending = 0;  // voices with their wave interrupt pending

  // The chunk being rendered: every sample before `cursor` is due, voices are mixed up to
  // their own `mixed` offset and samples before `written` are in `chunk_out`.
  bool mixing = false;
  int cursor = 0;
  int written = 0;
  int16_t* chunk_out = nullptr;
  alignas(16) float left[kChunk] = {};
  alignas(16) float right[kChunk] = {};

  uint32_t ActiveWaveVoices() const {
    return active_voices == kVoiceCount ? wave_voices : wave_voices & ((1u << active_voices) - 1);
  }
  int64_t TicksPerSample() const { return active_voices * kTicksPerVoiceSlot; }
  bool Running() const { return (reset & kResetRun) != 0; }
  uint32_t DramAddress() const {
    return ((static_cast<uint32_t>(globals[0x04]) << 16) | globals[0x03]) & kDramMask;
  }

  void RaiseIrq() {
    if ((mix_control & kMixLatchesEnabled) && irq_line >= 0 && callback != nullptr) {
      callback(callback_context, irq_line);
    }
  }

  void UpdateGains(Voice& v) {
    const double gain = VolumeGain(v.regs[0x09]) * (256.0 / 512.0) / std::sqrt(2.0);
    v.gain_left = static_cast<float>(gain * std::sqrt((15 - v.pan) / 15.0));
    v.gain_right = static_cast<float>(gain * std::sqrt(v.pan / 15.0));
  }

  // Register 0x4C with bit 0 clear: every voice stopped, silent and centred, the timers
  // stopped and every interrupt cleared. Sample memory is kept.
  void HoldReset() {
    for (Voice& v : voices) {
      v.control = kStopped | kStopRequest;
      v.regs[0x00] = v.control;
      v.regs[0x09] = 0;
      v.pan = 7;
      v.regs[0x0C] = 7;
      v.regs[0x0D] = 3;  // ramp stopped
      UpdateGains(v);
    }
    for (Timer& t : timers) t = Timer();
    globals[0x01] = 0;  // DMA control
    globals[0x05] = 0;  // timer control
    globals[0x06] = 0;  // timer counts
    globals[0x07] = 0;
    globals[0x09] = 0;  // sampling control
    timer_control = 0;
    timer_masks = 0;
    expiry_flags = 0;
    irq_status = 0;
    wave_raised = false;
    wave_voices = 0;
    wave_pending = 0;
    active_voices = kMinActiveVoices;
    active_voices_register = 0xC0 | (kMinActiveVoices - 1);
  }

  // The chip serves at least 14 voices, whatever bits 4..0 ask for.
  void SetActiveVoices(uint8_t value) {
    active_voices_register = value;
    active_voices = std::max(kMinActiveVoices, (value & 0x1F) + 1);
  }

  int64_t TimerPeriod(int index) const {
    const int64_t unit = index == 0 ? kTicksPerTimer1Unit : kTicksPerTimer2Unit;
    return (256 - timers[index].count) * unit;
  }

  void WriteTimerData(uint8_t value) {
    if (value & 0x80) {  // with bit 7 the other bits are ignored
      expiry_flags = 0;
      return;
    }
    timer_masks = value & 0x60;
    for (int i = 0; i < 2; ++i) {
      const bool start = (value & (1 << i)) != 0 && Running();
      if (start && !timers[i].running) timers[i].next_expiry = now + TimerPeriod(i);
      if (!start) timers[i].next_expiry = kNever;
      timers[i].running = start;
    }
  }

  void WriteTimerControl(uint8_t value) {
    timer_control = value;
    if (!(value & 0x04)) irq_status &= ~kStatusTimer1;
    if (!(value & 0x08)) irq_status &= ~kStatusTimer2;
  }

  // Fires every timer expiry due at or before `now`, earliest first.
  void FireDueTimers() {
    for (;;) {
      const int i = timers[0].next_expiry <= timers[1].next_expiry ? 0 : 1;
      Timer& t = timers[i];
      if (!t.running || t.next_expiry > now) return;
      // The counter reloads at the overflow, so a count written from the handler counts
      // from the following period on.
      t.next_expiry += TimerPeriod(i);
      const uint8_t mask = i == 0 ? 0x40 : 0x20;
      if (!(timer_masks & mask)) expiry_flags |= mask | 0x80;
      const uint8_t status = i == 0 ? kStatusTimer1 : kStatusTimer2;
      if ((timer_control & status) && !(irq_status & status)) {
        irq_status |= status;
        RaiseIrq();
      }
    }
  }

  void RaiseWaveIrq() {
    wave_raised = false;
    if (!(reset & kResetVoiceIrq) || (irq_status & kStatusWave)) return;
    irq_status |= kStatusWave;
    RaiseIrq();
  }

  // Samples from the cursor to the next event: a timer expiry (fired before the first
  // sample at or after it) or the boundary of a voice with its wave interrupt enabled
  // (such voices are always mixed up to the cursor).
  int64_t SamplesToNextEvent() {
    int64_t limit = kNever;
    const int64_t per_sample = TicksPerSample();
    for (const Timer& t : timers) {
      if (t.running) limit = std::min(limit, (t.next_expiry - now + per_sample - 1) / per_sample);
    }
    if (Running()) {
      for (uint32_t mask = ActiveWaveVoices(); mask != 0; mask &= mask - 1) {
        Voice& v = voices[std::countr_zero(mask)];
        if (v.Running()) limit = std::min(limit, ToBoundary(v));
      }
    }
    return limit;
  }

  int64_t ToBoundary(Voice& v) {
    if (v.to_boundary < 0) v.to_boundary = SamplesToBoundary(v);
    return v.to_boundary;
  }

  // Adds samples [offset, offset + count) of the chunk for one voice.
  void MixVoice(Voice& v, int offset, int count) {
    const bool audible = v.gain_left != 0.0f || v.gain_right != 0.0f;
    int done = 0;
    while (done < count && v.Running()) {
      const int run = static_cast<int>(std::min<int64_t>(ToBoundary(v), count - done));
      const int32_t step = (v.control & kBackward) ? -v.step : v.step;
      if (audible) {
        MixRun(dram.get(), v.position, step, run, v.gain_left, v.gain_right, left + offset + done,
               right + offset + done);
      }
      v.position += step * run;
      done += run;
      v.to_boundary -= run;
      if (v.to_boundary == 0) {
        v.to_boundary = -1;
        if (CrossBoundary(v)) {
          wave_raised = true;
          wave_pending |= 1u << (&v - voices);
        }
      }
    }
  }

  // Voices are mixed lazily: each one only up to the moment something could observe or
  // change it (an access to its registers, a DRAM write, a global change, the chunk's
  // end). A timer interrupt that touches no voice therefore splits no voice's run.
  // Catching up a voice catches up all lower-numbered ones too, so every sample sums its
  // voices in voice order and the output does not depend on where the runs were split.
  void CatchUp(int index) {
    if (!mixing) return;
    for (int i = 0; i <= index; ++i) {
      Voice& v = voices[i];
      if (v.mixed >= cursor) continue;
      if (i < active_voices && Running()) MixVoice(v, v.mixed, cursor - v.mixed);
      v.mixed = cursor;
    }
  }

  void CatchUpAll() { CatchUp(kVoiceCount - 1); }

  // Mixes every voice up to the cursor and writes the finished samples out, under the
  // output gate as it stands (called before the gate or the voice count changes).
  void Flush() {
    if (!mixing) return;
    CatchUpAll();
    const bool gated = (reset & (kResetRun | kResetDac)) == (kResetRun | kResetDac);
    int16_t* out = chunk_out + 2 * written;
    if (!gated) {
      std::fill_n(out, 2 * (cursor - written), int16_t{0});
      written = cursor;
      return;
    }
    float peak_chunk = 0.0f;
    int i = written;
#if defined(__SSE2__)
    // Four frames at a time; the saturating pack is the clamp to 16 bits.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 peak4 = _mm_setzero_ps();
    for (; i + 4 <= cursor; i += 4) {
      const __m128 l = _mm_loadu_ps(left + i);
      const __m128 r = _mm_loadu_ps(right + i);
      peak4 = _mm_max_ps(peak4, _mm_max_ps(_mm_andnot_ps(sign, l), _mm_andnot_ps(sign, r)));
      const __m128i l16 = _mm_packs_epi32(_mm_cvtps_epi32(l), _mm_setzero_si128());
      const __m128i r16 = _mm_packs_epi32(_mm_cvtps_epi32(r), _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(l16, r16));
      out += 8;
    }
    alignas(16) float peaks[4];
    _mm_store_ps(peaks, peak4);
    peak_chunk = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
#endif
    for (; i < cursor; ++i) {
      const float l = left[i];
      const float r = right[i];
      peak_chunk = std::max(peak_chunk, std::max(std::fabs(l), std::fabs(r)));
      *out++ = RoundToInt16(std::clamp(l, -32768.0f, 32767.0f));
      *out++ = RoundToInt16(std::clamp(r, -32768.0f, 32767.0f));
    }
    peak = std::max(peak, static_cast<double>(peak_chunk));
    written = cursor;
  }

  // Renders `count` (<= kChunk) samples to `out`, running the events inside them.
  void RenderChunk(int16_t* out, int count) {
    std::fill_n(left, count, 0.0f);
    std::fill_n(right, count, 0.0f);
    for (Voice& v : voices) v.mixed = 0;
    chunk_out = out;
    cursor = 0;
    written = 0;
    mixing = true;
    for (;;) {
      const int next =
          cursor + static_cast<int>(std::min<int64_t>(count - cursor, SamplesToNextEvent()));
      now += (next - cursor) * TicksPerSample();
      cursor = next;
      if (const uint32_t mask = ActiveWaveVoices()) CatchUp(31 - std::countl_zero(mask));
      if (cursor == count) break;
      FireDueTimers();
      if (wave_raised) RaiseWaveIrq();
    }
    Flush();
    mixing = false;
  }

  void WriteVoiceRegister(uint8_t reg, uint16_t value) {
    Voice& v = voices[voice_select & 0x1F];
    v.regs[reg] = value;
    v.to_boundary = -1;
    switch (reg) {
      case kRegVoiceControl:
        v.control =
            static_cast<uint8_t>((value & ~kWaveIrqPending) | (v.control & kWaveIrqPending));
        if (v.control & kStopRequest) v.control |= kStopped;
        wave_voices &= ~(1u << (voice_select & 0x1F));
        if (v.control & kWaveIrqEnable) wave_voices |= 1u << (voice_select & 0x1F);
        break;
      case kRegFrequency:
        v.step = value >> 1;
        break;
      case kRegLoopStartHigh:
        v.start = ((value & 0x1FFF) << 16) | (v.start & 0xFFFF);
        break;
      case kRegLoopStartLow:
        v.start = (v.start & ~0xFFFF) | value;
        break;
      case kRegEndHigh:
        v.end = ((value & 0x1FFF) << 16) | (v.end & 0xFFFF);
        break;
      case kRegEndLow:
        v.end = (v.end & ~0xFFFF) | value;
        break;
      case kRegVolume:
        UpdateGains(v);
        break;
      case kRegPositionHigh:
        v.position = ((value & 0x1FFF) << 16) | (v.position & 0xFFFF);
        break;
      case kRegPositionLow:
        v.position = (v.position & ~0xFFFF) | value;
        break;
      case kRegPan:
        v.pan = value & 0x0F;
        UpdateGains(v);
        break;
      default:  // ramp registers: stored only, the stand-in does no volume ramps
        break;
    }
  }

  void WriteRegister(uint16_t value) {
    const uint8_t reg = register_select;
    if (reg < kRegActiveVoices) {
      CatchUp(voice_select & 0x1F);
      WriteVoiceRegister(reg, value);
      return;
    }
    if (reg == kRegActiveVoices) {
      Flush();
      SetActiveVoices(static_cast<uint8_t>(value));
      return;
    }
    if (reg < 0x40 || reg > 0x4F) return;
    globals[reg - 0x40] = value;
    switch (reg) {
      case kRegDramAddressHigh:
        globals[0x04] = value & 0xFF;
        break;
      case kRegTimerControl:
        WriteTimerControl(static_cast<uint8_t>(value));
        break;
      case kRegTimer1Count:
        timers[0].count = static_cast<uint8_t>(value);
        break;
      case kRegTimer2Count:
        timers[1].count = static_cast<uint8_t>(value);
        break;
      case kRegReset:
        Flush();
        reset = static_cast<uint8_t>(value);
        if (!(reset & kResetRun)) HoldReset();
        break;
      default:
        break;
    }
  }

  // The lowest voice with a wave interrupt pending, which the read acknowledges.
  uint8_t ReadInterruptSource() {
    if (wave_pending == 0) return 0xE0;
    const int i = std::countr_zero(wave_pending);
    voices[i].control &= ~kWaveIrqPending;
    wave_pending &= wave_pending - 1;
    if (wave_pending == 0) irq_status &= ~kStatusWave;
    return static_cast<uint8_t>(0x60 | i);  // bit 7 low: wave interrupt pending
  }

  // The selected register as a read returns it (reads of voice registers use 0x80 + n).
  uint16_t ReadRegister(bool with_side_effects) {
    const uint8_t reg = register_select;
    if (reg >= 0x80 && reg <= 0x8D) {
      CatchUp(voice_select & 0x1F);
      const Voice& v = voices[voice_select & 0x1F];
      switch (reg & 0x0F) {
        case kRegVoiceControl:
          return v.control;
        case kRegPositionHigh:
          return static_cast<uint16_t>(v.position >> 16);
        case kRegPositionLow:
          return static_cast<uint16_t>(v.position);
        default:
          return v.regs[reg & 0x0F];
      }
    }
    if (reg == kRegReadActiveVoices) return active_voices_register;
    if (reg == kRegInterruptSource) return with_side_effects ? ReadInterruptSource() : 0;
    if (reg >= 0x40 && reg <= 0x4F) {
      // DMA control and sampling control report their (never pending) interrupt in bit 6.
      if (reg == kRegDmaControl || reg == kRegSamplingControl) return globals[reg - 0x40] & ~0x40;
      if (reg == kRegTimerControl) return timer_control;
      if (reg == kRegReset) return reset;
      return globals[reg - 0x40];
    }
    return 0xFF;
  }

  bool ReadIsWord() const {
    const uint8_t reg = register_select;
    return (reg >= 0x80 && reg <= 0x8D && IsWordRegister(reg & 0x0F)) || reg == 0x42 || reg == 0x43;
  }
};

// The card comes up held in reset, as after power-on: silent until register 0x4C runs it.
Gf1::Gf1(uint16_t base) : base_(base), state_(new State) { state_->HoldReset(); }

Gf1::~Gf1() { delete state_; }

bool Gf1::Claims(uint16_t port) const {
  const uint16_t offset = static_cast<uint16_t>(port - base_);
  return offset <= kCardLowSpanEnd || (offset >= kCardHighSpanStart && offset <= kCardHighSpanEnd);
}

uint8_t Gf1::In8(uint16_t port) {
  State& s = *state_;
  switch (static_cast<uint16_t>(port - base_)) {
    case kCardIrqStatus:
      return s.irq_status;
    case kCardTimerControl:
      return s.expiry_flags;
    case kCardVoiceSelect:
      return s.voice_select;
    case kCardRegisterSelect:
      return s.register_select;
    case kCardDataLow:
      return s.ReadIsWord() ? static_cast<uint8_t>(s.ReadRegister(false)) : 0;
    case kCardDataHigh: {
      const uint16_t value = s.ReadRegister(true);
      return static_cast<uint8_t>(s.ReadIsWord() ? value >> 8 : value);
    }
    case kCardDramData:
      return s.dram[s.DramAddress()];
    default:
      return 0xFF;
  }
}

void Gf1::Out8(uint16_t port, uint8_t value) {
  State& s = *state_;
  switch (static_cast<uint16_t>(port - base_)) {
    case kCardMixControl:
      s.mix_control = value;
      break;
    case kCardTimerControl:
      s.timer_index = value;
      break;
    case kCardTimerData:
      if (s.timer_index == 4) s.WriteTimerData(value);
      break;
    case kCardIrqDmaLatch:
      // The DMA latch is accepted and ignored: the stand-in has no DMA.
      if (s.mix_control & kMixSelectIrqLatch) s.irq_line = kLatchLines[value & 7];
      break;
    case kCardVoiceSelect:
      s.voice_select = value;
      break;
    case kCardRegisterSelect:
      s.register_select = value;
      break;
    case kCardDataLow:
      s.data_low = value;
      break;
    case kCardDataHigh:
      s.WriteRegister(IsWordRegister(s.register_select)
                          ? static_cast<uint16_t>((value << 8) | s.data_low)
                          : value);
      break;
    case kCardDramData: {
      const uint32_t address = s.DramAddress();
      s.CatchUpAll();  // voices behind the cursor must not read the new byte
      s.dram[address] = value;
      if (address == 0) s.dram[kDramSize] = value;  // guard copy for interpolation
      break;
    }
    default:
      break;
  }
}

void Gf1::Out16(uint16_t port, uint16_t value) {
  if (static_cast<uint16_t>(port - base_) == kCardDataLow) {
    state_->data_low = static_cast<uint8_t>(value);
    state_->WriteRegister(IsWordRegister(state_->register_select) ? value : value >> 8);
    return;
  }
  PortDevice::Out16(port, value);
}

double Gf1::OutputRate() const { return static_cast<double>(kClockHz) / state_->active_voices; }

int Gf1::ActiveVoices() const { return state_->active_voices; }

void Gf1::Render(int16_t* out, int frames) {
  State& s = *state_;
  int done = 0;
  for (;;) {
    // Events at the very start (or left at the end of the previous call) run first.
    s.FireDueTimers();
    if (s.wave_raised) s.RaiseWaveIrq();
    if (done == frames) return;
    const int count = std::min(frames - done, kChunk);
    s.RenderChunk(out + 2 * done, count);
    done += count;
  }
}

void Gf1::SetIrqCallback(IrqCallback callback, void* context) {
  state_->callback = callback;
  state_->callback_context = context;
}

int Gf1::IrqLine() const { return state_->irq_line; }

double Gf1::PeakLevel() const { return state_->peak; }

const uint8_t* Gf1::Dram() const { return state_->dram.get(); }

}  // namespace intro::machine
