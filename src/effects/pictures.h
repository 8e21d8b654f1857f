// The six built-in pictures (raw palette indices) and how each lands in VideoMemory.
#ifndef INTRO_EFFECTS_PICTURES_H_
#define INTRO_EFFECTS_PICTURES_H_

#include <cstdint>

namespace intro {

struct Picture {
  uint16_t width;
  uint16_t height;
  const uint8_t* bytes;  // width * height, row after row
  bool block_copy;       // true: offsets 0..W*H-1; false: row copy from column 1
};

extern const Picture Picture320x96;
extern const Picture Picture320x86;
extern const Picture Picture320x140;
extern const Picture Picture98x34;
extern const Picture Picture149x21;
extern const Picture Picture82x86;

void ShowPicture(const Picture& picture);
void BuildSwirlWall();

}  // namespace intro

#endif  // INTRO_EFFECTS_PICTURES_H_
