#include "core/extended.h"

#include <array>
#include <cstring>

namespace intro {
namespace {

using U128 = Uint128;

// A non-negative fixed-point number: limb 4 is the integer part, limbs 3..0 the 256
// fraction bits (limb 0 lowest).
using Wide = std::array<uint64_t, 5>;
constexpr int kFractionBits = 256;

// The fraction bits of pi, 320 of them.
constexpr uint64_t kPiFraction[5] = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                                     0x082EFA98EC4E6C89, 0x452821E638D01377};

Wide HalfPi() {
  // pi / 2 = 1.921f...: the integer 3 and the fraction shifted right by one bit.
  Wide w{};
  // Fraction limbs from the most significant: 3 -> kPiFraction[0], 0 -> kPiFraction[3].
  const uint64_t ones_bit = uint64_t{1} << 63;  // the 1 of 3 = 0b11 moves below the point
  w[4] = 1;
  w[3] = ones_bit | kPiFraction[0] >> 1;
  for (int i = 1; i < 4; ++i) w[3 - i] = kPiFraction[i - 1] << 63 | kPiFraction[i] >> 1;
  return w;
}

bool Less(const Wide& a, const Wide& b) {
  for (int i = 4; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

Wide Sum(const Wide& a, const Wide& b) {
  Wide r{};
  U128 carry = 0;
  for (int i = 0; i < 5; ++i) {
    const U128 s = static_cast<U128>(a[i]) + b[i] + carry;
    r[i] = static_cast<uint64_t>(s);
    carry = s >> 64;
  }
  return r;
}

// a - b for a >= b.
Wide Difference(const Wide& a, const Wide& b) {
  Wide r{};
  uint64_t borrow = 0;
  for (int i = 0; i < 5; ++i) {
    const uint64_t d = a[i] - b[i] - borrow;
    borrow = (a[i] < b[i] || (a[i] == b[i] && borrow != 0)) ? 1 : 0;
    r[i] = d;
  }
  return r;
}

Wide TimesSmall(const Wide& a, uint64_t k) {
  Wide r{};
  U128 carry = 0;
  for (int i = 0; i < 5; ++i) {
    const U128 p = U128::Product(a[i], k) + carry;
    r[i] = static_cast<uint64_t>(p);
    carry = p >> 64;
  }
  return r;
}

Wide OverSmall(const Wide& a, uint64_t k) {
  Wide r{};
  if (k <= 0xFFFFFFFF) {
    // The series' divisors: each 32-bit half of a limb is a step of 64 by 32 bits.
    uint64_t remainder = 0;
    for (int i = 4; i >= 0; --i) {
      const uint64_t upper = remainder << 32 | a[i] >> 32;
      remainder = upper % k;
      const uint64_t lower = remainder << 32 | (a[i] & 0xFFFFFFFF);
      r[i] = (upper / k) << 32 | lower / k;
      remainder = lower % k;
    }
    return r;
  }
  U128 remainder = 0;
  for (int i = 4; i >= 0; --i) {
    U128 quotient;
    U128::Divide(remainder << 64 | a[i], k, &quotient, &remainder);
    r[i] = static_cast<uint64_t>(quotient);
  }
  return r;
}

// The product, cut to 256 fraction bits (both factors below 2 here).
Wide Product(const Wide& a, const Wide& b) {
  uint64_t full[10] = {};
  for (int i = 0; i < 5; ++i) {
    U128 carry = 0;
    for (int j = 0; j < 5; ++j) {
      const U128 p = U128::Product(a[i], b[j]) + full[i + j] + carry;
      full[i + j] = static_cast<uint64_t>(p);
      carry = p >> 64;
    }
    full[i + 5] = static_cast<uint64_t>(carry);
  }
  Wide r{};
  for (int i = 0; i < 5; ++i) r[i] = full[i + 4];
  return r;
}

// |x| as fixed point; exact when its lowest bit lies within the 256 fraction bits.
Wide ToWide(Extended x) {
  Wide w{};
  const int lowest = x.exponent() + kFractionBits;  // bit index of the mantissa's bit 0
  for (int bit = 0; bit < 64; ++bit) {
    if ((x.mantissa() >> bit & 1) == 0) continue;
    const int index = lowest + bit;
    if (index >= 0 && index < 5 * 64) w[index / 64] |= uint64_t{1} << (index % 64);
  }
  return w;
}

Extended FromWide(bool negative, const Wide& w) {
  int top = 5 * 64 - 1;
  while (top >= 0 && (w[top / 64] >> (top % 64) & 1) == 0) --top;
  if (top < 0) return Extended();
  // The 128 bits from the top one down (zeros below bit 0); what is below them is sticky.
  U128 magnitude = 0;
  for (int i = 0; i < 128; ++i) {
    const int index = top - i;
    magnitude <<= 1;
    if (index >= 0 && (w[index / 64] >> (index % 64) & 1) != 0) magnitude |= 1;
  }
  bool sticky = false;
  for (int index = top - 128; index >= 0 && !sticky; --index) {
    sticky = (w[index / 64] >> (index % 64) & 1) != 0;
  }
  // magnitude * 2^(top - 127 - 256), plus the sticky remainder.
  const int32_t exponent = top - 127 - kFractionBits;
  const uint64_t high = static_cast<uint64_t>(magnitude >> 64);
  const uint64_t low = static_cast<uint64_t>(magnitude);
  // Round the 128-bit magnitude to 64 bits: high holds the mantissa (its bit 63 set).
  uint64_t mantissa = high;
  int32_t e = exponent + 64;
  const uint64_t half = uint64_t{1} << 63;
  if (low > half || (low == half && (sticky || (mantissa & 1) != 0))) {
    ++mantissa;
    if (mantissa == 0) {
      mantissa = half;
      ++e;
    }
  }
  const Extended result = Extended::FromParts(false, mantissa, e);
  return negative ? -result : result;
}

// sin(r) and cos(r) for 0 <= r <= about pi/4 by their series.
Wide SineSeries(const Wide& r) {
  const Wide r2 = Product(r, r);
  Wide term = r;
  Wide sum = r;
  for (uint64_t n = 1;; n += 2) {
    term = OverSmall(Product(term, r2), (n + 1) * (n + 2));
    if (term == Wide{}) break;
    sum = ((n / 2) % 2 == 0) ? Difference(sum, term) : Sum(sum, term);
  }
  return sum;
}

Wide CosineSeries(const Wide& r) {
  const Wide r2 = Product(r, r);
  Wide term{0, 0, 0, 0, 1};
  Wide sum = term;
  for (uint64_t n = 0;; n += 2) {
    term = OverSmall(Product(term, r2), (n + 1) * (n + 2));
    if (term == Wide{}) break;
    sum = ((n / 2) % 2 == 0) ? Difference(sum, term) : Sum(sum, term);
  }
  return sum;
}

constexpr Extended kTwoOverPi = Extended::Decimal("0.63661977236758134307553505349005744");

// x = k * pi/2 + r: returns k mod 4, |r| and whether r < 0 (x >= 0).
int Reduce(Extended x, Wide* r, bool* r_negative) {
  const Wide wide_x = ToWide(x);
  // Any k near x / (pi/2) will do: the series converge well beyond pi/4.
  const auto k = static_cast<uint64_t>((x * kTwoOverPi).RoundToInteger());
  const Wide multiple = TimesSmall(HalfPi(), k);
  *r_negative = Less(wide_x, multiple);
  *r = *r_negative ? Difference(multiple, wide_x) : Difference(wide_x, multiple);
  return static_cast<int>(k % 4);
}

// sin(x) (cosine = false) or cos(x) for x >= 0.
Extended SineOrCosine(Extended x, bool cosine) {
  Wide r;
  bool r_negative = false;
  const int quadrant = (Reduce(x, &r, &r_negative) + (cosine ? 1 : 0)) % 4;
  // sin(k pi/2 + r) by quadrant: sin r, cos r, -sin r, -cos r.
  const bool use_cosine = quadrant % 2 == 1;
  bool negative = quadrant >= 2;
  if (!use_cosine && r_negative) negative = !negative;
  return FromWide(negative, use_cosine ? CosineSeries(r) : SineSeries(r));
}

double DoubleOfBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Below this magnitude sin x rounds to x and cos x to 1.
constexpr int32_t kTinyExponent = -33 - 63;

}  // namespace

double Extended::ToDouble() const {
  if (is_zero()) return 0;
  // The mantissa rounded to 53 bits (ties to even), then the double's fields.
  uint64_t m = mantissa_ >> 11;
  const uint64_t rest = mantissa_ & 0x7FF;
  int64_t exponent = int64_t{exponent_} + 11;  // value = m * 2^exponent
  if (rest > 0x400 || (rest == 0x400 && (m & 1) != 0)) {
    if (++m == uint64_t{1} << 53) {
      m >>= 1;
      ++exponent;
    }
  }
  const uint64_t sign = negative_ ? uint64_t{1} << 63 : 0;
  const int64_t biased = exponent + 52 + 1023;
  if (biased >= 0x7FF) return DoubleOfBits(sign | uint64_t{0x7FF} << 52);
  if (biased <= -64) return DoubleOfBits(sign);
  const auto Compose = [&](int64_t field) {
    return DoubleOfBits(sign | static_cast<uint64_t>(field) << 52 |
                        (m & ((uint64_t{1} << 52) - 1)));
  };
  if (biased > 0) return Compose(biased);
  // Below the normal range: one rounding, as a scaling by a power of two gives.
  constexpr double kTwoToMinus64 = 1.0 / 18446744073709551616.0;
  return Compose(biased + 64) * kTwoToMinus64;
}

Extended Sqrt(Extended x) {
  if (x.is_zero() || x.negative()) return Extended();
  // sqrt(m * 2^e) = sqrt(m * 2^s) * 2^((e - s) / 2) with e - s even, m * 2^s >= 2^126.
  const int s = ((x.exponent() - 64) % 2 == 0) ? 64 : 63;
  const U128 n = static_cast<U128>(x.mantissa()) << s;
  // The integer square root, one bit at a time.
  U128 root = 0;
  U128 remainder = 0;
  for (int i = 63; i >= 0; --i) {
    remainder = remainder << 2 | (n >> (2 * i) & 3);
    const U128 trial = root << 2 | 1;
    root <<= 1;
    if (remainder >= trial) {
      remainder -= trial;
      root |= 1;
    }
  }
  // n - root^2 = remainder; the root rounds up exactly when that exceeds root (no ties).
  uint64_t mantissa = static_cast<uint64_t>(root);
  int32_t exponent = (x.exponent() - s) / 2;
  if (remainder > root) {
    ++mantissa;
    if (mantissa == 0) {
      mantissa = uint64_t{1} << 63;
      ++exponent;
    }
  }
  return Extended::FromParts(false, mantissa, exponent);
}

Extended Sin(Extended x) {
  if (x.is_zero() || x.exponent() < kTinyExponent) return x;
  const Extended s = SineOrCosine(x.negative() ? -x : x, false);
  return x.negative() ? -s : s;
}

Extended Cos(Extended x) {
  if (x.is_zero() || x.exponent() < kTinyExponent) return Extended(1);
  return SineOrCosine(x.negative() ? -x : x, true);
}

}  // namespace intro
