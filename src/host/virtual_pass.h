// One pass of the show in virtual time: a fresh machine whose refreshes and sound go to
// sinks, the question answered on the terminal or by a fixed key, the progress line.
// The runs that write files (--frames, --wav, each pass of --record) and the dry runs
// that find the show's end are each one.
#ifndef INTRO_HOST_VIRTUAL_PASS_H_
#define INTRO_HOST_VIRTUAL_PASS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/progress.h"
#include "host/virtual_host.h"
#include "machine/host_interface.h"

namespace intro::host {

struct PassOptions {
  std::vector<Sink*> sinks;  // opened already (OpenSinks)
  std::vector<ScancodeEvent> scancodes;
  std::string start_scene;  // "" from the start
  int fps = kRetraceHz;
  char answer = 0;  // the question's key; 0: asked on the terminal
  // The console shows nothing and answers `answer`: a pass that repeats one whose
  // prompt and problem lines were shown already, or a dry run.
  bool silent = false;
  ProgressLine* progress = nullptr;  // may be null
  bool paced = false;                // the progress line shows the encoder's pace
};

struct PassResult {
  int code = 0;             // the show's exit code
  std::string error;        // the sink problem that ended the show, "" for none
  bool started = true;      // false: the start scene never came
  double start_ms = 0;      // machine time output began at
  int64_t last_index = -1;  // the last refresh presented (-1: none)
  double last_ms = 0;
};

PassResult RunVirtualPass(const PassOptions& options);

// Opens each sink in turn; "" or the first one's problem.
std::string OpenSinks(const std::vector<Sink*>& sinks);
// Finishes every sink, then gives each its name: "" or the first problem, and then
// what has no name yet is dropped.
std::string CloseSinks(const std::vector<Sink*>& sinks);

// "the show ended before the scene NAME": a start scene the show never reached.
std::string SceneNeverCame(const std::string& scene);

}  // namespace intro::host

#endif  // INTRO_HOST_VIRTUAL_PASS_H_
