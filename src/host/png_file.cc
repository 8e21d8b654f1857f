#include "host/png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace intro::host {
namespace {

bool Write(const std::string& path, int width, int height, int color_type,
           const std::vector<png_color>& palette, const uint8_t* rows, int stride) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
      png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(rows + static_cast<size_t>(y) * stride));
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* dac) {
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {Expand6(dac[i * 3]), Expand6(dac[i * 3 + 1]), Expand6(dac[i * 3 + 2])};
  }
  return Write(path, width, height, PNG_COLOR_TYPE_PALETTE, palette, pixels, width);
}

bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb) {
  return Write(path, width, height, PNG_COLOR_TYPE_RGB, {}, rgb, width * 3);
}

}  // namespace intro::host
