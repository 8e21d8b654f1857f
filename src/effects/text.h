// Captions in the built-in lower-case font.
#ifndef INTRO_EFFECTS_TEXT_H_
#define INTRO_EFFECTS_TEXT_H_

#include <cstdint>

#include "core/pages.h"

namespace intro {

// 26 glyphs a..z, 35 bytes each, column by column: index g*35 + c*5 + r.
extern const uint8_t FontGlyphs[910];

// How far the pen moves after `c` at `scale`: 7 blocks plus the letter's own extra for
// a..z, 15 pixels for a blank at any scale, 0 for anything else (which draws nothing).
int16_t TextAdvance(char c, uint16_t scale);

// Draws `text` (a..z and blanks) in the font's index 255, scale x scale blocks, with
// the pen at (x, y); `slanted` leans the letters right. A font row whose first screen
// row is 198 or more, or negative, is skipped; columns are not clipped.
void DrawText(Page target, int16_t x, int16_t y, uint16_t scale, const char* text, bool slanted);

}  // namespace intro

#endif  // INTRO_EFFECTS_TEXT_H_
