#include "host/files/png_file.h"

#include <png.h>

#include <numeric>

#include "host/files/output_file.h"

namespace intro::host {
namespace {

struct PngTarget {
  OutputFile* file;
  std::string message;  // libpng's first complaint
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
  if (target->message.empty()) target->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // nothing we write can warn

void OnPngWrite(png_structp png, png_bytep data, size_t size) {
  auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
  if (!target->file->Write(data, size)) png_error(png, "write failed");
}

void OnPngFlush(png_structp) {}

}  // namespace

bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb,
                 std::string* error) {
  OutputFile file;
  if (!file.Open(path)) {
    *error = file.error();
    return false;
  }
  PngTarget target{&file, ""};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // kept across libpng's longjmp
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &target, OnPngWrite, OnPngFlush);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Every picture fills a 4:3 screen: the pixel aspect that makes it so, for viewers
    // and encoders that honour it (320x200 pixels are 5:6, 320x400 ones 5:3).
    const png_uint_32 per_x = 3u * static_cast<png_uint_32>(width);
    const png_uint_32 per_y = 4u * static_cast<png_uint_32>(height);
    const png_uint_32 common = std::gcd(per_x, per_y);
    png_set_pHYs(png, info, per_x / common, per_y / common, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (ok && file.Commit()) return true;
  if (file.failed()) {
    *error = file.error();
  } else {
    *error = "cannot write " + file.shown() + ": " +
             (target.message.empty() ? "out of memory" : target.message);
  }
  file.Discard();
  return false;
}

}  // namespace intro::host
