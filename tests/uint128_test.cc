// The two-word 128-bit integer against the compiler's own 128-bit type, on operands
// that reach every carry, borrow and shift boundary.
#include "core/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace intro {
namespace {

__extension__ typedef unsigned __int128 Native;

Native ToNative(Uint128 v) { return static_cast<Native>(v.high()) << 64 | v.low(); }
Uint128 FromNative(Native v) {
  return Uint128(static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v));
}

std::vector<Native> Operands() {
  std::vector<Native> values = {0, 1, 2, 3, 10, 0xFFFFFFFF, 0x100000000, UINT64_MAX};
  const Native one = 1;
  for (int bit : {31, 32, 63, 64, 65, 96, 126, 127}) {
    values.push_back(one << bit);
    values.push_back((one << bit) - 1);
    values.push_back((one << bit) + 1);
  }
  values.push_back(~Native{0});
  std::mt19937_64 random(128);
  for (int i = 0; i < 200; ++i) {
    const Native v = static_cast<Native>(random()) << 64 | random();
    values.push_back(v >> (random() % 128));  // every length
  }
  return values;
}

TEST(Uint128, ArithmeticMatchesTheCompilersType) {
  const std::vector<Native> values = Operands();
  for (const Native a : values) {
    for (const Native b : values) {
      const Uint128 x = FromNative(a), y = FromNative(b);
      SCOPED_TRACE(testing::Message() << std::hex << x.high() << ":" << x.low() << " and "
                                      << y.high() << ":" << y.low());
      ASSERT_EQ(ToNative(x + y), a + b);
      ASSERT_EQ(ToNative(x - y), a - b);
      ASSERT_EQ(ToNative(x * y), a * b);
      ASSERT_EQ(ToNative(x & y), a & b);
      ASSERT_EQ(ToNative(x | y), a | b);
      ASSERT_EQ(x < y, a < b);
      ASSERT_EQ(x == y, a == b);
      if (b != 0) {
        Uint128 q, r;
        Uint128::Divide(x, y, &q, &r);
        ASSERT_EQ(ToNative(q), a / b);
        ASSERT_EQ(ToNative(r), a % b);
        ASSERT_EQ(ToNative(x / y), a / b);
        ASSERT_EQ(ToNative(x % y), a % b);
      }
    }
  }
}

TEST(Uint128, ShiftsProductsAndLengths) {
  for (const Native a : Operands()) {
    const Uint128 x = FromNative(a);
    for (int n = 0; n < 128; ++n) {
      ASSERT_EQ(ToNative(x << n), a << n) << n;
      ASSERT_EQ(ToNative(x >> n), a >> n) << n;
    }
    int length = 0;
    while (length < 128 && (a >> length) != 0) ++length;
    EXPECT_EQ(x.BitLength(), length);
    const auto low = static_cast<uint64_t>(a), high = static_cast<uint64_t>(a >> 64);
    EXPECT_EQ(ToNative(Uint128::Product(low, high)), static_cast<Native>(low) * high);
  }
  EXPECT_EQ(ToNative(Uint128::Product(UINT64_MAX, UINT64_MAX)),
            static_cast<Native>(UINT64_MAX) * UINT64_MAX);
  // Division by zero is defined: zero for both.
  Uint128 q = 5, r = 5;
  Uint128::Divide(Uint128(7, 7), 0, &q, &r);
  EXPECT_EQ(q, Uint128());
  EXPECT_EQ(r, Uint128());
}

}  // namespace
}  // namespace intro
