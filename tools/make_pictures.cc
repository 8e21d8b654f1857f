// Writes the six built-in pictures as raw palette-index files (W*H bytes, row after row).
//
//   make_pictures OUT_DIR
//
// All art is computed with integer arithmetic and a private generator, so every build and
// every compiler writes the same bytes. The program checks each picture's index set before
// writing it and fails if one is off.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Image {
  Image(int w, int h, int fill)
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, static_cast<uint8_t>(fill)) {}
  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }

  int width;
  int height;
  std::vector<uint8_t> pixels;
};

// 32-bit linear congruential generator; the high bits pick the result.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed) {}
  // Uniform in 0..n-1.
  int Below(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((static_cast<uint64_t>(state_) * static_cast<uint32_t>(n)) >> 32);
  }
  // Uniform in -n..n.
  int Around(int n) { return Below(2 * n + 1) - n; }

 private:
  uint32_t state_;
};

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

int64_t Isqrt(int64_t n) {
  if (n <= 0) return 0;
  int64_t r = 0;
  int64_t bit = int64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= r + bit) {
      n -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Sine over one turn in 1024 steps, scaled by 16384, from a Taylor series in 2.30 fixed point.
class SineTable {
 public:
  SineTable() {
    constexpr int64_t kOne = int64_t{1} << 30;
    constexpr int64_t kPi = 3373259426;  // pi * 2^30
    std::array<int32_t, 257> quarter{};
    for (int k = 0; k <= 256; ++k) {
      const int64_t x = kPi * k / 512;
      int64_t term = x;
      int64_t sum = x;
      for (int n = 1; n <= 7; ++n) {
        term = -(term * x / kOne) * x / kOne / ((2 * n) * (2 * n + 1));
        sum += term;
      }
      quarter[k] = static_cast<int32_t>((sum + (1 << 15)) >> 16);
    }
    for (int k = 0; k <= 1024; ++k) {
      const int q = k & 1023;
      const int v = q < 256 ? quarter[q] : q < 512 ? quarter[512 - q] : 0;
      table_[k] = q < 512 ? v : -(q < 768 ? quarter[q - 512] : quarter[1024 - q]);
    }
  }
  // sin of phase/65536 of a turn, scaled by 16384.
  int Sin(int64_t phase) const {
    const int p = static_cast<int>(phase & 0xFFFF);
    const int i = p >> 6;
    const int f = p & 63;
    return table_[i] + (table_[i + 1] - table_[i]) * f / 64;
  }
  int Cos(int64_t phase) const { return Sin(phase + 16384); }

 private:
  std::array<int32_t, 1025> table_{};
};

const SineTable& Sines() {
  static const SineTable table;
  return table;
}

// Smooth periodic value noise: a lattice of random values, interpolated with a smoothstep.
class ValueNoise {
 public:
  // cells_x * cell by cells_y * cell pixels, wrapping at both edges.
  ValueNoise(int cells_x, int cells_y, int cell, Rng& rng)
      : cells_x_(cells_x), cells_y_(cells_y), cell_(cell) {
    lattice_.resize(static_cast<size_t>(cells_x) * cells_y);
    for (int& v : lattice_) v = rng.Below(1025) - 512;
  }
  // About -512..512.
  int At(int x, int y) const {
    const int cx = x / cell_, cy = y / cell_;
    const int fx = Smooth(x % cell_), fy = Smooth(y % cell_);
    const int x0 = cx % cells_x_, x1 = (cx + 1) % cells_x_;
    const int y0 = cy % cells_y_, y1 = (cy + 1) % cells_y_;
    const int top = Lerp(Node(x0, y0), Node(x1, y0), fx);
    const int bottom = Lerp(Node(x0, y1), Node(x1, y1), fx);
    return Lerp(top, bottom, fy);
  }

 private:
  // Smoothstep of t/cell scaled to 0..1024.
  int Smooth(int t) const {
    const int s = t * 1024 / cell_;
    return s * s / 1024 * (3072 - 2 * s) / 1024;
  }
  static int Lerp(int a, int b, int t) { return a + (b - a) * t / 1024; }
  int Node(int x, int y) const { return lattice_[static_cast<size_t>(y) * cells_x_ + x]; }

  int cells_x_;
  int cells_y_;
  int cell_;
  std::vector<int> lattice_;
};

// ---------------------------------------------------------------------------------------------
// Picture320x96: shaded bands on background 64, drawn as horizontal stripes of one colour per
// row. Seen as an environment map through a black-blue-white ramp on 64..95: a sky fading down
// to a bright horizon, two striped tubes, and a ground band fading away.

Image MakePicture320x96() {
  const SineTable& sines = Sines();
  Image image(320, 96, 64);
  auto fill_row = [&](int y, int level) {
    for (int x = 0; x < 320; ++x) image.At(x, y) = static_cast<uint8_t>(64 + level);
  };
  // Sky: every level 1..31 once, top to bottom.
  for (int r = 0; r < 31; ++r) fill_row(1 + r, 1 + r);
  // Tubes: a cylinder profile, every other row dimmer.
  struct Tube {
    int top;
    int height;
    int peak;
  };
  constexpr std::array<Tube, 2> kTubes = {{{34, 20, 30}, {56, 20, 25}}};
  for (const Tube& tube : kTubes) {
    for (int r = 0; r < tube.height; ++r) {
      const int phase = (2 * r + 1) * 32768 / (2 * tube.height);
      const int level = 1 + (tube.peak - 1) * sines.Sin(phase) / 16384;
      fill_row(tube.top + r, r % 2 == 1 ? std::max(1, level * 3 / 4) : level);
    }
  }
  // Ground: from bright under the tubes down to dark, striped.
  for (int r = 0; r < 17; ++r) {
    const int level = 29 - r * 27 / 16;
    fill_row(78 + r, r % 2 == 1 ? std::max(1, level * 3 / 4) : level);
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Picture320x86: noisy striped bands. Background 8 (which the scene lowers to 0) speckled with
// 5..12, five bands of 65..79 drawn row by row with noise, and eight stray pixels of 136.

Image MakePicture320x86() {
  const SineTable& sines = Sines();
  Rng rng(0x5eed0086);
  Image image(320, 86, 8);
  for (uint8_t& v : image.pixels) {
    const int roll = rng.Below(100);
    if (roll < 24) v = static_cast<uint8_t>(roll < 12 ? 7 + roll % 3 : 9 + roll % 2);
    if (roll >= 94) v = static_cast<uint8_t>(roll < 97 ? 5 + roll % 2 : 11 + roll % 2);
  }
  constexpr int kBandHeight = 10;
  constexpr std::array<int, 5> kBandTops = {4, 21, 38, 55, 72};
  std::vector<std::pair<int, int>> band_pixels;
  for (int top : kBandTops) {
    for (int r = 0; r < kBandHeight; ++r) {
      const int phase = (2 * r + 1) * 32768 / (2 * kBandHeight);
      const int level = 14 * sines.Sin(phase) / 16384 - (r % 2 == 1 ? 2 : 0);
      for (int x = 0; x < 320; ++x) {
        const int noisy = level + rng.Around(1) + (rng.Below(8) == 0 ? rng.Around(2) : 0);
        image.At(x, top + r) = static_cast<uint8_t>(65 + Clamp(noisy, 0, 14));
        band_pixels.emplace_back(x, top + r);
      }
    }
  }
  // The stray pixels, one in each eighth of the band area.
  const size_t slice = band_pixels.size() / 8;
  for (size_t k = 0; k < 8; ++k) {
    const auto [x, y] =
        band_pixels[k * slice + static_cast<size_t>(rng.Below(static_cast<int>(slice)))];
    image.At(x, y) = 136;
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Picture320x140: background 16; in rows 72..133 a row of lit balls, drawn in horizontal
// stripes. The balls repeat every 64 columns so that they stay in the same columns when the
// scenes read the picture as 256-byte texture rows; one is centred on texture column 128.

Image MakePicture320x140() {
  Image image(320, 140, 16);
  constexpr int kRadius2 = 62;     // in half pixels
  constexpr int kCentreY2 = 206;   // row 103.0 in half pixels
  constexpr int kLightLen = 7;     // light (-2, -3, 6) / 7
  constexpr int kHalfLen = 13491;  // |(-2, -3, 13)| * 1000
  for (int y = 72; y <= 133; ++y) {
    const bool dim_stripe = ((y - 72) / 2) % 2 == 1;
    for (int x = 0; x < 320; ++x) {
      const int cx2 = ((x + 32) / 64) * 128;  // nearest ball centre, in half pixels
      const int dx = 2 * x + 1 - cx2;
      const int dy = 2 * y + 1 - kCentreY2;
      const int rr = dx * dx + dy * dy;
      if (rr >= kRadius2 * kRadius2) continue;
      const int dz = static_cast<int>(Isqrt(kRadius2 * kRadius2 - rr));
      // Lambert and Blinn terms, scaled to 1024.
      const int diffuse = std::max(0, (-2 * dx - 3 * dy + 6 * dz) * 1024 / (kLightLen * kRadius2));
      int64_t specular = std::max<int64_t>(
          0, int64_t{-2 * dx - 3 * dy + 13 * dz} * 1024000 / (int64_t{kRadius2} * kHalfLen));
      for (int k = 0; k < 4; ++k) specular = specular * specular / 1024;  // 16th power
      // Ambient fades towards the rim so the ball's edge meets the background softly.
      int shade = 1 + 5 * dz / kRadius2 + (diffuse * 42 + static_cast<int>(specular) * 24) / 1024;
      if (dim_stripe) shade = shade * 11 / 16;
      image.At(x, y) = static_cast<uint8_t>(16 + Clamp(shade, 1, 63));
    }
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Picture98x34: a stone plate. A bevelled frame four pixels wide in the dark half of the stone
// colours around a mottled face in the light half; every pixel carries grain.

Image MakePicture98x34() {
  constexpr int kW = 98, kH = 34, kFrame = 4;
  Rng rng(0x5eed0098);
  const ValueNoise coarse(13, 5, 8, rng), medium(25, 9, 4, rng), fine(49, 17, 2, rng);
  std::vector<int> raw(kW * kH);
  std::vector<bool> is_frame(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int edge = std::min({x, y, kW - 1 - x, kH - 1 - y});
      const bool frame = edge < kFrame;
      int v = coarse.At(x, y) * 5 + medium.At(x, y) * 3 + fine.At(x, y) * 2 + rng.Around(700);
      if (frame) {
        // Lit on the top and left, shaded on the bottom and right, darkest at the outer rim.
        const bool lit = (x == edge || y == edge) && x < kW - kFrame && y < kH - kFrame;
        v += lit ? 1500 : -1500;
        v -= (kFrame - 1 - edge) * 600;
      } else {
        v += (kW - x) * 12 + (kH - y) * 24;  // light from the top left
        if (edge == kFrame) v += (x == kFrame || y == kFrame) ? 1800 : -1800;
      }
      raw[y * kW + x] = v;
      is_frame[y * kW + x] = frame;
    }
  }
  // Stretch the frame onto 4..33 and the face onto 34..83, clipping the outer 1% of each.
  Image image(kW, kH, 0);
  for (int part = 0; part < 2; ++part) {
    const bool frame = part == 0;
    const int lo = frame ? 4 : 34, hi = frame ? 33 : 83;
    std::vector<int> sorted;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (is_frame[i] == frame) sorted.push_back(raw[i]);
    }
    std::sort(sorted.begin(), sorted.end());
    const int64_t mn = sorted[sorted.size() / 200], mx = sorted[sorted.size() * 199 / 200];
    for (size_t i = 0; i < raw.size(); ++i) {
      if (is_frame[i] != frame) continue;
      const int64_t v = lo + ((raw[i] - mn) * (hi - lo) * 2 + (mx - mn)) / (2 * (mx - mn));
      image.pixels[i] = static_cast<uint8_t>(Clamp(static_cast<int>(v), lo, hi));
    }
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Picture149x21: the word QUAVEL in bevelled capitals on background 0. Index 1 is the
// brightest colour of the title ramp and 48 the darkest.

// Letter outlines in tenths of a pixel; a letter is a union of convex polygons and elliptic
// rings, minus other polygons.
struct Part {
  std::vector<std::pair<int, int>> polygon;            // convex, either winding
  int cx = 0, cy = 0, ax = 0, ay = 0, bx = 0, by = 0;  // ring: centre, outer and inner radii
  int min_y = -100000;                                 // ring: only from this row down
};

struct Glyph {
  int width;  // tenths of a pixel
  std::vector<Part> add;
  std::vector<Part> cut;
};

Part Poly(std::vector<std::pair<int, int>> points) {
  Part p;
  p.polygon = std::move(points);
  return p;
}

Part Rect(int x0, int y0, int x1, int y1) { return Poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

Part Ring(int cx, int cy, int ax, int ay, int bx, int by, int min_y = -100000) {
  Part p;
  p.cx = cx, p.cy = cy, p.ax = ax, p.ay = ay, p.bx = bx, p.by = by, p.min_y = min_y;
  return p;
}

// Is the point (x, y), in fortieths of a pixel, inside the part?
bool Inside(const Part& part, int64_t x, int64_t y) {
  if (!part.polygon.empty()) {
    int sign = 0;
    const size_t n = part.polygon.size();
    for (size_t i = 0; i < n; ++i) {
      const int64_t x0 = part.polygon[i].first * 4, y0 = part.polygon[i].second * 4;
      const int64_t x1 = part.polygon[(i + 1) % n].first * 4;
      const int64_t y1 = part.polygon[(i + 1) % n].second * 4;
      const int64_t cross = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
      const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (s != 0 && sign != 0 && s != sign) return false;
      if (s != 0) sign = s;
    }
    return true;
  }
  if (y < int64_t{part.min_y} * 4) return false;
  const int64_t dx = x - part.cx * 4, dy = y - part.cy * 4;
  const int64_t ax = part.ax * 4, ay = part.ay * 4, bx = part.bx * 4, by = part.by * 4;
  return dx * dx * ay * ay + dy * dy * ax * ax <= ax * ax * ay * ay &&
         dx * dx * by * by + dy * dy * bx * bx >= bx * bx * by * by;
}

std::vector<Glyph> QuavelGlyphs() {
  // Cap height: rows 2..19, y from 20 to 200 tenths.
  return {
      // Q: an oval ring with a tail across its lower right.
      {220,
       {Ring(110, 110, 110, 90, 55, 45), Poly({{118, 140}, {162, 140}, {222, 200}, {178, 200}})},
       {}},
      // U
      {200,
       {Rect(0, 20, 50, 130), Rect(150, 20, 200, 130), Ring(100, 130, 100, 70, 50, 30, 130)},
       {}},
      // A: a flat-topped triangle without its counter and the gap between the legs.
      {220,
       {Poly({{80, 20}, {140, 20}, {220, 200}, {0, 200}})},
       {Poly({{110, 76}, {134, 130}, {86, 130}}),
        Poly({{71, 165}, {149, 165}, {170, 210}, {50, 210}})}},
      // V
      {220,
       {Poly({{0, 20}, {220, 20}, {140, 200}, {80, 200}})},
       {Poly({{51, 10}, {169, 10}, {110, 144}})}},
      // E
      {170,
       {Rect(0, 20, 170, 200)},
       {Rect(50, 60, 180, 90), Rect(50, 130, 180, 160), Rect(150, 90, 180, 130)}},
      // L
      {160, {Rect(0, 20, 50, 200), Rect(0, 160, 160, 200)}, {}},
  };
}

Image MakePicture149x21() {
  constexpr int kW = 149, kH = 21;
  const std::vector<Glyph> glyphs = QuavelGlyphs();
  constexpr int kGap = 40;
  int total = -kGap;
  for (const Glyph& g : glyphs) total += g.width + kGap;
  // Ink where at least half of 4 x 4 samples fall inside the letter.
  std::vector<bool> ink(kW * kH);
  int left = (kW * 10 - total) / 2;
  for (const Glyph& g : glyphs) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const int64_t px = int64_t{x} * 40 + 5 + sx * 10 - int64_t{left} * 4;
            const int64_t py = int64_t{y} * 40 + 5 + sy * 10;
            bool in = false;
            for (const Part& p : g.add) in = in || Inside(p, px, py);
            for (const Part& p : g.cut) in = in && !Inside(p, px, py);
            hits += in;
          }
        }
        if (hits >= 8) ink[y * kW + x] = true;
      }
    }
    left += g.width + kGap;
  }
  // Depth inside the strokes: chamfer distance to the nearest blank pixel (3 per step).
  std::vector<int> depth(kW * kH);
  for (int i = 0; i < kW * kH; ++i) depth[i] = ink[i] ? 1000 : 0;
  auto relax = [&](int x, int y, int nx, int ny, int cost) {
    const bool outside = nx < 0 || ny < 0 || nx >= kW || ny >= kH;
    const int via = outside ? cost : depth[ny * kW + nx] + cost;
    depth[y * kW + x] = std::min(depth[y * kW + x], via);
  };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      relax(x, y, x - 1, y, 3), relax(x, y, x, y - 1, 3);
      relax(x, y, x - 1, y - 1, 4), relax(x, y, x + 1, y - 1, 4);
    }
  }
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = kW - 1; x >= 0; --x) {
      relax(x, y, x + 1, y, 3), relax(x, y, x, y + 1, 3);
      relax(x, y, x + 1, y + 1, 4), relax(x, y, x - 1, y + 1, 4);
    }
  }
  auto depth_at = [&](int x, int y) {
    return (x < 0 || y < 0 || x >= kW || y >= kH) ? 0 : std::min(depth[y * kW + x], 9);
  };
  Image image(kW, kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (!ink[y * kW + x]) continue;
      // Bright at the top, darkening downwards; edges facing the top left catch the light.
      const int slope = depth_at(x + 1, y + 1) - depth_at(x - 1, y - 1);
      int index = 4 + (y - 2) * 34 / 17 + x / 30 - slope * 3;
      if (depth_at(x, y) <= 3 && slope < 0) index += 8;
      image.At(x, y) = static_cast<uint8_t>(Clamp(index, 1, 48));
    }
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Picture82x86: a dense swirl. The wall built from it repeats columns 9..76 and rows 0..29 of
// the picture, so the picture is one 68 x 30 tile repeated, seamless in both directions, and
// rank-equalised onto 250 values spread over 0..254.

Image MakePicture82x86() {
  const SineTable& sines = Sines();
  constexpr int kTileW = 68, kTileH = 30, kFirstColumn = 9;
  struct Vortex {
    int x, y;   // centre, pixels
    int twist;  // rotation at the centre, 1/65536 turns
  };
  constexpr std::array<Vortex, 4> kVortices = {
      {{9, 8, 90000}, {43, 7, -80000}, {26, 23, -85000}, {60, 22, 95000}}};
  constexpr int64_t kReach = 15 * 256;
  std::vector<int> field(kTileW * kTileH);
  for (int ty = 0; ty < kTileH; ++ty) {
    for (int tx = 0; tx < kTileW; ++tx) {
      // Position in 1/256 pixel, turned around each vortex in turn.
      int64_t px = int64_t{tx} * 256 + 128, py = int64_t{ty} * 256 + 128;
      for (const Vortex& v : kVortices) {
        // Offset to the nearest copy of the centre on the wrapped tile.
        constexpr int64_t w = kTileW * 256, h = kTileH * 256;
        const int64_t dx = ((px - v.x * 256) % w + w + w / 2) % w - w / 2;
        const int64_t dy = ((py - v.y * 256) % h + h + h / 2) % h - h / 2;
        const int64_t r = Isqrt(dx * dx + dy * dy);
        if (r >= kReach) continue;
        const int64_t falloff = (kReach - r) * (kReach - r) * 1024 / (kReach * kReach);
        const int64_t angle = v.twist * falloff / 1024;
        const int c = sines.Cos(angle), s = sines.Sin(angle);
        px += (dx * c - dy * s) / 16384 - dx;
        py += (dx * s + dy * c) / 16384 - dy;
      }
      // Diagonal stripes crossed by a slower wave, both periodic over the tile.
      const int64_t u = px * 65536 / (kTileW * 256), v = py * 65536 / (kTileH * 256);
      field[ty * kTileW + tx] = 2 * sines.Sin(3 * u + v) + sines.Sin(u - 2 * v);
    }
  }
  // Rank equalisation: order the tile by value and cut it into 250 levels.
  std::vector<int> order(field.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return field[a] < field[b]; });
  std::vector<uint8_t> tile(field.size());
  // Level 0 (black, and the colour the keyed rotozoomer skips) only for the two lowest pixels.
  for (size_t rank = 0; rank < order.size(); ++rank) {
    const int level = rank < 2 ? 0 : 1 + static_cast<int>((rank - 2) * 249 / (order.size() - 2));
    tile[order[rank]] = static_cast<uint8_t>((level * 254 + 124) / 249);
  }
  Image image(82, 86, 0);
  for (int y = 0; y < 86; ++y) {
    for (int x = 0; x < 82; ++x) {
      const int tx = ((x - kFirstColumn) % kTileW + kTileW) % kTileW;
      image.At(x, y) = tile[(y % kTileH) * kTileW + tx];
    }
  }
  return image;
}

// ---------------------------------------------------------------------------------------------
// Checking and writing.

struct Check {
  std::vector<std::pair<int, int>> ranges;  // inclusive; every value in them must occur
  int background;                           // the most frequent value; -1: none
  int stray = -1;                           // a value that occurs exactly 8 times; -1: none
};

// The 250 values of the swirl: levels 0..249 spread evenly over 0..254.
std::vector<std::pair<int, int>> Swirl250() {
  std::vector<std::pair<int, int>> values;
  for (int level = 0; level < 250; ++level) {
    const int v = (level * 254 + 124) / 249;
    values.emplace_back(v, v);
  }
  return values;
}

bool Verify(const char* name, const Image& image, const Check& check) {
  std::set<int> expected;
  for (const auto& [lo, hi] : check.ranges) {
    for (int v = lo; v <= hi; ++v) expected.insert(v);
  }
  const std::set<int> found(image.pixels.begin(), image.pixels.end());
  if (found != expected) {
    std::fprintf(stderr, "make_pictures: %s has %zu distinct values, expected %zu:", name,
                 found.size(), expected.size());
    for (int v : expected) {
      if (!found.count(v)) std::fprintf(stderr, " -%d", v);
    }
    for (int v : found) {
      if (!expected.count(v)) std::fprintf(stderr, " +%d", v);
    }
    std::fprintf(stderr, "\n");
    return false;
  }
  std::array<int, 256> counts{};
  for (uint8_t v : image.pixels) ++counts[v];
  if (check.stray >= 0 && counts[check.stray] != 8) {
    std::fprintf(stderr, "make_pictures: %s has %d pixels of %d, expected 8\n", name,
                 counts[check.stray], check.stray);
    return false;
  }
  if (check.background >= 0) {
    const int most =
        static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    if (most != check.background) {
      std::fprintf(stderr, "make_pictures: %s background is %d, expected %d\n", name, most,
                   check.background);
      return false;
    }
  }
  return true;
}

bool Write(const std::string& dir, const char* name, const Image& image) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
  if (!out) {
    std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Entry {
    const char* file;
    Image image;
    Check check;
  };
  const std::vector<Entry> entries = {
      {"picture320x96.raw", MakePicture320x96(), {{{64, 95}}, 64}},
      {"picture320x86.raw", MakePicture320x86(), {{{5, 12}, {65, 79}, {136, 136}}, 8, 136}},
      {"picture320x140.raw", MakePicture320x140(), {{{16, 79}}, 16}},
      {"picture98x34.raw", MakePicture98x34(), {{{4, 83}}, -1}},
      {"picture149x21.raw", MakePicture149x21(), {{{0, 48}}, 0}},
      {"picture82x86.raw", MakePicture82x86(), {Swirl250(), -1}},
  };
  bool ok = true;
  for (const Entry& e : entries) {
    ok = Verify(e.file, e.image, e.check) && Write(dir, e.file, e.image) && ok;
  }
  return ok ? 0 : 1;
}
