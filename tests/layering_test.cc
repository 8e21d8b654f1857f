// The three worlds keep their arrows one way: the program includes nothing of the
// host, the machine nothing of the program or the host, and neither touches SDL,
// libpng, threads, files or the wall clock. The DOS layer stands beside the emulated
// machine under the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
  std::vector<const char*> folders;    // under src/
  std::vector<const char*> forbidden;  // include prefixes
};

std::vector<std::string> Includes(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> includes;
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, include)) includes.push_back(m[1]);
  }
  return includes;
}

TEST(Layering, EachWorldIncludesOnlyWhatItMay) {
  const std::vector<const char*> kHostWorld = {"host/",   "SDL",        "png",     "thread",
                                               "fstream", "filesystem", "chrono",  "cstdio",
                                               "unistd",  "sys/",       "termios", "csignal"};
  // The program is written as for the PC: no locks, atomics or clocks of the host
  // either (the machine has a lock, for the live audio thread).
  std::vector<const char*> program_forbidden = kHostWorld;
  for (const char* header :
       {"atomic", "mutex", "shared_mutex", "condition_variable", "future", "semaphore", "latch",
        "barrier", "stop_token", "ctime", "time.h", "stdio.h", "iostream", "pthread"}) {
    program_forbidden.push_back(header);
  }
  std::vector<const char*> dos_forbidden = program_forbidden;
  for (const char* header :
       {"machine/internal.h", "machine/bus.h", "machine/pic.h", "machine/pit.h",
        "machine/keyboard.h", "machine/vga.h", "machine/machine_time.h", "machine/control.h",
        "machine/host_interface.h", "machine/gf1.h", "machine/port_device.h"}) {
    dos_forbidden.push_back(header);
  }
  const std::vector<Rule> kRules = {
      {{"show", "scenes", "effects", "engine3d", "core", "music"}, program_forbidden},
      {{"machine"},
       {"host/", "show/", "scenes/", "effects/", "engine3d/", "core/", "music/", "SDL", "png",
        "thread", "fstream", "filesystem", "chrono", "cstdio", "unistd", "sys/", "termios",
        "csignal"}},
      {{"core", "music"}, {"show/", "scenes/", "effects/", "engine3d/"}},
      {{"effects", "engine3d"}, {"show/", "scenes/"}},
      {{"scenes"}, {"show/"}},
      // The machine's insides stay inside it: others reach it through machine.h,
      // show_hooks.h, control.h, host_interface.h, ports.h and the card's gf1.h.
      {{"host", "show", "scenes", "effects", "engine3d", "core", "music"},
       {"machine/internal.h", "machine/bus.h", "machine/pic.h", "machine/pit.h",
        "machine/keyboard.h", "machine/vga.h", "machine/machine_time.h"}},
      // The program sees the PC only as a DOS program does, through machine.h,
      // show_hooks.h and ports.h; the controls and the card's model are the host's.
      {{"show", "scenes", "effects", "engine3d", "core", "music"},
       {"machine/control.h", "machine/host_interface.h", "machine/gf1.h", "machine/port_device.h"}},
      // The DOS layer is the PC itself: it implements machine.h and show_hooks.h beside
      // the program, with nothing of the emulated PC's devices or the host, and nothing
      // else builds on it.
      {{"dos"}, dos_forbidden},
      {{"show", "scenes", "effects", "engine3d", "core", "music", "machine", "host"}, {"dos/"}},
  };
  const fs::path src = fs::path(INTRO_SOURCE_DIR) / "src";
  for (const Rule& rule : kRules) {
    for (const char* folder : rule.folders) {
      ASSERT_TRUE(fs::is_directory(src / folder)) << folder;
      for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
        if (!entry.is_regular_file()) continue;
        for (const std::string& include : Includes(entry.path())) {
          for (const char* forbidden : rule.forbidden) {
            EXPECT_NE(include.rfind(forbidden, 0), 0u)
                << entry.path().lexically_relative(src) << " includes " << include;
          }
        }
      }
    }
  }
}

}  // namespace
