#include "host/record/yuv420.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace intro::host {
namespace {

// Fixed-point BT.601 studio-swing coefficients (x 256).
constexpr int kYr = 66, kYg = 129, kYb = 25;
constexpr int kUr = -38, kUg = -74, kUb = 112;
constexpr int kVr = 112, kVg = -94, kVb = -18;

inline int R(uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); }
inline int G(uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); }
inline int B(uint32_t p) { return static_cast<int>(p & 0xFF); }

inline uint8_t Luma(uint32_t p) {
  return static_cast<uint8_t>(((kYr * R(p) + kYg * G(p) + kYb * B(p) + 128) >> 8) + 16);
}

// Chroma from the sums of four pixels' components: the mean's value, rounded.
inline uint8_t Chroma(int cr, int cg, int cb, int r4, int g4, int b4) {
  return static_cast<uint8_t>(((cr * r4 + cg * g4 + cb * b4 + 512) >> 10) + 128);
}

}  // namespace

void RowPairToYuv420Plain(const uint32_t* top, const uint32_t* bottom, int x, int x_end,
                          uint8_t* y_top, uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
  for (; x < x_end; x += 2) {
    const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
    y_top[x] = Luma(a);
    y_top[x + 1] = Luma(b);
    y_bottom[x] = Luma(c);
    y_bottom[x + 1] = Luma(d);
    const int r4 = R(a) + R(b) + R(c) + R(d);
    const int g4 = G(a) + G(b) + G(c) + G(d);
    const int b4 = B(a) + B(b) + B(c) + B(d);
    u[x / 2] = Chroma(kUr, kUg, kUb, r4, g4, b4);
    v[x / 2] = Chroma(kVr, kVg, kVb, r4, g4, b4);
  }
}

namespace {

#if defined(__SSE2__)
// Sums adjacent 32-bit lanes: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i PairSums(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Luma of eight pixels (two vectors of four) as eight 16-bit lanes.
inline __m128i Luma8(__m128i p0, __m128i p1, __m128i coefficients) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s0 = PairSums(_mm_madd_epi16(_mm_unpacklo_epi8(p0, zero), coefficients),
                              _mm_madd_epi16(_mm_unpackhi_epi8(p0, zero), coefficients));
  const __m128i s1 = PairSums(_mm_madd_epi16(_mm_unpacklo_epi8(p1, zero), coefficients),
                              _mm_madd_epi16(_mm_unpackhi_epi8(p1, zero), coefficients));
  const __m128i round = _mm_set1_epi32(128);
  const __m128i y0 = _mm_srai_epi32(_mm_add_epi32(s0, round), 8);
  const __m128i y1 = _mm_srai_epi32(_mm_add_epi32(s1, round), 8);
  return _mm_add_epi16(_mm_packs_epi32(y0, y1), _mm_set1_epi16(16));
}

// Per-component sums of each 2x2 block of four top and four bottom pixels: two blocks,
// as [b g r 0 b g r 0] in 16-bit lanes.
inline __m128i BlockSums(__m128i top, __m128i bottom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  // lo holds pixels 0 and 1, hi pixels 2 and 3: add each vector's halves.
  return _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
}

// Chroma of four blocks (two BlockSums vectors) as four 32-bit lanes.
inline __m128i Chroma4(__m128i s0, __m128i s1, __m128i coefficients) {
  const __m128i sums = PairSums(_mm_madd_epi16(s0, coefficients), _mm_madd_epi16(s1, coefficients));
  return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(512)), 10),
                       _mm_set1_epi32(128));
}

// Sixteen pixels of a row pair at a time; returns the first column left over.
int ConvertSse2(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* y_top,
                uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
  const __m128i ky = _mm_setr_epi16(kYb, kYg, kYr, 0, kYb, kYg, kYr, 0);
  const __m128i ku = _mm_setr_epi16(kUb, kUg, kUr, 0, kUb, kUg, kUr, 0);
  const __m128i kv = _mm_setr_epi16(kVb, kVg, kVr, 0, kVb, kVg, kVr, 0);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i t[4], b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4 * i));
      b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4 * i));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y_top + x),
                     _mm_packus_epi16(Luma8(t[0], t[1], ky), Luma8(t[2], t[3], ky)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y_bottom + x),
                     _mm_packus_epi16(Luma8(b[0], b[1], ky), Luma8(b[2], b[3], ky)));
    const __m128i s0 = BlockSums(t[0], b[0]), s1 = BlockSums(t[1], b[1]);
    const __m128i s2 = BlockSums(t[2], b[2]), s3 = BlockSums(t[3], b[3]);
    const __m128i u16 = _mm_packs_epi32(Chroma4(s0, s1, ku), Chroma4(s2, s3, ku));
    const __m128i v16 = _mm_packs_epi32(Chroma4(s0, s1, kv), Chroma4(s2, s3, kv));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(u16, u16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(v16, v16));
  }
  return x;
}
#endif

void Convert(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
             uint8_t* v) {
  for (int row = 0; row + 1 < height; row += 2) {
    const uint32_t* top = rgb + static_cast<long>(row) * pitch;
    const uint32_t* bottom = top + pitch;
    uint8_t* y_top = y + static_cast<long>(row) * width;
    uint8_t* y_bottom = y_top + width;
    uint8_t* u_row = u + static_cast<long>(row / 2) * (width / 2);
    uint8_t* v_row = v + static_cast<long>(row / 2) * (width / 2);
    int x = 0;
#if defined(__SSE2__)
    x = ConvertSse2(top, bottom, width, y_top, y_bottom, u_row, v_row);
#endif
    RowPairToYuv420Plain(top, bottom, x, width, y_top, y_bottom, u_row, v_row);
  }
}

}  // namespace

bool IndexedToYuv420::Fits(int width, int height, int out_width, int out_height) {
  return width > 0 && height > 0 && out_width % 2 == 0 && out_height % 2 == 0 &&
         out_width % width == 0 && out_height % height == 0;
}

void IndexedToYuv420::Convert(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                              int out_width, int out_height, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int fx = out_width / width, fy = out_height / height;
  if (width != width_ || out_width != out_width_) {
    width_ = width;
    out_width_ = out_width;
    first_.resize(out_width / 2);
    second_.resize(out_width / 2);
    for (int j = 0; j < out_width / 2; ++j) {
      first_[j] = static_cast<uint16_t>(2 * j / fx);
      second_[j] = static_cast<uint16_t>((2 * j + 1) / fx);
    }
    u_columns_.resize(width);
    v_columns_.resize(width);
  }
  // Per palette entry: luma, and the chroma sums before rounding. Chroma is linear in
  // the components, so a block's sum is the sum of its pixels' terms.
  uint64_t luma[256];
  int u_term[256], v_term[256];
  for (int i = 0; i < 256; ++i) {
    auto expand = [&](int k) { return static_cast<uint32_t>((dac[k] << 2) | (dac[k] >> 4)); };
    const uint32_t c = expand(i * 3) << 16 | expand(i * 3 + 1) << 8 | expand(i * 3 + 2);
    luma[i] = 0x0101010101010101ull * Luma(c);
    u_term[i] = kUr * R(c) + kUg * G(c) + kUb * B(c);
    v_term[i] = kVr * R(c) + kVg * G(c) + kVb * B(c);
  }
  // One row of luma: each source pixel `fx` times.
  auto luma_row = [&](const uint8_t* source, uint8_t* out) {
    int x = 0;
    if (fx <= 8) {
      // Eight bytes a pixel, each store overlapping the next, while the store stays
      // inside the row; the last pixels exactly.
      for (; x * fx + 8 <= out_width; ++x) std::memcpy(out + x * fx, &luma[source[x]], 8);
    }
    for (; x < width; ++x) std::memset(out + x * fx, static_cast<uint8_t>(luma[source[x]]), fx);
  };
  const int chroma_width = out_width / 2;
  for (int row = 0; row < out_height; row += 2) {
    const int s0 = row / fy, s1 = (row + 1) / fy;
    uint8_t* y_top = y + static_cast<long>(row) * out_width;
    uint8_t* y_bottom = y_top + out_width;
    uint8_t* u_row = u + static_cast<long>(row / 2) * chroma_width;
    uint8_t* v_row = v + static_cast<long>(row / 2) * chroma_width;
    // A row pair from the same source rows as the pair above repeats it.
    if (row >= 2 && (row - 2) / fy == s0 && (row - 1) / fy == s1) {
      std::memcpy(y_top, y_top - 2 * out_width, 2 * static_cast<size_t>(out_width));
      std::memcpy(u_row, u_row - chroma_width, chroma_width);
      std::memcpy(v_row, v_row - chroma_width, chroma_width);
      continue;
    }
    const uint8_t* top = pixels + static_cast<long>(s0) * width;
    const uint8_t* bottom = pixels + static_cast<long>(s1) * width;
    luma_row(top, y_top);
    if (s1 == s0) {
      std::memcpy(y_bottom, y_top, out_width);
    } else {
      luma_row(bottom, y_bottom);
    }
    for (int x = 0; x < width; ++x) {
      u_columns_[x] = u_term[top[x]] + u_term[bottom[x]];
      v_columns_[x] = v_term[top[x]] + v_term[bottom[x]];
    }
    for (int j = 0; j < chroma_width; ++j) {
      const int a = first_[j], b = second_[j];
      u_row[j] = static_cast<uint8_t>(((u_columns_[a] + u_columns_[b] + 512) >> 10) + 128);
      v_row[j] = static_cast<uint8_t>(((v_columns_[a] + v_columns_[b] + 512) >> 10) + 128);
    }
  }
}

void RgbToYuv420(const uint32_t* rgb, int width, int height, int pitch, uint8_t* y, uint8_t* u,
                 uint8_t* v) {
  Convert(rgb, width, height, pitch, y, u, v);
}

}  // namespace intro::host
