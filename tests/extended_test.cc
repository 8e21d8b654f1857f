// The integer extended-precision arithmetic: rounding rules on their own, and bit for
// bit against the processor's own 64-bit-mantissa long double where the host has one.
#include "core/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "extended_print.h"

namespace intro {
namespace {

TEST(Extended, IntegersAndDecimalsConvertAsLiteralsDo) {
  EXPECT_EQ(Extended(1), Extended::FromParts(false, uint64_t{1} << 63, -63));
  EXPECT_EQ(Extended(-3), Extended::FromParts(true, uint64_t{3} << 62, -62));
  EXPECT_EQ(Extended(0), Extended());
  EXPECT_EQ(Extended::Decimal("5000.0"), Extended(5000));
  EXPECT_EQ(Extended::Decimal("0.5"), Extended(1) / 2);
  // 0.1 = 0xCCCC...CCCD * 2^-67: the 65th bit is 1 and more follow, so it rounds up.
  EXPECT_EQ(Extended::Decimal("0.1"), Extended::FromParts(false, 0xCCCCCCCCCCCCCCCD, -67));
  EXPECT_EQ(Extended::FromFloat(0.5f), Extended(1) / 2);
  EXPECT_EQ(Extended::FromFloat(-5500.0f), Extended(-5500));
  EXPECT_EQ(Extended::FromFloat(0.1f), Extended::FromParts(false, 0xCCCCCD, -27));
}

TEST(Extended, ProductsAndQuotientsDecideTiesAtSixtyFourBits) {
  // 1.3 is held a hair above its exact value, so 15 of it are exactly 19.5 and round to 20.
  const Extended product = Extended::Decimal("1.3") * 15;
  EXPECT_EQ(product, Extended::Decimal("19.5"));
  EXPECT_EQ(product.RoundToInteger(), 20);
  // 50 * 0.02 rounds to exactly 1, so it truncates to 1, not 0.
  EXPECT_EQ((Extended(50) * Extended::Decimal("0.02")).Truncate(), 1);
  EXPECT_EQ((Extended(2) / 3 * 3), Extended(2));
}

TEST(Extended, RoundingToIntegersTiesToEven) {
  struct Case {
    Extended x;
    int64_t rounded, truncated;
  };
  const Extended half = Extended(1) / 2;
  const Case cases[] = {
      {half, 0, 0},
      {Extended(3) / 2, 2, 1},
      {Extended(5) / 2, 2, 2},
      {Extended(7) / 2, 4, 3},
      {-Extended(5) / 2, -2, -2},
      {-Extended(7) / 2, -4, -3},
      {half + Extended::FromParts(false, uint64_t{1} << 63, -80), 1, 0},
      {Extended::FromParts(false, uint64_t{1} << 63, -70), 0, 0},
      {Extended(-12345), -12345, -12345},
      {Extended(1) / 3 * 100, 33, 33},
      {Extended::FromParts(false, UINT64_MAX, -1), INT64_MAX, INT64_MAX},
      {Extended::FromParts(true, UINT64_MAX, 8), INT64_MIN, INT64_MIN},
      {Extended::FromParts(false, (uint64_t{1} << 63) | 1, -1), int64_t{1} << 62, int64_t{1} << 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x);
    EXPECT_EQ(c.x.RoundToInteger(), c.rounded);
    EXPECT_EQ(c.x.Truncate(), c.truncated);
  }
}

TEST(Extended, SumsCancelExactlyAndCarryOutOfTheMantissa) {
  const Extended big = Extended::FromParts(false, UINT64_MAX, 0);
  EXPECT_EQ(big + 1, Extended::FromParts(false, uint64_t{1} << 63, 1));
  EXPECT_EQ(big - big, Extended());
  EXPECT_EQ(Extended(1) - Extended::FromParts(false, uint64_t{1} << 63, -200), Extended(1));
  // Just below 1 by less than half a unit in the last place below 1: rounds to 1.
  EXPECT_EQ(Extended(1) - Extended::FromParts(false, uint64_t{1} << 63, -129), Extended(1));
  EXPECT_LT(Extended(1) - Extended::FromParts(false, uint64_t{3} << 62, -127), Extended(1));
  EXPECT_LT(-Extended(2), Extended(-1));
  EXPECT_GT(Extended(1) / 3, Extended(1) / 4);
}

TEST(Extended, SquareRootsAndCircularFunctionsOfExactArguments) {
  EXPECT_EQ(Sqrt(Extended(144)), Extended(12));
  EXPECT_EQ(Sqrt(Extended(1) / 4), Extended(1) / 2);
  // sqrt 2 = 1.6a09e667f3bcc908b2fb..., which rounds down at 64 bits.
  EXPECT_EQ(Sqrt(Extended(2)), Extended::FromParts(false, 0xB504F333F9DE6484, -63));
  EXPECT_EQ(Sqrt(-Extended(2)), Extended());
  EXPECT_EQ(Sin(Extended()), Extended());
  EXPECT_EQ(Cos(Extended()), Extended(1));
  // pi held in 64 bits is pi + 5.0165e-20, so its sine is minus that difference.
  EXPECT_NEAR(Sin(kExtendedPi).ToDouble(), -5.016557612668332e-20, 1e-33);
  EXPECT_EQ(Cos(kExtendedPi), Extended(-1));
  EXPECT_EQ(Sin(kExtendedPi / 6 * 5).RoundToInteger(), 0);
  EXPECT_NEAR(Sin(Extended(100)).ToDouble(), std::sin(100.0), 1e-15);
  EXPECT_EQ(Sin(-Extended(100)), -Sin(Extended(100)));
  EXPECT_EQ(Cos(-Extended(100)), Cos(Extended(100)));
}

#if LDBL_MANT_DIG == 64

long double Native(Extended x) {
  const long double m = static_cast<long double>(x.mantissa());
  return std::ldexp(x.negative() ? -m : m, x.exponent());
}

Extended FromNative(long double x) {
  if (x == 0) return Extended();
  int e = 0;
  const long double m = std::frexp(std::fabs(x), &e);
  return Extended::FromParts(x < 0, static_cast<uint64_t>(std::ldexp(m, 64)), e - 64);
}

// The processor's own extended format: every operation rounds as it does.
TEST(ExtendedOnThisProcessor, ArithmeticMatchesTheNativeUnit) {
  std::mt19937_64 random(20261222);
  std::vector<Extended> values = {Extended(1),
                                  Extended(3),
                                  Extended(5500),
                                  Extended(1) / 3,
                                  Extended::Decimal("0.02"),
                                  Extended::Decimal("1.3"),
                                  kExtendedPi};
  for (int i = 0; i < 2000; ++i) {
    const uint64_t mantissa = random() | uint64_t{1} << 63;
    // Short mantissas too, where ties and exact results are common.
    const uint64_t shortened = mantissa & ~((uint64_t{1} << (random() % 64)) - 1);
    values.push_back(Extended::FromParts(random() % 2 == 0, shortened,
                                         static_cast<int32_t>(random() % 80) - 100));
  }
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    const Extended a = values[i], b = values[i + 1];
    const long double na = Native(a), nb = Native(b);
    SCOPED_TRACE(testing::Message() << a << " and " << b);
    ASSERT_EQ(FromNative(na), a);
    EXPECT_EQ(a + b, FromNative(na + nb));
    EXPECT_EQ(a - b, FromNative(na - nb));
    EXPECT_EQ(a * b, FromNative(na * nb));
    EXPECT_EQ(a / b, FromNative(na / nb));
    EXPECT_EQ(Sqrt(a * a + b * b), FromNative(std::sqrt(na * na + nb * nb)));
    EXPECT_EQ((a * 1000).RoundToInteger(), std::llrint(na * 1000));
    EXPECT_EQ((a * 1000).Truncate(), static_cast<int64_t>(std::trunc(na * 1000)));
    EXPECT_EQ(a < b, na < nb);
  }
}

TEST(ExtendedOnThisProcessor, LiteralsMatchTheCompilers) {
  struct Case {
    const char* text;
    long double native;
  };
  const Case cases[] = {
      {"0.024543692578125", 0.024543692578125L},
      {"1.570796325", 1.570796325L},
      {"0.83333333333", 0.83333333333L},
      {"0.33529411765", 0.33529411765L},
      {"0.78529411765", 0.78529411765L},
      {"0.4", 0.4L},
      {"0.18", 0.18L},
      {"0.02", 0.02L},
      {"0.20862068966", 0.20862068966L},
      {"1.3", 1.3L},
      {"0.916", 0.916L},
      {"1.35", 1.35L},
      {"2.5", 2.5L},
      {"1.5", 1.5L},
      {"5000.0", 5000.0L},
      {"400.0", 400.0L},
      {"4000.0", 4000.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Extended::Decimal(c.text), FromNative(c.native));
  }
  EXPECT_EQ(kExtendedPi, FromNative(3.14159265358979323846264338327950288L));
}

// The sine and cosine arguments of the tables and the swinging zoom.
std::vector<Extended> CircularArguments() {
  std::vector<Extended> arguments;
  const Extended angle_step = Extended::Decimal("0.024543692578125");
  const Extended quarter_turn = Extended::Decimal("1.570796325");
  for (int a = 0; a < 256; ++a) {
    arguments.push_back(a * angle_step);
    arguments.push_back(a * angle_step + quarter_turn);
  }
  for (int i = 0; i < 1024; ++i) arguments.push_back(2 * kExtendedPi * i / 1024);
  for (int t = 0; t < 65536; ++t) arguments.push_back(t / Extended::Decimal("400.0"));
  return arguments;
}

// The native library's sine is not always the nearest value (near multiples of pi/2 it
// is up to one unit in the last place off), while Sin and Cos are: they agree to within
// that unit here, and everything the show rounds from them comes out the same.
TEST(ExtendedOnThisProcessor, SinesAndCosinesOfTheShowsArgumentsAgreeWithTheNativeLibrary) {
  for (const Extended x : CircularArguments()) {
    const long double native = Native(x);
    SCOPED_TRACE(testing::Message() << x);
    for (const auto& [ours, theirs] :
         {std::pair{Sin(x), std::sin(native)}, std::pair{Cos(x), std::cos(native)}}) {
      const long double difference = std::fabs(Native(ours) - theirs);
      ASSERT_LE(difference, std::fabs(std::nextafter(theirs, 0.0L) - theirs));
    }
  }
}

TEST(ExtendedOnThisProcessor, RoundedTablesMatchTheNativeComputation) {
  const Extended angle_step = Extended::Decimal("0.024543692578125");
  const Extended quarter_turn = Extended::Decimal("1.570796325");
  const Extended horizontal = Extended::Decimal("0.83333333333");
  for (int a = 0; a < 256; ++a) {
    SCOPED_TRACE(a);
    const Extended x = a * angle_step;
    const long double nx = a * 0.024543692578125L;
    EXPECT_EQ((Sin(x) * 256 * horizontal).RoundToInteger(),
              std::llrint(std::sin(nx) * 256 * 0.83333333333L));
    EXPECT_EQ((Cos(x) * 256 * horizontal).RoundToInteger(),
              std::llrint(std::cos(nx) * 256 * 0.83333333333L));
    EXPECT_EQ((Sin(x + quarter_turn) * 256).RoundToInteger(),
              std::llrint(std::sin(nx + 1.570796325L) * 256));
    EXPECT_EQ((Cos(x + quarter_turn) * 256).RoundToInteger(),
              std::llrint(std::cos(nx + 1.570796325L) * 256));
  }
  for (const char* factor : {"1.35", "1.0"}) {
    const Extended f = Extended::Decimal(factor);
    const long double nf = Native(f);
    for (int i = 0; i < 1024; ++i) {
      SCOPED_TRACE(testing::Message() << factor << " " << i);
      const Extended angle = 2 * kExtendedPi * i / 1024;
      const long double native_angle = 2 * 3.14159265358979323846264338327950288L * i / 1024;
      EXPECT_EQ((16383 * f * Sin(angle)).RoundToInteger(),
                std::llrint(16383 * nf * std::sin(native_angle)));
      EXPECT_EQ((16383 * Cos(angle)).RoundToInteger(), std::llrint(16383 * std::cos(native_angle)));
    }
  }
  for (int t = 0; t < 65536; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ((Sin(t / Extended(400)) * 40).RoundToInteger(),
              std::llrint(std::sin(t / 400.0L) * 40));
  }
}

#endif  // LDBL_MANT_DIG == 64

}  // namespace
}  // namespace intro
