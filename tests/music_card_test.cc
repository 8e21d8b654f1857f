/*
 * Checks what the card driver sends to its I/O ports and what the emulated card makes of it. A
 * typical test starts the port log, calls one driver routine, takes the log and compares it event
 * by event with a sequence put together by small helpers, so a reordered write fails as well as a
 * wrong value. The expected sequences are absolute port numbers, so they hold only for the base
 * port and IRQ that the fixture sets. Timer tests move machine time forward to make interrupts
 * arrive, and rely on the order reset, zero-length advance, timer start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "music/card_config.h"
#include "music/gus.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music_fixture.h"

namespace intro::music {
namespace {

using machine::PortEvent;
using test::DecodeRegisterWrites;
using test::MusicTest;
using test::RegisterWrite;
using test::WritesTo;

// Has to equal the CardBasePort set in MusicTest::SetUp; every port constant below is derived from
// it, so changing one alone makes the logs disagree.
constexpr uint16_t kBase = 0x220;
constexpr uint16_t kMix = kBase + kCardMixControl;
constexpr uint16_t kStatus = kBase + kCardIrqStatus;
constexpr uint16_t kTimerCommand = kBase + kCardTimerControl;
constexpr uint16_t kTimerData = kBase + kCardTimerData;
constexpr uint16_t kLatch = kBase + kCardIrqDmaLatch;
constexpr uint16_t kVoice = kBase + kCardVoiceSelect;
constexpr uint16_t kSelect = kBase + kCardRegisterSelect;
constexpr uint16_t kDataLow = kBase + kCardDataLow;
constexpr uint16_t kDataHigh = kBase + kCardDataHigh;
constexpr uint16_t kDram = kBase + kCardDramData;

PortEvent Out(uint16_t port, uint16_t value) { return {PortEvent::kOut8, port, value}; }
PortEvent OutWord(uint16_t port, uint16_t value) { return {PortEvent::kOut16, port, value}; }

// Compares the log's kinds, ports and output values; input values are the card's.
void ExpectLog(const std::vector<PortEvent>& log, const std::vector<PortEvent>& expected) {
  // A fatal check, because the loop indexes both vectors by the log's length. It leaves only this
  // helper, so the calling test carries on with its next statement.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, expected[i].kind) << "event " << i;
    EXPECT_EQ(log[i].port, expected[i].port) << "event " << i;
    // Reads in the expected lists carry 0 as a filler. Tests that care about a read value look at
    // log[i].value themselves.
    if (expected[i].kind != PortEvent::kIn8) {
      EXPECT_EQ(log[i].value, expected[i].value) << "event " << i;
    }
  }
}

void AddSettleDelay(std::vector<PortEvent>& log) {
  // One settle delay is seven reads of port 0x300. The reads only pass time, so their values are
  // of no interest.
  for (int i = 0; i < 7; ++i) log.push_back({PortEvent::kIn8, 0x300, 0});
}

void AddRegisterByte(std::vector<PortEvent>& log, uint8_t reg, uint8_t value) {
  // The select has to come first: the data ports act on whichever register was selected last.
  log.push_back(Out(kSelect, reg));
  log.push_back(Out(kDataHigh, value));
}

void AddRegisterRead(std::vector<PortEvent>& log, uint8_t reg) {
  log.push_back(Out(kSelect, reg));
  log.push_back({PortEvent::kIn8, kDataHigh, 0});
}

// Bit 6 of the mix control steers the latch port: with 0x08 a write goes to the DMA latch, with
// 0x48 to the IRQ latch. Both are written twice, the DMA latch with 0x81 and then 0x01. For IRQ 5
// the latch port thus sees 0x81, 2, 0x01, 2.
std::vector<PortEvent> LatchWrites(uint8_t code) {
  return {Out(kMix, 0x08), Out(kLatch, 0x81), Out(kMix, 0x48), Out(kLatch, code),
          Out(kMix, 0x08), Out(kLatch, 0x01), Out(kMix, 0x48), Out(kLatch, code),
          Out(kVoice, 0),  Out(kMix, 0x09),   Out(kVoice, 0)};
}

// An IRQ line and the code the card's IRQ latch uses for it; the codes don't follow the line
// numbers, as 3 has code 3 but 5 has code 2.
struct LatchCase {
  uint8_t irq;
  uint8_t code;
};

class SetLatchesTest : public MusicTest, public ::testing::WithParamInterface<LatchCase> {};

TEST_P(SetLatchesTest, WritesBothLatchesTwiceInOrder) {
  // Overrides the IRQ 5 set by the fixture, before SetLatches turns it into a latch code.
  CardIrq = GetParam().irq;
  machine::StartPortLog();
  SetLatches();
  ExpectLog(machine::TakePortLog(), LatchWrites(GetParam().code));
  // Closes the loop through the emulated card: the code it received must decode to the line we
  // began with, so a wrong table entry can't pass by being wrong in the test too.
  EXPECT_EQ(machine::Card().IrqLine(), GetParam().irq);
}

INSTANTIATE_TEST_SUITE_P(Irqs, SetLatchesTest,
                         ::testing::Values(LatchCase{2, 1}, LatchCase{3, 3}, LatchCase{5, 2},
                                           LatchCase{7, 4}, LatchCase{11, 5}, LatchCase{12, 6},
                                           LatchCase{15, 7}));

TEST(IrqLatchCode, NoCodeForLinesTheLatchCannotSelect) {
  for (uint8_t irq : {0, 1, 4, 6, 8, 9, 10, 13, 14, 16, 255}) {
    EXPECT_EQ(IrqLatchCode(irq), 0) << int{irq};
  }
}

using CardResetTest = MusicTest;

TEST_F(CardResetTest, WritesTheResetSequenceInOrder) {
  // Code 2 belongs to IRQ 5, the line the fixture sets.
  std::vector<PortEvent> expected = LatchWrites(2);
  // Register 0x4C is the GF1 reset register: 0 holds the chip in reset and 1 releases it, each
  // followed by two settle delays so the chip can follow.
  AddRegisterByte(expected, 0x4C, 0);
  AddSettleDelay(expected);
  AddSettleDelay(expected);
  AddRegisterByte(expected, 0x4C, 1);
  AddSettleDelay(expected);
  AddSettleDelay(expected);
  AddRegisterByte(expected, 0x41, 0);
  AddRegisterByte(expected, 0x45, 0);
  AddRegisterByte(expected, 0x49, 0);
  // Sets the number of active voices, held as 0xC0 plus the count less one: 0xCF means 16.
  AddRegisterByte(expected, 0x0E, 0xCF);
  // Reading the status port and then registers 0x41, 0x49 and 0x8F drops DMA, sampling and voice
  // interrupts that are still pending.
  expected.push_back({PortEvent::kIn8, kStatus, 0});
  for (uint8_t reg : {0x41, 0x49, 0x8F}) AddRegisterRead(expected, reg);
  // The loop covers 32 voices although 16 are active, so no voice keeps an old state. Each gets
  // volume 0, then 3 in its voice control and 3 in its ramp control, which stops both.
  for (uint8_t voice = 0; voice < 32; ++voice) {
    expected.push_back(Out(kVoice, voice));
    expected.push_back(Out(kSelect, 0x09));
    expected.push_back(OutWord(kDataLow, 0));
    AddRegisterByte(expected, 0x00, 3);
    AddRegisterByte(expected, 0x0D, 3);
  }
  // Same reads as before the loop, to drop what the voices raised while they were being stopped.
  for (uint8_t reg : {0x41, 0x49, 0x8F}) AddRegisterRead(expected, reg);
  // Adds the output enable and the interrupt enable to the run bit. It comes after the voices are
  // quiet and the pending interrupts are gone.
  AddRegisterByte(expected, 0x4C, 7);
  for (uint8_t voice = 0; voice < 16; ++voice) {
    AddSettleDelay(expected);
    expected.push_back(Out(kVoice, voice));
    AddRegisterByte(expected, 0x0C, VoicePans[voice]);
  }
  machine::StartPortLog();
  CardReset();
  ExpectLog(machine::TakePortLog(), expected);
}

TEST_F(CardResetTest, StopsAll32VoicesAndPansTheFirst16) {
  machine::StartPortLog();
  CardReset();
  const std::vector<RegisterWrite> writes = DecodeRegisterWrites(machine::TakePortLog());
  for (uint8_t voice = 0; voice < 32; ++voice) {
    // Comparing with a one-element vector demands exactly one write, so a repeated write fails
    // just as a missing one does.
    EXPECT_EQ(WritesTo(writes, voice, 0x09), std::vector<uint16_t>{0}) << int{voice};
    EXPECT_EQ(WritesTo(writes, voice, 0x0D), std::vector<uint16_t>{3}) << int{voice};
    const std::vector<uint16_t> pans = WritesTo(writes, voice, 0x0C);
    if (voice < 16) {
      EXPECT_EQ(pans, std::vector<uint16_t>{VoicePans[voice]}) << int{voice};
    } else {
      EXPECT_TRUE(pans.empty()) << int{voice};
    }
  }
  for (uint8_t voice = 0; voice < 32; ++voice) {
    EXPECT_EQ(WritesTo(writes, voice, 0x00), std::vector<uint16_t>{3}) << int{voice};
  }
  EXPECT_EQ(VoicePans[0], 5);
  EXPECT_EQ(VoicePans[15], 12);
}

// What the port log held when a held interrupt was let through.
std::vector<PortEvent> log_at_interrupt;
// Globals, because the probe is installed as a plain interrupt handler and can't capture anything
// from the test.
int interrupts_taken = 0;

// Stands in for CardInterrupt. Taking the log here freezes the port traffic up to the moment of
// the interrupt; the write of 0x20 to port 0x20 is the end-of-interrupt that the controller needs
// before it delivers this line again.
void LogProbe() {
  ++interrupts_taken;
  log_at_interrupt = machine::TakePortLog();
  Out8(0x20, 0x20);
}

TEST_F(CardResetTest, LetsNoInterruptInBeforeTheChipRunsAgain) {
  interrupts_taken = 0;
  log_at_interrupt.clear();
  CardReset();
  // The reset changed the number of active voices; a zero-length advance lets the machine adopt
  // the new rate before the timer is started.
  machine::AdvanceMachineTime(0);
  StartTimer();
  // Must follow StartTimer, which puts its own handler on this vector. 0x0D is IRQ 5: 0x08 + 5.
  // The StopTimer at the end takes the probe off again.
  SetVector(0x0D, LogProbe);
  // Timer 1 expires while interrupts are disabled: the request waits at the controller.
  DisableInterrupts();
  // Half a millisecond is longer than one 400 us period and shorter than two, so one request is
  // waiting.
  machine::AdvanceMachineTime(0.5);
  ASSERT_EQ(interrupts_taken, 0);
  machine::StartPortLog();
  CardReset();
  ASSERT_EQ(interrupts_taken, 1);
  // The first chance is the enable after register 0x4C <- 7, not the end of the latches.
  ASSERT_GE(log_at_interrupt.size(), 2u);
  // The size check just above keeps size() - 2 from wrapping below zero.
  const PortEvent last[] = {log_at_interrupt[log_at_interrupt.size() - 2], log_at_interrupt.back()};
  EXPECT_EQ(last[0], Out(kSelect, 0x4C));
  EXPECT_EQ(last[1], Out(kDataHigh, 7));
  StopTimer();
}

using PokeDramTest = MusicTest;

// The DRAM address goes out in two parts: bits 16 and up to register 0x44, the low 16 bits to
// 0x43. For 0x12345 that is 0x01 and 0x2345. Register 0x43 is selected once and stays selected, so
// each byte needs just a new low word and the data.
TEST_F(PokeDramTest, TurnsUnsignedIntoSignedAndRewritesTheLowAddressEveryByte) {
  const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xFF};
  machine::StartPortLog();
  PokeDram(0x12345, bytes, 4);
  std::vector<PortEvent> expected;
  AddRegisterByte(expected, 0x44, 0x01);
  expected.push_back(Out(kSelect, 0x43));
  for (int i = 0; i < 4; ++i) {
    expected.push_back(OutWord(kDataLow, static_cast<uint16_t>(0x2345 + i)));
    // Flipping the top bit turns unsigned samples into signed ones: 0x00 becomes 0x80, the lowest
    // value, and 0x80 becomes 0x00, the middle.
    expected.push_back(Out(kDram, static_cast<uint8_t>(bytes[i] ^ 0x80)));
  }
  ExpectLog(machine::TakePortLog(), expected);
  // Reads the card's memory directly, to show that the address pair led to the intended bytes and
  // not just that the writes looked right.
  const uint8_t* dram = machine::Card().Dram();
  EXPECT_EQ(dram[0x12345], 0x80);
  EXPECT_EQ(dram[0x12346], 0xFF);
  EXPECT_EQ(dram[0x12347], 0x00);
  EXPECT_EQ(dram[0x12348], 0x7F);
}

TEST_F(PokeDramTest, RewritesTheHighPartAtA64KiBBoundary) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  machine::StartPortLog();
  PokeDram(0x2FFFE, bytes, 4);
  std::vector<PortEvent> expected;
  AddRegisterByte(expected, 0x44, 0x02);
  expected.push_back(Out(kSelect, 0x43));
  const uint16_t lows[] = {0xFFFE, 0xFFFF, 0x0000, 0x0001};
  for (int i = 0; i < 4; ++i) {
    expected.push_back(OutWord(kDataLow, lows[i]));
    expected.push_back(Out(kDram, static_cast<uint8_t>(bytes[i] ^ 0x80)));
    // After the second byte, at 0x2FFFF, the address carries into bit 16. The high part becomes
    // 0x03, and since writing it selected register 0x44, register 0x43 has to be selected again
    // before the next low word.
    if (i == 1) {
      AddRegisterByte(expected, 0x44, 0x03);
      expected.push_back(Out(kSelect, 0x43));
    }
  }
  ExpectLog(machine::TakePortLog(), expected);
  const uint8_t* dram = machine::Card().Dram();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dram[0x2FFFE + i], bytes[i] ^ 0x80) << i;
}

struct FrequencyCase {
  uint16_t period;
  uint16_t word;
};

// Word and period are inversely proportional: 1712 x 220, 856 x 440 and 428 x 880 give the same
// product, 376640. Fractions are dropped, so 27392, at about 13.75, gives 13. Period 5 would need
// about 75328, too much for 16 bits, while 6 still fits with 62794.
TEST_F(MusicTest, SetVoiceFrequencyWritesTheFrequencyWord) {
  // 1..5 would overflow the word and are taken as 6.
  const FrequencyCase cases[] = {{1712, 220}, {856, 440},  {428, 880},  {6, 62794},
                                 {5, 62794},  {1, 62794},  {27392, 13}, {65535, 5},
                                 {907, 415},  {1016, 370}, {57254, 6}};
  for (const FrequencyCase& c : cases) {
    machine::StartPortLog();
    SetVoiceFrequency(3, c.period);
    const std::vector<PortEvent> log = machine::TakePortLog();
    ExpectLog(log, {Out(kVoice, 3), Out(kSelect, 0x01), OutWord(kDataLow, c.word)});
    // FrequencyWord alone must agree with what reached the port, so the calculation and the write
    // are both pinned down.
    EXPECT_EQ(FrequencyWord(c.period), c.word) << c.period;
  }
}

// Zero is not raised to 6 as 1 to 5 are; the call leaves the card untouched and doesn't even
// select the voice.
TEST_F(MusicTest, SetVoiceFrequencyWithPeriodZeroWritesNothing) {
  machine::StartPortLog();
  SetVoiceFrequency(3, 0);
  EXPECT_TRUE(machine::TakePortLog().empty());
}

TEST_F(MusicTest, FrequencyHookSettlesBeforeTheFrequency) {
  std::vector<PortEvent> expected;
  AddSettleDelay(expected);
  expected.push_back(Out(kVoice, 9));
  expected.push_back(Out(kSelect, 0x01));
  expected.push_back(OutWord(kDataLow, 440));
  machine::StartPortLog();
  // Same three writes as SetVoiceFrequency makes, with one settle delay in front; period 856 again
  // gives 440.
  FrequencyHook(9, 856);
  ExpectLog(machine::TakePortLog(), expected);
}

// The high word is the address shifted right by 7, the low word its last seven bits shifted left
// by 9. Address 7478 is 58 x 128 + 54, which gives 58 and 54 << 9; 0x7F and 0x80 sit on either
// side of the split.
TEST(AddressWords, SplitBits19To7AndBits6To0) {
  EXPECT_EQ(AddressHighWord(0), 0);
  EXPECT_EQ(AddressLowWord(0), 0);
  EXPECT_EQ(AddressHighWord(0x7F), 0);
  EXPECT_EQ(AddressLowWord(0x7F), 0xFE00);
  EXPECT_EQ(AddressHighWord(0x80), 1);
  EXPECT_EQ(AddressLowWord(0x80), 0);
  EXPECT_EQ(AddressHighWord(0xFFFFF), 0x1FFF);
  EXPECT_EQ(AddressLowWord(0xFFFFF), 0xFE00);
  EXPECT_EQ(AddressHighWord(7478), 58);
  EXPECT_EQ(AddressLowWord(7478), 54 << 9);
}

struct VolumeCase {
  uint16_t master;
  uint8_t volume;
  uint16_t word;
};

// The table index is master x volume / 256, rounded down and held to 64. Master 120 with volume 64
// gives 30, so 0xED00; master 250 gives 62.5, so entry 62 with 0xFF00. Master 256 leaves the
// volume as it is.
TEST_F(MusicTest, ChannelVolumeWordScalesByMasterVolume) {
  const VolumeCase cases[] = {{120, 64, 0xED00},
                              {250, 64, 0xFF00},
                              {0, 64, 0x0E00},
                              {256, 64, 0xFFF0},
                              {256, 0, 0x0E00},
                              {256, 1, 0xB000},
                              {256, 32, 0xEF00},
                              {128, 64, 0xEF00},
                              // Above full scale the index stays at 64.
                              {257, 64, 0xFFF0},
                              {1000, 64, 0xFFF0},
                              {65535, 64, 0xFFF0},
                              {256, 200, 0xFFF0}};
  for (const VolumeCase& c : cases) {
    MasterVolume = c.master;
    EXPECT_EQ(ChannelVolumeWord(c.volume), c.word) << c.master << " " << int{c.volume};
  }
}

TEST(VolumeTable, EndsAndSilenceWord) {
  EXPECT_EQ(VolumeTable[0], 0x0E00);
  EXPECT_EQ(VolumeTable[30], 0xED00);
  EXPECT_EQ(VolumeTable[62], 0xFF00);
  EXPECT_EQ(VolumeTable[64], 0xFFF0);
  // Strictly rising entries mean that a higher index is never quieter and no two volume steps fall
  // together.
  for (int i = 1; i < 65; ++i) EXPECT_GT(VolumeTable[i], VolumeTable[i - 1]) << i;
}

struct TimerCase {
  uint8_t irq;
  uint8_t vector;
};

class TimerTest : public MusicTest, public ::testing::WithParamInterface<TimerCase> {};

// Follows a whole start and stop on one IRQ line: both interrupt masks and the vector are noted
// first, and the stop has to bring back those same values.
TEST_P(TimerTest, StartHooksUnmasksAndStartsStopRestoresExactly) {
  CardIrq = GetParam().irq;
  CardReset();
  const InterruptHandler before = GetVector(GetParam().vector);
  const uint8_t master = In8(0x21);
  const uint8_t slave = In8(0xA1);
  // Both masks in one word, master in the low byte and slave in the high, so one shift finds the
  // bit for any line. IRQ 11 is bit 11, which is bit 3 of the slave. A cleared bit lets the line
  // through.
  const uint16_t masks = static_cast<uint16_t>(master | slave << 8);
  const uint16_t open = static_cast<uint16_t>(masks & ~(1u << GetParam().irq));

  machine::StartPortLog();
  StartTimer();
  // Each start ends pending interrupts on both controllers, whichever one the line belongs to.
  // Register 0x46 counts up from 0xFB to 256, five steps of 80 us, hence the 400 us period; the 4
  // in register 0x45 enables timer 1's interrupt.
  ExpectLog(machine::TakePortLog(), {{PortEvent::kIn8, 0x21, 0},
                                     {PortEvent::kIn8, 0xA1, 0},
                                     Out(0x21, open & 0xFF),
                                     Out(0xA1, open >> 8),
                                     Out(0x20, 0x20),
                                     Out(0xA0, 0x20),
                                     Out(kSelect, 0x46),
                                     Out(kDataHigh, 0xFB),
                                     Out(kSelect, 0x45),
                                     Out(kDataHigh, 4),
                                     Out(kTimerCommand, 4),
                                     Out(kTimerData, 1)});
  EXPECT_EQ(GetVector(GetParam().vector), CardInterrupt);
  EXPECT_EQ(IrqVector(GetParam().irq), GetParam().vector);

  // A change to the masks while the player runs is undone by the stop.
  Out8(0x21, static_cast<uint8_t>(In8(0x21) | 0x02));
  // Drops the log entries of the test's own mask access, leaving only StopTimer's for the next
  // comparison.
  machine::TakePortLog();
  StopTimer();
  ExpectLog(machine::TakePortLog(), {Out(kTimerData, 0x20), Out(0x21, master), Out(0xA1, slave)});
  EXPECT_EQ(GetVector(GetParam().vector), before);
  EXPECT_TRUE(machine::AuditMachine().empty());
}

INSTANTIATE_TEST_SUITE_P(Irqs, TimerTest,
                         ::testing::Values(TimerCase{2, 0x0A}, TimerCase{3, 0x0B},
                                           TimerCase{5, 0x0D}, TimerCase{7, 0x0F},
                                           TimerCase{11, 0x73}, TimerCase{12, 0x74},
                                           TimerCase{15, 0x77}));

using CardInterruptTest = MusicTest;

TEST_F(CardInterruptTest, WithoutTheTimerBitOnlyAcknowledges) {
  CardReset();
  // A recognisable value, so an unwanted step would show up at the end.
  TickAccumulator = 1234;
  machine::StartPortLog();
  DisableInterrupts();
  // Called directly, with no timer running, so the status read finds the timer bit clear. The
  // handler still reads register 0x8F and acknowledges at both controllers.
  CardInterrupt();
  const std::vector<PortEvent> log = machine::TakePortLog();
  ExpectLog(log, {{PortEvent::kIn8, kStatus, 0},
                  Out(kSelect, 0x8F),
                  {PortEvent::kIn8, kDataHigh, 0},
                  Out(0x20, 0x20),
                  Out(0xA0, 0x20)});
  // ExpectLog ignores read values, so the premise of the test, a clear timer bit in the status, is
  // checked here.
  EXPECT_EQ(log[0].value & 0x04, 0);
  EXPECT_EQ(TickAccumulator, 1234);
}

TEST_F(CardInterruptTest, WithTheTimerBitAcknowledgesAndAdvancesTheAccumulator) {
  CardReset();
  // Lets the machine take up the card's 16-voice output rate before timing starts.
  machine::AdvanceMachineTime(0);
  StartTimer();
  machine::StartPortLog();
  // One expiry of timer 1 (400 us).
  machine::AdvanceMachineTime(0.5);
  const std::vector<PortEvent> log = machine::TakePortLog();
  // The timer branch writes 0 and then 4 to register 0x45 under a single select: the 0 clears the
  // expired timer's request and the 4 enables it for the next period.
  ExpectLog(log, {{PortEvent::kIn8, kStatus, 0},
                  Out(kSelect, 0x45),
                  Out(kDataHigh, 0),
                  Out(kDataHigh, 4),
                  Out(kSelect, 0x8F),
                  {PortEvent::kIn8, kDataHigh, 0},
                  Out(0x20, 0x20),
                  Out(0xA0, 0x20)});
  EXPECT_NE(log[0].value & 0x04, 0);
  EXPECT_EQ(TickAccumulator, 200);
  StopTimer();
}

TEST_F(CardInterruptTest, TicksOnlyWhenTheAdditionCarriesOutOf16Bits) {
  Install({});
  machine::AdvanceMachineTime(0);
  StartTimer();
  TickStep = 200;
  // With a step of 200 the first expiry gives 65335 + 200 = 65535, which still fits. The second
  // gives 65735, which wraps to 199 and carries, and only that carry counts as a tick.
  TickAccumulator = 0xFFFF - 200;
  // One timer expiry each: the first reaches 0xFFFF exactly, the second carries.
  machine::AdvanceMachineTime(0.5);
  EXPECT_EQ(TickAccumulator, 0xFFFF);
  EXPECT_EQ(TickCounter, 0);
  // Machine time is now 0.9 ms: past the second expiry at 0.8 ms, short of the third at 1.2 ms.
  machine::AdvanceMachineTime(0.4);
  EXPECT_EQ(TickAccumulator, 199);
  EXPECT_EQ(TickCounter, 1);
  StopTimer();
}

}  // namespace
}  // namespace intro::music
