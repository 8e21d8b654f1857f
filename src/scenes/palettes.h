// The two stored palettes: the stone plates of the "necessity" wall and the striped
// pictures of the closing sphere.
#ifndef INTRO_SCENES_PALETTES_H_
#define INTRO_SCENES_PALETTES_H_

#include <cstdint>

namespace intro {

// One DAC entry, 6-bit components.
struct PaletteColour {
  uint8_t red, green, blue;
};

inline constexpr int kPlateColours = 84;
inline constexpr int kPictureColours = 176;

// The colours of Picture98x34, entries 0..83.
extern const PaletteColour PlatePalette[kPlateColours];
// The colours of Picture320x86 and Picture320x96, entries 0..175.
extern const PaletteColour PicturePalette[kPictureColours];

}  // namespace intro

#endif  // INTRO_SCENES_PALETTES_H_
