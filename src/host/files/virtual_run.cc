#include "host/files/virtual_run.h"

#include <algorithm>

#include "host/progress.h"
#include "host/terminal.h"
#include "host/virtual_pass.h"
#include "host/watch.h"

namespace intro::host {
namespace {

// The last refresh of the show as these options run it, from dry runs that write
// nothing (about half a second each): with the question's answer given, that one;
// otherwise the later of both answers.
int64_t LastRefresh(const VirtualRunOptions& options) {
  int64_t last = -1;
  const std::string answers = options.answer != 0 ? std::string(1, options.answer) : "yn";
  for (const char answer : answers) {
    PassOptions pass;
    pass.scancodes = options.scancodes;
    pass.fps = options.fps;
    pass.answer = answer;
    pass.silent = true;
    last = std::max(last, RunVirtualPass(pass).last_index);
  }
  return last;
}

// "--range starts after the show's last refresh, N" when an output asks for refreshes
// only after `last`.
std::string PastTheEnd(const std::vector<Sink*>& sinks, int64_t last) {
  for (const Sink* sink : sinks) {
    if (last >= 0 && sink->first_refresh() > static_cast<uint64_t>(last)) {
      return "--range starts after the show's last refresh, " + std::to_string(last);
    }
  }
  return "";
}

}  // namespace

int RunVirtual(const VirtualRunOptions& options) {
  std::vector<Sink*> sinks;
  bool music = false, ranged = false;
  for (const std::unique_ptr<Sink>& sink : options.sinks) {
    sinks.push_back(sink.get());
    music |= sink->carries_sound();
    ranged |= sink->first_refresh() > 0;
  }
  InstallSignalHandlers();
  // A range past the end is found before anything is rendered.
  if (ranged) {
    const std::string past = PastTheEnd(sinks, LastRefresh(options));
    StopIfSignalled();
    if (!past.empty()) {
      PrintLine(past);
      return 2;
    }
  }
  if (const std::string problem = OpenSinks(sinks); !problem.empty()) {
    PrintLine(problem);
    return 1;
  }
  ProgressLine progress(stderr, 0, kShowMilliseconds);
  PassOptions pass;
  pass.sinks = sinks;
  pass.scancodes = options.scancodes;
  pass.start_scene = options.scene;
  pass.fps = options.fps;
  // Sound output implies the music unless the question is answered no.
  pass.answer = options.answer != 0 ? options.answer : (music ? 'y' : 0);
  pass.progress = &progress;
  const PassResult result = RunVirtualPass(pass);
  StopIfSignalled();  // cut short: nothing is kept
  if (const std::string past = PastTheEnd(sinks, result.last_index); !past.empty()) {
    PrintLine(past);
    return 2;
  }
  if (result.code == 0 && !result.started) {
    PrintLine(SceneNeverCame(options.scene));  // nothing of the run was asked for
    return 1;
  }
  int code = result.code;
  const std::string problem = !result.error.empty() ? result.error : CloseSinks(sinks);
  if (!problem.empty()) {
    PrintLine(problem);
    code = 1;
  }
  StopIfSignalled();  // the outputs were complete
  if (code == 0) {
    for (const Sink* sink : sinks) {
      if (const std::string written = sink->Written(); !written.empty()) progress.Finish(written);
    }
  }
  return code;
}

}  // namespace intro::host
