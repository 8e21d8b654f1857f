// Depth sort and the environment-mapped triangle filler.
#ifndef INTRO_ENGINE3D_RASTER_H_
#define INTRO_ENGINE3D_RASTER_H_

#include <cstdint>

#include "engine3d/mesh.h"

namespace intro {

enum class DrawStyle { NarrowStyle, WideStyle, TexturedStyle };

extern int16_t FaceKeys[MaxFaces];
extern uint16_t FaceOrder[MaxFaces];
extern int16_t EnvCenterX, EnvCenterY;

void SortFaces(int16_t left, int16_t right);
// Paints the last rotated and projected mesh into PageA (texture PageC, environment PageB).
void DrawMesh(const Mesh& mesh, DrawStyle style);

}  // namespace intro

#endif  // INTRO_ENGINE3D_RASTER_H_
