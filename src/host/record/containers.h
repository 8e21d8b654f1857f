// What --record writes: one row per container, the encoder's settings for each quality,
// and from them the extensions the command line names in its usage, help and errors.
// A new container is a row here.
#ifndef INTRO_HOST_RECORD_CONTAINERS_H_
#define INTRO_HOST_RECORD_CONTAINERS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/record/container_check.h"

namespace intro::host {

struct Container {
  enum class Video { kH264, kVp9 };
  // AAC at the rates it carries, else `lossless`; or Opus (brought to 48 kHz from a
  // rate it does not carry).
  enum class Audio { kAac, kOpus };

  std::string_view extension;  // ".mp4", lower case
  std::string_view carries;    // "H.264/AAC", for people
  Video video;
  Audio audio;
  std::string_view lossless;  // kAac: the codec for other rates ("alac")
  // --quality lossless: the picture's and the sound's codec arguments; empty where the
  // container carries no master.
  std::span<const std::string_view> master_video, master_sound;
  std::span<const std::string_view> muxer;  // ffmpeg's muxer arguments ("-f", "mp4")
  ContainerLayout layout;                   // what the finished file's check reads
};

// Every container, in the order the help names them.
std::span<const Container> Containers();
// The container for `path`'s extension (any case), or null.
const Container* ContainerFor(const std::string& path);
// The extensions, `between` two of them and `last` before the last one: ("|", "|")
// gives ".mp4|.mkv|.webm", (", ", " or ") ".mp4, .mkv or .webm".
std::string ContainerExtensions(std::string_view between, std::string_view last);

struct RecordFormat {
  // What the encoder is handed: 4:2:0 planes, or for a lossless recording the
  // sharp-scaled pixels themselves (0x00RRGGBB, ffmpeg's bgr0).
  enum class Frames { kYuv420, kBgr0 };
  const Container* container = nullptr;
  Frames frames = Frames::kYuv420;
  std::vector<std::string> args;  // ffmpeg's codec, quality and muxer arguments
};

// The qualities, in the order the help names them: "high, medium, small or lossless".
std::string QualityList();

// The format for `path` at `quality` (high, medium, small or lossless) for sound at
// `sample_rate`; false with a one-line reason for an extension that names no
// container of the table, or a quality it does not carry.
bool RecordFormatFor(const std::string& path, const std::string& quality, int sample_rate,
                     RecordFormat* format, std::string* error);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_CONTAINERS_H_
