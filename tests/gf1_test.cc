// The software GF1 driven through its ports, the way the player drives the card.
#include "machine/gf1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <vector>

#include "machine/ports.h"

namespace {

using intro::machine::Gf1;

// The other port constants are offsets from this base. Register access is indirect: a register
// number goes to kRegisterSelect, then its value passes through kDataLow and kDataHigh, so a data
// access always refers to the register selected last.
constexpr uint16_t kBase = 0x220;
constexpr uint16_t kMixControl = kBase + intro::kCardMixControl;
constexpr uint16_t kIrqStatus = kBase + intro::kCardIrqStatus;
constexpr uint16_t kTimerCommand = kBase + intro::kCardTimerControl;
constexpr uint16_t kTimerData = kBase + intro::kCardTimerData;
constexpr uint16_t kLatch = kBase + intro::kCardIrqDmaLatch;
constexpr uint16_t kVoiceSelect = kBase + intro::kCardVoiceSelect;
constexpr uint16_t kRegisterSelect = kBase + intro::kCardRegisterSelect;
constexpr uint16_t kDataLow = kBase + intro::kCardDataLow;
constexpr uint16_t kDataHigh = kBase + intro::kCardDataHigh;
constexpr uint16_t kDramData = kBase + intro::kCardDramData;

// One voice at full volume, panned left: a sample value x comes out as x * 256 / sqrt(2).
constexpr double kFullScale = 256.0 / std::numbers::sqrt2;

// A voice address is held as bytes with 9 fraction bits and split over two 16-bit registers: the
// high word takes address bits 7 and up, the low word takes bits 0 to 6 above the fraction. For
// 0x2345 the halves are 0x0046 and 0x8A00, and 0x00468A00 is 0x2345 << 9.
uint16_t AddressHigh(uint32_t address) { return static_cast<uint16_t>(address >> 7); }
uint16_t AddressLow(uint32_t address) { return static_cast<uint16_t>((address & 0x7F) << 9); }

// `period` is in bytes per cycle and the phase starts at zero. The amplitude must stay within 127,
// since the rounded value is cast to a signed byte.
std::vector<int8_t> Sine(int length, int period, double amplitude = 100.0) {
  std::vector<int8_t> bytes(length);
  for (int i = 0; i < length; ++i) {
    bytes[i] =
        static_cast<int8_t>(std::lrint(amplitude * std::sin(2.0 * std::numbers::pi * i / period)));
  }
  return bytes;
}

std::vector<int8_t> Constant(int length, int8_t value) {
  return std::vector<int8_t>(length, value);
}

// The defaults give a forward one-shot at one byte per sample, full volume, panned left. Addresses
// are byte addresses. A frequency of 1024 advances 1024 >> 1 = 512 steps of 1/512 byte. The
// control bits used here are 0x08 for looping, 0x10 for bouncing between the loop points, 0x20 for
// the voice interrupt and 0x40 for playing backward. Designated initializers must name the fields
// in this order.
struct VoiceSetup {
  uint32_t start = 0;
  uint32_t loop = 0;
  uint32_t end = 0;
  uint16_t frequency = 1024;
  uint16_t volume = 0xFFF0;
  uint8_t pan = 0;
  uint8_t control = 0;
};

// Drives a card at kBase through its ports.
class Card {
 public:
  Gf1 gf1{kBase};

  // A byte register takes its value through the high data port. The selection stays in place
  // afterwards, so code that runs from the interrupt handler changes it for whoever comes next.
  void Write8(uint8_t reg, uint8_t value) {
    gf1.Out8(kRegisterSelect, reg);
    gf1.Out8(kDataHigh, value);
  }
  // One 16-bit write at the low data port carries both halves of the register.
  void Write16(uint8_t reg, uint16_t value) {
    gf1.Out8(kRegisterSelect, reg);
    gf1.Out16(kDataLow, value);
  }
  uint8_t Read8(uint8_t reg) {
    gf1.Out8(kRegisterSelect, reg);
    return gf1.In8(kDataHigh);
  }
  // Voice registers read back at their write number plus 0x80, so 0x81 returns what was written to
  // 0x01. One selection serves both byte reads: 0x34 from the low port and 0x12 from the high port
  // make 0x1234.
  uint16_t Read16(uint8_t reg) {
    gf1.Out8(kRegisterSelect, reg);
    const uint8_t low = gf1.In8(kDataLow);
    return static_cast<uint16_t>((gf1.In8(kDataHigh) << 8) | low);
  }
  // The voice selection outlives the call, so a later Read8 or Write8 of a voice register goes to
  // this voice until another one is selected.
  uint8_t VoiceRead8(int voice, uint8_t reg) {
    gf1.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    return Read8(reg);
  }
  void VoiceWrite8(int voice, uint8_t reg, uint8_t value) {
    gf1.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    Write8(reg, value);
  }
  void VoiceWrite16(int voice, uint8_t reg, uint16_t value) {
    gf1.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    Write16(reg, value);
  }
  // The position as a byte address with 9 fraction bits.
  uint32_t Position(int voice) {
    gf1.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    // The high word holds 13 address bits, bits 7 to 19, and the mask drops everything above them.
    // Both words are read with no rendering in between, so they belong to the same sample.
    const uint32_t high = Read16(0x8A) & 0x1FFF;
    return (high << 16) | Read16(0x8B);
  }

  // The byte-by-byte upload: high address, low address word, then the byte.
  void Poke(uint32_t address, const std::vector<int8_t>& bytes) {
    for (int8_t b : bytes) {
      // The full address is sent again for each byte, so the upload does not depend on the card
      // advancing it. Going from 0x0FFFF to 0x10000, the high part changes from 0 to 1 along with
      // the low word.
      Write8(0x44, static_cast<uint8_t>(address >> 16));
      Write16(0x43, static_cast<uint16_t>(address));
      gf1.Out8(kDramData, static_cast<uint8_t>(b));
      ++address;
    }
  }

  // Out of reset with 16 active voices, output and interrupts on.
  void Start16Voices() {
    // Writing 0 holds the card in reset, which also puts the voice count back to 14, so the count
    // in 0x0E has to be set again after the release. The final 7 combines running (bit 0), the
    // output (bit 1) and the interrupts (bit 2).
    Write8(0x4C, 0);
    Write8(0x4C, 1);
    // The low five bits hold the number of voices minus one: 0xCF gives 15 + 1 = 16, for an output
    // rate of 617,400 / 16 = 38,587.5 Hz.
    Write8(0x0E, 0xCF);
    Write8(0x4C, 7);
  }

  // The voice is muted and stopped before its addresses change, and gets its control byte and then
  // its volume last. Registers 0x0A and 0x0B hold the current position, which Position reads back
  // through 0x8A and 0x8B. No interrupt may select another voice halfway, because the selection is
  // made once at the top.
  void StartVoice(int voice, const VoiceSetup& v) {
    gf1.Out8(kVoiceSelect, static_cast<uint8_t>(voice));
    Write8(0x0C, v.pan);
    Write16(0x09, 0);
    Write8(0x00, 2);
    Write16(0x0A, AddressHigh(v.start));
    Write16(0x0B, AddressLow(v.start));
    Write16(0x02, AddressHigh(v.loop));
    Write16(0x03, AddressLow(v.loop));
    Write16(0x04, AddressHigh(v.end));
    Write16(0x05, AddressLow(v.end));
    Write16(0x01, v.frequency);
    Write8(0x00, v.control);
    Write16(0x09, v.volume);
  }

  // The latch sequence of the player for latch code `code`, ending with mix control 0x09.
  void ProgramLatches(uint8_t code) {
    // Bit 6 of the mix control decides which latch the next write to kLatch reaches: 0x08 leads to
    // the DMA latch and 0x48 to the IRQ latch. Bit 3 stays set in the last value too, since
    // without it the card does not call the interrupt callback.
    gf1.Out8(kMixControl, 0x08);
    gf1.Out8(kLatch, 0x81);
    gf1.Out8(kMixControl, 0x48);
    gf1.Out8(kLatch, code);
    gf1.Out8(kMixControl, 0x08);
    gf1.Out8(kLatch, 0x01);
    gf1.Out8(kMixControl, 0x48);
    gf1.Out8(kLatch, code);
    gf1.Out8(kMixControl, 0x09);
  }

  // The timer counts up from `count` in steps of 80 us, so its period is (256 - count) x 80 us:
  // 0xFB gives 5 x 80 = 400 us. Bit 2 of register 0x45 enables the interrupt; the write of 1 to
  // the timer data port is what starts the counting.
  void StartTimer1(uint8_t count) {
    Write8(0x46, count);
    Write8(0x45, 4);
    gf1.Out8(kTimerCommand, 4);
    gf1.Out8(kTimerData, 1);
  }

  // Clearing the enable bit drops the pending timer 1 status, and setting it again lets the next
  // expiry raise the interrupt. Both writes are needed: the first alone leaves the interrupt off.
  // The second enables timer 1 only, so timer 2 needs its own sequence.
  void Acknowledge() {
    Write8(0x45, 0);
    Write8(0x45, 4);
  }

  // Returns interleaved frames, left at 2 * i and right at 2 * i + 1. The buffer starts out as
  // 0x5555 so that a frame the card fails to write shows up as sound in the silence checks.
  std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames), 0x5555);
    gf1.Render(out.data(), frames);
    return out;
  }
};

// Calls a std::function from the card's interrupt.
struct IrqRecorder {
  // Must be set before an interrupt can arrive, because calling an empty std::function throws. The
  // card keeps a pointer to the recorder as its callback context, so the recorder has to stay at
  // the same address while the card renders.
  std::function<void(int)> handler;
  static void Call(void* context, int irq) { static_cast<IrqRecorder*>(context)->handler(irq); }
};

// Counts the steps from negative to zero or above on the left channel, one per cycle of a tone.
// Each frame is compared with the one before it, so a crossing exactly at `from` is not counted;
// callers allow for an error of one. `to` is cut to the number of frames.
int RisingCrossings(const std::vector<int16_t>& stereo, size_t from = 0, size_t to = SIZE_MAX) {
  int count = 0;
  to = std::min(to, stereo.size() / 2);
  for (size_t i = from + 1; i < to; ++i) {
    count += stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0;
  }
  return count;
}

// Checks both channels for exact zeros over frames `from` up to but not including `to`. Unlike
// RisingCrossings it does not cut the range, so `to` must not exceed the rendered length.
bool Silent(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  for (size_t i = 2 * from; i < 2 * to; ++i) {
    if (stereo[i] != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Ports and output rate.

TEST(Gf1Ports, ClaimsTheTwoPortRanges) {
  // The ranges are sixteen ports from the base and eight ports from base + 0x100. The checks sit
  // on both sides of each edge, and the card at 0x240 shows that the ranges move with the base.
  Gf1 card(kBase);
  const struct {
    uint16_t port;
    bool claimed;
  } cases[] = {{0x21F, false}, {0x220, true},  {0x226, true},  {0x22F, true},
               {0x230, false}, {0x31F, false}, {0x320, true},  {0x322, true},
               {0x327, true},  {0x328, false}, {0x300, false}, {0x422, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(card.Claims(c.port), c.claimed) << std::hex << c.port;
  }
  EXPECT_EQ(card.base(), kBase);
  EXPECT_TRUE(Gf1(0x240).Claims(0x346));
  EXPECT_FALSE(Gf1(0x240).Claims(0x326));
}

TEST(Gf1Ports, OutputRateFollowsActiveVoices) {
  const struct {
    uint8_t active;
    double rate;
  } cases[] = {{0xCD, 44100.0},  {0xCF, 38587.5}, {0xD3, 30870.0},
               {0xDF, 19293.75}, {0xC0, 44100.0},  // fewer than 14 counts as 14
               {0x0F, 38587.5}};
  // Each rate is 617,400 divided by the voice count: 0xD3 holds 19, so 20 voices and 30,870 Hz.
  // The top bits do not matter to the rate, as 0x0F and 0xCF agree, but the register still reads
  // back exactly as written, even where the count is raised to 14.
  for (const auto& c : cases) {
    Card card;
    EXPECT_DOUBLE_EQ(card.gf1.OutputRate(), 44100.0);  // 14 voices out of reset
    card.Write8(0x4C, 1);
    card.Write8(0x0E, c.active);
    EXPECT_DOUBLE_EQ(card.gf1.OutputRate(), c.rate) << std::hex << int{c.active};
    EXPECT_EQ(card.Read8(0x8E), c.active);
  }
}

TEST(Gf1Ports, DramStoresBytesAtTheTwentyBitAddress) {
  Card card;
  const struct {
    uint32_t address;
    uint8_t value;
  } cases[] = {{0x00000, 0x80}, {0x0007F, 0x01}, {0x00080, 0xFF}, {0x0FFFF, 0x7F},
               {0x10000, 0x42}, {0x8ABCD, 0xA5}, {0xFFFFF, 0x5A}};
  for (const auto& c : cases) {
    card.Poke(c.address, {static_cast<int8_t>(c.value)});
  }
  const uint8_t* dram = card.gf1.Dram();
  int nonzero = 0;
  // All seven stored values are nonzero, so a count of seven proves that no write also landed at a
  // second address and that the rest of the memory starts out as zero.
  for (uint32_t a = 0; a < (1u << 20); ++a) nonzero += dram[a] != 0;
  EXPECT_EQ(nonzero, 7);
  for (const auto& c : cases) {
    EXPECT_EQ(dram[c.address], c.value) << std::hex << c.address;
    card.Write8(0x44, static_cast<uint8_t>(c.address >> 16));
    card.Write16(0x43, static_cast<uint16_t>(c.address));
    EXPECT_EQ(card.gf1.In8(kDramData), c.value) << std::hex << c.address;
  }
  // Address bits above 19 are not decoded.
  card.Write8(0x44, 0x1F);
  // The two parts form 0x1FFFFF. Dropping bit 20 leaves 0xFFFFF, the last byte of the memory,
  // where 0x5A was stored.
  card.Write16(0x43, 0xFFFF);
  EXPECT_EQ(card.gf1.In8(kDramData), 0x5A);
}

TEST(Gf1Ports, WordRegistersTakeOneWordOrTwoBytes) {
  Card card;
  card.Write8(0x4C, 1);
  card.gf1.Out8(kVoiceSelect, 3);
  card.gf1.Out8(kRegisterSelect, 0x01);
  // Two byte writes, low port first, fill the same register as a single word write.
  card.gf1.Out8(kDataLow, 0x34);
  card.gf1.Out8(kDataHigh, 0x12);
  EXPECT_EQ(card.Read16(0x81), 0x1234);
  card.Write16(0x01, 0xBEEF);
  EXPECT_EQ(card.Read16(0x81), 0xBEEF);
  // A byte register through a word write takes the high byte.
  card.Write16(0x0C, 0x0B00);
  EXPECT_EQ(card.Read8(0x8C), 0x0B);
  // Voice registers belong to the selected voice.
  EXPECT_EQ(card.VoiceRead8(2, 0x8C), 7);
  // VoiceRead8 moved the selection from voice 3 to voice 2, and the port reads that back. Voice 2
  // still had the pan of 7 that a reset leaves, so the write to voice 3 did not reach it.
  EXPECT_EQ(card.gf1.In8(kVoiceSelect), 2);
}

// These registers are read at the number they are written to, unlike the voice registers with
// their offset of 0x80.
TEST(Gf1Ports, GlobalRegistersReadBack) {
  Card card;
  card.Write8(0x4C, 1);
  card.Write8(0x41, 0x21);
  card.Write8(0x49, 0x03);
  card.Write8(0x46, 0xFB);
  EXPECT_EQ(card.Read8(0x41), 0x21);
  EXPECT_EQ(card.Read8(0x49), 0x03);
  EXPECT_EQ(card.Read8(0x46), 0xFB);
  EXPECT_EQ(card.Read8(0x4C), 1);
  EXPECT_EQ(card.Read8(0x8F), 0xE0);  // no voice interrupt pending
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 0);
}

// ---------------------------------------------------------------------------------------
// Voices.

struct PitchCase {
  uint8_t active;
  uint16_t frequency;
  double hertz;  // 617,400 / voices x (FC >> 1) / 512 / 64-byte period
};

class Gf1Pitch : public ::testing::TestWithParam<PitchCase> {};

// A full second is rendered, so the number of rising crossings is the pitch in hertz. The
// tolerance of 1.5 covers the fraction of a cycle at the end and the first cycle, which starts at
// zero and so has no crossing.
TEST_P(Gf1Pitch, LoopedSineHasTheExpectedPitch) {
  const PitchCase& c = GetParam();
  Card card;
  card.Write8(0x4C, 0);
  card.Write8(0x4C, 1);
  card.Write8(0x0E, c.active);
  card.Write8(0x4C, 7);
  constexpr uint32_t kStart = 0x2345;
  // Sixteen whole periods make the loop seamless: the sine after the last byte continues with the
  // first. The byte at the end address stays zero, which is also the sine's next value, so
  // interpolating towards it bends nothing.
  card.Poke(kStart, Sine(64 * 16, 64));
  card.StartVoice(5, {.start = kStart,
                      .loop = kStart,
                      .end = kStart + 64 * 16,
                      .frequency = c.frequency,
                      .control = 8});
  const int frames = static_cast<int>(std::lrint(card.gf1.OutputRate()));  // one second
  const std::vector<int16_t> out = card.Render(frames);
  EXPECT_NEAR(RisingCrossings(out), c.hertz, 1.5);
  EXPECT_EQ(card.VoiceRead8(5, 0x80) & 1, 0);  // still running
}

// For 0xCF and 1024 the voice reads one byte per sample, so 38,587.5 / 64 = 602.93 Hz. Frequency
// 1025 gives the same result, and 1 shifts down to a step of zero: the voice stays on its first
// byte, which is zero, and keeps running without a sound.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gf1Pitch,
    ::testing::Values(PitchCase{0xCF, 1024, 602.93}, PitchCase{0xCD, 1024, 689.06},
                      PitchCase{0xDF, 1024, 301.46}, PitchCase{0xCF, 220, 129.54},
                      PitchCase{0xCF, 1025, 602.93},  // bit 0 unused
                      PitchCase{0xCF, 4096, 2411.72}, PitchCase{0xCF, 1, 0.0}));

TEST(Gf1Voice, OneShotPlaysToTheEndAndStops) {
  // A constant sample across a 64 KiB boundary; after the end only silence.
  const struct {
    uint16_t frequency;
    // This is the length divided by the step, rounded up. At 3000 the step is 1500 / 512 byte, so
    // 2000 x 512 / 1500 = 682.7 gives 683 frames.
    int sounding;  // frames read before the position reaches the end
  } cases[] = {{1024, 2000}, {512, 4000}, {2048, 1000}, {3000, 683}};
  constexpr uint32_t kStart = 0x10000 - 700;
  constexpr uint32_t kEnd = kStart + 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    Card card;
    card.Start16Voices();
    card.Poke(kStart, Constant(2000, 50));
    card.StartVoice(0, {.start = kStart, .loop = kStart, .end = kEnd, .frequency = c.frequency});
    const std::vector<int16_t> out = card.Render(5000);
    for (int i = 0; i < c.sounding; ++i) ASSERT_GT(out[2 * i], 0) << i;
    EXPECT_TRUE(Silent(out, c.sounding, 5000));
    EXPECT_EQ(card.VoiceRead8(0, 0x80) & 1, 1);
    // The position is set to the end exactly, even if the last step went beyond it: 683 steps of
    // 1500 make 1,024,500, while the end lies 1,024,000 from the start.
    EXPECT_EQ(card.Position(0), kEnd << 9);
  }
}

TEST(Gf1Voice, OneShotSineKeepsItsPitch) {
  Card card;
  card.Start16Voices();
  card.Poke(0x400, Sine(2000, 40));
  card.StartVoice(1, {.start = 0x400, .loop = 0x400, .end = 0x400 + 2000});
  const std::vector<int16_t> out = card.Render(4000);
  EXPECT_NEAR(RisingCrossings(out, 0, 2000), 50, 1);
  // The last byte before the end is played: it lies one step before a full cycle, where the sine
  // is about -16, so its frame cannot be zero.
  EXPECT_NE(out[2 * 1999], 0);
  EXPECT_TRUE(Silent(out, 2000, 4000));
}

TEST(Gf1Voice, LoopKeepsPlayingInsideTheLoop) {
  // A positive attack before the loop start and a negative square inside the loop.
  constexpr uint32_t kStart = 0x5000;
  constexpr uint32_t kLoop = kStart + 300;
  constexpr uint32_t kEnd = kLoop + 400;
  Card card;
  card.Start16Voices();
  card.Poke(kStart, Constant(300, 60));
  std::vector<int8_t> square(401);
  // Twenty bytes high and twenty low make a period of 40, ten to a pass of 400 bytes. The extra
  // 401st byte lies at the end address and equals the first byte of the loop.
  for (int i = 0; i < 401; ++i) square[i] = (i / 20) % 2 ? -60 : 60;
  card.Poke(kLoop, square);
  card.StartVoice(2, {.start = kStart, .loop = kLoop, .end = kEnd, .control = 8});
  const std::vector<int16_t> out = card.Render(2 * 38588);
  for (int i = 0; i < 300; ++i) ASSERT_GT(out[2 * i], 0);
  // 10 square periods per pass of 400 frames, for the whole two seconds.
  for (int window = 300; window + 4000 <= 2 * 38588; window += 4000) {
    EXPECT_NEAR(RisingCrossings(out, window, window + 4000), 100, 1) << window;
  }
  EXPECT_EQ(card.VoiceRead8(2, 0x80) & 1, 0);
  const uint32_t position = card.Position(2);
  EXPECT_GE(position, kLoop << 9);
  // The end itself is excluded, because a looping voice has already wrapped by the time it reaches
  // that address.
  EXPECT_LT(position, kEnd << 9);
}

TEST(Gf1Voice, LoopKeepsTheOvershootFraction) {
  // 1.5 bytes a sample over a 10-byte loop: after n samples from the loop start the
  // position is the loop start plus (768 n mod 5120) in 1/512 byte.
  constexpr uint32_t kLoop = 0x3000;
  const int cases[] = {1, 6, 7, 13, 1000, 1001, 38587};
  for (int n : cases) {
    Card card;
    card.Start16Voices();
    card.StartVoice(
        0, {.start = kLoop, .loop = kLoop, .end = kLoop + 10, .frequency = 1536, .control = 8});
    card.Render(n);
    // For n = 7 the voice has moved 5376 steps, and 5376 - 5120 = 256 leaves it half a byte past
    // the loop start. Jumping to the bare loop start instead would lose that half byte and lower
    // the pitch a little on each pass. Only positions are checked, so no samples are loaded.
    EXPECT_EQ(card.Position(0), (kLoop << 9) + (768u * n) % 5120) << n;
  }
}

TEST(Gf1Voice, InterpolatesLinearlyBetweenTheByteAndTheNext) {
  // A ramp of 16 per byte; at 1/2 and 1/4 byte per sample the output steps by 8 and 4,
  // at 7/16 and 7/8 byte (fractions that do not repeat every four samples) by 7 and 14.
  std::vector<int8_t> ramp(8);
  for (int i = 0; i < 8; ++i) ramp[i] = static_cast<int8_t>(16 * i);
  const struct {
    uint16_t frequency;
    int per_sample;
  } cases[] = {{512, 8}, {256, 4}, {1024, 16}, {448, 7}, {896, 14}};
  for (const auto& c : cases) {
    Card card;
    card.Start16Voices();
    card.Poke(0x100, ramp);
    card.StartVoice(0, {.start = 0x100, .loop = 0x100, .end = 0x107, .frequency = c.frequency});
    const std::vector<int16_t> out = card.Render(64);
    // The end address is the last byte of the ramp, so seven byte intervals are played and that
    // byte serves only as the neighbour to interpolate towards. Seven intervals of 16 in steps of
    // 8 take 14 frames.
    const int frames = 7 * 16 / c.per_sample;
    for (int i = 0; i < frames; ++i) {
      // At frequency 512, frame 3 lies at byte 1.5, halfway between 16 and 32, so the sample is 24
      // = 8 x 3 before scaling.
      EXPECT_EQ(out[2 * i], std::lrint(c.per_sample * i * kFullScale))
          << c.frequency << " frame " << i;
      EXPECT_EQ(out[2 * i + 1], 0);
    }
    EXPECT_TRUE(Silent(out, frames, 64));
  }
}

TEST(Gf1Voice, BackwardOneShotPlaysDownToTheLoopStart) {
  std::vector<int8_t> ramp(41);
  for (int i = 0; i <= 40; ++i) ramp[i] = static_cast<int8_t>(3 * i);
  Card card;
  card.Start16Voices();
  card.Poke(0x700, ramp);
  // Going backward, the voice starts at the end address and the loop address is its lower limit.
  // Frame j reads byte 40 - j, and the voice stops on reaching byte 0, which gives 40 audible
  // frames.
  card.StartVoice(0, {.start = 0x700 + 40, .loop = 0x700, .end = 0x700 + 40, .control = 0x40});
  const std::vector<int16_t> out = card.Render(60);
  for (int j = 0; j < 40; ++j) {
    EXPECT_EQ(out[2 * j], std::lrint(3 * (40 - j) * kFullScale)) << j;
  }
  EXPECT_TRUE(Silent(out, 40, 60));
  // The stopped bit is set and the direction bit remains, so the control register still tells that
  // the voice was going down.
  EXPECT_EQ(card.VoiceRead8(0, 0x80) & 0x41, 0x41);
  EXPECT_EQ(card.Position(0), 0x700u << 9);
}

TEST(Gf1Voice, BidirectionalLoopBouncesBetweenTheLoopPoints) {
  // One byte a sample over a 100-byte loop: the position is a triangle of period 200.
  constexpr uint32_t kLoop = 0x7000;
  const int cases[] = {0, 5, 99, 100, 101, 150, 199, 200, 201, 1234, 38588};
  for (int n : cases) {
    Card card;
    card.Start16Voices();
    card.StartVoice(0, {.start = kLoop, .loop = kLoop, .end = kLoop + 100, .control = 0x18});
    card.Render(n);
    const int r = n % 200;
    // The first 100 samples of each 200 go up and the rest come down. At n = 150 the voice is back
    // at byte 50; at n = 100 it stands on the end with the direction bit already set, and at n =
    // 200 on the loop start with the bit clear again.
    const uint32_t expected = r < 100 ? kLoop + r : kLoop + 100 - (r - 100);
    EXPECT_EQ(card.Position(0), expected << 9) << n;
    EXPECT_EQ((card.VoiceRead8(0, 0x80) & 0x40) != 0, r >= 100) << n;
  }
}

TEST(Gf1Voice, StartPastTheEndPlaysOneSampleThenWrapsOrStops) {
  constexpr uint32_t kLoop = 0x1000;
  constexpr uint32_t kEnd = kLoop + 64;
  const struct {
    uint8_t control;
    uint32_t start;
    uint32_t after_one;  // position after one sample, in 1/512 byte
    bool stopped;
  } cases[] = {{0, kEnd + 10, kEnd << 9, true},
               {8, kEnd + 10, (kLoop + 11) << 9, false},
               {8, kEnd + 64 * 3 + 5, (kLoop + 6) << 9, false},
               {8, kEnd, (kLoop + 1) << 9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Card card;
    card.Start16Voices();
    card.StartVoice(0, {.start = c.start, .loop = kLoop, .end = kEnd, .control = c.control});
    card.Render(1);
    EXPECT_EQ(card.Position(0), c.after_one);
    EXPECT_EQ((card.VoiceRead8(0, 0x80) & 1) != 0, c.stopped);
  }
}

TEST(Gf1Voice, StopRequestSilencesAtOnce) {
  Card card;
  card.Start16Voices();
  card.Poke(0x800, Constant(1000, 40));
  card.StartVoice(3, {.start = 0x800, .loop = 0x800, .end = 0x800 + 1000, .control = 8});
  EXPECT_GT(card.Render(100)[198], 0);
  card.VoiceWrite8(3, 0x00, 2);
  // The write of 2 is a stop request; it reads back as 3 because the stopped bit is set right
  // away, without waiting for the next sample.
  EXPECT_EQ(card.VoiceRead8(3, 0x80), 3);
  const uint32_t position = card.Position(3);
  EXPECT_TRUE(Silent(card.Render(100), 0, 100));
  EXPECT_EQ(card.Position(3), position);
}

TEST(Gf1Voice, OnlyActiveVoicesPlay) {
  // Voice 20 sounds with 32 active voices, not with 16.
  for (const uint8_t active : {uint8_t{0xCF}, uint8_t{0xDF}}) {
    Card card;
    card.Write8(0x4C, 1);
    card.Write8(0x0E, active);
    card.Write8(0x4C, 3);
    card.Poke(0x900, Constant(100, 30));
    card.StartVoice(20, {.start = 0x900, .loop = 0x900, .end = 0x900 + 100, .control = 8});
    // Sixteen active voices are numbers 0 to 15, so voice 20 must be silent with 0xCF and audible
    // with 0xDF.
    EXPECT_EQ(Silent(card.Render(50), 0, 50), active == 0xCF);
  }
}

// ---------------------------------------------------------------------------------------
// Level: volume, pan, summing.

TEST(Gf1Level, VolumeWordFollowsTheLogCurve) {
  const struct {
    uint16_t word;
    double decibels;
  } cases[] = {{0xFFF0, 0.0},      {0xFFFF, 0.0},     {0xF000, -5.9971}, {0xE000, -12.0177},
               {0xB000, -30.0795}, {0xED00, -7.1259}, {0x0E00, -91.038}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Card card;
    card.Start16Voices();
    card.Poke(0x200, Constant(101, 64));
    card.StartVoice(0,
                    {.start = 0x200, .loop = 0x200, .end = 0x264, .volume = c.word, .control = 8});
    const std::vector<int16_t> out = card.Render(500);
    const double level = 64 * kFullScale * std::pow(10.0, c.decibels / 20.0);
    // PeakLevel is the level before rounding, so it can be held to a relative error, while the
    // output may be off by half a unit. The quietest case has a level of about 0.33, which rounds
    // to a zero output but still shows in the peak.
    EXPECT_NEAR(card.gf1.PeakLevel(), level, level * 1e-4);
    EXPECT_NEAR(out[2 * 499], level, 0.51);
  }
}

TEST(Gf1Level, VolumeZeroIsSilence) {
  Card card;
  card.Start16Voices();
  card.Poke(0x200, Constant(101, 127));
  card.StartVoice(0, {.start = 0x200, .loop = 0x200, .end = 0x264, .volume = 0, .control = 8});
  EXPECT_TRUE(Silent(card.Render(450), 0, 450));
  // Zero volume is a case of its own. The log curve would still give about -96.3 dB here, a peak
  // of roughly 0.35 instead of exactly zero.
  EXPECT_EQ(card.gf1.PeakLevel(), 0.0);
  EXPECT_EQ(card.Position(0), (0x200u + 50) << 9);  // it still runs
}

TEST(Gf1Level, PanUsesTheConstantPowerLaw) {
  const double full = 100 * kFullScale;
  const struct {
    uint8_t pan;
    double left;
    double right;
  } cases[] = {{0, 1.0, 0.0},           {15, 0.0, 1.0},          {7, 0.730297, 0.683130},
               {8, 0.683130, 0.730297}, {3, 0.894427, 0.447214}, {12, 0.447214, 0.894427},
               {0x1F, 0.0, 1.0}};  // only the low four bits count
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.pan});
    Card card;
    card.Start16Voices();
    card.Poke(0x200, Constant(101, 100));
    card.StartVoice(4, {.start = 0x200, .loop = 0x200, .end = 0x264, .pan = c.pan, .control = 8});
    const std::vector<int16_t> out = card.Render(10);
    EXPECT_NEAR(out[18], full * c.left, 0.6);
    EXPECT_NEAR(out[19], full * c.right, 0.6);
  }
}

TEST(Gf1Level, VoicesSumAndClampAtSixteenBits) {
  const struct {
    int8_t value;
    int voices;
    int16_t output;
    double peak;
  } cases[] = {{100, 1, 18102, 18101.93},
               {100, 2, 32767, 36203.87},
               {-128, 2, -32768, 46340.95},
               {127, 2, 32767, 45978.91},
               {-50, 3, -27153, 27152.90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    Card card;
    card.Start16Voices();
    card.Poke(0x200, Constant(101, c.value));
    for (int v = 0; v < c.voices; ++v) {
      card.StartVoice(v, {.start = 0x200, .loop = 0x200, .end = 0x264, .control = 8});
    }
    const std::vector<int16_t> out = card.Render(20);
    EXPECT_EQ(out[38], c.output);
    EXPECT_EQ(out[39], 0);
    EXPECT_NEAR(card.gf1.PeakLevel(), c.peak, 0.02);
  }
}

// ---------------------------------------------------------------------------------------
// Timers and interrupts.

// A card playing nothing, latched to IRQ 5, timer 1 at 400 us.
struct TimerCard : Card {
  // The card's callback context points to this member, so a TimerCard must not be copied or moved.
  // Each test sets the handler before it lets an interrupt happen.
  IrqRecorder recorder;
  TimerCard() {
    Start16Voices();
    gf1.SetIrqCallback(&IrqRecorder::Call, &recorder);
    ProgramLatches(2);
  }
};

TEST(Gf1Timer, FiresTwentyFiveHundredTimesASecondOnIrq5) {
  TimerCard card;
  int calls = 0;
  int status_seen = 0;
  card.recorder.handler = [&](int irq) {
    EXPECT_EQ(irq, 5);
    ++calls;
    const uint8_t status = card.gf1.In8(kIrqStatus);
    status_seen += (status & 4) != 0;
    EXPECT_EQ(card.gf1.In8(kIrqStatus), status);  // reading does not clear
    card.Acknowledge();
    card.Read8(0x8F);
  };
  card.StartTimer1(0xFB);
  EXPECT_EQ(card.gf1.IrqLine(), 5);
  // 38,588 frames are one second at 38,587.5 Hz, and 1 s / 400 us gives the 2500 calls.
  card.Render(38588);
  EXPECT_NEAR(calls, 2500, 1);
  EXPECT_EQ(status_seen, calls);
  EXPECT_EQ(card.gf1.In8(kIrqStatus) & 4, 0);  // acknowledged
}

TEST(Gf1Timer, ExpiresAtExactSamplePositions) {
  // 400 us is 15.435 samples: expiry k runs before sample ceil(15.435 k), without drift.
  TimerCard card;
  std::vector<int64_t> at;
  int64_t rendered = 0;
  card.recorder.handler = [&](int) {
    // The count goes up before each one-frame Render, so this records how many frames exist when
    // the handler runs, including the one being rendered.
    at.push_back(rendered);
    card.Acknowledge();
  };
  card.StartTimer1(0xFB);
  std::vector<int16_t> frame(2);
  for (int i = 0; i < 38588; ++i) {
    ++rendered;
    card.gf1.Render(frame.data(), 1);
  }
  ASSERT_EQ(at.size(), 2500u);
  for (int64_t k = 1; k <= 2500; ++k) {
    // Rounds up in integers: k = 1 gives (15,435 + 999) / 1000 = 16 and k = 2 gives 31,869 / 1000
    // = 31. The last expiry, at 38,587.5 samples, still falls within the 38,588 frames.
    ASSERT_EQ(at[k - 1], (k * 15435 + 999) / 1000) << k;
  }
}

TEST(Gf1Timer, HandlerWritesTakeEffectAtTheExpirySample) {
  // The handler mutes a constant voice: the silence starts at the first expiry's sample.
  TimerCard card;
  card.Poke(0x200, Constant(101, 50));
  card.StartVoice(0, {.start = 0x200, .loop = 0x200, .end = 0x264, .control = 8});
  card.recorder.handler = [&](int) {
    card.VoiceWrite16(0, 0x09, 0);
    card.Acknowledge();
  };
  card.StartTimer1(0xFB);
  const std::vector<int16_t> out = card.Render(100);
  // The first expiry at 15.435 samples is served once frames 0 to 15 are complete, so frame 16 is
  // the first to see the new volume, although a single Render call covers both sides.
  for (int i = 0; i < 16; ++i) EXPECT_GT(out[2 * i], 0) << i;
  EXPECT_TRUE(Silent(out, 16, 100));
}

TEST(Gf1Timer, HandlerSeesTheVoiceAtTheExpirySample) {
  // One byte a sample: at expiry k the position has moved ceil(15.435 k) bytes.
  TimerCard card;
  constexpr uint32_t kStart = 0x4000;
  card.StartVoice(9, {.start = kStart, .loop = kStart, .end = kStart + 60000, .control = 8});
  std::vector<uint32_t> positions;
  card.recorder.handler = [&](int) {
    positions.push_back(card.Position(9));
    card.Acknowledge();
  };
  card.StartTimer1(0xFB);
  card.Render(3000);
  // 3000 / 15.435 = 194.4, so 194 expiries. The voice end lies 60,000 bytes away, so no wrap
  // disturbs the positions.
  ASSERT_EQ(positions.size(), 194u);
  for (uint32_t k = 1; k <= positions.size(); ++k) {
    ASSERT_EQ(positions[k - 1], (kStart + (k * 15435 + 999) / 1000) << 9) << k;
  }
}

TEST(Gf1Timer, DramWrittenByTheHandlerPlaysFromThatSample) {
  TimerCard card;
  card.Poke(0x200, Constant(101, 50));
  card.StartVoice(0, {.start = 0x200, .loop = 0x200, .end = 0x264, .control = 8});
  card.recorder.handler = [&](int) {
    // The whole loop is overwritten while the voice plays it. The sign must flip at frame 16,
    // which rules out mixing samples ahead of an expiry still to come.
    card.Poke(0x200, Constant(101, -50));
    card.Acknowledge();
  };
  card.StartTimer1(0xFB);
  const std::vector<int16_t> out = card.Render(100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[2 * i] > 0, i < 16) << i;
}

TEST(Gf1Timer, PeriodFollowsTheCount) {
  const struct {
    int timer;
    uint8_t count;
    int per_second;
  } cases[] = {{1, 0xFB, 2500}, {1, 0xFF, 12500}, {1, 0xCE, 250},
               {1, 0x00, 48},   {2, 0xFB, 625},   {2, 0xFF, 3125}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    TimerCard card;
    int calls = 0;
    const uint8_t status_bit = c.timer == 1 ? 4 : 8;
    card.recorder.handler = [&](int) {
      ++calls;
      EXPECT_EQ(card.gf1.In8(kIrqStatus), status_bit);
      // The acknowledge is written out here because timer 2 has its own bit, 8, in both the status
      // and the enable register.
      card.Write8(0x45, 0);
      card.Write8(0x45, status_bit);
    };
    card.Write8(c.timer == 1 ? 0x46 : 0x47, c.count);
    card.Write8(0x45, status_bit);
    card.gf1.Out8(kTimerCommand, 4);
    card.gf1.Out8(kTimerData, c.timer == 1 ? 1 : 2);
    card.Render(38588);
    EXPECT_NEAR(calls, c.per_second, 1);
  }
}

TEST(Gf1Timer, NewCountTakesEffectFromTheNextPeriod) {
  TimerCard card;
  std::vector<int> at;
  int rendered = 0;
  card.recorder.handler = [&](int) {
    at.push_back(rendered);
    // The timer has already begun its second period when the handler runs, so the longer count of
    // 10 x 80 us applies from the third. In samples the expiries fall at 15.4, 30.9, 61.7 and
    // 92.6, each rounded up.
    if (at.size() == 1) card.Write8(0x46, 0xF6);  // 800 us
    card.Acknowledge();
  };
  card.StartTimer1(0xFB);
  std::vector<int16_t> frame(2);
  while (at.size() < 4) {
    ++rendered;
    card.gf1.Render(frame.data(), 1);
  }
  // 400, 800 (the running period), then 1600 and 2400 us.
  EXPECT_EQ(at, (std::vector<int>{16, 31, 62, 93}));
}

TEST(Gf1Timer, StatusStaysUntilAcknowledged) {
  TimerCard card;
  int calls = 0;
  card.recorder.handler = [&](int) { ++calls; };
  card.StartTimer1(0xFB);
  card.Render(1000);
  // Without the acknowledge the interrupt is raised once and stays pending.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 4);
  EXPECT_EQ(card.gf1.In8(kTimerCommand), 0xC0);  // timer 1 expired
  card.Write8(0x45, 0);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 0);
  // Enabling the interrupt again does not bring back the status that was cleared; it takes a new
  // expiry.
  card.Write8(0x45, 4);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 0);
  // Sixteen frames are longer than the 15.435-sample period, so at least one expiry falls within
  // them.
  card.Render(16);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 4);
  card.gf1.Out8(kTimerData, 0x80);  // resets the expiry flags only
  EXPECT_EQ(card.gf1.In8(kTimerCommand), 0);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 4);
}

TEST(Gf1Timer, NoCallbackWhenDisabledOrUngated) {
  enum Variant {
    kEnabled,
    kInterruptOff,
    kMixBit3Clear,
    kLatchNone,
    kNotStarted,
    kStopped,
    kNoCallback
  };
  const struct {
    Variant variant;
    // The gates act at different points. With the interrupt off, no status is raised at all; with
    // mix bit 3 clear, no IRQ latch or no callback, the status is raised but nobody is called, so
    // it stays at 4. In the enabled case the handler has acknowledged the last one.
    int calls;
    uint8_t status;  // timer 1 status bit at the end
  } cases[] = {{kEnabled, 2500, 0}, {kInterruptOff, 0, 0}, {kMixBit3Clear, 0, 4},
               {kLatchNone, 0, 4},  {kNotStarted, 0, 0},   {kStopped, 0, 0},
               {kNoCallback, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Card card;
    card.Start16Voices();
    int calls = 0;
    IrqRecorder recorder{[&](int) {
      ++calls;
      card.Acknowledge();
    }};
    if (c.variant != kNoCallback) card.gf1.SetIrqCallback(&IrqRecorder::Call, &recorder);
    if (c.variant != kLatchNone) card.ProgramLatches(2);
    // Has to come after ProgramLatches, which ends by setting bit 3.
    if (c.variant == kMixBit3Clear) card.gf1.Out8(kMixControl, 0x01);
    card.Write8(0x46, 0xFB);
    card.Write8(0x45, c.variant == kInterruptOff ? 0 : 4);
    card.gf1.Out8(kTimerCommand, 4);
    card.gf1.Out8(kTimerData, c.variant == kNotStarted ? 0 : 1);
    if (c.variant == kStopped) card.gf1.Out8(kTimerData, 0x20);
    card.Render(38588);
    EXPECT_NEAR(calls, c.calls, 1);
    EXPECT_EQ(card.gf1.In8(kIrqStatus) & 4, c.status);
  }
}

TEST(Gf1Timer, StopsWithTimerData0x20) {
  TimerCard card;
  int calls = 0;
  card.recorder.handler = [&](int) {
    ++calls;
    card.Acknowledge();
    // Stopping from inside the handler takes effect before the next expiry, so the tenth call is
    // the last.
    if (calls == 10) card.gf1.Out8(kTimerData, 0x20);
  };
  card.StartTimer1(0xFB);
  card.Render(38588);
  EXPECT_EQ(calls, 10);
}

TEST(Gf1Timer, LatchCodeSelectsTheLine) {
  const struct {
    uint8_t code;
    int line;
  } cases[] = {{1, 2}, {2, 5}, {3, 3}, {4, 7}, {5, 11}, {6, 12}, {7, 15}, {0x42, 5}};
  for (const auto& c : cases) {
    TimerCard card;
    EXPECT_EQ(Gf1(kBase).IrqLine(), -1);
    // Replaces the latch code 2 that the TimerCard constructor programmed. Code 0x42 selects the
    // same line as 2, so its bit 6 has no part in the choice.
    card.ProgramLatches(c.code);
    EXPECT_EQ(card.gf1.IrqLine(), c.line);
    std::vector<int> lines;
    card.recorder.handler = [&](int irq) {
      lines.push_back(irq);
      card.Acknowledge();
    };
    card.StartTimer1(0xFB);
    // Expiries fall at 16 and 31 frames, the third only at 47, so 40 frames give exactly two
    // calls.
    card.Render(40);
    EXPECT_EQ(lines, (std::vector<int>{c.line, c.line})) << int{c.code};
  }
}

TEST(Gf1Timer, DmaLatchWritesLeaveTheIrqLine) {
  Card card;
  card.ProgramLatches(4);
  card.gf1.Out8(kMixControl, 0x08);
  // Bit 6 of the mix control is clear, so this goes to the DMA latch. In the IRQ latch the code 3
  // would have changed the line from 7 to 3.
  card.gf1.Out8(kLatch, 0x03);
  EXPECT_EQ(card.gf1.IrqLine(), 7);
}

TEST(Gf1Timer, HandlerChangesLandAtTheSameSampleWhateverTheChunking) {
  // Every interrupt acknowledges; every 25th also retunes, repans and changes the volume
  // of the voices, as the player's ticks do. The output must not depend on how the
  // host slices the rendering.
  auto run = [](int piece) {
    TimerCard card;
    for (int v = 0; v < 4; ++v) {
      const uint32_t start = 0x1000 * (v + 1);
      card.Poke(start, Sine(500 + 37 * v, 31 + 7 * v));
      card.StartVoice(v, {.start = start,
                          .loop = start + 50,
                          .end = start + 500 + 37 * v,
                          .frequency = static_cast<uint16_t>(700 + 150 * v),
                          .volume = 0xE800,
                          .pan = static_cast<uint8_t>(4 * v),
                          .control = 8});
    }
    int calls = 0;
    card.recorder.handler = [&](int) {
      if (card.gf1.In8(kIrqStatus) & 4) card.Acknowledge();
      card.Read8(0x8F);
      if (++calls % 25 != 0) return;
      // Works through the voices in turn: call 25 changes voice 1, call 50 voice 2, call 75 voice
      // 3 and call 100 voice 0.
      const int v = (calls / 25) % 4;
      card.VoiceWrite16(v, 0x01, static_cast<uint16_t>(300 + (calls % 1300)));
      card.VoiceWrite8(v, 0x0C, static_cast<uint8_t>(calls % 16));
      card.VoiceWrite16(v, 0x09, static_cast<uint16_t>(0xD000 + (calls % 0x2F00)));
      // At multiples of 200 the voice picked above is number 0, since 200 / 25 = 8 is a multiple
      // of 4. Clearing its loop bit lets it run on to its end.
      if (calls % 200 == 0) card.VoiceWrite8(v, 0x00, 0);  // one-shot from here
    };
    card.StartTimer1(0xFB);
    std::vector<int16_t> out(2 * 38588);
    for (int done = 0; done < 38588; done += piece) {
      // The last piece is shortened to what is left, so each run produces the same 38,588 frames.
      card.gf1.Render(out.data() + 2 * done, std::min(piece, 38588 - done));
    }
    return out;
  };
  const std::vector<int16_t> whole = run(38588);
  // Makes sure the reference holds sound; equal runs of silence would prove nothing.
  EXPECT_GT(RisingCrossings(whole), 100);
  for (const int piece : {1, 7, 100, 4096}) {
    EXPECT_EQ(run(piece), whole) << piece;
  }
}

TEST(Gf1Timer, WaveInterruptAtTheEndOfOneShots) {
  // Voices 6 and 9 end on the same sample; 0x8F names them lowest first.
  TimerCard card;
  card.Poke(0x600, Constant(300, 20));
  std::vector<int> at;
  int rendered = 0;
  card.recorder.handler = [&](int irq) {
    EXPECT_EQ(irq, 5);
    at.push_back(rendered);
    EXPECT_EQ(card.gf1.In8(kIrqStatus), 0x20);
    // Read before register 0x8F, because reading that register clears the pending bit of the voice
    // it names.
    EXPECT_EQ(card.VoiceRead8(6, 0x80) & 0x81, 0x81);  // stopped, interrupt pending
    // The low five bits are the voice number, and a clear bit 7 says that its interrupt is
    // pending: 0x66 names voice 6, 0x69 voice 9. Each read takes one voice off, and 0xE0 means
    // none is left.
    EXPECT_EQ(card.Read8(0x8F), 0x66);
    EXPECT_EQ(card.gf1.In8(kIrqStatus), 0x20);  // voice 9 still pending
    EXPECT_EQ(card.Read8(0x8F), 0x69);
    EXPECT_EQ(card.Read8(0x8F), 0xE0);
    EXPECT_EQ(card.gf1.In8(kIrqStatus), 0);
    EXPECT_EQ(card.VoiceRead8(9, 0x80), 0x21);
  };
  for (int v : {6, 9}) {
    card.StartVoice(v, {.start = 0x600, .loop = 0x600, .end = 0x600 + 300, .control = 0x20});
  }
  std::vector<int16_t> frame(2);
  for (int i = 0; i < 400; ++i) {
    ++rendered;
    card.gf1.Render(frame.data(), 1);
  }
  // One byte per sample over 300 bytes ends both voices at frame 300, and a single call serves the
  // two.
  EXPECT_EQ(at, std::vector<int>{300});
}

TEST(Gf1Timer, WaveInterruptOnEveryLoopPass) {
  const struct {
    uint8_t reset;
    int calls;                    // in 1000 frames of a 64-byte loop entered at its start
  } cases[] = {{7, 15}, {3, 0}};  // reset bit 2 gates the voice interrupts
  for (const auto& c : cases) {
    TimerCard card;
    card.Write8(0x4C, c.reset);
    int calls = 0;
    card.recorder.handler = [&](int) {
      ++calls;
      card.Read8(0x8F);
    };
    card.StartVoice(1, {.start = 0x800, .loop = 0x800, .end = 0x840, .control = 0x28});
    card.Render(1000);
    EXPECT_EQ(calls, c.calls) << int{c.reset};
    // Without the gate the voice still marks its interrupt as pending, and with no handler to read
    // 0x8F the mark stays. The voice is not stopped in either case.
    EXPECT_EQ(card.VoiceRead8(1, 0x80) & 0x81, c.reset == 7 ? 0 : 0x80);
  }
}

// ---------------------------------------------------------------------------------------
// Reset register.

TEST(Gf1Reset, OutputOnlyWhileRunningWithTheDacOn) {
  const struct {
    uint8_t reset;
    bool sound;
    bool moves;
  } cases[] = {{0, false, false}, {1, false, true}, {2, false, false},
               {3, true, true},   {7, true, true},  {5, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.reset});
    Card card;
    card.Start16Voices();
    card.Poke(0x200, Constant(101, 40));
    card.StartVoice(0, {.start = 0x200, .loop = 0x200, .end = 0x264, .control = 8});
    card.Write8(0x4C, c.reset);
    // Taken after the reset write, so that a change made by the write itself does not pass for
    // movement. Fifty frames on a 100-byte loop cannot come back to the same place.
    const uint32_t before = card.Position(0);
    const std::vector<int16_t> out = card.Render(50);
    EXPECT_EQ(!Silent(out, 0, 50), c.sound);
    EXPECT_EQ(card.Position(0) != before, c.moves);
  }
}

TEST(Gf1Reset, HoldingResetClearsVoicesTimersAndInterrupts) {
  TimerCard card;
  card.Poke(0x200, Constant(101, 40));
  for (int v = 0; v < 16; ++v) {
    card.StartVoice(v, {.start = 0x200,
                        .loop = 0x200,
                        .end = 0x264,
                        .volume = 0xF000,
                        .pan = static_cast<uint8_t>(v),
                        .control = 8});
  }
  int calls = 0;
  card.recorder.handler = [&](int) { ++calls; };
  card.StartTimer1(0xFB);
  card.Render(100);
  // The handler does not acknowledge, so later expiries add no calls and the status is still
  // pending when the reset comes.
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(card.gf1.In8(kIrqStatus), 4);

  card.Write8(0x4C, 0);
  EXPECT_EQ(card.gf1.In8(kIrqStatus), 0);
  EXPECT_DOUBLE_EQ(card.gf1.OutputRate(), 44100.0);
  EXPECT_EQ(card.Read8(0x45), 0);
  // The reset reaches all 32 voices, including those above the 16 that were active.
  for (int v = 0; v < 32; ++v) {
    EXPECT_EQ(card.VoiceRead8(v, 0x80), 3) << v;
    EXPECT_EQ(card.Read16(0x89), 0) << v;
    EXPECT_EQ(card.Read8(0x8C), 7) << v;
  }
  card.Write8(0x4C, 7);
  // Enables the timer 1 interrupt again, so a timer still running would be heard. One second
  // without another call shows that the reset stopped it.
  card.Acknowledge();
  card.Render(38588);
  EXPECT_EQ(calls, 1);  // the timer stays stopped until started again
  EXPECT_EQ(card.Read8(0x8F), 0xE0);
  EXPECT_EQ(card.gf1.Dram()[0x200], 40);  // sample memory survives the reset
}

TEST(Gf1Reset, ResetFromTheHandlerSilencesFromThatSample) {
  TimerCard card;
  card.Poke(0x200, Constant(101, 40));
  card.StartVoice(0, {.start = 0x200, .loop = 0x200, .end = 0x264, .control = 8});
  card.recorder.handler = [&](int) {
    // This is the sequence of Start16Voices run from inside Render. The voice stays silent after
    // the card is back on, because the reset stopped it and set its volume to zero.
    card.Write8(0x4C, 0);
    card.Write8(0x4C, 1);
    card.Write8(0x0E, 0xCF);
    card.Write8(0x4C, 7);
  };
  card.StartTimer1(0xFB);
  const std::vector<int16_t> out = card.Render(100);
  for (int i = 0; i < 16; ++i) EXPECT_GT(out[2 * i], 0) << i;
  EXPECT_TRUE(Silent(out, 16, 100));
}

}  // namespace
