// The committed pictures: the generator reproduces them byte for byte, and each has the size,
// palette indices and background that the scenes rely on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kPictureFiles[] = {"picture320x96.raw", "picture320x86.raw", "picture320x140.raw",
                                     "picture98x34.raw",  "picture149x21.raw", "picture82x86.raw"};

// A missing file reads as an empty vector, not as an error, so callers check for content or size
// before relying on the bytes.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from the source tree through a path fixed at build time, so the result does not depend on
// the working directory.
std::vector<uint8_t> Committed(const std::string& file) {
  return ReadFile(fs::path(INTRO_SOURCE_DIR) / "assets" / file);
}

// Exit status of a shell command, or -1 when it did not exit normally.
int ExitStatusOf(const std::string& command) {
  // system returns a wait status, not an exit code, and -1 when no child could be started. A
  // command ended by a signal has no exit code either and also gives -1.
  const int status = std::system(command.c_str());
  return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

class MakePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string. The same
    // string then holds the name of the new folder.
    std::string pattern = (fs::temp_directory_path() / "make_pictures_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up cannot turn a passed
    // test into a failure.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The quotes keep a path with spaces in one piece when the shell splits the command.
  static std::string Tool() { return std::string("\"") + INTRO_TOOLS_DIR "/make_pictures\""; }

  fs::path dir_;
};

TEST_F(MakePicturesTest, RegeneratesTheCommittedFiles) {
  ASSERT_EQ(ExitStatusOf(Tool() + " \"" + dir_.string() + "\""), 0);
  for (const char* file : kPictureFiles) {
    const std::vector<uint8_t> committed = Committed(file);
    // Without this check a file missing on both sides would compare as two equal empty vectors.
    ASSERT_FALSE(committed.empty()) << file;
    // Comparing inside EXPECT_TRUE keeps gtest from printing the contents of both vectors when
    // they differ.
    EXPECT_TRUE(ReadFile(dir_ / file) == committed) << file << " differs from the committed one";
  }
}

TEST_F(MakePicturesTest, FailsWithoutAWritableDirectory) {
  // The first call names a folder that does not exist, which the tool must not create; the second
  // gives no folder at all. Error output is dropped to keep the test log readable.
  EXPECT_NE(ExitStatusOf(Tool() + " \"" + (dir_ / "missing").string() + "\" 2>/dev/null"), 0);
  EXPECT_NE(ExitStatusOf(Tool() + " 2>/dev/null"), 0);
}

struct PictureCase {
  const char* file;
  int width;
  int height;
  std::vector<std::pair<int, int>> ranges;  // inclusive; no value outside them occurs
  bool every_value;                         // every value of the ranges occurs
  int distinct;                             // number of distinct values
  int background;                           // the most frequent value; -1: no flat background
};

// gtest allows only letters, digits and underscores in a test name, so the name ends before the
// dot: "picture320x96".
std::string CaseName(const ::testing::TestParamInfo<PictureCase>& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
}

class CommittedPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(CommittedPictureTest, HasItsSizeIndicesAndBackground) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> bytes = Committed(c.file);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(c.width) * c.height);

  std::array<int, 256> counts{};
  for (uint8_t v : bytes) ++counts[v];
  std::set<int> allowed;
  // The ranges are inclusive and merge into one set: 5..12, 65..79 and 136 allow 8 + 15 + 1 = 24
  // values.
  for (const auto& [lo, hi] : c.ranges) {
    for (int v = lo; v <= hi; ++v) allowed.insert(v);
  }
  int distinct = 0;
  for (int v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    ++distinct;
    EXPECT_TRUE(allowed.count(v)) << "value " << v << " occurs " << counts[v] << " times";
  }
  EXPECT_EQ(distinct, c.distinct);
  // Checked separately because a picture may use just part of its range: picture82x86.raw has 250
  // of the 255 values from 0 to 254.
  if (c.every_value) {
    for (int v : allowed) EXPECT_GT(counts[v], 0) << "value " << v << " missing";
  }

  // On a tie max_element returns the first, so the lowest of the most frequent values counts as
  // the background.
  const int most =
      static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  if (c.background >= 0) {
    EXPECT_EQ(most, c.background);
  } else {
    // Multiplying by 20 tests for 5% in whole numbers. In the 98x34 picture, with 3,332 bytes, a
    // value may occur 166 times but not 167.
    EXPECT_LT(counts[most] * 20, static_cast<int>(bytes.size()))
        << "value " << most << " covers 5% or more: a flat background";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CommittedPictureTest,
    ::testing::Values(
        PictureCase{"picture320x96.raw", 320, 96, {{64, 95}}, true, 32, 64},
        PictureCase{"picture320x86.raw", 320, 86, {{5, 12}, {65, 79}, {136, 136}}, true, 24, 8},
        PictureCase{"picture320x140.raw", 320, 140, {{16, 79}}, true, 64, 16},
        PictureCase{"picture98x34.raw", 98, 34, {{4, 83}}, true, 80, -1},
        PictureCase{"picture149x21.raw", 149, 21, {{0, 48}}, true, 49, 0},
        PictureCase{"picture82x86.raw", 82, 86, {{0, 254}}, false, 250, -1}),
    CaseName);

TEST(CommittedPictures, BallsOnlyInRows72To133) {
  const std::vector<uint8_t> bytes = Committed("picture320x140.raw");
  ASSERT_EQ(bytes.size(), 320u * 140u);
  for (int y = 0; y < 140; ++y) {
    const auto row = bytes.begin() + y * 320;
    const bool all_background = std::all_of(row, row + 320, [](uint8_t v) { return v == 16; });
    // The comparison works both ways: rows outside 72 to 133 must be plain background, and each of
    // the 62 rows inside must have at least one other value.
    EXPECT_EQ(all_background, y < 72 || y > 133) << "row " << y;
  }
}

TEST(CommittedPictures, TextureHasEightPixelsOf136) {
  const std::vector<uint8_t> bytes = Committed("picture320x86.raw");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 136), 8);
}

TEST(CommittedPictures, TitleLettersStayClearOfTheEdges) {
  const std::vector<uint8_t> bytes = Committed("picture149x21.raw");
  ASSERT_EQ(bytes.size(), 149u * 21u);
  // A border of zeros on all four sides means that cutting off an edge row or column, as the title
  // texture does with the top row, loses no part of a letter.
  for (int x = 0; x < 149; ++x) {
    EXPECT_EQ(bytes[x], 0) << "top row, column " << x;
    EXPECT_EQ(bytes[20 * 149 + x], 0) << "bottom row, column " << x;
  }
  for (int y = 0; y < 21; ++y) {
    EXPECT_EQ(bytes[y * 149], 0) << "left column, row " << y;
    EXPECT_EQ(bytes[y * 149 + 148], 0) << "right column, row " << y;
  }
}

// The swirl wall repeats picture columns 9..76 every 68 columns and rows 0..29 every 30 rows;
// the picture repeats with the same periods, so the wall shows no seams.
TEST(CommittedPictures, SwirlRepeatsLikeTheWall) {
  const std::vector<uint8_t> bytes = Committed("picture82x86.raw");
  ASSERT_EQ(bytes.size(), 82u * 86u);
  int seams = 0;
  for (int y = 0; y < 86; ++y) {
    for (int x = 0; x < 82; ++x) {
      // Each pixel is compared with the one a full period to the right, where that still lies in
      // the picture: columns 0 to 13 against 68 to 81. The next line does the same downwards, rows
      // 0 to 55 against 30 to 85.
      if (x + 68 < 82 && bytes[y * 82 + x] != bytes[y * 82 + x + 68]) ++seams;
      if (y + 30 < 86 && bytes[y * 82 + x] != bytes[(y + 30) * 82 + x]) ++seams;
    }
  }
  EXPECT_EQ(seams, 0);
}

}  // namespace
