// The program as a new user meets it on a terminal: only its own lines, each on a line
// of its own, when there is no display or no sound device; Ctrl+C at the question
// ends it there and then, with the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/live/library_noise.h"

namespace {

namespace fs = std::filesystem;

const char kQuestion[] = "Gus\u00A0(y/n)";

std::string RunMerged(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Every line is the question or one of ours; returns how many of ours there were.
int OurLines(const std::string& output) {
  int ours = 0;
  for (const std::string& line : Lines(output)) {
    if (line.rfind("intro: ", 0) == 0) {
      ++ours;
    } else {
      EXPECT_EQ(line, kQuestion) << output;
    }
  }
  return ours;
}

TEST(FirstContact, WithoutDisplayTheOnlyLineIsOurs) {
  const std::string output = RunMerged(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER " INTRO_BINARY
      " --answer y");
  EXPECT_EQ(OurLines(output), 1) << output;
  EXPECT_NE(output.find("no display"), std::string::npos) << output;
}

TEST(FirstContact, WithoutSoundDeviceOurLineFollowsTheQuestionOnItsOwn) {
  // ALSA asked for a card that does not exist: it fails, and would say so at length.
  // The signal comes late enough for a loaded machine to have tried the device.
  const std::string output = RunMerged(
      "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa ALSA_CARD=intro-no-such-card "
      "timeout -s INT 10 " INTRO_BINARY " --answer y");
  EXPECT_EQ(OurLines(output), 1) << output;
  EXPECT_EQ(output.rfind(std::string(kQuestion) + "\nintro: no sound output", 0), 0u) << output;
}

TEST(WindowDrivers, OnlyThoseThatCanShowSomething) {
  const std::vector<std::string> drivers = {"x11",       "wayland", "KMSDRM",
                                            "offscreen", "dummy",   "evdev"};
  EXPECT_EQ(intro::host::WindowDriverHint(drivers, true), "x11,wayland,KMSDRM");
  EXPECT_EQ(intro::host::WindowDriverHint(drivers, false), "x11,KMSDRM");
  EXPECT_EQ(intro::host::WindowDriverHint({"offscreen", "dummy"}, true), "");
}

TEST(WindowDrivers, WaylandIsReachableThroughItsSocketOnly) {
  const fs::path dir = fs::temp_directory_path() / ("intro-wl-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  using intro::host::WaylandReachable;
  EXPECT_FALSE(WaylandReachable(nullptr, nullptr));
  EXPECT_FALSE(WaylandReachable(nullptr, dir.c_str()));
  EXPECT_FALSE(WaylandReachable("wayland-1", nullptr));
  EXPECT_FALSE(WaylandReachable(nullptr, "relative"));
  // A plain file is no server.
  {
    FILE* f = std::fopen((dir / "wayland-0").c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(WaylandReachable(nullptr, dir.c_str()));
  fs::remove(dir / "wayland-0");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "wayland-0").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(WaylandReachable(nullptr, dir.c_str()));
  EXPECT_TRUE(WaylandReachable("", dir.c_str()));
  EXPECT_FALSE(WaylandReachable("wayland-1", dir.c_str()));
  EXPECT_TRUE(WaylandReachable(socket_path.c_str(), nullptr));
  ::close(server);
  fs::remove_all(dir);
}

// The program on a terminal of its own; Ctrl+C typed once the question is shown.
struct CtrlCAtTheQuestion {
  int status = -1;
  std::string output;
  bool ended = false;
  bool terminal_restored = false;
};

// `delay_polls`: 100 ms polls between the question showing and the key, 0 for at once
// (while the program may still be setting the terminal up).
CtrlCAtTheQuestion TypeCtrlCAtTheQuestion(const std::vector<std::string>& args,
                                          const std::vector<std::string>& env, int delay_polls) {
  CtrlCAtTheQuestion result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    login_tty(slave);  // its controlling terminal, stdin, stdout and stderr
    for (const std::string& variable : env) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv = {const_cast<char*>(INTRO_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(INTRO_BINARY, argv.data());
    _exit(127);
  }
  auto read_some = [&] {
    pollfd wait_for{master, POLLIN, 0};
    if (poll(&wait_for, 1, 100) <= 0) return false;
    char buffer[1024];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    return n > 0;
  };
  bool typed = false;
  int asked_at = -1;
  // Reads until the program ends (a generous bound keeps a broken build from hanging).
  for (int polls = 0; polls < 600; ++polls) {
    read_some();
    if (asked_at < 0 && result.output.find("(y/n)") != std::string::npos) asked_at = polls;
    if (!typed && asked_at >= 0 && polls >= asked_at + delay_polls) {
      const char ctrl_c = 0x03;
      typed = write(master, &ctrl_c, 1) == 1;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      result.status = status;
      result.ended = true;
      while (read_some()) {
      }
      break;
    }
  }
  if (!result.ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  termios after{};
  result.terminal_restored =
      tcgetattr(slave, &after) == 0 && (after.c_lflag & ICANON) != 0 && (after.c_lflag & ECHO) != 0;
  close(slave);
  close(master);
  return result;
}

TEST(FirstContact, CtrlCAtTheQuestionEndsTheProgramThere) {
  const fs::path parent = fs::temp_directory_path() / ("intro-ctrlc-" + std::to_string(::getpid()));
  fs::remove_all(parent);
  fs::create_directories(parent);
  const fs::path frames = parent / "f";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      // The live show: no window and no sound device open after the question.
      {{}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=intro-none"}},
      // A virtual run: not one refresh rendered, no output left.
      {{"--frames", frames.string()}, {}},
  };
  for (const Case& c : cases) {
    for (int delay_polls : {0, 3}) {
      const CtrlCAtTheQuestion r = TypeCtrlCAtTheQuestion(c.args, c.env, delay_polls);
      const std::string label = (c.args.empty() ? "live" : "frames") +
                                std::string(delay_polls == 0 ? ", at once" : ", later");
      ASSERT_TRUE(r.ended) << label << ": " << r.output;
      EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT)
          << label << ": " << r.status;
      EXPECT_TRUE(r.terminal_restored) << label;
      EXPECT_EQ(r.output.find("no sound output"), std::string::npos) << label << ": " << r.output;
      // The question's line is ended, so the shell's prompt starts on a line of its own.
      // (A terminal still echoing when the key came shows it as ^C.)
      const size_t question = r.output.find("(y/n)");
      ASSERT_NE(question, std::string::npos) << label << ": " << r.output;
      const std::string after = r.output.substr(question + 5);
      EXPECT_TRUE(after == "\r\n" || after == "^C\r\n") << label << ": " << r.output;
    }
  }
  // Nothing written, not even a partial folder.
  EXPECT_TRUE(fs::is_empty(parent));
  fs::remove_all(parent);
}

}  // namespace
