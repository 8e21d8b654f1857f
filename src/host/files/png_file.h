// RGB pictures as PNG files through libpng (the live window's screenshots).
#ifndef INTRO_HOST_FILES_PNG_FILE_H_
#define INTRO_HOST_FILES_PNG_FILE_H_

#include <cstdint>
#include <string>

namespace intro::host {

// Writes a `width` x `height` RGB image, whole or not at all; on failure `error` says
// which file and why.
bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb,
                 std::string* error);

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_PNG_FILE_H_
