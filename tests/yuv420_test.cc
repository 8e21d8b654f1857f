#include "host/record/yuv420.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/sharp_scaler.h"
#include "support/plain_host.h"

namespace intro::host {
namespace {

struct Planes {
  std::vector<uint8_t> y, u, v;
  Planes(int width, int height)
      : y(static_cast<size_t>(width) * height),
        u(static_cast<size_t>(width / 2) * (height / 2)),
        v(static_cast<size_t>(width / 2) * (height / 2)) {}
  bool operator==(const Planes&) const = default;
};

using Converter = void (*)(const uint32_t*, int, int, int, uint8_t*, uint8_t*, uint8_t*);

Planes Convert(Converter convert, const std::vector<uint32_t>& rgb, int width, int height,
               int pitch) {
  Planes p(width, height);
  convert(rgb.data(), width, height, pitch, p.y.data(), p.u.data(), p.v.data());
  return p;
}

TEST(RgbToYuv420, StudioSwingValuesOfTheReferenceColours) {
  const struct {
    uint32_t rgb;
    int y, u, v;
  } kCases[] = {
      {0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 82, 90, 240},
      {0x00FF00, 144, 54, 34},  {0x0000FF, 41, 240, 110},  {0x808080, 126, 128, 128},
  };
  for (Converter convert : {&RgbToYuv420, &RgbToYuv420Plain}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.rgb);
      const std::vector<uint32_t> rgb(32 * 4, c.rgb);  // wide enough for the vector path
      const Planes p = Convert(convert, rgb, 32, 4, 32);
      EXPECT_EQ(p.y, std::vector<uint8_t>(p.y.size(), static_cast<uint8_t>(c.y)));
      EXPECT_EQ(p.u, std::vector<uint8_t>(p.u.size(), static_cast<uint8_t>(c.u)));
      EXPECT_EQ(p.v, std::vector<uint8_t>(p.v.size(), static_cast<uint8_t>(c.v)));
    }
  }
}

TEST(RgbToYuv420, ChromaIsTheRoundedMeanOfEachBlock) {
  // A block of two reds and two blacks has half the red's chroma offsets.
  std::vector<uint32_t> rgb = {0xFF0000, 0x000000, 0x000000, 0xFF0000};
  const Planes p = Convert(&RgbToYuv420Plain, rgb, 2, 2, 2);
  EXPECT_EQ(p.u[0], 109);  // 128 - 38 * 255 / 512, rounded
  EXPECT_EQ(p.v[0], 184);  // 128 + 112 * 255 / 512, rounded
  EXPECT_EQ(p.y, (std::vector<uint8_t>{82, 16, 16, 82}));
}

TEST(RgbToYuv420, VectorPathMatchesThePlainOneForAnySizeAndPitch) {
  uint32_t state = 12345;
  for (const auto& [w, h, pitch] :
       {std::tuple{1600, 1200, 1600}, {2, 2, 2}, {18, 6, 20}, {46, 10, 47}, {960, 720, 1000}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(pitch));
    std::vector<uint32_t> rgb(static_cast<size_t>(pitch) * h);
    for (uint32_t& px : rgb) {
      state = state * 1103515245u + 12345u;
      // Extremes more often than not, with the unused top byte set as well.
      px = (state >> 3) % 3 == 0 ? state : ((state >> 8) & 1 ? 0xFFFFFFFFu : 0xFF000000u);
    }
    EXPECT_TRUE(Convert(&RgbToYuv420, rgb, w, h, pitch) ==
                Convert(&RgbToYuv420Plain, rgb, w, h, pitch));
  }
}

TEST(IndexedToYuv420, GivesThePlanesOfTheSharpScaledImage) {
  uint32_t state = 99;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  IndexedToYuv420 direct;
  for (const auto& [w, h] : {std::pair{1600, 1200}, {640, 400}, {320, 200}, {960, 1200}}) {
    for (int height : {200, 400, 200}) {
      if (!IndexedToYuv420::Fits(320, height, w, h)) continue;
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " from " + std::to_string(height));
      std::vector<uint8_t> pixels(320 * height);
      for (uint8_t& p : pixels) p = next() >> 28;  // few colours, so runs and edges both
      uint8_t dac[768];
      for (uint8_t& c : dac) c = next() >> 26;
      std::vector<uint32_t> rgb(static_cast<size_t>(w) * h);
      SharpScaler().Scale(pixels.data(), 320, height, dac, w, h, rgb.data());
      const Planes expected = Convert(&RgbToYuv420Plain, rgb, w, h, w);
      Planes p(w, h);
      direct.Convert(pixels.data(), 320, height, dac, w, h, p.y.data(), p.u.data(), p.v.data());
      EXPECT_TRUE(p == expected);
    }
  }
}

TEST(IndexedToYuv420, FitsOnlyWholeNumberFactorsOfEvenSizes) {
  EXPECT_TRUE(IndexedToYuv420::Fits(320, 200, 1600, 1200));
  EXPECT_TRUE(IndexedToYuv420::Fits(320, 400, 1600, 1200));
  EXPECT_TRUE(IndexedToYuv420::Fits(320, 200, 320, 200));
  EXPECT_FALSE(IndexedToYuv420::Fits(320, 200, 1280, 720));  // 3.6 rows per row
  EXPECT_FALSE(IndexedToYuv420::Fits(320, 400, 320, 200));   // smaller
  EXPECT_FALSE(IndexedToYuv420::Fits(1, 1, 3, 3));           // odd
}

}  // namespace
}  // namespace intro::host
