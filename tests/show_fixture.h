// Runs the whole show in-process in virtual time, with a scripted console.
#ifndef INTRO_TESTS_SHOW_FIXTURE_H_
#define INTRO_TESTS_SHOW_FIXTURE_H_

#include <string>
#include <vector>

#include "host/fixed_console.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "machine/control.h"

namespace intro::testing_support {

using ScriptedConsole = host::FixedConsole;

struct ShowRun {
  int exit_code = -1;
  ScriptedConsole console{'n'};
  std::vector<std::string> audit;
  uint8_t final_mode = 0;
};

// One run of the driver on a fresh machine; `log` keeps the port log if given.
inline void RunShowOnce(ShowRun* run, machine::MachineConfig config,
                        std::vector<host::ScancodeEvent> scancodes = {},
                        std::vector<machine::PortEvent>* log = nullptr) {
  host::VirtualHost::Options options;
  options.scancodes = std::move(scancodes);
  host::VirtualHost host(options);
  host::Session session(host, run->console, config);
  if (log != nullptr) machine::StartPortLog();
  run->exit_code = session.Run();
  if (log != nullptr) {
    *log = machine::TakePortLog();
    machine::StopPortLog();
  }
  run->audit = machine::AuditMachine();
  run->final_mode = BiosGetVideoMode();
}

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_SHOW_FIXTURE_H_
