// The three worlds keep their arrows one way: the program includes nothing of the
// host, the machine nothing of the program or the host, and neither touches SDL,
// libpng, threads, files or the wall clock. The DOS layer stands beside the emulated
// machine under the program. Inside the host each room includes only the rooms below
// it, none names a device of the machine, and the web page takes no room of the native
// program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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
      // show_hooks.h, control.h, host_interface.h, ports.h and (tests) the card's gf1.h.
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

// The host's rooms: the shared pieces at src/host, files/, record/, live/ and web/,
// and the front end (main and the command line) that joins them. A room includes
// only rooms below it; the web page takes none.
std::string HostRoom(const fs::path& relative) {  // relative to src/host
  const std::string first = relative.begin()->string();
  if (first == "files" || first == "record" || first == "live" || first == "web") return first;
  const std::string stem = relative.stem().string();
  if (stem == "main" || stem == "command_line" || stem == "options") return "front";
  return "shared";
}

TEST(Layering, HostRoomsIncludeOnlyRoomsBelowThem) {
  const std::map<std::string, std::set<std::string>> kMayInclude = {
      {"shared", {"shared"}},
      {"files", {"shared", "files"}},
      {"record", {"shared", "files", "record"}},
      {"live", {"shared", "files", "live"}},
      {"web", {"shared", "web"}},
      {"front", {"shared", "files", "record", "live", "front"}},
  };
  const fs::path host = fs::path(INTRO_SOURCE_DIR) / "src" / "host";
  std::set<std::string> rooms_seen;
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    if (!entry.is_regular_file()) continue;
    const fs::path file = entry.path().lexically_relative(host);
    const std::string room = HostRoom(file);
    rooms_seen.insert(room);
    for (const std::string& include : Includes(entry.path())) {
      if (include.rfind("host/", 0) == 0) {
        const std::string target = HostRoom(fs::path(include.substr(5)));
        EXPECT_TRUE(kMayInclude.at(room).count(target) == 1)
            << "host/" << file.string() << " (" << room << ") includes " << include << " ("
            << target << ")";
        // Only the front end itself sees the command line and its options.
        if (target == "front") {
          EXPECT_TRUE(file.stem() == "main" || file.stem() == "command_line")
              << "host/" << file.string() << " includes " << include;
        }
      }
      // SDL is the live window's alone.
      if (include.rfind("SDL", 0) == 0) {
        EXPECT_EQ(room, "live") << "host/" << file.string() << " includes " << include;
      }
    }
  }
  EXPECT_EQ(rooms_seen.size(), kMayInclude.size());
}

// The host sees the emulated PC as any PC: its refreshes, sound and keys through the
// host interface, the controls and the port names, never a device of it.
TEST(Layering, NoHostFileNamesAMachineDevice) {
  const std::set<std::string> kAllowed = {"machine/host_interface.h", "machine/control.h",
                                          "machine/ports.h"};
  const std::regex device(R"(\b(Gf1|Vga|Pic|Pit|Keyboard|Bus|PortDevice)\b|machine::Card\(\))");
  const fs::path host = fs::path(INTRO_SOURCE_DIR) / "src" / "host";
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().lexically_relative(host).string();
    for (const std::string& include : Includes(entry.path())) {
      if (include.rfind("machine/", 0) == 0) {
        EXPECT_EQ(kAllowed.count(include), 1u) << "host/" << file << " includes " << include;
      }
    }
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::string code = line.substr(0, line.find("//"));  // comments may name them
      EXPECT_FALSE(std::regex_search(code, device))
          << "host/" << file << ":" << number << ": " << line;
    }
  }
}

// The web page's build takes the program, the machine and the host's shared pieces:
// none of the rooms of the native program.
TEST(Layering, WebPageTakesNoRoomOfTheNativeProgram) {
  const fs::path cmake = fs::path(INTRO_SOURCE_DIR) / "src" / "host" / "web" / "CMakeLists.txt";
  std::ifstream in(cmake);
  ASSERT_TRUE(in.is_open()) << cmake;
  const std::regex host_path(R"(src/host/([A-Za-z0-9_./]+))");
  int named = 0;
  for (std::string line; std::getline(in, line);) {
    for (std::sregex_iterator it(line.begin(), line.end(), host_path), end; it != end; ++it) {
      ++named;
      const std::string room = HostRoom(fs::path((*it)[1].str()));
      EXPECT_TRUE(room == "shared" || room == "web") << cmake.filename() << ": " << line;
    }
  }
  EXPECT_GT(named, 0) << "the web page's build names no host source";
}

}  // namespace
