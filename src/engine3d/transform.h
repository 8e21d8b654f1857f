// Fixed-point rotation and perspective projection.
#ifndef INTRO_ENGINE3D_TRANSFORM_H_
#define INTRO_ENGINE3D_TRANSFORM_H_

#include <cstdint>

#include "engine3d/mesh.h"

namespace intro {

struct ScreenPoint {
  int16_t x, y;
};

extern int16_t ObjectPosX, ObjectPosY, ObjectPosZ;
extern Vector3 RotatedVertices[MaxVertices];
extern Vector3 RotatedVertexNormals[MaxVertices];
extern Vector3 RotatedFaceNormals[MaxFaces];
extern ScreenPoint ScreenVertices[MaxVertices];

// m(a, b): the exact 32-bit product shifted right by 14 (rounding down), as int16.
inline int16_t FixedProduct(int16_t a, int16_t b) {
  return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> 14);
}

void RotateMesh(const Mesh& mesh, uint16_t angle_x, uint16_t angle_y, uint16_t angle_z);
void ProjectVertices();

}  // namespace intro

#endif  // INTRO_ENGINE3D_TRANSFORM_H_
