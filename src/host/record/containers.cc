#include "host/record/containers.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace intro::host {
namespace {

using Video = Container::Video;
using Audio = Container::Audio;

constexpr std::string_view kMp4Muxer[] = {"-movflags", "+faststart", "-f", "mp4"};
constexpr std::string_view kMatroskaMuxer[] = {"-f", "matroska"};
constexpr std::string_view kWebmMuxer[] = {"-f", "webm"};

constexpr Container kContainers[] = {
    {".mp4", "H.264/AAC, index first for web players", Video::kH264, Audio::kAac, "alac", kMp4Muxer,
     ContainerLayout::kMp4},
    {".mkv", "H.264/AAC", Video::kH264, Audio::kAac, "flac", kMatroskaMuxer,
     ContainerLayout::kMatroska},
    {".webm", "VP9/Opus", Video::kVp9, Audio::kOpus, "", kWebmMuxer, ContainerLayout::kMatroska},
};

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
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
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

void Append(std::vector<std::string>* args, std::initializer_list<std::string_view> more) {
  for (std::string_view arg : more) args->emplace_back(arg);
}

}  // namespace

std::span<const Container> Containers() { return kContainers; }

const Container* ContainerFor(const std::string& path) {
  const std::string ext = LowerExtension(path);
  for (const Container& container : kContainers) {
    if (container.extension == ext) return &container;
  }
  return nullptr;
}

std::string ContainerExtensions(std::string_view between, std::string_view last) {
  std::string text;
  const size_t n = std::size(kContainers);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? last : between;
    text += kContainers[i].extension;
  }
  return text;
}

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
  const Container* container = ContainerFor(path);
  if (container == nullptr) {
    *error = "--record writes " + ContainerExtensions(", ", " or ") + " files";
    return false;
  }
  std::vector<std::string> args;
  switch (container->video) {
    case Video::kH264:
      Append(&args, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", q->h264_preset, "-crf",
                     q->h264_crf});
      if (*q->h264_params != 0) Append(&args, {"-x264-params", q->h264_params});
      break;
    case Video::kVp9:
      Append(&args, {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", q->vp9_crf, "-b:v", "0",
                     "-row-mt", "1", "-deadline", "good", "-cpu-used", "4"});
      break;
  }
  switch (container->audio) {
    case Audio::kAac:
      // AAC carries the usual rates; any other goes in losslessly.
      if (OneOf(sample_rate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000,
                              88200, 96000})) {
        Append(&args, {"-c:a", "aac", "-b:a", q->aac_rate});
      } else {
        Append(&args, {"-c:a", container->lossless});
      }
      break;
    case Audio::kOpus:
      // Opus has its own few rates: others are brought to 48 kHz.
      Append(&args, {"-c:a", "libopus", "-b:a", q->opus_rate});
      if (!OneOf(sample_rate, {8000, 12000, 16000, 24000, 48000})) Append(&args, {"-ar", "48000"});
      break;
  }
  for (std::string_view arg : container->muxer) args.emplace_back(arg);
  format->container = container;
  format->args = std::move(args);
  return true;
}

}  // namespace intro::host
