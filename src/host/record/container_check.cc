#include "host/record/container_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace intro::host {
namespace {

// Reads `size` bytes at `offset`; false when the file ends first.
bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>* out) {
  out->resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out->data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

std::string Lasts(const char* kind, double found, double seconds) {
  if (std::fabs(found - seconds) <= kDurationSlackSeconds) return "";
  char line[128];
  std::snprintf(line, sizeof line, "the %s lasts %.2f s, the picture %.2f s", kind, found, seconds);
  return line;
}

// MP4: top-level boxes back to back up to the end of the file, mdat and moov among
// them, and the movie header in moov.
std::string Mp4Problem(int fd, uint64_t file_size, double seconds) {
  std::vector<uint8_t> head, moov;
  bool mdat = false, have_moov = false;
  for (uint64_t at = 0; at < file_size;) {
    if (!ReadAt(fd, at, 8, &head)) return "the MP4 is cut short";
    uint64_t size = BigEndian(head.data(), 4);
    uint64_t header = 8;
    if (size == 1) {
      if (!ReadAt(fd, at + 8, 8, &head)) return "the MP4 is cut short";
      size = BigEndian(head.data(), 8);
      header = 16;
      ReadAt(fd, at, 8, &head);
    } else if (size == 0) {
      size = file_size - at;  // to the end of the file
    }
    if (size < header || size > file_size - at) return "the MP4 is cut short";
    const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
    mdat |= type == "mdat";
    if (type == "moov") {
      if (size - header > (64u << 20) || !ReadAt(fd, at + header, size - header, &moov)) {
        return "the MP4's moov cannot be read";
      }
      have_moov = true;
    }
    at += size;
  }
  if (!have_moov) return "the MP4 has no moov (its index)";
  if (!mdat) return "the MP4 has no media data";
  for (size_t at = 0; at + 8 <= moov.size();) {
    const uint64_t size = BigEndian(moov.data() + at, 4);
    if (size < 8 || size > moov.size() - at) break;
    if (std::memcmp(moov.data() + at + 4, "mvhd", 4) == 0) {
      const uint8_t* p = moov.data() + at + 8;
      const bool v1 = size >= 9 && p[0] == 1;
      if (size < (v1 ? 8u + 32 : 8u + 20)) break;
      const uint64_t timescale = BigEndian(p + (v1 ? 20 : 12), 4);
      const uint64_t duration = BigEndian(p + (v1 ? 24 : 16), v1 ? 8 : 4);
      if (timescale == 0) break;
      return Lasts("MP4", static_cast<double>(duration) / static_cast<double>(timescale), seconds);
    }
    at += size;
  }
  return "the MP4's moov has no movie header";
}

// An EBML variable-length number at `p` (at most `left` bytes): its length in bytes
// (0 when malformed) and value; an element ID keeps its length marker, a size loses it,
// and a size of all ones is unknown.
int Vint(const uint8_t* p, size_t left, bool id, uint64_t* value, bool* unknown) {
  if (left == 0 || p[0] == 0) return 0;
  int length = 1;
  while ((p[0] & (0x80 >> (length - 1))) == 0) ++length;
  if (static_cast<size_t>(length) > left || (id && length > 4)) return 0;
  uint64_t v = id ? p[0] : p[0] & (0xFF >> length);
  bool all_ones = v == (0xFFu >> length);
  for (int i = 1; i < length; ++i) {
    v = (v << 8) | p[i];
    all_ones &= p[i] == 0xFF;
  }
  *value = v;
  if (unknown != nullptr) *unknown = !id && all_ones;
  return length;
}

// One element's header read at `at`: its ID, where its data starts and its size.
struct Element {
  uint64_t id = 0, data = 0, size = 0;
  bool unknown = false;
};

bool ReadElement(int fd, uint64_t at, uint64_t end, Element* e) {
  std::vector<uint8_t> b;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(12, end - at));
  if (want < 2 || !ReadAt(fd, at, want, &b)) return false;
  const int id_length = Vint(b.data(), b.size(), true, &e->id, nullptr);
  if (id_length == 0) return false;
  const int size_length =
      Vint(b.data() + id_length, b.size() - id_length, false, &e->size, &e->unknown);
  if (size_length == 0) return false;
  e->data = at + id_length + size_length;
  return e->unknown || e->size <= end - e->data;
}

constexpr uint64_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966,
                   kCues = 0x1C53BB6B, kCluster = 0x1F43B675, kTimestampScale = 0x2AD7B1,
                   kDuration = 0x4489;

// Matroska and WebM: the EBML header, then one segment that ends with the file, its
// children back to back, clusters and cues among them, and a duration in its info.
std::string MatroskaProblem(int fd, uint64_t file_size, double seconds) {
  Element ebml, segment;
  if (!ReadElement(fd, 0, file_size, &ebml) || ebml.id != kEbml || ebml.unknown) {
    return "the file is no Matroska file";
  }
  const uint64_t segment_at = ebml.data + ebml.size;
  if (!ReadElement(fd, segment_at, file_size, &segment) || segment.id != kSegment ||
      segment.unknown || segment.data + segment.size != file_size) {
    return "the Matroska segment is cut short";
  }
  bool cues = false, clusters = false, have_duration = false;
  double duration = 0;
  uint64_t timestamp_scale = 1000000;
  const uint64_t end = segment.data + segment.size;
  for (uint64_t at = segment.data; at < end;) {
    Element child;
    if (!ReadElement(fd, at, end, &child) || child.unknown) {
      return "the Matroska segment is cut short";
    }
    cues |= child.id == kCues;
    clusters |= child.id == kCluster;
    if (child.id == kInfo) {
      for (uint64_t in = child.data; in < child.data + child.size;) {
        Element field;
        std::vector<uint8_t> v;
        if (!ReadElement(fd, in, child.data + child.size, &field) || field.unknown) {
          return "the Matroska info cannot be read";
        }
        const bool wanted = field.id == kTimestampScale || field.id == kDuration;
        if (wanted && (field.size > 8 || !ReadAt(fd, field.data, field.size, &v))) {
          return "the Matroska info cannot be read";
        }
        if (field.id == kTimestampScale && field.size > 0) {
          timestamp_scale = BigEndian(v.data(), static_cast<int>(field.size));
        } else if (field.id == kDuration && (field.size == 4 || field.size == 8)) {
          const uint64_t bits = BigEndian(v.data(), static_cast<int>(field.size));
          if (field.size == 4) {
            float f;
            const auto b32 = static_cast<uint32_t>(bits);
            std::memcpy(&f, &b32, 4);
            duration = f;
          } else {
            std::memcpy(&duration, &bits, 8);
          }
          have_duration = true;
        }
        in = field.data + field.size;
      }
    }
    at = child.data + child.size;
  }
  if (!clusters) return "the Matroska file has no media data";
  if (!cues) return "the Matroska file has no cues (its index)";
  if (!have_duration || !(duration > 0)) return "the Matroska file has no duration";
  return Lasts("recording", duration * static_cast<double>(timestamp_scale) / 1e9, seconds);
}

}  // namespace

std::string ContainerProblem(int fd, ContainerLayout layout, double seconds) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return "it is empty";
  switch (layout) {
    case ContainerLayout::kMp4:
      return Mp4Problem(fd, size, seconds);
    case ContainerLayout::kMatroska:
      return MatroskaProblem(fd, size, seconds);
  }
  return "";
}

}  // namespace intro::host
