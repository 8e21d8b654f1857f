#include "host/session.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "music/card_config.h"
#include "show/driver.h"

namespace intro::host {

uint16_t CardBaseFor(const std::string& ultrasnd) {
  // The player's own reading of the first field: at most four hexadecimal places.
  const size_t comma = std::min(ultrasnd.find(','), ultrasnd.size());
  uint16_t base = 0;
  music::ParseHexField(std::string_view(ultrasnd).substr(0, comma), &base);
  const bool card_base = base >= 0x210 && base <= 0x260 && (base & 0xF) == 0;
  return card_base ? base : 0x220;
}

machine::MachineConfig MachineConfigFor(std::optional<std::string> ultrasnd, double fps) {
  machine::MachineConfig config;
  if (ultrasnd.has_value()) {
    config.ultrasnd = *ultrasnd;
    config.ultrasnd_set = true;
    config.card_base = CardBaseFor(*ultrasnd);
  }
  config.fps = fps;
  return config;
}

machine::MachineConfig HostMachineConfig(double fps) {
  const char* value = std::getenv("ULTRASND");
  return MachineConfigFor(value != nullptr ? std::optional<std::string>(value) : std::nullopt, fps);
}

Session::Session(machine::Host& host, machine::Console& console,
                 const machine::MachineConfig& config) {
  machine::SetConsole(&console);
  machine::SetHost(&host);
  machine::ResetMachine(config);
}

Session::~Session() {
  machine::SetHost(nullptr);
  machine::SetConsole(nullptr);
}

int Session::Run() { return RunShow(); }

}  // namespace intro::host
