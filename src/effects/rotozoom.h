// The rotozoomer family: a rotated, scaled view of a tiling 256x256 texture Page.
#ifndef INTRO_EFFECTS_ROTOZOOM_H_
#define INTRO_EFFECTS_ROTOZOOM_H_

#include <cstdint>

namespace intro {

extern int16_t RotoSinX[256];
extern int16_t RotoCosX[256];
extern int16_t RotoSinY[256];
extern int16_t RotoCosY[256];

void BuildRotozoomTables();

// Each variant: only the low 8 bits of `angle` count.
void RotozoomBandKeyed(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle);
void RotozoomBandShifted(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle);
void RotozoomScreenA(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle);
void RotozoomScreenB(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle);

}  // namespace intro

#endif  // INTRO_EFFECTS_ROTOZOOM_H_
