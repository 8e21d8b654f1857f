// The credits scene's tables and per-frame steps, visible to its tests.
#ifndef INTRO_SCENES_CREDITS_INTERNAL_H_
#define INTRO_SCENES_CREDITS_INTERNAL_H_

#include <cstdint>

#include "core/extended.h"

namespace intro::credits {

struct Caption {
  const char* text;
  int16_t x, y;
  uint16_t from, to;  // drawn while from < T < to
};

inline constexpr Caption kCaptions[4] = {{"code", 50, 60, 2000, 11000},
                                         {"tessil", 170, 60, 3000, 12000},
                                         {"music", 50, 80, 4000, 13000},
                                         {"brimnoke", 170, 80, 5000, 14000}};

// The red factor of each palette entry, per millisecond of fade-in.
extern Extended RedFactor[256];
void ComputeRedFactors();
// The captions whose windows hold T, drawn into PageA.
void DrawCaptions(uint16_t t);
// Entries 0..254 while T < 3900; nothing from then on.
void FadeInPalette(uint16_t t);
// The pulse restarts when the zoom has fallen below 100, or on Esc.
inline bool PulseRestarts(uint16_t zoom, uint8_t abort) { return zoom < 100 || abort != 0; }

}  // namespace intro::credits

#endif  // INTRO_SCENES_CREDITS_INTERNAL_H_
