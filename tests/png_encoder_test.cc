#include "host/files/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "host/dac.h"
#include "host/processors.h"
#include "support/indexed_png.h"

namespace intro::host {
namespace {

namespace fs = std::filesystem;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};

// A frame whose pixels and palette depend on `seed`: runs, noise and a ramp.
Image MakeImage(int width, int height, int seed) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int x = static_cast<int>(i % width);
    image.pixels[i] = x < width / 3       ? static_cast<uint8_t>(seed)
                      : x < width * 2 / 3 ? static_cast<uint8_t>(state >> 24)
                                          : static_cast<uint8_t>(x + seed);
  }
  for (int i = 0; i < 768; ++i) image.dac[i] = static_cast<uint8_t>((i * 7 + seed) & 63);
  return image;
}

struct Decoded {
  int width = 0, height = 0, bit_depth = 0, color_type = 0;
  png_uint_32 aspect_x = 0, aspect_y = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 8-bit RGB triples
};

// Decodes with libpng, which checks the signature, the chunk CRCs and the zlib stream.
Decoded DecodePng(const std::vector<uint8_t>& bytes) {
  Decoded out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
  } reader{&bytes, 0};
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->pos + length > r->bytes->size()) png_error(p, "truncated");
    std::copy_n(r->bytes->data() + r->pos, length, data);
    r->pos += length;
  });
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.bit_depth = png_get_bit_depth(png, info);
  out.color_type = png_get_color_type(png, info);
  int unit = -1;
  png_get_pHYs(png, info, &out.aspect_x, &out.aspect_y, &unit);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i) {
    out.palette.insert(out.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
  }
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    png_read_row(png, &out.pixels[static_cast<size_t>(y) * out.width], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

void ExpectDecodesTo(const std::vector<uint8_t>& bytes, const Image& image) {
  const Decoded d = DecodePng(bytes);
  ASSERT_EQ(d.width, image.width);
  ASSERT_EQ(d.height, image.height);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_PALETTE);
  // The pixel aspect of a 4:3 screen, in lowest terms.
  EXPECT_EQ(d.aspect_x * 4 * static_cast<png_uint_32>(image.height),
            d.aspect_y * 3 * static_cast<png_uint_32>(image.width));
  EXPECT_EQ(std::gcd(d.aspect_x, d.aspect_y), 1u);
  EXPECT_EQ(d.pixels, image.pixels);
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = Expand6(image.dac[i]);
  EXPECT_EQ(d.palette, palette);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "intro_png_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  std::string File(int i) const { return (path_ / (std::to_string(i) + ".png")).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(IndexedPngEncoder, DecodesToThePixelsAndTheExpandedPalette) {
  for (const auto& [w, h] : {std::pair{320, 200}, {320, 400}, {1, 1}, {3, 5}, {641, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Image image = MakeImage(w, h, w + h);
    IndexedPngEncoder encoder;
    std::vector<uint8_t> bytes;
    encoder.Encode(w, h, image.pixels.data(), image.dac.data(), &bytes);
    ExpectDecodesTo(bytes, image);
  }
}

TEST(IndexedPngEncoder, ReusedBuffersGiveTheBytesOfAFreshEncoder) {
  const Image big = MakeImage(320, 400, 1), small = MakeImage(320, 200, 2);
  IndexedPngEncoder reused;
  std::vector<uint8_t> bytes;
  reused.Encode(320, 400, big.pixels.data(), big.dac.data(), &bytes);
  reused.Encode(320, 200, small.pixels.data(), small.dac.data(), &bytes);
  IndexedPngEncoder fresh;
  std::vector<uint8_t> expected;
  fresh.Encode(320, 200, small.pixels.data(), small.dac.data(), &expected);
  EXPECT_EQ(bytes, expected);
  ExpectDecodesTo(bytes, small);
}

TEST(IndexedPngEncoder, WriteIndexedPngWritesTheEncodedBytes) {
  TempDir dir;
  const Image image = MakeImage(320, 200, 3);
  std::string error;
  ASSERT_TRUE(WriteIndexedPng(dir.File(0), 320, 200, image.pixels.data(), image.dac.data(),
                              "shown.png", &error))
      << error;
  std::vector<uint8_t> expected;
  IndexedPngEncoder().Encode(320, 200, image.pixels.data(), image.dac.data(), &expected);
  EXPECT_EQ(ReadFile(dir.File(0)), expected);
  EXPECT_FALSE(WriteIndexedPng((dir.path() / "missing" / "x.png").string(), 320, 200,
                               image.pixels.data(), image.dac.data(), "frames/x.png", &error));
  EXPECT_NE(error.find("frames/x.png"), std::string::npos) << error;
}

// A stream with repeats, a palette-only change, a size change and a return to an
// earlier picture that is not the one just before.
std::vector<Image> Stream() {
  std::vector<Image> frames;
  for (int i = 0; i < 40; ++i) {
    const int kind = i % 8;
    Image image = kind == 0 || kind == 1 ? MakeImage(320, 200, i - kind)  // pairs
                  : kind == 5            ? MakeImage(320, 400, i)
                                         : MakeImage(320, 200, i);
    if (kind == 3) image = frames.back(), image.dac[700] ^= 1;  // palette only
    if (kind == 6) image = frames[frames.size() - 2];           // not the previous one
    frames.push_back(image);
  }
  return frames;
}

TEST(PngFramePipeline, WritesEveryFrameAsItsOwnEncodingWhateverTheThreadCount) {
  const std::vector<Image> frames = Stream();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    PngFramePipeline pipeline(threads);
    for (size_t i = 0; i < frames.size(); ++i) {
      const Image& f = frames[i];
      pipeline.Submit(dir.File(static_cast<int>(i)), "shown", f.width, f.height, f.pixels.data(),
                      f.dac.data());
    }
    ASSERT_TRUE(pipeline.Finish());
    EXPECT_EQ(pipeline.repeats(), 5u);  // the second of each pair
    IndexedPngEncoder encoder;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Image& f = frames[i];
      encoder.Encode(f.width, f.height, f.pixels.data(), f.dac.data(), &expected);
      ASSERT_EQ(ReadFile(dir.File(static_cast<int>(i))), expected) << i;
    }
  }
}

TEST(PngFramePipeline, AFailedWriteIsReportedAndTheOtherFilesStillWritten) {
  TempDir dir;
  const Image image = MakeImage(320, 200, 4);
  PngFramePipeline pipeline(2);
  pipeline.Submit(dir.File(0), "frames/0.png", 320, 200, image.pixels.data(), image.dac.data());
  pipeline.Submit((dir.path() / "missing" / "1.png").string(), "frames/1.png", 320, 200,
                  image.pixels.data(), image.dac.data());
  pipeline.Submit(dir.File(2), "frames/2.png", 320, 200, image.pixels.data(), image.dac.data());
  EXPECT_FALSE(pipeline.Finish());
  EXPECT_TRUE(pipeline.failed());
  EXPECT_NE(pipeline.error().find("frames/1.png"), std::string::npos) << pipeline.error();
  EXPECT_FALSE(pipeline.Finish());  // a second call changes nothing
  ExpectDecodesTo(ReadFile(dir.File(0)), image);
  ExpectDecodesTo(ReadFile(dir.File(2)), image);
}

TEST(PngFramePipeline, FinishingWithNothingQueuedSucceeds) {
  PngFramePipeline pipeline(4);
  EXPECT_TRUE(pipeline.Finish());
  EXPECT_GE(UsableProcessors(), 1);
}

}  // namespace
}  // namespace intro::host
