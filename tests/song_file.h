// The committed song file, read as the tests need it: whole, and its little-endian fields.
#ifndef INTRO_TESTS_SONG_FILE_H_
#define INTRO_TESTS_SONG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace intro::song_file {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// assets/song.s3m as committed.
inline const std::vector<uint8_t>& Song() {
  static const std::vector<uint8_t> song = ReadFile(INTRO_SOURCE_DIR "/assets/song.s3m");
  return song;
}

inline int U16(const std::vector<uint8_t>& f, size_t at) { return f.at(at) | f.at(at + 1) << 8; }
inline uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint32_t>(U16(f, at)) | static_cast<uint32_t>(U16(f, at + 2)) << 16;
}

}  // namespace intro::song_file

#endif  // INTRO_TESTS_SONG_FILE_H_
