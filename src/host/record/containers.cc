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
// FLAC in MP4 is still marked experimental in ffmpeg 5.
constexpr std::string_view kMp4Flac[] = {"-c:a", "flac", "-strict", "experimental"};
constexpr std::string_view kMatroskaFlac[] = {"-c:a", "flac"};

constexpr Container kContainers[] = {
    {".mp4", "H.264/AAC, index first for web players", Video::kH264, Audio::kAac, "alac", kMp4Flac,
     kMp4Muxer, ContainerLayout::kMp4},
    {".mkv", "H.264/AAC", Video::kH264, Audio::kAac, "flac", kMatroskaFlac, kMatroskaMuxer,
     ContainerLayout::kMatroska},
    {".webm",
     "VP9/Opus",
     Video::kVp9,
     Audio::kOpus,
     "",
     {},
     kWebmMuxer,
     ContainerLayout::kMatroska},
};

// The picture as the encoder is told it is: 4:2:0 planes of BT.601 studio swing made
// from sRGB colours, or the sRGB pixels themselves.
constexpr std::string_view kYuvTags[] = {"-colorspace", "smpte170m",    "-color_primaries", "bt709",
                                         "-color_trc",  "iec61966-2-1", "-color_range",     "tv"};
constexpr std::string_view kRgbTags[] = {"-colorspace", "rgb",          "-color_primaries", "bt709",
                                         "-color_trc",  "iec61966-2-1", "-color_range",     "pc"};

// high keeps every pixel edge of the scaled picture; medium and small are for sharing
// and trade fine detail in the moving parts for size. high searches motion with the
// small diamond and refines it in one quick step: the scaled picture's whole-pixel
// moves are found as well as by the preset's hexagon and second refinement (a whole
// show 3 % smaller, its pooled PSNR 0.03 dB lower) in about two thirds of the encoding
// time, which keeps a recording faster than the show on four cores.
constexpr std::string_view kHighH264[] = {"-c:v",         "libx264",       "-pix_fmt", "yuv420p",
                                          "-preset",      "veryfast",      "-crf",     "18",
                                          "-x264-params", "me=dia:subme=1"};
constexpr std::string_view kMediumH264[] = {"-c:v",    "libx264", "-pix_fmt", "yuv420p",
                                            "-preset", "fast",    "-crf",     "24"};
constexpr std::string_view kSmallH264[] = {"-c:v",    "libx264", "-pix_fmt", "yuv420p",
                                           "-preset", "medium",  "-crf",     "30"};
constexpr std::string_view kHighVp9[] = {"-c:v",      "libvpx-vp9", "-pix_fmt",  "yuv420p", "-crf",
                                         "24",        "-b:v",       "0",         "-row-mt", "1",
                                         "-deadline", "good",       "-cpu-used", "4"};
constexpr std::string_view kMediumVp9[] = {
    "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p",   "-crf", "33",        "-b:v",
    "0",    "-row-mt",    "1",        "-deadline", "good", "-cpu-used", "4"};
constexpr std::string_view kSmallVp9[] = {"-c:v",      "libvpx-vp9", "-pix_fmt",  "yuv420p", "-crf",
                                          "42",        "-b:v",       "0",         "-row-mt", "1",
                                          "-deadline", "good",       "-cpu-used", "4"};
// Every pixel as the sharp scaler made it: H.264's RGB coding at quantiser 0.
constexpr std::string_view kLosslessH264[] = {"-c:v",    "libx264rgb", "-pix_fmt", "bgr0",
                                              "-preset", "veryfast",   "-qp",      "0"};

struct Quality {
  std::string_view name;
  std::span<const std::string_view> h264, vp9;  // the video's arguments (vp9 empty: none)
  std::string_view aac_rate, opus_rate;         // "": the sound is lossless
  bool lossless;                                // the pixels themselves (bgr0), exactly
};

constexpr Quality kQualities[] = {
    {"high", kHighH264, kHighVp9, "192k", "160k", false},
    {"medium", kMediumH264, kMediumVp9, "160k", "128k", false},
    {"small", kSmallH264, kSmallVp9, "128k", "96k", false},
    {"lossless", kLosslessH264, {}, "", "", true},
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

std::string QualityList() {
  std::string text;
  for (size_t i = 0; i < std::size(kQualities); ++i) {
    if (i > 0) text += i + 1 == std::size(kQualities) ? " or " : ", ";
    text += kQualities[i].name;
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
    *error = "--quality takes " + QualityList();
    return false;
  }
  const Container* container = ContainerFor(path);
  if (container == nullptr) {
    *error = "--record writes " + ContainerExtensions(", ", " or ") + " files";
    return false;
  }
  const std::span<const std::string_view> video =
      container->video == Video::kH264 ? q->h264 : q->vp9;
  if (video.empty() || (q->lossless && container->master_sound.empty())) {
    std::string names;
    for (const Container& c : kContainers) {
      if (c.master_sound.empty()) continue;
      if (!names.empty()) names += " or ";
      names += c.extension;
    }
    *error = "--quality " + std::string(q->name) + " is for " + names + " files";
    return false;
  }
  std::vector<std::string> args(video.begin(), video.end());
  for (std::string_view arg : q->lossless ? std::span(kRgbTags) : std::span(kYuvTags)) {
    args.emplace_back(arg);
  }
  if (q->lossless) {
    args.insert(args.end(), container->master_sound.begin(), container->master_sound.end());
  } else {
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
        if (!OneOf(sample_rate, {8000, 12000, 16000, 24000, 48000})) {
          Append(&args, {"-ar", "48000"});
        }
        break;
    }
  }
  for (std::string_view arg : container->muxer) args.emplace_back(arg);
  format->container = container;
  format->frames = q->lossless ? RecordFormat::Frames::kBgr0 : RecordFormat::Frames::kYuv420;
  format->args = std::move(args);
  return true;
}

}  // namespace intro::host
