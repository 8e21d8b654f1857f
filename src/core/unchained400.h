// The 400-line layout: mode 13h with chain-4 and scan doubling turned off, so each of
// the 400 lines shows 80 bytes of a 160-byte stride (pixel (X, L) shows the byte at
// 160 * L + 2 * (X div 4)).
#ifndef INTRO_CORE_UNCHAINED400_H_
#define INTRO_CORE_UNCHAINED400_H_

namespace intro {

// Sets mode 13h, switches it to the 400-line layout and clears all four planes.
// The layout lasts until the next BIOS mode set.
void SetUnchained400();

}  // namespace intro

#endif  // INTRO_CORE_UNCHAINED400_H_
