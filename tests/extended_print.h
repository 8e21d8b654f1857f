// How test messages show an extended value: its bits and roughly what they are.
#ifndef INTRO_TESTS_EXTENDED_PRINT_H_
#define INTRO_TESTS_EXTENDED_PRINT_H_

#include <ostream>

#include "core/extended.h"

namespace intro {

inline void PrintTo(Extended x, std::ostream* out) {
  *out << (x.negative() ? "-" : "+") << std::hex << x.mantissa() << std::dec << "p" << x.exponent()
       << " (" << x.ToDouble() << ")";
}

inline std::ostream& operator<<(std::ostream& out, Extended x) {
  PrintTo(x, &out);
  return out;
}

}  // namespace intro

#endif  // INTRO_TESTS_EXTENDED_PRINT_H_
