// Sharp scaling of an indexed frame to any output size: nearest-neighbour to the
// smallest integer multiple at least as large as the output, then one linear pass
// down to it. Both steps are folded into per-column and per-row tables, so a frame
// costs one palette lookup per source pixel of each used row and one blend per output
// pixel where a boundary falls.
#ifndef INTRO_HOST_SHARP_SCALER_H_
#define INTRO_HOST_SHARP_SCALER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace intro::host {

// The largest 4:3 rectangle centred in a `width` x `height` output (the CRT's aspect,
// for both layouts); empty when the output is too small for one pixel.
struct Letterbox {
  int x, y, width, height;
  bool empty() const { return width < 1 || height < 1; }
};
Letterbox LetterboxFor(int width, int height);

// 0x00RRGGBB pixels to packed 8-bit RGB.
void ToRgb24(const uint32_t* pixels, size_t count, uint8_t* rgb);

// Two pixels mixed, `b` by `weight` / 256: the three colour bytes blended, the top byte
// of `a` (0, or the opaque alpha of both) kept.
inline uint32_t BlendPixels(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t rb = ((a & 0xFF00FF) * (256 - weight) + (b & 0xFF00FF) * weight) >> 8;
  const uint32_t g = ((a & 0x00FF00) * (256 - weight) + (b & 0x00FF00) * weight) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00) | (a & 0xFF000000);
}

// The 256 entries of `dac` (768 six-bit components) as 0x00RRGGBB pixels, or with
// `rgba` as bytes R, G, B, 255 in memory.
void PaletteColours(const uint8_t* dac, bool rgba, uint32_t* colours);

class SharpScaler {
 public:
  // Where output column or row i takes its colour: `first` blended with `second`
  // (`first` + 1, or `first` itself when `weight` is 0) by `weight` / 256.
  struct Tap {
    uint16_t first, second;  // source column or row
    uint16_t weight;         // of `second`, 0..256
  };
  // Sharp (the default), plain nearest-neighbour, or plain bilinear.
  enum class Mode { kSharp, kNearest, kBilinear };
  explicit SharpScaler(Mode mode = Mode::kSharp) : mode_(mode) {}

  // The taps of `output` columns or rows made from `source` ones: the scaling rule,
  // which Scale applies with vector code, runs and caches (and a shader elsewhere).
  static std::vector<Tap> Taps(int source, int output, Mode mode);

  // Whether this processor runs the AVX2 blend, which a scaler uses by default.
  static bool HasAvx2();

  // Scales a `width` x `height` frame of palette indices to `out_width` x `out_height`
  // pixels of 0x00RRGGBB into `out`, rows `out_pitch` pixels apart (0: `out_width`).
  // With `out_kept`, the caller promises that `out` still holds what the previous
  // Scale call wrote there (same buffer, sizes and pitch): output rows made only from
  // source rows unchanged since then are left alone. Returns the output rows written,
  // [first, last) (empty when nothing changed); `written`, when given, receives them as
  // runs of consecutive rows, top to bottom.
  struct Band {
    int first = 0, last = 0;
  };
  Band Scale(const uint8_t* pixels, int width, int height, const uint8_t* dac, int out_width,
             int out_height, uint32_t* out, int out_pitch = 0, bool out_kept = false,
             std::vector<Band>* written = nullptr);
  // Output stored past the caches: for a picture that another process (a display
  // server) or a device reads, not this one.
  void set_streaming(bool on) { stream_ = on; }
  // SSE2 only (off), or AVX2 where the processor has it (on).
  void set_avx2(bool on) { avx2_ = on && HasAvx2(); }
  // Output bytes R, G, B, 255 in memory (a web canvas's order) in place of 0x00RRGGBB.
  void set_rgba(bool on) { rgba_ = on; }
  Mode mode() const { return mode_; }
  bool rgba() const { return rgba_; }

 private:
  // Consecutive output columns with the same tap: one colour, `count` times.
  struct Run {
    Tap tap;
    uint16_t count;
  };
  void Prepare(int width, int height, int out_width, int out_height);
  void ScaleRow(const uint8_t* source, const uint32_t* colours, uint32_t* out) const;

  Mode mode_;
  bool stream_ = false;
  bool avx2_ = HasAvx2();
  bool rgba_ = false;

  int width_ = 0, height_ = 0, out_width_ = 0, out_height_ = 0;
  std::vector<Tap> columns_, rows_;
  std::vector<Run> runs_;             // columns_ by runs
  int cache_stride_ = 0;              // out_width_ and room for a last wide store
  int uniform_factor_ = 0;            // every column tap pure and this wide (<= 8), or 0
  std::vector<uint32_t> widened_;     // two horizontally scaled rows
  std::vector<uint8_t> row_sources_;  // each source row as the last Scale call saw it
  std::vector<uint8_t> row_valid_;    // 1: row_sources_ holds the row, seen in colours_
  std::vector<uint8_t> row_changed_;  // 1: differs in the current Scale call
  uint32_t colours_[256] = {};        // the palette row_sources_ was seen in
};

}  // namespace intro::host

#endif  // INTRO_HOST_SHARP_SCALER_H_
