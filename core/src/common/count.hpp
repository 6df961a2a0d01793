#pragma once
// Options arrive as float64; periods and counts are unsigned 64-bit. Every
// conversion goes through to_count, and every length requirement is formed
// with the saturating helpers so that no requirement ever wraps.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace ovira {

inline constexpr std::uint64_t kCountMax = std::numeric_limits<std::uint64_t>::max();

// Truncate toward zero with saturation: NaN and negatives give 0, values of
// 2^64 and above (and +inf) give 2^64 - 1.
inline std::uint64_t to_count(double x) noexcept {
  if (!(x > 0.0)) return 0;  // NaN, zero, negatives
  if (x >= 18446744073709551616.0) return kCountMax;
  return static_cast<std::uint64_t>(x);
}

inline constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > kCountMax - b ? kCountMax : a + b;
}
inline constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) noexcept {
  return a < b ? 0 : a - b;
}
inline constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) noexcept {
  if (a == 0 || b == 0) return 0;
  return a > kCountMax / b ? kCountMax : a * b;
}
// k * p - d for a requirement such as 3p - 2: a product too large for 64 bits
// stays 2^64 - 1 (the requirement is larger still), a difference below 0 is 0.
inline constexpr std::uint64_t sat_mul_sub(std::uint64_t p, std::uint64_t k, std::uint64_t d) noexcept {
  const std::uint64_t kp = sat_mul(p, k);
  return kp == kCountMax ? kCountMax : sat_sub(kp, d);
}

// A non-finite option (NaN, +inf, -inf) never computes: every entry point
// refuses it with InvalidOptions, whatever the option means and whatever else
// is wrong with the call, before the indicator's own option checks.
inline bool options_finite(std::span<const double> options) noexcept {
  for (double x : options)
    if (!std::isfinite(x)) return false;
  return true;
}

// The uniform first check of a period option: below `min` (or NaN) refuses.
inline bool period_ok(double x, double min = 1.0) noexcept { return x >= min; }

}  // namespace ovira
