/*
 * Runs the song loader and the player against a simulated sound card and checks the sample upload,
 * the song copy and the order sequence. The tests build a song image or take the built-in one,
 * reserve a DOS block, then call InstallSong, after which the copy holds the song with DRAM
 * addresses in its instrument headers and the card holds the samples. Results are read from the
 * card's DRAM, from the copy, or from the port log that ChunksIn turns into chunks. Reserving has
 * to come first: with no block, InstallSong sets the tempo and touches no port.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "music/sequencer.h"
#include "music/song.h"
#include "music_fixture.h"

namespace intro::music {
namespace {

using machine::PortEvent;
using test::TestInstrument;
using test::TestPattern;
using test::TestSong;

// Steps of 7 modulo 256 meet each byte value once before repeating, so a sample shifted by a few
// bytes shows up as a mismatch. Seed 9 gives 9, 16, 23.
std::vector<uint8_t> Ramp(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The DRAM address at which a PokeDram call starts and how many bytes it pokes, read
// from the port log: each call begins by writing register 0x44 (the uploads here stay
// below the first 64 KiB wrap, where a call writes it again).
struct Chunk {
  uint32_t address;
  uint32_t bytes;
};

// Tracks the selected register while walking the log, because a data port write means nothing
// without it. Register 0x44 supplies the address bits from 16 up, register 0x43 the low 16. The
// port numbers belong to a card at base 0x220.
std::vector<Chunk> ChunksIn(const std::vector<PortEvent>& log) {
  std::vector<Chunk> chunks;
  uint8_t reg = 0;
  uint32_t high = 0;
  bool expect_start = false;
  for (const PortEvent& event : log) {
    if (event.kind == PortEvent::kOut8 && event.port == 0x323)
      reg = static_cast<uint8_t>(event.value);
    if (event.kind == PortEvent::kOut8 && event.port == 0x325 && reg == 0x44) {
      high = event.value;
      expect_start = true;
    }
    // Only the first low address after a 0x44 write opens a chunk; later 0x43 writes before the
    // next 0x44 are passed over.
    if (event.kind == PortEvent::kOut16 && event.port == 0x324 && reg == 0x43 && expect_start) {
      chunks.push_back({high << 16 | event.value, 0});
      expect_start = false;
    }
    // A poke counts towards the newest chunk, so a full start address must come before the first
    // poke in the log.
    if (event.kind == PortEvent::kOut8 && event.port == 0x327) ++chunks.back().bytes;
  }
  return chunks;
}

class SongTest : public test::MusicTest {
 protected:
  // Instruments are numbered from 1, so callers pass index + 1. The song must be installed first.
  uint32_t StoredDramAddress(uint8_t instrument) {
    return SongDword(static_cast<uint16_t>(InstrumentHeaderOffset(instrument) + kInsDramAddress));
  }
};

TEST_F(SongTest, SamplesLieBackToBackInInstrumentOrder) {
  const std::vector<size_t> lengths = {386, 170, 1212, 0, 400, 232};
  TestSong song;
  song.instruments.clear();
  for (size_t i = 0; i < lengths.size(); ++i) {
    song.instruments.push_back({.sample = Ramp(lengths[i], static_cast<uint8_t>(i * 40))});
  }
  // Another type takes no room and keeps its header as it was.
  song.instruments.insert(song.instruments.begin() + 2,
                          TestInstrument{.type = 0, .sample = Ramp(100, 3)});
  Install(song);
  // Each address is the sum of the type 1 lengths before it: 386 + 170 = 556, then 556 + 1212 =
  // 1768. The empty sample gets 1768 and adds nothing, so the next one has the same address.
  const std::vector<uint32_t> expected = {0, 386, 0, 556, 1768, 1768, 2168};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(StoredDramAddress(static_cast<uint8_t>(i + 1)), expected[i]) << i;
  }
  const uint8_t* dram = machine::Card().Dram();
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    if (song.instruments[i].type != 1) continue;
    const std::vector<uint8_t>& sample = song.instruments[i].sample;
    for (size_t j = 0; j < sample.size(); ++j) {
      // The upload flips the top bit, which turns unsigned samples into signed ones: 0x00 is
      // stored as 0x80.
      ASSERT_EQ(dram[expected[i] + j], sample[j] ^ 0x80) << i << " " << j;
    }
  }
  // Nothing past the last sample.
  EXPECT_EQ(dram[2168 + 232], 0);
}

struct ChunkCase {
  size_t length;
  std::vector<Chunk> chunks;
};

TEST_F(SongTest, UploadsInChunksOfAtMost4096Bytes) {
  const ChunkCase cases[] = {
      {1, {{0, 1}}},
      {4096, {{0, 4096}}},
      {4097, {{0, 4096}, {4096, 1}}},
      {10000, {{0, 4096}, {4096, 4096}, {8192, 1808}}},
  };
  for (const ChunkCase& c : cases) {
    // A fresh machine for each length keeps bytes of the previous case from satisfying the DRAM
    // check.
    machine::ResetMachine();
    ResetPlayer();
    CardBasePort = 0x220;
    CardIrq = 5;
    ComputeCardPorts();
    image_ = test::BuildS3m({.instruments = {TestInstrument{.sample = Ramp(c.length, 9)}}});
    SetSongImage(image_.data(), static_cast<uint32_t>(image_.size()));
    ASSERT_TRUE(ReserveSongCopy());
    // Logging starts after the reservation, so the log holds just what InstallSong writes.
    machine::StartPortLog();
    InstallSong();
    const std::vector<Chunk> chunks = ChunksIn(machine::TakePortLog());
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(chunks.size(), c.chunks.size()) << c.length;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].address, c.chunks[i].address) << c.length << " " << i;
      EXPECT_EQ(chunks[i].bytes, c.chunks[i].bytes) << c.length << " " << i;
    }
    const std::vector<uint8_t> sample = Ramp(c.length, 9);
    EXPECT_EQ(machine::Card().Dram()[c.length - 1], sample.back() ^ 0x80) << c.length;
  }
}

TEST_F(SongTest, SongCopyHoldsTheFileUpToTheEndOfTheLastPattern) {
  TestSong song{.orders = {0, 2},
                .instruments = {TestInstrument{.sample = Ramp(5000, 1)}},
                .patterns = {TestPattern{{.note = test::kC4, .instrument = 1}}, std::nullopt,
                             TestPattern{{.row = 10, .volume = 3}}}};
  Install(song);
  // The last slot's parapointer and packed length decide; the empty slot between does not.
  const uint16_t pattern_list = 0x60 + 2 + 2;
  // Slots are two bytes, low byte first, so slot 2 lies at pattern_list + 4. Its value counts
  // 16-byte paragraphs.
  const uint16_t last =
      static_cast<uint16_t>(image_[pattern_list + 4] | image_[pattern_list + 5] << 8);
  const uint16_t length = static_cast<uint16_t>(image_[last * 16] | image_[last * 16 + 1] << 8);
  EXPECT_EQ(image_[pattern_list + 2], 0);
  EXPECT_EQ(image_[pattern_list + 3], 0);
  // A packed length of 70 gives 70 >> 4 = 4 whole paragraphs plus one for the rest; exactly 64
  // also gives 5.
  EXPECT_EQ(SongCopyParagraphs(), (length >> 4) + 1 + last);
  EXPECT_EQ(SongCopySize, SongCopyParagraphs());
  EXPECT_NE(SongCopy, 0);
  const uint8_t* block = SegmentBytes(SongCopy);
  for (uint32_t i = 0; i < kHeaderCopySize; ++i) EXPECT_EQ(PlayerHeaderCopy[i], image_[i]) << i;
  // The copy equals the file except for the DRAM addresses the upload stored.
  const uint32_t header = InstrumentHeaderOffset(1);
  for (uint32_t i = 0; i < SongCopySize * 16u; ++i) {
    if (i >= header + kInsDramAddress && i < header + kInsDramAddress + 4u) continue;
    ASSERT_EQ(block[i], image_[i]) << i;
  }
  EXPECT_EQ(OrderCount(), 2);
  EXPECT_EQ(InstrumentCount(), 1);
  EXPECT_EQ(PatternCount(), 3);
  EXPECT_EQ(InitialTempo(), 125);
  EXPECT_EQ(TickStep, 1310);
}

TEST_F(SongTest, WithoutABlockOnlyTheTempoIsSet) {
  machine::MachineConfig config;
  config.fail_allocation_after = 0;
  machine::ResetMachine(config);
  image_ = test::BuildS3m({.tempo = 250});
  SetSongImage(image_.data(), static_cast<uint32_t>(image_.size()));
  EXPECT_FALSE(ReserveSongCopy());
  EXPECT_EQ(SongCopy, 0);
  machine::StartPortLog();
  InstallSong();
  EXPECT_TRUE(machine::TakePortLog().empty());
  // One more than twice the 1310 of tempo 125, so a fraction is lost in rounding.
  EXPECT_EQ(TickStep, 2621);
}

TEST_F(SongTest, ReleaseGivesTheBlockBack) {
  Install({});
  // Both values are saved before the release, which sets SongCopy to 0.
  const Segment held = SongCopy;
  const uint16_t paragraphs = SongCopySize;
  ReleaseSongCopy();
  EXPECT_EQ(SongCopy, 0);
  // DOS hands out the lowest free block that fits: the same one again once it is free.
  Segment again = 0;
  ASSERT_TRUE(DosAllocate(paragraphs, &again));
  EXPECT_EQ(again, held);
}

TEST_F(SongTest, BuiltInSongInstallsAsLaidOut) {
  UseBuiltInSong();
  ASSERT_TRUE(ReserveSongCopy());
  CardReset();
  InstallSong();
  EXPECT_EQ(OrderCount(), 76);
  EXPECT_EQ(InstrumentCount(), 11);
  EXPECT_EQ(PatternCount(), 31);
  EXPECT_EQ(SongCopySize, 681);
  EXPECT_EQ(TickStep, 1310);
  const std::vector<uint32_t> expected = {0,    386,  556,  1768, 2168, 2400,
                                          6336, 6998, 7158, 7318, 7478};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(StoredDramAddress(static_cast<uint8_t>(i + 1)), expected[i]) << i;
  }
}

TEST_F(SongTest, BuiltInSongReturnsToOrderZeroAfterItsLastPattern) {
  UseBuiltInSong();
  ASSERT_TRUE(ReserveSongCopy());
  CardReset();
  InstallSong();
  std::vector<uint16_t> visited = {OrderIndex};
  while (visited.size() < 76) {
    PlayerTick();
    // A pattern lasts many ticks, so an order is noted only when it changes.
    if (OrderIndex != visited.back()) visited.push_back(OrderIndex);
  }
  std::vector<uint16_t> expected;
  // The song lists 76 orders, but play goes from 73 straight back to 0. The 74 orders plus 0 and 1
  // make up the 76 entries collected.
  for (uint16_t order = 0; order < 74; ++order) expected.push_back(order);
  expected.insert(expected.end(), {0, 1});
  EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace intro::music
