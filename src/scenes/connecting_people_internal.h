// The "connecting people" scene's per-byte and per-frame values, visible to its tests.
#ifndef INTRO_SCENES_CONNECTING_PEOPLE_INTERNAL_H_
#define INTRO_SCENES_CONNECTING_PEOPLE_INTERNAL_H_

#include <cstdint>

namespace intro::connecting_people {

// Picture and music fade out together from here (ms); the volume stops changing at
// kVolumeFadeEnd, one step above 0.
inline constexpr uint16_t kFadeStart = 20000;
inline constexpr uint16_t kVolumeFadeEnd = 24790;

// A texture byte lowered by 8: the picture's background 8 becomes 0.
inline uint8_t LowerTexel(uint8_t texel) { return static_cast<uint8_t>(texel - 8); }

// A PicturePalette component p at time tc of the fade-out (tc > kFadeStart).
uint8_t FadeOutComponent(uint8_t p, uint16_t tc);

// Whether a frame whose test read tc fades the picture, and whether its volume test
// at tc changes the music volume.
inline bool FadeRuns(uint16_t tc) { return tc > kFadeStart; }
inline bool VolumeFades(uint16_t tc) { return tc < kVolumeFadeEnd; }
// The music volume at time tc of the fade: one step down every 40 ms from 120.
uint16_t FadeVolume(uint16_t tc);

}  // namespace intro::connecting_people

#endif  // INTRO_SCENES_CONNECTING_PEOPLE_INTERNAL_H_
