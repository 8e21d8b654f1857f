// The "necessity" scene's palettes, remaps and drawing steps, visible to its tests.
#ifndef INTRO_SCENES_NECESSITY_INTERNAL_H_
#define INTRO_SCENES_NECESSITY_INTERNAL_H_

#include <cstdint>

#include "scenes/palettes.h"

namespace intro::necessity {

// The dark olive version of the stone colours; entry 0 stays black.
extern PaletteColour FlashPalette[kPlateColours];
// Entry c (1..83) of FlashPalette.
PaletteColour FlashColour(int c);

// A stone component p faded in to time t of the 5000 ms ramp.
uint8_t FadeInComponent(uint8_t p, uint16_t t);

// The rotozoomer's angle byte during the flashes at TickCount `tick`: the low 8 bits
// of -((tick - 5500) div 20), the difference taken as a signed value.
uint8_t FlashAngle(uint16_t tick);

// A byte of the swinging scene's last frame as the object's texture: below 58 gives
// 0, the rest 1..4.
uint8_t RemapTexel(uint8_t texel);

// The wall of 97x33 bricks cut from the plate that ShowPicture left in VideoMemory:
// four nested loops per pass, each brick two columns left of its tested column.
void LayBrickWall();

// The two dark blue bars, columns 0..w from the left and 320-w..320 from the right,
// into PageD.
void DrawBars(uint16_t w);

}  // namespace intro::necessity

#endif  // INTRO_SCENES_NECESSITY_INTERNAL_H_
