// 0x00RRGGBB pixels to planar 4:2:0 YUV (BT.601, limited range), the encoder's own
// input format: Y per pixel, U and V from the mean of each 2x2 block.
#ifndef INTRO_PLATFORM_YUV420_H_
#define INTRO_PLATFORM_YUV420_H_

#include <cstdint>

namespace intro::platform {

// Converts a `width` x `height` image (both even; rows `pitch` pixels apart) into the
// planes `y` (width x height), `u` and `v` (width / 2 x height / 2 each). Uses SSE2
// where the processor has it; the result is the same as RgbToYuv420Plain's.
void RgbToYuv420(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                 uint8_t* v);
// The same conversion one pixel at a time.
void RgbToYuv420Plain(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                      uint8_t* v);

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_YUV420_H_
