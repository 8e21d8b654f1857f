// The program's live window on a virtual X server (Xvfb), driven by real key presses
// (xdotool): with --loop, Esc twice ends the program at once, also when the second Esc
// falls in the next pass's black lead-in, which does not look at the keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "run_command.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using intro::testing_support::ReadFile;
using intro::testing_support::RunCommand;
using intro::testing_support::VirtualDisplay;

bool OnPath(const char* tool) {
  return RunCommand(std::string("command -v ") + tool + " >/dev/null").code == 0;
}

class LiveLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
      GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps check installs them)";
    }
    dir_ = fs::temp_directory_path() / ("intro-live-loop-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (show_ > 0) {
      kill(show_, SIGKILL);
      waitpid(show_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // xdotool on the virtual display; its first line of output.
  std::string Xdotool(const std::string& args) {
    const auto r = RunCommand("env DISPLAY=" + display_.name() + " xdotool " + args);
    return r.output.substr(0, r.output.find('\n'));
  }

  // Starts the program on the virtual display, its output in a file.
  void Start(const char* const* args) {
    show_ = fork();
    if (show_ == 0) {
      setenv("DISPLAY", display_.name().c_str(), 1);
      setenv("SDL_AUDIODRIVER", "none", 1);  // no sound device: nothing to say, as no music
      unsetenv("SDL_VIDEODRIVER");
      // A sanitizer build: what D-Bus keeps under X11 is not the program's leak.
      setenv("LSAN_OPTIONS",
             "print_suppressions=0:suppressions=" INTRO_SOURCE_DIR "/scripts/lsan.supp", 1);
      const int null = open("/dev/null", O_RDONLY);
      const int log = open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, STDIN_FILENO);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      execv(INTRO_BINARY, const_cast<char* const*>(args));
      _exit(127);
    }
  }

  // The program's window once its title matches `pattern`; empty after 60 s or if the
  // program ended.
  std::string WindowTitled(const std::string& pattern) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && waitpid(show_, &status_, WNOHANG) == 0) {
      const std::string id = Xdotool("search --name '" + pattern + "'");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  VirtualDisplay display_;
  fs::path dir_;
  pid_t show_ = -1;
  int status_ = 0;
};

TEST_F(LiveLoopTest, EscTwiceEndsTheLoopAtOnce) {
  ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
  const char* const args[] = {INTRO_BINARY, "--loop", "--answer", "n", nullptr};
  Start(args);
  const std::string window = WindowTitled("^intro - opening ");
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "log");
  Xdotool("windowfocus --sync " + window);
  // The first Esc ends this pass through the opening's Esc path and the loop starts the
  // next; the second comes while that one is in its black lead-in.
  Xdotool("key Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto second = Clock::now();
  Xdotool("key Escape");
  bool ended = false;
  while (!ended && Clock::now() - second < std::chrono::seconds(10)) {
    ended = waitpid(show_, &status_, WNOHANG) == show_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - second).count();
  ASSERT_TRUE(ended) << ReadFile(dir_ / "log");
  show_ = -1;
  EXPECT_LT(seconds, 0.5);
  ASSERT_TRUE(WIFEXITED(status_)) << ReadFile(dir_ / "log");
  EXPECT_EQ(WEXITSTATUS(status_), 0) << ReadFile(dir_ / "log");
  // The program's own lines only: the question (answered), nothing about sound.
  EXPECT_EQ(ReadFile(dir_ / "log"), "Gus\u00a0(y/n)\n");
}

}  // namespace
