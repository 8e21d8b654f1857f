/*
 * Checks the fixed-point product, mesh rotation and perspective projection against hand-worked
 * numbers, and rotation also against a step-by-step reference on pseudo-random input. Data passes
 * through shared arrays: RotateMesh reads the mesh, the normals, the sine and cosine tables and
 * the object position, and fills the rotated arrays, from which ProjectVertices fills the screen
 * points. The tables hold what the latest PrepareMesh left there, so a test prepares a mesh, or
 * writes the tables itself, before it rotates. As this state outlives a test, the position is
 * zeroed again and the random test restores the arrays it overwrites.
 */
#include "engine3d/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine3d/mesh.h"

namespace intro {
namespace {

using Triple = std::array<int, 3>;
using Pair = std::array<int, 2>;

// Widens the coordinates to int arrays, so that one expectation compares and prints a whole point.
Triple Xyz(const Vector3& v) { return {v.x, v.y, v.z}; }
Pair Xy(const ScreenPoint& p) { return {p.x, p.y}; }

// The 32-bit product is shifted right by 14, so 16384 stands for 1.0. 100 * 16383 = 1638300 gives
// 99, while the negative product gives -100, because the shift rounds toward minus infinity. The
// result is then cut to 16 bits: 44232 - 65536 = -21304.
TEST(FixedProductTest, ShiftsTheExactProductRoundingDown) {
  struct Case {
    int16_t a, b, expected;
  };
  const Case cases[] = {
      {-1, 1, -1},           {1, 1, 0},
      {100, 16383, 99},      {-100, 16383, -100},
      {16384, 16384, 16384}, {32767, 22117, -21304},  // 44232 wraps, {-32768, -16383, 32766},
      {32767, 32767, -4},                             // 65532 does not fit and wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedProduct(c.a, c.b), c.expected) << c.a << " * " << c.b;
  }
}

// Rotates hand-placed points with the tables of a prepared built-in mesh.
class RotateMeshTest : public ::testing::Test {
 protected:
  // With the position at zero, vertices and normals rotated from the same point must come out
  // equal.
  void SetUp() override {
    LoadMeshes();
    ObjectPosX = ObjectPosY = ObjectPosZ = 0;
  }
  void TearDown() override { ObjectPosX = ObjectPosY = ObjectPosZ = 0; }

  // Rotates the single point `p` as vertex, vertex normal and face normal.
  void RotatePoint(const Triple& p, uint16_t ax, uint16_t ay, uint16_t az) {
    // The normals are shared globals, so they are overwritten here just before the call. Prepare
    // the mesh whose tables are wanted before calling this.
    vertex_ = {static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), static_cast<int16_t>(p[2]),
               0, 0};
    VertexNormals[0] = FaceNormals[0] = {vertex_.x, vertex_.y, vertex_.z};
    const Mesh mesh = {&vertex_, 1, faces_, 1, 1, 1, 1};
    RotateMesh(mesh, ax, ay, az);
  }

  MeshVertex vertex_ = {};
  uint16_t faces_[3] = {0, 0, 0};
};

// Angles are table indices with 1024 steps to a turn, so 256 is a quarter. For (100, 0, 0) with ax
// = az = 256, the z turn gives y = -99, the x turn moves that to z = 99, and the y turn at angle 0
// multiplies by 16383 once more, leaving 98. Another order of turns would end elsewhere.
TEST_F(RotateMeshTest, TurnsAboutZThenXThenY) {
  struct Case {
    Mesh* tables;
    Triple point;
    uint16_t ax, ay, az;
    Triple expected;
  };
  const Case cases[] = {
      // Not an identity: m(a, 16383) rounds down.
      {&Mesh3, {100, 100, 100}, 0, 0, 0, {98, 98, 98}},
      {&Mesh3, {-100, -100, -100}, 0, 0, 0, {-100, -100, -100}},
      {&Mesh3, {0, 100, 100}, 512, 0, 0, {0, -99, -100}},
      {&Mesh2, {0, 100, 100}, 512, 0, 0, {0, -99, -100}},
      // Quarter turns: z first, then x, then y.
      {&Mesh3, {100, 0, 0}, 256, 0, 256, {0, 0, 98}},
      {&Mesh3, {100, 0, 0}, 0, 256, 0, {0, 0, 98}},
      {&Mesh3, {100, 0, 0}, 0, 0, 256, {0, -99, 0}},
      {&Mesh3, {0, 0, 100}, 0, 256, 0, {-98, 0, 0}},
      // Mesh1's tables stretch: its sine peaks at 22117.
      {&Mesh1, {100, 0, 0}, 0, 0, 256, {0, -134, 0}},
  };
  for (const Case& c : cases) {
    PrepareMesh(*c.tables);
    RotatePoint(c.point, c.ax, c.ay, c.az);
    EXPECT_EQ(Xyz(RotatedVertices[0]), c.expected)
        << "angles " << c.ax << ", " << c.ay << ", " << c.az;
    EXPECT_EQ(Xyz(RotatedVertexNormals[0]), c.expected);
    EXPECT_EQ(Xyz(RotatedFaceNormals[0]), c.expected);
  }
}

// Rotation at angle 0 leaves 98 on each axis; z then becomes 98 + 32700 = 32798, which wraps to
// -32738.
TEST_F(RotateMeshTest, AddsThePositionToVerticesOnly) {
  PrepareMesh(Mesh3);
  ObjectPosX = 5;
  ObjectPosY = -7;
  ObjectPosZ = 32700;
  RotatePoint({100, 100, 100}, 0, 0, 0);
  EXPECT_EQ(Xyz(RotatedVertices[0]), (Triple{103, 91, -32738}));  // z wraps
  EXPECT_EQ(Xyz(RotatedVertexNormals[0]), (Triple{98, 98, 98}));
  EXPECT_EQ(Xyz(RotatedFaceNormals[0]), (Triple{98, 98, 98}));
}

TEST_F(RotateMeshTest, WritesOnlyTheMeshCounts) {
  PrepareMesh(Mesh3);
  // RotatePoint passes counts of 1, so index 1 is the first entry that must keep its marker.
  RotatedVertices[1] = RotatedVertexNormals[1] = RotatedFaceNormals[1] = {1, 2, 3};
  RotatePoint({10, 20, 30}, 0, 0, 0);
  EXPECT_EQ(Xyz(RotatedVertices[1]), (Triple{1, 2, 3}));
  EXPECT_EQ(Xyz(RotatedVertexNormals[1]), (Triple{1, 2, 3}));
  EXPECT_EQ(Xyz(RotatedFaceNormals[1]), (Triple{1, 2, 3}));
}

// The rotation rules step by step, for the randomised comparison below.
Vector3 ReferenceRotate(int16_t x, int16_t y, int16_t z, uint16_t ax, uint16_t ay, uint16_t az) {
  // Written out instead of calling FixedProduct, so that an error there can't hide in both sides
  // of the comparison.
  const auto m = [](int16_t a, int16_t b) {
    return static_cast<int16_t>((static_cast<int32_t>(a) * static_cast<int32_t>(b)) >> 14);
  };
  const int16_t cx = CosineTable[ax], sx = SineTable[ax], cy = CosineTable[ay], sy = SineTable[ay],
                cz = CosineTable[az], sz = SineTable[az];
  // Each turn works on the results of the one before, and each sum is cut to 16 bits before it is
  // used again. Merging steps would change both rounding and wrapping.
  const int16_t x1 = static_cast<int16_t>(m(x, cz) + m(y, sz));
  const int16_t y1 = static_cast<int16_t>(m(y, cz) - m(x, sz));
  const int16_t y2 = static_cast<int16_t>(m(y1, cx) + m(z, sx));
  const int16_t z2 = static_cast<int16_t>(m(z, cx) - m(y1, sx));
  const int16_t x3 = static_cast<int16_t>(m(x1, cy) - m(z2, sy));
  const int16_t z3 = static_cast<int16_t>(m(x1, sy) + m(z2, cy));
  return {x3, y2, z3};
}

// Random points, normals, tables (the prepared ones and arbitrary ones over the whole
// 16-bit range), angles, positions and counts: every written entry as the rules give
// it, and every entry past the counts untouched.
TEST(RotateMeshRandomTest, EveryEntryFollowsTheRules) {
  // The shared arrays are put back afterwards.
  const auto sine = std::to_array(SineTable), cosine = std::to_array(CosineTable);
  const auto vertex_normals = std::to_array(VertexNormals);
  const auto face_normals = std::to_array(FaceNormals);
  static MeshVertex vertices[MaxVertices];
  static uint16_t faces[3 * MaxFaces];
  // The fixed seed makes each run repeat the same inputs. Adding, removing or reordering calls to
  // next() changes the inputs drawn after that point.
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Takes the high half, since the low bits of such a generator repeat after short periods.
    return static_cast<int16_t>(seed >> 16);
  };
  LoadMeshes();
  for (int trial = 0; trial < 300; ++trial) {
    if (trial % 3 == 0) {
      // Trials 0, 6, 12 use Mesh1's tables and 3, 9, 15 use Mesh3's; the trials between fill both
      // tables with arbitrary values.
      PrepareMesh(trial % 2 == 0 ? Mesh1 : Mesh3);
    } else {
      for (int i = 0; i < 1024; ++i) {
        SineTable[i] = next();
        CosineTable[i] = next();
      }
    }
    // Small values most of the time, the whole range otherwise.
    const int range = trial % 4 == 0 ? 65536 : trial % 4 == 1 ? 600 : 130;
    // The cast to unsigned keeps the remainder from going negative: range 600 gives -300 to 299,
    // and range 130 gives -65 to 64.
    auto value = [&] {
      return static_cast<int16_t>(
          range == 65536 ? next() : static_cast<uint16_t>(next()) % range - range / 2);
    };
    // Counts run from 1 to the array's capacity, so an empty mesh is not tried.
    const uint16_t vertex_count =
        static_cast<uint16_t>(1 + static_cast<uint16_t>(next()) % MaxVertices);
    const uint16_t face_count = static_cast<uint16_t>(1 + static_cast<uint16_t>(next()) % MaxFaces);
    for (int i = 0; i < vertex_count; ++i) {
      vertices[i] = {value(), value(), value(), 0, 0};
      VertexNormals[i] = {value(), value(), value()};
    }
    for (int j = 0; j < face_count; ++j) FaceNormals[j] = {value(), value(), value()};
    const Vector3 untouched = {1234, -4321, 777};
    // The marker is written anew in each trial, because an earlier one with larger counts may have
    // filled these entries.
    for (int i = vertex_count; i < MaxVertices; ++i) {
      RotatedVertices[i] = RotatedVertexNormals[i] = untouched;
    }
    for (int j = face_count; j < MaxFaces; ++j) RotatedFaceNormals[j] = untouched;
    ObjectPosX = value();
    ObjectPosY = value();
    ObjectPosZ = value();
    // Keeps the angle inside the 1024-entry tables, which ReferenceRotate indexes without a check.
    const uint16_t ax = static_cast<uint16_t>(next()) % 1024;
    const uint16_t ay = static_cast<uint16_t>(next()) % 1024;
    const uint16_t az = static_cast<uint16_t>(next()) % 1024;
    const Mesh mesh = {vertices, vertex_count, faces, face_count, 1, 1, 1};
    RotateMesh(mesh, ax, ay, az);
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << " angles " << ax << "," << ay << "," << az);
    // Runs over the full capacity; past the count the expected value stays the marker, so a write
    // beyond the mesh fails here.
    for (int i = 0; i < MaxVertices; ++i) {
      Vector3 point = untouched, normal = untouched;
      if (i < vertex_count) {
        const Vector3 p = ReferenceRotate(vertices[i].x, vertices[i].y, vertices[i].z, ax, ay, az);
        point = {static_cast<int16_t>(p.x + ObjectPosX), static_cast<int16_t>(p.y + ObjectPosY),
                 static_cast<int16_t>(p.z + ObjectPosZ)};
        const Vector3& n = VertexNormals[i];
        normal = ReferenceRotate(n.x, n.y, n.z, ax, ay, az);
      }
      ASSERT_EQ(Xyz(RotatedVertices[i]), Xyz(point)) << "vertex " << i;
      ASSERT_EQ(Xyz(RotatedVertexNormals[i]), Xyz(normal)) << "vertex normal " << i;
    }
    for (int j = 0; j < MaxFaces; ++j) {
      Vector3 normal = untouched;
      if (j < face_count) {
        const Vector3& n = FaceNormals[j];
        normal = ReferenceRotate(n.x, n.y, n.z, ax, ay, az);
      }
      ASSERT_EQ(Xyz(RotatedFaceNormals[j]), Xyz(normal)) << "face normal " << j;
    }
  }
  ObjectPosX = ObjectPosY = ObjectPosZ = 0;
  std::copy(sine.begin(), sine.end(), SineTable);
  std::copy(cosine.begin(), cosine.end(), CosineTable);
  std::copy(vertex_normals.begin(), vertex_normals.end(), VertexNormals);
  std::copy(face_normals.begin(), face_normals.end(), FaceNormals);
}

// Each screen coordinate is the centre, 160 or 100, plus coordinate * 1024 / (z + 4096). For x =
// 100, z = 0 that is 102400 / 4096 = 25, giving 185; y = -50 gives -12.5, cut to -12, so 88. Where
// the far edge is used, the centre is not added, and a coordinate of 0 still lands on the centre.
TEST(ProjectVerticesTest, DividesByDepthFromTheEye) {
  struct Case {
    Triple rotated;
    Pair expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {160, 100}},
      {{100, -50, 0}, {185, 88}},
      {{100, 0, 4096}, {172, 100}},
      {{-100, 50, 0}, {135, 112}},       // truncation toward zero on both sides
      {{-7, 7, -4095}, {-7008, 7268}},   // depth 1
      {{223, 0, -4089}, {-32755, 100}},  // 32621 fits; adding the centre wraps
      // At or behind the eye, or a quotient beyond int16: the far edge on the point's side.
      {{100, 0, -4096}, {32767, 100}},
      {{-100, 0, -4096}, {-32768, 100}},
      {{-5, 5, -5000}, {-32768, 32767}},
      {{0, 0, -5000}, {160, 100}},
      {{32, -32, -4095}, {32767, -32668}},  // -32768 still fits
      {{31, -31, -4095}, {31904, -31644}},
  };
  for (const Case& c : cases) {
    RotatedVertices[0] = {static_cast<int16_t>(c.rotated[0]), static_cast<int16_t>(c.rotated[1]),
                          static_cast<int16_t>(c.rotated[2])};
    ProjectVertices();
    EXPECT_EQ(Xy(ScreenVertices[0]), c.expected)
        << "(" << c.rotated[0] << ", " << c.rotated[1] << ", " << c.rotated[2] << ")";
  }
}

// ProjectVertices takes no count and covers the whole array. The last entry shows this only while
// Mesh1 has fewer than MaxVertices vertices, so that RotateMesh leaves it alone.
TEST(ProjectVerticesTest, ProjectsEveryEntryPastTheRotatedMesh) {
  LoadMeshes();
  PrepareMesh(Mesh1);
  RotatedVertices[MaxVertices - 1] = {100, -50, 0};
  // Cleared first, so that a value left from earlier can't pass for a fresh projection.
  ScreenVertices[MaxVertices - 1] = {0, 0};
  RotateMesh(Mesh1, 0, 0, 0);
  ProjectVertices();
  EXPECT_EQ(Xyz(RotatedVertices[MaxVertices - 1]), (Triple{100, -50, 0}));
  EXPECT_EQ(Xy(ScreenVertices[MaxVertices - 1]), (Pair{185, 88}));
}

}  // namespace
}  // namespace intro
