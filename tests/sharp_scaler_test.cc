#include "host/sharp_scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace intro::host {
namespace {

// A 320x200 frame of vertical stripes 0,1,2,... and a grey ramp palette.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200);
  uint8_t dac[768] = {};
  Frame() {
    for (int i = 0; i < 320 * 200; ++i) pixels[i] = static_cast<uint8_t>((i % 320) & 63);
    for (int c = 0; c < 256; ++c) dac[c * 3] = dac[c * 3 + 1] = dac[c * 3 + 2] = c & 63;
  }
};

uint32_t Grey(int v) {
  const uint32_t e = static_cast<uint32_t>((v << 2) | (v >> 4));
  return e << 16 | e << 8 | e;
}

TEST(SharpScaler, IntegerFactorsAreExactNearestNeighbour) {
  const Frame f;
  std::vector<uint32_t> out(1600 * 1200);
  SharpScaler scaler;
  scaler.Scale(f.pixels.data(), 320, 200, f.dac, 1600, 1200, out.data());
  for (int y = 0; y < 1200; y += 7) {
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(out[y * 1600 + x], Grey((x / 5) & 63)) << x << "," << y;
  }
}

TEST(SharpScaler, BlendsOnlyAtPixelBoundariesAndHonoursThePitch) {
  const Frame f;
  constexpr int kW = 960, kH = 720, kPitch = 1000;
  std::vector<uint32_t> out(kPitch * kH, 0xDEADBEEF);
  SharpScaler scaler;
  scaler.Scale(f.pixels.data(), 320, 200, f.dac, kW, kH, out.data(), kPitch);
  int pure = 0;
  for (int x = 0; x < kW; ++x) {
    const uint32_t v = out[x] & 0xFF;
    const uint32_t left = Grey(x * 320 / kW & 63) & 0xFF;
    pure += v == left;
  }
  EXPECT_EQ(pure, kW);              // 3x across is an integer factor: no blend at all
  EXPECT_EQ(out[kW], 0xDEADBEEFu);  // past the row: untouched
}

TEST(SharpScaler, NearestNeverBlendsBilinearDoes) {
  Frame f;
  for (int i = 0; i < 320 * 200; ++i) f.pixels[i] = (i % 320) % 2 ? 63 : 0;
  std::vector<uint32_t> out(700 * 525);
  auto distinct = [&](SharpScaler::Mode mode) {
    SharpScaler scaler(mode);
    scaler.Scale(f.pixels.data(), 320, 200, f.dac, 700, 525, out.data());
    std::vector<bool> seen(256);
    int n = 0;
    for (uint32_t v : out) n += !seen[v & 0xFF] ? (seen[v & 0xFF] = true, 1) : 0;
    return n;
  };
  EXPECT_EQ(distinct(SharpScaler::Mode::kNearest), 2);
  EXPECT_GT(distinct(SharpScaler::Mode::kBilinear), 20);
  EXPECT_GT(distinct(SharpScaler::Mode::kSharp), 2);
  EXPECT_LT(distinct(SharpScaler::Mode::kSharp), distinct(SharpScaler::Mode::kBilinear));
}

}  // namespace
}  // namespace intro::host
