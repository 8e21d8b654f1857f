// One run of the show: a fresh emulated PC connected to a host and a console, the
// show run on it, and both disconnected again. Every way of running the show (live,
// --frames/--wav, each pass of --record, tests, benchmarks) goes through one.
#ifndef INTRO_HOST_SESSION_H_
#define INTRO_HOST_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "machine/control.h"
#include "machine/host_interface.h"

namespace intro::host {

// Where the emulated card sits for a configuration value: the base the player reads
// from it, or 220h when that names no base a card can have.
uint16_t CardBaseFor(const std::string& ultrasnd);

// The machine for a DOS environment with `ultrasnd` (none: the emulated card's own
// configuration) and virtual refreshes at `fps`.
machine::MachineConfig MachineConfigFor(std::optional<std::string> ultrasnd,
                                        double fps = kRetraceHz);
// The same with this process's own ULTRASND.
machine::MachineConfig HostMachineConfig(double fps);

class Session {
 public:
  Session(machine::Host& host, machine::Console& console, const machine::MachineConfig& config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the show once; returns its exit code.
  int Run();
};

}  // namespace intro::host

#endif  // INTRO_HOST_SESSION_H_
