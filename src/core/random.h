// The show's one pseudo-random source: a 32-bit linear congruential generator that
// starts at seed 0 and is never reseeded, so every run draws the same numbers.
#ifndef INTRO_CORE_RANDOM_H_
#define INTRO_CORE_RANDOM_H_

#include <cstdint>

namespace intro {

// seed := seed * 134775813 + 1; returns (seed * n) div 2^32.
uint32_t Random(uint32_t n);
// Back to the start-of-run state (program load; tests).
void ResetRandom();

}  // namespace intro

#endif  // INTRO_CORE_RANDOM_H_
