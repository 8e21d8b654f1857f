// Rotation by three table angles (z, then x, then y) and perspective projection,
// all in 16-bit integers with 2.14 fixed-point factors.
#include "engine3d/transform.h"

namespace intro {

int16_t ObjectPosX, ObjectPosY, ObjectPosZ;
Vector3 RotatedVertices[MaxVertices];
Vector3 RotatedVertexNormals[MaxVertices];
Vector3 RotatedFaceNormals[MaxFaces];
ScreenPoint ScreenVertices[MaxVertices];

namespace {

struct Rotation {
  int16_t cx, sx, cy, sy, cz, sz;
};

inline Vector3 Rotate(const Rotation& r, int16_t x, int16_t y, int16_t z) {
  const int16_t x1 = static_cast<int16_t>(FixedProduct(x, r.cz) + FixedProduct(y, r.sz));
  const int16_t y1 = static_cast<int16_t>(FixedProduct(y, r.cz) - FixedProduct(x, r.sz));
  const int16_t y2 = static_cast<int16_t>(FixedProduct(y1, r.cx) + FixedProduct(z, r.sx));
  const int16_t z2 = static_cast<int16_t>(FixedProduct(z, r.cx) - FixedProduct(y1, r.sx));
  const int16_t x3 = static_cast<int16_t>(FixedProduct(x1, r.cy) - FixedProduct(z2, r.sy));
  const int16_t z3 = static_cast<int16_t>(FixedProduct(x1, r.sy) + FixedProduct(z2, r.cy));
  return {x3, y2, z3};
}

// One projected coordinate: trunc(value * 1024 / depth) + centre, 16-bit.
//
// Drawn vertices are meant to lie in front of the eye with a quotient that fits in
// int16 (on the DOS machine anything else is a divide error). A vertex at or behind the
// eye (depth <= 0), or one whose quotient does not fit, is put at the edge of the 16-bit
// plane on the side of its coordinate (32767 or -32768; the centre for a zero
// coordinate), so it never traps and never wraps round to the opposite side.
inline int16_t Project(int16_t value, int16_t depth, int16_t centre) {
  const int32_t numerator = static_cast<int32_t>(value) * 1024;
  if (depth <= 0) {
    if (numerator == 0) return centre;
    return numerator > 0 ? INT16_MAX : INT16_MIN;
  }
  const int32_t quotient = numerator / depth;
  if (quotient > INT16_MAX) return INT16_MAX;
  if (quotient < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(quotient + centre);
}

}  // namespace

void RotateMesh(const Mesh& mesh, uint16_t angle_x, uint16_t angle_y, uint16_t angle_z) {
  const Rotation r = {CosineTable[angle_x], SineTable[angle_x],   CosineTable[angle_y],
                      SineTable[angle_y],   CosineTable[angle_z], SineTable[angle_z]};
  for (int i = 0; i < mesh.vertex_count; ++i) {
    const MeshVertex& v = mesh.vertices[i];
    const Vector3 p = Rotate(r, v.x, v.y, v.z);
    RotatedVertices[i] = {static_cast<int16_t>(p.x + ObjectPosX),
                          static_cast<int16_t>(p.y + ObjectPosY),
                          static_cast<int16_t>(p.z + ObjectPosZ)};
    const Vector3& n = VertexNormals[i];
    RotatedVertexNormals[i] = Rotate(r, n.x, n.y, n.z);
  }
  for (int j = 0; j < mesh.face_count; ++j) {
    const Vector3& n = FaceNormals[j];
    RotatedFaceNormals[j] = Rotate(r, n.x, n.y, n.z);
  }
}

void ProjectVertices() {
  for (int i = 0; i < MaxVertices; ++i) {
    const Vector3& v = RotatedVertices[i];
    const int16_t depth = static_cast<int16_t>(v.z + 4096);
    ScreenVertices[i] = {Project(v.x, depth, 160), Project(v.y, depth, 100)};
  }
}

}  // namespace intro
