#include "support/plain_host.h"

#include <vector>

#include "host/record/yuv420.h"

namespace intro::host {

void ScalePlain(const SharpScaler& like, const uint8_t* pixels, int width, int height,
                const uint8_t* dac, int out_width, int out_height, uint32_t* out, int out_pitch) {
  if (out_pitch == 0) out_pitch = out_width;
  const std::vector<SharpScaler::Tap> columns = SharpScaler::Taps(width, out_width, like.mode());
  const std::vector<SharpScaler::Tap> rows = SharpScaler::Taps(height, out_height, like.mode());
  uint32_t colours[256];
  PaletteColours(dac, like.rgba(), colours);
  auto colour = [&](int x, int y) {
    const uint8_t* source = pixels + static_cast<size_t>(y) * width;
    const SharpScaler::Tap& t = columns[x];
    return t.weight == 0
               ? colours[source[t.first]]
               : BlendPixels(colours[source[t.first]], colours[source[t.second]], t.weight);
  };
  for (int y = 0; y < out_height; ++y) {
    const SharpScaler::Tap& t = rows[y];
    uint32_t* target = out + static_cast<size_t>(y) * out_pitch;
    for (int x = 0; x < out_width; ++x) {
      target[x] = t.weight == 0 ? colour(x, t.first)
                                : BlendPixels(colour(x, t.first), colour(x, t.second), t.weight);
    }
  }
}

void RgbToYuv420Plain(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                      uint8_t* v) {
  for (int row = 0; row + 1 < height; row += 2) {
    const uint32_t* top = rgb + static_cast<long>(row) * pitch;
    uint8_t* y_top = y + static_cast<long>(row) * width;
    const long chroma = static_cast<long>(row / 2) * (width / 2);
    RowPairToYuv420Plain(top, top + pitch, 0, width, y_top, y_top + width, u + chroma, v + chroma);
  }
}

}  // namespace intro::host
