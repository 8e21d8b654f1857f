// The "necessity" and "connecting people" scenes: their stored and computed palettes,
// remaps, fades, the brick wall and the bars, and whole scene runs in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/transform.h"
#include "host/virtual_host.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "music/sequencer.h"
#include "scenes/connecting_people_internal.h"
#include "scenes/necessity_internal.h"
#include "scenes/palettes.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

using machine::DacEntry;

bool SameColour(const PaletteColour& a, const PaletteColour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

PaletteColour Dac(int index) {
  const machine::DacColour c = DacEntry(static_cast<uint8_t>(index));
  return {c.red, c.green, c.blue};
}

// --- The stored palettes ---

struct StoredCase {
  int index;
  PaletteColour colour;
};

TEST(StoredPalettes, PlatePaletteEntries) {
  static_assert(sizeof PlatePalette / sizeof PlatePalette[0] == 84);
  constexpr StoredCase kCases[] = {
      {0, {2, 2, 2}},     {1, {12, 0, 0}},    {6, {24, 8, 8}},    {18, {27, 16, 20}},
      {32, {32, 24, 24}}, {50, {44, 28, 24}}, {76, {52, 44, 40}}, {83, {60, 52, 48}},
  };
  for (const StoredCase& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_TRUE(SameColour(PlatePalette[c.index], c.colour));
  }
}

TEST(StoredPalettes, PicturePaletteEntries) {
  static_assert(sizeof PicturePalette / sizeof PicturePalette[0] == 176);
  constexpr StoredCase kCases[] = {
      {0, {0, 0, 0}},      {1, {0, 63, 0}},     {31, {0, 63, 0}},    {32, {32, 36, 44}},
      {33, {39, 28, 28}},  {34, {0, 63, 0}},    {47, {0, 63, 0}},    {48, {0, 1, 8}},
      {63, {0, 1, 8}},     {64, {0, 0, 0}},     {65, {0, 1, 3}},     {79, {17, 24, 59}},
      {80, {19, 26, 63}},  {94, {59, 60, 63}},  {95, {63, 63, 63}},  {111, {63, 63, 63}},
      {112, {0, 0, 0}},    {128, {0, 0, 0}},    {129, {1, 1, 1}},    {143, {36, 26, 26}},
      {144, {39, 28, 28}}, {156, {62, 60, 60}}, {158, {62, 62, 62}}, {159, {63, 63, 63}},
      {175, {63, 63, 63}},
  };
  for (const StoredCase& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_TRUE(SameColour(PicturePalette[c.index], c.colour));
  }
}

// --- "necessity": per-entry and per-byte values ---

TEST(NecessityFlashPalette, GreenRampAfterEntryTenRedInSixteens) {
  constexpr StoredCase kCases[] = {
      {1, {0, 0, 0}},   {10, {0, 0, 0}},  {11, {0, 0, 0}},  {12, {0, 0, 0}},  // 0.42 rounds down
      {13, {0, 1, 0}},  {15, {0, 1, 0}},  {16, {1, 1, 0}},  {31, {1, 4, 0}},
      {32, {2, 5, 0}},  {47, {2, 8, 0}},  {48, {3, 8, 0}},  {50, {3, 8, 0}},
      {64, {4, 11, 0}}, {80, {5, 15, 0}}, {83, {5, 15, 0}},
  };
  for (const StoredCase& c : kCases) {
    SCOPED_TRACE(c.index);
    const PaletteColour colour = necessity::FlashColour(c.index);
    EXPECT_EQ(colour.red, c.colour.red);
    EXPECT_EQ(colour.green, c.colour.green);
    EXPECT_EQ(colour.blue, 0);
  }
}

TEST(NecessityFlashPalette, GreenNeverFallsAndStopsAtFifteen) {
  int previous = 0;
  for (int c = 1; c <= 83; ++c) {
    SCOPED_TRACE(c);
    const PaletteColour colour = necessity::FlashColour(c);
    EXPECT_GE(colour.green, previous);
    EXPECT_LE(colour.green - previous, 1);
    EXPECT_LE(colour.green, 15);
    EXPECT_LE(colour.red, 5);
    previous = colour.green;
  }
  EXPECT_EQ(previous, 15);
}

struct ByteCase {
  uint8_t in, out;
};

TEST(NecessityRemap, CutsTheSwingingFrameToFiveLevels) {
  constexpr ByteCase kCases[] = {
      {0, 0},   {3, 0},   {7, 0},   {8, 0},   {57, 0},  {58, 1},  // 50 * 0.02 is exactly 1
      {107, 1}, {108, 2}, {157, 2}, {158, 3}, {207, 3}, {208, 4}, {255, 4},
  };
  for (const ByteCase& c : kCases) {
    SCOPED_TRACE(int{c.in});
    EXPECT_EQ(necessity::RemapTexel(c.in), c.out);
  }
}

TEST(NecessityFlashAngle, DividesTheSignedDifferenceTowardZero) {
  struct AngleCase {
    uint16_t tick;
    uint8_t angle;
  };
  constexpr AngleCase kCases[] = {
      {28, 17},   // -5472 div 20 = -273: 273 is 17 in the low byte
      {0, 19},    // -5500 div 20 = -275
      {5481, 0},  // -19 div 20 = 0
      {5500, 0},    {5519, 0}, {5520, 255}, {8000, 131},  // -(2500 div 20) = -125
      {23000, 149},                                       // -(17500 div 20) = -875
  };
  for (const AngleCase& c : kCases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(necessity::FlashAngle(c.tick), c.angle);
  }
}

struct FadeCase {
  uint8_t p;
  uint16_t t;
  uint8_t out;
};

TEST(NecessityFadeIn, RoundsEachComponentOfTheRamp) {
  constexpr FadeCase kCases[] = {
      {60, 4800, 58},  // round(57.6): the stored colour is never reached
      {60, 0, 0},     {0, 4800, 0},   {63, 5000, 63}, {1, 2500, 0},  // 0.5 goes to the even 0
      {1, 2501, 1},   {44, 4800, 42}, {2, 4800, 2},
  };
  for (const FadeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << int{c.p} << " at " << c.t);
    EXPECT_EQ(necessity::FadeInComponent(c.p, c.t), c.out);
  }
}

// --- "necessity": the brick wall and the bars ---

class NecessityDrawingTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kUntouched = 0xFF;

  void SetUp() override {
    machine::ResetMachine();
    for (Page* page : {&PageA, &PageB, &PageC, &PageD}) ASSERT_TRUE(AllocatePage(page));
  }

  // A plate whose bytes tell their place: 1..250, never kUntouched.
  static uint8_t Plate(int y, int x) { return static_cast<uint8_t>(1 + (y * 97 + x * 3) % 250); }

  static uint8_t* Video() { return PageBytes(VideoMemory); }

  // VideoMemory as the credits left it, with the plate in rows 0..33, columns 1..98.
  static void LayPlate() {
    std::memset(Video(), kUntouched, 0x10000);
    for (int y = 0; y <= 33; ++y) {
      for (int x = 1; x <= 98; ++x) Video()[y * 320 + x] = Plate(y, x);
    }
  }
};

struct PlacementCase {
  const char* what;
  uint32_t offset;
  uint8_t plate_y, plate_x;
};

TEST_F(NecessityDrawingTest, BricksLandTwoColumnsLeftReadInPlace) {
  LayPlate();
  necessity::LayBrickWall();
  constexpr PlacementCase kCases[] = {
      // Pass 1, brick 0 of row 0: plate (1, 1) at column -1, the end of row 0.
      {"first pass, column -1", 319, 1, 1},
      // Pass 1, i = 1, j = 1: (5, 10) to row 69, column 105.
      {"first pass, second brick", 69 * 320 + 105, 5, 10},
      // Pass 1, i = 3: (33, 11) to row 33, column 300; the second pass leaves it.
      {"first pass, fourth brick", 33 * 320 + 300, 33, 11},
      // Pass 2, c = 1: plate (1, 49), which pass 1 had filled from (1, 51), to row 33,
      // column 319.
      {"second pass, column -1", 34 * 320 - 1, 1, 51},
      // Pass 2, i = 1, j = 2: plate (1, 1), filled from (1, 3), to row 162, column 48.
      {"second pass, third row", 162 * 320 + 48, 1, 3},
      // Pass 2, i = 0: (20, 60), filled from (20, 62), to row 53, column 10.
      {"second pass, first brick", 53 * 320 + 10, 20, 62},
  };
  for (const PlacementCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Video()[c.offset], Plate(c.plate_y, c.plate_x));
  }
}

TEST_F(NecessityDrawingTest, BricksCoverTheFrameButColumn318AndTheLastRows) {
  LayPlate();
  necessity::LayBrickWall();
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Column 319 of a row is the column -1 of the bricks in the row below.
      const bool plate = y == 0 && x >= 1 && x <= 98;
      const bool bricks = y >= 1 && y <= 194 && x <= 317;
      const bool end_of_row = x == 319 && y <= 193;
      const uint8_t v = Video()[y * 320 + x];
      if (plate) {
        wrong += v != Plate(0, x);
      } else if (bricks || end_of_row) {
        wrong += v == kUntouched;
      } else {
        wrong += v != kUntouched;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Nothing lands past the frame.
  for (uint32_t i = 64000; i < 0x10000; ++i) wrong += Video()[i] != kUntouched;
  EXPECT_EQ(wrong, 0);
}

TEST_F(NecessityDrawingTest, BarsGrowFromBothEdges) {
  for (uint16_t w : {0, 1, 2, 100, 159, 160, 219}) {
    SCOPED_TRACE(w);
    uint8_t* frame = PageBytes(PageD);
    std::memset(frame, kUntouched, 0x10000);
    necessity::DrawBars(w);
    int wrong = 0;
    for (uint32_t i = 0; i < 0x10000; ++i) {
      const int x = static_cast<int>(i % 320);
      // The right bar's column 320 is column 0 of the next row, and offset 64,000
      // after the last one.
      const bool bar = i < 64000 ? x <= w || x >= 320 - w : i == 64000;
      wrong += frame[i] != (bar ? 90 : kUntouched);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// --- "connecting people": per-byte and per-frame values ---

TEST(ConnectingPeopleTexture, LowersEveryByteByEight) {
  constexpr ByteCase kCases[] = {{3, 251}, {0, 248}, {8, 0}, {65, 57}, {79, 71}, {255, 247}};
  for (const ByteCase& c : kCases) {
    SCOPED_TRACE(int{c.in});
    EXPECT_EQ(connecting_people::LowerTexel(c.in), c.out);
  }
}

TEST(ConnectingPeopleFade, ComponentsFallToZeroAndStay) {
  constexpr FadeCase kCases[] = {
      {63, 20001, 63}, {63, 20039, 63},  // the first 39 ms leave 63 as it is
      {63, 20040, 62}, {63, 22500, 31},  // 31.5 goes to the even 32
      {63, 25000, 0},  {63, 26000, 0},  {1, 20001, 1},  {1, 22499, 1},
      {1, 22500, 1},  // round(0.5) is 0
      {1, 22501, 0},   {1, 26000, 0},   {0, 20001, 0},  {0, 25000, 0},
      {32, 22500, 16}, {36, 24999, 0},  {59, 24900, 1},
  };
  for (const FadeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << int{c.p} << " at " << c.t);
    EXPECT_EQ(connecting_people::FadeOutComponent(c.p, c.t), c.out);
  }
}

TEST(ConnectingPeopleFade, MusicVolumeStepsDownAndStopsAtOne) {
  struct VolumeCase {
    uint16_t tc;
    std::optional<uint16_t> volume;
  };
  const VolumeCase kCases[] = {
      {0, std::nullopt},     {20000, std::nullopt}, {20001, 120}, {20039, 120},
      {20040, 119},          {22000, 70},           {24760, 1},   {24789, 1},
      {24790, std::nullopt}, {26000, std::nullopt},
  };
  using namespace connecting_people;
  for (const VolumeCase& c : kCases) {
    SCOPED_TRACE(c.tc);
    const std::optional<uint16_t> volume = FadeRuns(c.tc) && VolumeFades(c.tc)
                                               ? std::optional<uint16_t>(FadeVolume(c.tc))
                                               : std::nullopt;
    EXPECT_EQ(volume, c.volume);
  }
}

// --- Whole scenes in virtual time ---

// The DAC of every refresh, in order.
class RefreshRecorder final : public host::Sink {
 public:
  void Frame(const machine::Refresh& refresh) override {
    Shown shown;
    shown.ms = refresh.ms;
    std::memcpy(shown.dac, refresh.dac, sizeof shown.dac);
    refreshes.push_back(shown);
  }

  struct Shown {
    double ms;
    uint8_t dac[768];
    PaletteColour Entry(int i) const { return {dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]}; }
  };
  std::vector<Shown> refreshes;
};

class ClosingScenesRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::VirtualHost::Options options;
    options.sinks = {&recorder_};
    host_ = std::make_unique<host::VirtualHost>(options);
    machine::SetHost(host_.get());
    machine::MachineConfig config;
    config.fps = 35;
    machine::ResetMachine(config);
    for (Page* page : {&PageA, &PageB, &PageC, &PageD}) ASSERT_TRUE(AllocatePage(page));
    LoadMeshes();
    BuildRotozoomTables();
    BiosSetVideoMode(0x13);
    StartClock();
    AbortFlag = 0;
    MusicOn = 0;
    SetTickCount(0);
  }
  void TearDown() override {
    StopClock();
    for (Page page : {PageA, PageB, PageC, PageD}) FreePage(page);
    machine::SetHost(nullptr);
  }

  // The Pages as earlier scenes left them.
  static void FillPages() {
    for (uint32_t i = 0; i < 0x10000; ++i) {
      PageBytes(PageC)[i] = static_cast<uint8_t>(i);
      PageBytes(PageB)[i] = 0x77;
      PageBytes(VideoMemory)[i] = 0xFF;
    }
  }

  static bool EntriesAre(const PaletteColour* palette, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!SameColour(Dac(c), palette[c])) return false;
    }
    return true;
  }

  static int NonBlackEntries(int first, int last) {
    int n = 0;
    for (int c = first; c <= last; ++c) n += !SameColour(Dac(c), {0, 0, 0});
    return n;
  }

  RefreshRecorder recorder_;
  std::unique_ptr<host::VirtualHost> host_;
};

TEST_F(ClosingScenesRunTest, NecessityEscInTheObjectLoopStillFlashesOnce) {
  PrepareMesh(Mesh3);  // as the second object scene left it
  std::vector<MeshVertex> before(Mesh3.vertices, Mesh3.vertices + Mesh3.vertex_count);
  FillPages();
  machine::SetKeyboardScancode(kEscMake);
  NecessityScene();
  EXPECT_EQ(AbortFlag, 1);

  // The DAC: the dark flash palette, the bar and caption colours, black elsewhere.
  PaletteColour flash[kPlateColours] = {};
  for (int c = 1; c <= 83; ++c) flash[c] = necessity::FlashColour(c);
  EXPECT_TRUE(EntriesAre(flash, 0, 83));
  EXPECT_TRUE(SameColour(Dac(90), {5, 5, 15}));
  EXPECT_TRUE(SameColour(Dac(255), {60, 60, 60}));
  EXPECT_EQ(NonBlackEntries(84, 89) + NonBlackEntries(91, 254), 0);

  // Shown: the fade-in, then the object frame and the zoom-in frame in the stone
  // colours at full strength, then one flash frame.
  const auto& shown = recorder_.refreshes;
  ASSERT_GE(shown.size(), 4u);
  const size_t n = shown.size();
  EXPECT_TRUE(SameColour(shown[n - 1].Entry(50), flash[50]));
  EXPECT_TRUE(SameColour(shown[n - 2].Entry(50), PlatePalette[50]));
  EXPECT_TRUE(SameColour(shown[n - 3].Entry(50), PlatePalette[50]));
  EXPECT_LT(shown[n - 4].Entry(50).red, PlatePalette[50].red);
  // The fade-in ran its full 4.8 s although Esc was down.
  EXPECT_GE(shown[n - 4].ms - shown[0].ms, 4700);
  // The flash frame, two refreshes after TickCount was reset (41..60 ms at 35 per
  // second), turns the wall by the signed angle: -(-5443 div 20) = 272 gives byte 16
  // (the unsigned difference would give 68).
  const std::vector<uint8_t> flash_frame(PageBytes(PageD), PageBytes(PageD) + 64000);
  RotozoomScreenB(18768, 26000, 320, 16);
  EXPECT_TRUE(std::equal(flash_frame.begin(), flash_frame.end(), PageBytes(PageD)));

  // The object's texture: every byte of PageC remapped once.
  int texture_wrong = 0;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    texture_wrong += PageBytes(PageC)[i] != necessity::RemapTexel(static_cast<uint8_t>(i));
  }
  EXPECT_EQ(texture_wrong, 0);
  // Texture coordinates reduced to 0..127.
  int uv_wrong = 0;
  for (int i = 0; i < Mesh3.vertex_count; ++i) {
    uv_wrong += Mesh3.vertices[i].u != before[i].u % 128;
    uv_wrong += Mesh3.vertices[i].v != before[i].v % 128;
  }
  EXPECT_EQ(uv_wrong, 0);
  EXPECT_EQ(ObjectPosX, 0);
  EXPECT_EQ(ObjectPosY, 0);

  // PageB: the wall in 256-wide rows (each row overwriting the end of the one before),
  // then the zero rows below the picture, then what was there.
  std::memset(PageBytes(VideoMemory), 0xFF, 0x10000);
  ShowPicture(Picture98x34);
  necessity::LayBrickWall();
  int wall_wrong = 0, below_wrong = 0, kept_wrong = 0;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint8_t b = PageBytes(PageB)[i];
    if (i < 51264) {
      const uint32_t y = std::min<uint32_t>(i / 256, 199);
      wall_wrong += b != PageBytes(VideoMemory)[y * 320 + (i - 256 * y)];
    } else if (i < 64000) {
      below_wrong += b != 0;
    } else {
      kept_wrong += b != 0x77;
    }
  }
  EXPECT_EQ(wall_wrong, 0);
  EXPECT_EQ(below_wrong, 0);
  EXPECT_EQ(kept_wrong, 0);
}

TEST_F(ClosingScenesRunTest, NecessityFullRunFlipsOnceASecond) {
  PrepareMesh(Mesh3);
  FillPages();
  NecessityScene();
  EXPECT_EQ(AbortFlag, 0);
  EXPECT_GE(TickCount(), 23001);
  // From 10 s on the coil slides off to the left, to -1600 at the last frame before
  // 18 s; it stopped flying away at 4 s.
  EXPECT_GE(ObjectPosX, -1600);
  EXPECT_LE(ObjectPosX, -1590);
  EXPECT_GE(ObjectPosZ, 450);
  EXPECT_LE(ObjectPosZ, 499);

  PaletteColour flash[kPlateColours] = {};
  for (int c = 1; c <= 83; ++c) flash[c] = necessity::FlashColour(c);
  EXPECT_TRUE(EntriesAre(flash, 0, 83) || EntriesAre(PlatePalette, 1, 83));
  EXPECT_TRUE(SameColour(Dac(90), {5, 5, 15}));
  EXPECT_TRUE(SameColour(Dac(255), {60, 60, 60}));

  // The flashes: dark first, alternating, each phase a little over a second.
  std::vector<double> flips;
  std::vector<bool> dark;
  for (const RefreshRecorder::Shown& s : recorder_.refreshes) {
    const bool is_flash = SameColour(s.Entry(50), flash[50]);
    const bool is_stone = SameColour(s.Entry(50), PlatePalette[50]);
    if (!is_flash && !is_stone) continue;
    if (dark.empty() || dark.back() != is_flash) {
      flips.push_back(s.ms);
      dark.push_back(is_flash);
    }
  }
  // Stone at full strength for the zoom-in, then 15 phases up to the first flip past
  // 23 s.
  ASSERT_EQ(flips.size(), 16u);
  EXPECT_FALSE(dark[0]);
  EXPECT_TRUE(dark[1]);
  EXPECT_NEAR(flips[1] - flips[0], 8000, 60);
  for (size_t i = 2; i < flips.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(flips[i] - flips[i - 1], 1000);
    EXPECT_LT(flips[i] - flips[i - 1], 1000 + 2 * 1000 / 35.0 + 1);
  }
}

TEST_F(ClosingScenesRunTest, ConnectingPeopleEscRunsTheEndSteps) {
  FillPages();
  MusicOn = 1;
  music::MasterVolume = 120;
  machine::SetKeyboardScancode(kEscMake);
  ConnectingPeopleScene();
  EXPECT_EQ(AbortFlag, 1);
  EXPECT_EQ(BiosGetVideoMode(), 0x13);
  EXPECT_GE(TickCount(), 501);
  EXPECT_EQ(music::MasterVolume, 120);  // the fade never started
  EXPECT_EQ(EnvCenterX, 200);
  EXPECT_EQ(EnvCenterY, 127);
  EXPECT_EQ(ObjectPosX, 0);
  EXPECT_EQ(ObjectPosY, 0);

  // DAC: black but the caption colour.
  EXPECT_EQ(NonBlackEntries(0, 254), 0);
  EXPECT_TRUE(SameColour(Dac(255), {63, 63, 63}));
  // Shown: the one frame with the pictures' colours, then half a second of black.
  const auto& shown = recorder_.refreshes;
  ASSERT_GE(shown.size(), 2u);
  int picture_wrong = 0, black_wrong = 0;
  for (int c = 0; c < kPictureColours; ++c) {
    picture_wrong += !SameColour(shown[0].Entry(c), PicturePalette[c]);
  }
  for (size_t i = 1; i < shown.size(); ++i) {
    black_wrong += !SameColour(shown[i].Entry(100), {0, 0, 0});
    black_wrong += !SameColour(shown[i].Entry(255), {63, 63, 63});
  }
  EXPECT_EQ(picture_wrong, 0);
  EXPECT_EQ(black_wrong, 0);
  EXPECT_GE(shown.back().ms - shown[1].ms, 470);

  // Texture: the picture over zero rows, lowered by 8; past the frame the earlier
  // bytes, lowered too.
  int texture_wrong = 0;
  const uint32_t picture_bytes = 320u * Picture320x86.height;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint8_t was = i < picture_bytes ? Picture320x86.bytes[i]
                        : i < 64000       ? 0
                                          : static_cast<uint8_t>(i);
    texture_wrong += PageBytes(PageC)[i] != static_cast<uint8_t>(was - 8);
  }
  EXPECT_EQ(texture_wrong, 0);
  // Environment map: picture rows 0..95 and the cleared row 96 at rows 54..150.
  int map_wrong = 0;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint32_t row = i / 320;
    const bool copied = row >= 54 && row <= 150;
    const uint32_t source = i - 54 * 320;
    const uint8_t want = !copied                                ? 0x77
                         : source < 320u * Picture320x96.height ? Picture320x96.bytes[source]
                                                                : 0;
    map_wrong += PageBytes(PageB)[i] != want;
  }
  EXPECT_EQ(map_wrong, 0);
}

TEST_F(ClosingScenesRunTest, ConnectingPeopleFadesPictureAndMusicTogether) {
  struct MusicCase {
    uint8_t music_on;
    uint16_t volume_before, volume_after;
  };
  // The volume steps down to 1 and stops there; without music it is never touched.
  constexpr MusicCase kCases[] = {{1, 120, 1}, {0, 77, 77}};
  for (const MusicCase& c : kCases) {
    SCOPED_TRACE(int{c.music_on});
    FillPages();
    MusicOn = c.music_on;
    music::MasterVolume = c.volume_before;
    recorder_.refreshes.clear();
    machine::StartPortLog();
    ConnectingPeopleScene();
    const std::vector<machine::PortEvent> log = machine::TakePortLog();
    machine::StopPortLog();
    EXPECT_EQ(AbortFlag, 0);
    EXPECT_EQ(music::MasterVolume, c.volume_after);
    EXPECT_LE(ObjectPosZ, -1801);
    EXPECT_GE(ObjectPosZ, -1810);
    EXPECT_EQ(NonBlackEntries(0, 254), 0);
    EXPECT_TRUE(SameColour(Dac(255), {63, 63, 63}));

    // Every DAC entry is written complete, index then three components.
    int incomplete = 0, data = 3;
    for (const machine::PortEvent& e : log) {
      if (e.kind != machine::PortEvent::kOut8) continue;
      if (e.port == kDacWriteIndex) {
        incomplete += data != 3;
        data = 0;
      } else if (e.port == kDacData) {
        ++data;
      }
    }
    EXPECT_EQ(incomplete + (data != 3), 0);

    // The fade: the white of entry 95 holds for a while, then falls to black by
    // 25 s while entry 255 stays white.
    const auto& shown = recorder_.refreshes;
    size_t first_dim = 0, first_black = 0;
    int caption_wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const PaletteColour e = shown[i].Entry(95);
      if (first_dim == 0 && e.red < 63) first_dim = i;
      if (first_black == 0 && e.red == 0) first_black = i;
      caption_wrong += !SameColour(shown[i].Entry(255), {63, 63, 63});
    }
    EXPECT_EQ(caption_wrong, 0);
    ASSERT_GT(first_dim, 0u);
    ASSERT_GT(first_black, first_dim);
    EXPECT_NEAR(shown[first_black].ms - shown[first_dim].ms, 5000 - 40, 60);
    EXPECT_NEAR(shown[first_dim].ms - shown[0].ms, 20040, 60);
  }
}

}  // namespace
}  // namespace intro
