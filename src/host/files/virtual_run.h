// --frames and --wav: the show in virtual time straight to files, each output a sink.
#ifndef INTRO_HOST_FILES_VIRTUAL_RUN_H_
#define INTRO_HOST_FILES_VIRTUAL_RUN_H_

#include <memory>
#include <string>
#include <vector>

#include "host/virtual_host.h"
#include "machine/host_interface.h"

namespace intro::host {

struct VirtualRunOptions {
  std::vector<std::unique_ptr<Sink>> sinks;  // the outputs, in the order they are opened
  char answer = 0;                           // 0: asked, unless an output is the music
  int fps = kRetraceHz;
  std::vector<ScancodeEvent> scancodes;
  std::string scene;  // output begins at this scene ("" from the start)
};

// Runs the show to the sinks; returns the exit status. Every output is complete and
// named, or none is kept.
int RunVirtual(const VirtualRunOptions& options);

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_VIRTUAL_RUN_H_
