// Small S3M images built in the test, and a decoder that turns the port log into GF1
// register writes.
#ifndef INTRO_TESTS_MUSIC_FIXTURE_H_
#define INTRO_TESTS_MUSIC_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/control.h"
#include "music/card_config.h"
#include "music/gus.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music/song.h"

namespace intro::music::test {

// Note byte: octave in the high nibble, semitone 0..11 in the low.
constexpr uint8_t Note(int octave, int semitone) {
  // Octave 4, semitone 0 gives 0x40. A semitone above 15 would spill into the octave.
  return static_cast<uint8_t>(octave << 4 | semitone);
}
constexpr uint8_t kC4 = Note(4, 0);

// The defaults make a playable, unlooped instrument at full volume, so a test names only the
// fields it is about.
struct TestInstrument {
  uint8_t type = 1;
  // 64 equal unsigned bytes; 0xC0 becomes 0x40 once the top bit is flipped for the card.
  std::vector<uint8_t> sample = std::vector<uint8_t>(64, 0xC0);
  uint32_t loop_begin = 0;
  uint32_t loop_end = 0;
  bool looped = false;
  uint8_t volume = 64;
  uint32_t c2_speed = 8363;
};

// One cell of a pattern. Unset fields are -1 rather than 0, because 0 is a real note, volume or
// command value.
struct TestEvent {
  int row = 0;
  int channel = 0;
  int note = -1;        // -1: 0xFF in the note byte (or no note/instrument pair at all)
  int instrument = -1;  // -1: 0 in the instrument byte (or no pair)
  int volume = -1;      // -1: no volume byte
  int command = -1;     // -1: no command/info pair
  int info = 0;
};

using TestPattern = std::vector<TestEvent>;

// The default is the smallest complete song: one order, one instrument and one empty pattern. A
// pattern without a value stays in the count but gets no data.
struct TestSong {
  std::vector<uint8_t> orders = {0};
  std::vector<TestInstrument> instruments = {TestInstrument()};
  std::vector<std::optional<TestPattern>> patterns = {TestPattern()};
  uint8_t tempo = 125;
};

inline void Put16(std::vector<uint8_t>& image, size_t at, uint32_t value) {
  // Low byte first, as the format stores it. Bits above 16 are dropped, and both bytes must
  // already exist in the image.
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
  Put16(image, at, value);
  Put16(image, at + 2, value >> 16);
}

inline size_t AlignParagraph(std::vector<uint8_t>& image) {
  // Rounds the size up to a multiple of 16, since the file refers to its parts in 16-byte units:
  // 0x61 becomes 0x70, and 0x70 stays. The new size is the offset where the next part begins.
  image.resize((image.size() + 15) / 16 * 16);
  return image.size();
}

inline std::vector<uint8_t> PackPattern(const TestPattern& pattern) {
  // Two bytes are held back for the length, which is known only at the end.
  std::vector<uint8_t> packed = {0, 0};
  for (int row = 0; row < 64; ++row) {
    for (const TestEvent& event : pattern) {
      // Events may come in any row order; within a row they keep the order of the list. A row
      // outside 0 to 63 is never matched and so is left out.
      if (event.row != row) continue;
      const bool pair = event.note >= 0 || event.instrument >= 0;
      // The low five bits hold the channel, the top three say which bytes follow: 0x20 note and
      // instrument, 0x40 volume, 0x80 command and info. Channel 2 with a note and a volume gives
      // 0x62.
      uint8_t what = static_cast<uint8_t>(event.channel & 0x1F);
      if (pair) what |= 0x20;
      if (event.volume >= 0) what |= 0x40;
      if (event.command >= 0) what |= 0x80;
      packed.push_back(what);
      if (pair) {
        // Note and instrument travel as a pair, so a missing half gets its "nothing" value: 0xFF
        // for the note, 0 for the instrument.
        packed.push_back(static_cast<uint8_t>(event.note >= 0 ? event.note : 0xFF));
        packed.push_back(static_cast<uint8_t>(event.instrument >= 0 ? event.instrument : 0));
      }
      if (event.volume >= 0) packed.push_back(static_cast<uint8_t>(event.volume));
      if (event.command >= 0) {
        packed.push_back(static_cast<uint8_t>(event.command));
        packed.push_back(static_cast<uint8_t>(event.info));
      }
    }
    // A zero ends each row, even an empty one. Channel 0 with no fields set would also pack to
    // zero and end its row early.
    packed.push_back(0);
  }
  // The length includes its own two bytes: an empty pattern is 2 + 64 = 66 bytes.
  Put16(packed, 0, static_cast<uint32_t>(packed.size()));
  return packed;
}

// Header, orders, parapointers, instrument headers, patterns, then the samples.
inline std::vector<uint8_t> BuildS3m(const TestSong& song) {
  // The fixed header is 0x60 bytes long, the last 32 of them the channel settings; the order list
  // follows directly.
  std::vector<uint8_t> image(0x60, 0);
  const char title[] = "fixture";
  for (size_t i = 0; i + 1 < sizeof title; ++i) image[i] = static_cast<uint8_t>(title[i]);
  image[0x1C] = 0x1A;
  image[0x1D] = 16;
  Put16(image, 0x20, static_cast<uint32_t>(song.orders.size()));
  Put16(image, 0x22, static_cast<uint32_t>(song.instruments.size()));
  Put16(image, 0x24, static_cast<uint32_t>(song.patterns.size()));
  Put16(image, 0x28, 0x1320);
  // Format 2 marks the samples as unsigned, which is what the driver's sign flip expects.
  Put16(image, 0x2A, 2);
  image[0x2C] = 'S';
  image[0x2D] = 'C';
  image[0x2E] = 'R';
  image[0x2F] = 'M';
  image[0x30] = 64;
  image[0x31] = 6;
  image[0x32] = song.tempo;
  image[0x33] = 0xB0;
  // Channels 0 to 15 are switched on; 0xFF marks the other 16 as unused.
  for (int c = 0; c < 32; ++c) image[0x40 + c] = static_cast<uint8_t>(c < 16 ? c : 0xFF);
  image.insert(image.end(), song.orders.begin(), song.orders.end());
  const size_t instrument_list = image.size();
  // Space for the pointers is reserved now and filled once each part has its place. Offsets are
  // kept instead of pointers, because growing the vector can move its contents.
  image.resize(image.size() + 2 * song.instruments.size());
  const size_t pattern_list = image.size();
  image.resize(image.size() + 2 * song.patterns.size());

  std::vector<size_t> headers;
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    const size_t at = AlignParagraph(image);
    headers.push_back(at);
    // Pointers count 16-byte paragraphs: a header at 0x70 is stored as 7.
    Put16(image, instrument_list + 2 * i, static_cast<uint32_t>(at / 16));
    image.resize(at + 0x50, 0);
    const TestInstrument& instrument = song.instruments[i];
    image[at] = instrument.type;
    Put32(image, at + 0x10, static_cast<uint32_t>(instrument.sample.size()));
    Put32(image, at + 0x14, instrument.loop_begin);
    Put32(image, at + 0x18, instrument.loop_end);
    image[at + 0x1C] = instrument.volume;
    image[at + 0x1F] = instrument.looped ? 1 : 0;
    Put32(image, at + 0x20, instrument.c2_speed);
    image[at + 0x4C] = 'S';
    image[at + 0x4D] = 'C';
    image[at + 0x4E] = 'R';
    image[at + 0x4F] = 'S';
  }
  for (size_t i = 0; i < song.patterns.size(); ++i) {
    // The pointer keeps the zero from the resize, which marks a pattern without data.
    if (!song.patterns[i]) continue;
    const size_t at = AlignParagraph(image);
    Put16(image, pattern_list + 2 * i, static_cast<uint32_t>(at / 16));
    const std::vector<uint8_t> packed = PackPattern(*song.patterns[i]);
    image.insert(image.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    const size_t at = AlignParagraph(image);
    // Goes back into the header written earlier. Only the low 16 bits of the paragraph are stored,
    // enough for samples that start below 1 MiB.
    Put16(image, headers[i] + 0x0E, static_cast<uint32_t>(at / 16));
    image.insert(image.end(), song.instruments[i].sample.begin(), song.instruments[i].sample.end());
  }
  return image;
}

// One write to a GF1 register, with the voice selected at the time.
struct RegisterWrite {
  uint8_t voice;
  uint8_t reg;
  uint16_t value;
  // True for a 16-bit write through the low data port, false for an 8-bit one through the high
  // port.
  bool word;
  bool operator==(const RegisterWrite&) const = default;
};

inline std::vector<RegisterWrite> DecodeRegisterWrites(const std::vector<machine::PortEvent>& log,
                                                       uint16_t base = 0x220) {
  // Replays the card's two selections: voice and register are remembered until the next select, so
  // one select may serve several writes. Both start at 0, so a log begun after a select gives its
  // first writes to the wrong place. Reads and other ports are skipped. For registers that belong
  // to no voice, the voice is simply the last one chosen.
  std::vector<RegisterWrite> writes;
  uint8_t voice = 0;
  uint8_t reg = 0;
  for (const machine::PortEvent& event : log) {
    if (event.kind == machine::PortEvent::kOut8 && event.port == base + kCardVoiceSelect) {
      voice = static_cast<uint8_t>(event.value);
    } else if (event.kind == machine::PortEvent::kOut8 &&
               event.port == base + kCardRegisterSelect) {
      reg = static_cast<uint8_t>(event.value);
    } else if (event.kind == machine::PortEvent::kOut16 && event.port == base + kCardDataLow) {
      writes.push_back({voice, reg, event.value, true});
    } else if (event.kind == machine::PortEvent::kOut8 && event.port == base + kCardDataHigh) {
      writes.push_back({voice, reg, event.value, false});
    }
  }
  return writes;
}

// The writes to register `reg` of `voice`.
inline std::vector<uint16_t> WritesTo(const std::vector<RegisterWrite>& writes, uint8_t voice,
                                      uint8_t reg) {
  // Values come in the order written, and an empty result means the register was never written for
  // that voice.
  std::vector<uint16_t> values;
  for (const RegisterWrite& write : writes) {
    if (write.voice == voice && write.reg == reg) values.push_back(write.value);
  }
  return values;
}

// A fresh machine and player at their load-time state, the card at 0x220 on IRQ 5.
class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Machine and player are reset first, then port and IRQ are set, and ComputeCardPorts comes
    // last because it works from the base port.
    machine::ResetMachine();
    ResetPlayer();
    CardBasePort = 0x220;
    CardIrq = 5;
    ComputeCardPorts();
  }
  void TearDown() override {
    // Ends logging even when a test stopped at a failed check, so it doesn't run on into the next
    // one.
    machine::StopPortLog();
    ResetPlayer();
  }

  // Installs `song` as the player does between CardReset and StartTimer.
  void Install(const TestSong& song) {
    // Held in a member so that the pointer given to SetSongImage stays valid for the rest of the
    // test.
    image_ = BuildS3m(song);
    SetSongImage(image_.data(), static_cast<uint32_t>(image_.size()));
    // A failure here leaves only Install; the test body goes on without the reset and the
    // installed song.
    ASSERT_TRUE(ReserveSongCopy());
    CardReset();
    InstallSong();
  }

  // Runs `count` ticks.
  static void Ticks(int count) {
    // Calls the player directly, without timer or interrupts, so tests can count ticks exactly.
    for (int i = 0; i < count; ++i) PlayerTick();
  }

  // Runs the ticks up to and including the one that reads the first row.
  static void TicksToFirstRow() { Ticks(7); }

  std::vector<uint8_t> image_;
};

}  // namespace intro::music::test

#endif  // INTRO_TESTS_MUSIC_FIXTURE_H_
