#include "host/live/wall_clock.h"

#include <fstream>
#include <string>

namespace intro::host {

bool WallClock::SteadyCounter() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    const std::string flags = line + " ";
    return flags.find(" constant_tsc ") != std::string::npos &&
           flags.find(" nonstop_tsc ") != std::string::npos;
  }
  return false;
}

}  // namespace intro::host
