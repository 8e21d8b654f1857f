#include "dos/console.h"

#include <cstring>

#include "dos/real_mode.h"

namespace intro::dos {

Line& Line::Char(char c) {
  if (size_ < kCapacity) text_[size_++] = c;
  text_[size_] = 0;
  return *this;
}

Line& Line::Text(const char* text) {
  while (*text != 0) Char(*text++);
  return *this;
}

Line& Line::Decimal(uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) Char(digits[--n]);
  return *this;
}

Line& Line::Signed(int64_t value) {
  if (value < 0) {
    Char('-');
    return Decimal(0 - static_cast<uint64_t>(value));
  }
  return Decimal(static_cast<uint64_t>(value));
}

Line& Line::Hex(uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) Char("0123456789ABCDEF"[(value >> (4 * i)) & 15]);
  return *this;
}

Line& Line::Fixed(uint64_t value, int places) {
  uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  Decimal(value / scale);
  if (places == 0) return *this;
  Char('.');
  const uint64_t fraction = value % scale;
  for (uint64_t s = scale / 10; s > 0; s /= 10) Char(static_cast<char>('0' + fraction / s % 10));
  return *this;
}

void WriteOutput(const char* bytes, int size) {
  while (size > 0) {
    const int n = size < static_cast<int>(TransferSize()) ? size : static_cast<int>(TransferSize());
    std::memcpy(TransferBuffer(), bytes, static_cast<size_t>(n));
    DosCall(0x4000, 1, static_cast<uint32_t>(n), 0, 0, TransferSegment());
    bytes += n;
    size -= n;
  }
}

void PrintLine(const char* text) {
  Line line;
  line.Text("intro: ").Text(text).Text("\r\n");
  WriteOutput(line.c_str(), line.size());
}

}  // namespace intro::dos
