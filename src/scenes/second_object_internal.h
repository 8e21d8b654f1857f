// The per-frame motion of the second object scene, visible for tests.
#ifndef INTRO_SCENES_SECOND_OBJECT_INTERNAL_H_
#define INTRO_SCENES_SECOND_OBJECT_INTERNAL_H_

#include <cstdint>

namespace intro {

// Where the coil is and how it is turned (angles in 1/1024 turn).
struct ObjectMotion {
  int16_t pos_x = 0;
  int16_t pos_y = 0;
  int16_t pos_z = 0;
  uint16_t angle_x = 0;
  uint16_t angle_y = 0;
  uint16_t angle_z = 0;
};

// Phase 1 at frame time tc: descent, drift back, approach. Outside the time windows
// (tc = 10000, tc = 18000 and later than 55000) nothing changes.
void SecondObjectPhase1Step(uint16_t tc, ObjectMotion& motion);
// Whether phase 1 goes on after the frame at tc (Esc aside).
bool SecondObjectPhase1GoesOn(uint16_t tc, const ObjectMotion& motion);

// Phase 2 at frame time tc: the rush towards the viewer from height y0.
void SecondObjectPhase2Step(uint16_t tc, int16_t y0, ObjectMotion& motion);
// Whether the rush has gone far enough (the key test aside).
bool SecondObjectRushDone(const ObjectMotion& motion);

}  // namespace intro

#endif  // INTRO_SCENES_SECOND_OBJECT_INTERNAL_H_
