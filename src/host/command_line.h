// The command line of the port: the options, one table row each, and the run they
// select (live window, virtual files, recording, song export).
#ifndef INTRO_HOST_COMMAND_LINE_H_
#define INTRO_HOST_COMMAND_LINE_H_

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

  // A run in virtual time that writes files (--frames, --wav).
  bool virtual_run() const { return !frames_dir.empty() || !wav_path.empty(); }
  bool record_run() const { return !record_path.empty(); }
};

// One option. `apply` stores the value (nullptr for a flag) and returns an error
// message, empty when the value is accepted; `check` tests the option against the
// whole command line once every option is read, and returns an error message or "".
struct OptionRow {
  const char* name;   // "--fps"
  const char* alias;  // "-h", or nullptr
  const char* value;  // placeholder of the value ("N"), nullptr for a flag
  std::string (*apply)(const char* value, Options* options);
  std::string (*check)(const Options& options);  // nullptr: no condition
  const char* help;  // its line in --help; nullptr for those the synopsis names
};
extern const std::vector<OptionRow> kOptionRows;

// Parses argv; on error returns false with a message.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
int RunFrontEnd(int argc, char** argv);

extern const char kUsage[];
// The full --help: synopsis, one line per option, keys, environment, scenes and exit
// codes; at most 24 lines of at most 80 columns.
std::string HelpText();

}  // namespace intro::host

#endif  // INTRO_HOST_COMMAND_LINE_H_
