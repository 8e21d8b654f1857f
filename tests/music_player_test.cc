/*
 * Runs the player end to end on an emulated machine and card, from PlayerInit through
 * interrupt-driven ticks to PlayerStop. Tests call Boot to reset the machine and player and
 * install a small generated song, then advance machine time and read the sequencer's global
 * position, the card's peak level, the interrupt masks and the port log. Because player and
 * machine state is global, TearDown undoes it after each test. Refused starts must leave the ports
 * and DOS memory as they were and report one problem line to the console.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/session.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "music/card_config.h"
#include "music/player.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music/song.h"
#include "music_fixture.h"

namespace intro::music {
namespace {

using test::kC4;
using test::TestEvent;
using test::TestInstrument;
using test::TestPattern;
using test::TestSong;

// Collects problem lines so that tests can count them and compare their text. ReadKey answers at
// once, so nothing waits for a real key.
class CapturingConsole : public machine::Console {
 public:
  void WriteByte(uint8_t) override {}
  uint8_t ReadKey() override { return 'y'; }
  void Problem(const std::string& line) override { problems.push_back(line); }
  std::vector<std::string> problems;
};

// A looped square wave on channel 0 and speed 1, so that every tick reads a row.
TestSong SquareSong(uint8_t tempo, int speed = 1) {
  // One cycle is 32 bytes, 16 low and 16 high, so the 256 bytes hold eight whole cycles and the
  // loop joins without a jump.
  std::vector<uint8_t> square(256);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i % 32 < 16 ? 0x20 : 0xE0;
  return {.orders = {0, 0, 0, 0},
          .instruments = {TestInstrument{
              .sample = square, .loop_begin = 0, .loop_end = 256, .looped = true}},
          .patterns = {TestPattern{{.channel = 15, .command = kEffectSetSpeed, .info = speed},
                                   {.note = kC4, .instrument = 1}}},
          .tempo = tempo};
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::SetConsole(&console_); }
  void TearDown() override {
    machine::StopPortLog();
    machine::SetConsole(nullptr);
    ResetPlayer();
  }

  // The machine is reset before the player, and the song is installed last. The image lives in a
  // member because SetSongImage gets a bare pointer, and the bytes have to outlast the PlayerInit
  // call that follows.
  void Boot(const machine::MachineConfig& config, const TestSong& song) {
    machine::ResetMachine(config);
    ResetPlayer();
    image_ = test::BuildS3m(song);
    SetSongImage(image_.data(), static_cast<uint32_t>(image_.size()));
  }

  // Rows read since the start, while fewer than four patterns have passed.
  static int RowsRead() { return OrderIndex * 64 + RowIndex; }

  CapturingConsole console_;
  std::vector<uint8_t> image_;
};

struct TempoCase {
  uint8_t tempo;
  // Tempo 125, for instance, gives 125 * 2 / 5 = 50 ticks a second.
  double ticks_per_second;  // tempo * 2 / 5
};

class PlayerTempoTest : public PlayerTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(PlayerTempoTest, PlaysFromTheCardInterruptAndStopsCleanly) {
  Boot({}, SquareSong(GetParam().tempo));
  PlayerInit();
  ASSERT_TRUE(PlayerRunning());
  EXPECT_TRUE(console_.problems.empty());
  // IRQ 5 is on the master controller: its vector is 0x08 + 5 = 0x0D and its mask bit at port 0x21
  // is 1 << 5 = 0x20. A clear bit means the line is enabled.
  EXPECT_EQ(GetVector(0x0D), CardInterrupt);
  EXPECT_EQ(In8(0x21) & 0x20, 0);
  EXPECT_EQ(MasterVolume, 250);
  const Segment held = SongCopy;
  const uint16_t paragraphs = SongCopySize;

  // From the first row on (the seventh tick), speed 1 reads a row every tick.
  while (RowsRead() == 0) machine::AdvanceMachineTime(5);
  // Counting starts after the first row, because the seven-tick lead-in would spoil the rate. At
  // tempo 250 the second adds about 100 rows, well below the 256 at which the four orders wrap and
  // RowsRead falls back to 0.
  const int before = RowsRead();
  machine::AdvanceMachineTime(1000);
  EXPECT_NEAR(RowsRead() - before, GetParam().ticks_per_second, 1.0);
  EXPECT_GT(machine::Card().PeakLevel(), 1000.0);

  PlayerStop();
  EXPECT_FALSE(PlayerRunning());
  EXPECT_TRUE(machine::AuditMachine().empty());
  EXPECT_EQ(SongCopy, 0);
  // The block is free again: DOS hands out the same lowest fitting block.
  Segment again = 0;
  ASSERT_TRUE(DosAllocate(paragraphs, &again));
  EXPECT_EQ(again, held);
  // No more ticks.
  const int stopped = RowsRead();
  machine::AdvanceMachineTime(500);
  EXPECT_EQ(RowsRead(), stopped);
}

INSTANTIATE_TEST_SUITE_P(Tempos, PlayerTempoTest,
                         ::testing::Values(TempoCase{125, 50}, TempoCase{250, 100},
                                           TempoCase{60, 24}, TempoCase{32, 12.8}));

TEST_F(PlayerTest, PlaysTheBuiltInSong) {
  // Boot is bypassed here because it would install a generated song.
  machine::ResetMachine();
  ResetPlayer();
  PlayerInit();
  ASSERT_TRUE(PlayerRunning());
  SetMusicVolume(120);
  machine::AdvanceMachineTime(5000);
  // About 250 ticks at tempo 125 and the song's own speeds: several rows, still order 0..2.
  EXPECT_GT(OrderIndex * 64 + RowIndex, 20);
  EXPECT_GT(machine::Card().PeakLevel(), 1000.0);
  RecordProperty("peak_level", std::to_string(machine::Card().PeakLevel()));
  PlayerStop();
  EXPECT_TRUE(machine::AuditMachine().empty());
  EXPECT_EQ(SongCopy, 0);
}

TEST_F(PlayerTest, ARowAtSpeedThreeAndTempo125Lasts60Milliseconds) {
  // Tempo 125 adds 1310 to a 16-bit accumulator 2.5 times a millisecond, so a tick takes 65536 /
  // 3275 = 20.01 ms. The first row therefore comes at about 140 ms and later rows are about 60 ms
  // apart.
  Boot({}, SquareSong(125, 3));
  PlayerInit();
  std::vector<double> changes;
  uint8_t row = RowIndex;
  while (changes.size() < 6) {
    // The step bounds the measuring error: a row change is seen at most 0.2 ms late, which fits
    // the 0.5 ms tolerance on the gaps below.
    machine::AdvanceMachineTime(0.2);
    if (RowIndex != row) {
      row = RowIndex;
      changes.push_back(machine::MachineMilliseconds());
    }
  }
  // The first row after seven ticks, then one every three.
  EXPECT_NEAR(changes[0], 7 * 65536 / (1310 * 2.5), 1.0);
  for (size_t i = 1; i < changes.size(); ++i) {
    EXPECT_NEAR(changes[i] - changes[i - 1], 60.0, 0.5) << i;
  }
  PlayerStop();
  EXPECT_TRUE(machine::AuditMachine().empty());
}

TEST_F(PlayerTest, RunsOnAnotherBaseAndASlaveControllerLine) {
  Boot(host::MachineConfigFor("240,1,1,11,7"), SquareSong(125));
  PlayerInit();
  ASSERT_TRUE(PlayerRunning());
  EXPECT_EQ(CardBasePort, 0x240);
  EXPECT_EQ(GetVector(0x73), CardInterrupt);
  EXPECT_EQ(In8(0xA1) & 0x08, 0);
  machine::AdvanceMachineTime(500);
  EXPECT_GT(RowsRead(), 10);
  EXPECT_GT(machine::Card().PeakLevel(), 1000.0);
  PlayerStop();
  EXPECT_TRUE(machine::AuditMachine().empty());
}

TEST_F(PlayerTest, StopRestoresTheMasksFoundAtStart) {
  Boot({}, SquareSong(125));
  // The driver masks the keyboard before the player starts and unmasks it after.
  Out8(0x21, static_cast<uint8_t>(In8(0x21) | 0x02));
  PlayerInit();
  Out8(0x21, static_cast<uint8_t>(In8(0x21) & ~0x02));
  machine::AdvanceMachineTime(100);
  PlayerStop();
  // Bit 0x02 was set when PlayerInit ran and cleared while playing, so finding it set shows that
  // PlayerStop puts back the earlier mask. The next line clears it again to give the audit the
  // mask the machine booted with.
  EXPECT_EQ(In8(0x21) & 0x02, 0x02);
  Out8(0x21, static_cast<uint8_t>(In8(0x21) & ~0x02));
  EXPECT_TRUE(machine::AuditMachine().empty());
}

TEST_F(PlayerTest, VolumeSetAfterInitReachesTheCardAtTheNextTick) {
  Boot({}, SquareSong(125));
  SetMusicVolume(7);
  PlayerInit();
  // PlayerInit sets its own master volume, so the 7 chosen beforehand is lost. A caller has to set
  // the volume after starting.
  EXPECT_EQ(MasterVolume, 250);
  SetMusicVolume(120);
  // 200 ms passes the 140 ms lead-in, so the note is already sounding when logging starts. The
  // logged writes are then plain per-tick volume updates, without the silencing write of a note
  // start.
  machine::AdvanceMachineTime(200);
  machine::StartPortLog();
  machine::AdvanceMachineTime(100);
  const std::vector<uint16_t> volumes =
      test::WritesTo(test::DecodeRegisterWrites(machine::TakePortLog()), 0, 0x09);
  ASSERT_FALSE(volumes.empty());
  for (uint16_t word : volumes) EXPECT_EQ(word, 0xED00);
  PlayerStop();
}

class PlayerRefusesTest : public PlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlayerRefusesTest, UnusableConfigurationTouchesNothing) {
  Boot(host::MachineConfigFor(GetParam()), SquareSong(125));
  // Logging starts after Boot, so the log holds only port accesses made by PlayerInit and
  // PlayerStop.
  machine::StartPortLog();
  PlayerInit();
  EXPECT_FALSE(PlayerRunning());
  PlayerStop();
  EXPECT_TRUE(machine::TakePortLog().empty());
  EXPECT_TRUE(machine::AuditMachine().empty());
  EXPECT_EQ(SongCopy, 0);
  // Exactly one line: stopping a player that did not start adds no second report.
  ASSERT_EQ(console_.problems.size(), 1u);
  EXPECT_NE(console_.problems[0].find("ULTRASND names no usable card"), std::string::npos);
  EXPECT_NE(console_.problems[0].find("playing without music"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Values, PlayerRefusesTest,
                         ::testing::Values("", "0,1,1,5,5", "220,1,1,0,5", "220,1,1,5",
                                           "220,1,1,1,5", "220,1,1,4,5", "220,1,1,9,5",
                                           "220,1,1,16,5", "220,1,1,255,5", "220",
                                           // bases where no card can sit: over the
                                           // interrupt controller, the timer, the VGA
                                           "21,1,1,5,5", "40,1,1,5,5", "3c0,1,1,5,5", "225,1,1,5,5",
                                           "270,1,1,5,5"));

TEST_F(PlayerTest, ReportsPortAndIrqOfAnUnusableConfiguration) {
  Boot(host::MachineConfigFor("2a0,1,1,9,9"), SquareSong(125));
  PlayerInit();
  ASSERT_EQ(console_.problems.size(), 1u);
  // The port is printed in upper-case hexadecimal and the IRQ in decimal, whatever the case used
  // in the setting.
  EXPECT_EQ(console_.problems[0],
            "ULTRASND names no usable card (port 0x2A0, IRQ 9): playing without music");
}

TEST_F(PlayerTest, NoMemoryForTheSongTouchesNothing) {
  machine::MachineConfig config;
  // With zero allocations allowed, the request for the song copy already fails, before the card
  // has been programmed.
  config.fail_allocation_after = 0;
  Boot(config, SquareSong(125));
  machine::StartPortLog();
  PlayerInit();
  EXPECT_FALSE(PlayerRunning());
  PlayerStop();
  EXPECT_TRUE(machine::TakePortLog().empty());
  EXPECT_TRUE(machine::AuditMachine().empty());
  ASSERT_EQ(console_.problems.size(), 1u);
  EXPECT_NE(console_.problems[0].find("playing without music"), std::string::npos);
}

TEST_F(PlayerTest, StopWithoutStartDoesNothing) {
  Boot({}, SquareSong(125));
  machine::StartPortLog();
  PlayerStop();
  EXPECT_TRUE(machine::TakePortLog().empty());
  EXPECT_FALSE(PlayerRunning());
}

}  // namespace
}  // namespace intro::music
