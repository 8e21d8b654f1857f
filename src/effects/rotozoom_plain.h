// The rotozoomer's fill rule in its plain form: running sums of the steps, the step
// added before each read, texel 0 skipped when keyed. The variants in rotozoom.cc are
// held to it byte for byte by the tests, and the benchmarks show what their fast path
// buys over it.
#ifndef INTRO_EFFECTS_ROTOZOOM_PLAIN_H_
#define INTRO_EFFECTS_ROTOZOOM_PLAIN_H_

#include <cstdint>

namespace intro::plain {

// How a variant is wired: the window rows it fills, keying, the zoom divisor and the
// pixel (cx, cy) the centre U and V refer to.
struct RotozoomWiring {
  int first_row, rows;
  bool keyed;
  int divisor;
  int cx_u, cy_u, cx_v, cy_v;
};

// One frame from a 256x256 `texture` into the 320-wide `target` Page.
void Rotozoom(const RotozoomWiring& wiring, const uint8_t* texture, uint8_t* target,
              uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle);

}  // namespace intro::plain

#endif  // INTRO_EFFECTS_ROTOZOOM_PLAIN_H_
