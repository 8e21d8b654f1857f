// The console of runs without a terminal (recordings, benchmarks, tests): answers the
// question with a fixed key, keeps what is written and the problem lines.
#ifndef INTRO_HOST_FIXED_CONSOLE_H_
#define INTRO_HOST_FIXED_CONSOLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "machine/host_interface.h"

namespace intro::host {

class FixedConsole final : public machine::Console {
 public:
  explicit FixedConsole(char answer) : answer_(answer) {}
  void WriteByte(uint8_t c) override { written.push_back(static_cast<char>(c)); }
  uint8_t ReadKey() override {
    ++keys_read;
    return static_cast<uint8_t>(answer_);
  }
  void Problem(const std::string& line) override { problems.push_back(line); }

  std::string written;
  std::vector<std::string> problems;
  int keys_read = 0;

 private:
  char answer_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_FIXED_CONSOLE_H_
