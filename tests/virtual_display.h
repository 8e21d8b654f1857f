// An X server for the tests that open a real window.
#ifndef INTRO_TESTS_VIRTUAL_DISPLAY_H_
#define INTRO_TESTS_VIRTUAL_DISPLAY_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace intro::testing_support {

// An Xvfb of its own, on a display it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // Xvfb writes the display's number once it takes clients.
    pollfd wait_for{ready[0], POLLIN, 0};
    char number[16] = {};
    if (pid_ > 0 && poll(&wait_for, 1, 20000) == 1 && read(ready[0], number, 15) > 0) {
      name_ = ":" + std::to_string(std::atoi(number));
    }
    close(ready[0]);
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }  // empty if it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_VIRTUAL_DISPLAY_H_
