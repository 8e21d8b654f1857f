#include "engine3d/raster_plain.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine3d/transform.h"

namespace intro::plain {

Row rows[kSpanRows];
int16_t keys[MaxFaces];
uint16_t order[MaxFaces];

namespace {

struct Window {
  int first, last;
};

Window WindowOf(DrawStyle style) {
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

// |v| in 16 bits.
int16_t Abs16(int v) {
  const int16_t w = static_cast<int16_t>(v);
  return static_cast<int16_t>(w < 0 ? -w : w);
}

// trunc(w / count) with w = (end - start) * 256 taken in 16 bits as a signed number.
int16_t Step(int start, int end, int count) {
  if (count == 0) return 0;
  const int16_t w = static_cast<int16_t>((end - start) * 256);
  return static_cast<int16_t>(w / count);
}

void Plot(int x, int row, uint16_t u, uint16_t v, uint16_t eu, uint16_t ev) {
  if (row < 0 || row > 199) return;
  Row& r = rows[row];
  if (x > r.right) {
    r.right = x;
    r.env.right_column = eu >> 8;
    r.env.right_row = ev >> 8;
    r.tex.right_column = u >> 8;
    r.tex.right_row = v >> 8;
  }
  if (x < r.left) {
    r.left = x;
    r.env.left_column = eu >> 8;
    r.env.left_row = ev >> 8;
    r.tex.left_column = u >> 8;
    r.tex.left_row = v >> 8;
  }
}

// Moves a clipped accumulator by skip steps and grows the step by (skip * step) >> 9.
void Clip(int skip, uint16_t& accumulator, int16_t& step) {
  const int32_t product = skip * step;
  accumulator = static_cast<uint16_t>(accumulator + product);
  step = static_cast<int16_t>(step + static_cast<int16_t>(product >> 9));
}

void Sort(int l, int r) {
  int i = l, j = r;
  const int16_t pivot = keys[static_cast<uint16_t>(l + r) >> 1];
  do {
    while (keys[i] < pivot) ++i;
    while (pivot < keys[j]) --j;
    if (i <= j) {
      std::swap(keys[i], keys[j]);
      std::swap(order[i], order[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) Sort(l, j);
  if (i < r) Sort(i, r);
}

int Clamp(int y) { return y >= 200 ? 199 : y < 0 ? 0 : y; }

}  // namespace

void Walk(const EdgePoint& p0, const EdgePoint& p1) {
  uint16_t eu = static_cast<uint16_t>(p0.eu * 256), ev = static_cast<uint16_t>(p0.ev * 256);
  uint16_t u = static_cast<uint16_t>(p0.u * 256), v = static_cast<uint16_t>(p0.v * 256);
  const int16_t dx = Abs16(p1.x - p0.x), dy = Abs16(p1.y - p0.y);
  const int sx = p1.x < p0.x ? -1 : 1, sy = p1.y < p0.y ? -1 : 1;
  const bool x_major = dy < dx;
  const int16_t d = x_major ? dx : dy;
  const int16_t s_eu = Step(p0.eu, p1.eu, d), s_ev = Step(p0.ev, p1.ev, d);
  const int16_t s_u = Step(p0.u, p1.u, d), s_v = Step(p0.v, p1.v, d);
  int16_t err = static_cast<int16_t>(d >> 1), row = p0.y, x = p0.x;
  for (int n = 0; n <= d; ++n) {
    Plot(x, row, u, v, eu, ev);
    if (x_major) {
      x = static_cast<int16_t>(x + sx);
    } else {
      row = static_cast<int16_t>(row + sy);
    }
    eu = static_cast<uint16_t>(eu + s_eu);
    ev = static_cast<uint16_t>(ev + s_ev);
    u = static_cast<uint16_t>(u + s_u);
    v = static_cast<uint16_t>(v + s_v);
    if (x_major) {
      err = static_cast<int16_t>(err - dy);
      if (err < 0) {
        row = static_cast<int16_t>(row + sy);
        err = static_cast<int16_t>(err + dx);
      }
    } else {
      err = static_cast<int16_t>(err - dx);
      if (err < 0) {
        x = static_cast<int16_t>(x + sx);
        err = static_cast<int16_t>(err + dy);
      }
    }
  }
}

void Fill(int top, int bottom, DrawStyle style, uint8_t* target, const uint8_t* texture,
          const uint8_t* environment) {
  const Window w = WindowOf(style);
  const int last = top == bottom ? top : bottom - 1;
  for (int r = top; r <= last; ++r) {
    const Row& row = rows[r];
    if (row.left > w.last || row.right < w.first) continue;
    const int16_t len = static_cast<int16_t>(row.right - row.left);
    uint16_t eu = static_cast<uint16_t>(row.env.left_column * 256);
    uint16_t ev = static_cast<uint16_t>(row.env.left_row * 256);
    uint16_t u = static_cast<uint16_t>(row.tex.left_column * 256);
    uint16_t v = static_cast<uint16_t>(row.tex.left_row * 256);
    int16_t s_eu = 0, s_ev = 0, s_u = 0, s_v = 0;
    if (len != 0) {
      s_eu = Step(row.env.left_column, row.env.right_column, len);
      s_ev = Step(row.env.left_row, row.env.right_row, len);
      s_u = Step(row.tex.left_column, row.tex.right_column, len);
      s_v = Step(row.tex.left_row, row.tex.right_row, len);
    }
    int start = row.left;
    if (row.left < w.first) {
      const int16_t skip = static_cast<int16_t>(w.first - row.left);
      Clip(skip, eu, s_eu);
      Clip(skip, ev, s_ev);
      Clip(skip, u, s_u);
      Clip(skip, v, s_v);
      start = w.first;
    }
    const int end = std::min(row.right, w.last);
    for (int x = start; x <= end; ++x) {
      target[r * 320 + x] = static_cast<uint8_t>(texture[(v & 0xFF00) | (u >> 8)] +
                                                 environment[(ev & 0xFF00) | (eu >> 8)]);
      eu = static_cast<uint16_t>(eu + s_eu);
      ev = static_cast<uint16_t>(ev + s_ev);
      u = static_cast<uint16_t>(u + s_u);
      v = static_cast<uint16_t>(v + s_v);
    }
  }
}

// DrawMesh from the engine's arrays of the current frame; returns the listed count.
int Draw(const Mesh& mesh, DrawStyle style, uint8_t* target, const uint8_t* texture,
         const uint8_t* environment) {
  int n = 0;
  for (int j = 0; j < mesh.face_count; ++j) {
    const int16_t nz = RotatedFaceNormals[j].z;
    if (style == DrawStyle::TexturedStyle ? nz <= 0 : nz >= 0) continue;
    const uint16_t* f = mesh.faces + 3 * j;
    keys[n] = static_cast<int16_t>(RotatedVertices[f[0]].z + RotatedVertices[f[1]].z +
                                   RotatedVertices[f[2]].z);
    order[n] = static_cast<uint16_t>(j);
    ++n;
  }
  if (n > 0) Sort(0, n - 1);
  const bool textured = style == DrawStyle::TexturedStyle;
  const int16_t cx = textured ? EnvCenterX : 127, cy = textured ? EnvCenterY : 127;
  for (int position = n - 1; position >= 0; --position) {
    const uint16_t* f = mesh.faces + 3 * order[position];
    EdgePoint p[3];
    for (int k = 0; k < 3; ++k) {
      const int i = f[k];
      p[k] = {ScreenVertices[i].x,
              ScreenVertices[i].y,
              mesh.vertices[i].u,
              mesh.vertices[i].v,
              static_cast<int16_t>(cx - RotatedVertexNormals[i].x),
              static_cast<int16_t>(cy - RotatedVertexNormals[i].y)};
    }
    const int top = Clamp(std::min({p[0].y, p[1].y, p[2].y}));
    const int bottom = Clamp(std::max({p[0].y, p[1].y, p[2].y}));
    for (int r = top; r <= bottom; ++r) rows[r] = {32767, -32767, {}, {}};
    Walk(p[0], p[1]);
    Walk(p[1], p[2]);
    Walk(p[2], p[0]);
    Fill(top, bottom, style, target, texture, environment);
  }
  return n;
}

}  // namespace intro::plain
