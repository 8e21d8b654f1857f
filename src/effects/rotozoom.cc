// The rotozoomer: one fill loop over a tiling 256x256 texture, four fixed variants.
#include "effects/rotozoom.h"

#include <cmath>
#include <cstdint>

#include "core/pages.h"

namespace intro {

int16_t RotoSinX[256];
int16_t RotoCosX[256];
int16_t RotoSinY[256];
int16_t RotoCosY[256];

namespace {

// One turn is 256 angle steps. The constants are the ones the show was tuned with.
constexpr long double kAngleStep = 0.024543692578125L;     // 3.14159265 / 128
constexpr long double kQuarterTurn = 1.570796325L;         // 3.14159265 / 2
constexpr long double kHorizontalFactor = 0.83333333333L;  // 5/6: columns step shorter

// Rounds to the nearest integer, ties to even (the default rounding mode).
int16_t RoundToInt16(long double value) { return static_cast<int16_t>(std::nearbyint(value)); }

// What distinguishes the variants; the fill itself is shared.
struct RotozoomVariant {
  const Page* source;  // read when the variant runs: the Pages are obtained at start-up
  const Page* target;
  uint16_t rows;
  uint16_t base;                    // target offset of window row 0
  bool keyed;                       // texel 0 leaves the target byte alone
  int32_t divisor;                  // step divisor D
  uint16_t cx_u, cy_u, cx_v, cy_v;  // centre terms of the U and V start values
};

constexpr RotozoomVariant kBandKeyed{&PageB, &PageD, 160, 6400, true, 255, 160, 100, 160, 100};
constexpr RotozoomVariant kBandShifted{&PageB, &PageD, 160, 6400, false, 255, 260, 180, 160, 80};
constexpr RotozoomVariant kScreenA{&PageA, &PageD, 200, 0, false, 255, 160, 100, 160, 100};
constexpr RotozoomVariant kScreenB{&PageB, &PageD, 200, 0, false, 320, 160, 100, 160, 100};

// Signed 32-bit product, truncating division, low 16 bits kept.
uint16_t Step(int16_t entry, uint16_t zoom, int32_t divisor) {
  const int32_t product = static_cast<int32_t>(entry) * static_cast<int32_t>(zoom);
  return static_cast<uint16_t>(product / divisor);
}

// The variant is a template argument so that its keying and divisor are constants of
// each instantiation; the fill loop itself exists once.
template <const RotozoomVariant& variant>
void Rotozoom(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  const uint8_t a = static_cast<uint8_t>(angle);
  const uint16_t step_ux = Step(RotoCosX[a], zoom, variant.divisor);
  const uint16_t step_vx = Step(RotoSinX[a], zoom, variant.divisor);
  const uint16_t step_uy = Step(RotoCosY[a], zoom, variant.divisor);
  const uint16_t step_vy = Step(RotoSinY[a], zoom, variant.divisor);

  // All coordinate arithmetic wraps modulo 65,536, so the texture tiles.
  uint16_t row_u =
      static_cast<uint16_t>(centre_u - variant.cx_u * step_ux - variant.cy_u * step_uy);
  uint16_t row_v =
      static_cast<uint16_t>(centre_v - variant.cx_v * step_vx - variant.cy_v * step_vy);

  const uint8_t* source = PageBytes(*variant.source);
  uint8_t* out = PageBytes(*variant.target) + variant.base;
  for (uint16_t r = 0; r < variant.rows; ++r) {
    uint16_t u = row_u;
    uint16_t v = row_v;
    for (int c = 0; c < 320; ++c) {
      u = static_cast<uint16_t>(u + step_ux);
      v = static_cast<uint16_t>(v + step_vx);
      const uint8_t texel = source[(v & 0xFF00u) | (u >> 8)];
      if (texel != 0 || !variant.keyed) out[c] = texel;
    }
    out += 320;
    row_u = static_cast<uint16_t>(row_u + step_uy);
    row_v = static_cast<uint16_t>(row_v + step_vy);
  }
}

}  // namespace

void BuildRotozoomTables() {
  // long double is the x87 extended format here (64-bit mantissa): the products are
  // formed at that precision so every entry rounds as in the original tables.
  for (int a = 0; a < 256; ++a) {
    const long double x = a * kAngleStep;
    RotoSinX[a] = RoundToInt16(std::sin(x) * 256 * kHorizontalFactor);
    RotoCosX[a] = RoundToInt16(std::cos(x) * 256 * kHorizontalFactor);
    RotoSinY[a] = RoundToInt16(std::sin(x + kQuarterTurn) * 256);
    RotoCosY[a] = RoundToInt16(std::cos(x + kQuarterTurn) * 256);
  }
}

void RotozoomBandKeyed(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  Rotozoom<kBandKeyed>(centre_u, centre_v, zoom, angle);
}

void RotozoomBandShifted(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  Rotozoom<kBandShifted>(centre_u, centre_v, zoom, angle);
}

void RotozoomScreenA(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  Rotozoom<kScreenA>(centre_u, centre_v, zoom, angle);
}

void RotozoomScreenB(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  Rotozoom<kScreenB>(centre_u, centre_v, zoom, angle);
}

}  // namespace intro
