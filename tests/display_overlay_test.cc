// The on-screen display's font and place: a glyph for every printable character, each
// its own, and a box at the picture's bottom left that grows with the picture and
// never leaves it.
#include "host/live/display_overlay.h"

#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <string>
#include <vector>

namespace intro::host {
namespace {

TEST(DisplayFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  std::set<std::vector<uint8_t>> seen;
  for (char c = ' '; c <= '~'; ++c) {
    const uint8_t* glyph = Glyph(c);
    int pixels = 0;
    for (int row = 0; row < kGlyphHeight; ++row) {
      EXPECT_EQ(glyph[row] >> kGlyphWidth, 0) << c;  // within the glyph's width
      pixels += static_cast<int>(std::bitset<8>(glyph[row]).count());
    }
    EXPECT_EQ(pixels == 0, c == ' ') << c;
    EXPECT_TRUE(seen.insert(std::vector<uint8_t>(glyph, glyph + kGlyphHeight)).second)
        << c << " looks like another character";
  }
  // Anything else is a blank.
  for (const char c : {'\0', '\n', '\x7f', static_cast<char>(0xE9)}) {
    EXPECT_EQ(std::vector<uint8_t>(Glyph(c), Glyph(c) + kGlyphHeight),
              std::vector<uint8_t>(kGlyphHeight, 0));
  }
}

TEST(DisplayOverlay, TheBoxSitsAtTheBottomLeftAndFitsThePicture) {
  DisplayOverlay overlay;
  EXPECT_TRUE(overlay.Place(960, 720).empty()) << "no text, no box";
  const std::string text = "paused  credits 5/7  1:21.8 / 2:46.4  volume 70%";
  overlay.SetText(text);
  const struct {
    int width, height;
    bool whole;  // all the text shown; else as much as fits, or no box at all
  } kCases[] = {
      {960, 720, true}, {1600, 1200, true}, {3840, 2880, true}, {160, 120, false}, {20, 15, false},
  };
  int last_height = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const DisplayOverlay::Box box = overlay.Place(c.width, c.height);
    if (c.width < 40) {
      EXPECT_TRUE(box.empty());
      continue;
    }
    ASSERT_FALSE(box.empty());
    EXPECT_GT(box.x, 0);
    EXPECT_EQ(c.height - (box.y + box.height), box.x) << "as far from the bottom as the left";
    EXPECT_LE(box.x + box.width, c.width - box.x);
    // Font pixels as large as the picture allows, the box a text line high.
    const int scale = box.x / 8;
    EXPECT_GE(scale, 1);
    EXPECT_EQ(box.height, (kGlyphHeight + 4) * scale);
    // Whole characters with a gap between them, and a little room either side.
    const int chars = (box.width / scale - 8 + 1) / kCellWidth;
    EXPECT_EQ(box.width, (chars * kCellWidth - 1 + 8) * scale);
    if (c.whole) {
      EXPECT_EQ(chars, static_cast<int>(text.size()));
    } else {
      EXPECT_GT(box.x + box.width + kCellWidth * scale, c.width - box.x) << "room for more";
    }
    if (c.width >= 960) {
      EXPECT_GE(box.height, last_height) << "it grows with the picture";
      last_height = box.height;
      EXPECT_LT(box.width, c.width / 2);
    }
  }
}

}  // namespace
}  // namespace intro::host
