#include "effects/rotozoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pages.h"
#include "effects/rotozoom_plain.h"
#include "machine/control.h"

namespace intro {
namespace {

struct TableRow {
  int a;
  int16_t sin_x, cos_x, sin_y, cos_y;
};

TEST(RotozoomTablesTest, TellingRows) {
  BuildRotozoomTables();
  const TableRow kRows[] = {
      {0, 0, 213, 256, 0},    {1, 5, 213, 256, -6},    {32, 151, 151, 181, -181},
      {64, 213, 0, 0, -256},  {128, 0, -213, -256, 0}, {192, -213, 0, 0, 256},
      {255, -5, 213, 256, 6},
  };
  for (const TableRow& row : kRows) {
    SCOPED_TRACE(row.a);
    EXPECT_EQ(RotoSinX[row.a], row.sin_x);
    EXPECT_EQ(RotoCosX[row.a], row.cos_x);
    EXPECT_EQ(RotoSinY[row.a], row.sin_y);
    EXPECT_EQ(RotoCosY[row.a], row.cos_y);
  }
}

TEST(RotozoomTablesTest, Ranges) {
  BuildRotozoomTables();
  EXPECT_EQ(*std::max_element(RotoSinX, RotoSinX + 256), 213);
  EXPECT_EQ(*std::min_element(RotoCosX, RotoCosX + 256), -213);
  EXPECT_EQ(*std::max_element(RotoSinY, RotoSinY + 256), 256);
  EXPECT_EQ(*std::min_element(RotoCosY, RotoCosY + 256), -256);
}

using Variant = void (*)(uint16_t, uint16_t, uint16_t, uint16_t);

// How each variant is wired, restated for the plain rule below.
struct VariantWiring {
  const char* name;
  Variant run;
  Page* source;
  int first_row, rows;
  bool keyed;
  int divisor;
  int cx_u, cy_u, cx_v, cy_v;
};

const VariantWiring kVariants[] = {
    {"BandKeyed", RotozoomBandKeyed, &PageB, 20, 160, true, 255, 160, 100, 160, 100},
    {"BandShifted", RotozoomBandShifted, &PageB, 20, 160, false, 255, 260, 180, 160, 80},
    {"ScreenA", RotozoomScreenA, &PageA, 0, 200, false, 255, 160, 100, 160, 100},
    {"ScreenB", RotozoomScreenB, &PageB, 0, 200, false, 320, 160, 100, 160, 100},
};

class RotozoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    for (Page* page : {&PageA, &PageB, &PageC, &PageD}) ASSERT_TRUE(AllocatePage(page));
    BuildRotozoomTables();
  }

  // Fills a texture Page with texel(u, v) = f(u, v).
  template <typename F>
  static void FillTexture(Page page, F f) {
    uint8_t* bytes = PageBytes(page);
    for (int v = 0; v < 256; ++v) {
      for (int u = 0; u < 256; ++u) bytes[v * 256 + u] = static_cast<uint8_t>(f(u, v));
    }
  }

  static void FillFrame(Page page, uint8_t value) { std::memset(PageBytes(page), value, 65536); }

  static uint8_t Pixel(int column, int row) { return PageBytes(PageD)[row * 320 + column]; }
};

// A scattered texture with zeros on a checkerboard, so keying shows.
int Scattered(int u, int v) { return ((u / 8 + v / 8) % 2 == 0) ? 0 : (u * 7 + v * 13) | 1; }

struct ModelCase {
  uint16_t centre_u, centre_v, zoom, angle;
};

// Every pixel against the closed form: column c of window row r samples
// U = centreU + (c + 1 - cxU) stepUX + (r - cyU) stepUY, likewise V.
TEST_F(RotozoomTest, EveryVariantMatchesClosedForm) {
  const ModelCase kCases[] = {
      {21068, 23300, 360, 0},     {21068, 23300, 200, 37}, {0x8000, 0x4000, 255, 64},
      {0xFFF0, 0x0010, 100, 200}, {1234, 54321, 999, 129}, {300, 700, 1, 250},
  };
  FillTexture(PageA, Scattered);
  FillTexture(PageB, [](int u, int v) { return Scattered(v, u); });
  for (const VariantWiring& variant : kVariants) {
    for (const ModelCase& test : kCases) {
      SCOPED_TRACE(testing::Message()
                   << variant.name << " angle " << test.angle << " zoom " << test.zoom);
      FillFrame(PageD, 0xEE);
      variant.run(test.centre_u, test.centre_v, test.zoom, test.angle);
      const int a = test.angle & 0xFF;
      auto step = [&](int16_t entry) {
        return static_cast<uint16_t>(entry * test.zoom / variant.divisor);
      };
      const uint16_t ux = step(RotoCosX[a]), vx = step(RotoSinX[a]);
      const uint16_t uy = step(RotoCosY[a]), vy = step(RotoSinY[a]);
      const uint8_t* texture = PageBytes(*variant.source);
      int mismatches = 0;
      for (int row = 0; row < 200; ++row) {
        for (int c = 0; c < 320; ++c) {
          uint8_t expected = 0xEE;
          const int r = row - variant.first_row;
          if (r >= 0 && r < variant.rows) {
            const uint16_t u = static_cast<uint16_t>(test.centre_u + (c + 1 - variant.cx_u) * ux +
                                                     (r - variant.cy_u) * uy);
            const uint16_t v = static_cast<uint16_t>(test.centre_v + (c + 1 - variant.cx_v) * vx +
                                                     (r - variant.cy_v) * vy);
            const uint8_t texel = texture[(v >> 8) * 256 + (u >> 8)];
            if (texel != 0 || !variant.keyed) expected = texel;
          }
          if (Pixel(c, row) != expected) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// The plain fill rule, for the randomised comparison below.
void ReferenceRotozoom(const VariantWiring& variant, const uint8_t* texture, uint8_t* target,
                       uint16_t centre_u, uint16_t centre_v, uint16_t zoom, uint16_t angle) {
  plain::Rotozoom({variant.first_row, variant.rows, variant.keyed, variant.divisor, variant.cx_u,
                   variant.cy_u, variant.cx_v, variant.cy_v},
                  texture, target, centre_u, centre_v, zoom, angle);
}

// Every byte of the target Page, for many random centres, zooms and angles (the zoom
// over its whole range, small zooms, the scenes' range), against the rule above.
TEST_F(RotozoomTest, RandomParametersMatchTheFillRuleInEveryByte) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint16_t>(seed >> 16);
  };
  for (Page page : {PageA, PageB}) {
    uint8_t* bytes = PageBytes(page);
    // Plenty of zero texels, so keying shows.
    for (int i = 0; i < 65536; ++i) bytes[i] = static_cast<uint8_t>(next() % 3 == 0 ? 0 : next());
  }
  static uint8_t before[65536], expected[65536];
  for (const VariantWiring& variant : kVariants) {
    for (int trial = 0; trial < 60; ++trial) {
      const uint16_t centre_u = next(), centre_v = next(), angle = next();
      const uint16_t zoom = trial % 3 == 0   ? next()
                            : trial % 3 == 1 ? static_cast<uint16_t>(next() % 8)
                                             : static_cast<uint16_t>(next() % 700);
      SCOPED_TRACE(testing::Message() << variant.name << " centre " << centre_u << "," << centre_v
                                      << " zoom " << zoom << " angle " << angle);
      uint8_t* target = PageBytes(PageD);
      for (int i = 0; i < 65536; ++i) before[i] = static_cast<uint8_t>(next());
      std::memcpy(target, before, 65536);
      std::memcpy(expected, before, 65536);
      ReferenceRotozoom(variant, PageBytes(*variant.source), expected, centre_u, centre_v, zoom,
                        angle);
      variant.run(centre_u, centre_v, zoom, angle);
      int mismatches = 0, first = -1;
      for (int i = 0; i < 65536; ++i) {
        if (target[i] == expected[i]) continue;
        if (first < 0) first = i;
        ++mismatches;
      }
      ASSERT_EQ(mismatches, 0) << "first at offset " << first;
    }
  }
}

// Angle 0, zoom 255: stepUX 213, stepVX 0, stepUY 0, stepVY 256.
TEST_F(RotozoomTest, UnrotatedOneTexelPerRow) {
  FillTexture(PageA, [](int u, int) { return u; });
  RotozoomScreenA(0x4000, 0x4000, 255, 0);
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 320; ++c) {
      ASSERT_EQ(Pixel(c, r), static_cast<uint16_t>(0x4000 + (c - 159) * 213) >> 8) << c << "," << r;
    }
  }
  FillTexture(PageA, [](int, int v) { return v; });
  RotozoomScreenA(0x4000, 0x4000, 255, 0);
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 320; ++c) ASSERT_EQ(Pixel(c, r), (0x40 + r - 100) & 0xFF) << c << "," << r;
  }
}

TEST_F(RotozoomTest, ZeroZoomShowsOneTexel) {
  FillTexture(PageA, [](int u, int v) { return u ^ v; });
  FillTexture(PageB, [](int u, int v) { return u + v; });
  for (const VariantWiring& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    FillFrame(PageD, 0);
    variant.run(0x1234, 0x5678, 0, 77);
    const uint8_t expected = variant.source == &PageA ? (0x12 ^ 0x56) : (0x12 + 0x56);
    for (int r = variant.first_row; r < variant.first_row + variant.rows; ++r) {
      for (int c = 0; c < 320; ++c) ASSERT_EQ(Pixel(c, r), expected) << c << "," << r;
    }
  }
}

// A call repeating the one before gives the same window even when the target was drawn
// over in between, and follows a change of a single texel.
TEST_F(RotozoomTest, RepeatedCallsFollowTheTargetAndTheTexture) {
  for (const VariantWiring& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    FillTexture(*variant.source, [](int u, int v) { return (u * 3 + v * 5) | 1; });
    // At zoom 0 every pixel reads texel (0x12, 0x56).
    uint8_t& texel = PageBytes(*variant.source)[0x56 * 256 + 0x12];
    for (const uint8_t value : {uint8_t{0}, uint8_t{0}, uint8_t{9}, uint8_t{9}, uint8_t{0}}) {
      const bool changed = texel != value;
      texel = value;
      FillFrame(PageD, 0x5A);
      variant.run(0x1234, 0x5678, 0, 77);
      const uint8_t expected = value == 0 && variant.keyed ? 0x5A : value;
      SCOPED_TRACE(testing::Message() << "texel " << int{value} << (changed ? " changed" : ""));
      for (int r = 0; r < 200; ++r) {
        const bool inside = r >= variant.first_row && r < variant.first_row + variant.rows;
        for (int c = 0; c < 320; ++c)
          ASSERT_EQ(Pixel(c, r), inside ? expected : 0x5A) << c << "," << r;
      }
    }
  }
}

// A call repeating the one before reads the tables as they are now: with them cleared
// every step is zero and each pixel shows the centre's texel, and built again they give
// the first window back.
TEST_F(RotozoomTest, RepeatedCallsFollowTheTables) {
  for (const VariantWiring& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    FillTexture(*variant.source, [](int u, int v) { return (u * 3 + v * 5) | 1; });
    const uint8_t centre_texel = PageBytes(*variant.source)[0x56 * 256 + 0x12];
    FillFrame(PageD, 0x5A);
    variant.run(0x1234, 0x5678, 300, 77);
    const std::vector<uint8_t> first(PageBytes(PageD), PageBytes(PageD) + 65536);
    for (int16_t* table : {RotoSinX, RotoCosX, RotoSinY, RotoCosY}) std::fill_n(table, 256, 0);
    FillFrame(PageD, 0x5A);
    variant.run(0x1234, 0x5678, 300, 77);
    for (int r = variant.first_row; r < variant.first_row + variant.rows; ++r) {
      for (int c = 0; c < 320; ++c) ASSERT_EQ(Pixel(c, r), centre_texel) << c << "," << r;
    }
    BuildRotozoomTables();
    FillFrame(PageD, 0x5A);
    variant.run(0x1234, 0x5678, 300, 77);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), PageBytes(PageD)));
  }
}

TEST_F(RotozoomTest, OnlyLowAngleByteCounts) {
  FillTexture(PageA, Scattered);
  RotozoomScreenA(21068, 23300, 300, 0);
  uint8_t first[kFrameBytes];
  std::memcpy(first, PageBytes(PageD), kFrameBytes);
  FillFrame(PageD, 0);
  RotozoomScreenA(21068, 23300, 300, 256);
  EXPECT_EQ(std::memcmp(first, PageBytes(PageD), kFrameBytes), 0);
}

TEST_F(RotozoomTest, KeyedVariantKeepsTargetUnderTexelZero) {
  FillTexture(PageB, Scattered);
  FillFrame(PageD, 0xEE);
  RotozoomBandKeyed(0, 0, 255, 0);
  // Row 100 of the window (screen row 120) reads texture row 0 from column 0 on.
  int kept = 0, written = 0;
  for (int c = 0; c < 320; ++c) {
    const uint16_t u = static_cast<uint16_t>((c - 159) * 213);
    const uint8_t texel = static_cast<uint8_t>(Scattered(u >> 8, 0));
    EXPECT_EQ(Pixel(c, 120), texel == 0 ? 0xEE : texel) << c;
    (texel == 0 ? kept : written)++;
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(written, 0);
}

TEST_F(RotozoomTest, BandVariantsLeaveTopAndBottomRows) {
  FillTexture(PageB, [](int u, int v) { return (u + v) | 1; });
  for (Variant run : {RotozoomBandKeyed, RotozoomBandShifted}) {
    FillFrame(PageD, 0);
    run(0x3000, 0x7000, 300, 45);
    const uint8_t* frame = PageBytes(PageD);
    EXPECT_TRUE(std::all_of(frame, frame + 20 * 320, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(frame + 180 * 320, frame + 65536, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        std::none_of(frame + 20 * 320, frame + 180 * 320, [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(RotozoomTest, ScreenVariantsLeaveBytesPastTheFrame) {
  FillTexture(PageA, [](int u, int v) { return (u + v) | 1; });
  FillTexture(PageB, [](int u, int v) { return (u + v) | 1; });
  for (Variant run : {RotozoomScreenA, RotozoomScreenB}) {
    FillFrame(PageD, 0);
    run(0x3000, 0x7000, 300, 45);
    const uint8_t* frame = PageBytes(PageD);
    EXPECT_TRUE(std::none_of(frame, frame + kFrameBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(frame + kFrameBytes, frame + 65536, [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(RotozoomTest, CoordinatesWrapSoTheTextureRepeats) {
  // Column 159 samples U = centreU = 0xFF00; two columns on, U has passed 65,535.
  FillTexture(PageA, [](int u, int) { return u; });
  RotozoomScreenA(0xFF00, 0x4000, 255, 0);
  EXPECT_EQ(Pixel(159, 0), 255);
  EXPECT_EQ(Pixel(160, 0), 255);
  EXPECT_EQ(Pixel(161, 0), 0);
  EXPECT_EQ(Pixel(162, 0), 1);
  // Row 100 samples V = centreV = 0; the row above wraps to texture row 255.
  FillTexture(PageA, [](int, int v) { return v; });
  RotozoomScreenA(0x4000, 0x0000, 255, 0);
  EXPECT_EQ(Pixel(10, 99), 255);
  EXPECT_EQ(Pixel(10, 100), 0);
  EXPECT_EQ(Pixel(10, 101), 1);
}

}  // namespace
}  // namespace intro
