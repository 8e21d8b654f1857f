// The two object scenes: their per-pixel and per-frame values, and whole runs in
// virtual time.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/clock.h"
#include "core/pages.h"
#include "core/random.h"
#include "core/unchained400.h"
#include "effects/pictures.h"
#include "engine3d/mesh.h"
#include "engine3d/transform.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "scenes/first_object_internal.h"
#include "scenes/scenes.h"
#include "scenes/second_object_internal.h"

namespace intro {
namespace {

// Pages are flat here: 320 bytes to a row, one byte per pixel, so (0, 196) is byte 62720. Nothing
// checks the coordinates.
uint8_t Pixel(Page page, int x, int y) { return PageBytes(page)[320 * y + x]; }

// --- First object scene: palette, background, remap, flight ---

struct RampCase {
  int index;
  uint8_t red, blue;
};

// Red matches index / 3 rounded to nearest: 79 gives 26.33 and so 26, 80 gives 26.67 and so 27.
// Cutting off the fraction would fail at 80. Blue ends at 63, the highest level a VGA palette
// entry can hold.
TEST(FirstObjectRamp, MatchesRoundedFactors) {
  constexpr RampCase kCases[] = {
      {1, 0, 1}, {2, 1, 2}, {3, 1, 2}, {4, 1, 3}, {40, 13, 31}, {79, 26, 62}, {80, 27, 63},
  };
  for (const RampCase& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(VioletRed(c.index), c.red);
    EXPECT_EQ(VioletBlue(c.index), c.blue);
  }
}

struct BackgroundCase {
  int x, y;
  uint32_t noise;
  uint8_t value;
};

// The value is 80 plus the rounded column term x / 2, the rounded row term and the noise. The rows
// fit y * 0.4. Halves go to the even neighbour, and the terms are rounded separately: at (159,
// 196) with noise 3, 79.5 becomes 80 and 78.4 becomes 78, so 80 + 80 + 78 + 3 = 241.
TEST(FirstObjectBackground, ValueRoundsRowsAndColumns) {
  constexpr BackgroundCase kCases[] = {
      {0, 0, 0, 80},    {1, 0, 0, 80},  // 0.5 goes to 0
      {3, 0, 0, 82},                    // 1.5 goes to 2
      {5, 0, 0, 82},                    // 2.5 goes to 2
      {7, 0, 0, 84},                    // 3.5 goes to 4
      {0, 1, 0, 80},    {0, 2, 0, 81}, {0, 3, 0, 81},      {0, 4, 0, 82},
      {0, 196, 0, 158}, {2, 0, 3, 84}, {159, 196, 3, 241},
  };
  for (const BackgroundCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y);
    EXPECT_EQ(BackgroundValue(c.x, c.y, c.noise), c.value);
  }
}

// Draws the background once per test into video memory. ResetRandom has to come before the draw,
// because the expected pixels depend on the noise starting from the beginning of the sequence.
class FirstObjectBackgroundDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    BiosSetVideoMode(0x13);
    SetUnchained400();
    ResetRandom();
    DrawObjectBackground();
  }
};

TEST_F(FirstObjectBackgroundDrawTest, StartOfRunNoise) {
  // Without noise these rows would be 80, 80, 81, 81, 82, 82, so the first six draws are 0, 0, 3,
  // 0, 1, 2.
  constexpr uint8_t kColumn0[] = {80, 80, 84, 81, 83, 84};
  for (int y = 0; y < 6; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(Pixel(VideoMemory, 0, y), kColumn0[y]);
  }
  // The noiseless value is 80, so the draw here is 2. It is draw number 198, the first after the
  // 197 rows of column 0.
  EXPECT_EQ(Pixel(VideoMemory, 1, 0), 82);
}

TEST_F(FirstObjectBackgroundDrawTest, OneDrawPerPixelColumnByColumn) {
  // Replaying the generator in the same order gives back every pixel.
  ResetRandom();
  int mismatches = 0;
  // Columns must be the outer loop. The 160 * 197 = 31520 draws come from one sequence, so walking
  // row by row would pair nearly every pixel with another pixel's noise.
  for (int x = 0; x < 160; ++x) {
    for (int y = 0; y < 197; ++y) {
      mismatches += Pixel(VideoMemory, x, y) != BackgroundValue(x, y, Random(4));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(FirstObjectBackgroundDrawTest, LeavesRightHalfAndLastRowsBlack) {
  int drawn_out_of_range = 0, right_half = 0, bottom = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = Pixel(VideoMemory, x, y);
      if (x >= 160) {
        right_half += v != 0;
      } else if (y >= 197) {
        bottom += v != 0;
      } else {
        // 80 is the value at the top left with noise 0 and 241 the one at (159, 196) with noise 3;
        // the terms only grow in between.
        drawn_out_of_range += v < 80 || v > 241;
      }
    }
  }
  EXPECT_EQ(drawn_out_of_range, 0);
  EXPECT_EQ(right_half, 0);
  EXPECT_EQ(bottom, 0);
  // 158 is 80 plus the row term 78, the least that row 196 can hold; a row left undrawn would be
  // 0.
  EXPECT_GE(Pixel(VideoMemory, 0, 196), 158);  // row 196 is the last one drawn
}

struct FadeCase {
  int index;
  uint16_t t;
  uint8_t red;
};

// The expected values fit (index - 80) * 0.18 * t / 4000, rounded to nearest. Index 245 at t =
// 2000 gives 165 * 0.09 = 14.85 and so 15. Index 80 has factor 0 and stays black at any time.
TEST(FirstObjectFade, RedGrowsWithIndexAndTime) {
  constexpr FadeCase kCases[] = {
      {80, 0, 0},      {80, 3901, 0}, {245, 0, 0}, {245, 2000, 15},  // 14.85
      {245, 3901, 29},                                               // 28.96
      {245, 4000, 30},                                               // 29.7
      {100, 4000, 4},                                                // 3.6
      {180, 1000, 4},  // 100 * 0.18 rounds to exactly 18 in extended: the tie 4.5 goes to 4
      {81, 3901, 0},
  };
  for (const FadeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "i=" << c.index << " t=" << c.t);
    EXPECT_EQ(FadeRed(c.index, c.t), c.red);
  }
}

// The bands fit (b - 18) / 50 with division that cuts towards zero: 67 gives 49 / 50 = 0, 68 gives
// 50 / 50 = 1. Bytes below 18 have a negative offset and still give 0, which makes the first band
// 68 values wide.
TEST(FirstObjectRemap, EqualsDivisionByFiftyOfTheOffsetByte) {
  struct RemapCase {
    int first, last;
    uint8_t value;
  };
  constexpr RemapCase kCases[] = {
      {0, 67, 0}, {68, 117, 1}, {118, 167, 2}, {168, 217, 3}, {218, 255, 4},
  };
  for (const RemapCase& c : kCases) {
    // b is an int because a uint8_t counter would wrap from 255 to 0 and the last band would never
    // end.
    for (int b = c.first; b <= c.last; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(RemapTexel(static_cast<uint8_t>(b)), c.value);
    }
  }
}

// Position is -900 + t / 5 and spin is t / 3 modulo 1024, both in whole numbers. At t = 7505 that
// gives -900 + 1501 = 601 and 2501 - 2 * 1024 = 453. The row for 65535 shows that t counts as
// unsigned.
TEST(FirstObjectFlight, PositionAndSpinFollowTime) {
  struct FlightCase {
    uint16_t t;
    int16_t pos_x;
    uint16_t angle_z;
  };
  constexpr FlightCase kCases[] = {
      {0, -900, 0},    {4, -900, 1},     {5, -899, 1},     {3071, -286, 1023},
      {3072, -286, 0}, {7504, 600, 453}, {7505, 601, 453}, {65535, 12207, 341},
  };
  for (const FlightCase& c : kCases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(FlightPosX(c.t), c.pos_x);
    EXPECT_EQ(FlightAngleZ(c.t), c.angle_z);
  }
}

// --- Second object scene: phase 1 and phase 2 motion ---

ObjectMotion StartMotion() { return ObjectMotion{.pos_x = -120, .pos_y = -185, .pos_z = -2500}; }

// While the height is below zero it is set to -330 + tc / 20, so the first frame replaces the
// starting -185. At 6625 it becomes 1 and stays there, though the formula would give 5 at 6700.
// The spin tc / 4 modulo 1024 goes on regardless.
TEST(SecondObjectPhase1, DescentReplacesStartHeightAndStopsAtTheLine) {
  struct DescentCase {
    uint16_t tc;
    int16_t pos_y;
    uint16_t angle_z;
  };
  // Frames in order, each continuing from the previous one.
  constexpr DescentCase kFrames[] = {
      {0, -330, 0},   {14, -330, 3},  {3300, -165, 825}, {6599, -1, 625},
      {6625, 1, 632}, {6700, 1, 651}, {9999, 1, 451},
  };
  // One motion is shared by all frames, because whether the descent still runs depends on the
  // height the previous frame left.
  ObjectMotion motion = StartMotion();
  for (const DescentCase& f : kFrames) {
    SCOPED_TRACE(f.tc);
    SecondObjectPhase1Step(f.tc, motion);
    EXPECT_EQ(motion.pos_y, f.pos_y);
    EXPECT_EQ(motion.angle_z, f.angle_z);
    EXPECT_EQ(motion.angle_x, 12);
    EXPECT_EQ(motion.angle_y, 0);
    EXPECT_EQ(motion.pos_x, -120);
    EXPECT_EQ(motion.pos_z, -2500);
  }
}

// Height 0 counts as arrived: -330 + 6600 / 20 = 0. If only positive heights stopped the descent,
// the frame at 8000 would move it to 70.
TEST(SecondObjectPhase1, ReachingZeroExactlyAlsoStops) {
  ObjectMotion motion = StartMotion();
  SecondObjectPhase1Step(6600, motion);
  EXPECT_EQ(motion.pos_y, 0);
  SecondObjectPhase1Step(8000, motion);
  EXPECT_EQ(motion.pos_y, 0);
}

// Phase 1 moves the object in separate time windows, and their limits belong to none of them. At
// 10000, 18000 and from 55000 on, a step changes no field, so the object is drawn as in the frame
// before.
TEST(SecondObjectPhase1, WindowBoundariesKeepThePreviousFrame) {
  for (uint16_t tc : {uint16_t{10000}, uint16_t{18000}, uint16_t{55000}, uint16_t{60000}}) {
    SCOPED_TRACE(tc);
    ObjectMotion motion{
        .pos_x = 7, .pos_y = -9, .pos_z = -11, .angle_x = 13, .angle_y = 17, .angle_z = 19};
    SecondObjectPhase1Step(tc, motion);
    EXPECT_EQ(motion.pos_x, 7);
    EXPECT_EQ(motion.pos_y, -9);
    EXPECT_EQ(motion.pos_z, -11);
    EXPECT_EQ(motion.angle_x, 13);
    EXPECT_EQ(motion.angle_y, 17);
    EXPECT_EQ(motion.angle_z, 19);
  }
}

struct DriftCase {
  uint16_t tc;
  int16_t pos_x, pos_z;
  uint16_t angle_x, angle_y, angle_z;
};

// Up to 18000, with u = tc - 10000, x is -120 - u / 200 and z is -2500 + u / 20. After it, with v
// = tc - 18000, x is -160 + v / 50 and z is -2100 - v / 5, which carries on from the same point.
// The angles count from 10000 in both windows: x is 12 + u / 12, y is u / 4 and z is 452 + u / 4,
// modulo 1024. At 25000, angle x is 12 + 1250 - 1024 = 238.
TEST(SecondObjectPhase1, DriftAndApproach) {
  constexpr DriftCase kCases[] = {
      {10001, -120, -2500, 12, 0, 452},  // angles go on from 12, 0 and 452
      {10004, -120, -2500, 12, 1, 453},
      {10200, -121, -2490, 28, 50, 502},
      {17999, -159, -2101, 678, 975, 403},  // receding
      {18001, -160, -2100, 678, 976, 404},
      {22240, -76, -2948, 8, 1012, 440},   // angleX wraps: 1020 + 12
      {25000, -20, -3500, 238, 678, 106},  // approached to the limit
      {25005, -20, -3501, 238, 679, 107},
      {40000, 280, -6500, 464, 332, 784},  // unsigned: 40000 is no negative number here
      {54999, 579, -9499, 689, 1009, 437},
  };
  for (const DriftCase& c : kCases) {
    SCOPED_TRACE(c.tc);
    // The zeros are placeholders: x, z and the angles come from tc alone, so these cases need no
    // earlier frame.
    ObjectMotion motion{.pos_x = 0, .pos_y = 1, .pos_z = 0};
    SecondObjectPhase1Step(c.tc, motion);
    EXPECT_EQ(motion.pos_x, c.pos_x);
    EXPECT_EQ(motion.pos_y, 1);  // only the descent moves it
    EXPECT_EQ(motion.pos_z, c.pos_z);
    EXPECT_EQ(motion.angle_x, c.angle_x);
    EXPECT_EQ(motion.angle_y, c.angle_y);
    EXPECT_EQ(motion.angle_z, c.angle_z);
  }
}

// Both limits are inclusive and both must hold. Time is compared as unsigned: read as a signed
// 16-bit number, 40000 would be negative and the phase would go on.
TEST(SecondObjectPhase1, GoesOnUpToTwentyFiveSecondsAndZMinus3500) {
  struct GoCase {
    uint16_t tc;
    int16_t pos_z;
    bool goes_on;
  };
  constexpr GoCase kCases[] = {
      {0, -2500, true},      {25000, -3500, true}, {25000, -3501, false}, {25001, -3500, false},
      {24000, -3501, false}, {24000, 100, true},   {40000, -2500, false},
  };
  for (const GoCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.tc << " " << c.pos_z);
    ObjectMotion motion{.pos_z = c.pos_z};
    EXPECT_EQ(SecondObjectPhase1GoesOn(c.tc, motion), c.goes_on);
  }
}

TEST(SecondObjectPhase1, FrameAtTwentyFiveSecondsGoesOnAndTheNextEnds) {
  ObjectMotion motion = StartMotion();
  SecondObjectPhase1Step(25000, motion);
  EXPECT_EQ(motion.pos_z, -3500);
  EXPECT_TRUE(SecondObjectPhase1GoesOn(25000, motion));
  // 7014 / 5 = 1402 puts z at -3502, so this frame is past both the time limit and the depth
  // limit.
  SecondObjectPhase1Step(25014, motion);
  EXPECT_FALSE(SecondObjectPhase1GoesOn(25014, motion));
}

// The height is the one passed in plus tc / 50, z is -3500 - tc / 5 and the spin is tc / 4 modulo
// 1024. At 2005, z is -3500 - 401 = -3901, the first value beyond -3900, and the rush is done.
TEST(SecondObjectPhase2, RushFromHeightOfPhaseOne) {
  struct RushCase {
    uint16_t tc;
    int16_t pos_y, pos_z;
    uint16_t angle_z;
    bool done;
  };
  constexpr RushCase kCases[] = {
      {0, 1, -3500, 0, false},       {49, 1, -3509, 12, false},    {50, 2, -3510, 12, false},
      {2004, 41, -3900, 501, false}, {2005, 41, -3901, 501, true}, {4096, 82, -4319, 0, true},
  };
  for (const RushCase& c : kCases) {
    SCOPED_TRACE(c.tc);
    // The 99 shows that the height already in motion is ignored in favour of the argument 1.
    ObjectMotion motion{
        .pos_x = 20, .pos_y = 99, .pos_z = 0, .angle_x = 215, .angle_y = 678, .angle_z = 106};
    SecondObjectPhase2Step(c.tc, 1, motion);
    EXPECT_EQ(motion.pos_x, 20);
    EXPECT_EQ(motion.pos_y, c.pos_y);
    EXPECT_EQ(motion.pos_z, c.pos_z);
    EXPECT_EQ(motion.angle_x, 215);
    EXPECT_EQ(motion.angle_y, 678);
    EXPECT_EQ(motion.angle_z, c.angle_z);
    EXPECT_EQ(SecondObjectRushDone(motion), c.done);
  }
}

// --- Whole scenes in virtual time ---

class ObjectScenesRunTest : public ::testing::Test {
 protected:
  // The meshes are loaded before Mesh1 is prepared. The generator, AbortFlag and the tick count
  // are globals that an earlier test may have changed, so they are set back here.
  void SetUp() override {
    machine::ResetMachine();
    ASSERT_TRUE(AllocatePage(&PageA));
    ASSERT_TRUE(AllocatePage(&PageB));
    ASSERT_TRUE(AllocatePage(&PageC));
    ASSERT_TRUE(AllocatePage(&PageD));
    LoadMeshes();
    BiosSetVideoMode(0x13);
    PrepareMesh(Mesh1);
    StartClock();
    ResetRandom();
    AbortFlag = 0;
    SetTickCount(0);
  }
  void TearDown() override {
    StopClock();
    for (Page page : {PageA, PageB, PageC, PageD}) FreePage(page);
  }

  // VGA registers come as an index port with its data port one above. The call leaves the given
  // index selected.
  static uint8_t ReadRegister(uint16_t index_port, uint8_t index) {
    Out8(index_port, index);
    return In8(static_cast<uint16_t>(index_port + 1));
  }
  // Value 0x06 in sequencer register 4 has the chain-4 bit clear. The low bits of CRT register 9
  // are 0, so each row is scanned once instead of twice, which gives 400 lines.
  static bool InUnchained400() {
    return ReadRegister(kSequencerIndex, 0x04) == 0x06 && ReadRegister(kCrtIndex, 0x09) == 0x40;
  }
};

TEST_F(ObjectScenesRunTest, EscBeforeTheSceneStillBuildsEverything) {
  // What the opening scene left below the picture.
  for (uint32_t j = 44800; j < 64000; ++j) PageBytes(VideoMemory)[j] = static_cast<uint8_t>(j);
  // Set before the call, so the scene must do its setup and yet skip the fade and the flight.
  AbortFlag = 1;
  FirstObjectScene();

  EXPECT_TRUE(InUnchained400());
  // Environment map: the picture, then the leftover rows.
  int picture_mismatches = 0, leftover_mismatches = 0;
  for (uint32_t j = 0; j < 44800; ++j) {
    // 44800 is 320 * 140, the size of the picture; the 60 rows below it keep what was on screen.
    picture_mismatches += PageBytes(PageB)[j] != Picture320x140.bytes[j];
  }
  for (uint32_t j = 44800; j < 64000; ++j) {
    leftover_mismatches += PageBytes(PageB)[j] != static_cast<uint8_t>(j);
  }
  EXPECT_EQ(picture_mismatches, 0);
  EXPECT_EQ(leftover_mismatches, 0);
  // Background in PageD and on screen.
  constexpr uint8_t kColumn0[] = {80, 80, 84, 81, 83, 84};
  // The same values as in the draw test, which needs the generator still at its start when the
  // scene draws the background.
  for (int y = 0; y < 6; ++y) EXPECT_EQ(Pixel(PageD, 0, y), kColumn0[y]);
  EXPECT_EQ(Pixel(PageD, 1, 0), 82);
  EXPECT_EQ(Pixel(PageD, 200, 100), 0);
  EXPECT_EQ(Pixel(PageD, 50, 198), 0);
  int screen_mismatches = 0;
  for (uint32_t j = 0; j < 64000; ++j) {
    screen_mismatches += PageBytes(VideoMemory)[j] != PageBytes(PageD)[j];
  }
  EXPECT_EQ(screen_mismatches, 0);
  // The violet ramp and no fade.
  for (int i = 0; i <= 255; ++i) {
    SCOPED_TRACE(i);
    const machine::DacColour c = machine::DacEntry(static_cast<uint8_t>(i));
    const bool ramp = i >= 1 && i <= 80;
    EXPECT_EQ(c.red, ramp ? VioletRed(i) : 0);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, ramp ? VioletBlue(i) : 0);
  }
  EXPECT_EQ(AbortFlag, 1);
}

TEST_F(ObjectScenesRunTest, FullRunFadesFliesAndHandsOver) {
  FirstObjectScene();
  EXPECT_EQ(AbortFlag, 0);
  EXPECT_TRUE(InUnchained400());
  // The flight ends with the first frame past 600.
  EXPECT_GE(ObjectPosX, 601);
  EXPECT_LE(ObjectPosX, 610);
  EXPECT_GE(TickCount(), 7505);
  EXPECT_EQ(ObjectPosY, -5);
  EXPECT_EQ(ObjectPosZ, 0);
  // Fade: entry 80 black, 245 near 29, 1..79 still violet.
  const machine::DacColour e80 = machine::DacEntry(80);
  EXPECT_EQ(e80.red + e80.green + e80.blue, 0);
  const machine::DacColour e245 = machine::DacEntry(245);
  // FadeRed gives 29 at 3901 and 30 at 4000, so either is right, depending on when the last fade
  // pass falls.
  EXPECT_GE(e245.red, 29);
  EXPECT_LE(e245.red, 30);
  EXPECT_EQ(machine::DacEntry(79).blue, VioletBlue(79));
  // Texture Page zero over the frame.
  int texture_nonzero = 0;
  for (uint32_t j = 0; j < 64000; ++j) texture_nonzero += PageBytes(PageC)[j] != 0;
  EXPECT_EQ(texture_nonzero, 0);
  // The last frame: background on the right half of the left columns, object drawn
  // only in columns 1..159.
  int right_half = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 160; x < 320; ++x) right_half += Pixel(VideoMemory, x, y) != 0;
  }
  EXPECT_EQ(right_half, 0);

  // Runs on from the state the first scene left, with the screen still in the unchained mode.
  SecondObjectScene();
  EXPECT_EQ(AbortFlag, 0);
  EXPECT_EQ(BiosGetVideoMode(), 0x13);
  EXPECT_FALSE(InUnchained400());
  // The rush ends on the first frame below -3900; down to -3910 allows for the ticks one frame
  // takes.
  EXPECT_LT(ObjectPosZ, -3900);
  EXPECT_GE(ObjectPosZ, -3910);
}

TEST_F(ObjectScenesRunTest, EscDuringTheFadeEndsTheSceneBeforeThePause) {
  // 77 is a marker: a single flight frame would overwrite it with a position starting at -900.
  ObjectPosX = 77;
  ObjectPosY = 77;
  machine::SetKeyboardScancode(kEscMake);
  FirstObjectScene();
  EXPECT_EQ(AbortFlag, 1);
  // One fade pass ran: entry 80 lost its violet.
  EXPECT_EQ(machine::DacEntry(80).blue, 0);
  EXPECT_EQ(machine::DacEntry(79).blue, VioletBlue(79));
  // No pause (TickCount was not reset and is still small) and no flight frame.
  EXPECT_LT(TickCount(), 1000);
  EXPECT_EQ(ObjectPosX, 77);
  EXPECT_EQ(ObjectPosY, 77);
}

TEST_F(ObjectScenesRunTest, EscReleaseDuringTheFadeIsNoAbort) {
  // 0x81 is the Esc make code 0x01 with the release bit 0x80 set, so the scene has to run to its
  // end.
  machine::SetKeyboardScancode(0x81);
  FirstObjectScene();
  EXPECT_EQ(AbortFlag, 0);
  EXPECT_GE(ObjectPosX, 601);
}

TEST_F(ObjectScenesRunTest, EscInTheSecondSceneEndsAfterOnePhaseTwoFrame) {
  // Puts the screen in the mode the first scene would have left.
  SetUnchained400();
  machine::SetKeyboardScancode(kEscMake);
  SecondObjectScene();
  EXPECT_EQ(AbortFlag, 1);
  EXPECT_EQ(BiosGetVideoMode(), 0x13);
  EXPECT_FALSE(InUnchained400());
  // One phase 1 frame at the very start brought the height to -330; phase 2 drew one
  // frame from there.
  EXPECT_EQ(ObjectPosY, -330);
  EXPECT_LE(ObjectPosZ, -3500);
  // Phase 2 sets z to -3500 - tc / 5, so -3510 allows its single frame to fall up to 54 ticks in.
  EXPECT_GE(ObjectPosZ, -3510);
}

}  // namespace
}  // namespace intro
