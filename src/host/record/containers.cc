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

// The masters: every pixel as the sharp scaler made it. Matroska's is FFV1 with its
// range coder, which keeps this picture of repeated pixels in a tenth of what H.264's
// RGB coding at quantiser 0 needs, in less time. MP4 has no FFV1: there x264's
// superfast analysis makes the same size as veryfast's in three quarters of the time.
constexpr std::string_view kMp4Master[] = {"-c:v",    "libx264rgb", "-pix_fmt", "bgr0",
                                           "-preset", "superfast",  "-qp",      "0"};
constexpr std::string_view kMatroskaMaster[] = {"-c:v",     "ffv1", "-pix_fmt", "bgr0",
                                                "-level",   "3",    "-coder",   "1",
                                                "-context", "0",    "-slices",  "12"};

constexpr Container kContainers[] = {
    {".mp4", "H.264/AAC, index first for web players", Video::kH264, Audio::kAac, "alac",
     kMp4Master, kMp4Flac, kMp4Muxer, ContainerLayout::kMp4},
    {".mkv", "H.264/AAC", Video::kH264, Audio::kAac, "flac", kMatroskaMaster, kMatroskaFlac,
     kMatroskaMuxer, ContainerLayout::kMatroska},
    {".webm",
     "VP9/Opus",
     Video::kVp9,
     Audio::kOpus,
     "",
     {},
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

// The presets differ only in how much loss they accept; each encodes faster than the
// show runs on four cores (bench/encoder-settings measures size, PSNR against the
// sharp-scaled refreshes and time). x264 searches motion with the small diamond, one
// quick refinement, up to three reference frames and whole macroblocks only: the
// scaled picture moves by whole pixels and keeps its blocks' edges, which the finer
// partitions hardly improve (high: a fifth less CPU and 14 % smaller than with
// veryfast's own references and partitions, for 0.01 dB), with adaptive quantisation
// off, which PSNR favours. VP9 runs its realtime mode at its quickest setting, on four
// tile columns and eight threads (on four it is a quarter slower on four cores).
constexpr std::string_view kX264Analysis[] = {
    "-c:v",    "libx264",  "-pix_fmt",     "yuv420p",
    "-preset", "veryfast", "-x264-params", "me=dia:subme=1:ref=3:aq-mode=0:partitions=none"};
constexpr std::string_view kVp9Realtime[] = {
    "-c:v",      "libvpx-vp9", "-pix_fmt",  "yuv420p", "-b:v",          "0", "-row-mt",  "1",
    "-deadline", "realtime",   "-cpu-used", "8",       "-tile-columns", "2", "-threads", "8"};

struct Quality {
  std::string_view name;
  std::string_view h264_crf, vp9_crf;  // the loss each codec accepts
  std::string_view aac_rate, opus_rate;
  bool lossless;  // the container's master: the pixels themselves (bgr0), exactly
};

constexpr Quality kQualities[] = {
    {"high", "18", "29", "192k", "160k", false},
    {"medium", "23", "38", "160k", "128k", false},
    {"small", "29", "49", "128k", "96k", false},
    {"lossless", "", "", "", "", true},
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
  const bool h264 = container->video == Video::kH264;
  const std::span<const std::string_view> video =
      q->lossless ? container->master_video
      : h264      ? std::span<const std::string_view>(kX264Analysis)
                  : std::span<const std::string_view>(kVp9Realtime);
  if (video.empty()) {
    std::string names;
    for (const Container& c : kContainers) {
      if (c.master_video.empty()) continue;
      if (!names.empty()) names += " or ";
      names += c.extension;
    }
    *error = "--quality " + std::string(q->name) + " is for " + names + " files";
    return false;
  }
  std::vector<std::string> args(video.begin(), video.end());
  if (!q->lossless) Append(&args, {"-crf", h264 ? q->h264_crf : q->vp9_crf});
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
