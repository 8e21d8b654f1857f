#include "engine3d/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/pages.h"
#include "engine3d/mesh.h"
#include "engine3d/raster_plain.h"
#include "engine3d/transform.h"
#include "machine/control.h"

namespace intro {
namespace {

constexpr uint8_t kBackground = 0xEE;
constexpr int kTestFaces = 40;  // the most a test places by hand
constexpr int kNone = -1;

using Pair = std::array<int, 2>;

const char* StyleName(DrawStyle style) {
  switch (style) {
    case DrawStyle::NarrowStyle:
      return "Narrow";
    case DrawStyle::WideStyle:
      return "Wide";
    case DrawStyle::TexturedStyle:
      break;
  }
  return "Textured";
}

// The normal z that makes a face listed in `style`.
int16_t FacingZ(DrawStyle style) { return style == DrawStyle::TexturedStyle ? 10 : -10; }

TEST(SortFacesTest, HoarePartitionOrder) {
  struct Case {
    std::vector<int16_t> keys, sorted_keys;
    std::vector<uint16_t> order;
  };
  const Case cases[] = {
      {{5, 3, 5, 3}, {3, 3, 5, 5}, {3, 1, 0, 2}},
      {{7}, {7}, {0}},
      {{2, 2, 2}, {2, 2, 2}, {2, 1, 0}},
      {{4, 3, 2, 1}, {1, 2, 3, 4}, {3, 2, 1, 0}},
      {{-1, 1}, {-1, 1}, {0, 1}},  // signed comparisons
      {{1, -1}, {-1, 1}, {1, 0}},
      {{5, 5}, {5, 5}, {1, 0}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.keys.size());
    for (int i = 0; i < n; ++i) {
      FaceKeys[i] = c.keys[i];
      FaceOrder[i] = static_cast<uint16_t>(i);
    }
    SortFaces(0, static_cast<int16_t>(n - 1));
    EXPECT_EQ(std::vector<int16_t>(FaceKeys, FaceKeys + n), c.sorted_keys);
    EXPECT_EQ(std::vector<uint16_t>(FaceOrder, FaceOrder + n), c.order);
  }
}

TEST(SortFacesTest, FullListEndsAscendingWithKeysAndFacesTogether) {
  int16_t original[MaxFaces];
  uint32_t seed = 1;
  for (int i = 0; i < MaxFaces; ++i) {
    seed = seed * 134775813u + 1;
    original[i] = static_cast<int16_t>(static_cast<int>(seed >> 16) % 2001 - 1000);
    FaceKeys[i] = original[i];
    FaceOrder[i] = static_cast<uint16_t>(i);
  }
  SortFaces(0, MaxFaces - 1);
  std::vector<bool> seen(MaxFaces, false);
  for (int i = 0; i < MaxFaces; ++i) {
    if (i > 0) {
      EXPECT_LE(FaceKeys[i - 1], FaceKeys[i]) << "position " << i;
    }
    ASSERT_LT(FaceOrder[i], MaxFaces);
    EXPECT_FALSE(seen[FaceOrder[i]]);
    seen[FaceOrder[i]] = true;
    EXPECT_EQ(FaceKeys[i], original[FaceOrder[i]]);
  }
}

// One corner of a hand-placed face: screen position, texture coordinates, rotated
// normal x/y (environment column 127 - nx, row 127 - ny) and rotated depth.
struct Corner {
  int16_t x, y;
  int16_t nx = 0, ny = 0;
  uint8_t u = 0, v = 0;
  int16_t z = 0;
};

// Pages with an environment map whose texel is its own column (or row) and an empty
// texture map, so a drawn pixel shows the environment coordinate it was given.
class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    ASSERT_TRUE(AllocatePage(&PageA));
    ASSERT_TRUE(AllocatePage(&PageB));
    ASSERT_TRUE(AllocatePage(&PageC));
    target_ = PageBytes(PageA);
    environment_ = PageBytes(PageB);
    texture_ = PageBytes(PageC);
    std::memset(target_, kBackground, 65536);
    std::memset(texture_, 0, 65536);
    EnvironmentByColumn();
    EnvCenterX = EnvCenterY = 127;
  }
  void TearDown() override { EnvCenterX = EnvCenterY = 127; }

  void EnvironmentByColumn() {
    for (int i = 0; i < 65536; ++i) environment_[i] = static_cast<uint8_t>(i & 0xFF);
  }
  void EnvironmentByRow() {
    for (int i = 0; i < 65536; ++i) environment_[i] = static_cast<uint8_t>(i >> 8);
  }

  void AddFace(const Corner& a, const Corner& b, const Corner& c, int16_t normal_z) {
    const int face = face_count_++;
    const Corner* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
      const int i = 3 * face + k;
      const Corner& p = *corners[k];
      ScreenVertices[i] = {p.x, p.y};
      RotatedVertices[i] = {0, 0, p.z};
      RotatedVertexNormals[i] = {p.nx, p.ny, 0};
      vertices_[i] = {0, 0, 0, p.u, p.v};
      faces_[i] = static_cast<uint16_t>(i);
    }
    RotatedFaceNormals[face] = {0, 0, normal_z};
  }
  void AddTriangle(const Corner& a, const Corner& b, const Corner& c, DrawStyle style) {
    AddFace(a, b, c, FacingZ(style));
  }

  // The faces added so far as one mesh.
  Mesh CurrentMesh() {
    return {vertices_,
            static_cast<uint16_t>(3 * face_count_),
            faces_,
            static_cast<uint16_t>(face_count_),
            Extended(1),
            Extended(1),
            1};
  }
  void Draw(DrawStyle style) { DrawMesh(CurrentMesh(), style); }

  uint8_t Pixel(int x, int y) const { return target_[y * 320 + x]; }
  bool Written(int x, int y) const { return Pixel(x, y) != kBackground; }
  // First and last written column of a row, kNone when the row is untouched.
  Pair WrittenColumns(int y) const {
    Pair extent = {kNone, kNone};
    for (int x = 0; x < 320; ++x) {
      if (!Written(x, y)) continue;
      if (extent[0] == kNone) extent[0] = x;
      extent[1] = x;
    }
    return extent;
  }
  // First and last row with a written pixel, kNone when nothing was drawn.
  Pair WrittenRows() const {
    Pair extent = {kNone, kNone};
    for (int y = 0; y < 200; ++y) {
      if (WrittenColumns(y)[0] == kNone) continue;
      if (extent[0] == kNone) extent[0] = y;
      extent[1] = y;
    }
    return extent;
  }
  int WrittenCount() const {
    int count = 0;
    for (int i = 0; i < 64000; ++i) count += target_[i] != kBackground;
    return count;
  }
  bool WrittenBeyondFrame() const {
    for (int i = 64000; i < 65536; ++i) {
      if (target_[i] != kBackground) return true;
    }
    return false;
  }

  void SetSpan(int row, int left, int right, SpanEnds env, SpanEnds tex) {
    SpanExtents[row] = {static_cast<int16_t>(left), static_cast<int16_t>(right)};
    SetSpanEnds(row, env, tex);
  }

  uint8_t* target_ = nullptr;
  uint8_t* environment_ = nullptr;
  uint8_t* texture_ = nullptr;
  MeshVertex vertices_[3 * kTestFaces] = {};
  uint16_t faces_[3 * kTestFaces] = {};
  int face_count_ = 0;
};

TEST_F(RasterTest, ListsFacesByTheSignOfTheirNormalZ) {
  struct Case {
    DrawStyle style;
    int16_t normal_z;
    bool drawn;
  };
  const Case cases[] = {
      {DrawStyle::NarrowStyle, -1, true},   {DrawStyle::NarrowStyle, 1, false},
      {DrawStyle::NarrowStyle, 0, false},   {DrawStyle::WideStyle, -1, true},
      {DrawStyle::WideStyle, 1, false},     {DrawStyle::WideStyle, 0, false},
      {DrawStyle::TexturedStyle, 1, true},  {DrawStyle::TexturedStyle, -1, false},
      {DrawStyle::TexturedStyle, 0, false},
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    face_count_ = 0;
    AddFace({20, 20}, {40, 20}, {20, 40}, c.normal_z);
    Draw(c.style);
    EXPECT_EQ(WrittenCount() > 0, c.drawn) << StyleName(c.style) << " nz " << c.normal_z;
  }
}

TEST_F(RasterTest, KeyIsTheWrappingSumOfTheRotatedDepths) {
  AddTriangle({20, 20, 0, 0, 0, 0, 20000}, {40, 20, 0, 0, 0, 0, 20000}, {20, 40, 0, 0, 0, 0, 0},
              DrawStyle::NarrowStyle);
  Draw(DrawStyle::NarrowStyle);
  EXPECT_EQ(FaceKeys[0], -25536);
  EXPECT_EQ(FaceOrder[0], 0);
}

TEST_F(RasterTest, PaintsFromTheLargestKeyToTheSmallest) {
  // Faces 0 and 2 (key 5) cover one triangle, faces 1 and 3 (key 3) another that
  // overlaps it; face j shows colour 128 + j. Drawn 2, 0, 1, 3.
  const Corner t1[3] = {{10, 10}, {60, 10}, {10, 60}};
  const Corner t2[3] = {{30, 30}, {80, 30}, {30, 80}};
  const int16_t keys[4] = {5, 3, 5, 3};
  for (int j = 0; j < 4; ++j) {
    const Corner* t = j % 2 == 0 ? t1 : t2;
    Corner p[3] = {t[0], t[1], t[2]};
    for (Corner& corner : p) corner.nx = static_cast<int16_t>(-1 - j);
    p[0].z = keys[j];
    AddTriangle(p[0], p[1], p[2], DrawStyle::WideStyle);
  }
  Draw(DrawStyle::WideStyle);
  EXPECT_EQ(std::vector<uint16_t>(FaceOrder, FaceOrder + 4), (std::vector<uint16_t>{3, 1, 0, 2}));
  EXPECT_EQ(Pixel(15, 15), 128);  // only the first triangle
  EXPECT_EQ(Pixel(60, 45), 131);  // only the second
  EXPECT_EQ(Pixel(35, 32), 131);  // both: the nearer key wins
}

TEST_F(RasterTest, RowsFromTopToTheRowAboveBottom) {
  struct Case {
    Corner a, b, c;
    Pair rows;
  };
  const Case cases[] = {
      {{10, -5}, {50, -10}, {30, -1}, {kNone, kNone}},  // all above the screen
      {{10, 10}, {100, 20}, {10, 20}, {10, 19}},
      {{100, 20}, {10, 10}, {10, 20}, {10, 19}},
      {{10, 50}, {30, 50}, {20, 50}, {50, 50}},      // flat: its one row
      {{20, -30}, {60, 250}, {100, 100}, {0, 198}},  // clamped to 0..199
      {{20, 190}, {60, 230}, {100, 210}, {190, 198}},
      {{20, 230}, {60, 240}, {100, 210}, {kNone, kNone}},  // all below
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    face_count_ = 0;
    AddTriangle(c.a, c.b, c.c, DrawStyle::TexturedStyle);
    Draw(DrawStyle::TexturedStyle);
    EXPECT_EQ(WrittenRows(), c.rows) << "(" << c.a.x << "," << c.a.y << ") (" << c.b.x << ","
                                     << c.b.y << ") (" << c.c.x << "," << c.c.y << ")";
    EXPECT_FALSE(WrittenBeyondFrame());
  }
}

TEST_F(RasterTest, EdgesAboveTheScreenLeaveRowZeroEmpty) {
  // What DrawMesh does for a triangle wholly above the screen: rows 0..0.
  const EdgePoint a = {10, -5, 0, 0, 0, 0}, b = {50, -10, 0, 0, 0, 0}, c = {30, -1, 0, 0, 0, 0};
  SpanExtents[0] = {32767, -32767};
  WalkEdge(a, b);
  WalkEdge(b, c);
  WalkEdge(c, a);
  FillSpans(0, 0, DrawStyle::TexturedStyle);
  EXPECT_EQ(SpanExtents[0].left, 32767);
  EXPECT_EQ(SpanExtents[0].right, -32767);
  EXPECT_EQ(WrittenCount(), 0);
}

TEST_F(RasterTest, ResetsOnlyTheTriangleRowsAndWalksTheBottomRow) {
  SpanExtents[150] = {1, 2};
  AddTriangle({10, 10}, {100, 20}, {10, 20}, DrawStyle::NarrowStyle);
  Draw(DrawStyle::NarrowStyle);
  EXPECT_EQ(SpanExtents[150].left, 1);
  EXPECT_EQ(SpanExtents[20].left, 10);
  EXPECT_EQ(SpanExtents[20].right, 100);
  EXPECT_EQ(WrittenColumns(20), (Pair{kNone, kNone}));
  EXPECT_EQ(WrittenColumns(19), (Pair{10, 95}));
}

TEST_F(RasterTest, FlatTriangleAndSinglePixel) {
  struct Case {
    Corner a, b, c;
    int row;
    Pair columns;
    int count;
  };
  const Case cases[] = {
      {{10, 50}, {30, 50}, {20, 50}, 50, {10, 30}, 21},
      {{40, 50}, {40, 50}, {40, 50}, 50, {40, 40}, 1},
      {{0, 0}, {0, 0}, {0, 0}, 0, {0, 0}, 1},
      {{319, 199}, {319, 199}, {319, 199}, 199, {319, 319}, 1},
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    face_count_ = 0;
    AddTriangle(c.a, c.b, c.c, DrawStyle::TexturedStyle);
    Draw(DrawStyle::TexturedStyle);
    EXPECT_EQ(WrittenColumns(c.row), c.columns);
    EXPECT_EQ(WrittenCount(), c.count);
  }
}

TEST_F(RasterTest, EachStyleFillsOnlyItsColumns) {
  struct Case {
    DrawStyle style;
    int16_t left_x, right_x;  // of a tall triangle
    Pair columns;             // written in row 80, kNone when skipped
  };
  const Case cases[] = {
      {DrawStyle::NarrowStyle, -100, 500, {1, 159}},
      {DrawStyle::WideStyle, -100, 500, {1, 319}},
      {DrawStyle::TexturedStyle, -100, 500, {0, 319}},
      {DrawStyle::NarrowStyle, 170, 200, {kNone, kNone}},  // left > 159
      {DrawStyle::WideStyle, 170, 200, {170, 200}},
      {DrawStyle::NarrowStyle, -50, 0, {kNone, kNone}},  // right < 1
      {DrawStyle::WideStyle, -50, 0, {kNone, kNone}},
      {DrawStyle::TexturedStyle, -50, 0, {0, 0}},
      {DrawStyle::TexturedStyle, 319, 400, {319, 319}},
      {DrawStyle::TexturedStyle, 320, 400, {kNone, kNone}},  // left > 319
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    face_count_ = 0;
    // A vertical left side and a vertical right side from row 60 to row 140.
    AddTriangle({c.left_x, 60}, {c.right_x, 60}, {c.right_x, 140}, c.style);
    AddTriangle({c.left_x, 60}, {c.right_x, 140}, {c.left_x, 140}, c.style);
    Draw(c.style);
    EXPECT_EQ(WrittenColumns(80), c.columns)
        << StyleName(c.style) << " " << c.left_x << ".." << c.right_x;
    const Pair limits = c.style == DrawStyle::TexturedStyle ? Pair{0, 319}
                        : c.style == DrawStyle::WideStyle   ? Pair{1, 319}
                                                            : Pair{1, 159};
    for (int y = 0; y < 200; ++y) {
      const Pair written = WrittenColumns(y);
      if (written[0] == kNone) continue;
      EXPECT_GE(written[0], limits[0]) << "row " << y;
      EXPECT_LE(written[1], limits[1]) << "row " << y;
    }
    EXPECT_FALSE(WrittenBeyondFrame());
  }
}

TEST_F(RasterTest, EnvironmentCoordinatesUseTheStyleCentre) {
  struct Case {
    DrawStyle style;
    int16_t center_x, center_y, nx, ny;
    bool by_row;
    uint8_t expected;
  };
  const Case cases[] = {
      {DrawStyle::TexturedStyle, 200, 127, -60, 0, false, 4},  // column 260 wraps to 4
      {DrawStyle::NarrowStyle, 200, 127, -60, 0, false, 187},  // always 127
      {DrawStyle::WideStyle, 200, 127, -60, 0, false, 187},
      {DrawStyle::TexturedStyle, 127, 127, 42, 0, false, 85},
      {DrawStyle::TexturedStyle, 200, 100, 0, 30, true, 70},
      {DrawStyle::WideStyle, 200, 100, 0, 30, true, 97},
      {DrawStyle::NarrowStyle, 127, 127, 0, -64, true, 191},
  };
  for (const Case& c : cases) {
    face_count_ = 0;
    if (c.by_row) {
      EnvironmentByRow();
    } else {
      EnvironmentByColumn();
    }
    EnvCenterX = c.center_x;
    EnvCenterY = c.center_y;
    const Corner p = {40, 50, c.nx, c.ny};
    AddTriangle(p, p, p, c.style);
    Draw(c.style);
    EXPECT_EQ(Pixel(40, 50), c.expected) << StyleName(c.style);
  }
}

TEST_F(RasterTest, EveryStyleAddsTheTextureTexelAtTheMeshCoordinates) {
  texture_[3 * 256 + 7] = 2;
  for (DrawStyle style : {DrawStyle::NarrowStyle, DrawStyle::WideStyle, DrawStyle::TexturedStyle}) {
    face_count_ = 0;
    const Corner p = {40, 50, 0, 0, 7, 3};
    AddTriangle(p, p, p, style);
    Draw(style);
    EXPECT_EQ(Pixel(40, 50), 129) << StyleName(style);
  }
}

TEST_F(RasterTest, PixelIsTheSumOfBothTexelsModulo256) {
  std::memset(texture_, 250, 65536);
  std::memset(environment_, 10, 65536);
  SetSpan(7, 30, 30, {0, 0, 0, 0}, {0, 0, 0, 0});
  FillSpans(7, 7, DrawStyle::TexturedStyle);
  EXPECT_EQ(Pixel(30, 7), 4);
  EXPECT_EQ(WrittenCount(), 1);
}

TEST_F(RasterTest, LeftClipAdvancesTheAccumulatorsAndGrowsTheSteps) {
  struct Case {
    DrawStyle style;
    int left, right;
    int16_t env_left, env_right;
    int column;
    uint8_t expected;
  };
  const Case cases[] = {
      // Step 256 from column -5: EU = 1280 at column 0, the step grows to 258.
      {DrawStyle::TexturedStyle, -5, 95, 0, 100, 0, 5},
      {DrawStyle::TexturedStyle, -5, 95, 0, 100, 95, 100},
      // Step 256 from column -100: EU = 25600 at column 0, the step grows to 306.
      {DrawStyle::TexturedStyle, -100, 27, 0, 127, 0, 100},
      {DrawStyle::TexturedStyle, -100, 27, 0, 127, 27, 132},
      // NarrowStyle starts at column 1: skip 6, step 259.
      {DrawStyle::NarrowStyle, -5, 95, 0, 100, 1, 6},
      {DrawStyle::NarrowStyle, -5, 95, 0, 100, 95, 101},
      // Unclipped rows keep their steps.
      {DrawStyle::TexturedStyle, 0, 100, 0, 100, 100, 100},
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    SetSpan(5, c.left, c.right, {c.env_left, c.env_right, 0, 0}, {0, 0, 0, 0});
    FillSpans(5, 5, c.style);
    EXPECT_EQ(Pixel(c.column, 5), c.expected)
        << StyleName(c.style) << " span " << c.left << ".." << c.right << " column " << c.column;
  }
}

TEST_F(RasterTest, SpanEndsAtTheLastColumnOfTheStyle) {
  SetSpan(5, 100, 200, {0, 100, 0, 0}, {0, 0, 0, 0});
  FillSpans(5, 5, DrawStyle::NarrowStyle);
  EXPECT_EQ(WrittenColumns(5), (Pair{100, 159}));
  EXPECT_EQ(Pixel(159, 5), 59);
}

TEST_F(RasterTest, SpanStepWrapsRoundTheMap) {
  // Texture column 20 to 220 over 50 pixels: w = 51200 wraps to -14336, step -286.
  SetSpan(5, 0, 50, {0, 0, 0, 0}, {20, 220, 0, 0});
  std::memset(environment_, 0, 65536);
  for (int i = 0; i < 256; ++i) texture_[i] = static_cast<uint8_t>(i);
  FillSpans(5, 5, DrawStyle::TexturedStyle);
  for (int k = 0; k <= 50; ++k) {
    EXPECT_EQ(Pixel(k, 5), ((5120 - 286 * k) & 0xFFFF) >> 8) << "column " << k;
  }
}

TEST_F(RasterTest, FillSpansRowRange) {
  struct Case {
    int16_t top, bottom;
    Pair rows;
  };
  const Case cases[] = {
      {10, 20, {10, 19}}, {50, 50, {50, 50}}, {0, 1, {0, 0}}, {198, 199, {198, 198}}};
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    for (int row = 0; row < kSpanRows; ++row) SetSpan(row, 5, 9, {}, {});
    FillSpans(c.top, c.bottom, DrawStyle::TexturedStyle);
    EXPECT_EQ(WrittenRows(), c.rows) << c.top << ".." << c.bottom;
  }
}

class WalkEdgeTest : public ::testing::Test {
 protected:
  static EdgePoint At(const Pair& p) {
    return {static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), 0, 0, 0, 0};
  }
  void SetUp() override {
    for (SpanExtent& e : SpanExtents) e = {32767, -32767};
  }
  std::vector<Pair> Extents(int rows) const {
    std::vector<Pair> result;
    for (int r = 0; r < rows; ++r) result.push_back({SpanExtents[r].left, SpanExtents[r].right});
    return result;
  }
};

TEST_F(WalkEdgeTest, PlotsOneBresenhamPointPerStep) {
  struct Case {
    Pair from, to;
    std::vector<Pair> rows;
  };
  const Case cases[] = {
      {{0, 0}, {10, 3}, {{0, 1}, {2, 5}, {6, 8}, {9, 10}}},  // x-major
      {{10, 3}, {0, 0}, {{0, 1}, {2, 4}, {5, 8}, {9, 10}}},  // the other way round
      {{0, 0},
       {3, 10},
       {{0, 0},
        {0, 0},
        {1, 1},
        {1, 1},
        {1, 1},
        {1, 1},
        {2, 2},
        {2, 2},
        {2, 2},
        {3, 3},
        {3, 3}}},                                                    // y-major
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},            // equal lengths: y-major
      {{5, 2}, {5, 2}, {{32767, -32767}, {32767, -32767}, {5, 5}}},  // a single point
      {{7, -3}, {4, 1}, {{5, 5}, {4, 4}}},  // rows above the screen are ignored
  };
  for (const Case& c : cases) {
    SetUp();
    WalkEdge(At(c.from), At(c.to));
    EXPECT_EQ(Extents(static_cast<int>(c.rows.size())), c.rows)
        << "(" << c.from[0] << "," << c.from[1] << ") -> (" << c.to[0] << "," << c.to[1] << ")";
  }
}

TEST_F(WalkEdgeTest, IgnoresRowsBelowTheScreen) {
  WalkEdge({5, 195, 0, 0, 0, 0}, {5, 260, 0, 0, 0, 0});
  for (int r = 195; r < kSpanRows; ++r) {
    EXPECT_EQ(SpanExtents[r].left, 5);
    EXPECT_EQ(SpanExtents[r].right, 5);
  }
}

TEST_F(WalkEdgeTest, RecordsCoordinatesAtBothEnds) {
  struct Case {
    EdgePoint from, to;
  };
  const Case cases[] = {
      {{10, 5, 0, 0, 0, 0}, {20, 5, 120, 40, 100, 30}},
      {{20, 5, 120, 40, 100, 30}, {10, 5, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    WalkEdge(c.from, c.to);
    EXPECT_EQ(SpanExtents[5].left, 10);
    EXPECT_EQ(SpanExtents[5].right, 20);
    EXPECT_EQ(EnvSpan(5).left_column, 0);
    EXPECT_EQ(EnvSpan(5).right_column, 100);
    EXPECT_EQ(EnvSpan(5).left_row, 0);
    EXPECT_EQ(EnvSpan(5).right_row, 30);
    EXPECT_EQ(TexSpan(5).left_column, 0);
    EXPECT_EQ(TexSpan(5).right_column, 120);
    EXPECT_EQ(TexSpan(5).left_row, 0);
    EXPECT_EQ(TexSpan(5).right_row, 40);
  }
}

TEST_F(WalkEdgeTest, StepTruncatesAndWrapsRoundTheMap) {
  // Texture column 20 to 220 over 50 rows: trunc(-14336 / 50) = -286 per row.
  WalkEdge({0, 0, 20, 0, 20, 0}, {0, 50, 220, 0, 220, 0});
  for (int r = 0; r <= 50; ++r) {
    const int expected = ((5120 - 286 * r) & 0xFFFF) >> 8;
    EXPECT_EQ(TexSpan(r).left_column, expected) << "row " << r;
    EXPECT_EQ(EnvSpan(r).left_column, expected) << "row " << r;
  }
  EXPECT_EQ(TexSpan(50).left_column, 220);
}

// A small linear congruential source for the randomised tests.
class Random {
 public:
  explicit Random(uint32_t seed) : seed_(seed) {}
  uint32_t Next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }
  int In(int low, int high) { return low + static_cast<int>(Next() % (high - low + 1)); }

 private:
  uint32_t seed_;
};

void FillRandom(uint8_t* bytes, Random& random) {
  for (int i = 0; i < 65536; ++i) bytes[i] = static_cast<uint8_t>(random.Next());
}

// Index of the first differing byte of two Pages, -1 when they agree.
int FirstDifference(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 65536; ++i) {
    if (a[i] != b[i]) return i;
  }
  return -1;
}

// Every byte of PageA and the sorted face list, for many random poses of every
// built-in mesh in every style, against the step-by-step rules. The near poses put
// vertices close to (and behind) the eye, where projections reach the 16-bit limits
// and edges run far off the screen.
TEST_F(RasterTest, RandomPosesMatchTheDrawingRulesInEveryByte) {
  Random random(2024);
  static uint8_t before[65536], expected[65536];
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  Mesh* const meshes[] = {&Mesh1, &Mesh2, &Mesh3};
  for (Mesh* mesh : meshes) {
    LoadMeshes();
    PrepareMesh(*mesh);
    for (DrawStyle style :
         {DrawStyle::NarrowStyle, DrawStyle::WideStyle, DrawStyle::TexturedStyle}) {
      for (int trial = 0; trial < 40; ++trial) {
        const bool near = trial % 10 == 9;
        ObjectPosX = static_cast<int16_t>(near ? random.In(-100, 100) : random.In(-700, 700));
        ObjectPosY = static_cast<int16_t>(near ? random.In(-100, 100) : random.In(-500, 500));
        ObjectPosZ = static_cast<int16_t>(near ? random.In(-3990, -3800) : random.In(-3600, 3000));
        const uint16_t ax = static_cast<uint16_t>(random.In(0, 1023));
        const uint16_t ay = static_cast<uint16_t>(random.In(0, 1023));
        const uint16_t az = static_cast<uint16_t>(random.In(0, 1023));
        EnvCenterX = static_cast<int16_t>(random.In(0, 300));
        EnvCenterY = static_cast<int16_t>(random.In(0, 300));
        SCOPED_TRACE(testing::Message()
                     << "faces " << mesh->face_count << " " << StyleName(style) << " at "
                     << ObjectPosX << "," << ObjectPosY << "," << ObjectPosZ << " angles " << ax
                     << "," << ay << "," << az << " centre " << EnvCenterX << "," << EnvCenterY);
        RotateMesh(*mesh, ax, ay, az);
        ProjectVertices();
        FillRandom(before, random);
        std::memcpy(target_, before, 65536);
        std::memcpy(expected, before, 65536);
        const int n = plain::Draw(*mesh, style, expected, texture_, environment_);
        DrawMesh(*mesh, style);
        ASSERT_EQ(FirstDifference(target_, expected), -1);
        ASSERT_EQ(std::vector<int16_t>(FaceKeys, FaceKeys + n),
                  std::vector<int16_t>(plain::keys, plain::keys + n));
        ASSERT_EQ(std::vector<uint16_t>(FaceOrder, FaceOrder + n),
                  std::vector<uint16_t>(plain::order, plain::order + n));
      }
    }
  }
  ObjectPosX = ObjectPosY = ObjectPosZ = 0;
}

// Random triangles, from specks to ones far larger than the screen, with random map
// coordinates (differences beyond 127 wrap round the map), in every style.
TEST_F(RasterTest, RandomTrianglesMatchTheDrawingRulesInEveryByte) {
  Random random(77);
  static uint8_t before[65536], expected[65536];
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  for (int trial = 0; trial < 3000; ++trial) {
    const int reach = trial % 4 == 0 ? 2000 : trial % 4 == 1 ? 400 : trial % 4 == 2 ? 40 : 6;
    const int cx = random.In(-100, 420), cy = random.In(-100, 300);
    face_count_ = 0;
    for (int f = 0; f < 4; ++f) {
      Corner c[3];
      for (Corner& corner : c) {
        corner = {static_cast<int16_t>(cx + random.In(-reach, reach)),
                  static_cast<int16_t>(cy + random.In(-reach, reach)),
                  static_cast<int16_t>(random.In(-300, 300)),
                  static_cast<int16_t>(random.In(-300, 300)),
                  static_cast<uint8_t>(random.Next()),
                  static_cast<uint8_t>(random.Next()),
                  static_cast<int16_t>(random.In(-50, 50))};
      }
      AddFace(c[0], c[1], c[2], static_cast<int16_t>(random.In(-2, 2)));
    }
    const DrawStyle style = static_cast<DrawStyle>(trial % 3);
    EnvCenterX = static_cast<int16_t>(random.In(-300, 300));
    EnvCenterY = static_cast<int16_t>(random.In(-300, 300));
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << StyleName(style));
    FillRandom(before, random);
    std::memcpy(target_, before, 65536);
    std::memcpy(expected, before, 65536);
    const Mesh mesh = CurrentMesh();
    plain::Draw(mesh, style, expected, texture_, environment_);
    DrawMesh(mesh, style);
    ASSERT_EQ(FirstDifference(target_, expected), -1);
  }
}

// Screen coordinates further apart than 32,767: the lengths of edges and spans wrap in
// 16 bits. The edge from -17000 to 17000 is 31,536 columns long and ends at 14,536.
TEST_F(RasterTest, LengthsBeyond32767WrapInSixteenBits) {
  static uint8_t expected[65536];
  AddTriangle({-17000, 20}, {17000, 180}, {80, 100}, DrawStyle::NarrowStyle);
  std::memcpy(expected, target_, 65536);
  const Mesh mesh = CurrentMesh();
  plain::Draw(mesh, DrawStyle::NarrowStyle, expected, texture_, environment_);
  Draw(DrawStyle::NarrowStyle);
  EXPECT_EQ(WrittenCount(), 1223);
  EXPECT_EQ(FirstDifference(target_, expected), -1);
  // The same in the other spans: random triangles reaching across the whole 16-bit range.
  Random random(5);
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  for (int trial = 0; trial < 300; ++trial) {
    face_count_ = 0;
    Corner c[3];
    for (Corner& corner : c) {
      corner = {
          static_cast<int16_t>(random.In(-32768, 32767)),
          static_cast<int16_t>(trial % 2 == 0 ? random.In(-300, 500) : random.In(-32768, 32767)),
          static_cast<int16_t>(random.In(-300, 300)),
          static_cast<int16_t>(random.In(-300, 300)),
          static_cast<uint8_t>(random.Next()),
          static_cast<uint8_t>(random.Next()),
          static_cast<int16_t>(random.In(-50, 50))};
    }
    const DrawStyle style = static_cast<DrawStyle>(trial % 3);
    AddFace(c[0], c[1], c[2], FacingZ(style));
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << StyleName(style));
    FillRandom(target_, random);
    std::memcpy(expected, target_, 65536);
    const Mesh one = {vertices_, 3, faces_, 1, 1, 1, 1};
    plain::Draw(one, style, expected, texture_, environment_);
    DrawMesh(one, style);
    ASSERT_EQ(FirstDifference(target_, expected), -1);
  }
}

// Many large faces stacked over the window, with keys that tie and faces that share
// corners, so that most of each face lies under nearer ones; and the same faces thinned
// out, so that they barely overlap. Both ways of painting must give the same bytes.
TEST_F(RasterTest, StackedAndScatteredFacesMatchTheDrawingRulesInEveryByte) {
  Random random(31);
  static uint8_t before[65536], expected[65536];
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  for (int trial = 0; trial < 300; ++trial) {
    const bool stacked = trial % 2 == 0;
    const int faces = stacked ? kTestFaces : random.In(1, 8);
    face_count_ = 0;
    for (int f = 0; f < faces; ++f) {
      const int reach = stacked ? random.In(60, 400) : random.In(2, 40);
      const int cx = random.In(-40, 360), cy = random.In(-40, 240);
      Corner c[3];
      for (Corner& corner : c) {
        corner = {static_cast<int16_t>(cx + random.In(-reach, reach)),
                  static_cast<int16_t>(cy + random.In(-reach, reach)),
                  static_cast<int16_t>(random.In(-80, 80)),
                  static_cast<int16_t>(random.In(-80, 80)),
                  static_cast<uint8_t>(random.Next()),
                  static_cast<uint8_t>(random.Next()),
                  static_cast<int16_t>(random.In(-6, 6))};
      }
      if (f > 0 && random.In(0, 3) == 0)
        c[0] = {ScreenVertices[3 * (f - 1)].x, ScreenVertices[3 * (f - 1)].y};
      AddFace(c[0], c[1], c[2], static_cast<int16_t>(random.In(-1, 1) * 5));
    }
    const DrawStyle style = static_cast<DrawStyle>(trial % 3);
    EnvCenterX = static_cast<int16_t>(random.In(0, 300));
    EnvCenterY = static_cast<int16_t>(random.In(0, 300));
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << " " << StyleName(style) << " " << faces << " faces");
    FillRandom(before, random);
    std::memcpy(target_, before, 65536);
    std::memcpy(expected, before, 65536);
    const Mesh mesh = CurrentMesh();
    plain::Draw(mesh, style, expected, texture_, environment_);
    DrawMesh(mesh, style);
    ASSERT_EQ(FirstDifference(target_, expected), -1);
  }
}

// A face that a nearer one hides except for its top row, one hidden except for its
// bottom rows, one that a nearer sliver cuts in two, and one hidden altogether: what
// shows still shows.
TEST_F(RasterTest, NearlyHiddenFacesShowWhatShows) {
  struct Case {
    Corner near[3], far[3];
  };
  const Case cases[] = {
      {{{-500, 11, 0, 0, 0, 0, -9}, {900, 11}, {200, 400}},
       {{20, 10, 0, 0, 0, 0, 9}, {60, 10}, {40, 50}}},
      {{{-500, -50, 0, 0, 0, 0, -9}, {900, -50}, {200, 49}},
       {{20, 0, 0, 0, 0, 0, 9}, {60, 0}, {40, 51}}},
      {{{-500, -50, 0, 0, 0, 0, -9}, {41, 150}, {39, 150}},
       {{0, 60, 0, 0, 0, 0, 9}, {159, 60}, {80, 70}}},
      {{{-500, -50, 0, 0, 0, 0, -9}, {900, -50}, {200, 400}},
       {{20, 10, 0, 0, 0, 0, 9}, {60, 10}, {40, 50}}},
  };
  static uint8_t expected[65536];
  for (const Case& c : cases) {
    for (DrawStyle style :
         {DrawStyle::NarrowStyle, DrawStyle::WideStyle, DrawStyle::TexturedStyle}) {
      std::memset(target_, kBackground, 65536);
      std::memset(expected, kBackground, 65536);
      face_count_ = 0;
      // Twenty copies of the near face make sure the faces cover the window many times.
      for (int k = 0; k < 20; ++k) AddTriangle(c.near[0], c.near[1], c.near[2], style);
      AddTriangle(c.far[0], c.far[1], c.far[2], style);
      const Mesh mesh = CurrentMesh();
      plain::Draw(mesh, style, expected, texture_, environment_);
      DrawMesh(mesh, style);
      ASSERT_EQ(FirstDifference(target_, expected), -1) << StyleName(style);
    }
  }
}

// The engine's record of one row, in the terms of the plain rule.
plain::Row EngineRow(int row) {
  const SpanEnds env = EnvSpan(row);
  const SpanEnds tex = TexSpan(row);
  return {SpanExtents[row].left,
          SpanExtents[row].right,
          {env.left_column, env.right_column, env.left_row, env.right_row},
          {tex.left_column, tex.right_column, tex.left_row, tex.right_row}};
}

void SetEngineRow(int row, const plain::Row& r) {
  SpanExtents[row] = {static_cast<int16_t>(r.left), static_cast<int16_t>(r.right)};
  SetSpanEnds(row,
              {static_cast<int16_t>(r.env.left_column), static_cast<int16_t>(r.env.right_column),
               static_cast<int16_t>(r.env.left_row), static_cast<int16_t>(r.env.right_row)},
              {static_cast<int16_t>(r.tex.left_column), static_cast<int16_t>(r.tex.right_column),
               static_cast<int16_t>(r.tex.left_row), static_cast<int16_t>(r.tex.right_row)});
}

plain::Ends RandomEnds(Random& random) {
  return {random.In(0, 255), random.In(0, 255), random.In(0, 255), random.In(0, 255)};
}

// Random edges over rows that earlier edges have already reached (or not), from single
// points to edges many times the screen: the same extents and the same recorded map
// coordinates in every row.
TEST_F(RasterTest, RandomEdgesRecordWhatTheRulesRecord) {
  Random random(5);
  for (int trial = 0; trial < 4000; ++trial) {
    for (int row = 0; row < kSpanRows; ++row) {
      plain::Row r = {32767, -32767, RandomEnds(random), RandomEnds(random)};
      if (random.In(0, 1) == 1) {
        r.left = random.In(-400, 700);
        r.right = random.In(-400, 700);
      }
      plain::rows[row] = r;
      SetEngineRow(row, r);
    }
    const int reach = trial % 4 == 0 ? 30000 : trial % 4 == 1 ? 1500 : trial % 4 == 2 ? 300 : 8;
    auto point = [&] {
      return EdgePoint{static_cast<int16_t>(random.In(-reach, reach) + 160),
                       static_cast<int16_t>(random.In(-reach, reach) + 100),
                       static_cast<int16_t>(random.In(-20, 275)),
                       static_cast<int16_t>(random.In(-20, 275)),
                       static_cast<int16_t>(random.In(-300, 300)),
                       static_cast<int16_t>(random.In(-300, 300))};
    };
    EdgePoint from = point(), to = point();
    if (trial % 7 == 0) to.y = from.y;   // horizontal
    if (trial % 11 == 0) to.x = from.x;  // vertical
    SCOPED_TRACE(testing::Message() << "trial " << trial << " (" << from.x << "," << from.y
                                    << ") -> (" << to.x << "," << to.y << ")");
    plain::Walk(from, to);
    WalkEdge(from, to);
    for (int row = 0; row < kSpanRows; ++row) {
      const plain::Row e = EngineRow(row), r = plain::rows[row];
      ASSERT_EQ(e.left, r.left) << "row " << row;
      ASSERT_EQ(e.right, r.right) << "row " << row;
      ASSERT_EQ(e.env, r.env) << "row " << row;
      ASSERT_EQ(e.tex, r.tex) << "row " << row;
    }
  }
}

// Random row tables, clipped on either side or not at all, one-pixel and skipped rows,
// filled over random row ranges in every style: the same bytes everywhere in PageA.
TEST_F(RasterTest, RandomSpansFillWhatTheRulesFill) {
  Random random(9);
  static uint8_t before[65536], expected[65536];
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  for (int trial = 0; trial < 600; ++trial) {
    for (int row = 0; row < kSpanRows; ++row) {
      const int kind = random.In(0, 5);
      int left = random.In(-30, 330), right = left + random.In(0, 60);
      if (kind == 0) left = random.In(-32768, 0);
      if (kind == 1) right = left + random.In(0, 32000);
      if (kind == 2) right = left;
      if (kind == 3) left = 32767, right = -32767;
      right = std::min(right, 32767);
      const plain::Row r = {left, right, RandomEnds(random), RandomEnds(random)};
      plain::rows[row] = r;
      SetEngineRow(row, r);
    }
    const int top = random.In(0, 199), bottom = random.In(top, 199);
    const DrawStyle style = static_cast<DrawStyle>(trial % 3);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " rows " << top << ".." << bottom << " "
                                    << StyleName(style));
    FillRandom(before, random);
    std::memcpy(target_, before, 65536);
    std::memcpy(expected, before, 65536);
    plain::Fill(top, bottom, style, expected, texture_, environment_);
    FillSpans(static_cast<int16_t>(top), static_cast<int16_t>(bottom), style);
    ASSERT_EQ(FirstDifference(target_, expected), -1);
  }
}

// Every difference of every map coordinate over every span length from none to beyond
// the usual ones, left-clipped or not: the same bytes as the rules.
TEST_F(RasterTest, EveryStepOfShortSpansFillsWhatTheRulesFill) {
  Random random(13);
  static uint8_t expected[65536];
  FillRandom(environment_, random);
  FillRandom(texture_, random);
  constexpr int kRows = 128;
  for (int len = 0; len <= 560; ++len) {
    for (int half = 0; half < 2; ++half) {
      for (int row = 0; row < kRows; ++row) {
        // The four differences run through all 256 values as the rows do (7 and 13 are odd).
        const int k = half * kRows + row;
        const int left = row % 2 == 0 ? 1 : -2;
        const int a = random.In(0, 255), b = random.In(0, 255), c = random.In(0, 255),
                  d = random.In(0, 255);
        const plain::Row r = {left,
                              left + len,
                              {a, (a + k) & 255, b, (b - k) & 255},
                              {c, (c + 7 * k) & 255, d, (d + 13 * k) & 255}};
        plain::rows[row] = r;
        SetEngineRow(row, r);
      }
      SCOPED_TRACE(testing::Message() << "length " << len << " half " << half);
      std::memcpy(expected, target_, 65536);
      plain::Fill(0, kRows, DrawStyle::WideStyle, expected, texture_, environment_);
      FillSpans(0, kRows, DrawStyle::WideStyle);
      ASSERT_EQ(FirstDifference(target_, expected), -1);
    }
  }
}

// The built-in meshes drawn at a pose of their scenes stay in their styles' columns.
TEST_F(RasterTest, BuiltInMeshesDrawInsideTheirWindow) {
  struct Case {
    Mesh* mesh;
    DrawStyle style;
    int16_t center_x;
    uint16_t ax, ay, az;
    int16_t pos_x, pos_z;
    Pair limits;
  };
  const Case cases[] = {
      {&Mesh1, DrawStyle::NarrowStyle, 127, 768, 768, 226, -150, 0, {1, 159}},
      {&Mesh3, DrawStyle::NarrowStyle, 127, 12, 0, 500, -120, -2500, {1, 159}},
      {&Mesh3, DrawStyle::WideStyle, 127, 300, 300, 300, 0, 499, {1, 319}},
      {&Mesh2, DrawStyle::TexturedStyle, 200, 512, 0, 300, 0, -2500, {0, 319}},
  };
  for (const Case& c : cases) {
    std::memset(target_, kBackground, 65536);
    LoadMeshes();
    PrepareMesh(*c.mesh);
    EnvCenterX = c.center_x;
    ObjectPosX = c.pos_x;
    ObjectPosY = 0;
    ObjectPosZ = c.pos_z;
    RotateMesh(*c.mesh, c.ax, c.ay, c.az);
    ProjectVertices();
    DrawMesh(*c.mesh, c.style);
    EXPECT_GT(WrittenCount(), 500) << StyleName(c.style);
    for (int y = 0; y < 200; ++y) {
      const Pair written = WrittenColumns(y);
      if (written[0] == kNone) continue;
      EXPECT_GE(written[0], c.limits[0]) << "row " << y;
      EXPECT_LE(written[1], c.limits[1]) << "row " << y;
    }
  }
  ObjectPosX = ObjectPosY = ObjectPosZ = 0;
}

}  // namespace
}  // namespace intro
