// The check a recording passes before it takes its name, on small files built here:
// an MP4's boxes and movie header, a Matroska segment's info, clusters and cues, and
// the ways an encoder that ran out of room leaves them.
#include "host/record/container_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/record/encoder.h"

namespace {

using intro::host::ContainerProblem;

std::string Be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string Box(const std::string& type, const std::string& body) {
  return Be(8 + body.size(), 4) + type + body;
}

// A movie header of `version` 0 or 1 for `duration` in units of 1/1000 s.
std::string Mvhd(int version, uint64_t duration) {
  const std::string times = version == 1 ? Be(0, 8) + Be(0, 8) : Be(0, 4) + Be(0, 4);
  return Box("mvhd", Be(static_cast<uint64_t>(version) << 24, 4) + times + Be(1000, 4) +
                         Be(duration, version == 1 ? 8 : 4) + std::string(80, '\0'));
}

struct Case {
  const char* name;
  std::string bytes;
  double seconds;  // the picture's
  std::string problem;
};

// The check of `bytes` as a file of `layout` that should last `seconds`.
std::string Check(const std::string& bytes, intro::host::ContainerLayout layout, double seconds) {
  const int fd = memfd_create("recording", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const std::string problem = ContainerProblem(fd, layout, seconds);
  close(fd);
  return problem;
}

TEST(ContainerCheck, Mp4NeedsItsBoxesWholeAndAMovieHeaderOfThePicturesLength) {
  const std::string ftyp = Box("ftyp", "isom" + Be(512, 4) + "isomiso2avc1mp41");
  const std::string mdat = Box("mdat", std::string(1000, 'x'));
  const std::string moov = Box("moov", Mvhd(0, 5000) + Box("trak", std::string(40, '\0')));
  // mdat with a 64-bit size, as for recordings past 4 GiB.
  const std::string large_mdat = Be(1, 4) + "mdat" + Be(16 + 1000, 8) + std::string(1000, 'x');
  const Case cases[] = {
      {"index first", ftyp + moov + mdat, 5.0, ""},
      {"index last", ftyp + mdat + moov, 5.0, ""},
      {"64-bit sizes", ftyp + large_mdat + Box("moov", Mvhd(1, 5000)), 5.0, ""},
      {"within the slack", ftyp + moov + mdat, 5.2, ""},
      {"no index", ftyp + mdat, 5.0, "the MP4 has no moov (its index)"},
      {"index cut short", ftyp + mdat + moov.substr(0, moov.size() - 10), 5.0,
       "the MP4 is cut short"},
      {"data cut short", ftyp + moov + mdat.substr(0, 500), 5.0, "the MP4 is cut short"},
      {"no data", ftyp + moov, 5.0, "the MP4 has no media data"},
      {"no movie header", ftyp + mdat + Box("moov", Box("trak", "")), 5.0,
       "the MP4's moov has no movie header"},
      {"too short", ftyp + moov + mdat, 8.0, "the MP4 lasts 5.00 s, the picture 8.00 s"},
      {"empty", "", 5.0, "it is empty"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Check(c.bytes, intro::host::ContainerLayout::kMp4, c.seconds), c.problem) << c.name;
}

// An EBML element: `id` with its length marker, the size in 8 bytes (as ffmpeg writes
// a segment's), or `size_bytes` for a short one.
std::string Element(uint64_t id, const std::string& body, int size_bytes = 1) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out += static_cast<char>((id >> shift) & 0xFF);
  }
  const uint64_t marker = uint64_t{1} << (7 * size_bytes);
  return out + Be(marker | body.size(), size_bytes) + body;
}

std::string Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return Be(bits, 8);
}

TEST(ContainerCheck, MatroskaNeedsAWholeSegmentWithClustersCuesAndADuration) {
  const std::string ebml = Element(0x1A45DFA3, Element(0x4282, "webm"));
  const std::string info =
      Element(0x1549A966, Element(0x2AD7B1, Be(1000000, 3)) + Element(0x4D80, "Lavf59.27.100") +
                              Element(0x4489, Double(5000.0)));
  const std::string float_info =
      Element(0x1549A966, Element(0x4489, std::string("\x45\x9c\x40\x00", 4)));
  const std::string cluster = Element(0x1F43B675, std::string(100, 'x'), 4);
  const std::string cues = Element(0x1C53BB6B, std::string(20, 'c'));
  const auto segment = [&](const std::string& body) { return Element(0x18538067, body, 8); };
  const std::string whole = ebml + segment(info + cluster + cues);
  const Case cases[] = {
      {"whole", whole, 5.0, ""},
      {"a 4-byte duration", ebml + segment(float_info + cluster + cues), 5.0, ""},
      {"no cues", ebml + segment(info + cluster), 5.0, "the Matroska file has no cues (its index)"},
      {"no duration", ebml + segment(Element(0x1549A966, "") + cluster + cues), 5.0,
       "the Matroska file has no duration"},
      {"no clusters", ebml + segment(info + cues), 5.0, "the Matroska file has no media data"},
      {"cut short", whole.substr(0, whole.size() - 5), 5.0, "the Matroska segment is cut short"},
      {"more after the segment", whole + "x", 5.0, "the Matroska segment is cut short"},
      {"not Matroska", "RIFF" + std::string(40, '\0'), 5.0, "the file is no Matroska file"},
      {"too long", whole, 3.0, "the recording lasts 5.00 s, the picture 3.00 s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Check(c.bytes, intro::host::ContainerLayout::kMatroska, c.seconds), c.problem)
        << c.name;
}

TEST(EncoderReason, FfmpegsFirstLineNamesTheFilesAsTheUserKnowsThem) {
  const struct {
    const char* messages;
    const char* reason;
  } cases[] = {
      {"Error writing trailer of file:/dev/fd/3: No space left on device\n"
       "Error closing file file:/dev/fd/3: No space left on device\n",
       "Error writing trailer of v.mp4: No space left on device"},
      {"[mp4 @ 0x55d1c0a8e200] [aac @ 0x1] muxing failed\r\n", "muxing failed"},
      {"\n\nfile:/dev/fd/4: Invalid data found when processing input\n",
       "the sound: Invalid data found when processing input"},
      {"/dev/fd/5: Invalid argument", "the chapters: Invalid argument"},
      {"bell\a and tab\there\n", "bell  and tab here"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intro::host::EncoderReason(c.messages, "v.mp4"), c.reason) << c.messages;
  }
  const std::string long_line(500, 'x');
  EXPECT_EQ(intro::host::EncoderReason(long_line, "v.mp4"), std::string(200, 'x') + "...");
}

}  // namespace
