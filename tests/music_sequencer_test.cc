/*
 * Checks the sequencer tick by tick, calling it directly instead of through the card interrupt. A
 * test installs a song built from events, runs ticks, and then compares the global channel state,
 * the decoded card register writes, or the periods passed to the frequency hook. The sequencer
 * keeps its state in globals, so a test that plays several songs calls ResetSequencer before each
 * Install. The first row is read on the seventh tick, and many songs set their speed there with an
 * event on channel 15.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "machine/control.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "music/song.h"
#include "music_fixture.h"

namespace intro::music {
namespace {

using test::DecodeRegisterWrites;
using test::kC4;
using test::Note;
using test::RegisterWrite;
using test::TestEvent;
using test::TestInstrument;
using test::TestPattern;
using test::TestSong;
using test::WritesTo;

constexpr uint8_t kC5 = Note(5, 0);
constexpr uint8_t kB4 = Note(4, 11);

// This is global because RecordFrequency is installed as a plain function and has no access to the
// fixture. SetUp empties it so that calls from one test don't show up in the next.
std::vector<std::pair<uint8_t, uint16_t>> hook_calls;

// Records the call and then passes it on, so the voice is still retuned and the register log stays
// complete.
void RecordFrequency(uint8_t voice, uint16_t period) {
  hook_calls.emplace_back(voice, period);
  SettledVoiceFrequency(voice, period);
}

// A set-speed event on channel 15, out of the way of the channels under test.
TestEvent SpeedAt(int row, int speed) {
  return {.row = row, .channel = 15, .command = kEffectSetSpeed, .info = speed};
}

class SequencerTest : public test::MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    hook_calls.clear();
  }

  void InstallRecording(const TestSong& song) {
    Install(song);
    // Set after Install, so that recording is in force whatever hook was there before.
    FrequencyHook = RecordFrequency;
  }

  // Periods sent through the frequency hook to `voice` since the last call.
  static std::vector<uint16_t> TakeHookPeriods(uint8_t voice) {
    std::vector<uint16_t> periods;
    for (const auto& [v, period] : hook_calls) {
      if (v == voice) periods.push_back(period);
    }
    // This drops the calls of every voice, not just the requested one. Tests also call it and
    // ignore the result, to discard the periods of earlier ticks.
    hook_calls.clear();
    return periods;
  }

  // One tick, returning the register writes it made.
  static std::vector<RegisterWrite> LoggedTick() {
    // The log is opened just before the tick and closed after it, so writes from installing the
    // song or from earlier ticks stay out.
    machine::StartPortLog();
    PlayerTick();
    std::vector<RegisterWrite> writes = DecodeRegisterWrites(machine::TakePortLog());
    machine::StopPortLog();
    return writes;
  }

  // Keeps the order in which the writes were made, which the start-sequence tests compare.
  static std::vector<RegisterWrite> VoiceWrites(const std::vector<RegisterWrite>& writes,
                                                uint8_t voice) {
    std::vector<RegisterWrite> mine;
    for (const RegisterWrite& write : writes) {
      if (write.voice == voice) mine.push_back(write);
    }
    return mine;
  }
};

TEST_F(SequencerTest, LoadTimeState) {
  EXPECT_EQ(Speed, 7);
  EXPECT_EQ(TickCounter, 0);
  EXPECT_EQ(RowIndex, 0);
  EXPECT_EQ(OrderIndex, 0);
  // A packed S3M pattern begins with a 16-bit length, so the first event byte is at offset 2.
  EXPECT_EQ(PatternCursor, 2);
  EXPECT_EQ(TickStep, 200);
  EXPECT_EQ(TickAccumulator, 0);
  EXPECT_EQ(MasterVolume, 256);
}

// The load-time speed of 7 causes the wait: the counter goes from 0 to 6 without reading, and the
// seventh tick resets it and reads row 0. RowIndex names the next row to read, so it is 1
// afterwards.
TEST_F(SequencerTest, FirstRowIsReadOnTheSeventhTick) {
  Install({.patterns = {TestPattern{{.note = kC4, .instrument = 1}}}});
  Ticks(6);
  EXPECT_EQ(RowIndex, 0);
  EXPECT_EQ(ChannelState[0].Instrument, 0);
  EXPECT_EQ(TickCounter, 6);
  Ticks(1);
  EXPECT_EQ(RowIndex, 1);
  EXPECT_EQ(TickCounter, 0);
  EXPECT_EQ(ChannelState[0].Instrument, 1);
  EXPECT_EQ(ChannelState[0].Note, kC4);
  EXPECT_EQ(ChannelState[0].Period, 1712);
}

TEST_F(SequencerTest, ARowLastsSpeedTicks) {
  for (int speed : {1, 2, 3, 6, 31}) {
    // Without the reset, the speed and counter left by the previous pass would change when the
    // first row comes.
    ResetSequencer();
    Install({.patterns = {TestPattern{SpeedAt(0, speed)}}});
    TicksToFirstRow();
    for (int row = 1; row < 4; ++row) {
      // After speed - 1 ticks the old row is still in force, and one more tick reads the next. At
      // speed 1 this runs no ticks and each single tick advances the row.
      Ticks(speed - 1);
      EXPECT_EQ(RowIndex, row) << speed;
      Ticks(1);
      EXPECT_EQ(RowIndex, row + 1) << speed;
    }
  }
}

TEST_F(SequencerTest, SpeedZeroReadsARowEveryTick) {
  Install({.patterns = {TestPattern{SpeedAt(0, 0)}}});
  TicksToFirstRow();
  EXPECT_EQ(Speed, 0);
  // Speed 0 behaves like speed 1: the counter reaches the limit on each tick, so there is no
  // division or endless wait to guard against here.
  for (int row = 2; row < 10; ++row) {
    Ticks(1);
    EXPECT_EQ(RowIndex, row);
  }
}

TEST_F(SequencerTest, NoteStartWritesTheStartSequenceInOrder) {
  TestInstrument looped{.sample = std::vector<uint8_t>(1000, 0x90),
                        .loop_begin = 100,
                        .loop_end = 900,
                        .looped = true,
                        .volume = 40};
  Install({.instruments = {TestInstrument(), looped},
           .patterns = {TestPattern{{.channel = 2, .note = kC5, .instrument = 2}}}});
  // Stops one tick short of the first row, so that the log covers just the tick that starts the
  // note.
  Ticks(6);
  machine::StartPortLog();
  PlayerTick();
  const std::vector<machine::PortEvent> log = machine::TakePortLog();

  std::vector<machine::PortEvent> expected;
  // Each group of register writes is preceded by seven reads of port 0x300, which only use up bus
  // time. The expected value of 0 is a filler, since the comparison below skips values of reads.
  auto delay = [&expected] {
    for (int i = 0; i < 7; ++i) expected.push_back({machine::PortEvent::kIn8, 0x300, 0});
  };
  // Builds one select-and-write group for a card at base 0x220: voice number to 0x322, register
  // number to 0x323, then the data. A negative value stands for an 8-bit write to 0x325, so -2
  // means byte 2, while other values are 16-bit writes to 0x324.
  auto group = [&expected](uint8_t voice, std::vector<std::pair<uint8_t, int>> regs) {
    expected.push_back({machine::PortEvent::kOut8, 0x322, voice});
    for (auto [reg, value] : regs) {
      expected.push_back({machine::PortEvent::kOut8, 0x323, reg});
      if (value < 0) {
        expected.push_back({machine::PortEvent::kOut8, 0x325, static_cast<uint16_t>(-value)});
      } else {
        expected.push_back({machine::PortEvent::kOut16, 0x324, static_cast<uint16_t>(value)});
      }
    }
  };
  const uint32_t dram = 64;  // after instrument 1's 64 bytes
  // Voices are served in ascending order and each gets its volume write. Voice 2 has its whole
  // start sequence just before that write; the other channels have no note and get the volume for
  // 0.
  for (uint8_t voice = 0; voice < 16; ++voice) {
    if (voice == 2) {
      delay();
      // The order matters on the card: the volume is dropped and the voice stopped before its
      // addresses change, so no sound comes from half-updated addresses. The voice is started only
      // after the frequency is set, and its real volume follows last.
      group(2, {{0x09, 0x0E00}});
      delay();
      group(2, {{0x00, -2}});
      delay();
      group(2, {{0x0A, AddressHighWord(dram)}, {0x0B, AddressLowWord(dram)}});
      delay();
      // Loop positions are relative to the sample, so 100 and 900 become card addresses 164 and
      // 964. The current address above begins at the sample start, 64, so the part before the loop
      // is played once.
      group(2, {{0x02, AddressHighWord(dram + 100)}, {0x03, AddressLowWord(dram + 100)}});
      delay();
      group(2, {{0x04, AddressHighWord(dram + 900)}, {0x05, AddressLowWord(dram + 900)}});
      delay();
      group(2, {{0x01, 440}});
      delay();
      // Value 8 sets the loop bit and leaves the stop bits clear, which starts the voice.
      group(2, {{0x00, -8}});
      delay();
    }
    delay();
    group(voice, {{0x09, voice == 2 ? VolumeTable[40] : VolumeTable[0]}});
  }
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, expected[i].kind) << i;
    EXPECT_EQ(log[i].port, expected[i].port) << i;
    // What a delay read returns is of no interest, so only its kind and port have to match.
    if (log[i].kind != machine::PortEvent::kIn8) {
      EXPECT_EQ(log[i].value, expected[i].value) << i;
    }
  }
}

// Row 0 plays C-4 with volume 10 from the volume column, which overrides the instrument's 20. Row
// 1 gives only an instrument number, so the stored note starts again with the new sample and that
// instrument's own volume, 48.
TEST_F(SequencerTest, InstrumentWithoutNoteRestartsThePreviousNoteAtDefaultVolume) {
  TestInstrument first{.sample = std::vector<uint8_t>(100, 0x90), .volume = 20};
  TestInstrument second{.sample = std::vector<uint8_t>(50, 0x70), .volume = 48, .c2_speed = 16726};
  Install({.instruments = {first, second},
           .patterns = {TestPattern{SpeedAt(0, 1),
                                    {.note = kC4, .instrument = 1, .volume = 10},
                                    {.row = 1, .instrument = 2}}}});
  TicksToFirstRow();
  EXPECT_EQ(ChannelState[0].Volume, 10);
  const std::vector<RegisterWrite> writes = VoiceWrites(LoggedTick(), 0);
  // The samples lie back to back on the card, so the second occupies 100 to 150. Without a loop,
  // the start register gets the sample start and the final control byte is 0. The last field of an
  // entry tells a 16-bit write from an 8-bit one.
  const std::vector<RegisterWrite> expected = {
      {0, 0x09, 0x0E00, true},
      {0, 0x00, 2, false},
      {0, 0x0A, AddressHighWord(100), true},
      {0, 0x0B, AddressLowWord(100), true},
      {0, 0x02, AddressHighWord(100), true},
      {0, 0x03, AddressLowWord(100), true},
      {0, 0x04, AddressHighWord(150), true},
      {0, 0x05, AddressLowWord(150), true},
      {0, 0x01, 440, true},
      {0, 0x00, 0, false},
      {0, 0x09, VolumeTable[48], true},
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(ChannelState[0].Note, kC4);
  EXPECT_EQ(ChannelState[0].Instrument, 2);
  EXPECT_EQ(ChannelState[0].Volume, 48);
  // The second instrument's rate is twice 8363, so the same C-4 gets half the period, 1712 / 2 =
  // 856, and twice the frequency word, 440.
  EXPECT_EQ(ChannelState[0].Period, 856);
  EXPECT_EQ(ChannelState[0].NoteC2Speed, 16726);
}

TEST_F(SequencerTest, LowC2SpeedsPlayAt8363) {
  // Both values are at or below 4000, the highest rate that is replaced. The NotePeriod table
  // below shows that 4001 is used as given.
  for (uint32_t c2_speed : {0u, 4000u}) {
    ResetSequencer();
    Install({.instruments = {TestInstrument{.c2_speed = c2_speed}},
             .patterns = {TestPattern{{.note = kC4, .instrument = 1}}}});
    TicksToFirstRow();
    EXPECT_EQ(ChannelState[0].Period, 1712) << c2_speed;
    EXPECT_EQ(ChannelState[0].NoteC2Speed, 8363) << c2_speed;
  }
}

TEST_F(SequencerTest, NoteOffSilencesAndLeavesTheVoiceStopped) {
  Install({.patterns = {TestPattern{
               SpeedAt(0, 1), {.note = kC4, .instrument = 1}, {.row = 1, .note = kNoteOff}}}});
  TicksToFirstRow();
  const std::vector<RegisterWrite> writes = VoiceWrites(LoggedTick(), 0);
  // A note off runs the start sequence only as far as the addresses. There is no frequency and no
  // second control write, so the voice keeps the stop value 2. The channel volume stays at 64 and
  // is still written.
  const std::vector<RegisterWrite> expected = {
      {0, 0x09, 0x0E00, true},
      {0, 0x00, 2, false},
      {0, 0x0A, 0, true},
      {0, 0x0B, 0, true},
      {0, 0x02, 0, true},
      {0, 0x03, 0, true},
      {0, 0x04, AddressHighWord(64), true},
      {0, 0x05, AddressLowWord(64), true},
      {0, 0x09, VolumeTable[64], true},
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(ChannelState[0].Note, kNoteOff);
  // At speed 1 these ticks also read new empty rows, and none of them may restart the voice.
  for (int tick = 0; tick < 5; ++tick) {
    EXPECT_TRUE(WritesTo(LoggedTick(), 0, 0x00).empty());
  }
}

// The note on row 0 is stored although it cannot start. Row 1 supplies only the instrument, which
// completes the pair, and C-4 then starts with frequency word 220.
TEST_F(SequencerTest, EventOnAChannelWithoutInstrumentStartsNothing) {
  Install({.patterns = {TestPattern{SpeedAt(0, 1),
                                    {.channel = 2, .note = kC4},
                                    {.row = 1, .channel = 2, .instrument = 1}}}});
  Ticks(6);
  const std::vector<RegisterWrite> writes = VoiceWrites(LoggedTick(), 2);
  EXPECT_EQ(writes, (std::vector<RegisterWrite>{{2, 0x09, VolumeTable[0], true}}));
  EXPECT_EQ(ChannelState[2].TriggerFlag, 0);
  EXPECT_EQ(ChannelState[2].Note, kC4);
  // Once the channel has an instrument the stored note starts.
  EXPECT_EQ(WritesTo(LoggedTick(), 2, 0x01), std::vector<uint16_t>{220});
}

// Number 9 exceeds the two instruments, so the channel keeps instrument 1 and its volume of 30.
// The note on that row is still valid and starts C-5 from card address 0, where the first sample
// lies.
TEST_F(SequencerTest, InstrumentNumberAboveTheCountIsIgnored) {
  Install({.instruments = {TestInstrument{.volume = 30}, TestInstrument()},
           .patterns = {TestPattern{SpeedAt(0, 1),
                                    {.note = kC4, .instrument = 1},
                                    {.row = 1, .note = kC5, .instrument = 9}}}});
  TicksToFirstRow();
  const std::vector<RegisterWrite> writes = LoggedTick();
  EXPECT_EQ(ChannelState[0].Instrument, 1);
  EXPECT_EQ(ChannelState[0].Volume, 30);
  EXPECT_EQ(WritesTo(writes, 0, 0x0A), std::vector<uint16_t>{0});
  EXPECT_EQ(WritesTo(writes, 0, 0x01), std::vector<uint16_t>{440});
}

// A step is four times the parameter, so 0x10 moves the period by 64 on each tick, the row's own
// tick included: 1712, 1648, 1584, 1520. The note on such a row becomes the target instead of
// starting.
TEST_F(SequencerTest, TonePortamentoSlidesWithoutRestarting) {
  InstallRecording(
      {.patterns = {TestPattern{SpeedAt(0, 3),
                                {.note = kC4, .instrument = 1},
                                {.row = 1, .note = kC5, .command = 7, .info = 0x10},
                                {.row = 2, .command = 7, .info = 0},
                                {.row = 3, .note = Note(3, 0), .command = 7, .info = 0xFF}}}});
  TicksToFirstRow();
  Ticks(2);
  TakeHookPeriods(0);
  // The row's tick steps at once and starts nothing.
  const std::vector<RegisterWrite> writes = LoggedTick();
  EXPECT_TRUE(WritesTo(writes, 0, 0x00).empty());
  EXPECT_TRUE(WritesTo(writes, 0, 0x0A).empty());
  EXPECT_EQ(ChannelState[0].PortaTarget, 856);
  // PortaUp describes the period and not the pitch: it is false while the period falls towards a
  // higher note.
  EXPECT_FALSE(ChannelState[0].PortaUp);
  Ticks(2);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1648, 1584, 1520}));
  // Parameter 0 reuses the last speed.
  Ticks(3);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1456, 1392, 1328}));
  // Upward towards a lower note, stopping at the target.
  Ticks(3);
  EXPECT_TRUE(ChannelState[0].PortaUp);
  EXPECT_EQ(ChannelState[0].PortaTarget, 3424);
  // 0xFF gives steps of 1020: 1328, 2348, 3368. The next would be 4388, so it is cut to the target
  // 3424.
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{2348, 3368, 3424}));
  EXPECT_EQ(ChannelState[0].PortaSpeed, 0xFF);
}

TEST_F(SequencerTest, PortamentoWithoutAnySpeedDoesNothing) {
  InstallRecording({.patterns = {TestPattern{{.note = kC4, .instrument = 1},
                                             {.row = 1, .note = kC5, .command = 7}}}});
  // Seven ticks read row 0, and 14 more finish that row and the portamento row. The ordinary note
  // start does not pass through the hook, so any recorded period would come from the portamento.
  Ticks(7 + 7 * 2);
  EXPECT_TRUE(TakeHookPeriods(0).empty());
  EXPECT_EQ(ChannelState[0].Period, 1712);
}

TEST_F(SequencerTest, TonePortamentoBeforeAnyInstrumentSetsNoTarget) {
  // Instrument 0 has no header: G on a channel that has had no instrument takes no
  // target (the word before the instrument list is no parapointer).
  InstallRecording(
      {.patterns = {TestPattern{{.channel = 1, .note = kC5, .command = 7, .info = 4},
                                {.row = 1, .channel = 1, .note = kC4, .instrument = 1},
                                {.row = 2, .channel = 1, .note = kC5, .command = 7, .info = 4}}}});
  TicksToFirstRow();
  EXPECT_EQ(ChannelState[1].Instrument, 0);
  EXPECT_EQ(ChannelState[1].PortaTarget, 0);
  EXPECT_FALSE(ChannelState[1].PortaUp);
  EXPECT_EQ(ChannelState[1].TriggerFlag, 0);
  // Once the channel has an instrument, G takes its target from that instrument.
  Ticks(7 * 2);
  EXPECT_EQ(ChannelState[1].Instrument, 1);
  EXPECT_EQ(ChannelState[1].PortaTarget, 856);
  EXPECT_FALSE(ChannelState[1].PortaUp);
}

// One volume slide at speed 6: the parameter, the volume before the row, the volume written on the
// row's tick, and the channel volume after each of the row's six ticks.
struct SlideCase {
  uint8_t parameter;
  uint8_t start;
  uint8_t row_written;  // the fine part acts before the row tick's volume write
  std::vector<uint8_t> after_each_tick;
};

TEST_F(SequencerTest, VolumeSlideFineAndTickForms) {
  const SlideCase cases[] = {
      {0x0F, 64, 64, {49, 34, 19, 4, 0, 0}},     // down 15 a tick: 0 after five ticks
      {0x3F, 10, 13, {13, 13, 13, 13, 13, 13}},  // fine up 3, once
      {0xF2, 10, 8, {8, 8, 8, 8, 8, 8}},         // fine down 2, once
      {0xF0, 10, 10, {25, 40, 55, 64, 64, 64}},  // up 15 a tick, at most 64
      {0x05, 20, 20, {15, 10, 5, 0, 0, 0}},      // down 5 a tick, at least 0
      {0x32, 10, 10, {13, 16, 19, 22, 25, 28}},  // both nibbles: the upward slide wins
      {0xFF, 10, 25, {25, 25, 25, 25, 25, 25}},  // fine up 15
      {0x1F, 60, 61, {61, 61, 61, 61, 61, 61}},  // fine up 1
      {0xF5, 3, 0, {0, 0, 0, 0, 0, 0}},          // fine down below 0 stops at 0
      {0x8F, 60, 64, {64, 64, 64, 64, 64, 64}},  // fine up above 64 stops at 64
  };
  for (const SlideCase& c : cases) {
    ResetSequencer();
    Install(
        {.instruments = {TestInstrument{.volume = c.start}},
         .patterns = {TestPattern{
             SpeedAt(0, 6), {.note = kC4, .instrument = 1, .command = 4, .info = c.parameter}}}});
    Ticks(6);
    std::vector<uint8_t> volumes;
    std::vector<uint16_t> written;
    for (int tick = 0; tick < 6; ++tick) {
      const std::vector<uint16_t> words = WritesTo(LoggedTick(), 0, 0x09);
      // The row's tick writes the volume register twice, first to silence the voice for the note
      // start and then with the real volume, so the last word is the one to check.
      written.push_back(words.back());
      volumes.push_back(ChannelState[0].Volume);
    }
    EXPECT_EQ(volumes, c.after_each_tick) << std::hex << int{c.parameter};
    // Each tick writes the volume in force before its own slide.
    EXPECT_EQ(written[0], VolumeTable[c.row_written]) << std::hex << int{c.parameter};
    // A slide is heard one tick late. For 0x0F from 64, the channel holds 49, 34, 19 after the
    // first ticks while the card is sent 64, 49, 34.
    for (int tick = 1; tick < 6; ++tick) {
      EXPECT_EQ(written[tick], VolumeTable[c.after_each_tick[tick - 1]]) << tick;
    }
  }
}

TEST_F(SequencerTest, VolumeSlideZeroReusesTheLastParameter) {
  Install({.patterns = {TestPattern{SpeedAt(0, 3),
                                    {.note = kC4, .instrument = 1, .command = 4, .info = 0x02},
                                    {.row = 1, .command = 4, .info = 0}}}});
  TicksToFirstRow();
  Ticks(2);
  // The row's own tick slides as well, so three ticks of 2 take 64 to 58. The row with parameter 0
  // repeats this from memory and reaches 52.
  EXPECT_EQ(ChannelState[0].Volume, 58);
  Ticks(3);
  EXPECT_EQ(ChannelState[0].Volume, 52);
  EXPECT_EQ(ChannelState[0].SlideMemory, 0x02);
}

struct TempoCase {
  uint8_t tempo;
  uint16_t step;
};

// The step is tempo * 65536 / 6250 rounded down: 125 gives 1310.72, stored as 1310. An accepted
// tempo also clears the accumulator, so the next tick is timed from a fresh start.
TEST_F(SequencerTest, SetTempo) {
  const TempoCase cases[] = {{20, 209},   {32, 335},   {125, 1310},
                             {150, 1572}, {250, 2621}, {255, 2673}};
  for (const TempoCase& c : cases) {
    TickAccumulator = 999;
    SetTempo(c.tempo);
    EXPECT_EQ(TickStep, c.step) << int{c.tempo};
    EXPECT_EQ(TickAccumulator, 0);
  }
  // Tempos below 20 are ignored as a whole: both the step and the accumulated fraction stay as
  // they were.
  for (uint8_t tempo : {0, 1, 19}) {
    TickStep = 1234;
    TickAccumulator = 999;
    SetTempo(tempo);
    EXPECT_EQ(TickStep, 1234) << int{tempo};
    EXPECT_EQ(TickAccumulator, 999) << int{tempo};
  }
}

TEST_F(SequencerTest, TempoEffect) {
  Install({.patterns = {TestPattern{SpeedAt(0, 1),
                                    {.command = kEffectSetTempo, .info = 19},
                                    {.row = 1, .command = kEffectSetTempo, .info = 150}}},
           .tempo = 125});
  EXPECT_EQ(TickStep, 1310);
  // A marker value: ticks called directly leave the accumulator alone, so it changes only if a
  // tempo is accepted. The 19 on row 0 keeps it at 999, and the 150 on row 1 clears it.
  TickAccumulator = 999;
  TicksToFirstRow();
  EXPECT_EQ(TickStep, 1310);
  EXPECT_EQ(TickAccumulator, 999);
  Ticks(1);
  EXPECT_EQ(TickStep, 1572);
  EXPECT_EQ(TickAccumulator, 0);
  // The tempo command is used up within its own tick, unlike a volume slide, which stays in
  // Command for the rest of the row.
  EXPECT_EQ(ChannelState[0].Command, 0);
}

// The ticks cycle through the note raised by the high nibble, the plain note, and the note raised
// by the low nibble. Six ticks make two full rounds, beginning on the row's own tick.
TEST_F(SequencerTest, ArpeggioStepsHighBaseLowAtSpeedSix) {
  InstallRecording({.patterns = {TestPattern{
                        SpeedAt(0, 6),
                        {.note = kC4, .instrument = 1, .command = kEffectArpeggio, .info = 0x47},
                        {.row = 1, .note = kB4, .command = kEffectArpeggio, .info = 0x1F},
                        {.row = 2, .command = kEffectArpeggio, .info = 0}}}});
  Ticks(6);
  Ticks(6);
  // E, C, G: up 4, base, up 7.
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1356, 1712, 1140, 1356, 1712, 1140}));
  EXPECT_EQ(ChannelState[0].Note, kC4);
  // The channel keeps the last period sent, while Note still holds the base note from which the
  // next round is worked out.
  EXPECT_EQ(ChannelState[0].Period, 1140);
  // B-4 up 1 is C-5; up 15 is D-6, two octave carries.
  Ticks(6);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{856, 907, 381, 856, 907, 381}));
  // Parameter 0 takes the shared slide memory.
  Ticks(3);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{856, 907, 381}));
}

TEST_F(SequencerTest, ArpeggioNeedsAStartedNote) {
  InstallRecording({.patterns = {TestPattern{
                        SpeedAt(0, 3),
                        {.channel = 1, .command = kEffectArpeggio, .info = 0x47},
                        {.note = kC4, .instrument = 1},
                        {.row = 1, .note = kNoteOff, .command = kEffectArpeggio, .info = 0x47}}}});
  Ticks(6 + 3 + 3);
  EXPECT_TRUE(TakeHookPeriods(1).empty());
  // The parameter is remembered even though the channel has no note to play it on.
  EXPECT_EQ(ChannelState[1].SlideMemory, 0x47);
  // After a note off the arpeggio has no note and sends nothing.
  EXPECT_TRUE(TakeHookPeriods(0).empty());
}

// 0x4F means a phase step of 4 and a depth of 15. The offset is taken before the phase advances,
// so the row's tick sends the plain 1712 and the peak, at phase 16, comes four ticks later.
TEST_F(SequencerTest, VibratoSwingsAroundThePeriod) {
  InstallRecording({.patterns = {TestPattern{
                        SpeedAt(0, 6),
                        {.note = kC4, .instrument = 1, .command = kEffectVibrato, .info = 0x4F},
                        {.row = 1, .command = kEffectVibrato, .info = 0}}}});
  Ticks(6);
  Ticks(5);
  // Phase index 16 at depth 15: ((15 * 255) >> 7) * 4 = 116.
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1712, 1756, 1796, 1820, 1828}));
  Ticks(1);
  EXPECT_EQ(TakeHookPeriods(0), std::vector<uint16_t>{1820});
  // The second half of the cycle lowers the period.
  Ticks(6);
  // The phase runs on across the row change, and the remembered settings serve the row with
  // parameter 0. Offset 0 returns at phase 32, after which the same offsets are subtracted: 1712 -
  // 44 = 1668.
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1796, 1756, 1712, 1668, 1628, 1604}));
  // The swing is applied only to the value sent. The stored period stays put, so offsets don't add
  // up from tick to tick.
  EXPECT_EQ(ChannelState[0].Period, 1712);
  EXPECT_EQ(ChannelState[0].VibratoSettings, 0x4F);
}

TEST_F(SequencerTest, VibratoUnderPeriodSixIsHeldAtSix) {
  InstallRecording(
      {.patterns = {TestPattern{
           SpeedAt(0, 6),
           {.note = Note(9, 11), .instrument = 1, .command = kEffectVibrato, .info = 0xFF}}}});
  Ticks(6);
  Ticks(6);
  EXPECT_EQ(ChannelState[0].Period, 28);
  // With a phase step of 15 the phases are 0, 15, 30, 45, 60 and 75, which wraps at 64 to 11. At
  // 45 and 60 the offset subtracted is larger than 28, and the result is held at 6 instead of
  // going below zero.
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{28, 144, 48, 6, 6, 132}));
}

// On a combined effect the parameter belongs to the volume slide, and the pitch part goes on with
// its own remembered settings. Vibrato resumes at phase 12 with 0x4F, and the portamento continues
// from 1520 in steps of 64.
TEST_F(SequencerTest, VibratoSlideAndPortamentoSlideCombineTheirParts) {
  InstallRecording({.patterns = {TestPattern{
                        SpeedAt(0, 3),
                        {.note = kC4, .instrument = 1, .command = kEffectVibrato, .info = 0x4F},
                        {.row = 1, .command = kEffectVibratoSlide, .info = 0x02},
                        {.row = 2, .note = kC5, .command = kEffectTonePortamento, .info = 0x10},
                        {.row = 3, .command = kEffectPortamentoSlide, .info = 0x20}}}});
  Ticks(6 + 3);
  TakeHookPeriods(0);
  Ticks(3);
  EXPECT_EQ(ChannelState[0].Volume, 58);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1820, 1828, 1820}));
  Ticks(3);
  TakeHookPeriods(0);
  Ticks(3);
  // 0x20 slides up 2 on each of three ticks, so the 58 left by row 1 returns to 64.
  EXPECT_EQ(ChannelState[0].Volume, 64);
  EXPECT_EQ(TakeHookPeriods(0), (std::vector<uint16_t>{1456, 1392, 1328}));
}

// The parameter counts blocks of 256 bytes, so 3 starts playing 768 bytes into the sample, at card
// address 64 + 768 = 832. The loop registers keep 164 and 964.
TEST_F(SequencerTest, SampleOffsetMovesOnlyTheStart) {
  TestInstrument looped{.sample = std::vector<uint8_t>(1000, 0x90),
                        .loop_begin = 100,
                        .loop_end = 900,
                        .looped = true};
  Install({.instruments = {TestInstrument(), looped},
           .patterns = {TestPattern{SpeedAt(0, 1),
                                    {.note = kC4, .instrument = 2, .command = 15, .info = 3},
                                    {.row = 1, .command = 15, .info = 3}}}});
  Ticks(6);
  const std::vector<RegisterWrite> writes = LoggedTick();
  const uint32_t dram = 64;
  EXPECT_EQ(WritesTo(writes, 0, 0x0A), std::vector<uint16_t>{AddressHighWord(dram + 768)});
  EXPECT_EQ(WritesTo(writes, 0, 0x0B), std::vector<uint16_t>{AddressLowWord(dram + 768)});
  EXPECT_EQ(WritesTo(writes, 0, 0x02), std::vector<uint16_t>{AddressHighWord(dram + 100)});
  EXPECT_EQ(WritesTo(writes, 0, 0x03), std::vector<uint16_t>{AddressLowWord(dram + 100)});
  EXPECT_EQ(WritesTo(writes, 0, 0x04), std::vector<uint16_t>{AddressHighWord(dram + 900)});
  EXPECT_EQ(WritesTo(writes, 0, 0x05), std::vector<uint16_t>{AddressLowWord(dram + 900)});
  EXPECT_EQ(WritesTo(writes, 0, 0x00), (std::vector<uint16_t>{2, 8}));
  // Without a note on its row the offset starts nothing.
  EXPECT_TRUE(WritesTo(LoggedTick(), 0, 0x0A).empty());
}

struct PanCase {
  uint8_t info;
  uint8_t pan;
};

TEST_F(SequencerTest, SetPanWritesInfoShiftedRightByThree) {
  Install({.patterns = {TestPattern{SpeedAt(0, 1)}}});
  TicksToFirstRow();
  // 0x80 and above would exceed the 4-bit register and stay at the right edge.
  const PanCase cases[] = {{0x00, 0},  {0x07, 0},  {0x08, 1}, {0x40, 8},
                           {0x7F, 15}, {0x80, 15}, {0xFF, 15}};
  for (const PanCase& c : cases) {
    // The command is placed straight into the channel and only RowEffects is run, so each value is
    // checked without building a song for it. The command is set anew on each pass.
    ChannelState[4].Command = kEffectSetPan;
    ChannelState[4].Info = c.info;
    machine::StartPortLog();
    RowEffects();
    EXPECT_EQ(WritesTo(DecodeRegisterWrites(machine::TakePortLog()), 4, 0x0C),
              std::vector<uint16_t>{c.pan})
        << int{c.info};
  }
}

TEST_F(SequencerTest, IgnoredCommandsChangeNothing) {
  // Plays two rows of three ticks and returns all register writes. A negative command builds the
  // same song without an effect, as the baseline. The command under test appears on both rows with
  // nonzero parameters, so an effect that acted would show in the writes or in the state checked
  // here.
  auto run = [this](int command) {
    ResetSequencer();
    TestPattern pattern = {SpeedAt(0, 3), {.row = 1, .note = kC5}};
    TestEvent note{.note = kC4, .instrument = 1};
    if (command >= 0) {
      note.command = command;
      note.info = 0x23;
      pattern.push_back({.row = 1, .command = command, .info = 0x11});
    }
    pattern.push_back(note);
    InstallRecording({.patterns = {pattern}});
    machine::StartPortLog();
    Ticks(6 + 3 + 3);
    std::vector<RegisterWrite> writes = DecodeRegisterWrites(machine::TakePortLog());
    machine::StopPortLog();
    EXPECT_TRUE(TakeHookPeriods(0).empty()) << command;
    EXPECT_EQ(Speed, 3) << command;
    EXPECT_EQ(TickStep, 1310) << command;
    EXPECT_EQ(OrderIndex, 0) << command;
    EXPECT_EQ(RowIndex, 2) << command;
    EXPECT_EQ(ChannelState[0].Volume, 64) << command;
    EXPECT_EQ(ChannelState[0].Period, 856) << command;
    return writes;
  };
  const std::vector<RegisterWrite> baseline = run(-1);
  for (int command : {2, 5, 6, 9, 13, 14, 16, 17, 18, 19, 21, 22, 23, 25, 26, 27, 100, 255}) {
    EXPECT_EQ(run(command), baseline) << command;
  }
}

TEST_F(SequencerTest, PatternBreakGoesToRowZeroOfTheNextOrder) {
  Install({.orders = {0, 1},
           .patterns = {TestPattern{SpeedAt(0, 1), {.row = 5, .command = 3, .info = 0x10}},
                        TestPattern{{.note = kC5, .instrument = 1}}}});
  TicksToFirstRow();
  // Rows 1 to 5 are read here. The break takes effect within the tick that reads row 5, so the
  // position already names the next pattern. The parameter 0x10 does not select a row there.
  Ticks(5);
  EXPECT_EQ(OrderIndex, 1);
  EXPECT_EQ(RowIndex, 0);
  EXPECT_EQ(PatternCursor, 2);
  Ticks(1);
  EXPECT_EQ(ChannelState[0].Note, kC5);
  EXPECT_EQ(RowIndex, 1);
}

// On row 63 the break and the normal end of the pattern fall on the same tick, and the order may
// advance only once. Advancing twice would land on order 2, which plays pattern 0 instead of the
// C-5.
TEST_F(SequencerTest, PatternBreakOnTheLastRowDoesNotSkipAnOrder) {
  Install({.orders = {0, 1, 0},
           .patterns = {TestPattern{SpeedAt(0, 1), {.row = 63, .command = 3}},
                        TestPattern{{.note = kC5, .instrument = 1}}}});
  TicksToFirstRow();
  Ticks(63);
  EXPECT_EQ(OrderIndex, 1);
  EXPECT_EQ(RowIndex, 0);
  Ticks(1);
  EXPECT_EQ(ChannelState[0].Note, kC5);
}

// An order list, and the OrderIndex expected each time a pattern has been played to its end.
struct WrapCase {
  std::vector<uint8_t> orders;
  std::vector<uint16_t> order_after_each_pattern;
};

TEST_F(SequencerTest, OrderListWrapsAtItsEndAndAtTheEndMarker) {
  // Value 0xFF ends the list early, so the entry after it in the second case is not reached. In
  // the third case, orders 0, 1 and 2 play before the position returns to 0.
  const WrapCase cases[] = {
      {{0, 1}, {1, 0, 1}},
      {{0, 1, 0xFF, 1}, {1, 0, 1}},
      {{1, 0, 0, 0xFF, 0xFF}, {1, 2, 0, 1}},
      {{0}, {0, 0}},
  };
  for (const WrapCase& c : cases) {
    ResetSequencer();
    Install(
        {.orders = c.orders, .patterns = {TestPattern{SpeedAt(0, 1)}, TestPattern{SpeedAt(0, 1)}}});
    TicksToFirstRow();
    std::vector<uint16_t> orders;
    for (size_t i = 0; i < c.order_after_each_pattern.size(); ++i) {
      // TicksToFirstRow has already read row 0 of the first pattern, which leaves 63 rows; later
      // patterns take all 64.
      Ticks(i == 0 ? 63 : 64);
      EXPECT_EQ(RowIndex, 0);
      orders.push_back(OrderIndex);
    }
    EXPECT_EQ(orders, c.order_after_each_pattern);
  }
}

TEST_F(SequencerTest, RowsUnpackAllThirtyTwoChannels) {
  Install(
      {.patterns = {TestPattern{
           {.channel = 31, .note = kC5, .instrument = 1, .volume = 9, .command = 4, .info = 0x0F},
           {.channel = 20, .volume = 33}}}});
  machine::StartPortLog();
  TicksToFirstRow();
  const std::vector<RegisterWrite> writes = DecodeRegisterWrites(machine::TakePortLog());
  EXPECT_EQ(ChannelState[31].Note, kC5);
  // On a sounding channel a 0x0F slide would take 9 down to 0 within this tick. Here the volume
  // stays at 9: the row is unpacked into the channel, but the slide is not run for it.
  EXPECT_EQ(ChannelState[31].Volume, 9);
  EXPECT_EQ(ChannelState[31].Command, 4);
  EXPECT_EQ(ChannelState[31].Info, 0x0F);
  EXPECT_EQ(ChannelState[20].Volume, 33);
  // Channels 16..31 never sound.
  for (const RegisterWrite& write : writes) EXPECT_LT(write.voice, 16);
}

TEST_F(SequencerTest, CommandAndInfoLastOneRow) {
  Install({.patterns = {TestPattern{SpeedAt(0, 1), {.command = 4, .info = 0x01}}}});
  TicksToFirstRow();
  EXPECT_EQ(ChannelState[0].Command, 4);
  // At speed 1 this tick reads the empty row 1, which clears the command and parameter although
  // the row has no event for the channel.
  Ticks(1);
  EXPECT_EQ(ChannelState[0].Command, 0);
  EXPECT_EQ(ChannelState[0].Info, 0);
}

// The load-time master volume of 256 leaves a note of volume 64 at full level, 0xFFF0. Volumes are
// written to all 16 voices on each tick, so a new master volume needs no new row or note to be
// heard.
TEST_F(SequencerTest, MasterVolumeScalesEveryVoiceFromTheNextTick) {
  Install({.patterns = {TestPattern{{.note = kC4, .instrument = 1}}}});
  TicksToFirstRow();
  EXPECT_EQ(WritesTo(LoggedTick(), 0, 0x09), std::vector<uint16_t>{0xFFF0});
  SetMusicVolume(0);
  const std::vector<RegisterWrite> writes = LoggedTick();
  for (uint8_t voice = 0; voice < 16; ++voice) {
    EXPECT_EQ(WritesTo(writes, voice, 0x09), std::vector<uint16_t>{0x0E00}) << int{voice};
  }
  SetMusicVolume(120);
  EXPECT_EQ(WritesTo(LoggedTick(), 0, 0x09), std::vector<uint16_t>{0xED00});
  SetMusicVolume(250);
  EXPECT_EQ(WritesTo(LoggedTick(), 0, 0x09), std::vector<uint16_t>{0xFF00});
}

struct PeriodCase {
  uint8_t note;
  uint16_t c2_speed;
  uint16_t period;
};

// The period halves with each octave and is scaled by 8363 / rate, rounded down: C-4 at 16726
// gives 1712 * 8363 / 16726 = 856. Rates up to 4000 count as 8363. This also keeps results within
// 16 bits, as the lowest note at 4001 gives 57255. In octave 15 the period has shrunk to 0.
TEST(NotePeriod, Table) {
  const PeriodCase cases[] = {{Note(4, 0), 8363, 1712},
                              {Note(5, 0), 8363, 856},
                              {Note(6, 0), 8363, 428},
                              {Note(0, 0), 8363, 27392},
                              {Note(4, 11), 8363, 907},
                              {Note(4, 0), 16726, 856},
                              {Note(4, 0), 4000, 1712},
                              {Note(4, 0), 4001, 3578},
                              {Note(0, 0), 4001, 57255},
                              {Note(4, 9), 22050, 385},
                              {Note(9, 11), 8363, 28},
                              {Note(15, 0), 8363, 0},
                              // Semitones 12..15 continue into the next octave.
                              {Note(4, 12), 8363, 856},
                              {Note(4, 15), 8363, 720}};
  for (const PeriodCase& c : cases) {
    EXPECT_EQ(NotePeriod(c.note, c.c2_speed), c.period) << std::hex << int{c.note};
  }
}

}  // namespace
}  // namespace intro::music
