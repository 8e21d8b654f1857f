// The VGA DAC's colours as today's screens and files take them.
#ifndef INTRO_HOST_DAC_H_
#define INTRO_HOST_DAC_H_

#include <cstdint>

namespace intro::host {

// The DAC's 6-bit component as an 8-bit one (63 is 255).
inline uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 256 entries of `dac` (768 six-bit components) as 0x00RRGGBB.
inline void DacColours(const uint8_t* dac, uint32_t* colours) {
  for (int i = 0; i < 256; ++i) {
    colours[i] = static_cast<uint32_t>(Expand6(dac[i * 3])) << 16 |
                 static_cast<uint32_t>(Expand6(dac[i * 3 + 1])) << 8 | Expand6(dac[i * 3 + 2]);
  }
}

}  // namespace intro::host

#endif  // INTRO_HOST_DAC_H_
