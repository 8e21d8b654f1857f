#include "core/random.h"

namespace intro {
namespace {
uint32_t seed = 0;
}  // namespace

uint32_t Random(uint32_t n) {
  seed = seed * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32);
}

void ResetRandom() { seed = 0; }

}  // namespace intro
