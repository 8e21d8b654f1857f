// The opening scene's steps, visible to its tests.
#ifndef INTRO_SCENES_OPENING_INTERNAL_H_
#define INTRO_SCENES_OPENING_INTERNAL_H_

#include <cstdint>

#include "core/extended.h"

namespace intro::opening {

// Entries 1..48 carry the title's colours; components in the order red, green, blue.
inline constexpr int kTitleColours = 48;
// The fade-in ends and the fade-out starts here (ms).
inline constexpr uint16_t kFadeTime = 5500;

// Target colour of each entry, and the share of it gained per millisecond of fade.
extern uint8_t FadeTarget[kTitleColours + 1][3];
extern Extended FadeRate[kTitleColours + 1][3];

// Lays the title, doubled in height, into PageA as the 256x256 texture (VideoMemory
// is the work area).
void BuildTitleTexture();
// Writes every title entry at its target colour and derives FadeRate from it.
void SetFadeTargets();
// The palette steps of one frame at time t: the fade-in writes only while t < 5500,
// the fade-out only while t > 5500.
void FadeIn(uint16_t t);
void FadeOut(uint16_t t);

}  // namespace intro::opening

#endif  // INTRO_SCENES_OPENING_INTERNAL_H_
