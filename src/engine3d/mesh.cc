// The built-in meshes and their one-time preparation: tables, centring and scaling,
// face and vertex normals. Floating point is used here only, never per frame.
#include "engine3d/mesh.h"

#include <algorithm>
#include <cstddef>

#include "assets_data.h"

namespace intro {

namespace {

constexpr int kMesh1Vertices = 269, kMesh1Faces = 530;
constexpr int kMesh2Vertices = 222, kMesh2Faces = 440;
constexpr int kMesh3Vertices = 329, kMesh3Faces = 654;
constexpr size_t kVertexRecordBytes = 8;

static_assert(kMesh1Vertices <= MaxVertices && kMesh2Vertices <= MaxVertices &&
              kMesh3Vertices == MaxVertices);
static_assert(kMesh1Faces <= MaxFaces && kMesh2Faces <= MaxFaces && kMesh3Faces == MaxFaces);
static_assert(kAssetMesh1BinSize == kMesh1Vertices * kVertexRecordBytes + kMesh1Faces * 6);
static_assert(kAssetMesh2BinSize == kMesh2Vertices * kVertexRecordBytes + kMesh2Faces * 3);
static_assert(kAssetMesh3BinSize == kMesh3Vertices * kVertexRecordBytes + kMesh3Faces * 6);

MeshVertex Mesh1Vertices[kMesh1Vertices];
MeshVertex Mesh2Vertices[kMesh2Vertices];
MeshVertex Mesh3Vertices[kMesh3Vertices];
uint16_t Mesh1Faces[kMesh1Faces * 3];
uint16_t Mesh2Faces[kMesh2Faces * 3];
uint16_t Mesh3Faces[kMesh3Faces * 3];

uint16_t ReadUint16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

int16_t ReadInt16(const uint8_t* bytes) { return static_cast<int16_t>(ReadUint16(bytes)); }

// Vertex records first, then the faces with indices of `index_bytes` (1 or 2) each.
void DecodeMesh(const uint8_t* data, int vertex_count, int face_count, int index_bytes,
                MeshVertex* vertices, uint16_t* faces) {
  for (int i = 0; i < vertex_count; ++i) {
    const uint8_t* record = data + i * kVertexRecordBytes;
    vertices[i] = {ReadInt16(record), ReadInt16(record + 2), ReadInt16(record + 4), record[6],
                   record[7]};
  }
  const uint8_t* indices = data + vertex_count * kVertexRecordBytes;
  for (int i = 0; i < face_count * 3; ++i) {
    faces[i] = index_bytes == 1 ? indices[i] : ReadUint16(indices + 2 * i);
  }
}

// Nearest integer, ties to even (the default rounding mode), kept in 16 bits.
int16_t Nearest(Extended value) { return static_cast<int16_t>(value.RoundToInteger()); }

// The tables of the sine factors built so far. Each takes 2,048 extended-precision sines
// and cosines, and the meshes are prepared again and again with the same few factors, so
// a factor's tables are built once and copied from then on.
struct BuiltTables {
  Extended sine_factor;
  int16_t sine[1024], cosine[1024];
};
constexpr int kKeptTables = 4;
BuiltTables KeptTables[kKeptTables];
int KeptTableCount = 0;

void BuildTables(Extended sine_factor) {
  BuiltTables* tables = nullptr;
  for (int k = 0; k < KeptTableCount; ++k) {
    if (KeptTables[k].sine_factor == sine_factor) tables = &KeptTables[k];
  }
  if (tables == nullptr) {
    // Past kKeptTables factors, the last slot is built again.
    tables = &KeptTables[KeptTableCount < kKeptTables ? KeptTableCount++ : kKeptTables - 1];
    tables->sine_factor = sine_factor;
    for (int i = 0; i < 1024; ++i) {
      const Extended angle = 2 * kExtendedPi * i / 1024;
      tables->sine[i] = Nearest(16383 * sine_factor * Sin(angle));
      tables->cosine[i] = Nearest(16383 * Cos(angle));
    }
  }
  std::copy(tables->sine, tables->sine + 1024, SineTable);
  std::copy(tables->cosine, tables->cosine + 1024, CosineTable);
}

// Offset that centres the range min..max on the origin (one unit lower for odd spans).
int16_t CentringOffset(int min, int max) { return static_cast<int16_t>((max - min) / 2 - max); }

void CentreAndScale(Mesh& mesh) {
  int16_t MeshVertex::*const axes[3] = {&MeshVertex::x, &MeshVertex::y, &MeshVertex::z};
  int16_t offsets[3] = {0, 0, 0};
  if (mesh.vertex_count == 0) return;
  for (int axis = 0; axis < 3; ++axis) {
    int min = mesh.vertices[0].*axes[axis];
    int max = min;
    for (int i = 1; i < mesh.vertex_count; ++i) {
      const int c = mesh.vertices[i].*axes[axis];
      if (c < min) min = c;
      if (c > max) max = c;
    }
    offsets[axis] = CentringOffset(min, max);
  }
  for (int i = 0; i < mesh.vertex_count; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      int16_t& c = mesh.vertices[i].*axes[axis];
      const int16_t centred = static_cast<int16_t>(c + offsets[axis]);
      c = Nearest(centred * mesh.scale);
    }
  }
}

void ComputeFaceNormals(const Mesh& mesh) {
  for (int j = 0; j < mesh.face_count; ++j) {
    const MeshVertex& a = mesh.vertices[mesh.faces[3 * j]];
    const MeshVertex& b = mesh.vertices[mesh.faces[3 * j + 1]];
    const MeshVertex& c = mesh.vertices[mesh.faces[3 * j + 2]];
    const int16_t ux = static_cast<int16_t>(a.x - b.x), uy = static_cast<int16_t>(a.y - b.y),
                  uz = static_cast<int16_t>(a.z - b.z);
    const int16_t wx = static_cast<int16_t>(a.x - c.x), wy = static_cast<int16_t>(a.y - c.y),
                  wz = static_cast<int16_t>(a.z - c.z);
    // Each component wraps to 16 bits, as the products and difference would.
    const int16_t nx = static_cast<int16_t>(uy * wz - uz * wy);
    const int16_t ny = static_cast<int16_t>(uz * wx - ux * wz);
    const int16_t nz = static_cast<int16_t>(ux * wy - uy * wx);
    if (nx == 0 && ny == 0 && nz == 0) {
      FaceNormals[j] = {0, 0, 0};
      continue;
    }
    const Extended length = Sqrt(Extended(nx) * nx + Extended(ny) * ny + Extended(nz) * nz);
    const Extended l = mesh.normal_length;
    FaceNormals[j] = {static_cast<int16_t>((l * nx / length).Truncate()),
                      static_cast<int16_t>((l * ny / length).Truncate()),
                      static_cast<int16_t>((l * nz / length).Truncate())};
  }
}

// Averages the normals of the faces around each vertex, once per index position.
void ComputeVertexNormals(const Mesh& mesh) {
  static int16_t sum_x[MaxVertices], sum_y[MaxVertices], sum_z[MaxVertices];
  static int16_t count[MaxVertices];
  for (int i = 0; i < mesh.vertex_count; ++i) {
    sum_x[i] = sum_y[i] = sum_z[i] = 0;
    count[i] = 0;
  }
  for (int j = 0; j < mesh.face_count; ++j) {
    for (int k = 0; k < 3; ++k) {
      const uint16_t i = mesh.faces[3 * j + k];
      sum_x[i] = static_cast<int16_t>(sum_x[i] + FaceNormals[j].x);
      sum_y[i] = static_cast<int16_t>(sum_y[i] + FaceNormals[j].y);
      sum_z[i] = static_cast<int16_t>(sum_z[i] + FaceNormals[j].z);
      ++count[i];
    }
  }
  for (int i = 0; i < mesh.vertex_count; ++i) {
    if (count[i] == 0) continue;
    VertexNormals[i] = {static_cast<int16_t>(sum_x[i] / count[i]),
                        static_cast<int16_t>(sum_y[i] / count[i]),
                        static_cast<int16_t>(sum_z[i] / count[i])};
  }
}

}  // namespace

Mesh Mesh1 = {Mesh1Vertices,
              kMesh1Vertices,
              Mesh1Faces,
              kMesh1Faces,
              Extended::Decimal("1.35"),
              Extended::Decimal("2.5"),
              43};
Mesh Mesh2 = {Mesh2Vertices, kMesh2Vertices,           Mesh2Faces, kMesh2Faces,
              Extended(1),   Extended::Decimal("1.5"), 64};
Mesh Mesh3 = {Mesh3Vertices, kMesh3Vertices, Mesh3Faces, kMesh3Faces, Extended(1), Extended(2), 53};

int16_t SineTable[1024];
int16_t CosineTable[1024];
Vector3 FaceNormals[MaxFaces];
Vector3 VertexNormals[MaxVertices];

void LoadMeshes() {
  // Each run of the show builds its own tables, as a freshly loaded program would.
  KeptTableCount = 0;
  DecodeMesh(kAssetMesh1Bin, kMesh1Vertices, kMesh1Faces, 2, Mesh1Vertices, Mesh1Faces);
  DecodeMesh(kAssetMesh2Bin, kMesh2Vertices, kMesh2Faces, 1, Mesh2Vertices, Mesh2Faces);
  DecodeMesh(kAssetMesh3Bin, kMesh3Vertices, kMesh3Faces, 2, Mesh3Vertices, Mesh3Faces);
}

void PrepareMesh(Mesh& mesh) {
  BuildTables(mesh.sine_factor);
  CentreAndScale(mesh);
  ComputeFaceNormals(mesh);
  ComputeVertexNormals(mesh);
}

}  // namespace intro
