// Signals while the question waits for a key on a terminal: the terminal is put back
// as it was, whichever signal it is, and the process ends by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class TerminalSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignalTest, TerminalIsRestored) {
  const int signal_number = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("intro-tty-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(signal_number));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string frames = (dir / "f").string();
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execl(INTRO_BINARY, INTRO_BINARY, "--frames", frames.c_str(), "--scancodes", "4000:01",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The key read puts the terminal in raw mode; wait for that.
  termios now{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool raw = false;
  while (!raw && std::chrono::steady_clock::now() < deadline) {
    raw = tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0;
    if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(raw);
  kill(child, signal_number);
  // Drain what the program writes so it never blocks on a full terminal.
  int status = 0;
  char buffer[256];
  while (waitpid(child, &status, WNOHANG) == 0) {
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(tcgetattr(master, &now), 0);
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_lflag & ECHO, 0u);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_FALSE(fs::exists(frames));
  close(master);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
