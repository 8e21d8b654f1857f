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
  std::string_view lossless;                // kAac: the codec for other rates ("alac")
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
  const Container* container = nullptr;
  std::vector<std::string> args;  // ffmpeg's codec, quality and muxer arguments
};

// The format for `path` at `quality` (high, medium or small) for sound at
// `sample_rate`; false with a one-line reason for an extension that names no
// container of the table.
bool RecordFormatFor(const std::string& path, const std::string& quality, int sample_rate,
                     RecordFormat* format, std::string* error);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_CONTAINERS_H_
