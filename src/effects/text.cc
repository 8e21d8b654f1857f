// The caption renderer and its built-in lower-case font.
#include "effects/text.h"

#include <cstdint>

namespace intro {

// Each glyph is 7 columns of 5 rows, stored column by column: every line below is one
// column, rows 0..4 from left to right.
// clang-format off
const uint8_t FontGlyphs[910] = {
    // a
      0, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0,   0,
    255,   0, 255,   0,   0,
    255, 255, 255, 255, 255,
      0, 255, 255, 255, 255,
      0,   0,   0,   0,   0,
    // b
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0, 255,
    255,   0, 255,   0, 255,
    255, 255, 255, 255, 255,
      0, 255,   0, 255,   0,
      0,   0,   0,   0,   0,
    // c
      0, 255, 255, 255,   0,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
    255,   0,   0,   0, 255,
    255, 255,   0, 255, 255,
      0, 255,   0, 255,   0,
      0,   0,   0,   0,   0,
    // d
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
    255,   0,   0,   0, 255,
    255, 255, 255, 255, 255,
      0, 255, 255, 255,   0,
      0,   0,   0,   0,   0,
    // e
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0, 255,
    255,   0,   0,   0, 255,
    255,   0,   0,   0, 255,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // f
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0,   0,
    255,   0,   0,   0,   0,
    255,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // g
      0, 255, 255, 255,   0,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
    255,   0, 255,   0, 255,
    255,   0, 255, 255, 255,
      0,   0, 255, 255, 255,
      0,   0,   0,   0,   0,
    // h
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0, 255,   0,   0,
      0,   0, 255,   0,   0,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0,   0,   0,   0,
    // i
    255,   0,   0,   0, 255,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // j
      0,   0,   0, 255,   0,
      0,   0,   0, 255, 255,
      0,   0,   0,   0, 255,
      0,   0,   0,   0, 255,
    255, 255, 255, 255, 255,
    255, 255, 255, 255,   0,
      0,   0,   0,   0,   0,
    // k
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0, 255,   0,   0,
      0, 255, 255, 255,   0,
    255, 255,   0, 255, 255,
    255,   0,   0,   0, 255,
      0,   0,   0,   0,   0,
    // l
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0,   0,   0, 255,
      0,   0,   0,   0, 255,
      0,   0,   0,   0, 255,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // m
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0, 255, 255,   0,   0,
      0,   0, 255, 255,   0,
      0, 255, 255,   0,   0,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    // n
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0, 255, 255,   0,   0,
      0,   0, 255, 255,   0,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0,   0,   0,   0,
    // o
      0, 255, 255, 255,   0,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
    255,   0,   0,   0, 255,
    255, 255, 255, 255, 255,
      0, 255, 255, 255,   0,
      0,   0,   0,   0,   0,
    // p
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0,   0,
    255,   0, 255,   0,   0,
    255, 255, 255,   0,   0,
      0, 255,   0,   0,   0,
      0,   0,   0,   0,   0,
    // q
      0, 255, 255, 255,   0,
    255, 255, 255, 255, 255,
    255,   0,   0,   0, 255,
    255,   0,   0, 255, 255,
    255, 255, 255, 255, 255,
      0, 255, 255, 255, 255,
      0,   0,   0,   0,   0,
    // r
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0, 255,   0,   0,
    255,   0, 255,   0,   0,
    255, 255, 255, 255, 255,
      0, 255,   0, 255, 255,
      0,   0,   0,   0,   0,
    // s
      0, 255,   0,   0, 255,
    255, 255, 255,   0, 255,
    255,   0, 255,   0, 255,
    255,   0, 255, 255, 255,
    255,   0,   0, 255,   0,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // t
    255,   0,   0,   0,   0,
    255,   0,   0,   0,   0,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    255,   0,   0,   0,   0,
    255,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
    // u
    255, 255, 255, 255,   0,
    255, 255, 255, 255, 255,
      0,   0,   0,   0, 255,
      0,   0,   0,   0, 255,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0,   0,   0,   0,
    // v
    255, 255, 255,   0,   0,
    255, 255, 255, 255,   0,
      0,   0,   0, 255, 255,
      0,   0,   0, 255, 255,
    255, 255, 255, 255,   0,
    255, 255, 255,   0,   0,
      0,   0,   0,   0,   0,
    // w
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
      0,   0, 255, 255,   0,
      0, 255, 255,   0,   0,
      0,   0, 255, 255,   0,
    255, 255, 255, 255, 255,
    255, 255, 255, 255, 255,
    // x
    255, 255,   0, 255, 255,
    255, 255, 255, 255, 255,
      0,   0, 255,   0,   0,
      0,   0, 255,   0,   0,
    255, 255, 255, 255, 255,
    255, 255,   0, 255, 255,
      0,   0,   0,   0,   0,
    // y
    255, 255,   0,   0,   0,
    255, 255, 255,   0,   0,
      0,   0, 255, 255, 255,
      0,   0, 255, 255, 255,
    255, 255, 255,   0,   0,
    255, 255,   0,   0,   0,
      0,   0,   0,   0,   0,
    // z
    255,   0,   0, 255, 255,
    255,   0, 255, 255, 255,
    255, 255, 255,   0, 255,
    255, 255,   0,   0, 255,
    255,   0,   0, 255, 255,
      0,   0,   0,   0,   0,
      0,   0,   0,   0,   0,
};
// clang-format on

namespace {

constexpr int kGlyphColumns = 7;
constexpr int kGlyphRows = 5;
constexpr int kGlyphBytes = kGlyphColumns * kGlyphRows;
constexpr int16_t kBlankAdvance = 15;
// A font row is drawn only if its first screen row lies above this one.
constexpr uint16_t kRowLimit = 198;

// Pen advance after each letter beyond 7 blocks: narrow letters close up, m and w
// need more room.
constexpr int8_t kLetterExtra[26] = {
    1, 1, 1, 1, 1, 0,  1, 1, -3, 1, 1, -1, 4,  // a..m
    1, 1, 1, 1, 1, -1, 1, 1, 1,  3, 1, 1,  1,  // n..z
};

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

void DrawGlyph(uint8_t* target, int16_t x, int16_t y, uint16_t scale, int letter, bool slanted) {
  const uint8_t* glyph = FontGlyphs + letter * kGlyphBytes;
  // The slant moves each font row one pixel left of the row above; m sits one pixel
  // further right when slanted and one further left when upright.
  int16_t m_shift = 0;
  if (letter == 'm' - 'a') m_shift = slanted ? 1 : -1;
  for (int c = 0; c < kGlyphColumns; ++c) {
    for (int r = 0; r < kGlyphRows; ++r) {
      const uint8_t value = glyph[c * kGlyphRows + r];
      if (value == 0) continue;
      // Negative rows read as large unsigned values and are skipped too.
      const uint16_t top = static_cast<uint16_t>(y + scale * (r + 1));
      if (top >= kRowLimit) continue;
      const uint16_t left =
          static_cast<uint16_t>(x + scale * (c + 1) + m_shift - (slanted ? r : 0));
      for (uint16_t b = 0; b < scale; ++b) {
        const uint16_t row = static_cast<uint16_t>(top + b);
        for (uint16_t a = 0; a < scale; ++a) {
          // No horizontal clipping: the 16-bit offset runs on into the next row.
          const uint16_t offset = static_cast<uint16_t>(row * 320 + left + a);
          target[offset] = value;
        }
      }
    }
  }
}

}  // namespace

int16_t TextAdvance(char c, uint16_t scale) {
  if (IsLetter(c)) return static_cast<int16_t>(kGlyphColumns * scale + kLetterExtra[c - 'a']);
  if (c == ' ') return kBlankAdvance;
  return 0;
}

void DrawText(Page target, int16_t x, int16_t y, uint16_t scale, const char* text, bool slanted) {
  uint8_t* bytes = PageBytes(target);
  for (const char* p = text; *p != '\0'; ++p) {
    if (IsLetter(*p)) DrawGlyph(bytes, x, y, scale, *p - 'a', slanted);
    x = static_cast<int16_t>(x + TextAdvance(*p, scale));
  }
}

}  // namespace intro
