#include "host/sharp_scaler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define INTRO_SCALER_AVX2 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/dac.h"

namespace intro::host {
namespace {

inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) { return BlendPixels(a, b, w); }

// `count` pixels; with `stream`, stored past the caches where the target lines up.
void CopyRow(uint32_t* to, const uint32_t* from, int count, bool stream) {
#if defined(__SSE2__)
  if (stream) {
    int x = 0;
    for (; x < count && (reinterpret_cast<uintptr_t>(to + x) & 15) != 0; ++x) to[x] = from[x];
    for (; x + 4 <= count; x += 4) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + x),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
    }
    for (; x < count; ++x) to[x] = from[x];
    return;
  }
#else
  (void)stream;
#endif
  std::memcpy(to, from, static_cast<size_t>(count) * 4);
}

#if defined(INTRO_SCALER_AVX2)
// The vertical blend eight pixels at a time, for processors that have AVX2 (checked
// once at run time); the same arithmetic as the SSE2 loop. Returns the pixels done.
__attribute__((target("avx2"))) int BlendRowAvx2(const uint32_t* a, const uint32_t* b,
                                                 uint32_t weight, uint32_t* target, int count,
                                                 bool stream) {
  int x = 0;
  if (stream) {
    for (; x < count && (reinterpret_cast<uintptr_t>(target + x) & 31) != 0; ++x) {
      target[x] = Blend(a[x], b[x], weight);
    }
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(256 - weight));
  const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(weight));
  for (; x + 8 <= count; x += 8) {
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i lo =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(pa, zero), wa),
                                           _mm256_mullo_epi16(_mm256_unpacklo_epi8(pb, zero), wb)),
                          8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(pa, zero), wa),
                                           _mm256_mullo_epi16(_mm256_unpackhi_epi8(pb, zero), wb)),
                          8);
    const __m256i blended = _mm256_packus_epi16(lo, hi);  // lane by lane: order kept
    if (stream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(target + x), blended);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x), blended);
    }
  }
  return x;
}
#endif

}  // namespace

bool SharpScaler::HasAvx2() {
#if defined(INTRO_SCALER_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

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
    // No weight means no second source: such taps compare equal, so whole-number
    // widths run as uniform widening and an output row waits on one source row only.
    taps[i] = s0 == s1 || weight == 0 ? Tap{s0, s0, 0} : Tap{s0, s1, static_cast<uint16_t>(weight)};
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
  runs_.clear();
  for (const Tap& t : columns_) {
    if (!runs_.empty() && runs_.back().count < 0xFFFF && runs_.back().tap.first == t.first &&
        runs_.back().tap.second == t.second && runs_.back().tap.weight == t.weight) {
      ++runs_.back().count;
    } else {
      runs_.push_back({t, 1});
    }
  }
  // Whole-number widening: every source pixel `factor` times, no blends.
  uniform_factor_ = 0;
  if (out_width % width == 0 && out_width / width <= 8 && static_cast<int>(runs_.size()) == width) {
    const int factor = out_width / width;
    bool uniform = true;
    for (int x = 0; x < width && uniform; ++x) {
      uniform = runs_[x].tap.weight == 0 && runs_[x].tap.first == x && runs_[x].count == factor;
    }
    if (uniform) uniform_factor_ = factor;
  }
  cache_stride_ = out_width + 8;
  widened_.assign(2 * static_cast<size_t>(cache_stride_), 0);
  row_sources_.assign(static_cast<size_t>(height) * width, 0);
  row_valid_.assign(height, 0);
  row_changed_.assign(height, 0);
}

void SharpScaler::ScaleRow(const uint8_t* source, const uint32_t* colours, uint32_t* out) const {
#if defined(__SSE2__)
  if (uniform_factor_ != 0) {
    // One or two four-pixel stores a source pixel, each overlapping the next pixel's
    // (written after it) or the row's spare room.
    const int f = uniform_factor_;
    for (int x = 0; x < width_; ++x, out += f) {
      const __m128i v = _mm_set1_epi32(static_cast<int>(colours[source[x]]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      if (f > 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), v);
    }
    return;
  }
#endif
  for (const Run& run : runs_) {
    const Tap& t = run.tap;
    const uint32_t c = t.weight == 0
                           ? colours[source[t.first]]
                           : Blend(colours[source[t.first]], colours[source[t.second]], t.weight);
#if defined(__SSE2__)
    // Four at a time; the last store may run up to three pixels past the run, into the
    // next run (written after it) or the row's spare room.
    const __m128i v = _mm_set1_epi32(static_cast<int>(c));
    for (int i = 0; i < run.count; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#else
    std::fill(out, out + run.count, c);
#endif
    out += run.count;
  }
}

SharpScaler::Band SharpScaler::Scale(const uint8_t* pixels, int width, int height,
                                     const uint8_t* dac, int out_width, int out_height,
                                     uint32_t* out, int out_pitch, bool out_kept,
                                     std::vector<Band>* written) {
  if (out_pitch == 0) out_pitch = out_width;
  if (written != nullptr) written->clear();
  // New sizes forget every row seen, so every output row is written then.
  Prepare(width, height, out_width, out_height);
  std::fill(row_changed_.begin(), row_changed_.end(), 0);
  Band band{out_height, 0};
  uint32_t colours[256];
  PaletteColours(dac, rgba_, colours);
  if (std::memcmp(colours, colours_, sizeof colours) != 0) {
    std::memcpy(colours_, colours, sizeof colours);
    std::fill(row_valid_.begin(), row_valid_.end(), 0);
  }
  // A source row counts as changed when it or the palette differs from the last call:
  // with the output kept, only the output rows made from changed rows are written.
  for (int r = 0; r < height; ++r) {
    const uint8_t* source = pixels + static_cast<size_t>(r) * width;
    uint8_t* seen = &row_sources_[static_cast<size_t>(r) * width];
    if (row_valid_[r] != 1 || std::memcmp(seen, source, width) != 0) {
      std::memcpy(seen, source, width);
      row_valid_[r] = 1;
      row_changed_[r] = 1;
    }
  }
  // Rows are widened as the output reaches them, into two small buffers that stay in
  // the processor's nearest cache: output rows use source rows in order, one or two
  // neighbours at a time.
  int slot_row[2] = {-1, -1};
  int older = 0;
  // Source row `r` widened, never evicting the buffer that holds row `keep`.
  auto row = [&](int r, int keep) -> const uint32_t* {
    int i = slot_row[0] == r ? 0 : slot_row[1] == r ? 1 : -1;
    if (i < 0) {
      i = slot_row[older] == keep ? older ^ 1 : older;
      older = i ^ 1;
      slot_row[i] = r;
      ScaleRow(pixels + static_cast<size_t>(r) * width, colours,
               &widened_[static_cast<size_t>(i) * cache_stride_]);
    }
    return &widened_[static_cast<size_t>(i) * cache_stride_];
  };
  for (int y = 0; y < out_height; ++y) {
    const Tap& t = rows_[y];
    uint32_t* target = out + static_cast<size_t>(y) * out_pitch;
    if (out_kept && row_changed_[t.first] == 0 && row_changed_[t.second] == 0) continue;
    const uint32_t* a = row(t.first, -1);
    const uint32_t* b = t.weight == 0 ? a : row(t.second, t.first);
    band.first = std::min(band.first, y);
    band.last = y + 1;
    if (written != nullptr) {
      if (!written->empty() && written->back().last == y) {
        written->back().last = y + 1;
      } else {
        written->push_back({y, y + 1});
      }
    }
    if (t.weight == 0) {
      CopyRow(target, a, out_width, stream_);
      continue;
    }
    int x = 0;
#if defined(INTRO_SCALER_AVX2)
    if (avx2_) x = BlendRowAvx2(a, b, t.weight, target, out_width, stream_);
#endif
#if defined(__SSE2__)
    if (stream_) {
      for (; x < out_width && (reinterpret_cast<uintptr_t>(target + x) & 15) != 0; ++x) {
        target[x] = Blend(a[x], b[x], t.weight);
      }
    }
    // Per component: (a * (256 - w) + b * w) >> 8, which stays below 65536.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - t.weight));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(t.weight));
    for (; x + 4 <= out_width; x += 4) {
      const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      const __m128i lo =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                         8);
      const __m128i hi =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                         8);
      const __m128i blended = _mm_packus_epi16(lo, hi);
      if (stream_) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + x), blended);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), blended);
      }
    }
#endif
    for (; x < out_width; ++x) target[x] = Blend(a[x], b[x], t.weight);
  }
#if defined(__SSE2__)
  if (stream_) _mm_sfence();  // the streamed rows in memory before anyone reads them
#endif
  if (band.first >= band.last) band = {};
  return band;
}

void PaletteColours(const uint8_t* dac, bool rgba, uint32_t* colours) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = Expand6(dac[i * 3]), g = Expand6(dac[i * 3 + 1]),
                   b = Expand6(dac[i * 3 + 2]);
    colours[i] = rgba ? 0xFF000000u | b << 16 | g << 8 | r : r << 16 | g << 8 | b;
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
