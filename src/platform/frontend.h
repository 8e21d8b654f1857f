// The command line of the port: options, the host for the run, and the exit status.
#ifndef INTRO_PLATFORM_FRONTEND_H_
#define INTRO_PLATFORM_FRONTEND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/virtual_host.h"

namespace intro::platform {

struct Options {
  char answer = 0;  // 'y', 'n' or 0 (ask)
  bool fullscreen = false;
  std::string scaling = "sharp";  // the live window's: sharp, nearest or bilinear
  bool uncapped = false;
  std::string frames_dir;
  std::string wav_path;
  std::string record_path;
  std::string export_song_path;
  int fps = 0;       // 0: the mode's default
  int rate = 48000;  // sound files' sample rate
  int width = 1600, height = 1200;
  uint64_t range_from = 0, range_to = UINT64_MAX;
  std::vector<ScancodeEvent> scancodes;
  std::string scene;             // start at this scene ("" from the start)
  bool loop = false;             // the live show starts again at its end
  std::string quality = "high";  // --record: high, medium or small
  bool help = false, version = false;
};

// Parses argv; on error returns false with a message.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
int RunFrontEnd(int argc, char** argv);

// Sees what the live window shows (tests drive the window's keys through it).
class LiveObserver {
 public:
  virtual ~LiveObserver() = default;
  // A refresh was drawn; the first one after a seek is the seek target's.
  virtual void Presented(const Refresh& /*refresh*/) {}
  // The window title changed.
  virtual void Titled(const std::string& /*title*/) {}
  // The show is paused and the window holds its refresh (called a hundred times a second).
  virtual void Holding() {}
};

// The live show in a window with sound (live_host.cc).
int RunLive(const Options& options, LiveObserver* observer = nullptr);
// Records an MP4 through ffmpeg (recorder.cc).
int RunRecord(const Options& options);

// The host's own ULTRASND as the machine configuration.
MachineConfig HostMachineConfig(double fps);

extern const char kUsage[];

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_FRONTEND_H_
