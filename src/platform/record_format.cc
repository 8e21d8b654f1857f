/*
 * Turns an output path and a quality name into the codec and container arguments for ffmpeg. The
 * quality picks a row of the table, the path's extension picks the container, and the two are
 * joined into one argument list. A failed lookup sets the error text and returns false with the
 * format untouched.
 */
#include "platform/record_format.h"

#include <algorithm>
#include <cctype>

namespace intro::platform {
namespace {

// Values stay strings because they go into the argument list as they are. A lower CRF means better
// quality, and the x264 and VP9 scales differ, so each codec has its own.
struct Quality {
  const char* name;
  const char* h264_crf;
  const char* h264_preset;
  const char* aac_rate;
  const char* vp9_crf;
  const char* opus_rate;
};

// high keeps every pixel edge of the scaled picture; medium and small are for sharing
// and trade fine detail in the moving parts for size.
constexpr Quality kQualities[] = {
    {"high", "18", "veryfast", "192k", "24", "160k"},
    {"medium", "24", "fast", "160k", "33", "128k"},
    {"small", "30", "medium", "128k", "42", "96k"},
};

// A dot before the last slash belongs to a directory: "a.b/clip" gives "", "a.b/Clip.MP4" gives
// ".mp4".
std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  // Taking unsigned char matters: tolower is undefined for negative char values, which non-ASCII
  // bytes can be.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

bool RecordFormatFor(const std::string& path, const std::string& quality, RecordFormat* format,
                     std::string* error) {
  const Quality* q = nullptr;
  for (const Quality& entry : kQualities) {
    if (quality == entry.name) q = &entry;
  }
  if (q == nullptr) {
    *error = "--quality takes high, medium or small";
    return false;
  }
  const std::string ext = LowerExtension(path);
  std::vector<std::string> h264 = {"-c:v",    "libx264",      "-pix_fmt", "yuv420p",
                                   "-preset", q->h264_preset, "-crf",     q->h264_crf,
                                   "-c:a",    "aac",          "-b:a",     q->aac_rate};
  if (ext == ".mp4") {
    // faststart puts the index ahead of the media data, so playback can begin before the whole
    // file has loaded.
    h264.insert(h264.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else if (ext == ".mkv") {
    h264.insert(h264.end(), {"-f", "matroska"});
  } else if (ext == ".webm") {
    // WebM does not take H.264 or AAC, so the list is replaced, not extended. For VP9, a zero -b:v
    // makes -crf a pure constant-quality setting.
    h264 = {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p",    "-crf", q->vp9_crf,  "-b:v",
            "0",    "-row-mt",    "1",        "-deadline",  "good", "-cpu-used", "4",
            "-c:a", "libopus",    "-b:a",     q->opus_rate, "-f",   "webm"};
  } else {
    *error = "--record writes .mp4, .mkv or .webm files";
    return false;
  }
  format->extension = ext;
  format->args = std::move(h264);
  return true;
}

}  // namespace intro::platform
