// Painter's-method drawing of a mesh: face list, depth sort, edge walking into per-row
// tables, and the span filler that adds a texture texel to an environment texel.
#include "engine3d/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pages.h"
#include "engine3d/transform.h"

namespace intro {

int16_t FaceKeys[MaxFaces];
uint16_t FaceOrder[MaxFaces];
int16_t EnvCenterX = 127, EnvCenterY = 127;

SpanExtent SpanExtents[kSpanRows];

namespace {

constexpr int kRowBytes = 320;
constexpr int kLastRow = kSpanRows - 1;
constexpr int16_t kNoLeft = 32767, kNoRight = -32767;
constexpr int16_t kCenterX = 127, kCenterY = 127;

// A map position as two 8.8 accumulators in one 64-bit word: the row coordinate (V or
// EV) in bits 0..15 and the column coordinate (U or EU) in bits 48..63. One 64-bit
// addition advances both. The column's carry leaves the word, so it wraps as a 16-bit
// value would; the row's carries gather in bits 16..47, which are never read and which
// no walk or span can fill (each addition or jump adds less than 2^32, and there are
// fewer than 2^16 of them), so they never reach the column.
using MapWord = uint64_t;

// Column and row (0..255 each, as 8.8 values with no fraction).
MapWord MakeMapWord(int column, int row) {
  return MapWord{static_cast<uint8_t>(row)} << 8 | MapWord{static_cast<uint8_t>(column)} << 56;
}
int ColumnOf(MapWord w) { return static_cast<int>(w >> 56); }
int RowOf(MapWord w) { return static_cast<int>((w >> 8) & 0xFF); }

// The step of an 8.8 accumulator from one map coordinate to another over `count`
// pixels is trunc(w / count) with w = (end - start) * 256 wrapped to 16 bits, so a map
// coordinate can run round the other way; w depends only on the two integer parts and
// is k * 256 with k = their difference as a signed byte. The division is a
// multiplication by m = floor(2^32 / count) + 1: floor(w * m / 2^32) is floor(w /
// count) for w >= 0 and one less than trunc(w / count) for w < 0, exactly, because
// |w| * count < 2^32 (|w| <= 32768, count < 65536).
constexpr int kTabledReciprocals = 1024;
constexpr std::array<int64_t, kTabledReciprocals> kReciprocals = [] {
  std::array<int64_t, kTabledReciprocals> r{};
  for (int d = 1; d < kTabledReciprocals; ++d) r[d] = (int64_t{1} << 32) / d + 1;
  return r;
}();

int64_t Reciprocal(int count) {
  return count < kTabledReciprocals ? kReciprocals[count] : (int64_t{1} << 32) / count + 1;
}

int32_t StepOf(int k, int64_t reciprocal) {
  const int64_t w = int64_t{k} * 256;
  return static_cast<int32_t>((w * reciprocal) >> 32) + (k < 0 ? 1 : 0);
}

// Differences of the row and column integer parts of two words, as signed bytes.
int RowDifference(MapWord from, MapWord to) {
  return static_cast<int8_t>(static_cast<uint8_t>(RowOf(to) - RowOf(from)));
}
int ColumnDifference(MapWord from, MapWord to) {
  return static_cast<int8_t>(static_cast<uint8_t>(ColumnOf(to) - ColumnOf(from)));
}

MapWord PackSteps(int32_t row_step, int32_t column_step) {
  return MapWord{static_cast<uint16_t>(row_step)} | MapWord{static_cast<uint16_t>(column_step)}
                                                        << 48;
}

MapWord StepBetween(MapWord from, MapWord to, int64_t reciprocal) {
  return PackSteps(StepOf(RowDifference(from, to), reciprocal),
                   StepOf(ColumnDifference(from, to), reciprocal));
}

// The map accumulators recorded where a row's span ends, fractions included (the filler
// drops them).
struct MapEnds {
  MapWord texture, environment;
};
MapEnds LeftEnds[kSpanRows], RightEnds[kSpanRows];

// One triangle corner as the edge walker takes it.
struct Corner {
  int x, y;
  MapWord texture, environment;
};

// Row 0..199 only.
inline void Plot(int x, int row, MapWord texture, MapWord environment) {
  SpanExtent& extent = SpanExtents[row];
  if (x > extent.right) {
    extent.right = static_cast<int16_t>(x);
    RightEnds[row] = {texture, environment};
  }
  if (x < extent.left) {
    extent.left = static_cast<int16_t>(x);
    LeftEnds[row] = {texture, environment};
  }
}

// The steps of a walk run n = 0..D from the first endpoint; step n plots the current
// point, then moves along the major axis, adds the map steps and moves along the minor
// axis when err (D >> 1 at first, less the minor length each step) goes below zero, when
// the major length is added back. Only steps that land in rows 0..199 are plotted here,
// and of several steps in one row only the first and the last: the columns between
// them change neither the smallest nor the largest column of the row, nor where either
// was first reached.

// A y-major walk (dy >= dx, D = dy): one step per row. The column after n steps is
// x0 + sx * ceil((n * dx - D / 2) / dy), which lets the walk start at the first visible
// row.
void WalkAlongY(const Corner& from, const Corner& to, int dx, int dy, int sx, int sy) {
  const int first = sy > 0 ? std::max(0, -from.y) : std::max(0, from.y - kLastRow);
  const int last = sy > 0 ? std::min(dy, kLastRow - from.y) : std::min(dy, from.y);
  if (first > last) return;
  MapWord texture_step = 0, environment_step = 0;
  if (dy != 0) {
    const int64_t reciprocal = Reciprocal(dy);
    texture_step = StepBetween(from.texture, to.texture, reciprocal);
    environment_step = StepBetween(from.environment, to.environment, reciprocal);
  }
  const int half = dy >> 1;
  int x = from.x, err = half;
  MapWord texture = from.texture, environment = from.environment;
  if (first > 0) {
    const int64_t moves = (int64_t{first} * dx + (dy - 1 - half)) / dy;
    x += sx * static_cast<int>(moves);
    err = static_cast<int>(half - int64_t{first} * dx + moves * dy);
    texture += static_cast<MapWord>(first) * texture_step;
    environment += static_cast<MapWord>(first) * environment_step;
  }
  int row = from.y + sy * first;
  for (int n = first; n <= last; ++n) {
    Plot(x, row, texture, environment);
    row += sy;
    texture += texture_step;
    environment += environment_step;
    err -= dx;
    const int below = err >> 31;  // all ones when err went below zero
    x += sx & below;
    err += dy & below;
  }
}

// An x-major walk (dx > dy, D = dx): row j (0..dy) takes the steps a_j..b_j, with
// b_j = min(dx, floor((j * dx + D / 2) / dy)) and a_j = b_(j-1) + 1, a_0 = 0. The
// quotient is carried from row to row with its remainder, free of divisions.
void WalkAlongX(const Corner& from, const Corner& to, int dx, int dy, int sx, int sy) {
  const int first = sy > 0 ? std::max(0, -from.y) : std::max(0, from.y - kLastRow);
  const int last = sy > 0 ? std::min(dy, kLastRow - from.y) : std::min(dy, from.y);
  if (first > last) return;
  const int64_t reciprocal = Reciprocal(dx);
  const MapWord texture_step = StepBetween(from.texture, to.texture, reciprocal);
  const MapWord environment_step = StepBetween(from.environment, to.environment, reciprocal);
  if (dy == 0) {  // one row
    Plot(from.x, from.y, from.texture, from.environment);
    Plot(from.x + sx * dx, from.y, from.texture + static_cast<MapWord>(dx) * texture_step,
         from.environment + static_cast<MapWord>(dx) * environment_step);
    return;
  }
  const int half = dx >> 1;
  const int64_t numerator = int64_t{first} * dx + half;
  int quotient = static_cast<int>(numerator / dy);
  int remainder = static_cast<int>(numerator % dy);
  const int whole = dx / dy, part = dx % dy;
  const int a = first == 0 ? 0 : static_cast<int>((numerator - dx) / dy) + 1;
  int x = from.x + sx * a, at = a;
  MapWord texture = from.texture + static_cast<MapWord>(a) * texture_step;
  MapWord environment = from.environment + static_cast<MapWord>(a) * environment_step;
  int row = from.y + sy * first;
  for (int j = first; j <= last; ++j) {
    const int b = std::min(quotient, dx);
    Plot(x, row, texture, environment);
    const MapWord run = static_cast<MapWord>(b - at);
    const MapWord texture_end = texture + run * texture_step;
    const MapWord environment_end = environment + run * environment_step;
    const int x_end = from.x + sx * b;
    Plot(x_end, row, texture_end, environment_end);
    at = b + 1;
    x = x_end + sx;
    texture = texture_end + texture_step;
    environment = environment_end + environment_step;
    row += sy;
    quotient += whole;
    remainder += part;
    const int carry = remainder >= dy ? 1 : 0;
    quotient += carry;
    remainder -= dy & -carry;
  }
}

// |v| in 16 bits: a difference beyond 32,767 wraps, and |-32768| stays -32768.
int16_t Abs16(int v) {
  const int16_t w = static_cast<int16_t>(v);
  return static_cast<int16_t>(w < 0 ? -w : w);
}

// The walk step by step in 16-bit arithmetic, for edges whose lengths wrap (more than
// 32,767 columns or rows): the length, the error term and the position all wrap.
void WalkWrapped(const Corner& from, const Corner& to) {
  const int16_t dx = Abs16(to.x - from.x), dy = Abs16(to.y - from.y);
  const int sx = to.x < from.x ? -1 : 1, sy = to.y < from.y ? -1 : 1;
  const bool x_major = dy < dx;
  const int16_t d = x_major ? dx : dy;
  MapWord texture_step = 0, environment_step = 0;
  if (d > 0) {
    const int64_t reciprocal = Reciprocal(d);
    texture_step = StepBetween(from.texture, to.texture, reciprocal);
    environment_step = StepBetween(from.environment, to.environment, reciprocal);
  }
  int16_t err = static_cast<int16_t>(d >> 1);
  int16_t x = static_cast<int16_t>(from.x), row = static_cast<int16_t>(from.y);
  MapWord texture = from.texture, environment = from.environment;
  for (int n = 0; n <= d; ++n) {
    if (row >= 0 && row <= kLastRow) Plot(x, row, texture, environment);
    if (x_major) {
      x = static_cast<int16_t>(x + sx);
    } else {
      row = static_cast<int16_t>(row + sy);
    }
    texture += texture_step;
    environment += environment_step;
    err = static_cast<int16_t>(err - (x_major ? dy : dx));
    if (err < 0) {
      if (x_major) {
        row = static_cast<int16_t>(row + sy);
      } else {
        x = static_cast<int16_t>(x + sx);
      }
      err = static_cast<int16_t>(err + (x_major ? dx : dy));
    }
  }
}

void Walk(const Corner& from, const Corner& to) {
  const int dx = std::abs(to.x - from.x), sx = to.x < from.x ? -1 : 1;
  const int dy = std::abs(to.y - from.y), sy = to.y < from.y ? -1 : 1;
  if (dx > 32767 || dy > 32767) {
    WalkWrapped(from, to);
  } else if (dy < dx) {
    WalkAlongX(from, to, dx, dy, sx, sy);
  } else {
    WalkAlongY(from, to, dx, dy, sx, sy);
  }
}

// The Pages DrawMesh paints into and reads from.
struct Maps {
  uint8_t* target = PageBytes(PageA);
  const uint8_t* texture = PageBytes(PageC);
  const uint8_t* environment = PageBytes(PageB);
};

// The pixels of the window that nearer faces have painted, while DrawMesh paints from
// the nearest face to the farthest (see DrawListed): one bit per column, column x being
// bit x & 63 of a row's word x >> 6. The words are always read and written whole.
constexpr int kCoverageWords = kRowBytes / 64;
uint64_t Covered[kSpanRows][kCoverageWords];

// The bits of columns first..last that lie in word w.
inline uint64_t WordMask(int w, int first, int last) {
  const int low = std::max(first - 64 * w, 0), high = std::min(last - 64 * w, 63);
  return (~uint64_t{0} >> (63 - high + low)) << low;
}

// The free columns of a span: from `first` to `last` (first > last when there are none),
// and whether every column between them is free.
struct FreeRun {
  int first, last;
  bool whole;
};

inline FreeRun FreeColumns(const uint64_t* bits, int first, int last) {
  const int w0 = first >> 6, w1 = last >> 6;
  if (w0 == w1) {  // the usual case: one word
    const uint64_t free = ~bits[w0] & WordMask(w0, first, last);
    if (free == 0) return {1, 0, true};
    const int low = std::countr_zero(free), high = 63 - std::countl_zero(free);
    const uint64_t run = free >> low;
    return {64 * w0 + low, 64 * w0 + high, (run & (run + 1)) == 0};
  }
  FreeRun result = {1, 0, true};
  for (int w = w0; w <= w1; ++w) {
    const uint64_t free = ~bits[w] & WordMask(w, first, last);
    if (free == 0) continue;
    const int low = std::countr_zero(free), high = 63 - std::countl_zero(free);
    const uint64_t run = free >> low;
    if (result.first > result.last) {
      result.first = 64 * w + low;
    } else if (64 * w + low != result.last + 1) {
      result.whole = false;
    }
    if ((run & (run + 1)) != 0) result.whole = false;
    result.last = 64 * w + high;
  }
  return result;
}

inline void MarkCovered(uint64_t* bits, int first, int last) {
  for (int w = first >> 6; w <= last >> 6; ++w) bits[w] |= WordMask(w, first, last);
}

inline bool ColumnFree(const uint64_t* bits, int x) {
  return ((bits[x >> 6] >> (x & 63)) & 1) == 0;
}

// The four 8.8 accumulators of a span at its first painted column and their steps, as
// signed 16-bit values: texture row, texture column, environment row, environment
// column.
struct SpanSetup {
  int32_t start[4], step[4];
};

// Moves a left-clipped span's accumulators by skip steps; each step then grows by
// skip/512 of itself.
void ClipStart(int skip, SpanSetup& span) {
  for (int c = 0; c < 4; ++c) {
    const int32_t advance = skip * span.step[c];
    span.start[c] = static_cast<int16_t>(span.start[c] + advance);
    span.step[c] = static_cast<int16_t>(span.step[c] + static_cast<int16_t>(advance >> 9));
  }
}

#if defined(__SSE2__) && !defined(INTRO_PLAIN_SPANS)

// The four accumulators of a span side by side in 16-bit lanes, two columns to a
// vector: the recorded words of both ends are loaded whole (texture word in lanes 0..3,
// environment word in lanes 4..7; rows in lanes 0 and 4, columns in lanes 3 and 7), their
// integer parts masked out, and w is their lane-wise 16-bit difference. trunc(w / len) is
// a single-precision division of all four at once, which is exact here: the quotient's
// rounding error is below |w| / len * 2^-24 < 1 / len, nearer than any integer it could
// cross. One 16-bit add per two columns then advances every accumulator, and a mask, a
// shift and an or give the two map offsets of each column.

// The two words of `ends` in one vector, each read as it was written (a single 16-byte
// read of two 8-byte writes still on their way to memory would wait for them).
__m128i LoadEnds(const MapEnds& ends) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&ends.texture)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&ends.environment)));
}

// The 32-bit elements of two masked words hold row, column, row, column in their low,
// high, low and high halves; as signed values in four 32-bit elements.
__m128i SpreadFields(__m128i x) {
  return _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16), _mm_srai_epi32(x, 16));
}

// Paints columns start..end of a row from the accumulators of its first two columns,
// advanced by `advance` every two columns; with kMasked, only the columns whose
// coverage bit is clear.
template <bool kMasked>
inline void PaintPairs(uint8_t* out, int start, int end, __m128i pairs, __m128i advance,
                       const Maps& maps, const uint64_t* bits) {
  const __m128i low_high_byte = _mm_set1_epi32(0xFF00);
  // Local copies: a byte written to `out` could otherwise be taken to change them, and
  // they would be read again for every column.
  const uint8_t* const texture = maps.texture;
  const uint8_t* const environment = maps.environment;
  for (int x = start; x <= end; x += 2) {
    // Each 32-bit element holds a row in its low half and a column in its high half:
    // (row & 0xFF00) | (column >> 8) is its map offset.
    const __m128i offsets =
        _mm_or_si128(_mm_and_si128(pairs, low_high_byte), _mm_srli_epi32(pairs, 24));
    const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    const uint8_t a =
        static_cast<uint8_t>(texture[static_cast<uint32_t>(first)] + environment[first >> 32]);
    if (!kMasked || ColumnFree(bits, x)) out[x] = a;
    if (x < end) {
      const uint64_t second =
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets, offsets)));
      const uint8_t b =
          static_cast<uint8_t>(texture[static_cast<uint32_t>(second)] + environment[second >> 32]);
      if (!kMasked || ColumnFree(bits, x + 1)) out[x + 1] = b;
    }
    pairs = _mm_add_epi16(pairs, advance);
  }
}

// Paints rows top..last of the edge tables within columns kFirst..kLast; with
// kCovering, only the pixels that Covered leaves free, which it then marks.
template <int kFirst, int kLast, bool kCovering>
void FillRows(int top, int last, const Maps& maps) {
  const __m128i whole_parts =
      _mm_setr_epi16(static_cast<int16_t>(0xFF00), 0, 0, static_cast<int16_t>(0xFF00),
                     static_cast<int16_t>(0xFF00), 0, 0, static_cast<int16_t>(0xFF00));
  const __m128i second_column = _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1);
  for (int row = top; row <= last; ++row) {
    const SpanExtent extent = SpanExtents[row];
    const int left = extent.left, right = extent.right;
    if (left > kLast || right < kFirst) continue;
    const int start = std::max(left, kFirst), end = std::min(right, kLast);
    // The columns to paint: with kCovering only the free ones, as one run from the first
    // to the last, through the coverage bits if any between them are taken.
    [[maybe_unused]] FreeRun paint;
    if constexpr (kCovering) {
      paint = FreeColumns(Covered[row], start, end);
      if (paint.first > paint.last) continue;
    }
    // The fractions are dropped: each accumulator starts at its integer part times 256.
    const __m128i l = _mm_and_si128(LoadEnds(LeftEnds[row]), whole_parts);
    const __m128i r = _mm_and_si128(LoadEnds(RightEnds[row]), whole_parts);
    __m128i starts = SpreadFields(l);
    // The length in 16 bits: beyond 32,767 columns it wraps to a negative divisor.
    const int len = static_cast<int16_t>(right - left);
    // A row with one pixel needs no step (and has right = left, so it is never clipped).
    const __m128i w =
        _mm_and_si128(SpreadFields(_mm_sub_epi16(r, l)), _mm_set1_epi32(len != 0 ? -1 : 0));
    __m128i steps = _mm_cvttps_epi32(
        _mm_div_ps(_mm_cvtepi32_ps(w), _mm_set1_ps(static_cast<float>(len != 0 ? len : 1))));
    if (left < kFirst) {
      SpanSetup span;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(span.start), starts);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(span.step), steps);
      ClipStart(static_cast<int16_t>(kFirst - left), span);
      starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span.start));
      steps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span.step));
    }
    // Lanes 0..3: the starts of texture row, texture column, environment row and
    // environment column; lanes 4..7 their steps.
    const __m128i both = _mm_packs_epi32(starts, steps);
    const __m128i step_pairs = _mm_unpackhi_epi64(both, both);
    // Two columns side by side: lanes 0..3 the first, 4..7 the next.
    const __m128i first_pair =
        _mm_add_epi16(_mm_unpacklo_epi64(both, both), _mm_and_si128(step_pairs, second_column));
    const __m128i advance = _mm_slli_epi16(step_pairs, 1);
    uint8_t* const out = maps.target + row * kRowBytes;
    if constexpr (kCovering) {
      __m128i pairs = first_pair;
      if (paint.first != start) {
        const __m128i skip = _mm_set1_epi16(static_cast<int16_t>(paint.first - start));
        pairs = _mm_add_epi16(pairs, _mm_mullo_epi16(step_pairs, skip));
      }
      if (paint.whole) {
        PaintPairs<false>(out, paint.first, paint.last, pairs, advance, maps, Covered[row]);
      } else {
        PaintPairs<true>(out, paint.first, paint.last, pairs, advance, maps, Covered[row]);
      }
      MarkCovered(Covered[row], start, end);
    } else {
      PaintPairs<false>(out, start, end, first_pair, advance, maps, Covered[row]);
    }
  }
}

#else  // the same in plain integer arithmetic

// Paints rows top..last of the edge tables within columns kFirst..kLast; with
// kCovering, only the pixels that Covered leaves free, which it then marks.
template <int kFirst, int kLast, bool kCovering>
void FillRows(int top, int last, const Maps& maps) {
  for (int row = top; row <= last; ++row) {
    const SpanExtent extent = SpanExtents[row];
    const int left = extent.left, right = extent.right;
    if (left > kLast || right < kFirst) continue;
    const int start = std::max(left, kFirst), end = std::min(right, kLast);
    // The columns to paint: with kCovering only the free ones, as one run from the first
    // to the last, through the coverage bits if any between them are taken.
    FreeRun paint = {start, end, true};
    if constexpr (kCovering) {
      paint = FreeColumns(Covered[row], start, end);
      if (paint.first > paint.last) continue;
    }
    const MapEnds& l = LeftEnds[row];
    const MapEnds& r = RightEnds[row];
    // The fractions are dropped: each accumulator starts at its integer part times 256.
    SpanSetup span = {{static_cast<int16_t>(RowOf(l.texture) << 8),
                       static_cast<int16_t>(ColumnOf(l.texture) << 8),
                       static_cast<int16_t>(RowOf(l.environment) << 8),
                       static_cast<int16_t>(ColumnOf(l.environment) << 8)},
                      {0, 0, 0, 0}};
    // The length in 16 bits: beyond 32,767 columns it wraps to a negative divisor,
    // and trunc(w / -n) is -trunc(w / n).
    const int len = static_cast<int16_t>(right - left);
    if (len != 0) {
      const int64_t reciprocal = Reciprocal(std::abs(len));
      const int sign = len < 0 ? -1 : 1;
      span.step[0] = sign * StepOf(RowDifference(l.texture, r.texture), reciprocal);
      span.step[1] = sign * StepOf(ColumnDifference(l.texture, r.texture), reciprocal);
      span.step[2] = sign * StepOf(RowDifference(l.environment, r.environment), reciprocal);
      span.step[3] = sign * StepOf(ColumnDifference(l.environment, r.environment), reciprocal);
      // A row with one pixel has right = left, so it is never clipped.
      if (left < kFirst) ClipStart(static_cast<int16_t>(kFirst - left), span);
    }
    uint8_t* const out = maps.target + row * kRowBytes;
    const uint8_t* const texture = maps.texture;
    const uint8_t* const environment = maps.environment;
    const uint64_t* const bits = Covered[row];
    const bool masked = kCovering && !paint.whole;
    const int skip = paint.first - start;
    uint16_t v = static_cast<uint16_t>(span.start[0] + skip * span.step[0]);
    uint16_t u = static_cast<uint16_t>(span.start[1] + skip * span.step[1]);
    uint16_t ev = static_cast<uint16_t>(span.start[2] + skip * span.step[2]);
    uint16_t eu = static_cast<uint16_t>(span.start[3] + skip * span.step[3]);
    for (int x = paint.first; x <= paint.last; ++x) {
      if (!masked || ColumnFree(bits, x)) {
        out[x] = static_cast<uint8_t>(texture[(v & 0xFF00) | (u >> 8)] +
                                      environment[(ev & 0xFF00) | (eu >> 8)]);
      }
      v = static_cast<uint16_t>(v + span.step[0]);
      u = static_cast<uint16_t>(u + span.step[1]);
      ev = static_cast<uint16_t>(ev + span.step[2]);
      eu = static_cast<uint16_t>(eu + span.step[3]);
    }
    if constexpr (kCovering) MarkCovered(Covered[row], start, end);
  }
}

#endif

// The last row FillSpans paints: bottom - 1, or top itself when the two are equal.
int LastFilledRow(int top, int bottom) { return top == bottom ? top : bottom - 1; }

bool Listed(int16_t nz, DrawStyle style) {
  return style == DrawStyle::TexturedStyle ? nz > 0 : nz < 0;
}

int ClampRow(int y) {
  if (y >= kSpanRows) return kLastRow;
  if (y < 0) return 0;
  return y;
}

Corner CornerOf(const EdgePoint& p) {
  return {p.x, p.y, MakeMapWord(p.u, p.v), MakeMapWord(p.eu, p.ev)};
}

SpanEnds EndsOf(MapWord left, MapWord right) {
  return {static_cast<int16_t>(ColumnOf(left)), static_cast<int16_t>(ColumnOf(right)),
          static_cast<int16_t>(RowOf(left)), static_cast<int16_t>(RowOf(right))};
}

// The corners of every vertex of the mesh in the current frame.
Corner Corners[MaxVertices];

// The rows and columns of the window a face's pixels can lie in, or none.
struct FaceWindow {
  int first_row, last_filled, last_row, first_column, last_column;
};

// The windows of the listed faces, by position in the list.
FaceWindow Windows[MaxFaces];

template <int kFirst, int kLast>
bool WindowOf(const Corner& a, const Corner& b, const Corner& c, FaceWindow& window) {
  const int top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
  const int min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
  // A triangle wholly above, below, left or right of the window fills no pixel.
  if (bottom < 0 || top > kLastRow || max_x < kFirst || min_x > kLast) return false;
  window.first_row = ClampRow(top);
  window.last_row = ClampRow(bottom);
  window.last_filled = LastFilledRow(window.first_row, window.last_row);
  // Every point the edges reach lies between the corners.
  window.first_column = std::max(min_x, kFirst);
  window.last_column = std::min(max_x, kLast);
  return true;
}

template <int kFirst, int kLast, bool kCovering>
void DrawFace(const Corner& a, const Corner& b, const Corner& c, const FaceWindow& window,
              const Maps& maps) {
  for (int row = window.first_row; row <= window.last_row; ++row) {
    SpanExtents[row] = {kNoLeft, kNoRight};
  }
  Walk(a, b);
  Walk(b, c);
  Walk(c, a);
  FillRows<kFirst, kLast, kCovering>(window.first_row, window.last_filled, maps);
}

// Whether nearer faces have painted every pixel of the window already. The middle row,
// where a visible face is most likely to show, is looked at first.
bool WindowHidden(const FaceWindow& window) {
  const auto row_hidden = [&window](int row) {
    const FreeRun free = FreeColumns(Covered[row], window.first_column, window.last_column);
    return free.first > free.last;
  };
  if (!row_hidden((window.first_row + window.last_filled) / 2)) return false;
  for (int row = window.first_row; row <= window.last_filled; ++row) {
    if (!row_hidden(row)) return false;
  }
  return true;
}

// Paints the listed faces as if from FaceOrder[n - 1] to FaceOrder[0], with the
// environment centred at (center_x, center_y), within columns kFirst..kLast.
//
// Where the faces cover the window several times over, they are painted from the
// nearest to the farthest instead, and a face leaves alone what a nearer one painted
// (Covered): each pixel still ends with the colour of the nearest face that covers it,
// which is what painting from the farthest gives, without painting what would be
// painted over. Both orders give the same bytes; nearest first pays where the faces
// would paint the window more than 1.3 times over, by their areas.
template <int kFirst, int kLast>
void DrawListed(const Mesh& mesh, int n, int16_t center_x, int16_t center_y) {
  for (int i = 0; i < mesh.vertex_count; ++i) {
    Corners[i] = {
        ScreenVertices[i].x, ScreenVertices[i].y,
        MakeMapWord(mesh.vertices[i].u, mesh.vertices[i].v),
        MakeMapWord(center_x - RotatedVertexNormals[i].x, center_y - RotatedVertexNormals[i].y)};
  }
  // About twice the number of pixels to paint: twice each face's area, at most half its
  // window (a triangle fills at most half of its bounding box), and two per row, which
  // thin faces need on top of their area.
  int64_t painted = 0;
  for (int position = 0; position < n; ++position) {
    const uint16_t* face = mesh.faces + 3 * FaceOrder[position];
    const Corner &a = Corners[face[0]], &b = Corners[face[1]], &c = Corners[face[2]];
    FaceWindow& window = Windows[position];
    if (!WindowOf<kFirst, kLast>(a, b, c, window)) {
      window.first_row = kSpanRows;  // nothing to paint
      continue;
    }
    const int64_t cross = int64_t{b.x - a.x} * (c.y - a.y) - int64_t{b.y - a.y} * (c.x - a.x);
    const int rows = window.last_filled - window.first_row + 1;
    const int64_t box = int64_t{window.last_column - window.first_column + 1} * rows;
    painted += std::min(cross < 0 ? -cross : cross, box) + 2 * rows;
  }
  const Maps maps;
  constexpr int64_t kWindowArea = int64_t{kLast - kFirst + 1} * kSpanRows;
  if (painted <= 2 * kWindowArea * 13 / 10) {
    for (int position = n - 1; position >= 0; --position) {
      if (Windows[position].first_row == kSpanRows) continue;
      const uint16_t* face = mesh.faces + 3 * FaceOrder[position];
      DrawFace<kFirst, kLast, false>(Corners[face[0]], Corners[face[1]], Corners[face[2]],
                                     Windows[position], maps);
    }
    return;
  }
  std::memset(Covered, 0, sizeof Covered);
  for (int position = 0; position < n; ++position) {
    const FaceWindow& window = Windows[position];
    if (window.first_row == kSpanRows || WindowHidden(window)) continue;
    const uint16_t* face = mesh.faces + 3 * FaceOrder[position];
    DrawFace<kFirst, kLast, true>(Corners[face[0]], Corners[face[1]], Corners[face[2]], window,
                                  maps);
  }
}

}  // namespace

SpanEnds EnvSpan(int row) { return EndsOf(LeftEnds[row].environment, RightEnds[row].environment); }

SpanEnds TexSpan(int row) { return EndsOf(LeftEnds[row].texture, RightEnds[row].texture); }

void SetSpanEnds(int row, const SpanEnds& env, const SpanEnds& tex) {
  LeftEnds[row] = {MakeMapWord(tex.left_column, tex.left_row),
                   MakeMapWord(env.left_column, env.left_row)};
  RightEnds[row] = {MakeMapWord(tex.right_column, tex.right_row),
                    MakeMapWord(env.right_column, env.right_row)};
}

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

void WalkEdge(const EdgePoint& from, const EdgePoint& to) { Walk(CornerOf(from), CornerOf(to)); }

void FillSpans(int16_t top, int16_t bottom, DrawStyle style) {
  const int last = LastFilledRow(top, bottom);
  switch (style) {
    case DrawStyle::NarrowStyle:
      FillRows<1, 159, false>(top, last, Maps());
      return;
    case DrawStyle::WideStyle:
      FillRows<1, 319, false>(top, last, Maps());
      return;
    case DrawStyle::TexturedStyle:
      break;
  }
  FillRows<0, 319, false>(top, last, Maps());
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
  switch (style) {
    case DrawStyle::NarrowStyle:
      DrawListed<1, 159>(mesh, n, kCenterX, kCenterY);
      return;
    case DrawStyle::WideStyle:
      DrawListed<1, 319>(mesh, n, kCenterX, kCenterY);
      return;
    case DrawStyle::TexturedStyle:
      break;
  }
  DrawListed<0, 319>(mesh, n, EnvCenterX, EnvCenterY);
}

}  // namespace intro
