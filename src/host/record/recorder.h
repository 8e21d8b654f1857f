// --record: a video of the show through the ffmpeg executable, in two passes over the
// same run in virtual time.
#ifndef INTRO_HOST_RECORD_RECORDER_H_
#define INTRO_HOST_RECORD_RECORDER_H_

#include <string>
#include <vector>

#include "host/virtual_host.h"

namespace intro::host {

// A recording's refresh rate unless asked for another: what players show smoothly.
inline constexpr int kRecordFps = 60;

struct RecordOptions {
  std::string path;  // its extension names the container
  std::string quality = "high";
  int rate = 48000;  // the sound's sample rate
  int width = 1600, height = 1200;
  int fps = kRecordFps;
  char answer = 'y';  // the music unless told no
  std::vector<ScancodeEvent> scancodes;
  std::string scene;  // the recording starts at this scene ("" from the start)
};

// Records the show; returns the exit status. The file takes its name only once the
// encoder succeeded and its container is whole.
int RunRecord(const RecordOptions& options);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_RECORDER_H_
