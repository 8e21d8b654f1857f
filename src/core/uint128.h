// An unsigned 128-bit integer in two 64-bit words, arithmetic modulo 2^128. The wide
// intermediate of the extended-precision rounding, built from 64-bit operations only so
// that every target has it, a 32-bit processor included.
#ifndef INTRO_CORE_UINT128_H_
#define INTRO_CORE_UINT128_H_

#include <bit>
#include <compare>
#include <cstdint>

namespace intro {

class Uint128 {
 public:
  constexpr Uint128() = default;
  constexpr Uint128(uint64_t low)  // NOLINT(google-explicit-constructor): reads as arithmetic
      : low_(low) {}
  constexpr Uint128(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // The full product of two 64-bit words.
  static constexpr Uint128 Product(uint64_t a, uint64_t b) {
    constexpr uint64_t kHalf = 0xFFFFFFFF;
    const uint64_t a0 = a & kHalf, a1 = a >> 32, b0 = b & kHalf, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & kHalf) + (p10 & kHalf);
    return Uint128(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                   (middle << 32) | (p00 & kHalf));
  }

  constexpr uint64_t high() const { return high_; }
  constexpr uint64_t low() const { return low_; }
  // The low word, as a cast to a narrower integer keeps.
  explicit constexpr operator uint64_t() const { return low_; }

  // Bits up to the highest set one (0 for zero).
  constexpr int BitLength() const {
    if (high_ != 0) return 64 + static_cast<int>(std::bit_width(high_));
    return static_cast<int>(std::bit_width(low_));
  }

  friend constexpr Uint128 operator+(Uint128 a, Uint128 b) {
    const uint64_t low = a.low_ + b.low_;
    return Uint128(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return Uint128(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  friend constexpr Uint128 operator*(Uint128 a, Uint128 b) {
    const Uint128 low = Product(a.low_, b.low_);
    return Uint128(low.high_ + a.high_ * b.low_ + a.low_ * b.high_, low.low_);
  }
  // Quotient and remainder at once; division by zero gives zero for both.
  static constexpr void Divide(Uint128 numerator, Uint128 denominator, Uint128* quotient,
                               Uint128* remainder);

  // Division by zero gives zero.
  friend constexpr Uint128 operator/(Uint128 a, Uint128 b) {
    Uint128 quotient;
    Divide(a, b, &quotient, &a);
    return quotient;
  }
  friend constexpr Uint128 operator%(Uint128 a, Uint128 b) {
    Uint128 quotient;
    Divide(a, b, &quotient, &a);
    return a;
  }
  // Shifts by 0 to 127 places.
  friend constexpr Uint128 operator<<(Uint128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Uint128(a.low_ << (n - 64), 0);
    return Uint128(a.high_ << n | a.low_ >> (64 - n), a.low_ << n);
  }
  friend constexpr Uint128 operator>>(Uint128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return Uint128(0, a.high_ >> (n - 64));
    return Uint128(a.high_ >> n, a.low_ >> n | a.high_ << (64 - n));
  }
  friend constexpr Uint128 operator&(Uint128 a, Uint128 b) {
    return Uint128(a.high_ & b.high_, a.low_ & b.low_);
  }
  friend constexpr Uint128 operator|(Uint128 a, Uint128 b) {
    return Uint128(a.high_ | b.high_, a.low_ | b.low_);
  }
  friend constexpr bool operator==(Uint128 a, Uint128 b) = default;
  friend constexpr std::strong_ordering operator<=>(Uint128 a, Uint128 b) {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }

  constexpr Uint128& operator+=(Uint128 b) { return *this = *this + b; }
  constexpr Uint128& operator-=(Uint128 b) { return *this = *this - b; }
  constexpr Uint128& operator*=(Uint128 b) { return *this = *this * b; }
  constexpr Uint128& operator<<=(int n) { return *this = *this << n; }
  constexpr Uint128& operator>>=(int n) { return *this = *this >> n; }
  constexpr Uint128& operator|=(Uint128 b) { return *this = *this | b; }

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

// Long division, one quotient bit at a time from the highest the quotient can have.
constexpr void Uint128::Divide(Uint128 numerator, Uint128 denominator, Uint128* quotient,
                               Uint128* remainder) {
  *quotient = Uint128();
  if (denominator == Uint128()) {
    *remainder = Uint128();
    return;
  }
  if (numerator.high_ == 0 && denominator.high_ == 0) {
    *quotient = numerator.low_ / denominator.low_;
    *remainder = numerator.low_ % denominator.low_;
    return;
  }
  const int places = numerator.BitLength() - denominator.BitLength();
  if (places < 0) {
    *remainder = numerator;
    return;
  }
  Uint128 d = denominator << places;
  for (int i = places; i >= 0; --i) {
    *quotient <<= 1;
    if (numerator >= d) {
      numerator -= d;
      quotient->low_ |= 1;
    }
    d >>= 1;
  }
  *remainder = numerator;
}

}  // namespace intro

#endif  // INTRO_CORE_UINT128_H_
