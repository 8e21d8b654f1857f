#include "effects/rotozoom_plain.h"

#include "effects/rotozoom.h"

namespace intro::plain {

void Rotozoom(const RotozoomWiring& wiring, const uint8_t* texture, uint8_t* target,
              uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  const int a = angle & 0xFF;
  auto step = [&](int16_t entry) {
    const int32_t product = static_cast<int32_t>(entry) * static_cast<int32_t>(zoom);
    return static_cast<uint16_t>(product / wiring.divisor);
  };
  const uint16_t ux = step(RotoCosX[a]), vx = step(RotoSinX[a]);
  const uint16_t uy = step(RotoCosY[a]), vy = step(RotoSinY[a]);
  uint16_t row_u = static_cast<uint16_t>(centre_u - wiring.cx_u * ux - wiring.cy_u * uy);
  uint16_t row_v = static_cast<uint16_t>(centre_v - wiring.cx_v * vx - wiring.cy_v * vy);
  for (int r = 0; r < wiring.rows; ++r) {
    uint16_t u = row_u, v = row_v;
    for (int c = 0; c < 320; ++c) {
      u = static_cast<uint16_t>(u + ux);
      v = static_cast<uint16_t>(v + vx);
      const uint8_t texel = texture[(v >> 8) * 256 + (u >> 8)];
      const uint16_t offset = static_cast<uint16_t>((wiring.first_row + r) * 320 + c);
      if (texel != 0 || !wiring.keyed) target[offset] = texel;
    }
    row_u = static_cast<uint16_t>(row_u + uy);
    row_v = static_cast<uint16_t>(row_v + vy);
  }
}

}  // namespace intro::plain
