// The span filler's rules in their plain form: one step at a time, with 16-bit
// accumulators, every plot of every edge and every pixel of every row. The fast code
// in raster.cc is held to it byte for byte by the tests, and the benchmarks show what
// the fast path buys over it.
#ifndef INTRO_ENGINE3D_RASTER_PLAIN_H_
#define INTRO_ENGINE3D_RASTER_PLAIN_H_

#include <cstdint>

#include "engine3d/mesh.h"
#include "engine3d/raster.h"

namespace intro::plain {

// Map coordinates at the two ends of a row's span.
struct Ends {
  int left_column, right_column, left_row, right_row;
  bool operator==(const Ends&) const = default;
};

// One row of the span tables: the columns reached and the coordinates there.
struct Row {
  int left, right;
  Ends env, tex;
};

extern Row rows[kSpanRows];
// The sort keys and face numbers of the last Draw, in sorted order.
extern int16_t keys[MaxFaces];
extern uint16_t order[MaxFaces];

// Walks one edge, widening `rows` and recording the coordinates at the ends.
void Walk(const EdgePoint& p0, const EdgePoint& p1);
// Paints rows top..bottom-1 (row top alone when they are equal) within the style's
// columns into `target`.
void Fill(int top, int bottom, DrawStyle style, uint8_t* target, const uint8_t* texture,
          const uint8_t* environment);
// DrawMesh from the engine's arrays of the current frame into `target`; returns the
// number of faces listed for sorting.
int Draw(const Mesh& mesh, DrawStyle style, uint8_t* target, const uint8_t* texture,
         const uint8_t* environment);

}  // namespace intro::plain

#endif  // INTRO_ENGINE3D_RASTER_PLAIN_H_
