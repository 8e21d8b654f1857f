// Runs the whole show in-process in virtual time, with a scripted console.
#ifndef INTRO_TESTS_SHOW_FIXTURE_H_
#define INTRO_TESTS_SHOW_FIXTURE_H_

#include <string>
#include <vector>

#include "core/driver.h"
#include "platform/pc.h"
#include "platform/testing.h"
#include "platform/virtual_host.h"

namespace intro::testing_support {

using ScriptedConsole = platform::FixedConsole;

struct ShowRun {
  int exit_code = -1;
  ScriptedConsole console{'n'};
  std::vector<std::string> audit;
  uint8_t final_mode = 0;
};

// One run of the driver on a fresh machine; `log` keeps the port log if given.
inline void RunShowOnce(ShowRun* run, platform::MachineConfig config,
                        std::vector<platform::ScancodeEvent> scancodes = {},
                        std::vector<platform::PortEvent>* log = nullptr) {
  platform::VirtualHost::Options options;
  options.scancodes = std::move(scancodes);
  platform::VirtualHost host(options);
  platform::SetConsole(&run->console);
  platform::SetHost(&host);
  platform::ResetMachine(config);
  if (log != nullptr) platform::StartPortLog();
  run->exit_code = RunShow();
  if (log != nullptr) {
    *log = platform::TakePortLog();
    platform::StopPortLog();
  }
  run->audit = platform::AuditMachine();
  run->final_mode = BiosGetVideoMode();
  platform::SetHost(nullptr);
  platform::SetConsole(nullptr);
}

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_SHOW_FIXTURE_H_
