// What the command line says, as its option rows fill it in. The command line turns
// it into the options of the run it selects; no run sees it.
#ifndef INTRO_HOST_OPTIONS_H_
#define INTRO_HOST_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/virtual_host.h"

namespace intro::host {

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
  int virtual_outputs = 0;  // options given whose row makes a sink (--frames, --wav)

  // A run in virtual time that writes files (--frames, --wav).
  bool virtual_run() const { return virtual_outputs > 0; }
  bool record_run() const { return !record_path.empty(); }
};

}  // namespace intro::host

#endif  // INTRO_HOST_OPTIONS_H_
