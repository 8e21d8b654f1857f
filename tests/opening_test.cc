/*
 * Runs the opening scene's fades, title texture and whole sequence on the emulated machine, then
 * compares the DAC, the port log and page memory with expected values. The tests call
 * SetFadeTargets before FadeIn or FadeOut, which take a time and write scaled targets to the DAC.
 * Whole-scene tests also need rotozoom tables, mode 13h and a running clock, set up after the
 * pages are allocated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "scenes/opening_internal.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

using machine::DacEntry;
using machine::PortEvent;

// Target colours of entries 1..48.
const uint8_t kRedGreen[48] = {62, 60, 59, 58, 57, 55, 54, 53, 51, 50, 49, 47, 46, 45, 43, 42,
                               41, 40, 38, 37, 36, 34, 33, 32, 31, 29, 28, 27, 25, 24, 23, 21,
                               20, 19, 17, 16, 15, 14, 12, 11, 10, 8,  7,  6,  5,  3,  2,  1};
// Blue falls only to 19 while red and green fall to 1, so entry 48 is (1, 1, 19). Entry i sits at
// index i - 1 in both tables.
const uint8_t kBlue[48] = {62, 61, 60, 59, 58, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                           47, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 36, 35, 34,
                           33, 32, 31, 30, 29, 28, 27, 26, 25, 25, 24, 23, 22, 21, 20, 19};

class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    for (Page* page : {&PageA, &PageB, &PageC, &PageD}) ASSERT_TRUE(AllocatePage(page));
    AbortFlag = 0;
  }

  // Entries written through the DAC ports, as (index, red, green, blue).
  static std::vector<std::vector<uint16_t>> PaletteWrites(const std::vector<PortEvent>& log) {
    std::vector<std::vector<uint16_t>> entries;
    for (const PortEvent& event : log) {
      if (event.kind != PortEvent::kOut8) continue;
      // An index write opens a new entry and data writes extend the latest one, so a complete
      // entry holds four numbers. Data before the first index write is dropped.
      if (event.port == kDacWriteIndex) entries.push_back({event.value});
      if (event.port == kDacData && !entries.empty()) entries.back().push_back(event.value);
    }
    return entries;
  }

  static void ExpectEntry(int index, int red, int green, int blue) {
    const machine::DacColour colour = DacEntry(static_cast<uint8_t>(index));
    EXPECT_EQ(colour.red, red) << "entry " << index;
    EXPECT_EQ(colour.green, green) << "entry " << index;
    EXPECT_EQ(colour.blue, blue) << "entry " << index;
  }
};

TEST_F(OpeningTest, FadeTargets) {
  opening::SetFadeTargets();
  for (int i = 1; i <= 48; ++i) ExpectEntry(i, kRedGreen[i - 1], kRedGreen[i - 1], kBlue[i - 1]);
}

// 1.3 i is 6.5, 19.5, 32.5, 45.5 and (just under) 58.5 here: ties go to the even integer.
TEST_F(OpeningTest, HalfWayTargetsRoundToEven) {
  struct Case {
    int i, red_green;
  };
  // The target is 63 minus the rounded product: 6.5 rounds to 6 and gives 57, while 19.5 rounds to
  // 20 and gives 43.
  const Case kCases[] = {{5, 57}, {15, 43}, {25, 31}, {35, 17}, {45, 5}};
  opening::SetFadeTargets();
  for (const Case& test : kCases) {
    EXPECT_EQ(DacEntry(static_cast<uint8_t>(test.i)).red, test.red_green) << test.i;
    EXPECT_EQ(opening::FadeTarget[test.i][0], test.red_green) << test.i;
  }
}

TEST_F(OpeningTest, FadeRateKeepsExtendedPrecision) {
  opening::SetFadeTargets();
  EXPECT_EQ(opening::FadeRate[1][0], Extended(62) / 5500);
  EXPECT_EQ(opening::FadeRate[48][2], Extended(19) / 5500);
  // Dividing in single precision rounds the quotient to 24 bits, so equality here would mean the
  // rate had passed through a float.
  EXPECT_NE(opening::FadeRate[1][0], Extended::FromFloat(62.0f / 5500.0f));
}

struct FadeCase {
  uint16_t t;
  int index, red, green, blue;
};

TEST_F(OpeningTest, FadeInAndOutValues) {
  // Entry 48 at 1100 is a fifth of the way in: 19 / 5 = 3.8 shows as 4. At 8249 its blue is 19 *
  // 2751 / 5500 = 9.503 and shows as 10; at 8251 it is 9.497 and shows as 9.
  const FadeCase kCases[] = {
      {0, 1, 0, 0, 0},      {1100, 1, 12, 12, 12}, {1100, 48, 0, 0, 4},  {5499, 1, 62, 62, 62},
      {5499, 48, 1, 1, 19}, {5501, 1, 62, 62, 62}, {5501, 48, 1, 1, 19}, {8249, 48, 1, 1, 10},
      {8251, 48, 0, 0, 9},  {10700, 48, 0, 0, 1},  {11000, 1, 0, 0, 0},  {11000, 48, 0, 0, 0},
      {12000, 1, 0, 0, 0},
  };
  opening::SetFadeTargets();
  for (const FadeCase& test : kCases) {
    SCOPED_TRACE(test.t);
    // No case expects 63, so a fade that skips the entry is noticed, even at 12000 where black is
    // expected.
    SetPaletteEntry(static_cast<uint8_t>(test.index), 63, 63, 63);
    opening::FadeIn(test.t);
    opening::FadeOut(test.t);
    ExpectEntry(test.index, test.red, test.green, test.blue);
  }
}

TEST_F(OpeningTest, NoPaletteWriteAtExactly5500) {
  opening::SetFadeTargets();
  machine::StartPortLog();
  opening::FadeIn(5500);
  opening::FadeOut(5500);
  EXPECT_TRUE(PaletteWrites(machine::TakePortLog()).empty());
  machine::StopPortLog();
}

TEST_F(OpeningTest, EveryFadeFrameWritesAll48EntriesComplete) {
  opening::SetFadeTargets();
  machine::StartPortLog();
  for (uint16_t t : {100, 6000}) {
    SCOPED_TRACE(t);
    opening::FadeIn(t);
    opening::FadeOut(t);
    // Taking the log must also empty it, or the second round would count 96 entries. Just one of
    // the two fades writes at each of these times.
    const auto entries = PaletteWrites(machine::TakePortLog());
    ASSERT_EQ(entries.size(), 48u);
    for (int i = 0; i < 48; ++i) {
      EXPECT_EQ(entries[i][0], i + 1);
      EXPECT_EQ(entries[i].size(), 4u);
    }
  }
  machine::StopPortLog();
}

// Index 48 (1, 1, 19): red and green go out half-way through the fade-out, blue later.
TEST_F(OpeningTest, DimmestEntryLosesRedAndGreenFirst) {
  opening::SetFadeTargets();
  opening::FadeOut(5500 + 2749);
  ExpectEntry(48, 1, 1, 10);
  opening::FadeOut(5500 + 2751);
  ExpectEntry(48, 0, 0, 9);
  // 500 of the 5500 remain: blue is 19 / 11 = 1.7 and rounds to 2, red and green are 1 / 11 and
  // round to 0.
  opening::FadeOut(5500 + 5000);
  ExpectEntry(48, 0, 0, 2);
  opening::FadeOut(5500 + 5500);
  ExpectEntry(48, 0, 0, 0);
}

TEST_F(OpeningTest, TitleTextureHoldsRowsDoubled) {
  std::memset(PageBytes(VideoMemory), 0, 65536);
  // The 0x5A fill shows whether the build clears the page itself: a byte it left alone would
  // differ from the zero expected outside the title.
  std::memset(PageBytes(PageA), 0x5A, 65536);
  opening::BuildTitleTexture();
  std::vector<uint8_t> expected(65536, 0);
  // Picture row p (1..20), column q (1..149 as shown) goes to texture rows 70 + 2p and
  // 71 + 2p, column 10 + q; the picture's top row is dropped.
  for (int p = 1; p <= 20; ++p) {
    for (int q = 1; q <= 149; ++q) {
      // For p = 1 and q = 1 this is byte 149, the start of the second picture row, expected at
      // column 11 of rows 72 and 73.
      const uint8_t texel = Picture149x21.bytes[p * 149 + q - 1];
      expected[(70 + 2 * p) * 256 + 10 + q] = texel;
      expected[(71 + 2 * p) * 256 + 10 + q] = texel;
    }
  }
  int mismatches = 0;
  for (int i = 0; i < 65536; ++i) mismatches += PageBytes(PageA)[i] != expected[i];
  EXPECT_EQ(mismatches, 0);
}

class OpeningSceneTest : public OpeningTest {
 protected:
  void SetUp() override {
    // gtest calls only the most derived SetUp, so the base one is called here. It resets the
    // machine, so it comes before the mode, page fills and clock.
    OpeningTest::SetUp();
    BuildRotozoomTables();
    BiosSetVideoMode(0x13);
    std::memset(PageBytes(PageB), 0x11, 65536);
    std::memset(PageBytes(PageC), 0x22, 65536);
    StartClock();
    SetTickCount(0);
  }
  void TearDown() override { StopClock(); }
};

TEST_F(OpeningSceneTest, RunsToTheEndOnABlackScreen) {
  OpeningScene();
  EXPECT_EQ(AbortFlag, 0);
  // The fade-out reaches black at 11000, so the scene has to run on past that point.
  EXPECT_GT(TickCount(), 11100);
  EXPECT_EQ(std::memcmp(PageBytes(VideoMemory), PageBytes(PageD), kFrameBytes), 0);
  for (int i = 0; i < 256; ++i) ExpectEntry(i, 0, 0, 0);
  const uint8_t* b = PageBytes(PageB);
  const uint8_t* c = PageBytes(PageC);
  EXPECT_TRUE(std::all_of(b, b + 65536, [](uint8_t v) { return v == 0x11; }));
  EXPECT_TRUE(std::all_of(c, c + 65536, [](uint8_t v) { return v == 0x22; }));
}

TEST_F(OpeningSceneTest, EscEndsAfterOneFrame) {
  // The key code is already waiting when the scene starts, yet one full frame must still reach the
  // screen.
  machine::SetKeyboardScancode(kEscMake);
  OpeningScene();
  EXPECT_EQ(AbortFlag, 1);
  EXPECT_LT(TickCount(), 100);
  EXPECT_EQ(std::memcmp(PageBytes(VideoMemory), PageBytes(PageD), kFrameBytes), 0);
}

}  // namespace
}  // namespace intro
