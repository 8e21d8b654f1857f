#include "support/indexed_png.h"

#include <vector>

#include "host/files/png_encoder.h"

namespace intro::host {

bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* dac, const std::string& shown, std::string* error) {
  IndexedPngEncoder encoder;
  std::vector<uint8_t> bytes;
  encoder.Encode(width, height, pixels, dac, &bytes);
  return WriteFileBytes(path, shown, bytes.data(), bytes.size(), error);
}

}  // namespace intro::host
