// One refresh as the frames run writes it, for tests that compare a run's files with
// refreshes they saw in-process.
#ifndef INTRO_TESTS_SUPPORT_INDEXED_PNG_H_
#define INTRO_TESTS_SUPPORT_INDEXED_PNG_H_

#include <cstdint>
#include <string>

namespace intro::host {

// Encodes an 8-bit palette image as the frames run does (`dac`: 256 x 3 six-bit
// components) and writes it as the file `path` in a folder that takes its name later;
// on failure `error` names the file as `shown` and says why.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* dac, const std::string& shown, std::string* error);

}  // namespace intro::host

#endif  // INTRO_TESTS_SUPPORT_INDEXED_PNG_H_
