// Depth sort and the environment-mapped triangle filler.
#ifndef INTRO_ENGINE3D_RASTER_H_
#define INTRO_ENGINE3D_RASTER_H_

#include <cstdint>

#include "engine3d/mesh.h"

namespace intro {

enum class DrawStyle { NarrowStyle, WideStyle, TexturedStyle };

inline constexpr int kSpanRows = 200;

// The columns an edge of the current triangle reached in one row.
struct SpanExtent {
  int16_t left, right;
};

// Map coordinates (0..255) at the two ends of a row's span.
struct SpanEnds {
  int16_t left_column, right_column, left_row, right_row;
};

// One end of an edge: screen position, texture and environment coordinates.
struct EdgePoint {
  int16_t x, y, u, v, eu, ev;
};

extern int16_t FaceKeys[MaxFaces];
extern uint16_t FaceOrder[MaxFaces];
extern int16_t EnvCenterX, EnvCenterY;

extern SpanExtent SpanExtents[kSpanRows];
// The environment and texture coordinates recorded at the two ends of a row's span (the
// EnvSpans and TexSpans entries), kept with the 8.8 accumulators the edge reached there.
SpanEnds EnvSpan(int row);
SpanEnds TexSpan(int row);
void SetSpanEnds(int row, const SpanEnds& env, const SpanEnds& tex);

void SortFaces(int16_t left, int16_t right);
// Paints the last rotated and projected mesh into PageA (texture PageC, environment PageB).
void DrawMesh(const Mesh& mesh, DrawStyle style);

// The two halves of one triangle's drawing, for DrawMesh and its tests. WalkEdge widens
// SpanExtents and records the map coordinates at the ends; FillSpans paints rows
// top..bottom-1 (row top alone when they are equal) within the style's columns.
void WalkEdge(const EdgePoint& from, const EdgePoint& to);
void FillSpans(int16_t top, int16_t bottom, DrawStyle style);

}  // namespace intro

#endif  // INTRO_ENGINE3D_RASTER_H_
