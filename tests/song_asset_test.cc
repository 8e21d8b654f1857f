// The built-in song: it is what the generator writes, it keeps to what the player relies on,
// and a reference tracker plays it as we expect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/gf1.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/player_control.h"
#include "song_file.h"
#include "song_render.h"
#include "song_timing.h"

#if INTRO_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace intro {
namespace {

using song_file::ReadFile;
using song_file::Song;
using song_file::U16;
using song_file::U32;

// Decodes the raw bytes of the S3M song with small header and pattern readers, then checks them
// from several sides: against fresh generator output, field by field, and as events walked in
// playing order. The walks share one rule for where a pattern stops, so a break shortens it alike
// in each of them. Another test plays the song on the emulated card and measures its peak. With
// libopenmpt present, the same bytes are also loaded there, and row times and loudness are
// compared with what the file implies.
constexpr int kOrders = 76;
constexpr int kInstruments = 11;
constexpr int kSlots = 31;
constexpr int kChannels = 12;
constexpr uint8_t kNoteOff = 0xFE;
constexpr uint8_t kNoNote = 0xFF;

using Event = testing_support::PatternEvent;

struct Header {
  int orders;
  int instruments;
  int slots;
  size_t InstrumentPointer(int i) const { return 0x60 + orders + 2 * i; }
  size_t PatternPointer(int p) const { return 0x60 + orders + 2 * instruments + 2 * p; }
  size_t PanTable() const { return PatternPointer(slots); }
};

Header ReadHeader(const std::vector<uint8_t>& f) {
  return {U16(f, 0x20), U16(f, 0x22), U16(f, 0x24)};
}

// Pointers count 16-byte paragraphs, hence the factor. The index starts at 0 while events number
// instruments from 1, so callers holding an event must subtract one.
size_t InstrumentAt(const std::vector<uint8_t>& f, const Header& h, int i) {
  return 16u * U16(f, h.InstrumentPointer(i));
}

using testing_support::UnpackPattern;

std::map<int, std::vector<Event>> AllPatterns(const std::vector<uint8_t>& f) {
  const Header h = ReadHeader(f);
  std::map<int, std::vector<Event>> patterns;
  for (int p = 0; p < h.slots; ++p) {
    const int pointer = U16(f, h.PatternPointer(p));
    if (pointer != 0) patterns[p] = UnpackPattern(f, 16u * pointer, nullptr);
  }
  return patterns;
}

// Rows the pattern plays: up to and including a break, else all 64.
int PlayedRows(const std::vector<Event>& events) {
  // Unpacked events are in row order, so the first break found is the earliest. A break on row 31
  // gives 32 played rows.
  for (const Event& e : events) {
    if (e.command == 3) return e.row + 1;
  }
  return 64;
}

TEST(SongAsset, GeneratorWritesTheCommittedFile) {
  // mkdtemp writes the chosen name into this array, so it must be writable and must outlive dir,
  // which points into it.
  char dir_template[] = "/tmp/song_asset_test_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string command = std::string(INTRO_TOOLS_DIR "/make_song ") + dir + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The whole file is in memory before its directory is removed.
  const std::vector<uint8_t> fresh = ReadFile(std::string(dir) + "/song.s3m");
  std::filesystem::remove_all(dir);
  // Two empty buffers would compare equal, so the built-in song is first required to hold
  // something.
  ASSERT_FALSE(Song().empty());
  EXPECT_EQ(fresh.size(), Song().size());
  EXPECT_TRUE(fresh == Song());
}

TEST(SongAsset, HeaderFields) {
  const std::vector<uint8_t>& f = Song();
  ASSERT_GE(f.size(), 0x100u);
  EXPECT_EQ(f[0x1D], 16);
  EXPECT_EQ(std::string(f.begin() + 0x2C, f.begin() + 0x30), "SCRM");
  EXPECT_EQ(U16(f, 0x20), kOrders);
  EXPECT_EQ(U16(f, 0x22), kInstruments);
  EXPECT_EQ(U16(f, 0x24), kSlots);
  EXPECT_EQ(U16(f, 0x2A), 2);       // unsigned samples
  EXPECT_EQ(f[0x30], 64);           // global volume
  EXPECT_EQ(f[0x31], 7);            // initial speed, as the sequencer starts
  EXPECT_EQ(f[0x32], 125);          // initial tempo
  EXPECT_EQ(f[0x33] & 0x80, 0x80);  // stereo
  // Other players place each channel where the card does: the pan table (announced by
  // 0xFC) holds the pans the player gives the voices, and each channel's setting is on the
  // side its pan leans to.
  ASSERT_EQ(f[0x35], 0xFC);
  const size_t pans = ReadHeader(f).PanTable();
  for (int c = 0; c < 32; ++c) {
    if (c < kChannels) {
      EXPECT_LT(f[0x40 + c], 16) << "channel " << c;
      EXPECT_EQ(f[0x40 + c] >= 8, music::VoicePans[c] >= 8) << "channel " << c;
      EXPECT_EQ(f[pans + c], 0x20 | music::VoicePans[c]) << "channel " << c;
    } else {
      EXPECT_EQ(f[0x40 + c], 0xFF) << "channel " << c;
    }
  }
  EXPECT_LT(f.size(), 65536u);
}

TEST(SongAsset, OrderListEndsWithTwoMarkersAndNamesUsedPatterns) {
  const std::vector<uint8_t>& f = Song();
  const Header h = ReadHeader(f);
  const std::map<int, std::vector<Event>> patterns = AllPatterns(f);
  // Only 17 of the 31 slots hold a pattern; the rest have zero pointers.
  EXPECT_EQ(patterns.size(), 17u);
  EXPECT_EQ(f[0x60 + 74], 0xFF);
  EXPECT_EQ(f[0x60 + 75], 0xFF);
  // The walks in the other tests look up orders 0 to 73 with at(), so a marker or an empty slot
  // among them would make those tests throw.
  for (int i = 0; i < 74; ++i) {
    const int p = f[0x60 + i];
    EXPECT_NE(p, 0xFF) << "order " << i;
    EXPECT_LT(p, h.slots) << "order " << i;
    EXPECT_EQ(patterns.count(p), 1u) << "order " << i << " names empty slot " << p;
  }
}

TEST(SongAsset, SamplesLieBackToBackInDram) {
  const std::vector<uint8_t>& f = Song();
  const Header h = ReadHeader(f);
  constexpr std::array<uint32_t, kInstruments> kLengths = {386, 170, 1212, 400, 232, 3936,
                                                           662, 160, 160,  160, 160};
  constexpr std::array<uint32_t, kInstruments> kDram = {0,    386,  556,  1768, 2168, 2400,
                                                        6336, 6998, 7158, 7318, 7478};
  // Running start address: each sample begins where the one before it ended. The first three start
  // at 0, 386 and 386 + 170 = 556, and the last adds 160 to 7478 to give the final 7638.
  uint32_t dram = 0;
  for (int i = 0; i < kInstruments; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1));
    const size_t at = InstrumentAt(f, h, i);
    EXPECT_EQ(f.at(at), 1);
    EXPECT_EQ(std::string(f.begin() + at + 0x4C, f.begin() + at + 0x50), "SCRS");
    const uint32_t length = U32(f, at + 0x10);
    EXPECT_EQ(length, kLengths[i]);
    EXPECT_EQ(dram, kDram[i]);
    dram += length & 0xFFFF;
    EXPECT_LE(f[at + 0x1C], 64);
    EXPECT_EQ(f[at + 0x1E], 0);       // not packed
    // Bit 0 is the loop flag and may take either value; any other bit set fails.
    EXPECT_EQ(f[at + 0x1F] & ~1, 0);  // mono, 8-bit
    const uint32_t c2 = U32(f, at + 0x20);
    EXPECT_GT(c2, 4000u);
    EXPECT_LT(c2, 65536u);
    // The loop points count only when the flag is set. The loop must then be non-empty and end no
    // later than the sample does.
    if (f[at + 0x1F] & 1) {
      EXPECT_LT(U32(f, at + 0x14), U32(f, at + 0x18));
      EXPECT_LE(U32(f, at + 0x18), length);
    }
    // The sample pointer is split: its high byte sits at 0x0D and its low word at 0x0E. The word
    // alone gives the right place only because the high byte is required to be 0.
    const size_t data = 16u * U16(f, at + 0x0E);
    EXPECT_EQ(f[at + 0x0D], 0);
    EXPECT_GE(data, 681u * 16);  // after the front part
    EXPECT_LE(data + length, f.size());
  }
  EXPECT_EQ(dram, 7638u);
}

TEST(SongAsset, FrontPartIs681ParagraphsAndHoldsEverythingTheSequencerReads) {
  const std::vector<uint8_t>& f = Song();
  const Header h = ReadHeader(f);
  // Header, orders, pointers and pan table: 18 paragraphs.
  EXPECT_EQ(h.PanTable() + 32, 288u);
  const int last = U16(f, h.PatternPointer(h.slots - 1));
  ASSERT_NE(last, 0);
  const int length = U16(f, 16u * last);
  const int size = (length >> 4) + 1 + last;
  EXPECT_EQ(size, 681);
  const size_t last_end = 16u * last + length;
  for (int i = 0; i < h.instruments; ++i) {
    EXPECT_LE(InstrumentAt(f, h, i) + 80, last_end) << "instrument " << i + 1;
    EXPECT_EQ(InstrumentAt(f, h, i), 16u * (18 + 5 * i));
  }
  for (int p = 0; p < h.slots; ++p) {
    const int pointer = U16(f, h.PatternPointer(p));
    if (pointer == 0) continue;
    size_t end = 0;
    UnpackPattern(f, 16u * pointer, &end);
    EXPECT_EQ(end, 16u * pointer + U16(f, 16u * pointer)) << "pattern " << p << " length word";
    EXPECT_LE(end, last_end) << "pattern " << p;
  }
}

// Effects of the current row: A speed, C break, D volume slide, G and L portamento, J
// arpeggio, O sample offset, T tempo.
const std::set<int> kAllowedEffects = {1, 3, 4, 7, 10, 12, 15, 20};

TEST(SongAsset, EventsStayWithinWhatBothPlayersAgreeOn) {
  const std::vector<uint8_t>& f = Song();
  const Header h = ReadHeader(f);
  for (const auto& [slot, events] : AllPatterns(f)) {
    for (const Event& e : events) {
      SCOPED_TRACE("pattern " + std::to_string(slot) + " row " + std::to_string(e.row) +
                   " channel " + std::to_string(e.channel));
      EXPECT_LT(e.channel, kChannels);
      if (e.volume >= 0) {
        EXPECT_LE(e.volume, 64);
      }
      if (e.has_note) {
        if (e.note == kNoteOff) {
          EXPECT_EQ(e.instrument, 0);
        } else {
          // A note names its instrument, or is tied to the note before by a tone portamento;
          // an instrument without a note would restart the note in our sequencer but not in
          // a tracker.
          ASSERT_NE(e.note, kNoNote);
          EXPECT_LE(e.note & 0x0F, 11);
          EXPECT_LE(e.note >> 4, 7);
          if (e.instrument == 0) {
            EXPECT_EQ(e.command, 7) << "a note without instrument and without portamento";
          } else {
            EXPECT_LE(e.instrument, h.instruments);
          }
        }
      }
      if (e.command == 0) continue;
      EXPECT_EQ(kAllowedEffects.count(e.command), 1u) << "effect " << int(e.command);
      switch (e.command) {
        case 3:  // break: on row 31 only, to row 0
          EXPECT_EQ(e.row, 31);
          EXPECT_EQ(e.info, 0);
          break;
        case 4: {  // volume slide: fine slides only
          const int hi = e.info >> 4;
          const int lo = e.info & 0x0F;
          const bool fine_up = lo == 0x0F && hi >= 1 && hi <= 0x0E;
          const bool fine_down = hi == 0x0F && lo >= 1 && lo <= 0x0E;
          EXPECT_TRUE(fine_up || fine_down) << "D" << std::hex << int(e.info);
          break;
        }
        case 1:   // speed
        case 7:   // tone portamento
        case 10:  // arpeggio
        case 12:  // portamento and volume slide
          EXPECT_NE(e.info, 0) << "effect memory differs between players";
          break;
        case 15: {  // offset: only where a note starts, and inside the sample
          ASSERT_TRUE(e.has_note && e.note < kNoteOff);
          EXPECT_NE(e.info, 0);
          EXPECT_LT(e.info * 256u, U32(f, InstrumentAt(f, h, e.instrument - 1) + 0x10));
          break;
        }
        case 20:
          EXPECT_GE(e.info, 32);
          break;
        default:
          break;
      }
    }
  }
}

// Walks the song in playing order with the channel state that matters for the effects whose
// details differ between our sequencer and a tracker.
TEST(SongAsset, ArpeggiosAndCutsAreSafeInPlayingOrder) {
  const std::vector<uint8_t>& f = Song();
  const std::map<int, std::vector<Event>> patterns = AllPatterns(f);
  std::array<int, kChannels> instrument{};
  std::array<uint8_t, kChannels> note{};
  note.fill(kNoNote);
  std::array<bool, kChannels> arpeggio_last_row{};
  for (int order = 0; order < 74; ++order) {
    const std::vector<Event>& events = patterns.at(f[0x60 + order]);
    const int rows = PlayedRows(events);
    for (int row = 0; row < rows; ++row) {
      std::array<bool, kChannels> touched{};
      std::array<bool, kChannels> arpeggio{};
      for (const Event& e : events) {
        if (e.row != row) continue;
        SCOPED_TRACE("order " + std::to_string(order) + " row " + std::to_string(row) +
                     " channel " + std::to_string(e.channel));
        if (e.has_note) {
          touched[e.channel] = true;
          if (e.note == kNoteOff) {
            EXPECT_NE(instrument[e.channel], 0) << "cut on a channel with no instrument";
          } else if (e.instrument == 0) {
            // A tie glides the sounding note over; after a cut there is nothing to glide.
            EXPECT_LT(note[e.channel], kNoteOff) << "tie on a silent channel";
          } else {
            instrument[e.channel] = e.instrument;
          }
          note[e.channel] = e.note;
        }
        if (e.command == 10) {
          arpeggio[e.channel] = true;
          EXPECT_LT(note[e.channel], kNoteOff) << "arpeggio without a note";
        }
      }
      // After an arpeggio our sequencer keeps its last step, a tracker returns to the note:
      // the next row must start or cut a note or carry on the arpeggio.
      for (int c = 0; c < kChannels; ++c) {
        if (arpeggio_last_row[c]) {
          EXPECT_TRUE(arpeggio[c] || touched[c]) << "order " << order << " row " << row
                                                 << " channel " << c << ": arpeggio left hanging";
        }
      }
      arpeggio_last_row = arpeggio;
    }
  }
}

constexpr int kLeadChannel = 2;
constexpr int kChimeChannel = 4;
// An instrument number, counted from 1 as in the events, unlike the two channel numbers above,
// which count from 0.
constexpr int kChime = 7;

// One channel bar by bar in playing order: its events with their rows within the bar.
std::vector<std::vector<Event>> ChannelBars(const std::vector<uint8_t>& f, int channel) {
  const std::map<int, std::vector<Event>> patterns = AllPatterns(f);
  std::vector<std::vector<Event>> bars;
  for (int order = 0; order < 74; ++order) {
    const std::vector<Event>& events = patterns.at(f[0x60 + order]);
    const int rows = PlayedRows(events);
    // A bar is 32 rows, so a full pattern gives two bars and one that breaks on row 31 gives one.
    for (int bar = 0; bar * 32 < rows; ++bar) {
      std::vector<Event> lead;
      // Taken by value because the row is rewritten to its place in the bar: row 40 becomes row 8
      // of the second bar.
      for (Event e : events) {
        // The last condition drops events after a break, which are in the file but are not played.
        if (e.channel != channel || e.row / 32 != bar || e.row >= rows) continue;
        e.row %= 32;
        lead.push_back(e);
      }
      // Empty bars are kept too, so that the same index means the same moment in the lists of two
      // channels.
      bars.push_back(lead);
    }
  }
  return bars;
}

// Compares two bars event by event, including their number. The channel is left out, and rows must
// already be relative to the bar for a repeat to be recognised.
bool SameEvents(const std::vector<Event>& a, const std::vector<Event>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Event& x, const Event& y) {
    return x.row == y.row && x.has_note == y.has_note && x.note == y.note &&
           x.instrument == y.instrument && x.volume == y.volume && x.command == y.command &&
           x.info == y.info;
  });
}

TEST(SongAsset, TheLeadVariesAndSpeaksWithVolumesGlidesAndTies) {
  const std::vector<std::vector<Event>> bars = ChannelBars(Song(), kLeadChannel);
  const std::vector<std::vector<Event>> chime = ChannelBars(Song(), kChimeChannel);
  ASSERT_EQ(bars.size(), chime.size());
  auto sounds = [](const std::vector<Event>& bar, bool chime_only) {
    return std::any_of(bar.begin(), bar.end(), [chime_only](const Event& e) {
      return e.has_note && e.note < kNoteOff && (!chime_only || e.instrument == kChime);
    });
  };
  int run = 1;
  int longest = 1;
  int silent = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const bool lead = sounds(bars[i], false);
    if (!lead && !sounds(chime[i], true)) ++silent;
    run = i > 0 && lead && SameEvents(bars[i], bars[i - 1]) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 4);
  // Nearly every bar carries a tune, on the lead or on the chime.
  EXPECT_LT(silent * 10, static_cast<int>(bars.size()));
  // Volumes shape the notes; a glide slides into a struck note, a tie joins a note to the
  // one before without restarting it.
  int volumes = 0, glides = 0, ties = 0;
  for (const auto& bar : bars) {
    for (const Event& e : bar) {
      volumes += e.volume >= 0 && !e.has_note;
      glides += e.command == 7 && e.instrument != 0;
      ties += e.command == 7 && e.instrument == 0;
    }
  }
  EXPECT_GT(volumes, 0);
  EXPECT_GT(glides, 0);
  EXPECT_GT(ties, 0);
  RecordProperty("longest_repeat", std::to_string(longest));
  RecordProperty("bars_without_tune", std::to_string(silent) + "/" + std::to_string(bars.size()));
}

// What repeats: seventeen patterns fill 74 orders, so bars come back; but no melody bar (lead
// or chime) comes back more than seven times, and no bar of any pitched part (bass, pads,
// echo, arpeggio) more than twelve. Bars are compared by their notes; drum bars (kick,
// hats, snare, toms) repeat as a groove does and are not counted.
TEST(SongAsset, PhrasesAndBarsComeBackALimitedNumberOfTimes) {
  constexpr int kLastDrum = 5;  // instruments 1..5: kick, hats, snare, toms
  int commonest_phrase = 0, commonest_bar = 0, commonest_bar_channel = -1;
  for (int channel = 0; channel < kChannels; ++channel) {
    std::map<std::vector<std::pair<int, int>>, int> seen;
    for (const std::vector<Event>& bar : ChannelBars(Song(), channel)) {
      std::vector<std::pair<int, int>> notes;
      bool pitched = false;
      for (const Event& e : bar) {
        if (!e.has_note || e.note >= kNoteOff) continue;
        notes.emplace_back(e.row, e.note);
        pitched = pitched || e.instrument == 0 || e.instrument > kLastDrum;
      }
      if (pitched) ++seen[notes];
    }
    for (const auto& [notes, count] : seen) {
      if (channel == kLeadChannel || channel == kChimeChannel) {
        commonest_phrase = std::max(commonest_phrase, count);
      }
      if (count > commonest_bar) {
        commonest_bar = count;
        commonest_bar_channel = channel;
      }
    }
  }
  EXPECT_LE(commonest_phrase, 7);
  EXPECT_LE(commonest_bar, 12) << "on channel " << commonest_bar_channel;
  RecordProperty("commonest_phrase", std::to_string(commonest_phrase));
  RecordProperty("commonest_bar", std::to_string(commonest_bar));
}

// The card sums its voices without dividing by their number. The show starts the music at
// 250 and turns it down to 120 at once, then fades it: the song must stay inside 16 bits
// with a decibel to spare at 120, and its opening even at 250; and it uses the range.
TEST(SongAssetOnTheCard, MusicVolumesTheShowSetsStayInsideSixteenBits) {
  // Machine and player both start afresh, so neither the peak nor the song position depends on an
  // earlier test.
  machine::ResetMachine();
  music::ResetPlayer();
  PlayerInit();
  ASSERT_TRUE(PlayerRunning());
  SetMusicVolume(250);
  machine::AdvanceMachineTime(8000.0);  // the first order, the pad's swell
  // Read before the volume drops, so it describes the opening at 250.
  const double opening_peak = machine::Card().PeakLevel();
  SetMusicVolume(120);
  // Together with the opening this makes 168 s, about one pass through the song.
  machine::AdvanceMachineTime(160000.0);
  const double peak = machine::Card().PeakLevel();
  PlayerStop();
  EXPECT_LT(opening_peak, 32767.0);
  // One decibel below full scale is a factor of about 0.891, which puts the limit near 29,204.
  EXPECT_LT(peak, 32767.0 * std::pow(10.0, -1.0 / 20));
  // Half of full scale, about 6 dB down: a song quieter than this would waste the range.
  EXPECT_GT(peak, 16384.0);
  RecordProperty("peak_level", std::to_string(peak));
}

#if INTRO_HAVE_OPENMPT

TEST(SongAssetTracker, LoadsAsTheSameSong) {
  openmpt::module module(Song());
  EXPECT_EQ(module.get_metadata("type"), "s3m");
  EXPECT_EQ(module.get_num_channels(), kChannels);
  EXPECT_EQ(module.get_num_samples(), kInstruments);
  int non_empty = 0;
  for (int p = 0; p < module.get_num_patterns(); ++p) {
    // The tracker's pattern numbers are taken as the file's slots, and the file's own pointers
    // decide which are empty.
    if (U16(Song(), ReadHeader(Song()).PatternPointer(p)) != 0) {
      ++non_empty;
      EXPECT_EQ(module.get_pattern_num_rows(p), 64) << "pattern " << p;
    }
  }
  EXPECT_EQ(non_empty, 17);
  // The two end markers are not counted, leaving 74 of the 76 entries.
  ASSERT_EQ(module.get_num_orders(), 74);
  for (int i = 0; i < 74; ++i) EXPECT_EQ(module.get_order_pattern(i), Song()[0x60 + i]);
}

// Row lengths from the file alone: speed x 2.5 / tempo seconds, breaks ending patterns.
std::vector<testing::SongRowTime> ExpectedRowTimes(const std::vector<uint8_t>& f) {
  const std::map<int, std::vector<Event>> patterns = AllPatterns(f);
  std::vector<testing::SongRowTime> times;
  // Speed and tempo start from the header and carry over from row to row and order to order. At
  // speed 7 and tempo 125 a row lasts 7 * 2.5 / 125 = 0.14 s.
  int speed = f[0x31];
  int tempo = f[0x32];
  double t = 0.0;
  for (int order = 0; order < 74; ++order) {
    const std::vector<Event>& events = patterns.at(f[0x60 + order]);
    const int rows = PlayedRows(events);
    for (int row = 0; row < rows; ++row) {
      // All channels are scanned before the row is timed, so a speed or tempo change on any of
      // them already sets the length of its own row.
      for (const Event& e : events) {
        if (e.row != row) continue;
        if (e.command == 1) speed = e.info;
        if (e.command == 20) tempo = e.info;
      }
      // The start time is stored before the row's length is added.
      times.push_back({order, row, t});
      t += speed * 2.5 / tempo;
    }
  }
  times.push_back({0, 0, t});  // past the end marker play returns to the start
  return times;
}

TEST(SongAssetTracker, RowTimingFollowsSpeedTempoAndBreaks) {
  const std::vector<testing::SongRowTime> expected = ExpectedRowTimes(Song());
  const std::vector<testing::SongRowTime> played = testing::SongRowTimes(Song(), 200.0);
  ASSERT_EQ(played.size(), expected.size());
  for (size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i].order, expected[i].order) << "row change " << i;
    ASSERT_EQ(played[i].row, expected[i].row) << "row change " << i;
    // The tracker's ticks last whole samples: at tempos other than 125 its clock runs up to
    // a thousandth fast.
    ASSERT_NEAR(played[i].seconds, expected[i].seconds, 0.002 + 0.001 * expected[i].seconds)
        << "row change " << i;
  }
  const double total = expected.back().seconds;
  EXPECT_GT(total, 160.0);
  EXPECT_LT(total, 172.0);
}

TEST(SongAssetTracker, EveryOrderSoundsWithoutClipping) {
  constexpr int kRate = 48000;
  constexpr int kBlock = 480;  // 10 ms
  openmpt::module module(Song());
  module.set_repeat_count(0);
  std::vector<float> left(kBlock), right(kBlock);
  std::vector<double> energy(74, 0.0);
  std::vector<int64_t> frames_in(74, 0);
  int64_t frames = 0;
  int64_t clipped = 0;
  double peak = 0.0;
  double silent_run = 0.0;
  double longest_silence = 0.0;
  while (true) {
    const int order = module.get_current_order();
    const size_t got = module.read(kRate, kBlock, left.data(), right.data());
    if (got == 0) break;
    double block_energy = 0.0;
    for (size_t i = 0; i < got; ++i) {
      const double m = std::max(std::fabs(left[i]), std::fabs(right[i]));
      peak = std::max(peak, m);
      if (m >= 1.0) ++clipped;
      block_energy += 0.5 * (left[i] * left[i] + right[i] * right[i]);
    }
    if (order >= 0 && order < 74) {
      energy[order] += block_energy;
      frames_in[order] += static_cast<int64_t>(got);
    }
    if (block_energy / got < 1e-6) {  // below -60 dBFS
      silent_run += static_cast<double>(got) / kRate;
      longest_silence = std::max(longest_silence, silent_run);
    } else {
      silent_run = 0.0;
    }
    frames += static_cast<int64_t>(got);
  }
  const double seconds = static_cast<double>(frames) / kRate;
  EXPECT_GT(seconds, 160.0);
  EXPECT_LT(seconds, 172.0);
  EXPECT_EQ(clipped, 0) << "peak " << peak;
  EXPECT_LT(longest_silence, 2.0);
  for (int o = 0; o < 74; ++o) {
    ASSERT_GT(frames_in[o], 0) << "order " << o << " never played";
    const double rms_db = 10.0 * std::log10(energy[o] / frames_in[o]);
    EXPECT_GT(rms_db, -40.0) << "order " << o;
  }
  std::printf("song: %.2f s, peak %.3f (%.1f dBFS)\n", seconds, peak, 20.0 * std::log10(peak));
}

// A tracker playing the exported song places the parts where the card does: the kick and
// the bass, either side of the middle on the card, sound in the middle there too (below
// 150 Hz the two sides move together). The tracker's pan law is not the card's
// constant-power one, so its image may lean a little further.
TEST(SongAssetTracker, LowEndSitsInTheMiddleAsOnTheCard) {
  constexpr int kRate = 48000;
  openmpt::module module(Song());
  module.set_repeat_count(0);
  std::vector<float> left(4800), right(4800);
  testing_support::Stereo sound{kRate, {}, {}};
  while (const size_t got = module.read(kRate, left.size(), left.data(), right.data())) {
    sound.left.insert(sound.left.end(), left.begin(), left.begin() + got);
    sound.right.insert(sound.right.end(), right.begin(), right.begin() + got);
  }
  const std::vector<double> low_left = testing_support::Butterworth(sound.left, kRate, 150, false);
  const std::vector<double> low_right =
      testing_support::Butterworth(sound.right, kRate, 150, false);
  double ll = 0, rr = 0, lr = 0;
  for (size_t i = 0; i < low_left.size(); ++i) {
    ll += low_left[i] * low_left[i];
    rr += low_right[i] * low_right[i];
    lr += low_left[i] * low_right[i];
  }
  const double balance_db = 10 * std::log10(ll / rr);
  const double correlation = lr / std::sqrt(ll * rr);
  EXPECT_LE(std::fabs(balance_db), 3.0);
  EXPECT_GT(correlation, 0.9);
  RecordProperty("low_end_left_minus_right_db", std::to_string(balance_db));
  RecordProperty("low_end_correlation", std::to_string(correlation));
}

#endif  // INTRO_HAVE_OPENMPT

}  // namespace
}  // namespace intro
