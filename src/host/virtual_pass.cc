#include "host/virtual_pass.h"

#include "host/fixed_console.h"
#include "host/session.h"
#include "host/terminal.h"

namespace intro::host {

PassResult RunVirtualPass(const PassOptions& options) {
  VirtualHost::Options host_options;
  host_options.sinks = options.sinks;
  host_options.scancodes = options.scancodes;
  host_options.start_scene = options.start_scene;
  host_options.progress = options.progress;
  host_options.paced = options.paced;
  VirtualHost host(host_options);
  // A signal at the question ends the process there: nothing of the run is kept.
  TerminalConsole terminal(options.answer, [&options] {
    for (Sink* sink : options.sinks) sink->Discard();
  });
  FixedConsole silent(options.answer);
  machine::Console& console = options.silent ? static_cast<machine::Console&>(silent) : terminal;
  if (options.progress != nullptr && !options.silent) {
    options.progress->set_before_first([](void* c) { static_cast<TerminalConsole*>(c)->EndLine(); },
                                       &terminal);
  }
  PassResult result;
  {
    Session session(host, console, HostMachineConfig(options.fps));
    result.code = session.Run();
  }
  if (options.progress != nullptr) {
    options.progress->Clear();
    options.progress->set_before_first(nullptr, nullptr);
  }
  terminal.EndLine();
  result.error = host.error();
  result.started = host.started();
  result.start_ms = host.start_ms();
  result.last_index = host.last_index();
  result.last_ms = host.last_ms();
  return result;
}

std::string OpenSinks(const std::vector<Sink*>& sinks) {
  for (Sink* sink : sinks) {
    if (std::string problem = sink->Open(); !problem.empty()) return problem;
  }
  return "";
}

std::string CloseSinks(const std::vector<Sink*>& sinks) {
  const Sink* failed = nullptr;
  for (Sink* sink : sinks) {
    if (failed == nullptr && !sink->Finish()) failed = sink;
  }
  for (Sink* sink : sinks) {
    if (failed == nullptr && !sink->Commit()) failed = sink;
  }
  if (failed == nullptr) return "";
  for (Sink* sink : sinks) sink->Discard();
  const std::string problem = failed->problem();
  return problem.empty() ? "an output could not be completed" : problem;
}

std::string SceneNeverCame(const std::string& scene) {
  return "the show ended before the scene " + scene;
}

}  // namespace intro::host
