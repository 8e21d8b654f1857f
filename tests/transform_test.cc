#include "engine3d/transform.h"

#include <gtest/gtest.h>

#include <array>

#include "engine3d/mesh.h"

namespace intro {
namespace {

using Triple = std::array<int, 3>;
using Pair = std::array<int, 2>;

Triple Xyz(const Vector3& v) { return {v.x, v.y, v.z}; }
Pair Xy(const ScreenPoint& p) { return {p.x, p.y}; }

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
  void SetUp() override {
    LoadMeshes();
    ObjectPosX = ObjectPosY = ObjectPosZ = 0;
  }
  void TearDown() override { ObjectPosX = ObjectPosY = ObjectPosZ = 0; }

  // Rotates the single point `p` as vertex, vertex normal and face normal.
  void RotatePoint(const Triple& p, uint16_t ax, uint16_t ay, uint16_t az) {
    vertex_ = {static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), static_cast<int16_t>(p[2]),
               0, 0};
    VertexNormals[0] = FaceNormals[0] = {vertex_.x, vertex_.y, vertex_.z};
    const Mesh mesh = {&vertex_, 1, faces_, 1, 1.0L, 1.0L, 1};
    RotateMesh(mesh, ax, ay, az);
  }

  MeshVertex vertex_ = {};
  uint16_t faces_[3] = {0, 0, 0};
};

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
  RotatedVertices[1] = RotatedVertexNormals[1] = RotatedFaceNormals[1] = {1, 2, 3};
  RotatePoint({10, 20, 30}, 0, 0, 0);
  EXPECT_EQ(Xyz(RotatedVertices[1]), (Triple{1, 2, 3}));
  EXPECT_EQ(Xyz(RotatedVertexNormals[1]), (Triple{1, 2, 3}));
  EXPECT_EQ(Xyz(RotatedFaceNormals[1]), (Triple{1, 2, 3}));
}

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

TEST(ProjectVerticesTest, ProjectsEveryEntryPastTheRotatedMesh) {
  LoadMeshes();
  PrepareMesh(Mesh1);
  RotatedVertices[MaxVertices - 1] = {100, -50, 0};
  ScreenVertices[MaxVertices - 1] = {0, 0};
  RotateMesh(Mesh1, 0, 0, 0);
  ProjectVertices();
  EXPECT_EQ(Xyz(RotatedVertices[MaxVertices - 1]), (Triple{100, -50, 0}));
  EXPECT_EQ(Xy(ScreenVertices[MaxVertices - 1]), (Pair{185, 88}));
}

}  // namespace
}  // namespace intro
