/*
 * Tests the page copy, clear and blend routines together with palette output, Esc polling, retrace
 * waiting and the keyboard interrupt switch, all on the emulated machine. Each test starts from a
 * reset machine with PageA and PageB newly allocated and AbortFlag cleared. Page routines work on
 * the 64,000 bytes of a frame, so several tests also check that the remaining 1,536 bytes of the
 * 65,536 stay as they were.
 */
#include "core/pages.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "machine/control.h"
#include "machine/show_hooks.h"

namespace intro {
namespace {

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    ASSERT_TRUE(AllocatePage(&PageA));
    ASSERT_TRUE(AllocatePage(&PageB));
    AbortFlag = 0;
  }
};

TEST_F(PagesTest, PagesAreDistinctZeroFilledBlocks) {
  EXPECT_NE(PageA, PageB);
  // Pages are numbered in 16-byte paragraphs, so 4096 of them are exactly the 65,536 bytes that
  // keep the two blocks from overlapping.
  EXPECT_GE(PageB - PageA, 4096);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(PageBytes(PageA)[i], 0);
}

TEST_F(PagesTest, CopyFromVideoMemoryReadsBackWhatWasWritten) {
  BiosSetVideoMode(0x13);
  uint8_t* video = PageBytes(VideoMemory);
  for (int i = 0; i < 65536; ++i) video[i] = static_cast<uint8_t>(i * 7 + 3);
  PageBytes(PageA)[64000] = 0xEE;
  CopyPage(VideoMemory, PageA);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(PageBytes(PageA)[i], video[i]);
  EXPECT_EQ(PageBytes(PageA)[64000], 0xEE);  // past the frame: untouched
}

TEST_F(PagesTest, ClearLeavesTheLast1536Bytes) {
  uint8_t* a = PageBytes(PageA);
  for (int i = 0; i < 65536; ++i) a[i] = 9;
  ClearPage(PageA);
  EXPECT_EQ(a[63999], 0);
  for (int i = 64000; i < 65536; ++i) ASSERT_EQ(a[i], 9);
}

TEST_F(PagesTest, BlendMovesAQuarterTowardTheSourceRoundingDown) {
  struct Case {
    // The result is (target * (2^shift - 1) + source) / 2^shift, rounded down. For 255, 0 and
    // shift 2 that is 765 / 4 = 191; cutting the difference toward zero would give 192. Shift 0
    // simply copies the source.
    uint8_t target, source, shift, result;
  } const cases[] = {{0, 255, 2, 63}, {255, 0, 2, 191}, {77, 77, 2, 77},  {200, 100, 2, 175},
                     {10, 13, 2, 10}, {0, 255, 0, 255}, {255, 0, 8, 254}, {1, 0, 1, 0}};
  for (const Case& c : cases) {
    PageBytes(PageA)[5] = c.source;
    PageBytes(PageB)[5] = c.target;
    // This byte lies past the frame. PageA holds 0 there, so blending it would turn the 1 into 0
    // at every shift tested.
    PageBytes(PageB)[64001] = 1;
    BlendPage(PageA, PageB, c.shift);
    EXPECT_EQ(PageBytes(PageB)[5], c.result) << int(c.target) << " <- " << int(c.source);
    EXPECT_EQ(PageBytes(PageB)[64001], 1);
  }
}

TEST_F(PagesTest, PaletteEntryIsIndexThenThreeComponents) {
  machine::StartPortLog();
  SetPaletteEntry(200, 1, 2, 63);
  const std::vector<machine::PortEvent> expected = {{machine::PortEvent::kOut8, 0x3C8, 200},
                                                    {machine::PortEvent::kOut8, 0x3C9, 1},
                                                    {machine::PortEvent::kOut8, 0x3C9, 2},
                                                    {machine::PortEvent::kOut8, 0x3C9, 63}};
  EXPECT_EQ(machine::TakePortLog(), expected);
  EXPECT_EQ(machine::DacEntry(200).blue, 63);
  // The DAC's index runs on after every third component.
  Out8(0x3C8, 10);
  // Values 1 to 3 fill entry 10, so 4 arrives as the red of entry 11.
  for (int i = 0; i < 6; ++i) Out8(0x3C9, static_cast<uint8_t>(i + 1));
  EXPECT_EQ(machine::DacEntry(11).red, 4);
}

TEST_F(PagesTest, PollEscapeSetsTheFlagOnlyOnTheMakeCode) {
  // 0x81 is the release code of Esc, and 0x1C and 0x9C are press and release of another key.
  for (uint8_t code : {0x81, 0x1C, 0x00, 0x9C}) {
    machine::SetKeyboardScancode(code);
    PollEscape();
    EXPECT_EQ(AbortFlag, 0) << int(code);
  }
  machine::SetKeyboardScancode(0x01);
  PollEscape();
  EXPECT_EQ(AbortFlag, 1);
}

TEST_F(PagesTest, WaitRetraceInsideARetraceReturnsAtOnce) {
  BiosSetVideoMode(0x13);
  CopyPage(PageA, VideoMemory);
  TickCount();  // the finished frame is presented: time stands on a refresh
  const double at = machine::MachineMilliseconds();
  WaitRetrace();
  EXPECT_EQ(machine::MachineMilliseconds(), at);
  WaitRetrace();  // that retrace is used up: the next one is a refresh later
  EXPECT_NEAR(machine::MachineMilliseconds() - at, 1000.0 / 70, 0.01);
}

TEST_F(PagesTest, KeyboardSwitchesTouchOnlyBitOne) {
  // Port 0x21 is the interrupt mask, where a set bit 1 blocks the keyboard. Expected values are
  // built from the first reading, so the other seven bits must survive.
  const uint8_t before = In8(0x21);
  KeyboardIrqOff();
  EXPECT_EQ(In8(0x21), before | 0x02);
  KeyboardIrqOn();
  EXPECT_EQ(In8(0x21), before & ~0x02);
}

}  // namespace
}  // namespace intro

namespace intro {
namespace {

TEST_F(PagesTest, QuarterBlendMatchesTheFormulaForEveryBytePair) {
  uint8_t* s = PageBytes(PageA);
  uint8_t* t = PageBytes(PageB);
  for (int i = 0; i < 65536; ++i) {
    // The low byte of i is the source and the high byte the target, so targets 0 to 249 meet all
    // 256 sources inside the frame. Targets 250 to 255 fall past offset 64,000 and must stay
    // unblended.
    s[i] = static_cast<uint8_t>(i);
    t[i] = static_cast<uint8_t>(i >> 8);
  }
  BlendPage(PageA, PageB, 2);
  for (int i = 0; i < 64000; ++i) {
    ASSERT_EQ(t[i], ((i >> 8) * 3 + (i & 0xFF)) / 4) << i;
  }
  for (int i = 64000; i < 65536; ++i) ASSERT_EQ(t[i], i >> 8);
}

}  // namespace
}  // namespace intro
