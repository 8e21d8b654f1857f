#include "host/sharp_scaler.h"

#include <algorithm>

#include "host/png_file.h"

namespace intro::host {
namespace {

inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8;
  const uint32_t g = ((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int output, Mode mode) {
  if (mode == Mode::kNearest) {
    std::vector<Tap> taps(output);
    for (int i = 0; i < output; ++i) {
      const uint16_t s = static_cast<uint16_t>(std::min(source - 1, i * source / output));
      taps[i] = {s, s, 0};
    }
    return taps;
  }
  // Bilinear is the same blend taken straight from the source pixels.
  const int factor = mode == Mode::kBilinear ? 1 : std::max(1, (output + source - 1) / source);
  const int big = source * factor;
  std::vector<Tap> taps(output);
  for (int i = 0; i < output; ++i) {
    // Centre of output pixel i in the integer-scaled image, then its two neighbours.
    const double f = std::max(0.0, (i + 0.5) * big / output - 0.5);
    const int i0 = std::min(static_cast<int>(f), big - 1);
    const int i1 = std::min(i0 + 1, big - 1);
    const int weight = static_cast<int>((f - i0) * 256 + 0.5);
    const uint16_t s0 = static_cast<uint16_t>(i0 / factor);
    const uint16_t s1 = static_cast<uint16_t>(i1 / factor);
    taps[i] = {s0, s1, static_cast<uint16_t>(s0 == s1 ? 0 : weight)};
  }
  return taps;
}

void SharpScaler::Prepare(int width, int height, int out_width, int out_height) {
  if (width == width_ && height == height_ && out_width == out_width_ &&
      out_height == out_height_) {
    return;
  }
  width_ = width;
  height_ = height;
  out_width_ = out_width;
  out_height_ = out_height;
  columns_ = Taps(width, out_width, mode_);
  rows_ = Taps(height, out_height, mode_);
  row_cache_.assign(static_cast<size_t>(height) * out_width, 0);
  cached_for_.assign(height, -1);
}

void SharpScaler::Scale(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                        int out_width, int out_height, uint32_t* out, int out_pitch) {
  if (out_pitch == 0) out_pitch = out_width;
  Prepare(width, height, out_width, out_height);
  ++serial_;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = static_cast<uint32_t>(Expand6(dac[i * 3])) << 16 |
                 static_cast<uint32_t>(Expand6(dac[i * 3 + 1])) << 8 | Expand6(dac[i * 3 + 2]);
  }
  auto row = [&](int r) -> const uint32_t* {
    uint32_t* cached = &row_cache_[static_cast<size_t>(r) * out_width];
    if (cached_for_[r] != serial_) {
      const uint8_t* source = pixels + static_cast<size_t>(r) * width;
      for (int x = 0; x < out_width; ++x) {
        const Tap& t = columns_[x];
        cached[x] = t.weight == 0
                        ? colours[source[t.first]]
                        : Blend(colours[source[t.first]], colours[source[t.second]], t.weight);
      }
      cached_for_[r] = serial_;
    }
    return cached;
  };
  for (int y = 0; y < out_height; ++y) {
    const Tap& t = rows_[y];
    uint32_t* target = out + static_cast<size_t>(y) * out_pitch;
    const uint32_t* a = row(t.first);
    if (t.weight == 0) {
      std::copy(a, a + out_width, target);
    } else {
      const uint32_t* b = row(t.second);
      for (int x = 0; x < out_width; ++x) target[x] = Blend(a[x], b[x], t.weight);
    }
  }
}

Letterbox LetterboxFor(int width, int height) {
  Letterbox box{0, 0, width, width * 3 / 4};
  if (box.height > height) box = {0, 0, height * 4 / 3, height};
  box.x = (width - box.width) / 2;
  box.y = (height - box.height) / 2;
  return box;
}

void ToRgb24(const uint32_t* pixels, size_t count, uint8_t* rgb) {
  for (size_t i = 0; i < count; ++i) {
    rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
}

}  // namespace intro::host
