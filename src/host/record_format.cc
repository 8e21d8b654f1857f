#include "host/record_format.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace intro::host {
namespace {

struct Quality {
  const char* name;
  const char* h264_crf;
  const char* h264_preset;
  const char* h264_params;  // extra x264 settings, "" for none
  const char* aac_rate;
  const char* vp9_crf;
  const char* opus_rate;
};

// high keeps every pixel edge of the scaled picture; medium and small are for sharing
// and trade fine detail in the moving parts for size. high searches motion with the
// small diamond and refines it in one quick step: the scaled picture's whole-pixel
// moves are found as well as by the preset's hexagon and second refinement (a whole
// show 3 % smaller, its pooled PSNR 0.03 dB lower) in about two thirds of the encoding
// time, which keeps a recording faster than the show on four cores.
constexpr Quality kQualities[] = {
    {"high", "18", "veryfast", "me=dia:subme=1", "192k", "24", "160k"},
    {"medium", "24", "fast", "", "160k", "33", "128k"},
    {"small", "30", "medium", "", "128k", "42", "96k"},
};

bool OneOf(int rate, std::initializer_list<int> rates) {
  for (int r : rates) {
    if (r == rate) return true;
  }
  return false;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

bool RecordFormatFor(const std::string& path, const std::string& quality, int sample_rate,
                     RecordFormat* format, std::string* error) {
  const Quality* q = nullptr;
  for (const Quality& entry : kQualities) {
    if (quality == entry.name) q = &entry;
  }
  if (q == nullptr) {
    *error = "--quality takes high, medium or small";
    return false;
  }
  const std::string ext = LowerExtension(path);
  // AAC carries the usual rates; any other goes in losslessly (ALAC in MP4, FLAC in
  // Matroska). Opus has its own few rates: others are brought to 48 kHz.
  const bool aac = OneOf(sample_rate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000,
                                       64000, 88200, 96000});
  std::vector<std::string> args;
  if (ext == ".mp4" || ext == ".mkv") {
    args = {"-c:v",    "libx264",      "-pix_fmt", "yuv420p",
            "-preset", q->h264_preset, "-crf",     q->h264_crf};
    if (*q->h264_params != 0) args.insert(args.end(), {"-x264-params", q->h264_params});
    if (aac) {
      args.insert(args.end(), {"-c:a", "aac", "-b:a", q->aac_rate});
    } else {
      args.insert(args.end(), {"-c:a", ext == ".mp4" ? "alac" : "flac"});
    }
    if (ext == ".mp4") {
      args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
      args.insert(args.end(), {"-f", "matroska"});
    }
  } else if (ext == ".webm") {
    args = {"-c:v",      "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf",      q->vp9_crf,
            "-b:v",      "0",          "-row-mt",  "1",       "-deadline", "good",
            "-cpu-used", "4",          "-c:a",     "libopus", "-b:a",      q->opus_rate};
    if (!OneOf(sample_rate, {8000, 12000, 16000, 24000, 48000})) {
      args.insert(args.end(), {"-ar", "48000"});
    }
    args.insert(args.end(), {"-f", "webm"});
  } else {
    *error = "--record writes .mp4, .mkv or .webm files";
    return false;
  }
  format->extension = ext;
  format->args = std::move(args);
  return true;
}

}  // namespace intro::host
