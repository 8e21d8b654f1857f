#include "host/sharp_scaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/plain_host.h"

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

TEST(SharpScaler, FastPathGivesThePlainImageForEveryModeSizeAndPitch) {
  uint32_t state = 7;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  const struct {
    int width, height, pitch;
  } kSizes[] = {{960, 720, 960}, {1600, 1200, 1600}, {1366, 1025, 1400}, {317, 211, 317},
                {1, 1, 1},       {7, 3, 9},          {2560, 1920, 2560}};
  // Every vector path: cached or streamed stores, AVX2 where the processor has it or
  // SSE2 only, and a picture that starts off the vector alignment.
  const struct {
    bool streaming, avx2;
    int offset;
  } kPaths[] = {{false, true, 0}, {true, true, 3}, {false, false, 1}, {true, false, 0}};
  for (const auto& path : kPaths) {
    for (SharpScaler::Mode mode :
         {SharpScaler::Mode::kSharp, SharpScaler::Mode::kNearest, SharpScaler::Mode::kBilinear}) {
      SharpScaler fast(mode);
      fast.set_streaming(path.streaming);
      fast.set_avx2(path.avx2);
      for (const auto& size : kSizes) {
        // A sequence that changes a few rows, then only the palette, then the height:
        // rows cached from an earlier frame must be reused only where still right.
        std::vector<uint8_t> pixels;
        uint8_t dac[768];
        for (int frame = 0; frame < 5; ++frame) {
          const int height = frame < 3 ? 200 : 400;
          if (frame == 0 || frame == 3) {
            pixels.assign(320 * height, 0);
            for (uint8_t& p : pixels) p = next() >> 24 & 0x0F;  // runs of equal indices too
            for (size_t i = 0; i < pixels.size(); i += 1 + next() % 5) pixels[i] = next() >> 24;
            for (uint8_t& c : dac) c = next() >> 26;
          } else if (frame == 1) {
            for (int x = 0; x < 320; ++x) pixels[7 * 320 + x] = pixels[150 * 320 + x] ^= 3;
          } else {
            dac[frame * 3 + 1] ^= 9;  // one palette entry
          }
          std::vector<uint32_t> a(static_cast<size_t>(size.pitch) * size.height + path.offset,
                                  0x12345678);
          std::vector<uint32_t> b = a;
          fast.Scale(pixels.data(), 320, height, dac, size.width, size.height,
                     a.data() + path.offset, size.pitch);
          ScalePlain(fast, pixels.data(), 320, height, dac, size.width, size.height,
                     b.data() + path.offset, size.pitch);
          ASSERT_EQ(a, b) << static_cast<int>(mode) << " " << size.width << "x" << size.height
                          << " from 320x" << height << (path.streaming ? " streamed" : "")
                          << (path.avx2 ? "" : " without AVX2") << " at +" << path.offset;
        }
      }
    }
  }
}

// A 320-wide frame of random indices and a random palette.
struct RandomFrame {
  std::vector<uint8_t> pixels;
  uint8_t dac[768];
  RandomFrame(uint32_t state, int height) : pixels(320 * height) {
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (uint8_t& p : pixels) p = next() >> 24;
    for (uint8_t& c : dac) c = next() >> 26;
  }
};

TEST(SharpScaler, CanvasOrderHoldsTheSameColoursOpaque) {
  RandomFrame frame(5, 400);
  const uint8_t* pixels = frame.pixels.data();
  const uint8_t* dac = frame.dac;
  for (const auto& [width, height] : {std::pair{1366, 1025}, std::pair{960, 720}}) {
    for (bool avx2 : {true, false}) {
      SharpScaler plain, canvas;
      canvas.set_rgba(true);
      canvas.set_avx2(avx2);
      std::vector<uint32_t> a(width * height), b(width * height), c(width * height);
      plain.Scale(pixels, 320, 400, dac, width, height, a.data());
      canvas.Scale(pixels, 320, 400, dac, width, height, b.data());
      ScalePlain(canvas, pixels, 320, 400, dac, width, height, c.data());
      ASSERT_EQ(b, c) << width << (avx2 ? "" : " without AVX2");
      for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t p = b[i];
        const uint32_t swapped = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        ASSERT_EQ(p >> 24, 0xFFu) << i;
        ASSERT_EQ(swapped, a[i]) << i;
      }
    }
  }
}

TEST(SharpScaler, KeptOutputGetsOnlyTheChangedRowsAndStaysExact) {
  RandomFrame frame(11, 200);
  std::vector<uint8_t>& pixels = frame.pixels;
  uint8_t* dac = frame.dac;
  constexpr int kW = 960, kH = 720;
  SharpScaler kept, fresh;
  std::vector<uint32_t> out(kW * kH), expected(kW * kH);
  EXPECT_EQ(kept.Scale(pixels.data(), 320, 200, dac, kW, kH, out.data(), 0, true).last, kH);

  // One source row changed: only the output rows it feeds are written.
  for (int x = 0; x < 320; ++x) pixels[100 * 320 + x] ^= 0x55;
  const SharpScaler::Band band =
      kept.Scale(pixels.data(), 320, 200, dac, kW, kH, out.data(), 0, true);
  fresh.Scale(pixels.data(), 320, 200, dac, kW, kH, expected.data());
  EXPECT_EQ(out, expected);
  EXPECT_LE(band.first, 360);  // row 100 of 200 lands at 3.6 x 100
  EXPECT_GE(band.last, 361);
  EXPECT_LE(band.last - band.first, 6);

  // Two rows far apart: two runs of written rows, each around its source row.
  for (int x = 0; x < 320; ++x) pixels[20 * 320 + x] ^= 0x33;
  for (int x = 0; x < 320; ++x) pixels[180 * 320 + x] ^= 0x33;
  std::vector<SharpScaler::Band> runs;
  const SharpScaler::Band two =
      kept.Scale(pixels.data(), 320, 200, dac, kW, kH, out.data(), 0, true, &runs);
  fresh.Scale(pixels.data(), 320, 200, dac, kW, kH, expected.data());
  EXPECT_EQ(out, expected);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, two.first);
  EXPECT_EQ(runs[1].last, two.last);
  for (const auto& [run, row] : {std::pair{runs[0], 20}, std::pair{runs[1], 180}}) {
    EXPECT_LE(run.first, row * 36 / 10);
    EXPECT_GE(run.last, row * 36 / 10 + 1);
    EXPECT_LE(run.last - run.first, 6);
  }

  // Nothing changed: nothing written.
  const SharpScaler::Band none =
      kept.Scale(pixels.data(), 320, 200, dac, kW, kH, out.data(), 0, true, &runs);
  EXPECT_EQ(none.first, none.last);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(out, expected);

  // A palette change rewrites everything.
  dac[pixels[0] * 3] ^= 1;
  const SharpScaler::Band all =
      kept.Scale(pixels.data(), 320, 200, dac, kW, kH, out.data(), 0, true);
  EXPECT_EQ(all.first, 0);
  EXPECT_EQ(all.last, kH);
  fresh.Scale(pixels.data(), 320, 200, dac, kW, kH, expected.data());
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace intro::host
