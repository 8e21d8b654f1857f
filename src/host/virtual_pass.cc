#include "host/virtual_pass.h"

#include <cmath>
#include <cstdio>

#include "host/fixed_console.h"
#include "host/session.h"
#include "host/terminal.h"
#include "host/watch.h"
#include "show/driver.h"

namespace intro::host {

PassResult RunVirtualPass(const PassOptions& options) {
  VirtualHost::Options host_options;
  host_options.sinks = options.sinks;
  host_options.scancodes = options.scancodes;
  host_options.start_scene = options.start_scene;
  host_options.from = options.from;
  host_options.to = options.to;
  host_options.fps = options.fps;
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
    try {
      result.code = session.Run();
    } catch (const VirtualHost::OutputComplete&) {
      result.code = 0;  // --to: what comes later is no output's
    }
  }
  if (options.progress != nullptr) {
    options.progress->Clear();
    options.progress->set_before_first(nullptr, nullptr);
  }
  terminal.EndLine();
  result.error = host.error();
  result.started = host.started();
  result.from_known = host.from_known();
  result.to_came_first = host.ended_before_start();
  result.start_ms = host.start_ms();
  result.last_index = host.last_index();
  result.last_ms = host.last_ms();
  result.shown_ms = host.shown_ms();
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

std::string NothingBegan(const PassOptions& options, const PassResult& result, int* code) {
  const std::string start = options.from.given() ? "--from " + Quoted(options.from.text)
                                                 : "the scene " + options.start_scene;
  *code = 2;
  if (result.to_came_first) return "--to " + Quoted(options.to.text) + " comes before " + start;
  if (options.start_scene.empty() && result.from_known) {
    // Whole milliseconds, cut down: a --from that reads as the end is past it.
    char end[32];
    std::snprintf(end, sizeof end, "%.3f s", std::floor(result.shown_ms) / 1000);
    if (options.scancodes.empty()) return start + " is past the show's end at " + end;
    *code = 1;  // scripted keys may have ended it early
    return "the show ended at " + std::string(end) + ", before " + start;
  }
  *code = 1;  // the show ended early (a scripted Esc)
  const int scene = options.from.given() ? options.from.scene : SceneIndex(options.start_scene);
  return "the show ended before the scene " + std::string(kSceneNames[scene]);
}

}  // namespace intro::host
