// The host's plain rules as whole pictures, one pixel at a time: what the scaler's and
// the converter's fast paths are held to in tests and measured against in benchmarks.
#ifndef INTRO_TESTS_SUPPORT_PLAIN_HOST_H_
#define INTRO_TESTS_SUPPORT_PLAIN_HOST_H_

#include <cstdint>

#include "host/sharp_scaler.h"

namespace intro::host {

// The picture `like` makes (its mode and output order) from its taps, one output pixel
// at a time, without vector code, runs or caches.
void ScalePlain(const SharpScaler& like, const uint8_t* pixels, int width, int height,
                const uint8_t* dac, int out_width, int out_height, uint32_t* out,
                int out_pitch = 0);

// RgbToYuv420's planes, every row pair through the plain rule.
void RgbToYuv420Plain(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                      uint8_t* v);

}  // namespace intro::host

#endif  // INTRO_TESTS_SUPPORT_PLAIN_HOST_H_
