// Runs a shell command line made by a test, with standard input closed and standard
// error merged into the output, and reads whole files back.
#ifndef INTRO_TESTS_RUN_COMMAND_H_
#define INTRO_TESTS_RUN_COMMAND_H_

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace intro::testing_support {

struct CommandResult {
  int code;  // the exit code, or 128 + the signal that ended it; -1 if it never ran
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result{-1, ""};
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace intro::testing_support

#endif  // INTRO_TESTS_RUN_COMMAND_H_
