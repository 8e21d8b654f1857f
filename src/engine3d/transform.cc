// Rotation by three table angles (z, then x, then y) and perspective projection,
// all in 16-bit integers with 2.14 fixed-point factors.
#include "engine3d/transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__) && !defined(INTRO_PLAIN_ROTATION)

// Points are turned eight at a time, their x, y and z in the 16-bit lanes of three
// vectors.
constexpr int kLanes = 8;

// m(a, b) in each 16-bit lane: bits 14..29 of the 32-bit product are the high half of
// the product shifted left by 2 and the top two bits of its low half.
inline __m128i FixedProducts(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 2),
                      _mm_srli_epi16(_mm_mullo_epi16(a, b), 14));
}

struct Lanes {
  __m128i x, y, z;
};

// Eight points of four 16-bit fields each (x, y, z and one more), two to a vector.
inline Lanes FromQuads(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab_low = _mm_unpacklo_epi16(a, b), ab_high = _mm_unpackhi_epi16(a, b);
  const __m128i cd_low = _mm_unpacklo_epi16(c, d), cd_high = _mm_unpackhi_epi16(c, d);
  const __m128i ab_xy = _mm_unpacklo_epi16(ab_low, ab_high);
  const __m128i ab_zw = _mm_unpackhi_epi16(ab_low, ab_high);
  const __m128i cd_xy = _mm_unpacklo_epi16(cd_low, cd_high);
  const __m128i cd_zw = _mm_unpackhi_epi16(cd_low, cd_high);
  return {_mm_unpacklo_epi64(ab_xy, cd_xy), _mm_unpackhi_epi64(ab_xy, cd_xy),
          _mm_unpacklo_epi64(ab_zw, cd_zw)};
}

// The last points of an array, fewer than a full set of lanes: gathered one by one,
// the missing lanes zero.
template <typename Point>
inline Lanes LoadTail(const Point* points, int first, int size) {
  alignas(16) int16_t x[kLanes] = {}, y[kLanes] = {}, z[kLanes] = {};
  for (int k = 0; first + k < size && k < kLanes; ++k) {
    x[k] = points[first + k].x;
    y[k] = points[first + k].y;
    z[k] = points[first + k].z;
  }
  return {_mm_load_si128(reinterpret_cast<const __m128i*>(x)),
          _mm_load_si128(reinterpret_cast<const __m128i*>(y)),
          _mm_load_si128(reinterpret_cast<const __m128i*>(z))};
}

// Points first..first+7 of `points`, which has `size` entries; entries past `count`
// are read but not used. Without eight (or, for three fields, nine) entries in reach,
// they are copied out one by one.
inline Lanes LoadLanes(const MeshVertex* points, int first, int size) {
  static_assert(sizeof(MeshVertex) == 8);
  if (first + kLanes <= size) {
    const __m128i* quads = reinterpret_cast<const __m128i*>(points + first);
    return FromQuads(_mm_loadu_si128(quads), _mm_loadu_si128(quads + 1), _mm_loadu_si128(quads + 2),
                     _mm_loadu_si128(quads + 3));
  }
  return LoadTail(points, first, size);
}

inline Lanes LoadLanes(const Vector3* points, int first, int size) {
  static_assert(sizeof(Vector3) == 6);
  if (first + kLanes < size) {
    // Eight bytes from each point: its x, y, z and the next point's x.
    const auto pair = [points](int k) {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(points + k)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(points + k + 1)));
    };
    return FromQuads(pair(first), pair(first + 2), pair(first + 4), pair(first + 6));
  }
  return LoadTail(points, first, size);
}

// Turns points[0..count-1] (an array of `size` entries) into turned[0..count-1], adding
// `offset`.
template <typename Point>
void RotatePoints(const Rotation& r, const Point* points, int count, int size, Vector3 offset,
                  Vector3* turned) {
  const __m128i cx = _mm_set1_epi16(r.cx), sx = _mm_set1_epi16(r.sx);
  const __m128i cy = _mm_set1_epi16(r.cy), sy = _mm_set1_epi16(r.sy);
  const __m128i cz = _mm_set1_epi16(r.cz), sz = _mm_set1_epi16(r.sz);
  const __m128i ox = _mm_set1_epi16(offset.x), oy = _mm_set1_epi16(offset.y);
  const __m128i oz = _mm_set1_epi16(offset.z);
  alignas(16) int16_t xs[kLanes], ys[kLanes], zs[kLanes];
  for (int first = 0; first < count; first += kLanes) {
    const Lanes p = LoadLanes(points, first, size);
    const __m128i x1 = _mm_add_epi16(FixedProducts(p.x, cz), FixedProducts(p.y, sz));
    const __m128i y1 = _mm_sub_epi16(FixedProducts(p.y, cz), FixedProducts(p.x, sz));
    const __m128i y2 = _mm_add_epi16(FixedProducts(y1, cx), FixedProducts(p.z, sx));
    const __m128i z2 = _mm_sub_epi16(FixedProducts(p.z, cx), FixedProducts(y1, sx));
    const __m128i x3 = _mm_sub_epi16(FixedProducts(x1, cy), FixedProducts(z2, sy));
    const __m128i z3 = _mm_add_epi16(FixedProducts(x1, sy), FixedProducts(z2, cy));
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_add_epi16(x3, ox));
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_add_epi16(y2, oy));
    _mm_store_si128(reinterpret_cast<__m128i*>(zs), _mm_add_epi16(z3, oz));
    for (int k = 0; k < kLanes && first + k < count; ++k) turned[first + k] = {xs[k], ys[k], zs[k]};
  }
}

#else  // one point at a time

template <typename Point>
void RotatePoints(const Rotation& r, const Point* points, int count, int, Vector3 offset,
                  Vector3* turned) {
  for (int i = 0; i < count; ++i) {
    const Vector3 p = Rotate(r, points[i].x, points[i].y, points[i].z);
    turned[i] = {static_cast<int16_t>(p.x + offset.x), static_cast<int16_t>(p.y + offset.y),
                 static_cast<int16_t>(p.z + offset.z)};
  }
}

#endif

}  // namespace

void RotateMesh(const Mesh& mesh, uint16_t angle_x, uint16_t angle_y, uint16_t angle_z) {
  const Rotation r = {CosineTable[angle_x], SineTable[angle_x],   CosineTable[angle_y],
                      SineTable[angle_y],   CosineTable[angle_z], SineTable[angle_z]};
  RotatePoints(r, mesh.vertices, mesh.vertex_count, mesh.vertex_count,
               {ObjectPosX, ObjectPosY, ObjectPosZ}, RotatedVertices);
  RotatePoints(r, VertexNormals, mesh.vertex_count, MaxVertices, {0, 0, 0}, RotatedVertexNormals);
  RotatePoints(r, FaceNormals, mesh.face_count, MaxFaces, {0, 0, 0}, RotatedFaceNormals);
}

void ProjectVertices() {
  for (int i = 0; i < MaxVertices; ++i) {
    const Vector3& v = RotatedVertices[i];
    const int16_t depth = static_cast<int16_t>(v.z + 4096);
    ScreenVertices[i] = {Project(v.x, depth, 160), Project(v.y, depth, 100)};
  }
}

}  // namespace intro
