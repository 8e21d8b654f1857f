// The built-in meshes, their preparation and the engine's shared arrays.
#ifndef INTRO_ENGINE3D_MESH_H_
#define INTRO_ENGINE3D_MESH_H_

#include <cstdint>

#include "core/extended.h"

namespace intro {

inline constexpr int MaxVertices = 329;
inline constexpr int MaxFaces = 654;

struct MeshVertex {
  int16_t x, y, z;
  uint8_t u, v;
};

struct Vector3 {
  int16_t x, y, z;
};

struct Mesh {
  MeshVertex* vertices;  // modified in place by PrepareMesh
  uint16_t vertex_count;
  const uint16_t* faces;  // a, b, c per face (widened from the stored index width)
  uint16_t face_count;
  Extended sine_factor;
  Extended scale;
  int16_t normal_length;
};

extern Mesh Mesh1, Mesh2, Mesh3;

extern int16_t SineTable[1024];
extern int16_t CosineTable[1024];
extern Vector3 FaceNormals[MaxFaces];
extern Vector3 VertexNormals[MaxVertices];

// Decodes the stored meshes into their working arrays, as at program load.
void LoadMeshes();
void PrepareMesh(Mesh& mesh);

}  // namespace intro

#endif  // INTRO_ENGINE3D_MESH_H_
