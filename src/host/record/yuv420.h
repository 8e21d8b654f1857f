// 0x00RRGGBB pixels to planar 4:2:0 YUV (BT.601, limited range), the encoder's own
// input format: Y per pixel, U and V from the mean of each 2x2 block.
#ifndef INTRO_HOST_RECORD_YUV420_H_
#define INTRO_HOST_RECORD_YUV420_H_

#include <cstdint>
#include <vector>

namespace intro::host {

// Converts a `width` x `height` image (both even; rows `pitch` pixels apart) into the
// planes `y` (width x height), `u` and `v` (width / 2 x height / 2 each). Uses SSE2
// where the processor has it, with the same result as the plain rule below.
void RgbToYuv420(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                 uint8_t* v);
// The plain rule, one pixel at a time: columns [x, x_end) of the row pair `top` and
// `bottom` into the rows of `y` and the row of `u` and `v` they make.
void RowPairToYuv420Plain(const uint32_t* top, const uint32_t* bottom, int x, int x_end,
                          uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v);

// Palette-indexed frames straight to 4:2:0 at whole-number scale factors (nearest
// neighbour, which is what sharp scaling is at such factors): the planes
// RgbToYuv420 would make of the scaled image, without building it. Rows repeated by
// the vertical factor are copied, not recomputed.
class IndexedToYuv420 {
 public:
  // Whether the conversion applies: `out_width` / `out_height` even and whole
  // multiples of `width` / `height`.
  static bool Fits(int width, int height, int out_width, int out_height);
  // `dac` holds 256 x 3 six-bit components; the planes are as for RgbToYuv420.
  void Convert(const uint8_t* pixels, int width, int height, const uint8_t* dac, int out_width,
               int out_height, uint8_t* y, uint8_t* u, uint8_t* v);

 private:
  int width_ = 0, out_width_ = 0;
  std::vector<uint16_t> first_, second_;    // source columns of each chroma sample's pair
  std::vector<int> u_columns_, v_columns_;  // a row pair's chroma terms per source column
};

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_YUV420_H_
