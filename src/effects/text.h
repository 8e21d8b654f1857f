// Captions in the built-in lower-case font.
#ifndef INTRO_EFFECTS_TEXT_H_
#define INTRO_EFFECTS_TEXT_H_

#include <cstdint>

#include "core/pages.h"

namespace intro {

// 26 glyphs a..z, 35 bytes each, column by column: index g*35 + c*5 + r.
extern const uint8_t FontGlyphs[910];

void DrawText(Page target, int16_t x, int16_t y, uint16_t scale, const char* text,
              bool slanted);

}  // namespace intro

#endif  // INTRO_EFFECTS_TEXT_H_
