// The rotozoomer: one fill loop over a tiling 256x256 texture, four fixed variants.
#include "effects/rotozoom.h"

#include <cstdint>
#include <cstring>

#include "core/extended.h"
#include "core/pages.h"

namespace intro {

int16_t RotoSinX[256];
int16_t RotoCosX[256];
int16_t RotoSinY[256];
int16_t RotoCosY[256];

namespace {

// One turn is 256 angle steps. The constants are the ones the show was tuned with.
constexpr Extended kAngleStep = Extended::Decimal("0.024543692578125");     // 3.14159265 / 128
constexpr Extended kQuarterTurn = Extended::Decimal("1.570796325");         // 3.14159265 / 2
constexpr Extended kHorizontalFactor = Extended::Decimal("0.83333333333");  // 5/6: columns shorter

// Rounds to the nearest integer, ties to even.
int16_t RoundToInt16(Extended value) { return static_cast<int16_t>(value.RoundToInteger()); }

constexpr int kColumns = 320;  // every variant writes whole rows

// What distinguishes the variants; the fill itself is shared.
struct RotozoomVariant {
  const Page* source;  // read when the variant runs: the Pages are obtained at start-up
  const Page* target;
  uint16_t rows;
  uint16_t base;                    // target offset of window row 0
  bool keyed;                       // texel 0 leaves the target byte alone
  int32_t divisor;                  // step divisor D
  uint16_t cx_u, cy_u, cx_v, cy_v;  // centre terms of the U and V start values
  // Keeps its last frame, with the texture it came from, for a call that repeats the
  // last one: the scenes using the full-screen variants ask again for the view they
  // have just had in a third to a half of their frames, while the zoom and angle wait
  // for their next step.
  bool remembers = false;
};

constexpr RotozoomVariant kBandKeyed{&PageB, &PageD, 160, 6400, true, 255, 160, 100, 160, 100};
constexpr RotozoomVariant kBandShifted{&PageB, &PageD, 160, 6400, false, 255, 260, 180, 160, 80};
constexpr RotozoomVariant kScreenA{&PageA, &PageD, 200, 0, false, 255, 160, 100, 160, 100, true};
constexpr RotozoomVariant kScreenB{&PageB, &PageD, 200, 0, false, 320, 160, 100, 160, 100, true};

// A remembering variant's last call: its arguments, its texture and what it wrote.
struct LastFrame {
  bool valid = false;
  uint16_t centre_u = 0, centre_v = 0, zoom = 0;
  uint8_t angle = 0;
  uint8_t texture[65536];
  uint8_t frame[kColumns * 200];
};
template <const RotozoomVariant& variant>
LastFrame last_frame;

// Signed 32-bit product, truncating division, low 16 bits kept.
uint16_t Step(int16_t entry, uint16_t zoom, int32_t divisor) {
  const int32_t product = static_cast<int32_t>(entry) * static_cast<int32_t>(zoom);
  return static_cast<uint16_t>(product / divisor);
}

// Reads the texels at kColumns offsets into `row`, eight at a time: the eight loads are
// gathered into one 64-bit word and stored at once.
inline void GatherRow(const uint8_t* source, const uint16_t* offsets, uint8_t* row) {
  for (int c = 0; c < kColumns; c += 8) {
    const uint16_t* o = offsets + c;
    const uint32_t low = (uint32_t{source[o[0]]} | uint32_t{source[o[1]]} << 8) |
                         (uint32_t{source[o[2]]} << 16 | uint32_t{source[o[3]]} << 24);
    const uint32_t high = (uint32_t{source[o[4]]} | uint32_t{source[o[5]]} << 8) |
                          (uint32_t{source[o[6]]} << 16 | uint32_t{source[o[7]]} << 24);
    const uint64_t eight = uint64_t{low} | uint64_t{high} << 32;
    std::memcpy(row + c, &eight, sizeof eight);
  }
}

// The variant is a template argument so that its keying and divisor are constants of
// each instantiation; the fill loop itself exists once.
//
// Column c of every row reads U = row_u + (c + 1) * step_ux and V = row_v + (c + 1) *
// step_vx (modulo 65,536), which is what adding the step before each read gives. The
// column terms are the same in every row, so they are tabled once per call; a row is
// then a lane-wise 16-bit add, mask, shift and or (which the compiler turns into vector
// code) giving the texel offsets, followed by the loads and the stores.
template <const RotozoomVariant& variant>
void Rotozoom(uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  const uint8_t a = static_cast<uint8_t>(angle);
  const uint8_t* const source = PageBytes(*variant.source);
  uint8_t* out = PageBytes(*variant.target) + variant.base;
  if constexpr (variant.remembers) {
    static_assert(!variant.keyed && variant.rows <= 200);
    // Every byte of the window is written from the texture alone, so the same arguments
    // and the same texture give the same bytes.
    LastFrame& last = last_frame<variant>;
    if (last.valid && last.centre_u == centre_u && last.centre_v == centre_v && last.zoom == zoom &&
        last.angle == a && std::memcmp(last.texture, source, sizeof last.texture) == 0) {
      std::memcpy(out, last.frame, variant.rows * kColumns);
      return;
    }
    last.valid = true;
    last.centre_u = centre_u;
    last.centre_v = centre_v;
    last.zoom = zoom;
    last.angle = a;
    std::memcpy(last.texture, source, sizeof last.texture);
  }
  const uint16_t step_ux = Step(RotoCosX[a], zoom, variant.divisor);
  const uint16_t step_vx = Step(RotoSinX[a], zoom, variant.divisor);
  const uint16_t step_uy = Step(RotoCosY[a], zoom, variant.divisor);
  const uint16_t step_vy = Step(RotoSinY[a], zoom, variant.divisor);

  // All coordinate arithmetic wraps modulo 65,536, so the texture tiles.
  uint16_t row_u =
      static_cast<uint16_t>(centre_u - variant.cx_u * step_ux - variant.cy_u * step_uy);
  uint16_t row_v =
      static_cast<uint16_t>(centre_v - variant.cx_v * step_vx - variant.cy_v * step_vy);

  alignas(16) uint16_t column_u[kColumns], column_v[kColumns];
  uint16_t u = 0, v = 0;
  for (int c = 0; c < kColumns; ++c) {
    u = static_cast<uint16_t>(u + step_ux);
    v = static_cast<uint16_t>(v + step_vx);
    column_u[c] = u;
    column_v[c] = v;
  }

  alignas(16) uint16_t offsets[kColumns];
  alignas(16) uint8_t texels[kColumns];
  for (int r = 0; r < variant.rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const uint16_t sum_u = static_cast<uint16_t>(row_u + column_u[c]);
      const uint16_t sum_v = static_cast<uint16_t>(row_v + column_v[c]);
      offsets[c] = static_cast<uint16_t>((sum_v & 0xFF00) | (sum_u >> 8));
    }
    if constexpr (variant.keyed) {
      // Rewriting a kept byte with its own value leaves it as it was.
      GatherRow(source, offsets, texels);
      for (int c = 0; c < kColumns; ++c) out[c] = texels[c] != 0 ? texels[c] : out[c];
    } else {
      GatherRow(source, offsets, out);
    }
    out += kColumns;
    row_u = static_cast<uint16_t>(row_u + step_uy);
    row_v = static_cast<uint16_t>(row_v + step_vy);
  }
  if constexpr (variant.remembers) {
    std::memcpy(last_frame<variant>.frame, out - variant.rows * kColumns, variant.rows * kColumns);
  }
}

}  // namespace

void BuildRotozoomTables() {
  // Every product is rounded to extended precision (64-bit mantissa), so every entry
  // rounds as in the original tables.
  for (int a = 0; a < 256; ++a) {
    const Extended x = a * kAngleStep;
    RotoSinX[a] = RoundToInt16(Sin(x) * 256 * kHorizontalFactor);
    RotoCosX[a] = RoundToInt16(Cos(x) * 256 * kHorizontalFactor);
    RotoSinY[a] = RoundToInt16(Sin(x + kQuarterTurn) * 256);
    RotoCosY[a] = RoundToInt16(Cos(x + kQuarterTurn) * 256);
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
