// What --record writes: the container from the file's extension and the encoder
// settings for each quality.
#ifndef INTRO_HOST_RECORD_FORMAT_H_
#define INTRO_HOST_RECORD_FORMAT_H_

#include <string>
#include <vector>

namespace intro::host {

struct RecordFormat {
  std::string extension;          // ".mp4", ".mkv" or ".webm"
  std::vector<std::string> args;  // ffmpeg's codec, quality and muxer arguments
};

// The format for `path` at `quality` (high, medium or small) for sound at
// `sample_rate`; false with a one-line reason for an extension that names no
// supported container.
bool RecordFormatFor(const std::string& path, const std::string& quality, int sample_rate,
                     RecordFormat* format, std::string* error);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_FORMAT_H_
