// Writes the three built-in meshes into the directory named on the command line:
//   mesh1.bin  the word "QUAVEL" in extruded capitals (A and V share a stroke, E and L share
//              the base bar), 50 units thick along y, read from the y = 0 side, with one
//              vertex sunk into each letter face;
//   mesh2.bin  a slightly uneven sphere: two poles on the z axis and ten rings of 22 vertices;
//   mesh3.bin  a seven-sided tube, flatter on its outside, wound as a coil around the z
//              axis and closed at both ends.
// Each file holds the vertex records (int16 x, y, z, uint8 u, v) and then the face records
// (three indices of 16 bits, or 8 bits for mesh2), little-endian, with no header.
//
// Every face (a, b, c) is wound so that (Pa - Pb) x (Pa - Pc) points out of the solid.
// The output must not depend on the platform's maths library: computed coordinates are
// rounded once, and the program refuses any value that lies too close to a half.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Vertex {
  int x, y, z, u, v;
};

struct Face {
  int a, b, c;
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make_meshes: %s\n", message.c_str());
  std::exit(1);
}

void Require(bool condition, const std::string& message) {
  if (!condition) Fail(message);
}

// Nearest integer, for values that must come out the same with any correctly working libm.
int RoundStable(double value) {
  const double fraction = value - std::floor(value);
  if (std::fabs(fraction - 0.5) < 1e-6) {
    Fail("coordinate " + std::to_string(value) + " is too close to a half to round stably");
  }
  return static_cast<int>(std::lround(value));
}

// ---------------------------------------------------------------------------------------
// Plane geometry for the letter outlines: points (x, z) with integer coordinates.

struct Point2 {
  int x, z;
  bool operator==(const Point2&) const = default;
};

int64_t Cross(const Point2& o, const Point2& a, const Point2& b) {
  return static_cast<int64_t>(a.x - o.x) * (b.z - o.z) -
         static_cast<int64_t>(a.z - o.z) * (b.x - o.x);
}

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// True when p lies on the closed segment a-b.
bool OnSegment(const Point2& a, const Point2& b, const Point2& p) {
  return Cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
         std::min(a.z, b.z) <= p.z && p.z <= std::max(a.z, b.z);
}

// True when the open segments p-q and a-b cross at a single interior point.
bool SegmentsCross(const Point2& p, const Point2& q, const Point2& a, const Point2& b) {
  return Sign(Cross(p, q, a)) * Sign(Cross(p, q, b)) < 0 &&
         Sign(Cross(a, b, p)) * Sign(Cross(a, b, q)) < 0;
}

int64_t TwiceArea(const std::vector<Point2>& loop) {
  int64_t sum = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2& a = loop[i];
    const Point2& b = loop[(i + 1) % loop.size()];
    sum += static_cast<int64_t>(a.x) * b.z - static_cast<int64_t>(b.x) * a.z;
  }
  return sum;
}

// Even-odd test for a point given in doubled coordinates, against a loop in plain ones.
bool InsideDoubled(const std::vector<Point2>& loop, int64_t px2, int64_t pz2) {
  bool inside = false;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const int64_t xi = 2 * loop[i].x, zi = 2 * loop[i].z;
    const int64_t xj = 2 * loop[j].x, zj = 2 * loop[j].z;
    if ((zi > pz2) != (zj > pz2)) {
      // x of the crossing compared with px2, without division.
      const int64_t lhs = (px2 - xi) * (zj - zi);
      const int64_t rhs = (xj - xi) * (pz2 - zi);
      if ((zj > zi) ? lhs < rhs : lhs > rhs) inside = !inside;
    }
  }
  return inside;
}

// A letter piece: one counter-clockwise outer loop and clockwise holes (x to the right,
// z upwards), all corners distinct.
struct Piece {
  std::vector<Point2> outer;
  std::vector<std::vector<Point2>> holes;
};

// Indices into the piece's corner list (outer corners first, then each hole's in turn).
struct Tri {
  int a, b, c;
};

std::vector<Point2> Corners(const Piece& piece) {
  std::vector<Point2> all = piece.outer;
  for (const auto& hole : piece.holes) all.insert(all.end(), hole.begin(), hole.end());
  return all;
}

// Joins every hole to the outline by the shortest segment that stays inside the piece,
// giving one loop (with the two bridge ends listed twice) of indices into Corners().
std::vector<int> BridgeHoles(const Piece& piece) {
  const std::vector<Point2> pts = Corners(piece);
  std::vector<int> loop;
  for (int i = 0; i < static_cast<int>(piece.outer.size()); ++i) loop.push_back(i);
  std::vector<std::vector<int>> hole_loops;
  int base = static_cast<int>(piece.outer.size());
  for (const auto& hole : piece.holes) {
    std::vector<int> h;
    for (int i = 0; i < static_cast<int>(hole.size()); ++i) h.push_back(base + i);
    hole_loops.push_back(h);
    base += static_cast<int>(hole.size());
  }
  std::vector<bool> joined(piece.holes.size(), false);
  for (size_t pass = 0; pass < piece.holes.size(); ++pass) {
    int64_t best_length = -1;
    size_t best_hole = 0, best_hole_pos = 0, best_loop_pos = 0;
    for (size_t hi = 0; hi < piece.holes.size(); ++hi) {
      if (joined[hi]) continue;
      const std::vector<int>& hole = hole_loops[hi];
      for (size_t hp = 0; hp < hole.size(); ++hp) {
        for (size_t lp = 0; lp < loop.size(); ++lp) {
          const Point2 p = pts[loop[lp]], q = pts[hole[hp]];
          const int64_t dx = q.x - p.x, dz = q.z - p.z;
          const int64_t length = dx * dx + dz * dz;
          if (best_length >= 0 && length >= best_length) continue;
          // The bridge may touch no other corner and cross no edge of any loop.
          bool ok = true;
          for (const Point2& r : pts) {
            if (!(r == p) && !(r == q) && OnSegment(p, q, r)) ok = false;
          }
          auto check_loop = [&](const std::vector<int>& l) {
            for (size_t i = 0; i < l.size() && ok; ++i) {
              if (SegmentsCross(p, q, pts[l[i]], pts[l[(i + 1) % l.size()]])) ok = false;
            }
          };
          check_loop(loop);
          for (const auto& other : hole_loops) check_loop(other);
          if (!ok) continue;
          // Its midpoint must lie inside the outline and outside every hole.
          const int64_t mx = p.x + q.x, mz = p.z + q.z;
          if (!InsideDoubled(piece.outer, mx, mz)) continue;
          bool in_hole = false;
          for (const auto& h : piece.holes) in_hole = in_hole || InsideDoubled(h, mx, mz);
          if (in_hole) continue;
          best_length = length;
          best_hole = hi;
          best_hole_pos = hp;
          best_loop_pos = lp;
        }
      }
    }
    Require(best_length >= 0, "no bridge to a hole");
    const std::vector<int>& hole = hole_loops[best_hole];
    std::vector<int> splice;
    for (size_t k = 0; k <= hole.size(); ++k)
      splice.push_back(hole[(best_hole_pos + k) % hole.size()]);
    splice.push_back(loop[best_loop_pos]);
    loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(best_loop_pos) + 1, splice.begin(),
                splice.end());
    joined[best_hole] = true;
  }
  return loop;
}

// Shape measure of a triangle: 1 for an equilateral one, towards 0 for slivers.
double Quality(const Point2& a, const Point2& b, const Point2& c) {
  auto sq = [](const Point2& p, const Point2& q) {
    const double dx = q.x - p.x, dz = q.z - p.z;
    return dx * dx + dz * dz;
  };
  return 2.0 * std::sqrt(3.0) * static_cast<double>(Cross(a, b, c)) /
         (sq(a, b) + sq(b, c) + sq(c, a));
}

bool InsideOrOnTriangle(const Point2& a, const Point2& b, const Point2& c, const Point2& p) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Interiors of two counter-clockwise triangles overlap unless some edge separates them.
bool TrianglesOverlap(const Point2 t[3], const Point2 s[3]) {
  auto separated = [](const Point2 p[3], const Point2 q[3]) {
    for (int e = 0; e < 3; ++e) {
      const Point2& a = p[e];
      const Point2& b = p[(e + 1) % 3];
      if (Cross(a, b, q[0]) <= 0 && Cross(a, b, q[1]) <= 0 && Cross(a, b, q[2]) <= 0) return true;
    }
    return false;
  };
  return !separated(t, s) && !separated(s, t);
}

// Ear clipping, always taking the best-shaped ear; the result is checked to tile the piece.
std::vector<Tri> Triangulate(const Piece& piece) {
  const std::vector<Point2> pts = Corners(piece);
  for (size_t i = 0; i < pts.size(); ++i) {
    for (size_t j = i + 1; j < pts.size(); ++j) Require(!(pts[i] == pts[j]), "repeated corner");
  }
  Require(TwiceArea(piece.outer) > 0, "outline not counter-clockwise");
  int64_t expected_area = TwiceArea(piece.outer);
  for (const auto& hole : piece.holes) {
    Require(TwiceArea(hole) < 0, "hole not clockwise");
    expected_area += TwiceArea(hole);
  }

  std::vector<int> loop = BridgeHoles(piece);
  std::vector<Tri> tris;
  while (loop.size() > 3) {
    const size_t n = loop.size();
    double best_quality = -1.0;
    size_t best = n;
    for (size_t i = 0; i < n; ++i) {
      const int ia = loop[(i + n - 1) % n], ib = loop[i], ic = loop[(i + 1) % n];
      const Point2 a = pts[ia], b = pts[ib], c = pts[ic];
      if (Cross(a, b, c) <= 0) continue;
      bool empty = true;
      for (size_t k = 0; k < n && empty; ++k) {
        const int ik = loop[k];
        if (ik == ia || ik == ib || ik == ic) continue;
        if (InsideOrOnTriangle(a, b, c, pts[ik])) empty = false;
      }
      if (!empty) continue;
      const double q = Quality(a, b, c);
      if (q > best_quality) {
        best_quality = q;
        best = i;
      }
    }
    Require(best < n, "no ear left");
    tris.push_back({loop[(best + n - 1) % n], loop[best], loop[(best + 1) % n]});
    loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(best));
  }
  tris.push_back({loop[0], loop[1], loop[2]});

  int64_t area = 0;
  for (const Tri& t : tris) {
    const int64_t a2 = Cross(pts[t.a], pts[t.b], pts[t.c]);
    Require(a2 > 0, "flat or reversed triangle");
    area += a2;
  }
  Require(area == expected_area, "triangles do not cover the piece");
  for (size_t i = 0; i < tris.size(); ++i) {
    const Point2 t[3] = {pts[tris[i].a], pts[tris[i].b], pts[tris[i].c]};
    for (size_t j = i + 1; j < tris.size(); ++j) {
      const Point2 s[3] = {pts[tris[j].a], pts[tris[j].b], pts[tris[j].c]};
      Require(!TrianglesOverlap(t, s), "overlapping triangles");
    }
  }
  return tris;
}

// ---------------------------------------------------------------------------------------
// Mesh1: "QUAVEL". Capitals 107 units high (z -54..53) over x -92..92; vertical stems are
// narrow and bars tall because the first object scene shows the block about three times
// wider than high. Seen from y = 0 the word reads left to right, upright.

constexpr int kLetterDepth = 50;

// Points of an elliptical arc from angle `from` to `to` (degrees), both ends included.
std::vector<Point2> Arc(double cx, double cz, double rx, double rz, double from, double to,
                        int steps) {
  std::vector<Point2> out;
  for (int i = 0; i <= steps; ++i) {
    const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180.0;
    out.push_back({RoundStable(cx + rx * std::cos(a)), RoundStable(cz + rz * std::sin(a))});
  }
  return out;
}

Piece LetterQ() {
  // A ring around (-73, 0) with a tail leaving it to the lower right: the tail takes the
  // place of the ring points between -44 and -24 degrees.
  constexpr int kOuterSteps = 40;
  constexpr int kInnerSteps = 22;
  const std::vector<Point2> ring = Arc(-73, 0, 19, 53, -90, 270, kOuterSteps);
  Piece q;
  bool tail_done = false;
  for (int i = 0; i < kOuterSteps; ++i) {
    const double angle = -90.0 + 360.0 * i / kOuterSteps;
    if (angle > -44.0 && angle < -24.0) {
      if (!tail_done) q.outer.insert(q.outer.end(), {{-53, -54}, {-45, -54}});
      tail_done = true;
      continue;
    }
    q.outer.push_back(ring[i]);
  }
  std::vector<Point2> hole = Arc(-73, 0, 12, 36, 270, -90, kInnerSteps);
  hole.pop_back();  // the closing point repeats the first
  q.holes.push_back(hole);
  return q;
}

Piece LetterU() {
  Piece u;
  u.outer = {{-42, 53}, {-42, 16}};
  for (const Point2& p : Arc(-29, -20, 13, 34, 180, 360, 11)) u.outer.push_back(p);
  u.outer.insert(u.outer.end(), {{-16, 16}, {-16, 53}, {-23, 53}, {-23, 16}});
  for (const Point2& p : Arc(-29, -20, 6, 18, 360, 180, 10)) u.outer.push_back(p);
  u.outer.insert(u.outer.end(), {{-35, 16}, {-35, 53}});
  return u;
}

Piece LettersAV() {
  // /\/ : the right leg of the A is the left arm of the V.
  Piece av;
  av.outer = {{-10, -54}, {-2, -54}, {1, -32},  {13, -32}, {16, -54}, {24, -54}, {31, 0}, {37, 53},
              {29, 53},   {25, 16},  {20, -21}, {15, 16},  {11, 53},  {3, 53},   {-3, 0}};
  av.holes.push_back({{3, -18}, {7, 19}, {11, -18}});
  return av;
}

Piece LettersEL() {
  // The bottom bar of the E runs on into the foot of the L.
  Piece el;
  el.outer = {{42, -54}, {92, -54}, {92, -37}, {73, -37}, {73, 8},  {73, 53}, {66, 53},
              {66, 8},   {66, -37}, {49, -37}, {49, -9},  {58, -9}, {58, 8},  {49, 8},
              {49, 36},  {60, 36},  {60, 53},  {42, 53},  {42, 0}};
  return el;
}

// Texture coordinates of the letter block: its front face mapped onto u 8..255, v 0..239.
Vertex LetterVertex(int x, int y, int z) {
  const int u = 8 + ((x + 92) * 247 + 92) / 184;
  const int v = ((53 - z) * 239 + 53) / 107;
  return {x, y, z, u, v};
}

int FindVertex(const MeshData& mesh, int x, int y, int z) {
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    if (v.x == x && v.y == y && v.z == z) return static_cast<int>(i);
  }
  Fail("no vertex at the requested place");
}

// Adds `middle` on the edge p-q, splitting both faces that share the edge.
void SplitEdge(MeshData& mesh, int p, int q, const Vertex& middle) {
  const int m = static_cast<int>(mesh.vertices.size());
  mesh.vertices.push_back(middle);
  int split = 0;
  const size_t face_count = mesh.faces.size();
  for (size_t j = 0; j < face_count; ++j) {
    int f[3] = {mesh.faces[j].a, mesh.faces[j].b, mesh.faces[j].c};
    for (int e = 0; e < 3; ++e) {
      const int from = f[e], to = f[(e + 1) % 3], other = f[(e + 2) % 3];
      if ((from == p && to == q) || (from == q && to == p)) {
        mesh.faces[j] = {from, m, other};
        mesh.faces.push_back({m, to, other});
        ++split;
        break;
      }
    }
  }
  Require(split == 2, "edge to split is not shared by two faces");
}

// Splits the largest of faces first..last - 1 that lies in the plane y = `cap_y` into
// three around a vertex near its centre, moved `inward` along y.
void SinkCapVertex(MeshData& mesh, size_t first, size_t last, int cap_y, int inward) {
  size_t best = mesh.faces.size();
  int64_t best_area = 0;
  for (size_t j = first; j < last; ++j) {
    const Face& f = mesh.faces[j];
    const Vertex &a = mesh.vertices[f.a], &b = mesh.vertices[f.b], &c = mesh.vertices[f.c];
    if (a.y != cap_y || b.y != cap_y || c.y != cap_y) continue;
    const int64_t area = std::llabs(Cross({a.x, a.z}, {b.x, b.z}, {c.x, c.z}));
    if (area > best_area) {
      best_area = area;
      best = j;
    }
  }
  Require(best < mesh.faces.size(), "no cap face");
  const Face f = mesh.faces[best];
  const Vertex &a = mesh.vertices[f.a], &b = mesh.vertices[f.b], &c = mesh.vertices[f.c];
  const Point2 centre = {RoundStable((a.x + b.x + c.x) / 3.0 + 0.25),
                         RoundStable((a.z + b.z + c.z) / 3.0 + 0.25)};
  const int64_t s1 = Cross({a.x, a.z}, {b.x, b.z}, centre);
  const int64_t s2 = Cross({b.x, b.z}, {c.x, c.z}, centre);
  const int64_t s3 = Cross({c.x, c.z}, {a.x, a.z}, centre);
  Require((s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0),
          "cap vertex not inside its face");
  const int m = static_cast<int>(mesh.vertices.size());
  mesh.vertices.push_back(LetterVertex(centre.x, cap_y + inward, centre.z));
  mesh.faces[best] = {f.a, f.b, m};
  mesh.faces.push_back({f.b, f.c, m});
  mesh.faces.push_back({f.c, f.a, m});
}

MeshData BuildMesh1() {
  MeshData mesh;
  std::vector<std::pair<size_t, size_t>> caps;  // each piece's cap faces, first..last - 1
  for (const Piece& piece : {LetterQ(), LetterU(), LettersAV(), LettersEL()}) {
    const std::vector<Point2> pts = Corners(piece);
    const int n = static_cast<int>(pts.size());
    const int front = static_cast<int>(mesh.vertices.size());  // y = 0, faces the viewer
    const int back = front + n;                                // y = kLetterDepth
    const size_t first_cap = mesh.faces.size();
    for (const Point2& p : pts) mesh.vertices.push_back(LetterVertex(p.x, 0, p.z));
    for (const Point2& p : pts) mesh.vertices.push_back(LetterVertex(p.x, kLetterDepth, p.z));

    // Counter-clockwise in (x, z) means a normal towards -y, so the front cap keeps that
    // order and the back cap reverses it.
    for (const Tri& t : Triangulate(piece)) {
      mesh.faces.push_back({front + t.a, front + t.b, front + t.c});
      mesh.faces.push_back({back + t.a, back + t.c, back + t.b});
    }
    caps.push_back({first_cap, mesh.faces.size()});

    // Side walls: the piece lies left of every loop's direction, so the wall faces right.
    int start = 0;
    std::vector<size_t> sizes = {piece.outer.size()};
    for (const auto& hole : piece.holes) sizes.push_back(hole.size());
    for (size_t size : sizes) {
      const int m = static_cast<int>(size);
      for (int i = 0; i < m; ++i) {
        const int j = start + (i + 1) % m;
        const int k = start + i;
        mesh.faces.push_back({front + k, back + k, front + j});
        mesh.faces.push_back({front + j, back + k, back + j});
      }
      start += m;
    }
  }

  // Both caps of a prism have the same corners, so prisms alone always have an even vertex
  // count; the 269th vertex halves the vertical edge at the E's lower left corner.
  // Each cap carries one vertex inside, sunk a unit into the letter, in its largest
  // triangle: the faces around it lie almost flat, so its normal keeps nearly the whole
  // length (every other vertex sits on an edge between perpendicular faces).
  for (const auto& [first, last] : caps) {
    SinkCapVertex(mesh, first, last, 0, 1);
    SinkCapVertex(mesh, first, last, kLetterDepth, -1);
  }
  SplitEdge(mesh, FindVertex(mesh, 42, 0, -54), FindVertex(mesh, 42, kLetterDepth, -54),
            LetterVertex(42, kLetterDepth / 2, -54));
  return mesh;
}

// ---------------------------------------------------------------------------------------
// Mesh2: the sphere. Poles on the z axis (z = +-139), ten rings of 22 vertices at equal
// steps of latitude, all rings starting at the same longitude. The radii along x and y are
// chosen so that the ring vertices reach exactly x -113..160 and y -146..128 around the
// centre (23.5, -9, 0). u follows the longitude, v the latitude from 9 at the -z pole (the
// far side, which the last scene shows from inside) to 246 at the +z pole.

constexpr int kSphereRings = 10;
constexpr int kSphereSegments = 22;

MeshData BuildMesh2() {
  const double pi = std::numbers::pi;
  const double widest = std::sin(pi * 5 / (kSphereRings + 1));  // rings 5 and 6
  const double rx = 136.5 / widest;
  const double ry = 137.0 / (widest * widest);  // sin of longitudes 5 and 6 equals `widest`
  const double rz = 139.0;
  auto v_of_ring = [](int j) { return 246 - (237 * j + 5) / 11; };  // j = 0 (+z) .. 11 (-z)

  MeshData mesh;
  mesh.vertices.push_back({24, -9, 139, 127, v_of_ring(0)});
  for (int j = 1; j <= kSphereRings; ++j) {
    const double theta = pi * j / (kSphereRings + 1);
    for (int k = 0; k < kSphereSegments; ++k) {
      const double phi = 2 * pi * k / kSphereSegments;
      mesh.vertices.push_back({RoundStable(23.5 + rx * std::sin(theta) * std::cos(phi)),
                               RoundStable(-9.0 + ry * std::sin(theta) * std::sin(phi)),
                               RoundStable(rz * std::cos(theta)), 2 + (250 * k + 10) / 21,
                               v_of_ring(j)});
    }
  }
  mesh.vertices.push_back({24, -9, -139, 127, v_of_ring(kSphereRings + 1)});

  auto ring = [](int j, int k) { return 1 + (j - 1) * kSphereSegments + k % kSphereSegments; };
  const int south = 1 + kSphereRings * kSphereSegments;
  for (int k = 0; k < kSphereSegments; ++k) mesh.faces.push_back({0, ring(1, k), ring(1, k + 1)});
  for (int j = 1; j < kSphereRings; ++j) {
    for (int k = 0; k < kSphereSegments; ++k) {
      mesh.faces.push_back({ring(j, k), ring(j + 1, k), ring(j, k + 1)});
      mesh.faces.push_back({ring(j + 1, k), ring(j + 1, k + 1), ring(j, k + 1)});
    }
  }
  for (int k = 0; k < kSphereSegments; ++k) {
    mesh.faces.push_back({south, ring(kSphereRings, k + 1), ring(kSphereRings, k)});
  }
  return mesh;
}

// ---------------------------------------------------------------------------------------
// Mesh3: the coil. 47 seven-cornered cross-sections, 16 to the turn (almost three turns),
// each in the plane through the z axis; the tube's outermost edge lies at radius 62. The
// ends are closed by flat heptagons. u runs 0..165 along the tube, v 74..255 around it.

constexpr int kCoilRings = 47;
constexpr int kCoilSides = 7;
constexpr int kCoilRingsPerTurn = 16;
constexpr double kCoilBeside = 0.6;  // of a regular heptagon's corner spacing

// Angle of corner k of the coil's cross-section: the corners next to the outermost one
// (k = 0) stand closer to it than a regular heptagon's, so the outer wall is flatter
// there; the other corners share the rest of the turn evenly.
double CoilCornerAngle(int k) {
  const double pi = std::numbers::pi;
  const double beside = kCoilBeside * 2 * pi / kCoilSides;
  if (k == 0) return 0;
  return beside + (k - 1) * (2 * pi - 2 * beside) / (kCoilSides - 2);
}

MeshData BuildMesh3() {
  const double pi = std::numbers::pi;
  const double tube = 15.0;
  const double centre = 62.0 - tube;
  double reach = 0;  // highest corner of the cross-section
  for (int k = 0; k < kCoilSides; ++k) reach = std::max(reach, std::sin(CoilCornerAngle(k)));
  // The lowest point rounds to -11 and the highest is 210; the small lift keeps the middle
  // ring's outermost vertex off 99.5.
  const double z_first = -10.8 + tube * reach;
  const double z_last = 210.0 - tube * reach;

  MeshData mesh;
  for (int i = 0; i < kCoilRings; ++i) {
    const double phi = 2 * pi * i / kCoilRingsPerTurn;
    const double zc = z_first + (z_last - z_first) * i / (kCoilRings - 1);
    for (int k = 0; k < kCoilSides; ++k) {
      const double alpha = CoilCornerAngle(k);
      const double r = centre + tube * std::cos(alpha);
      mesh.vertices.push_back({RoundStable(r * std::cos(phi)), RoundStable(r * std::sin(phi)),
                               RoundStable(zc + tube * std::sin(alpha)),
                               (165 * i + 23) / (kCoilRings - 1), 74 + (181 * k + 3) / 6});
    }
  }
  auto at = [](int i, int k) { return i * kCoilSides + k % kCoilSides; };
  for (int i = 0; i + 1 < kCoilRings; ++i) {
    for (int k = 0; k < kCoilSides; ++k) {
      mesh.faces.push_back({at(i, k), at(i + 1, k), at(i, k + 1)});
      mesh.faces.push_back({at(i + 1, k), at(i + 1, k + 1), at(i, k + 1)});
    }
  }
  for (int k = 1; k + 1 < kCoilSides; ++k) {
    mesh.faces.push_back({at(0, 0), at(0, k), at(0, k + 1)});
    mesh.faces.push_back({at(kCoilRings - 1, 0), at(kCoilRings - 1, k + 1), at(kCoilRings - 1, k)});
  }
  return mesh;
}

// ---------------------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void WriteMesh(const std::string& path, const MeshData& mesh, size_t vertex_count,
               size_t face_count, int index_bytes) {
  Require(mesh.vertices.size() == vertex_count,
          path + ": wrong vertex count " + std::to_string(mesh.vertices.size()));
  Require(mesh.faces.size() == face_count,
          path + ": wrong face count " + std::to_string(mesh.faces.size()));
  const int max_index = index_bytes == 1 ? 0xFF : 0xFFFF;
  Require(static_cast<int>(vertex_count) - 1 <= max_index, path + ": indices too wide");
  std::vector<uint8_t> out;
  for (const Vertex& v : mesh.vertices) {
    for (int c : {v.x, v.y, v.z}) {
      Require(c >= -32768 && c <= 32767, path + ": coordinate out of range");
      Put16(out, c);
    }
    Require(v.u >= 0 && v.u <= 255 && v.v >= 0 && v.v <= 255, path + ": bad texture coordinate");
    out.push_back(static_cast<uint8_t>(v.u));
    out.push_back(static_cast<uint8_t>(v.v));
  }
  for (const Face& f : mesh.faces) {
    for (int i : {f.a, f.b, f.c}) {
      if (index_bytes == 1) {
        out.push_back(static_cast<uint8_t>(i));
      } else {
        Put16(out, i);
      }
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  Require(static_cast<bool>(file), "cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_meshes OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  WriteMesh(dir + "/mesh1.bin", BuildMesh1(), 269, 530, 2);
  WriteMesh(dir + "/mesh2.bin", BuildMesh2(), 222, 440, 1);
  WriteMesh(dir + "/mesh3.bin", BuildMesh3(), 329, 654, 2);
  return 0;
}
