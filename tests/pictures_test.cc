/*
 * Checks where ShowPicture and BuildSwirlWall put their bytes in video memory. Each test starts
 * with a varied pattern on the screen, builds the expected 65,536 bytes in a separate vector and
 * compares the whole page, so stray writes count as errors too.
 */
#include "effects/pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pages.h"
#include "machine/control.h"

namespace intro {
namespace {

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    // Something every copy must leave alone where it does not write.
    for (int i = 0; i < 65536; ++i) Video()[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  static uint8_t* Video() { return PageBytes(VideoMemory); }
};

struct PictureCase {
  const char* name;
  const Picture* picture;
  int width, height;
  bool block_copy;
};

const PictureCase kPictures[] = {
    {"320x96", &Picture320x96, 320, 96, true},    {"320x86", &Picture320x86, 320, 86, true},
    {"320x140", &Picture320x140, 320, 140, true}, {"98x34", &Picture98x34, 98, 34, false},
    {"149x21", &Picture149x21, 149, 21, false},   {"82x86", &Picture82x86, 82, 86, false},
};

TEST_F(PicturesTest, EachPictureLandsAtItsPlaceAndNowhereElse) {
  for (const PictureCase& test : kPictures) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.picture->width, test.width);
    EXPECT_EQ(test.picture->height, test.height);
    EXPECT_EQ(test.picture->block_copy, test.block_copy);
    // Taken anew for each picture, because the ones shown before stay on the screen and are part
    // of what must not change.
    std::vector<uint8_t> expected(Video(), Video() + 65536);
    // Full-width pictures start at column 0; the narrow ones at column 1.
    const int left = test.block_copy ? 0 : 1;
    for (int r = 0; r < test.height; ++r) {
      for (int c = 0; c < test.width; ++c) {
        expected[r * 320 + left + c] = test.picture->bytes[r * test.width + c];
      }
    }
    ShowPicture(*test.picture);
    int mismatches = 0;
    for (int i = 0; i < 65536; ++i) mismatches += Video()[i] != expected[i];
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(PicturesTest, RowCopyLeavesColumnZero) {
  std::vector<uint8_t> before(Video(), Video() + 65536);
  ShowPicture(Picture98x34);
  for (int r = 0; r < 34; ++r) {
    EXPECT_EQ(Video()[r * 320], before[r * 320]) << r;
    // Starting at column 1 puts the last picture column, 97, at screen column 98; column 99 is the
    // first one untouched on the right.
    EXPECT_EQ(Video()[r * 320 + 98], Picture98x34.bytes[r * 98 + 97]) << r;
    EXPECT_EQ(Video()[r * 320 + 99], before[r * 320 + 99]) << r;
  }
}

TEST_F(PicturesTest, BlockCopyLeavesRowsBelow) {
  std::vector<uint8_t> before(Video(), Video() + 65536);
  ShowPicture(Picture320x140);
  EXPECT_EQ(std::memcmp(Video() + 140 * 320, before.data() + 140 * 320, 65536 - 140 * 320), 0);
}

TEST_F(PicturesTest, SwirlWallRepeatsInOrderAndWraps) {
  // The wall restated with plain integers: byte copies in loop order, offsets mod 65,536.
  std::vector<uint8_t> expected(Video(), Video() + 65536);
  for (int r = 0; r < 86; ++r) {
    for (int c = 0; c < 82; ++c) expected[r * 320 + 1 + c] = Picture82x86.bytes[r * 82 + c];
  }
  for (int i = 0; i <= 4; ++i) {
    // The order of these loops is part of the result, because copies land inside the area still
    // being read. With i = 1, x = 10 writes column 78, which x = 78 reads later in the same round.
    // Swapping loops could therefore change the expected wall.
    for (int x = 10; x <= 80; ++x) {
      for (int y = 0; y <= 85; ++y) {
        for (int j = 0; j <= 4; ++j) {
          expected[((y + 30 * j) * 320 + x + 68 * i) % 65536] = expected[y * 320 + x];
        }
      }
    }
  }
  BuildSwirlWall();
  int mismatches = 0;
  // The whole page is compared because the wall runs past its end: copies beyond offset 65,535
  // wrap to the top rows.
  for (int i = 0; i < 65536; ++i) mismatches += Video()[i] != expected[i];
  EXPECT_EQ(mismatches, 0);
  // The very last copy, from row 85 column 80 to 205 * 320 + 352, lands at offset 416.
  EXPECT_EQ(Video()[416], Video()[85 * 320 + 80]);
}

}  // namespace
}  // namespace intro
