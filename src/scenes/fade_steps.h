#ifndef INTRO_SCENES_FADE_STEPS_H_
#define INTRO_SCENES_FADE_STEPS_H_

#include <array>
#include <cstdint>

#include "core/extended.h"

namespace intro {

// A palette component's step per millisecond of a five-second fade, p / 5000 in
// extended precision. Tabled once at start-up (too many steps for a compile-time
// table): the fades ask for it for every entry of every frame, and the same quotient
// gives the same products as dividing each time.
inline const std::array<Extended, 256> kFadeStepPerMs = [] {
  std::array<Extended, 256> steps{};
  for (int p = 0; p < 256; ++p) steps[p] = Extended(p) / 5000;
  return steps;
}();

}  // namespace intro

#endif  // INTRO_SCENES_FADE_STEPS_H_
