#include "effects/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include "core/pages.h"
#include "machine/control.h"

namespace intro {
namespace {

// The font as drawn, row by row (# is 255).
const char* const kGlyphRows[26][5] = {
    {".####..", "##..##.", "######.", "##..##.", "##..##."},  // a
    {"#####..", "##..##.", "#####..", "##..##.", "#####.."},  // b
    {".####..", "##..##.", "##.....", "##..##.", ".####.."},  // c
    {"#####..", "##..##.", "##..##.", "##..##.", "#####.."},  // d
    {"#####..", "##.....", "###....", "##.....", "#####.."},  // e
    {"#####..", "##.....", "###....", "##.....", "##....."},  // f
    {".####..", "##.....", "##.###.", "##..##.", ".#####."},  // g
    {"##..##.", "##..##.", "######.", "##..##.", "##..##."},  // h
    {"####...", ".##....", ".##....", ".##....", "####..."},  // i
    {"....##.", "....##.", "....##.", "##..##.", ".####.."},  // j
    {"##..##.", "##.##..", "####...", "##.##..", "##..##."},  // k
    {"##.....", "##.....", "##.....", "##.....", "#####.."},  // l
    {"##...##", "###.###", "#######", "##.#.##", "##...##"},  // m
    {"##..##.", "###.##.", "######.", "##.###.", "##..##."},  // n
    {".####..", "##..##.", "##..##.", "##..##.", ".####.."},  // o
    {"#####..", "##..##.", "#####..", "##.....", "##....."},  // p
    {".####..", "##..##.", "##..##.", "##.###.", ".#####."},  // q
    {"#####..", "##..##.", "#####..", "##..##.", "##..##."},  // r
    {".####..", "##.....", ".###...", "...##..", "####..."},  // s
    {"######.", "..##...", "..##...", "..##...", "..##..."},  // t
    {"##..##.", "##..##.", "##..##.", "##..##.", ".#####."},  // u
    {"##..##.", "##..##.", "##..##.", ".####..", "..##..."},  // v
    {"##...##", "##.#.##", "#######", "###.###", "##...##"},  // w
    {"##..##.", "##..##.", ".####..", "##..##.", "##..##."},  // x
    {"##..##.", "##..##.", ".####..", "..##...", "..##..."},  // y
    {"#####..", "..##...", ".##....", "##..#..", "#####.."},  // z
};

TEST(FontGlyphsTest, StoredColumnByColumn) {
  for (int g = 0; g < 26; ++g) {
    for (int c = 0; c < 7; ++c) {
      for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(FontGlyphs[g * 35 + c * 5 + r], kGlyphRows[g][r][c] == '#' ? 255 : 0)
            << static_cast<char>('a' + g) << " column " << c << " row " << r;
      }
    }
  }
}

TEST(TextAdvanceTest, PerLetterAdvances) {
  // The advance of every letter at scale 2, a..z.
  const int kAtScale2[26] = {15, 15, 15, 15, 15, 14, 15, 15, 11, 15, 15, 13, 18,
                             15, 15, 15, 15, 15, 13, 15, 15, 15, 17, 15, 15, 15};
  for (int g = 0; g < 26; ++g) {
    const char letter = static_cast<char>('a' + g);
    EXPECT_EQ(TextAdvance(letter, 2), kAtScale2[g]) << letter;
    EXPECT_EQ(TextAdvance(letter, 3), kAtScale2[g] + 7) << letter;
  }
  EXPECT_EQ(TextAdvance(' ', 1), 15);
  EXPECT_EQ(TextAdvance(' ', 3), 15);
}

class DrawTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    ASSERT_TRUE(AllocatePage(&PageA));
    ASSERT_TRUE(AllocatePage(&PageB));
    std::memset(PageBytes(PageA), 0, 65536);
    std::memset(PageBytes(PageB), 0, 65536);
  }

  // Offsets of all bytes that differ from 0.
  static std::set<int> Drawn(Page page) {
    std::set<int> offsets;
    for (int i = 0; i < 65536; ++i) {
      if (PageBytes(page)[i] != 0) offsets.insert(i);
    }
    return offsets;
  }

  static bool SamePages() { return std::memcmp(PageBytes(PageA), PageBytes(PageB), 65536) == 0; }
};

struct GlyphCase {
  char letter;
  int16_t x, y;
  uint16_t scale;
  bool slanted;
};

// Each glyph cell is a scale x scale block one block right of and below the pen; slanted
// rows move one pixel left per font row; m sits one pixel right (slanted) or left.
TEST_F(DrawTextTest, GlyphBlocksAndSlant) {
  const GlyphCase kCases[] = {
      {'a', 20, 30, 1, false},  {'a', 20, 30, 2, true},   {'m', 100, 50, 2, true},
      {'m', 100, 50, 2, false}, {'w', 40, 100, 3, false}, {'k', 200, 150, 3, true},
  };
  for (const GlyphCase& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.letter << " scale " << test.scale
                                    << (test.slanted ? " slanted" : " upright"));
    std::memset(PageBytes(PageA), 0, 65536);
    const char text[2] = {test.letter, '\0'};
    DrawText(PageA, test.x, test.y, test.scale, text, test.slanted);
    std::set<int> expected;
    int shift = 0;
    if (test.letter == 'm') shift = test.slanted ? 1 : -1;
    const int s = test.scale;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 7; ++c) {
        if (kGlyphRows[test.letter - 'a'][r][c] != '#') continue;
        for (int b = 0; b < s; ++b) {
          for (int a = 0; a < s; ++a) {
            const int row = test.y + s * (r + 1) + b;
            const int column = test.x + s * (c + 1) + a + shift - (test.slanted ? r : 0);
            expected.insert(row * 320 + column);
          }
        }
      }
    }
    EXPECT_EQ(Drawn(PageA), expected);
    for (int offset : expected) EXPECT_EQ(PageBytes(PageA)[offset], 255);
  }
}

TEST_F(DrawTextTest, CodeStartsAtRow62Column54) {
  DrawText(PageA, 50, 60, 2, "code", true);
  const std::set<int> drawn = Drawn(PageA);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(*drawn.begin(), 62 * 320 + 54);
}

struct PenCase {
  const char* text;
  uint16_t scale;
  int16_t advance;  // where the pen stands after `text`
};

// A letter drawn after the text lands where a separate call at the pen's end puts it.
TEST_F(DrawTextTest, PenEndsWhereTheNextLetterStarts) {
  const PenCase kCases[] = {{"code", 2, 60}, {"mi", 2, 29}, {" ", 3, 15}, {"f l", 1, 28}};
  for (const PenCase& test : kCases) {
    SCOPED_TRACE(test.text);
    std::memset(PageBytes(PageA), 0, 65536);
    std::memset(PageBytes(PageB), 0, 65536);
    char text[16];
    std::strcpy(text, test.text);
    std::strcat(text, "a");
    DrawText(PageA, 50, 60, test.scale, text, true);
    DrawText(PageB, 50, 60, test.scale, test.text, true);
    DrawText(PageB, static_cast<int16_t>(50 + test.advance), 60, test.scale, "a", true);
    EXPECT_TRUE(SamePages());
  }
}

TEST_F(DrawTextTest, FontRowsFromRow198OnAreSkipped) {
  // y = 190, scale 2: font rows 0..2 start at rows 192, 194, 196; row 3 would start at 198.
  DrawText(PageA, 100, 190, 2, "h", false);
  const std::set<int> drawn = Drawn(PageA);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(*drawn.begin() / 320, 192);
  EXPECT_EQ(*drawn.rbegin() / 320, 197);
}

TEST_F(DrawTextTest, FontRowsAboveRowZeroAreSkipped) {
  // y = -6, scale 2: font rows 0 and 1 would start at rows -4 and -2.
  DrawText(PageA, 100, -6, 2, "h", false);
  const std::set<int> drawn = Drawn(PageA);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(*drawn.begin() / 320, 0);
  EXPECT_EQ(*drawn.rbegin() / 320, 5);
}

TEST_F(DrawTextTest, OffsetsWrapWithoutClipping) {
  // Past column 319 a glyph runs on into the next row.
  DrawText(PageA, 315, 40, 1, "h", false);
  EXPECT_EQ(PageBytes(PageA)[41 * 320 + 317], 255);  // column 1 of the glyph
  EXPECT_EQ(PageBytes(PageA)[42 * 320 + 0], 255);    // column 4: 41 * 320 + 320
  // Past offset 65,535 it wraps to the start of the Page.
  std::memset(PageBytes(PageA), 0, 65536);
  DrawText(PageA, 4500, 190, 1, "l", false);
  EXPECT_EQ(PageBytes(PageA)[(191 * 320 + 4501) % 65536], 255);
}

}  // namespace
}  // namespace intro
