// Painter's-method drawing of a mesh: face list, depth sort, edge walking into per-row
// tables, and the span filler that adds a texture texel to an environment texel.
#include "engine3d/raster.h"

#include <algorithm>
#include <array>

#include "core/pages.h"
#include "engine3d/transform.h"

namespace intro {

int16_t FaceKeys[MaxFaces];
uint16_t FaceOrder[MaxFaces];
int16_t EnvCenterX = 127, EnvCenterY = 127;

SpanExtent SpanExtents[kSpanRows];
SpanEnds EnvSpans[kSpanRows];
SpanEnds TexSpans[kSpanRows];

namespace {

constexpr int kRowBytes = 320;
constexpr int16_t kNoLeft = 32767, kNoRight = -32767;
constexpr int16_t kCenterX = 127, kCenterY = 127;

// Steps of 8.8 accumulators from a start value to an end value over `count` pixels:
// trunc(w / count) with w = (end - start) * 256 wrapped to 16 bits, so a map coordinate
// can run round the other way. An edge or a row needs four of them with one count, so
// the division is a multiplication by m = floor(2^32 / count) + 1: floor(w * m / 2^32)
// is floor(w / count) for w >= 0 and one less than trunc(w / count) for w < 0, exactly,
// because |w| * count < 2^32 (|w| <= 32768, count < 65536).
constexpr int kReciprocalCount = 1024;
constexpr std::array<int64_t, kReciprocalCount> kReciprocals = [] {
  std::array<int64_t, kReciprocalCount> r{};
  for (int d = 1; d < kReciprocalCount; ++d) r[d] = (int64_t{1} << 32) / d + 1;
  return r;
}();

class StepDivider {
 public:
  explicit StepDivider(int count)
      : reciprocal_(count < kReciprocalCount ? kReciprocals[count]
                                             : (int64_t{1} << 32) / count + 1) {}

  int32_t Step(int start, int end) const {
    const int32_t wide = static_cast<int16_t>((end - start) * 256);
    return static_cast<int32_t>((wide * reciprocal_) >> 32) + (wide < 0 ? 1 : 0);
  }

 private:
  int64_t reciprocal_;
};

// An 8.8 accumulator at the start of an edge or a span; only its low 16 bits count.
inline uint32_t Fixed(int value) { return static_cast<uint32_t>(value) << 8; }

// The four 8.8 accumulators a span or an edge carries, and their steps.
struct Coords {
  uint32_t u, v, eu, ev;
};
struct Steps {
  int32_t u, v, eu, ev;
};

// Two 8.8 accumulators advanced by one 64-bit addition: the first in bits 0..15, the
// second in bits 32..47, each step added as its 16-bit two's complement. A field's carry
// goes into the bits above it, which gather at most one carry per step (at most 65,535
// before the last use) and are never read, so each field wraps as a 16-bit value would.
struct AccumulatorPair {
  uint64_t value, step;

  AccumulatorPair(uint32_t low, uint32_t high, int32_t low_step, int32_t high_step)
      : value((low & 0xFFFF) | (uint64_t{high & 0xFFFF} << 32)),
        step((static_cast<uint32_t>(low_step) & 0xFFFF) |
             (uint64_t{static_cast<uint32_t>(high_step) & 0xFFFF} << 32)) {}

  // The integer parts, 0..255.
  int16_t Low() const { return static_cast<int16_t>((value >> 8) & 0xFF); }
  int16_t High() const { return static_cast<int16_t>((value >> 40) & 0xFF); }
  // (high & 0xFF00) | (low >> 8): the map offset of (column low, row high).
  uint32_t MapOffset() const {
    return static_cast<uint32_t>((value >> 32) & 0xFF00) |
           static_cast<uint32_t>((value >> 8) & 0xFF);
  }
  void Advance() { value += step; }
};

// Texture (u, v) and environment (eu, ev) accumulators of an edge or a span.
struct MapCoords {
  AccumulatorPair texture, environment;

  MapCoords(const Coords& c, const Steps& s)
      : texture(c.u, c.v, s.u, s.v), environment(c.eu, c.ev, s.eu, s.ev) {}
  void Advance() {
    texture.Advance();
    environment.Advance();
  }
};

inline void Plot(int x, int row, const MapCoords& c) {
  if (static_cast<unsigned>(row) >= static_cast<unsigned>(kSpanRows)) return;
  SpanExtent& extent = SpanExtents[row];
  if (x > extent.right) {
    extent.right = static_cast<int16_t>(x);
    EnvSpans[row].right_column = c.environment.Low();
    EnvSpans[row].right_row = c.environment.High();
    TexSpans[row].right_column = c.texture.Low();
    TexSpans[row].right_row = c.texture.High();
  }
  if (x < extent.left) {
    extent.left = static_cast<int16_t>(x);
    EnvSpans[row].left_column = c.environment.Low();
    EnvSpans[row].left_row = c.environment.High();
    TexSpans[row].left_column = c.texture.Low();
    TexSpans[row].left_row = c.texture.High();
  }
}

// Moves a left-clipped span's accumulator to the first visible column; the step then
// grows by skip/512 of itself.
inline void ClipStart(int skip, uint32_t& accumulator, int32_t& step) {
  const int32_t advance = skip * step;
  accumulator += static_cast<uint32_t>(advance);
  step = static_cast<int16_t>(step + static_cast<int16_t>(advance >> 9));
}

struct Columns {
  int first, last;
};

Columns StyleColumns(DrawStyle style) {
  switch (style) {
    case DrawStyle::NarrowStyle:
      return {1, 159};
    case DrawStyle::WideStyle:
      return {1, 319};
    case DrawStyle::TexturedStyle:
      break;
  }
  return {0, 319};
}

// The Pages DrawMesh paints into and reads from.
struct Maps {
  uint8_t* target = PageBytes(PageA);
  const uint8_t* texture = PageBytes(PageC);
  const uint8_t* environment = PageBytes(PageB);
};

// Paints rows top..bottom-1 (row top alone when the two are equal) from the edge tables.
void FillRows(int top, int bottom, Columns columns, const Maps& maps) {
  const uint8_t* const texture = maps.texture;
  const uint8_t* const environment = maps.environment;
  const int last_row = top == bottom ? top : bottom - 1;
  for (int row = top; row <= last_row; ++row) {
    const int left = SpanExtents[row].left;
    const int right = SpanExtents[row].right;
    if (left > columns.last || right < columns.first) continue;
    const SpanEnds& env = EnvSpans[row];
    const SpanEnds& tex = TexSpans[row];
    Coords c = {Fixed(tex.left_column), Fixed(tex.left_row), Fixed(env.left_column),
                Fixed(env.left_row)};
    Steps s = {0, 0, 0, 0};
    const int len = right - left;
    if (len != 0) {
      const StepDivider over(len);
      s = {over.Step(tex.left_column, tex.right_column), over.Step(tex.left_row, tex.right_row),
           over.Step(env.left_column, env.right_column), over.Step(env.left_row, env.right_row)};
    }
    int start = left;
    if (left < columns.first) {
      const int skip = columns.first - left;
      ClipStart(skip, c.u, s.u);
      ClipStart(skip, c.v, s.v);
      ClipStart(skip, c.eu, s.eu);
      ClipStart(skip, c.ev, s.ev);
      start = columns.first;
    }
    const int end = right < columns.last ? right : columns.last;

    MapCoords span(c, s);
    uint8_t* const out = maps.target + row * kRowBytes;
    for (int x = start; x <= end; ++x) {
      out[x] = static_cast<uint8_t>(texture[span.texture.MapOffset()] +
                                    environment[span.environment.MapOffset()]);
      span.Advance();
    }
  }
}

bool Listed(int16_t nz, DrawStyle style) {
  return style == DrawStyle::TexturedStyle ? nz > 0 : nz < 0;
}

int16_t ClampRow(int16_t y) {
  if (y >= kSpanRows) return kSpanRows - 1;
  if (y < 0) return 0;
  return y;
}

}  // namespace

void SortFaces(int16_t left, int16_t right) {
  int i = left, j = right;
  const int16_t pivot = FaceKeys[static_cast<uint16_t>(left + right) >> 1];
  do {
    while (FaceKeys[i] < pivot) ++i;
    while (pivot < FaceKeys[j]) --j;
    if (i <= j) {
      const int16_t key = FaceKeys[i];
      FaceKeys[i] = FaceKeys[j];
      FaceKeys[j] = key;
      const uint16_t face = FaceOrder[i];
      FaceOrder[i] = FaceOrder[j];
      FaceOrder[j] = face;
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) SortFaces(left, static_cast<int16_t>(j));
  if (i < right) SortFaces(static_cast<int16_t>(i), right);
}

void WalkEdge(const EdgePoint& from, const EdgePoint& to) {
  const int dx = to.x < from.x ? from.x - to.x : to.x - from.x;
  const int sx = to.x < from.x ? -1 : 1;
  const int dy = to.y < from.y ? from.y - to.y : to.y - from.y;
  const int sy = to.y < from.y ? -1 : 1;
  const bool x_major = dy < dx;
  const int d = x_major ? dx : dy;
  Steps s = {0, 0, 0, 0};
  if (d != 0) {
    const StepDivider over(d);
    s = {over.Step(from.u, to.u), over.Step(from.v, to.v), over.Step(from.eu, to.eu),
         over.Step(from.ev, to.ev)};
  }
  MapCoords c({Fixed(from.u), Fixed(from.v), Fixed(from.eu), Fixed(from.ev)}, s);
  // The minor axis moves when err goes below zero; the masks keep that free of branches.
  int err = d >> 1;
  int x = from.x, row = from.y;
  if (x_major) {
    for (int n = 0; n <= d; ++n) {
      Plot(x, row, c);
      x += sx;
      c.Advance();
      err -= dy;
      const int below = err >> 31;
      row += sy & below;
      err += dx & below;
    }
  } else {
    for (int n = 0; n <= d; ++n) {
      Plot(x, row, c);
      row += sy;
      c.Advance();
      err -= dx;
      const int below = err >> 31;
      x += sx & below;
      err += dy & below;
    }
  }
}

void FillSpans(int16_t top, int16_t bottom, DrawStyle style) {
  FillRows(top, bottom, StyleColumns(style), Maps());
}

void DrawMesh(const Mesh& mesh, DrawStyle style) {
  int n = 0;
  for (int j = 0; j < mesh.face_count; ++j) {
    if (!Listed(RotatedFaceNormals[j].z, style)) continue;
    const uint16_t* face = mesh.faces + 3 * j;
    FaceKeys[n] = static_cast<int16_t>(RotatedVertices[face[0]].z + RotatedVertices[face[1]].z +
                                       RotatedVertices[face[2]].z);
    FaceOrder[n] = static_cast<uint16_t>(j);
    ++n;
  }
  if (n == 0) return;
  SortFaces(0, static_cast<int16_t>(n - 1));

  const bool textured = style == DrawStyle::TexturedStyle;
  const int16_t center_x = textured ? EnvCenterX : kCenterX;
  const int16_t center_y = textured ? EnvCenterY : kCenterY;
  const Columns columns = StyleColumns(style);
  const Maps maps;
  for (int position = n - 1; position >= 0; --position) {
    const uint16_t* face = mesh.faces + 3 * FaceOrder[position];
    EdgePoint p[3];
    for (int k = 0; k < 3; ++k) {
      const uint16_t vertex = face[k];
      p[k] = {ScreenVertices[vertex].x,
              ScreenVertices[vertex].y,
              mesh.vertices[vertex].u,
              mesh.vertices[vertex].v,
              static_cast<int16_t>(center_x - RotatedVertexNormals[vertex].x),
              static_cast<int16_t>(center_y - RotatedVertexNormals[vertex].y)};
    }
    const int16_t top = std::min({p[0].y, p[1].y, p[2].y});
    const int16_t bottom = std::max({p[0].y, p[1].y, p[2].y});
    // A triangle wholly above, below, left or right of the window fills no pixel.
    if (bottom < 0 || top >= kSpanRows || std::max({p[0].x, p[1].x, p[2].x}) < columns.first ||
        std::min({p[0].x, p[1].x, p[2].x}) > columns.last) {
      continue;
    }
    const int16_t first_row = ClampRow(top), last_row = ClampRow(bottom);
    for (int row = first_row; row <= last_row; ++row) SpanExtents[row] = {kNoLeft, kNoRight};
    WalkEdge(p[0], p[1]);
    WalkEdge(p[1], p[2]);
    WalkEdge(p[2], p[0]);
    FillRows(first_row, last_row, columns, maps);
  }
}

}  // namespace intro
