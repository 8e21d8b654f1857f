// Extended precision as the show's arithmetic knows it: a sign, a 64-bit mantissa and
// a binary exponent, every operation rounded to nearest with ties to even, exactly as
// an x87 unit with 64-bit precision control rounds. Computed in integers, so that every
// compiler and processor gives the same bits whatever its own long double is.
#ifndef INTRO_CORE_EXTENDED_H_
#define INTRO_CORE_EXTENDED_H_

#include <compare>
#include <concepts>
#include <cstdint>

#include "core/uint128.h"

namespace intro {

class Extended {
 public:
  constexpr Extended() = default;
  // Integers convert exactly.
  template <std::integral T>
  constexpr Extended(T value)  // NOLINT(google-explicit-constructor): reads as arithmetic
      : Extended(value < 0, Magnitude(value), 0, false) {}

  // The decimal literal `text` ("0.83333333333", "5000") rounded to the nearest
  // extended value, as a compiler reads a long double literal. At most 38 digits.
  static constexpr Extended Decimal(const char* text);
  // The float converts exactly.
  static constexpr Extended FromFloat(float value);
  // sign * mantissa * 2^exponent, rounded when the mantissa has more than 64 bits.
  static constexpr Extended FromParts(bool negative, uint64_t mantissa, int32_t exponent) {
    return Extended(negative, mantissa, exponent, false);
  }

  bool negative() const { return negative_; }
  uint64_t mantissa() const { return mantissa_; }  // bit 63 set unless the value is 0
  int32_t exponent() const { return exponent_; }   // value = mantissa * 2^exponent
  constexpr bool is_zero() const { return mantissa_ == 0; }

  friend constexpr Extended operator-(Extended a) {
    if (!a.is_zero()) a.negative_ = !a.negative_;
    return a;
  }
  friend constexpr Extended operator+(Extended a, Extended b) { return Add(a, b); }
  friend constexpr Extended operator-(Extended a, Extended b) { return Add(a, -b); }
  friend constexpr Extended operator*(Extended a, Extended b) {
    if (a.is_zero() || b.is_zero()) return Extended();
    return Extended(a.negative_ != b.negative_, U128::Product(a.mantissa_, b.mantissa_),
                    a.exponent_ + b.exponent_, false);
  }
  // Division by zero gives zero (the show never divides by zero).
  friend constexpr Extended operator/(Extended a, Extended b) {
    if (a.is_zero() || b.is_zero()) return Extended();
    return Ratio(a.negative_ != b.negative_, a.mantissa_, b.mantissa_, a.exponent_ - b.exponent_);
  }
  friend constexpr bool operator==(Extended a, Extended b) {
    return a.negative_ == b.negative_ && a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_;
  }
  friend constexpr std::strong_ordering operator<=>(Extended a, Extended b);

  // The nearest integer, ties to even (the default rounding mode's nearbyint, lrint).
  // Beyond the range of int64_t the result saturates.
  constexpr int64_t RoundToInteger() const;
  // Toward zero (trunc), saturating as above.
  constexpr int64_t Truncate() const;
  // The nearest double (for messages and estimates; the show never computes with it).
  double ToDouble() const;

 private:
  using U128 = Uint128;

  template <std::integral T>
  static constexpr U128 Magnitude(T value) {
    const auto wide = static_cast<uint64_t>(value);
    if constexpr (std::is_signed_v<T>) {
      return value < 0 ? 0 - wide : wide;
    } else {
      return wide;
    }
  }

  static constexpr int BitLength(U128 v) { return v.BitLength(); }

  // Rounds sign * (magnitude + f) * 2^exponent, where 0 <= f < 1 and f > 0 exactly when
  // `sticky`. A sticky magnitude carries at least 66 bits, so the rounding is decided.
  constexpr Extended(bool negative, U128 magnitude, int32_t exponent, bool sticky) {
    const int length = BitLength(magnitude);
    if (length == 0) return;
    if (length <= 64) {
      mantissa_ = static_cast<uint64_t>(magnitude << (64 - length));
      exponent_ = exponent - (64 - length);
    } else {
      const int shift = length - 64;
      uint64_t m = static_cast<uint64_t>(magnitude >> shift);
      const U128 rest = magnitude & ((U128{1} << shift) - 1);
      const U128 half = U128{1} << (shift - 1);
      if (rest > half || (rest == half && (sticky || (m & 1) != 0))) {
        ++m;
        if (m == 0) {  // carried out of the mantissa
          m = uint64_t{1} << 63;
          ++exponent;
        }
      }
      mantissa_ = m;
      exponent_ = exponent + shift;
    }
    negative_ = negative;
  }

  // sign * (numerator / denominator) * 2^exponent for denominators below 2^127.
  static constexpr Extended Ratio(bool negative, U128 numerator, U128 denominator,
                                  int32_t exponent) {
    // The numerator moves up to the top bit first: the quotient then has all but the
    // last few of its bits after one division, and the rounding is the same however
    // many bits beyond the 66th it carries.
    const int spare = 128 - BitLength(numerator);
    numerator <<= spare;
    exponent -= spare;
    U128 quotient, remainder;
    U128::Divide(numerator, denominator, &quotient, &remainder);
    while (BitLength(quotient) < 66) {
      remainder <<= 1;
      quotient <<= 1;
      if (remainder >= denominator) {
        remainder -= denominator;
        quotient |= 1;
      }
      --exponent;
    }
    return Extended(negative, quotient, exponent, remainder != 0);
  }

  static constexpr Extended Add(Extended a, Extended b) {
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;
    if (b.exponent_ > a.exponent_ || (b.exponent_ == a.exponent_ && b.mantissa_ > a.mantissa_)) {
      const Extended t = a;
      a = b;
      b = t;
    }
    // 62 guard bits below the larger operand; what the alignment shifts out is sticky.
    const U128 big = static_cast<U128>(a.mantissa_) << 62;
    const U128 small_full = static_cast<U128>(b.mantissa_) << 62;
    const int64_t distance = static_cast<int64_t>(a.exponent_) - b.exponent_;
    U128 small = 0;
    bool sticky = false;
    if (distance >= 127) {
      sticky = true;
    } else {
      small = small_full >> distance;
      sticky = distance > 0 && (small_full & ((U128{1} << distance) - 1)) != 0;
    }
    const int32_t exponent = a.exponent_ - 62;
    if (a.negative_ == b.negative_) return Extended(a.negative_, big + small, exponent, sticky);
    if (big == small) return Extended();
    // big - (small + f) = (big - small - 1) + (1 - f).
    return Extended(a.negative_, big - small - (sticky ? 1 : 0), exponent, sticky);
  }

  bool negative_ = false;
  int32_t exponent_ = 0;
  uint64_t mantissa_ = 0;
};

constexpr Extended Extended::Decimal(const char* text) {
  U128 digits = 0;
  U128 scale = 1;
  bool fraction = false;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  for (; *text != 0; ++text) {
    if (*text == '.') {
      fraction = true;
      continue;
    }
    digits = digits * 10 + static_cast<unsigned>(*text - '0');
    if (fraction) scale *= 10;
  }
  if (digits == 0) return Extended();
  return Ratio(negative, digits, scale, 0);
}

constexpr Extended Extended::FromFloat(float value) {
  // A float is m * 2^e with a 24-bit m: read it off by exact doublings and halvings.
  bool negative = value < 0;
  if (negative) value = -value;
  if (value == 0) return Extended();
  int32_t exponent = 0;
  while (value >= 16777216.0f) {
    value /= 2;
    ++exponent;
  }
  while (value != static_cast<float>(static_cast<uint32_t>(value))) {
    value *= 2;
    --exponent;
  }
  return FromParts(negative, static_cast<uint32_t>(value), exponent);
}

constexpr std::strong_ordering operator<=>(Extended a, Extended b) {
  if (a == b) return std::strong_ordering::equal;
  const bool a_below = [&] {
    if (a.is_zero()) return !b.negative_;
    if (b.is_zero()) return a.negative_;
    if (a.negative_ != b.negative_) return a.negative_;
    const bool magnitude_below =
        a.exponent_ != b.exponent_ ? a.exponent_ < b.exponent_ : a.mantissa_ < b.mantissa_;
    return magnitude_below != a.negative_;
  }();
  return a_below ? std::strong_ordering::less : std::strong_ordering::greater;
}

constexpr int64_t Extended::RoundToInteger() const {
  if (is_zero()) return 0;
  if (exponent_ >= 0) return negative_ ? INT64_MIN : INT64_MAX;  // |x| >= 2^63
  uint64_t integer = 0;
  if (exponent_ >= -65) {
    const int shift = -exponent_;
    const U128 m = mantissa_;
    integer = static_cast<uint64_t>(m >> shift);
    const U128 rest = m & ((U128{1} << shift) - 1);
    const U128 half = U128{1} << (shift - 1);
    if (rest > half || (rest == half && (integer & 1) != 0)) ++integer;
    if (integer > uint64_t{INT64_MAX}) return negative_ ? INT64_MIN : INT64_MAX;
  }
  return negative_ ? -static_cast<int64_t>(integer) : static_cast<int64_t>(integer);
}

constexpr int64_t Extended::Truncate() const {
  if (is_zero() || exponent_ <= -64) return 0;
  if (exponent_ >= 0) return negative_ ? INT64_MIN : INT64_MAX;  // |x| >= 2^63
  const uint64_t integer = mantissa_ >> -exponent_;
  return negative_ ? -static_cast<int64_t>(integer) : static_cast<int64_t>(integer);
}

// The square root, rounded (fsqrt). Negative arguments give zero.
Extended Sqrt(Extended x);
// Sine and cosine of x radians, rounded from a 256-bit evaluation: exact for |x| < 2^32.
Extended Sin(Extended x);
Extended Cos(Extended x);

// Pi rounded to extended precision (fldpi).
inline constexpr Extended kExtendedPi = Extended::FromParts(false, 0xC90FDAA22168C235, -62);

}  // namespace intro

#endif  // INTRO_CORE_EXTENDED_H_
