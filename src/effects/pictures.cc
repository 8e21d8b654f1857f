// The built-in pictures and the copies that put them into VideoMemory.
#include "effects/pictures.h"

#include <cstdint>
#include <cstring>

#include "assets_data.h"
#include "core/pages.h"

namespace intro {

const Picture Picture320x96{320, 96, kAssetPicture320x96Raw, true};
const Picture Picture320x86{320, 86, kAssetPicture320x86Raw, true};
const Picture Picture320x140{320, 140, kAssetPicture320x140Raw, true};
const Picture Picture98x34{98, 34, kAssetPicture98x34Raw, false};
const Picture Picture149x21{149, 21, kAssetPicture149x21Raw, false};
const Picture Picture82x86{82, 86, kAssetPicture82x86Raw, false};

static_assert(kAssetPicture320x96RawSize == 320 * 96);
static_assert(kAssetPicture320x86RawSize == 320 * 86);
static_assert(kAssetPicture320x140RawSize == 320 * 140);
static_assert(kAssetPicture98x34RawSize == 98 * 34);
static_assert(kAssetPicture149x21RawSize == 149 * 21);
static_assert(kAssetPicture82x86RawSize == 82 * 86);

void ShowPicture(const Picture& picture) {
  uint8_t* video = PageBytes(VideoMemory);
  if (picture.block_copy) {
    // Full-width pictures fill rows 0..H-1 in one run.
    std::memcpy(video, picture.bytes, static_cast<size_t>(picture.width) * picture.height);
    return;
  }
  // Narrow pictures go row by row with their left edge at column 1.
  for (uint16_t r = 0; r < picture.height; ++r) {
    std::memcpy(video + r * 320 + 1, picture.bytes + r * picture.width, picture.width);
  }
}

void BuildSwirlWall() {
  ShowPicture(Picture82x86);
  uint8_t* video = PageBytes(VideoMemory);
  // Byte by byte in this order: the repeats overlap their own source and the lowest
  // ones wrap past offset 65,535 into rows 0 and 1, where later copies read them.
  for (int i = 0; i <= 4; ++i) {
    for (int x = 10; x <= 80; ++x) {
      for (int y = 0; y <= 85; ++y) {
        for (int j = 0; j <= 4; ++j) {
          const uint16_t from = static_cast<uint16_t>(y * 320 + x);
          const uint16_t to = static_cast<uint16_t>((y + 30 * j) * 320 + x + 68 * i);
          video[to] = video[from];
        }
      }
    }
  }
}

}  // namespace intro
