// The second object scene: the coil comes down spinning, drifts sideways and back,
// then rushes at the viewer; the 400-line layout ends with it.
#include <cstdint>

#include "core/clock.h"
#include "core/pages.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/transform.h"
#include "machine/machine.h"
#include "scenes/scenes.h"
#include "scenes/second_object_internal.h"

namespace intro {
namespace {

// Angles of phases 1b and 1c, from a = tc - 10000; they continue those of 1a.
void SpinFrom(uint16_t a, ObjectMotion& motion) {
  motion.angle_z = static_cast<uint16_t>((a / 4 + 452) % 1024);
  motion.angle_y = static_cast<uint16_t>((a / 4) % 1024);
  motion.angle_x = static_cast<uint16_t>(((a / 12) % 1024 + 12) % 1024);
}

// One frame: the coil over the background, composed in PageA and shown.
void DrawObjectFrame(const ObjectMotion& motion) {
  ObjectPosX = motion.pos_x;
  ObjectPosY = motion.pos_y;
  ObjectPosZ = motion.pos_z;
  RotateMesh(Mesh3, motion.angle_x, motion.angle_y, motion.angle_z);
  ProjectVertices();
  CopyPage(PageD, PageA);
  DrawMesh(Mesh3, DrawStyle::NarrowStyle);
  CopyPage(PageA, VideoMemory);
}

}  // namespace

void SecondObjectPhase1Step(uint16_t tc, ObjectMotion& motion) {
  if (tc < 10000) {
    motion.angle_x = 12;
    motion.angle_z = static_cast<uint16_t>((tc / 4) % 1024);
    // Comes down until the first frame at or below the line, then stays there.
    if (motion.pos_y < 0) motion.pos_y = static_cast<int16_t>(tc / 20 - 330);
  }
  if (tc > 10000 && tc < 18000) {
    const uint16_t a = static_cast<uint16_t>(tc - 10000);
    SpinFrom(a, motion);
    motion.pos_z = static_cast<int16_t>(a / 20 - 2500);
    motion.pos_x = static_cast<int16_t>(-120 - a / 200);
  }
  if (tc > 18000 && tc < 55000) {
    SpinFrom(static_cast<uint16_t>(tc - 10000), motion);
    const uint16_t b = static_cast<uint16_t>(tc - 18000);
    motion.pos_z = static_cast<int16_t>(-2100 - b / 5);
    motion.pos_x = static_cast<int16_t>(b / 50 - 160);
  }
}

bool SecondObjectPhase1GoesOn(uint16_t tc, const ObjectMotion& motion) {
  return tc <= 25000 && motion.pos_z >= -3500;
}

void SecondObjectPhase2Step(uint16_t tc, int16_t y0, ObjectMotion& motion) {
  motion.pos_z = static_cast<int16_t>(-3500 - tc / 5);
  motion.pos_y = static_cast<int16_t>(y0 + tc / 50);
  motion.angle_z = static_cast<uint16_t>((tc / 4) % 1024);
}

bool SecondObjectRushDone(const ObjectMotion& motion) { return motion.pos_z < -3900; }

void SecondObjectScene() {
  PrepareMesh(Mesh3);
  ObjectMotion motion{.pos_x = -120, .pos_y = -185, .pos_z = -2500};
  SetTickCount(0);
  motion.angle_y = 0;

  // Phase 1: down, aside and back, then forward again.
  uint16_t tc;
  do {
    tc = TickCount();
    SecondObjectPhase1Step(tc, motion);
    DrawObjectFrame(motion);
    PollEscape();
  } while (AbortFlag == 0 && SecondObjectPhase1GoesOn(tc, motion));

  // Phase 2: the rush; the key is read directly and does not set AbortFlag.
  SetTickCount(0);
  const int16_t y0 = motion.pos_y;
  do {
    SecondObjectPhase2Step(TickCount(), y0, motion);
    DrawObjectFrame(motion);
  } while (!(In8(kKeyboardData) == kEscMake || SecondObjectRushDone(motion)));

  BiosSetVideoMode(0x13);
}

}  // namespace intro
