// The VGA DAC's colours as today's screens and files take them.
#ifndef INTRO_HOST_DAC_H_
#define INTRO_HOST_DAC_H_

#include <cstdint>

namespace intro::host {

// The DAC's 6-bit component as an 8-bit one (63 is 255).
inline uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace intro::host

#endif  // INTRO_HOST_DAC_H_
