#include "host/files/export_song.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "assets_data.h"
#include "host/files/output_file.h"
#include "host/terminal.h"

namespace intro::host {

int ExportSong(const std::string& path) {
#ifdef INTRO_HAS_kAssetSongS3m
  // A signal while the song is written removes what was started.
  InstallSignalHandlers();
  // A song can stream: standard output, a pipe or a device is written as it stands.
  std::error_code error;
  const bool stream = path == "-" || (std::filesystem::exists(path, error) &&
                                      !std::filesystem::is_regular_file(path, error) &&
                                      !std::filesystem::is_directory(path, error));
  if (stream) {
    if (path == "-" && StandardOutputWasClosed()) return SayStandardOutputClosed();
    const int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && WriteAll(fd, kAssetSongS3m, kAssetSongS3mSize);
    const std::string problem =
        written ? "" : WriteError(path == "-" ? "standard output" : Quoted(path));
    if (fd > STDERR_FILENO) close(fd);
    StopIfSignalled();
    if (!written) {
      PrintLine(problem);
      return 1;
    }
    return 0;
  }
  OutputFile file;
  if (!file.Open(path) || !file.Write(kAssetSongS3m, kAssetSongS3mSize)) {
    PrintLine(file.error());
    return 1;
  }
  StopIfSignalled();  // the partial goes with it
  if (!file.Commit()) {
    PrintLine(file.error());
    return 1;
  }
  StopIfSignalled();  // the song was complete
  return 0;
#else
  (void)path;
  PrintLine("no song is built in");
  return 1;
#endif
}

}  // namespace intro::host
