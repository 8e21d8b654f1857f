// PNG output through libpng: indexed frames and RGB screenshots.
#ifndef INTRO_HOST_PNG_FILE_H_
#define INTRO_HOST_PNG_FILE_H_

#include <cstdint>
#include <string>

namespace intro::host {

// The DAC's 6-bit component as an 8-bit one.
inline uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Writes an 8-bit palette image into a partial folder (an OutputFolder's, which takes
// its name once complete); `dac` holds 256 x 3 six-bit components. On failure `error`
// says which file, named as `shown`, and why.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* dac, const std::string& shown, std::string* error);
// Writes an RGB image, whole or not at all.
bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb,
                 std::string* error);

}  // namespace intro::host

#endif  // INTRO_HOST_PNG_FILE_H_
