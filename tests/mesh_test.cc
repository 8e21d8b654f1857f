/*
 * Checks the built-in mesh records and what PrepareMesh does to a mesh, against numbers that can
 * be worked out by hand. LoadMeshes puts the stored vertices back; PrepareMesh then centres and
 * scales them in place, fills the shared sine and cosine tables, and writes the shared face and
 * vertex normals. Preparation builds on whatever the vertices hold, so tests that read or prepare
 * built-in vertices call LoadMeshes first. Small TestMesh objects isolate one rule at a time, such
 * as rounding or averaging.
 */
#include "engine3d/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace intro {
namespace {

struct Point {
  int16_t x, y, z;
  uint8_t u = 0, v = 0;
};

// A small hand-made mesh that owns its arrays.
struct TestMesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> faces;
  // Holds raw pointers into the two vectors above. A copied TestMesh would still point into the
  // original's arrays, so each test builds its own in place.
  Mesh mesh;

  TestMesh(const std::vector<Point>& points, std::vector<uint16_t> f, Extended scale,
           int16_t normal_length, Extended sine_factor = 1)
      : faces(std::move(f)) {
    for (const Point& p : points) vertices.push_back({p.x, p.y, p.z, p.u, p.v});
    // The pointers are taken only after the last push_back, since growing the vector can move its
    // storage. Three indices make one face.
    mesh = {vertices.data(), static_cast<uint16_t>(vertices.size()),
            faces.data(),    static_cast<uint16_t>(faces.size() / 3),
            sine_factor,     scale,
            normal_length};
  }
};

struct Range {
  int min, max;
  bool operator==(const Range&) const = default;
};

Range AxisRange(const Mesh& mesh, int16_t MeshVertex::*axis) {
  // Starts from vertex 0, so the mesh needs at least one vertex.
  Range r = {mesh.vertices[0].*axis, mesh.vertices[0].*axis};
  for (int i = 1; i < mesh.vertex_count; ++i) {
    r.min = std::min<int>(r.min, mesh.vertices[i].*axis);
    r.max = std::max<int>(r.max, mesh.vertices[i].*axis);
  }
  return r;
}

struct MeshRanges {
  Range x, y, z;
  bool operator==(const MeshRanges&) const = default;
};

MeshRanges Ranges(const Mesh& mesh) {
  return {AxisRange(mesh, &MeshVertex::x), AxisRange(mesh, &MeshVertex::y),
          AxisRange(mesh, &MeshVertex::z)};
}

// gtest finds this function by argument-dependent lookup and uses it to print readable ranges when
// a comparison fails.
void PrintTo(const MeshRanges& r, std::ostream* os) {
  *os << r.x.min << ".." << r.x.max << " / " << r.y.min << ".." << r.y.max << " / " << r.z.min
      << ".." << r.z.max;
}

using Triple = std::array<int, 3>;

// An array of ints can be compared and printed by EXPECT_EQ directly.
Triple Xyz(const Vector3& v) { return {v.x, v.y, v.z}; }

TEST(MeshRecordsTest, CountsAndPreparationConstants) {
  struct Case {
    const Mesh* mesh;
    int vertices, faces;
    Extended sine_factor, scale;
    int normal_length;
  };
  const Case cases[] = {
      {&Mesh1, 269, 530, Extended::Decimal("1.35"), Extended::Decimal("2.5"), 43},
      {&Mesh2, 222, 440, 1, Extended::Decimal("1.5"), 64},
      {&Mesh3, 329, 654, 1, 2, 53},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mesh->vertex_count, c.vertices);
    EXPECT_EQ(c.mesh->face_count, c.faces);
    // 1.35 has no exact binary form, so the expected value is parsed from decimal text and not
    // rounded to a double first.
    EXPECT_EQ(c.mesh->sine_factor, c.sine_factor);
    EXPECT_EQ(c.mesh->scale, c.scale);
    EXPECT_EQ(c.mesh->normal_length, c.normal_length);
  }
}

TEST(MeshRecordsTest, StoredMeshesHaveTheirRangesAndValidFaces) {
  LoadMeshes();
  struct Case {
    const Mesh* mesh;
    MeshRanges stored;
  };
  const Case cases[] = {
      {&Mesh1, {{-92, 92}, {0, 50}, {-54, 53}}},
      {&Mesh2, {{-113, 160}, {-146, 128}, {-139, 139}}},
      {&Mesh3, {{-62, 62}, {-62, 62}, {-11, 210}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ranges(*c.mesh), c.stored);
    int bad_faces = 0;
    for (int j = 0; j < c.mesh->face_count; ++j) {
      const uint16_t* f = c.mesh->faces + 3 * j;
      const int n = c.mesh->vertex_count;
      // The indices are unsigned, so only the upper bound needs checking. A repeated index would
      // give a face without area.
      if (f[0] >= n || f[1] >= n || f[2] >= n || f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) {
        ++bad_faces;
      }
    }
    EXPECT_EQ(bad_faces, 0);
  }
}

TEST(MeshPreparationTest, TablesFollowTheMeshSineFactor) {
  struct Case {
    Mesh* mesh;
    const int16_t* table;
    int index;
    int16_t expected;
  };
  // A full turn is 1024 steps, so index 256 is a quarter. The amplitude is 16383, and the factor
  // stretches the sine only: Mesh1 gives 16383 * 1.35 = 22117 at index 256, while its cosine still
  // peaks at 16383. Values are rounded to nearest: sine at index 1 is 100.5 and is stored as 101,
  // or 136 with the factor.
  const Case cases[] = {
      {&Mesh1, SineTable, 256, 22117},    {&Mesh1, SineTable, 768, -22117},
      {&Mesh1, CosineTable, 0, 16383},    {&Mesh1, CosineTable, 512, -16383},
      {&Mesh1, SineTable, 128, 15639},    {&Mesh1, CosineTable, 128, 11585},
      {&Mesh1, SineTable, 1, 136},        {&Mesh1, CosineTable, 256, 0},
      {&Mesh1, SineTable, 512, 0},        {&Mesh3, SineTable, 256, 16383},
      {&Mesh3, SineTable, 768, -16383},   {&Mesh3, SineTable, 128, 11585},
      {&Mesh3, SineTable, 1, 101},        {&Mesh2, SineTable, 256, 16383},
      {&Mesh2, CosineTable, 1023, 16383},
  };
  for (const Case& c : cases) {
    LoadMeshes();
    PrepareMesh(*c.mesh);
    EXPECT_EQ(c.table[c.index], c.expected)
        << (c.table == SineTable ? "sine" : "cosine") << "[" << c.index << "]";
  }
}

// Tables prepared after other factors, more factors than are kept among them, are the
// tables a freshly loaded program builds.
TEST(MeshPreparationTest, TablesAfterOtherFactorsMatchFreshOnes) {
  // Six different factors, with 1.35, 0.5 and 1.7 coming back after others have been used.
  const char* const factors[] = {"1.35", "1", "0.5", "2", "1.7", "1.35", "0.5", "1.7", "3"};
  std::vector<std::vector<int16_t>> fresh;
  for (const char* f : factors) {
    LoadMeshes();
    // The copy has its own sine_factor but shares Mesh2's vertex array, so preparing it still
    // scales Mesh2's vertices.
    Mesh mesh = Mesh2;
    mesh.sine_factor = Extended::Decimal(f);
    PrepareMesh(mesh);
    std::vector<int16_t> tables(SineTable, SineTable + 1024);
    tables.insert(tables.end(), CosineTable, CosineTable + 1024);
    fresh.push_back(tables);
  }
  // Loading once, outside the loop, lets tables from earlier factors play their part. The vertices
  // are scaled anew on every pass, which does not matter here because only the tables are
  // compared.
  LoadMeshes();
  for (size_t k = 0; k < std::size(factors); ++k) {
    Mesh mesh = Mesh2;
    mesh.sine_factor = Extended::Decimal(factors[k]);
    PrepareMesh(mesh);
    std::vector<int16_t> tables(SineTable, SineTable + 1024);
    tables.insert(tables.end(), CosineTable, CosineTable + 1024);
    EXPECT_EQ(tables, fresh[k]) << "factor " << factors[k];
  }
  // Puts back Mesh2's vertices, which the loop has scaled nine times.
  LoadMeshes();
}

TEST(MeshPreparationTest, CentresEachAxisOnItsOwnRange) {
  struct Case {
    int16_t min, max;
    Range centred;
  };
  // The offset is half the span, rounded down, minus the maximum. For -11..210 that is 110 - 210 =
  // -100, giving -111..110. An odd span leaves its extra unit on the negative side, as 5..6
  // becoming -1..0 shows.
  const Case cases[] = {
      {0, 50, {-25, 25}},       {-11, 210, {-111, 110}},  {-92, 92, {-92, 92}},
      {-113, 160, {-137, 136}}, {-222, 220, {-221, 221}}, {5, 6, {-1, 0}},
      {7, 7, {0, 0}},
  };
  for (const Case& c : cases) {
    // The other axes have ranges of their own, so each must use its own offset.
    TestMesh t({{c.min, 0, -11}, {c.max, 100, 210}}, {}, 1, 10);
    PrepareMesh(t.mesh);
    EXPECT_EQ(AxisRange(t.mesh, &MeshVertex::x), c.centred) << c.min << ".." << c.max;
    EXPECT_EQ(AxisRange(t.mesh, &MeshVertex::y), (Range{-50, 50}));
    EXPECT_EQ(AxisRange(t.mesh, &MeshVertex::z), (Range{-111, 110}));
  }
}

TEST(MeshPreparationTest, ScalingRoundsTiesToEven) {
  struct Case {
    Extended scale;
    int16_t centred, expected;
  };
  // Exact halves go to the even neighbour: 1 * 2.5 = 2.5 gives 2, but 3 * 2.5 = 7.5 gives 8.
  // Rounding halves upwards would give 3 for the first. Negative values mirror the positive ones.
  const Case cases[] = {
      {Extended::Decimal("2.5"), 1, 2},   {Extended::Decimal("2.5"), 3, 8},
      {Extended::Decimal("2.5"), -1, -2}, {Extended::Decimal("2.5"), -3, -8},
      {Extended::Decimal("2.5"), 25, 62}, {Extended::Decimal("2.5"), 2, 5},
      {Extended::Decimal("1.5"), 1, 2},   {Extended::Decimal("1.5"), 3, 4},
      {Extended::Decimal("1.5"), -1, -2}, {Extended::Decimal("1.5"), 139, 208},
      {Extended::Decimal("2.0"), 3, 6},   {Extended::Decimal("2.0"), -111, -222},
  };
  for (const Case& c : cases) {
    // -200 and 200 keep the offset at 0, so the middle vertex is scaled as given.
    TestMesh t({{-200, 0, 0}, {200, 0, 0}, {c.centred, 0, 0}}, {}, c.scale, 10);
    PrepareMesh(t.mesh);
    EXPECT_EQ(t.vertices[2].x, c.expected) << c.centred << " * " << c.scale.ToDouble();
  }
}

TEST(MeshPreparationTest, PreparingAgainScalesAgain) {
  // On z, -11..210 is centred to -111..110 and doubled to -222..220. The second pass finds that
  // range off centre by one, shifts it to -221..221 and doubles it to -442..442, so two passes are
  // not the same as one with scale 4.
  TestMesh t({{-62, 62, -11}, {62, -62, 210}, {0, 0, 0}}, {}, 2, 53);
  PrepareMesh(t.mesh);
  EXPECT_EQ(Ranges(t.mesh), (MeshRanges{{-124, 124}, {-124, 124}, {-222, 220}}));
  PrepareMesh(t.mesh);
  EXPECT_EQ(Ranges(t.mesh), (MeshRanges{{-248, 248}, {-248, 248}, {-442, 442}}));
}

TEST(MeshPreparationTest, BuiltInMeshesPreparedRanges) {
  // Extremes at exact halves (25 * 2.5, 53 * 2.5, 139 * 1.5) go to the even neighbour.
  struct Case {
    Mesh* mesh;
    int preparations;
    MeshRanges prepared;
  };
  const Case cases[] = {
      {&Mesh1, 1, {{-230, 230}, {-62, 62}, {-135, 132}}},
      {&Mesh2, 1, {{-206, 204}, {-206, 206}, {-208, 208}}},
      {&Mesh3, 1, {{-124, 124}, {-124, 124}, {-222, 220}}},
      {&Mesh3, 2, {{-248, 248}, {-248, 248}, {-442, 442}}},
  };
  for (const Case& c : cases) {
    // Each case starts from the stored vertices; otherwise the second Mesh3 case would count the
    // preparation of the first.
    LoadMeshes();
    for (int i = 0; i < c.preparations; ++i) PrepareMesh(*c.mesh);
    EXPECT_EQ(Ranges(*c.mesh), c.prepared) << c.preparations << " preparation(s)";
  }
}

TEST(MeshPreparationTest, BuiltInMeshNormalsStayWithinTheirLength) {
  struct Case {
    Mesh* mesh;
    int length;
  };
  const Case cases[] = {{&Mesh1, 43}, {&Mesh2, 64}, {&Mesh3, 53}};
  for (const Case& c : cases) {
    LoadMeshes();
    PrepareMesh(*c.mesh);
    // Truncating each component loses less than one unit per axis, so a face normal is
    // longer than length - 2 and no normal is longer than length.
    int bad_faces = 0, bad_vertices = 0;
    for (int j = 0; j < c.mesh->face_count; ++j) {
      const Vector3& n = FaceNormals[j];
      const int square = n.x * n.x + n.y * n.y + n.z * n.z;
      // Squares are compared to avoid a square root. For length 43 the square has to lie above 41
      // * 41 = 1681 and not above 43 * 43 = 1849. Truncation shortens a normal by less than the
      // square root of 3, which is below 2.
      if (square > c.length * c.length || square <= (c.length - 2) * (c.length - 2)) ++bad_faces;
    }
    for (int i = 0; i < c.mesh->vertex_count; ++i) {
      const Vector3& n = VertexNormals[i];
      // Only the upper limit holds here: averaging faces that point different ways shortens the
      // result.
      if (n.x * n.x + n.y * n.y + n.z * n.z > c.length * c.length) ++bad_vertices;
    }
    EXPECT_EQ(bad_faces, 0);
    EXPECT_EQ(bad_vertices, 0);
  }
}

// The largest vertex-normal component of each prepared mesh: where the faces around a
// vertex lie nearly in one plane its normal keeps almost the full length, and the
// environment map is read out to the rows and columns that far from its centre.
TEST(MeshPreparationTest, BuiltInMeshesReachTheirLargestVertexNormals) {
  struct Case {
    Mesh* mesh;
    int largest;
  };
  const Case cases[] = {{&Mesh1, 42}, {&Mesh2, 63}, {&Mesh3, 49}};
  for (const Case& c : cases) {
    LoadMeshes();
    PrepareMesh(*c.mesh);
    int largest = 0;
    for (int i = 0; i < c.mesh->vertex_count; ++i) {
      const Vector3& n = VertexNormals[i];
      largest = std::max({largest, std::abs(n.x), std::abs(n.y), std::abs(n.z)});
    }
    EXPECT_NEAR(largest, c.largest, 2) << "mesh with normal length " << c.mesh->normal_length;
  }
}

TEST(MeshPreparationTest, FaceNormalsAreScaledCrossProducts) {
  struct Case {
    Point a, b, c;
    int16_t length;
    Triple expected;
  };
  // The normal is (a - b) x (a - c), brought to the given length. In the third case (0, -1, 0) x
  // (4, 0, 3) = (-3, 0, 4), already of length 5. Swapping b and c flips the sign, as the first two
  // cases show.
  const Case cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, 43, {0, 0, 43}},
      {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}, 43, {0, 0, -43}},
      {{0, 0, 0}, {0, 1, 0}, {-4, 0, -3}, 5, {-3, 0, 4}},
      {{0, 0, 0}, {0, 0, 1}, {1, -1, 0}, 43, {30, 30, 0}},     // 43 / sqrt 2 = 30.4
      {{0, 0, 0}, {0, 0, 1}, {-1, 1, 0}, 43, {-30, -30, 0}},   // truncated toward zero
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 43, {0, 0, 0}},        // degenerate
      {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, 43, {0, 0, -43}},  // 40000 wraps to -25536
  };
  for (const Case& c : cases) {
    // Centring moves all three corners by the same amount and the scale is 1, so the differences
    // that form the normal are unchanged.
    TestMesh t({c.a, c.b, c.c}, {0, 1, 2}, 1, c.length);
    PrepareMesh(t.mesh);
    EXPECT_EQ(Xyz(FaceNormals[0]), c.expected);
  }
}

TEST(MeshPreparationTest, VertexNormalsAverageOncePerIndexPosition) {
  // Faces 0 and 1 have normals (-3, 0, 4) and (-4, 0, 3), so vertices 0 and 1 sum
  // -7 on x over two faces; vertex 4 is in no face.
  const std::vector<Point> vertices = {
      {0, 0, 0, 11, 12}, {0, 1, 0, 13, 14}, {-4, 0, -3, 15, 16}, {-3, 0, -4, 17, 18}, {0, 0, 0}};
  struct Case {
    std::vector<uint16_t> faces;
    Triple expected[4];
  };
  // Vertex 0 sums to (-7, 0, 7). Over two faces that is 3.5, truncated to 3. With the third face
  // it is counted four times, 7 / 4 giving 1, and vertex 1 three times, 7 / 3 giving 2. Vertices 2
  // and 3 keep their single face's normal.
  const Case cases[] = {
      {{0, 1, 2, 0, 1, 3}, {{-3, 0, 3}, {-3, 0, 3}, {-3, 0, 4}, {-4, 0, 3}}},
      // A zero-normal face that names vertex 0 twice counts it twice.
      {{0, 1, 2, 0, 1, 3, 0, 0, 1}, {{-1, 0, 1}, {-2, 0, 2}, {-3, 0, 4}, {-4, 0, 3}}},
  };
  for (const Case& c : cases) {
    TestMesh t(vertices, c.faces, 1, 5);
    const int faces = t.mesh.face_count;
    // Marker values set before the preparation: a vertex in no face has to keep what it held, and
    // nothing may be written past the last face.
    VertexNormals[4] = {9, 9, 9};
    FaceNormals[faces] = {7, 7, 7};
    PrepareMesh(t.mesh);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Xyz(VertexNormals[i]), c.expected[i]) << "vertex " << i;
    EXPECT_EQ(Xyz(VertexNormals[4]), (Triple{9, 9, 9}));
    EXPECT_EQ(Xyz(FaceNormals[faces]), (Triple{7, 7, 7}));
    // Preparation changes coordinates only; face indices and u, v have to come through untouched.
    EXPECT_EQ(t.faces, c.faces);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t.vertices[i].u, vertices[i].u);
      EXPECT_EQ(t.vertices[i].v, vertices[i].v);
    }
  }
}

}  // namespace
}  // namespace intro
