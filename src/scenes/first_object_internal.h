// The per-pixel and per-frame values of the first object scene, visible for tests.
#ifndef INTRO_SCENES_FIRST_OBJECT_INTERNAL_H_
#define INTRO_SCENES_FIRST_OBJECT_INTERNAL_H_

#include <cstdint>

namespace intro {

// Red and blue of entry i (1..80) of the black-to-violet ramp.
uint8_t VioletRed(int i);
uint8_t VioletBlue(int i);

// The background byte at column x, row y, with `noise` the random draw (0..3).
uint8_t BackgroundValue(int x, int y, uint32_t noise);
// Draws the noisy gradient into VideoMemory: columns 0..159 outer, rows 0..196 inner,
// one random number per pixel.
void DrawObjectBackground();

// Red of fade entry i (80..245) at scene time t.
uint8_t FadeRed(int i, uint16_t t);

// A texture byte as the remap before the flight leaves it.
uint8_t RemapTexel(uint8_t texel);

// The object's x position and spin angle at flight time t.
int16_t FlightPosX(uint16_t t);
uint16_t FlightAngleZ(uint16_t t);

}  // namespace intro

#endif  // INTRO_SCENES_FIRST_OBJECT_INTERNAL_H_
