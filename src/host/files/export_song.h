// --export-song: the built-in song as an S3M file, or streamed where the path is
// standard output, a pipe or a device.
#ifndef INTRO_HOST_FILES_EXPORT_SONG_H_
#define INTRO_HOST_FILES_EXPORT_SONG_H_

#include <string>

namespace intro::host {

// Writes the song to `path` ("-": standard output); returns the exit status.
int ExportSong(const std::string& path);

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_EXPORT_SONG_H_
