// One line of text for the DOS console, built without a C library: "intro: " lines,
// the frames run's CSV rows and the statistics.
#ifndef INTRO_DOS_CONSOLE_H_
#define INTRO_DOS_CONSOLE_H_

#include <cstdint>

namespace intro::dos {

class Line {
 public:
  Line& Text(const char* text);
  Line& Char(char c);
  Line& Decimal(uint64_t value);
  Line& Signed(int64_t value);
  // `digits` hexadecimal places, upper case.
  Line& Hex(uint32_t value, int digits);
  // value / 10^places, with that many places after the point.
  Line& Fixed(uint64_t value, int places);
  const char* c_str() const { return text_; }
  int size() const { return size_; }

 private:
  static constexpr int kCapacity = 240;
  char text_[kCapacity + 1] = {};
  int size_ = 0;
};

// Writes `size` bytes to standard output (DOS handle 1).
void WriteOutput(const char* bytes, int size);
// "intro: " and the text, on a line of its own.
void PrintLine(const char* text);

}  // namespace intro::dos

#endif  // INTRO_DOS_CONSOLE_H_
