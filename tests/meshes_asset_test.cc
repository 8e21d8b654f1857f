// The committed mesh files: the generator reproduces them byte for byte, and each one is a
// closed, consistently wound, outward-facing surface with the counts and coordinate ranges
// that the engine and the scenes rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Range {
  int min, max;
  bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Range& r) { return os << r.min << ".." << r.max; }

struct MeshLayout {
  const char* file;
  int vertices, faces, index_bytes;
  Range x, y, z, u, v;  // as stored
  long double scale;    // of the preparation
};

const MeshLayout kMeshes[] = {
    {"mesh1.bin", 269, 530, 2, {-92, 92}, {0, 50}, {-54, 53}, {8, 255}, {0, 239}, 2.5L},
    {"mesh2.bin", 222, 440, 1, {-113, 160}, {-146, 128}, {-139, 139}, {2, 252}, {9, 246}, 1.5L},
    {"mesh3.bin", 329, 654, 2, {-62, 62}, {-62, 62}, {-11, 210}, {0, 165}, {74, 255}, 2.0L},
};

struct Vertex {
  int x, y, z, u, v;
};

using Face = std::array<int, 3>;

struct MeshFile {
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path CommittedPath(const MeshLayout& layout) {
  return std::filesystem::path(INTRO_SOURCE_DIR) / "assets" / layout.file;
}

// Decodes a file of the given layout; an empty result when the size does not fit.
MeshFile Decode(const MeshLayout& layout) {
  const std::vector<uint8_t> bytes = ReadBytes(CommittedPath(layout));
  if (bytes.size() !=
      static_cast<size_t>(layout.vertices * 8 + layout.faces * 3 * layout.index_bytes)) {
    return {};
  }
  auto u16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
  auto s16 = [&](size_t at) { return static_cast<int>(static_cast<int16_t>(u16(at))); };
  MeshFile mesh;
  for (int i = 0; i < layout.vertices; ++i) {
    const size_t at = 8 * static_cast<size_t>(i);
    mesh.vertices.push_back({s16(at), s16(at + 2), s16(at + 4), bytes[at + 6], bytes[at + 7]});
  }
  size_t at = 8 * static_cast<size_t>(layout.vertices);
  for (int j = 0; j < layout.faces; ++j) {
    Face f;
    for (int& index : f) {
      index = layout.index_bytes == 1 ? bytes[at] : u16(at);
      at += static_cast<size_t>(layout.index_bytes);
    }
    mesh.faces.push_back(f);
  }
  return mesh;
}

Range RangeOf(const std::vector<Vertex>& vertices, int Vertex::*field) {
  Range r = {vertices[0].*field, vertices[0].*field};
  for (const Vertex& v : vertices) {
    r.min = std::min(r.min, v.*field);
    r.max = std::max(r.max, v.*field);
  }
  return r;
}

struct Vec {
  int64_t x, y, z;
};

Vec Sub(const Vertex& a, const Vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec CrossProduct(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The face normal as the engine forms it: (Pa - Pb) x (Pa - Pc).
Vec RawNormal(const MeshFile& mesh, const Face& f) {
  const Vertex& a = mesh.vertices[f[0]];
  return CrossProduct(Sub(a, mesh.vertices[f[1]]), Sub(a, mesh.vertices[f[2]]));
}

class MeshAssetTest : public ::testing::TestWithParam<MeshLayout> {
 protected:
  void SetUp() override {
    mesh_ = Decode(GetParam());
    ASSERT_EQ(mesh_.vertices.size(), static_cast<size_t>(GetParam().vertices))
        << GetParam().file << " does not have the expected size";
  }
  MeshFile mesh_;
};

TEST(MeshGeneratorTest, ReproducesCommittedFiles) {
  std::string dir = (std::filesystem::temp_directory_path() / "meshes_XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string command = std::string(INTRO_TOOLS_DIR) + "/make_meshes " + dir;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  for (const MeshLayout& layout : kMeshes) {
    const std::vector<uint8_t> generated = ReadBytes(std::filesystem::path(dir) / layout.file);
    EXPECT_FALSE(generated.empty()) << layout.file;
    EXPECT_TRUE(generated == ReadBytes(CommittedPath(layout))) << layout.file << " differs";
  }
  std::filesystem::remove_all(dir);
}

TEST_P(MeshAssetTest, StoredRangesAreExactlyAttained) {
  const MeshLayout& layout = GetParam();
  EXPECT_EQ(RangeOf(mesh_.vertices, &Vertex::x), layout.x);
  EXPECT_EQ(RangeOf(mesh_.vertices, &Vertex::y), layout.y);
  EXPECT_EQ(RangeOf(mesh_.vertices, &Vertex::z), layout.z);
  EXPECT_EQ(RangeOf(mesh_.vertices, &Vertex::u), layout.u);
  EXPECT_EQ(RangeOf(mesh_.vertices, &Vertex::v), layout.v);
}

TEST_P(MeshAssetTest, FacesAreProperTriangles) {
  std::vector<int> uses(mesh_.vertices.size(), 0);
  for (size_t j = 0; j < mesh_.faces.size(); ++j) {
    const Face& f = mesh_.faces[j];
    bool indices_valid = true;
    for (int index : f) indices_valid = indices_valid && index < GetParam().vertices;
    ASSERT_TRUE(indices_valid) << "face " << j;
    EXPECT_TRUE(f[0] != f[1] && f[1] != f[2] && f[0] != f[2]) << "face " << j;
    const Vec n = RawNormal(mesh_, f);
    EXPECT_TRUE(n.x != 0 || n.y != 0 || n.z != 0) << "face " << j << " has no area";
    for (int index : f) ++uses[index];
  }
  for (size_t i = 0; i < uses.size(); ++i) EXPECT_GE(uses[i], 3) << "vertex " << i;
}

TEST_P(MeshAssetTest, EveryEdgeIsSharedOnceEachWay) {
  std::map<std::pair<int, int>, int> directed;
  for (const Face& f : mesh_.faces) {
    for (int e = 0; e < 3; ++e) ++directed[{f[e], f[(e + 1) % 3]}];
  }
  int bad = 0;
  for (const auto& [edge, count] : directed) {
    const auto reverse = directed.find({edge.second, edge.first});
    if (count != 1 || reverse == directed.end() || reverse->second != 1) ++bad;
  }
  EXPECT_EQ(bad, 0) << "edges used other than once in each direction";
}

TEST_P(MeshAssetTest, EveryPieceEnclosesPositiveVolume) {
  // Pieces are the connected groups of faces; with normals pointing out of the solid each
  // one encloses a positive signed volume (six times it is the sum of a . (b x c)).
  std::vector<int> parent(mesh_.vertices.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const Face& f : mesh_.faces) {
    parent[find(f[1])] = find(f[0]);
    parent[find(f[2])] = find(f[0]);
  }
  std::map<int, int64_t> volume;
  for (const Face& f : mesh_.faces) {
    const Vertex& a = mesh_.vertices[f[0]];
    const Vertex& b = mesh_.vertices[f[1]];
    const Vertex& c = mesh_.vertices[f[2]];
    const Vec bc = CrossProduct({b.x, b.y, b.z}, {c.x, c.y, c.z});
    volume[find(f[0])] += a.x * bc.x + a.y * bc.y + a.z * bc.z;
  }
  for (const auto& [root, six_volume] : volume) {
    EXPECT_GT(six_volume, 0) << "piece containing vertex " << root;
  }
}

// The preparation's centring and scaling: per axis offset = floor((max - min) / 2) - max,
// then c := nearest((c + offset) * scale), ties to even, in long double.
void Prepare(std::vector<Vertex>& vertices, long double scale) {
  for (int Vertex::*axis : {&Vertex::x, &Vertex::y, &Vertex::z}) {
    const Range r = RangeOf(vertices, axis);
    const int offset = (r.max - r.min) / 2 - r.max;
    for (Vertex& v : vertices) {
      v.*axis = static_cast<int>(std::nearbyintl((v.*axis + offset) * scale));
    }
  }
}

struct PreparedCase {
  int mesh;
  int preparations;
  Range x, y, z;
};

class PreparedMeshTest : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedMeshTest, RangesAndFaceNormalsFitTheEngine) {
  const PreparedCase& c = GetParam();
  const MeshLayout& layout = kMeshes[c.mesh];
  MeshFile mesh = Decode(layout);
  ASSERT_EQ(mesh.vertices.size(), static_cast<size_t>(layout.vertices));
  for (int i = 0; i < c.preparations; ++i) Prepare(mesh.vertices, layout.scale);
  EXPECT_EQ(RangeOf(mesh.vertices, &Vertex::x), c.x);
  EXPECT_EQ(RangeOf(mesh.vertices, &Vertex::y), c.y);
  EXPECT_EQ(RangeOf(mesh.vertices, &Vertex::z), c.z);
  // The engine forms the raw normals in 16 bits: every component must fit, and no face may
  // have collapsed to no area by the rounding.
  int64_t largest = 0;
  for (size_t j = 0; j < mesh.faces.size(); ++j) {
    const Vec n = RawNormal(mesh, mesh.faces[j]);
    largest = std::max({largest, std::abs(n.x), std::abs(n.y), std::abs(n.z)});
    EXPECT_TRUE(n.x != 0 || n.y != 0 || n.z != 0) << "face " << j << " collapsed";
  }
  EXPECT_LE(largest, 32767);
}

// Exact halves at the extremes (25 * 2.5 = 62.5, 53 * 2.5 = 132.5, 139 * 1.5 = 208.5) go to
// the even neighbour. Mesh3 is prepared twice in the show, the second time on prepared data.
INSTANTIATE_TEST_SUITE_P(
    BuiltInMeshes, PreparedMeshTest,
    ::testing::Values(PreparedCase{0, 1, {-230, 230}, {-62, 62}, {-135, 132}},
                      PreparedCase{1, 1, {-206, 204}, {-206, 206}, {-208, 208}},
                      PreparedCase{2, 1, {-124, 124}, {-124, 124}, {-222, 220}},
                      PreparedCase{2, 2, {-248, 248}, {-248, 248}, {-442, 442}}));

INSTANTIATE_TEST_SUITE_P(BuiltInMeshes, MeshAssetTest, ::testing::ValuesIn(kMeshes),
                         [](const ::testing::TestParamInfo<MeshLayout>& info) {
                           return "Mesh" + std::to_string(info.index + 1);
                         });

}  // namespace
