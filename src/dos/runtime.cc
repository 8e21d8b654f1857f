// What a freestanding build still calls: the memory and string routines, abs and
// nearbyint, and the 64-bit division and bit-count helpers a 32-bit processor needs.
// Written for the 386 (no endbr32, no cmov) and with no call back into themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* destination, const void* source, size_t size) {
  void* d = destination;
  const void* s = source;
  size_t words = size / 4, bytes = size % 4;
  asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  if (d <= s || d >= s + size) return memcpy(destination, source, size);
  // Overlapping with the target above: from the top down.
  d += size - 1;
  s += size - 1;
  asm volatile("std; rep movsb; cld" : "+D"(d), "+S"(s), "+c"(size) : : "memory");
  return destination;
}

void* memset(void* destination, int value, size_t size) {
  void* d = destination;
  const uint32_t byte = static_cast<uint8_t>(value);
  const uint32_t word = byte * 0x01010101u;
  size_t words = size / 4, bytes = size % 4;
  asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(word) : "memory");
  asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(word) : "memory");
  return destination;
}

int memcmp(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int value, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(p + i);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

char* strcpy(char* destination, const char* source) {
  char* d = destination;
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

int strcmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == 0) return nullptr;
  }
}

int abs(int value) { return value < 0 ? -value : value; }

// The x87 rounds to the nearest integer, ties to even, under the control word the
// image starts with.
double nearbyint(double value) {
  double result;
  asm("frndint" : "=t"(result) : "0"(value));
  return result;
}

}  // extern "C"

namespace {

int LeadingZeros(uint64_t v) {
  const auto high = static_cast<uint32_t>(v >> 32);
  if (high != 0) return __builtin_clz(high);
  const auto low = static_cast<uint32_t>(v);
  return low != 0 ? 32 + __builtin_clz(low) : 64;
}

// (high:low) / divisor for high < divisor: one DIV.
uint32_t DivideWide(uint32_t high, uint32_t low, uint32_t divisor, uint32_t* remainder) {
  uint32_t quotient, rest;
  asm("divl %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor));
  *remainder = rest;
  return quotient;
}

uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d == 0) {
    asm volatile("ud2");  // as the processor's division by zero: an exception
  }
  if ((d >> 32) == 0) {
    const auto divisor = static_cast<uint32_t>(d);
    const auto high = static_cast<uint32_t>(n >> 32), low = static_cast<uint32_t>(n);
    uint32_t rest = 0;
    const uint32_t q_high = high < divisor ? 0 : DivideWide(0, high, divisor, &rest);
    const uint32_t q_low = DivideWide(high < divisor ? high : rest, low, divisor, &rest);
    if (remainder != nullptr) *remainder = rest;
    return static_cast<uint64_t>(q_high) << 32 | q_low;
  }
  // A divisor of 33 bits or more: the quotient has at most 32 bits.
  uint64_t quotient = 0;
  const int shift = LeadingZeros(d) - LeadingZeros(n);
  if (shift >= 0) {
    d <<= shift;
    for (int i = 0; i <= shift; ++i) {
      quotient <<= 1;
      if (n >= d) {
        n -= d;
        quotient |= 1;
      }
      d >>= 1;
    }
  }
  if (remainder != nullptr) *remainder = n;
  return quotient;
}

uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

extern "C" {

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
  return DivideUnsigned(n, d, remainder);
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideUnsigned(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  DivideUnsigned(n, d, &r);
  return r;
}

// Quotients truncate toward zero; a remainder takes the dividend's sign.
int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
  uint64_t r;
  const uint64_t q = DivideUnsigned(Magnitude(n), Magnitude(d), &r);
  if (remainder != nullptr) *remainder = n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
  return (n < 0) != (d < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __divdi3(int64_t n, int64_t d) { return __divmoddi4(n, d, nullptr); }

int64_t __moddi3(int64_t n, int64_t d) {
  int64_t r;
  __divmoddi4(n, d, &r);
  return r;
}

int __ctzdi2(uint64_t v) {
  const auto low = static_cast<uint32_t>(v);
  if (low != 0) return __builtin_ctz(low);
  return 32 + __builtin_ctz(static_cast<uint32_t>(v >> 32));
}

void __cxa_pure_virtual() { asm volatile("ud2"); }

}  // extern "C"
