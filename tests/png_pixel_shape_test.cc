// Every PNG the program writes says, in its pHYs chunk, the pixel shape that makes the
// picture fill a 4:3 screen, so viewers and encoders show both layouts unsquashed.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/png_file.h"
#include "support/indexed_png.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

struct Phys {
  bool found = false;
  bool before_data = false;
  uint32_t x = 0, y = 0;
  int unit = -1;
};

// Walks the chunks of a PNG file for its pHYs.
Phys ReadPhys(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  Phys phys;
  bool data_seen = false;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "IDAT") data_seen = true;
    if (type == "pHYs" && length == 9 && at + 17 <= bytes.size()) {
      phys.found = true;
      phys.before_data = !data_seen;
      phys.x = BigEndian(bytes, at + 8);
      phys.y = BigEndian(bytes, at + 12);
      phys.unit = static_cast<uint8_t>(bytes[at + 16]);
    }
    at += 12 + static_cast<size_t>(length);
  }
  return phys;
}

class PngAspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-png-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PngAspectTest, PixelShapeMakesEveryPictureFourByThree) {
  const std::vector<uint8_t> dac(768, 0);
  struct Case {
    int width, height;
    bool indexed;
    uint32_t x, y;  // pixels per unit: a pixel is y:x wide to tall
  };
  for (const Case& c : {Case{320, 200, true, 6, 5}, Case{320, 400, true, 3, 5},
                        Case{1600, 1200, false, 1, 1}, Case{640, 200, true, 12, 5}}) {
    const fs::path path = dir_ / (std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 3, 7);
    std::string error;
    ASSERT_TRUE(c.indexed
                    ? intro::host::WriteIndexedPng(path, c.width, c.height, pixels.data(),
                                                   dac.data(), path, &error)
                    : intro::host::WriteRgbPng(path, c.width, c.height, pixels.data(), &error))
        << error;
    const Phys phys = ReadPhys(path);
    ASSERT_TRUE(phys.found) << path;
    EXPECT_TRUE(phys.before_data) << path;
    EXPECT_EQ(phys.unit, 0) << path;  // a ratio, not a physical resolution
    EXPECT_EQ(phys.x, c.x) << path;
    EXPECT_EQ(phys.y, c.y) << path;
    // The display shape that follows: width / x against height / y.
    EXPECT_EQ(static_cast<uint64_t>(c.width) * c.y * 3, static_cast<uint64_t>(c.height) * c.x * 4);
  }
}

TEST_F(PngAspectTest, FramesCarryTheirAspectAsLibpngReadsIt) {
  const std::string frames = (dir_ / "f").string();
  ASSERT_EQ(std::system((INTRO_BINARY " --frames " + frames +
                         " --answer n --scancodes 0:01 --range 0:0 >/dev/null 2>&1")
                            .c_str()),
            0);
  const Phys phys = ReadPhys(dir_ / "f" / "000000.png");
  EXPECT_TRUE(phys.found);
  EXPECT_EQ(phys.x, 6u);
  EXPECT_EQ(phys.y, 5u);
  // libpng's reading of the chunk: a pixel five wide to six tall.
  FILE* file = std::fopen((dir_ / "f" / "000000.png").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  volatile float aspect = 0;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    aspect = png_get_pixel_aspect_ratio(png, info);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  EXPECT_FLOAT_EQ(aspect, 5.0f / 6.0f);
}

}  // namespace
